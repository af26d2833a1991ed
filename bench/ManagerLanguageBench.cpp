// Translation runs for every run-time text on every drawing pass: a whole
// text, a known opening and a composed text that falls through to the
// templates, against the shipped English table.
#include <benchmark/benchmark.h>

#include <string>

#include "app/ManagerLanguage.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/StringsFile.h"

namespace {

// The table is built on the first call and kept in a function-local static, so every later call
// returns a reference to the same object, valid until the program exits.
const ManagerLanguage::Translations& shipped() {
    static const ManagerLanguage::Translations table = [] {
        auto bytes = platform::readFile(std::string(ORVANTA_SOURCE_DIR) + "/resources/en.lproj/Localizable.strings",
                                        4 * 1024 * 1024);
        return ManagerLanguage::Translations(platform::StringsFile::parse(bytes).value());
    }();
    return table;
}

// The table is fetched before the timed loop, so the file read and parse that the first call to
// shipped() triggers stay out of the figures.
void translate(benchmark::State& state, const std::string& text) {
    const auto& table = shipped();
    for (auto _ : state) benchmark::DoNotOptimize(ManagerLanguage::text(text, "en", table));
}

void WholeText(benchmark::State& state) {
    translate(state, "Versões conferidas. Escolha o plugin que deseja instalar ou atualizar.");
}
void KnownOpening(benchmark::State& state) {
    translate(state, "Não foi possível concluir. O processo terminou com o código 1.");
}
void LastTemplate(benchmark::State& state) { translate(state, "Orvanta Strenk Gate · Versão mais recente instalada"); }
// The 1200-character temporary lives until translate() returns, so the reference it takes stays
// valid through the whole loop and building the string is not timed.
void NoMatch(benchmark::State& state) { translate(state, std::string(1200, 'x')); }
// Has its own loop because translate() fixes the language to "en"; here "pt-BR" is passed with the
// same English table.
void Portuguese(benchmark::State& state) {
    const auto& table = shipped();
    std::string text = "Orvanta Strenk Gate · Instalado";
    for (auto _ : state) benchmark::DoNotOptimize(ManagerLanguage::text(text, "pt-BR", table));
}
// Bypasses shipped(), whose static would be built only once. The file is read before the loop, so
// each iteration times parsing, building the table and destroying it, without the disk read.
void LoadTable(benchmark::State& state) {
    auto bytes = platform::readFile(std::string(ORVANTA_SOURCE_DIR) + "/resources/en.lproj/Localizable.strings",
                                    4 * 1024 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(ManagerLanguage::Translations(platform::StringsFile::parse(bytes).value()));
}

BENCHMARK(WholeText);
BENCHMARK(KnownOpening);
BENCHMARK(LastTemplate);
BENCHMARK(NoMatch);
BENCHMARK(Portuguese);
BENCHMARK(LoadTable);

}  // namespace

BENCHMARK_MAIN();
