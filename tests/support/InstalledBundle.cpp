/*
 * Builds a plug-in bundle on disk for a test, together with the update record that describes it.
 * target() calls write() first, which turns the fields into an Info.plist in XML or binary form
 * and stores it with the executable and the further files under the root. The record then takes
 * its texts from the same fields and its bundle digest from the folder just written, so a test
 * that wants a mismatch changes one side afterwards.
 */
#include "support/InstalledBundle.h"

#include <plist/plist.h>

#include <cstdlib>

#include "platform/Sha256.h"
#include "updates/PluginUpdateFiles.h"

namespace test_support {

namespace {

// Works one character at a time, so the ampersand of an entity it has just written is not escaped
// again. Quotes pass unchanged, since the result goes into element text and not into attributes.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out.push_back(c);
    }
    return out;
}

}  // namespace

std::string infoPlistXML(const std::map<std::string, std::string>& strings) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings)
        out += "\t<key>" + escaped(key) + "</key>\n\t<string>" + escaped(value) + "</string>\n";
    return out + "</dict>\n</plist>\n";
}

std::string infoPlistBinary(const std::map<std::string, std::string>& strings) {
    plist_t dictionary = plist_new_dict();
    // The dictionary takes over each new string node, so the single plist_free below releases the
    // whole tree.
    for (const auto& [key, value] : strings) plist_dict_set_item(dictionary, key.c_str(), plist_new_string(value.c_str()));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dictionary, &bytes, &length);
    plist_free(dictionary);
    // Copied by length, because the binary form holds zero bytes that would cut a C string short.
    std::string out(bytes, length);
    std::free(bytes);
    return out;
}

std::string InstalledBundle::write(const TempRoot& root, const std::string& path) const {
    std::map<std::string, std::string> info = {{"CFBundleIdentifier", bundleId},
                                               {"CFBundleExecutable", executable},
                                               {"CFBundleShortVersionString", version},
                                               {"CFBundleVersion", build},
                                               {"CFBundlePackageType", "BNDL"}};
    root.write(path + "/Contents/Info.plist", binaryInfo ? infoPlistBinary(info) : infoPlistXML(info));
    root.write(path + "/Contents/MacOS/" + executable, executableContents);
    // Written last, so an entry that names Contents/Info.plist or the executable replaces what the
    // lines above stored.
    for (const auto& [relative, contents] : files) root.write(path + "/" + relative, contents);
    return root.at(path);
}

PluginUpdateTarget InstalledBundle::target(const TempRoot& root, const std::string& path) const {
    std::string folder = write(root, path);
    PluginUpdateTarget target;
    target.productId = "orvanta.echo";
    target.major = 1;
    target.format = "VST3";
    // The path in system terms, without the temporary root; the real folder is needed only for the
    // digest below.
    target.path = path;
    target.bundleId = bundleId;
    target.version = version;
    target.build = build;
    target.executable = executable;
    target.executableSHA256 = platform::sha256Hex(executableContents);
    target.bundleSHA256 = PluginUpdateFiles::bundleDigest(folder);
    return target;
}

}  // namespace test_support
