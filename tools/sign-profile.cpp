// orvanta-sign-profile --key PRIVATE.pem --bundle "Orvanta Manager.app"
//   [--team T] [--identifier I] [--application-identifier A]
//   [--keychain-group G]... [--app-group G]...
// Signs the bundle's build profile for the bundle's current executable.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerSecureStorageSignature.h"
#include "platform/Files.h"
#include "platform/P256Signer.h"

// Builds a signed profile record that ties an app bundle to the hash of its current executable,
// and writes it into the bundle. Options override built-in identifiers first, then the executable
// is hashed, the record is turned into JSON, and the JSON is signed with the PEM key. Bad
// arguments exit with 2 before any file is touched, while exceptions from the later steps exit
// with 1.
int main(int argc, char** argv) {
    std::string keyPath, bundle;
    ManagerBuildProfileRecord record{ManagerBuildProfile::teamIdentifier, ManagerBuildProfile::bundleIdentifier,
                                     ManagerBuildProfile::applicationIdentifier, {}, {}, {}};
    std::vector<std::string> keychainGroups, appGroups;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Options come in pairs, so a lone last argument is reported here before its name is
        // checked.
        if (i + 1 >= argc) {
            std::cerr << "missing value for " << option << "\n";
            return 2;
        }
        // The next argument is taken as it stands, even if it looks like an option: "--key
        // --bundle X" sets keyPath to "--bundle", then fails with a missing value for X.
        std::string value = argv[++i];
        if (option == "--key") keyPath = value;
        else if (option == "--bundle") bundle = value;
        else if (option == "--team") record.teamIdentifier = value;
        else if (option == "--identifier") record.signingIdentifier = value;
        else if (option == "--application-identifier") record.applicationIdentifier = value;
        else if (option == "--keychain-group") keychainGroups.push_back(value);
        else if (option == "--app-group") appGroups.push_back(value);
        else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    if (keyPath.empty() || bundle.empty()) {
        std::cerr << "usage: orvanta-sign-profile --key PRIVATE.pem --bundle BUNDLE.app [options]\n";
        return 2;
    }
    // Groups given on the command line replace the default instead of adding to it.
    record.keychainAccessGroups =
        keychainGroups.empty() ? std::vector<std::string>{ManagerBuildProfile::applicationIdentifier} : keychainGroups;
    record.applicationGroups =
        appGroups.empty() ? std::vector<std::string>{ManagerBuildProfile::groupIdentifier} : appGroups;
    try {
        auto pem = platform::readFile(keyPath, 64 * 1024);
        auto signer = platform::P256Signer::fromPEM(std::string(pem.begin(), pem.end()));
        // The hash covers the bytes on disk now, so rerun the tool after anything that changes the
        // executable.
        record.executableSHA256 =
            platform::hex(platform::sha256OfFile(bundle + "/Contents/MacOS/OrvantaManager"));
        std::string json = managerBuildProfileRecordJSON(record);
        std::ofstream out(bundle + "/Contents/embedded.provisionprofile", std::ios::binary | std::ios::trunc);
        // The same string is embedded and signed; serializing twice would risk a signature over
        // different bytes.
        out << managerBuildProfileFile(json, signer.sign(json));
        // A failed open only sets the stream's error state, so it is turned into an exception
        // here.
        if (!out) throw std::runtime_error("could not write the profile");
    } catch (const std::exception& error) {
        std::cerr << "orvanta-sign-profile: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
