// A window's download in a process of its own, for tests that kill it: it
// makes and holds its package folder as a window does, starts downloading a
// package into it from a test server, prints the folder's path once the
// first bytes have arrived and goes on until it is killed (the test server
// holds the reply open).
//
//   updates_folder_probe TEMPORARY-FOLDER SERVER-PORT CA-FILE SIZE SHA256
#include <cstdio>
#include <exception>
#include <string>

#include "platform/HttpSession.h"
#include "updates/ManagerUpdatesFolder.h"
#include "updates/PluginUpdateDownload.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s TEMPORARY-FOLDER SERVER-PORT CA-FILE SIZE SHA256\n", argv[0]);
        return 2;
    }
    try {
        auto folder = ManagerUpdatesFolder::make(argv[1]);
        PluginUpdateRelease release;
        release.releaseId = "probe";
        release.name = "Orvanta Probe";
        release.version = "1.0";
        release.size = std::stoll(argv[4]);
        release.sha256 = argv[5];
        platform::HttpTestHooks hooks;
        hooks.caFile = argv[3];
        hooks.connectTo = {std::string("api.orvanta.example:443:127.0.0.1:") + argv[2]};
        bool told = false;
        PluginUpdateDownload download(folder->path(), release,
                                      [&](double) {
                                          if (told) return;
                                          told = true;
                                          std::printf("%s\n", folder->path().c_str());
                                          std::fflush(stdout);
                                      },
                                      hooks);
        download.fetch(PluginUpdateDownload::requestBody(release), {});
        std::printf("delivered\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "updates_folder_probe: %s\n", error.what());
        return 1;
    }
}
