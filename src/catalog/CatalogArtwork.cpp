/*
 * Looks up a card's picture and description in a fixed table, starting from a full product
 * identifier. entry() cuts off the leading characters and finds the row; pictureData() takes the
 * asset from that row, builds the resource name and reads the file. An unknown product and a file
 * that cannot be read both come back as an empty optional, so callers cannot tell them apart.
 */
#include "catalog/CatalogArtwork.h"

#include <exception>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Unicode.h"

namespace CatalogArtwork {

// Built on the first call and kept until the program ends, so the reference stays valid. A key and
// its asset may differ: "tallowin" uses "brellin", hence the file "catalog-brellin.png".
const std::map<std::string, Entry>& artwork() {
    static const std::map<std::string, Entry> table = {
        {"strenk-gate", {"gate", "Controle o silêncio. Preserve a interpretação."}},
        {"strenk-deesser", {"deesser", "Controle focado nas sibilâncias da voz."}},
        {"strenk-compressor", {"compressor", "Dinâmica e clareza na sua mix."}},
        {"strenk-limiter", {"limiter", "Controle de picos para finalizar sua mix."}},
        {"strenk-eq", {"eq", "Encontre o equilíbrio em cada faixa de frequência."}},
        {"strenk-pitch", {"pitch", "Explore um novo registro para a voz."}},
        {"strenk-delay", {"delay", "Repetições que dão movimento ao espaço."}},
        {"strenk-reverb", {"reverb", "Profundidade e espaço para sua produção."}},
        {"strenk-noise-reduction", {"noise", "Redução de ruído voltada à voz."}},
        {"strenk-analyzer", {"analyzer", "Veja seu áudio por diferentes perspectivas."}},
        {"volmira", {"volmira", "Análise e ajuste dos níveis de entrega."}},
        {"kestrune", {"kestrune", "Explore novas texturas para a voz."}},
        {"mordane", {"mordane", "Sintetizador de baixo com sequenciador de padrões."}},
        {"senmora", {"senmora", "Explore timbres polifônicos na tela Perform."}},
        {"tessmorn", {"tessmorn", "Conecte os módulos para criar seu timbre."}},
        {"drovask", {"drovask", "Combine síntese e samples para criar ritmos."}},
        {"quilbrae", {"quilbrae", "Compare a fala original, a processada e o ruído removido."}},
        {"tallowin", {"brellin", "Pré-amplificador, compressor, equalizador e de-esser para voz."}},
    };
    return table;
}

std::optional<Entry> entry(std::string_view productID) {
    // Counted once: "orvanta." has 8 characters. If the count failed, the length would be 0 and
    // whole identifiers would be looked up.
    static const std::size_t prefixLength = platform::Unicode::characterCount(brandPrefix).value_or(0);
    std::string head = platform::Unicode::prefix(productID, prefixLength);
    // prefix() repairs ill-formed UTF-8, so its result no longer starts the
    // identifier; such an identifier names no known product.
    if (!productID.starts_with(head)) return std::nullopt;
    // head.size() is in bytes, so the cut falls right after the last dropped character, however
    // many bytes those characters take. "orvanta.strenk-eq" leaves "strenk-eq"; "another.volmira"
    // also loses 8 characters and finds the "volmira" row.
    auto row = artwork().find(std::string(productID.substr(head.size())));
    if (row == artwork().end()) return std::nullopt;
    return row->second;
}

std::string pictureResource(const std::string& asset) { return "catalog-" + asset + ".png"; }

std::optional<std::vector<std::uint8_t>> pictureData(std::string_view productID, const platform::Bundle& bundle) {
    auto row = entry(productID);
    // An unknown product returns before the bundle is touched; fallbackDescription is not filled
    // in here.
    if (!row) return std::nullopt;
    try {
        return platform::readFile(bundle.resource(pictureResource(row->asset)), maximumPictureBytes);
    } catch (const std::exception&) {
        // Missing, unreadable, not a plain file or too large: the card shows
        // its placeholder; nothing is reported.
        return std::nullopt;
    }
}

}  // namespace CatalogArtwork
