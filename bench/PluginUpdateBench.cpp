// Throughput of the bundle digest and of manifest verification.
//
// The bundle digest is measured beside two references taken in the same run
// over the same bytes: `sha256sum` over the bundle's files, and OpenSSL's
// SHA-256 on one core over one buffer of the same total size. The generated
// bundle is kept in the build folder and reused by later runs.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TESTS=OFF
//   ninja -C build-bench bench_PluginUpdateBench && build-bench/bench/bench_PluginUpdateBench
//
// The first run writes about 280 MiB; a whole run takes well under a minute.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/P256Signer.h"
#include "platform/Process.h"
#include "service/ManagerBase64URL.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

namespace fs = std::filesystem;

// A bundle of 5,000 files of mixed sizes, about 277 MiB in all: many small
// resources, a band of medium files and a few large ones, spread over nested
// folders as real plug-in bundles are.
constexpr int smallFiles = 4800;
constexpr int mediumFiles = 180;
constexpr int largeFiles = 20;
constexpr std::size_t mediumSize = 1 << 20;
constexpr std::size_t largeSize = 3 << 20;
constexpr const char* layoutVersion = "bundle-v1 4800x(1..16KiB) 180x1MiB 20x3MiB";

struct Bundle {
    std::string folder;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
};

std::uint64_t nextRandom(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

void writeFile(const std::string& path, std::size_t size, std::uint64_t& state) {
    std::vector<std::uint64_t> words((size + 7) / 8);
    for (auto& word : words) word = nextRandom(state);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("could not write " + path);
}

const Bundle& bundle() {
    static const Bundle made = [] {
        Bundle out;
        fs::path base = fs::path(ORVANTA_BENCH_DATA_DIR) / "Orvanta Bench.vst3";
        out.folder = base.string();
        fs::path marker = fs::path(ORVANTA_BENCH_DATA_DIR) / "bundle.layout";
        bool ready = fs::exists(marker) && [&] {
            std::ifstream in(marker);
            std::string line;
            std::getline(in, line);
            return line == layoutVersion;
        }();
        if (!ready) {
            fs::remove_all(base);
            fs::remove(marker);
        }
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        auto add = [&](const std::string& relative, std::size_t size) {
            std::string path = out.folder + "/" + relative;
            if (!ready) {
                fs::create_directories(fs::path(path).parent_path());
                writeFile(path, size, state);
            }
            out.files.push_back(path);
            out.bytes += size;
        };
        for (int i = 0; i < smallFiles; ++i) {
            std::size_t size = 1024 + static_cast<std::size_t>(nextRandom(state) % (15 * 1024));
            add("Contents/Resources/Group" + std::to_string(i % 40) + "/Set" + std::to_string(i % 7) + "/item" +
                    std::to_string(i) + ".dat",
                size);
        }
        for (int i = 0; i < mediumFiles; ++i)
            add("Contents/Resources/Samples/sample" + std::to_string(i) + ".wav", mediumSize);
        for (int i = 0; i < largeFiles; ++i)
            add("Contents/Frameworks/Engine" + std::to_string(i) + ".framework/Engine", largeSize);
        if (!ready) std::ofstream(marker) << layoutVersion << "\n";
        return out;
    }();
    return made;
}

void BM_BundleDigest(benchmark::State& state) {
    const Bundle& data = bundle();
    auto workers = static_cast<unsigned>(state.range(0));
    std::string first = PluginUpdateFiles::bundleDigest(data.folder, 1);
    for (auto _ : state) {
        std::string digest = PluginUpdateFiles::bundleDigest(data.folder, workers);
        if (digest != first) state.SkipWithError("the digest depends on the number of workers");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
    state.counters["files"] = static_cast<double>(data.files.size());
}
BENCHMARK(BM_BundleDigest)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reference: the system's sha256sum over the same files.
void BM_Reference_sha256sum(benchmark::State& state) {
    const Bundle& data = bundle();
    for (auto _ : state) {
        auto run = platform::runProcess("/usr/bin/sha256sum", data.files, platform::ProcessOptions{std::nullopt, 4096});
        if (!run.succeeded()) state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
}
BENCHMARK(BM_Reference_sha256sum)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reference: OpenSSL's SHA-256 on one core over one buffer of the same size.
void BM_Reference_OpenSSLOneBuffer(benchmark::State& state) {
    const Bundle& data = bundle();
    std::vector<std::uint8_t> buffer(data.bytes);
    std::uint64_t seed = 42;
    for (std::size_t at = 0; at + 8 <= buffer.size(); at += 8) {
        std::uint64_t word = nextRandom(seed);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&word), 8, buffer.data() + at);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(buffer.data(), buffer.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
}
BENCHMARK(BM_Reference_OpenSSLOneBuffer)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The largest manifest the limits allow: 64 releases, each with up to 33
// targets, as many targets as fit in the 524288-byte payload limit.
struct SignedManifest {
    std::string point;
    PluginUpdateEnvelope envelope;
    std::size_t targets = 0;
    std::size_t bytes = 0;
};

nlohmann::json target(std::size_t index) {
    return {{"productId", "orvanta.p" + std::to_string(index % 50)},
            {"major", 1},
            {"format", "VST3"},
            {"path", "/Library/Audio/Plug-Ins/VST3/P" + std::to_string(index) + ".vst3"},
            {"bundleId", "com.orvanta.p" + std::to_string(index)},
            {"version", "1.2.3"},
            {"build", "1234"},
            {"executable", "P" + std::to_string(index)},
            {"executableSHA256", std::string(64, 'a')},
            {"bundleSHA256", std::string(64, 'b')}};
}

const SignedManifest& maximalManifest() {
    static const SignedManifest made = [] {
        constexpr std::int64_t now = 1765000000;
        nlohmann::json releases = nlohmann::json::array();
        for (int r = 0; r < 64; ++r)
            releases.push_back({{"releaseId", "release-" + std::to_string(r)},
                                {"name", "Orvanta Bundle " + std::to_string(r)},
                                {"version", "1.2.3"},
                                {"sha256", std::string(64, 'c')},
                                {"size", 536870912},
                                {"architectures", {"arm64", "x86_64"}},
                                {"minimumOSVersion", "13.0"},
                                {"managerVersion", "1.0.0"},
                                {"targets", nlohmann::json::array()}});
        nlohmann::json payload = {{"schema", 1},           {"environment", "production"},
                                  {"revision", 1},         {"issuedAt", now},
                                  {"expiresAt", now + 86400}, {"minimumManagerVersion", "1.0"},
                                  {"releases", releases}};
        std::size_t count = 0;
        std::string text = payload.dump();
        for (std::size_t round = 0; round < 33; ++round) {
            for (int r = 0; r < 64; ++r) {
                payload["releases"][r]["targets"].push_back(target(count));
                std::string next = payload.dump();
                if (next.size() > 524288) {
                    payload["releases"][r]["targets"].erase(payload["releases"][r]["targets"].size() - 1);
                    round = 33;
                    break;
                }
                text = std::move(next);
                ++count;
            }
        }
        auto key = platform::P256Signer::generate();
        std::string message = "Orvanta/manager-updates/v1\n" + text;
        SignedManifest out;
        out.point = ManagerBase64URL::encodeURL(key.publicPoint());
        out.envelope = PluginUpdateEnvelope{ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(text.begin(), text.end())),
                                            ManagerBase64URL::encodeURL(key.sign(message))};
        out.targets = count;
        out.bytes = text.size();
        return out;
    }();
    return made;
}

void BM_VerifyMaximalManifest(benchmark::State& state) {
    const SignedManifest& manifest = maximalManifest();
    PluginUpdateVerifier verifier(manifest.point);
    for (auto _ : state) {
        auto payload = verifier.verify(manifest.envelope, 1765000000, "1.0.0");
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.bytes));
    state.counters["targets"] = static_cast<double>(manifest.targets);
    state.counters["payloadBytes"] = static_cast<double>(manifest.bytes);
}
BENCHMARK(BM_VerifyMaximalManifest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
