// Writes the seed corpus of every harness into the folder given as the only
// argument: valid inputs made the way the tests make them (signed payloads,
// sample records, the build's own resources), so each harness starts from the
// paths that accept and mutates from there.
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "FuzzClock.h"
#include "catalog/ManagerCatalogVerifier.h"
#include "organizer/OrganizationPlan.h"
#include "organizer/OrganizerBackup.h"
#include "platform/Archive.h"
#include "platform/StringsFile.h"
#include "service/ManagerBase64URL.h"
#include "support/CatalogSamples.h"
#include "support/CatalogTokenSigner.h"
#include "support/ManifestSigner.h"
#include "updates/ManagerPublicRelease.h"

namespace fs = std::filesystem;

namespace {

// The root of the corpus. main sets it before the makers run, since seed() and archives() build
// their paths from it.
fs::path seeds;

// Reads the whole file as raw bytes. A file that does not open ends the program with status 1, so
// a wrong resource path stops the run instead of leaving an empty seed.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(1);
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each harness has its own folder, made on demand. Opening for output truncates, so a second run
// replaces a seed of the same name rather than appending to it.
void seed(const std::string& harness, const std::string& name, std::string_view bytes) {
    fs::create_directories(seeds / harness);
    std::ofstream out(seeds / harness / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One dictionary goes out in both the binary and the XML encoding. Setting or appending an item
// hands the node to its parent, which is why the single plist_free at the end releases the whole
// tree.
void propertyLists() {
    plist_t dictionary = plist_new_dict();
    plist_dict_set_item(dictionary, "CFBundleIdentifier", plist_new_string("com.orvanta.echo"));
    plist_dict_set_item(dictionary, "CFBundleShortVersionString", plist_new_string("1.2.0"));
    plist_dict_set_item(dictionary, "CFBundleVersion", plist_new_uint(120));
    plist_dict_set_item(dictionary, "LSRequiresNativeExecution", plist_new_bool(1));
    plist_t formats = plist_new_array();
    plist_array_append_item(formats, plist_new_string("AU"));
    plist_array_append_item(formats, plist_new_data("\x01\x02", 2));
    plist_dict_set_item(dictionary, "Formats", formats);
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(dictionary, &out, &length);
    seed("property_list", "binary.plist", std::string_view(out, length));
    // The conversion allocated this buffer and seed() has written its bytes, so it is released
    // before out is pointed at the XML text.
    std::free(out);
    plist_to_xml(dictionary, &out, &length);
    seed("property_list", "xml.plist", std::string_view(out, length));
    std::free(out);
    plist_free(dictionary);
    seed("property_list", "Info.plist", readFile(ORVANTA_CONTENTS_DIR "/Info.plist"));
}

void texts() {
    const std::string table = readFile(ORVANTA_SOURCE_DIR "/resources/en.lproj/Localizable.strings");
    seed("translation_table", "Localizable.strings", table);
    seed("translation_table", "small.strings", "/* note */\n\"Buscar\" = \"Search\";\n\"{1} de {2}\" = \"{1} of {2}\";\n");
    auto entries = platform::StringsFile::parse(std::vector<std::uint8_t>(table.begin(), table.end()));
    if (!entries) std::exit(1);
    int index = 0;
    for (const auto& [portuguese, english] : *entries) {
        // Fills the placeholders so that the text looks like one met at run time: "{1} de {2}"
        // becomes "Orvanta Echo de Orvanta Echo". The search restarts at the beginning after each
        // replacement and still ends, because the inserted name holds no placeholder.
        std::string filled = portuguese;
        for (char digit = '1'; digit <= '4'; ++digit)
            for (auto at = filled.find(std::string("{") + digit + "}"); at != std::string::npos;
                 at = filled.find(std::string("{") + digit + "}"))
                filled.replace(at, 3, "Orvanta Echo");
        seed("template_matching", "text-" + std::to_string(index++), filled);
    }
}

void signedRecords() {
    nlohmann::json payload = test_support::samplePayload(fuzzNow, 2, 2);
    seed("installers_manifest", "payload", "\x01" + payload.dump());
    // The leading zero byte is built with std::string(1, '\0') because a "\0" literal, read as a C
    // string, is empty and the byte would be lost.
    seed("installers_manifest", "reply", std::string(1, '\0') + test_support::ManifestSigner().reply(payload));

    auto catalog = test_support::sampleCatalogPayload("catalog-prod-2026-01", 5, fuzzNow);
    // Added before either form is made, so the bare payload and the signed token carry the same
    // products.
    catalog.products.push_back(test_support::sampleCatalogProduct("borealis"));
    seed("catalog_token", "payload", "\x01" + text(ManagerCatalogVerifier::wire(catalog)));
    seed("catalog_token", "token", std::string(1, '\0') + test_support::CatalogTokenSigner("catalog-prod-2026-01").token(catalog));
    seed("catalog_reader", "reply", "text/plain; charset=utf-8\n200\n-1\n" +
                                        test_support::CatalogTokenSigner().token(catalog));

    // 65 bytes of 0x04 have the length and the leading byte of an uncompressed P-256 point; the
    // rest is only filler.
    std::vector<std::uint8_t> key(65, 0x04);
    seed("base64url", "key", std::string(1, '\0') + ManagerBase64URL::encodeURL(key));
    seed("base64url", "short", "\x07" + ManagerBase64URL::encodeURL({'o', 'k'}));
}

void documents() {
    seed("service_configuration", "ManagerService.json", readFile(ORVANTA_GENERATED_DIR "/ManagerService.json"));
    seed("presentation_catalog", "Catalog.json", readFile(ORVANTA_SOURCE_DIR "/resources/Catalog.json"));

    // The JSON library turns a braced list into an object when every element is a pair that starts
    // with a string, and into an array otherwise. So the outer list becomes an object and the two
    // architecture names stay an array.
    nlohmann::json release = {{"schemaVersion", 1},
                              {"product", "Orvanta Plugins Manager"},
                              {"platform", "macOS"},
                              {"version", "1.2.0"},
                              {"build", "45"},
                              {"minimumOSVersion", "13.0"},
                              {"supportedArchitectures", {"arm64", "x86_64"}},
                              {"url", ManagerPublicRelease::folder() + "Orvanta-Plugins-Manager-1.2.0-build45.pkg"}};
    seed("release_document", "manager-release.json", release.dump());

    // The rows differ in their action and in their two optional values: the first row has one, the
    // second has both, the third has neither. The 64 repeated letters have the shape of a SHA-256
    // in hex.
    OrganizationPlan plan;
    plan.rows.push_back({"Orvanta Strenk EQ AU.app", OrganizationRow::Action::move, std::string(64, 'a'), std::nullopt,
                         "Será movido."});
    plan.rows.push_back({"Orvanta Volmira AU.app", OrganizationRow::Action::keepNewerLegacy, std::string(64, 'b'),
                         std::string(64, 'c'), "A cópia mais nova fica."});
    plan.rows.push_back({"Pitch Shifter.app", OrganizationRow::Action::manual, std::nullopt, std::nullopt, "Confira."});
    seed("organization_plan", "plan.json", plan.json());

    // The values are given by position, so a change to the order of the record's fields must be
    // repeated here.
    OrganizerBackup backup{"Organizer-3F2504E0-4F89-41D3-9A0C-0305E82C3301/Applications",
                           "Orvanta Strenk EQ AU.app",
                           "/Applications/Orvanta Strenk EQ AU.app",
                           "1.2",
                           "7",
                           false,
                           1'700'000'000,
                           std::string("1.3 (8)"),
                           false,
                           true,
                           std::string(64, 'd')};
    // A second record for the same application, marked as coming from the installer and without an
    // installed version, so that the list also holds an absent optional.
    OrganizerBackup installer = backup;
    installer.id = "au-strenk-eq.a1B2c3";
    installer.fromInstaller = true;
    installer.installedVersion.reset();
    seed("backup_list", "backups.json", OrganizerBackup::json({backup, installer}));
}

void archives() {
    const fs::path scratch = seeds / ".scratch";
    // Clears what an interrupted run may have left; create_symlink below throws when the link
    // already exists.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "X.app/Contents/MacOS");
    // The unnamed streams are destroyed at the end of their statements, so both files are flushed
    // and closed before the archive is made.
    std::ofstream(scratch / "X.app/Contents/Info.plist") << readFile(ORVANTA_CONTENTS_DIR "/Info.plist");
    std::ofstream(scratch / "X.app/Contents/MacOS/X") << "machine code";
    // A relative target is resolved from the link's own folder, so Contents/exe leads to
    // Contents/MacOS/X.
    fs::create_symlink("MacOS/X", scratch / "X.app/Contents/exe");
    // The archiver writes this seed itself, without seed(), so the harness folder has to be made
    // here.
    fs::create_directories(seeds / "backup_archive");
    fs::remove(seeds / "backup_archive/original.zip");
    platform::ZipArchiver().create((scratch / "X.app").string(), (seeds / "backup_archive/original.zip").string());
    fs::remove_all(scratch);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvanta_fuzz_seeds <folder>\n";
        return 64;
    }
    seeds = argv[1];
    propertyLists();
    texts();
    signedRecords();
    documents();
    archives();
    return 0;
}
