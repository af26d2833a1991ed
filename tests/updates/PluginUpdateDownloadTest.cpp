/*
 * Drives a package download from request to finished file against a local TLS server, misbehaving
 * proxies and disk calls that can be recorded or made to fail. A test scripts the reply for kPath,
 * derives the release from the package's bytes, runs a fetch, then checks the outcome, the
 * requests seen and the names left in the folder. A download object serves one fetch, so each
 * further fetch needs a new object. The promise tested throughout is a complete package or no
 * trace of one. The final test passes reply heads straight to checkHead, without server or disk.
 */
#include "updates/PluginUpdateDownload.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Cancelled.h"
#include "platform/FileWrites.h"
#include "platform/NetworkError.h"
#include "platform/Sha256.h"
#include "support/HostilePeer.h"
#include "support/TempRoot.h"
#include "support/TestHttpsServer.h"
#include "support/TunnelProxy.h"
#include "updates/PluginUpdateError.h"

namespace {

using platform::Cancelled;
using platform::NetworkError;
using test_support::HostilePeer;
using test_support::ScriptedReply;
using test_support::TempRoot;
using test_support::TestHttpsServer;
using test_support::TunnelProxy;
using namespace std::chrono_literals;

// Must stay the path part of kEndpoint: the server is scripted by this path, while the head test
// compares the full address.
constexpr char kPath[] = "/api/manager/installers/download";
const std::string kEndpoint = "https://api.orvanta.example/api/manager/installers/download";
const std::string kBody = R"({"releaseId":"orvanta-suite-2"})";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Bytes that no compression or pattern could pass off as another package.
std::string packageBytes(std::size_t size, std::uint32_t seed = 7) {
    std::string data(size, '\0');
    // A linear congruential sequence whose unsigned arithmetic wraps at 32 bits. The same seed
    // gives the same bytes on every run, and a longer result begins with the shorter one of that
    // seed.
    std::uint32_t state = seed;
    for (auto& c : data) {
        state = state * 1664525u + 1013904223u;
        // Takes the top eight bits, because the low bits of such a sequence repeat after short
        // periods.
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Digest and size are computed from the given bytes, so a reply carrying exactly these bytes
// matches the release. Tests provoke a refusal by replying with something else, not by editing the
// release.
PluginUpdateRelease releaseFor(const std::string& package) {
    PluginUpdateRelease release;
    release.releaseId = "orvanta-suite-2";
    release.name = "Orvanta Suite";
    release.version = "2.0";
    release.sha256 = platform::sha256Hex(package);
    release.size = static_cast<std::int64_t>(package.size());
    release.architectures = {"x86_64"};
    release.minimumOSVersion = "13.0";
    return release;
}

// Without announcedLength or chunked, the declared length follows the body. The cases with a
// longer or shorter body depend on this.
ScriptedReply packageReply(const std::string& package) {
    return {200, {{"Content-Type", "application/octet-stream"}}, package};
}

// `reply` with one change made to it, for a table of replies.
template <typename Change>
ScriptedReply with(ScriptedReply reply, Change change) {
    // The reply came in by value, so the change stays in the returned copy.
    change(reply);
    return reply;
}

// Every name in the folder, hidden ones included.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    // The iterator leaves out only "." and "..", so a partial file whose name starts with a dot is
    // seen as well.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the result comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool isPackageName(const std::string& name) {
    // 8-4-4-4-12 upper-case hexadecimal digits, then ".pkg".
    if (name.size() != 40 || !name.ends_with(".pkg")) return false;
    // The 36 characters are 32 digits and 4 hyphens; with the 4 of ".pkg" they make the 40 checked
    // above. The hyphens fall at 8, 13, 18 and 23, as each group of four is followed by one.
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Turns the expected exception into a value for EXPECT_EQ. An exception of another type passes
// through and fails the test by itself.
PluginUpdateError::Case errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PluginUpdateError& error) {
        return error.kind;
    }
    // The failure is recorded here. The value returned next only satisfies the signature, and a
    // caller expecting another case reports a second failure.
    ADD_FAILURE() << "no PluginUpdateError";
    return PluginUpdateError::Case::cancelled;
}

// The framework builds a new object for each test, so every test starts with its own server, an
// empty folder and no requests on record.
class PluginUpdateDownloadTest : public ::testing::Test {
protected:
    // The folder is created inside root, so root must stay declared before folder: members are
    // initialised in declaration order. The mode is set explicitly so that the umask has no say in
    // it.
    PluginUpdateDownloadTest() : folder(root.makeFolder("OrvantaUpdates-TEST")) {
        ::chmod(folder.c_str(), 0700);
    }

    std::string fetch(const PluginUpdateRelease& release, std::stop_token stop = {},
                      PluginUpdateDownload::Progress progress = nullptr) {
        // A new download for each call lets one test fetch several times, although a single object
        // refuses a second fetch.
        PluginUpdateDownload download(folder, release, std::move(progress), server.hooks());
        return download.fetch(bytes(kBody), stop);
    }

    TestHttpsServer server;
    TempRoot root;
    std::string folder;
};

TEST_F(PluginUpdateDownloadTest, DeliversTheCheckedPackageReadOnlyUnderAFreshUUIDName) {
    // 3 MiB and 17 bytes is 3145745, not a multiple of any usual block size, so the end of the
    // package falls inside a block.
    const std::string package = packageBytes(3 * 1024 * 1024 + 17);
    server.reply("POST", kPath, packageReply(package));
    std::vector<double> fractions;

    const std::string path = fetch(releaseFor(package), {}, [&](double f) { fractions.push_back(f); });

    // Exactly one name also shows that the partial file is gone.
    ASSERT_EQ(entries(folder).size(), 1u);
    const std::string name = entries(folder)[0];
    EXPECT_TRUE(isPackageName(name)) << name;
    EXPECT_EQ(path, folder + "/" + name);
    struct stat status {};
    // lstat does not follow links, so a link placed under the package's name would fail the
    // regular file check.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask keeps the set-id and sticky bits too, so the mode must be exactly read-only for the
    // owner.
    EXPECT_EQ(status.st_mode & 07777, 0400u);
    EXPECT_EQ(test_support::readText(path), package);

    // An ASSERT, because front and back below need elements, and sorting says something only about
    // two or more reports.
    ASSERT_GT(fractions.size(), 1u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kPath);
    // The request names the production host although the hooks lead the connection to the local
    // server.
    EXPECT_EQ(requests[0].header("Host"), "api.orvanta.example");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests[0].body, kBody);
}

TEST_F(PluginUpdateDownloadTest, TwoDownloadsInOneFolderKeepBothPackages) {
    const std::string first = packageBytes(4096, 1);
    const std::string second = packageBytes(4096, 2);
    server.reply("POST", kPath, packageReply(first));
    const std::string a = fetch(releaseFor(first));
    // Replaces the reply scripted for the same path, so the second download gets other bytes of
    // the same size.
    server.reply("POST", kPath, packageReply(second));
    const std::string b = fetch(releaseFor(second));

    EXPECT_NE(a, b);
    EXPECT_EQ(entries(folder).size(), 2u);
    EXPECT_EQ(test_support::readText(a), first);
    EXPECT_EQ(test_support::readText(b), second);
}

// Whatever is wrong with the reply, no package appears and nothing partial is
// left behind in the folder.
TEST_F(PluginUpdateDownloadTest, RefusesEveryReplyThatCannotBeThePackage) {
    const std::string package = packageBytes(256 * 1024 + 3);
    const PluginUpdateRelease release = releaseFor(package);
    // Begins with the genuine package and adds 512 bytes, so the length is the only thing wrong
    // with its head.
    const std::string longer = package + packageBytes(512, 9);
    const std::string shorter = package.substr(0, package.size() - 1);

    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    // Each reply departs from an acceptable one in a single respect. The refused statuses and
    // content types still carry the right bytes, so a check of the digest alone would let them
    // through.
    const Case cases[] = {
        {"same size, another digest", packageReply(packageBytes(package.size(), 99))},
        {"no declared length", with(packageReply(package), [](ScriptedReply& r) { r.chunked = true; })},
        {"declared length above the release size", packageReply(longer)},
        {"declared length below the release size", packageReply(shorter)},
        {"status 404", {404, {{"Content-Type", "application/octet-stream"}}, package}},
        {"status 206", {206, {{"Content-Type", "application/octet-stream"}}, package}},
        {"content type with a parameter",
         {200, {{"Content-Type", "application/octet-stream; charset=binary"}}, package}},
        {"content type in other capitals", {200, {{"Content-Type", "Application/Octet-Stream"}}, package}},
        {"another content type", {200, {{"Content-Type", "application/x-newton-compatible-pkg"}}, package}},
        {"redirect to the package",
         {302,
          {{"Location", "https://api.orvanta.example/elsewhere.pkg"}, {"Content-Type", "application/octet-stream"}},
          package}},
    };
    // Scripted for both methods, because a client that follows a 302 may turn the POST into a GET.
    // Following it would deliver a valid package, and the checks below would notice.
    server.reply("POST", "/elsewhere.pkg", packageReply(package));
    server.reply("GET", "/elsewhere.pkg", packageReply(package));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", kPath, c.reply);
        std::vector<double> fractions;
        EXPECT_EQ(errorOf([&] { fetch(release, {}, [&](double f) { fractions.push_back(f); }); }),
                  PluginUpdateError::Case::package);
        EXPECT_TRUE(entries(folder).empty());
        // A reply judged wrong by its head is refused before any progress.
        if (std::string(c.name) != "same size, another digest") {
            // The digest is known only after the whole body has arrived, so that one case may
            // report progress. It is picked out by its name, which must therefore match the table.
            EXPECT_TRUE(fractions.empty());
        }
    }
    // The redirect's target was never asked for.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, kPath);
    }
}

// The server may send more than it declared; only the declared bytes are
// ever read, so a package padded after its end is judged on those alone.
TEST_F(PluginUpdateDownloadTest, BytesBeyondTheDeclaredLengthNeverCount) {
    const std::string package = packageBytes(70000);
    ScriptedReply reply = packageReply(package + packageBytes(5000, 3));
    // The head declares 70000 bytes while 75000 are sent. The declared length equals the release
    // size, so the head is accepted.
    reply.announcedLength = package.size();
    server.reply("POST", kPath, reply);

    const std::string path = fetch(releaseFor(package));

    EXPECT_EQ(test_support::readText(path), package);
}

TEST_F(PluginUpdateDownloadTest, AReplyThatBreaksOffBeforeItsEndLeavesNothing) {
    const std::string package = packageBytes(90000);
    // 30000 bytes arrive of the 90000 declared. The head is in order, so the failure is one of the
    // network, not a judgement on the package.
    ScriptedReply reply = packageReply(package.substr(0, 30000));
    reply.announcedLength = package.size();
    server.reply("POST", kPath, reply);

    EXPECT_THROW(fetch(releaseFor(package)), platform::NetworkError);
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(PluginUpdateDownloadTest, ASecondFetchIsRefusedWithoutSendingAnything) {
    const std::string package = packageBytes(1000);
    server.reply("POST", kPath, packageReply(package));
    PluginUpdateDownload download(folder, releaseFor(package), nullptr, server.hooks());
    download.fetch(bytes(kBody), {});

    EXPECT_EQ(errorOf([&] { download.fetch(bytes(kBody), {}); }), PluginUpdateError::Case::unavailable);
    // The count stays at the first fetch's single request, so the refusal came before any traffic.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(entries(folder).size(), 1u);
}

TEST_F(PluginUpdateDownloadTest, ASecondFetchAfterAFailureIsRefusedToo) {
    const std::string package = packageBytes(1000);
    server.reply("POST", kPath, {500, {{"Content-Type", "application/octet-stream"}}, package});
    PluginUpdateDownload download(folder, releaseFor(package), nullptr, server.hooks());
    EXPECT_EQ(errorOf([&] { download.fetch(bytes(kBody), {}); }), PluginUpdateError::Case::package);
    // The server would now deliver the package. The refusal below can therefore come only from the
    // object, which is used up even by a failed fetch.
    server.reply("POST", kPath, packageReply(package));

    EXPECT_EQ(errorOf([&] { download.fetch(bytes(kBody), {}); }), PluginUpdateError::Case::unavailable);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PluginUpdateDownloadTest, CancelledBeforeTheStartSendsNothing) {
    const std::string package = packageBytes(1000);
    server.reply("POST", kPath, packageReply(package));
    std::stop_source source;
    source.request_stop();
    try {
        fetch(releaseFor(package), source.get_token());
        FAIL() << "not cancelled";
    } catch (const Cancelled& cancelled) {
        // This value tells the caller that the request was not sent; the empty request list below
        // confirms it.
        EXPECT_EQ(cancelled.when, Cancelled::When::beforeTransfer);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(entries(folder).empty());
}

// The reply stops half-way and stays open: only the stop request, made from
// the waiting side's thread, can end the fetch.
TEST_F(PluginUpdateDownloadTest, CancelledDuringTheTransferEndsItAndLeavesNothing) {
    const std::string package = packageBytes(200000);
    ScriptedReply reply = packageReply(package.substr(0, 100000));
    reply.announcedLength = package.size();
    reply.hold = true;
    server.reply("POST", kPath, reply);
    std::stop_source source;

    // launch::async forces a thread of its own. A deferred task would not start until get(), and
    // waitUntilHolding would wait for a connection nobody makes.
    auto outcome = std::async(std::launch::async, [&] { fetch(releaseFor(package), source.get_token()); });
    // The stop must come after the server has sent its half; an earlier one could end the fetch
    // before the transfer began.
    server.waitUntilHolding();
    source.request_stop();

    try {
        outcome.get();
        FAIL() << "not cancelled";
    } catch (const Cancelled& cancelled) {
        // Which later phase is reported depends on timing, so only the value for an unsent request
        // is ruled out.
        EXPECT_NE(cancelled.when, Cancelled::When::beforeTransfer);
    }
    EXPECT_TRUE(entries(folder).empty());
}

// Stop requests at many points of a transfer: each fetch ends with exactly
// one outcome, and the folder then holds either the complete package or
// nothing at all.
TEST_F(PluginUpdateDownloadTest, ACancellationAtAnyMomentLeavesAPackageOrNothing) {
    const std::string package = packageBytes(1024 * 1024);
    server.reply("POST", kPath, packageReply(package));
    // Each number is the progress report that triggers the stop. With 0 the canceller does not
    // wait and races the start of the fetch; a number beyond the last report lets the fetch finish
    // first.
    for (int after : {0, 1, 2, 5, 20, 60, 1000000}) {
        SCOPED_TRACE(after);
        TempRoot own;
        const std::string target = own.makeFolder("packages");
        std::stop_source source;
        int reports = 0;
        std::latch reached(1);
        bool signalled = false;
        auto signal = [&] {
            // A latch must not be counted below zero, yet signal is called from the progress
            // callback and again after the fetch. The flag lets only the first call count down.
            if (!signalled) {
                signalled = true;
                reached.count_down();
            }
        };
        PluginUpdateDownload download(target, releaseFor(package),
                                      [&](double) {
                                          // The count is raised before the comparison, so the
                                          // first report is 1 and an `after` of 0 matches none.
                                          if (++reports == after) signal();
                                      },
                                      server.hooks());
        std::thread canceller([&] {
            if (after > 0) reached.wait();
            source.request_stop();
        });
        bool delivered = false;
        try {
            download.fetch(bytes(kBody), source.get_token());
            delivered = true;
        } catch (const Cancelled&) {
        }
        // Releases the canceller when the fetch ended before enough reports came. Without it the
        // join below would wait for good.
        signal();
        canceller.join();

        const auto names = entries(target);
        if (delivered) {
            // The fetch returned, so the complete package must be there, even if the stop request
            // came at the last moment.
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(isPackageName(names[0]));
            EXPECT_EQ(test_support::readText(target + "/" + names[0]), package);
        } else {
            EXPECT_TRUE(names.empty());
        }
    }
}

TEST_F(PluginUpdateDownloadTest, AMissingFolderFailsBeforeAnythingIsSent) {
    const std::string package = packageBytes(1000);
    server.reply("POST", kPath, packageReply(package));
    PluginUpdateDownload download(root.at("absent"), releaseFor(package), nullptr, server.hooks());

    EXPECT_THROW(download.fetch(bytes(kBody), {}), std::system_error);
    // The folder is tried before the request goes out, so a bad destination costs no download.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PluginUpdateDownloadTest, AFolderReachedThroughALinkIsRefused) {
    const std::string package = packageBytes(1000);
    server.reply("POST", kPath, packageReply(package));
    const std::string link = root.at("linked");
    // The link leads to the fixture's own valid folder, so the link itself is the only ground for
    // refusal.
    std::filesystem::create_directory_symlink(folder, link);
    PluginUpdateDownload download(link, releaseFor(package), nullptr, server.hooks());

    EXPECT_THROW(download.fetch(bytes(kBody), {}), std::system_error);
    EXPECT_TRUE(entries(folder).empty());
}

// A disk that fills up half-way: the write error reaches the caller as it
// is and the partial file goes.
TEST_F(PluginUpdateDownloadTest, AWriteThatFailsHalfWayLeavesNothing) {
    const std::string package = packageBytes(1024 * 1024);
    server.reply("POST", kPath, packageReply(package));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit return with
    // EFBIG like any other disk error.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // 64 KiB against a package of 1 MiB makes a later write fail, not the opening of the file.
    // Only the soft limit is lowered, because an ordinary process could not raise the hard one
    // again.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    // Zero means that no system error arrived. The limit holds for the whole process, so the
    // checks wait until it has been restored.
    int code = 0;
    try {
        fetch(releaseFor(package));
    } catch (const std::system_error& error) {
        code = error.code().value();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_EQ(code, EFBIG);
    EXPECT_TRUE(entries(folder).empty());
}

// A download's limits, shortened as a test can bear them: opening the
// connection (and silence) `connect` instead of 60 seconds, the whole
// transfer as in production.
PluginUpdateDownload::Seams shortConnectLimit(platform::HttpTestHooks hooks,
                                              std::chrono::milliseconds connect = 1s) {
    return {.hooks = std::move(hooks),
            .session = {connect, PluginUpdateDownload::sessionConfiguration().resourceTimeout}};
}

// Until the server's TLS handshake has completed, the connect limit holds,
// whatever a proxy on the way sends or withholds; the transfer's own, far
// longer limit never comes into it.
TEST_F(PluginUpdateDownloadTest, AHostileProxyCannotHoldTheDownloadPastTheConnectLimit) {
    const std::string package = packageBytes(1000);
    // Declares a body of 10^12 bytes, so a client that tried to read the refusal to its end would
    // not finish within any limit used here.
    const std::string refusal =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"orvanta\"\r\n"
        "Content-Length: 1000000000000\r\n\r\n";
    // Each line is 1012 bytes long, so about 304 of them pass the 300 KiB of headers.
    const std::string filler = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    struct Case {
        const char* name;
        HostilePeer::Script proxy;
        // How the download may end.
        std::vector<NetworkError::Case> ends;
    };
    const std::vector<NetworkError::Case> timedOut = {NetworkError::Case::timedOut};
    // The dripping cases send something every 50 ms, so a limit on silence alone, here one second,
    // would not end them. Only a limit on the whole time spent connecting does.
    const Case cases[] = {
        {"a refusal with an endless body",
         {.opening = refusal, .filler = std::string(16384, 'x'), .tls = false},
         timedOut},
        {"a refusal whose body drips", {.opening = refusal, .filler = "x", .tls = false, .pause = 50ms}, timedOut},
        {"a tunnel request never answered", {.opening = "", .filler = "", .tls = false, .holdOpen = true}, timedOut},
        // libcurl's own cap on a reply's headers (300 KiB) or the connect
        // limit, whichever comes first.
        {"a refusal whose headers never end",
         {.opening = "HTTP/1.1 407 Proxy Authentication Required\r\n", .filler = filler, .tls = false},
         {NetworkError::Case::transfer, NetworkError::Case::timedOut}},
        {"a tunnel answer whose headers drip without end",
         {.opening = "HTTP/1.1 200 Connection established\r\n", .filler = "X-Filler: a\r\n", .tls = false,
          .pause = 50ms},
         timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer proxy(c.proxy);
        PluginUpdateDownload download(folder, releaseFor(package), nullptr, shortConnectLimit(proxy.proxyHooks()));
        // Runs on its own thread, so that this one can measure the wait and report a download that
        // hangs.
        auto outcome = std::async(std::launch::async, [&] { return download.fetch(bytes(kBody), {}); });
        // Far beyond the connect limit; the download must have ended long
        // before.
        if (!proxy.endedWithin(outcome, 60s)) ADD_FAILURE() << "the proxy held the download past its connect limit";
        try {
            outcome.get();
            ADD_FAILURE() << "the proxy's answer was taken for a package";
        } catch (const NetworkError& error) {
            // Two of the possible ends are a matter of which limit strikes first, hence a list
            // instead of one value.
            EXPECT_NE(std::find(c.ends.begin(), c.ends.end(), error.kind), c.ends.end()) << error.what();
        }
        EXPECT_TRUE(proxy.waitUntilEnded());
        EXPECT_TRUE(entries(folder).empty());
    }
}

// Once the server's handshake has completed the connect limit is done with:
// a package that arrives slowly but steadily through a proxy, over longer
// than that limit, is delivered.
TEST_F(PluginUpdateDownloadTest, ThroughAProxyTheConnectLimitEndsWithTheServersHandshake) {
    const std::string package = packageBytes(64 * 1024 + 5);
    ScriptedReply reply = packageReply(package);
    // 4 seconds in all, never silent for long: twice the connect limit,
    // with room for a slow handshake on a busy machine.
    reply.pieces = 11;
    // 11 pieces have 10 pauses between them, 10 x 400 ms = 4 s. Each pause stays well under the 2
    // s that also limit silence, while the sum goes beyond them.
    reply.pause = 400ms;
    server.reply("POST", kPath, reply);
    TunnelProxy proxy(server.port());
    PluginUpdateDownload download(folder, releaseFor(package), nullptr,
                                  shortConnectLimit(proxy.hooks(server.caFile()), 2s));

    const std::string path = download.fetch(bytes(kBody), {});

    EXPECT_EQ(test_support::readText(path), package);
    // One tunnel is asked for, by the production name and port, although the bytes come from the
    // test server.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{"api.orvanta.example:443"});
}

// The production limits, and a proxy that never answers: only the stop
// request can end the fetch before a minute has passed, and it does.
TEST_F(PluginUpdateDownloadTest, CancellingEndsTheWaitForASilentProxy) {
    const std::string package = packageBytes(1000);
    HostilePeer proxy({.opening = "", .filler = "", .tls = false, .holdOpen = true});
    // Hooks alone are passed, without a session, so the limits keep their defaults.
    PluginUpdateDownload download(folder, releaseFor(package), nullptr, proxy.proxyHooks());
    std::stop_source source;
    auto outcome = std::async(std::launch::async, [&] { return download.fetch(bytes(kBody), source.get_token()); });
    // Makes sure the fetch is already waiting for the proxy's answer when the stop request comes.
    ASSERT_TRUE(proxy.waitUntilAsked());
    source.request_stop();

    // 30 seconds is half the connect limit of 60, so a timeout cannot be what ended the fetch.
    if (!proxy.endedWithin(outcome, 30s)) ADD_FAILURE() << "the stop request did not end the wait";
    try {
        outcome.get();
        FAIL() << "not cancelled";
    } catch (const Cancelled& cancelled) {
        EXPECT_NE(cancelled.when, Cancelled::When::beforeTransfer);
    }
    EXPECT_TRUE(proxy.waitUntilEnded());
    EXPECT_TRUE(entries(folder).empty());
}

// The calls that reach the disk, passed on to the system and noted in the
// order they were made; or, when told, one of them failing as a full or
// broken disk fails it.
class RecordingFileWrites : public platform::FileWrites {
public:
    // The values index seen_, which has one counter for each. A further kind needs a larger array.
    enum class Kind { write, sync, rename };
    struct Call {
        Kind kind;
        // The file or folder written or synced (device and inode), whether
        // it is a folder, and the bytes a write put on the disk.
        dev_t device = 0;
        // The device and inode stay the same when a file is renamed, so writes to the partial file
        // can be matched with the finished package.
        ino_t inode = 0;
        bool folder = false;
        std::uint64_t bytes = 0;
        std::string from;
        std::string to;
    };

    // The `nth` call of `kind` (from 1) fails with `error` instead of
    // reaching the system.
    void failAt(Kind kind, int nth, int error) { failing_ = Failing{kind, nth, error}; }

    // The overridden functions are const, so the counters and the record they change are declared
    // mutable.
    ssize_t write(int fd, const std::uint8_t* bytes, std::size_t count) const override {
        // Decided before the system is called, so a failing write puts nothing on the disk and is
        // not recorded.
        if (failsNow(Kind::write)) return -1;
        const ssize_t written = FileWrites::write(fd, bytes, count);
        // Records what the system accepted, not what was asked for. After a short write of 100 out
        // of 4096 bytes, 100 are counted and the rest appears with the next call.
        if (written > 0) note(Kind::write, fd, static_cast<std::uint64_t>(written));
        return written;
    }
    int sync(int fd) const override {
        if (failsNow(Kind::sync)) return -1;
        const int result = FileWrites::sync(fd);
        if (result == 0) note(Kind::sync, fd, 0);
        return result;
    }
    int renameExclusive(int folder, const char* from, const char* to) const override {
        if (failsNow(Kind::rename)) return -1;
        const int result = FileWrites::renameExclusive(folder, from, to);
        // Only a successful renaming is recorded. It has no file descriptor of its own to inspect,
        // so device and inode stay 0, and the two names are copied into strings.
        if (result == 0) {
            std::lock_guard lock(mutex_);
            calls_.push_back(Call{Kind::rename, 0, 0, false, 0, from, to});
        }
        return result;
    }

    // Returns a copy made under the lock, so the caller can go through it while a download adds
    // more.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::uint64_t bytesWritten() const {
        std::uint64_t total = 0;
        // Goes through calls(), which takes the lock itself. Holding mutex_ here would lock it
        // twice, as it is not recursive.
        for (const auto& call : calls())
            if (call.kind == Kind::write) total += call.bytes;
        return total;
    }

private:
    struct Failing {
        Kind kind;
        int nth;
        int error;
    };

    bool failsNow(Kind kind) const {
        std::lock_guard lock(mutex_);
        // Counts only calls of the kind set to fail, and only while one is set. With sync and 2,
        // the first sync makes the count 1 and passes, the second makes it 2 and fails, and the
        // third passes again.
        if (!failing_ || failing_->kind != kind || ++seen_[static_cast<int>(kind)] != failing_->nth) return false;
        // The caller finds the cause in errno, as after a real system call that returned -1.
        errno = failing_->error;
        return true;
    }
    void note(Kind kind, int fd, std::uint64_t bytes) const {
        struct stat status {};
        // Asks about the open descriptor, not a name, so it works for a file that is still partial
        // and for a folder alike.
        EXPECT_EQ(::fstat(fd, &status), 0);
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{kind, status.st_dev, status.st_ino, S_ISDIR(status.st_mode), bytes, {}, {}});
    }

    // Empty means that every call is passed on. failAt sets it without the lock, so it must be
    // called before the fetch starts.
    std::optional<Failing> failing_;
    mutable std::mutex mutex_;
    mutable int seen_[3] = {0, 0, 0};
    mutable std::vector<Call> calls_;
};

// Large enough for several of the writer's blocks, and not a whole number of
// them or of disk pages.
const std::string kLargePackage = packageBytes(3 * 1024 * 1024 + 4099, 5);

// Whatever the reply, the disk never receives a byte past the release's
// size; a reply judged by its head receives none at all.
TEST_F(PluginUpdateDownloadTest, NoByteBeyondTheReleaseSizeReachesTheDisk) {
    const std::string& package = kLargePackage;
    const PluginUpdateRelease release = releaseFor(package);
    const std::string extra = packageBytes(8192, 11);
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool delivered;
        bool judgedByItsHead;
    };
    // `delivered` says whether the fetch returns a path, `judgedByItsHead` whether the refusal
    // comes before the body. A wrong digest or a broken body has a good head, so bytes may already
    // be on the disk and only the upper bound holds.
    const Case cases[] = {
        {"the package", packageReply(package), true, false},
        {"more bytes sent than declared",
         with(packageReply(package + extra), [&](ScriptedReply& r) { r.announcedLength = package.size(); }), true,
         false},
        {"declared length above the release size", packageReply(package + extra), false, true},
        {"declared length below the release size", packageReply(package.substr(0, package.size() - 4096)), false,
         true},
        {"no declared length", with(packageReply(package), [](ScriptedReply& r) { r.chunked = true; }), false, true},
        {"same size, another digest", packageReply(packageBytes(package.size(), 12)), false, false},
        {"a body that breaks off",
         with(packageReply(package.substr(0, 2 * 1024 * 1024 + 1)),
              [&](ScriptedReply& r) { r.announcedLength = package.size(); }),
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", kPath, c.reply);
        RecordingFileWrites files;
        TempRoot own;
        const std::string target = own.makeFolder("packages");
        // The download gets a pointer to the recorder, which is declared first and so outlives it.
        PluginUpdateDownload download(target, release, nullptr, {.hooks = server.hooks(), .files = &files});
        bool delivered = false;
        try {
            download.fetch(bytes(kBody), {});
            delivered = true;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(delivered, c.delivered);
        // Holds for every row, refused ones too: at no point may more than the release's size have
        // been written.
        EXPECT_LE(files.bytesWritten(), package.size());
        if (c.delivered) {
            // Exact equality also rules out blocks written twice or left out.
            EXPECT_EQ(files.bytesWritten(), package.size());
        } else {
            EXPECT_TRUE(entries(target).empty());
        }
        if (c.judgedByItsHead) {
            EXPECT_EQ(files.bytesWritten(), 0u);
        }
    }
}

// The package's bytes, then its flush to the disk, then its name, then the
// folder's flush, which puts the name itself on the disk: after a power cut
// at any point, a package by that name is the whole package.
TEST_F(PluginUpdateDownloadTest, ThePackageIsOnTheDiskBeforeItTakesItsName) {
    using Kind = RecordingFileWrites::Kind;
    const std::string& package = kLargePackage;
    server.reply("POST", kPath, packageReply(package));
    RecordingFileWrites files;
    PluginUpdateDownload download(folder, releaseFor(package), nullptr, {.hooks = server.hooks(), .files = &files});

    // The calls are examined only after the fetch has returned, when the record is complete.
    const std::string path = download.fetch(bytes(kBody), {});

    struct stat named {};
    struct stat folderStatus {};
    ASSERT_EQ(::lstat(path.c_str(), &named), 0);
    ASSERT_EQ(::lstat(folder.c_str(), &folderStatus), 0);
    const auto calls = files.calls();
    // At least one write and the three closing calls; with fewer, the subtractions from `last`
    // would wrap round.
    ASSERT_GE(calls.size(), 4u);
    // With 7 calls `last` is 6: indexes 0 to 3 must be writes, 4 the file's flush, 5 the renaming
    // and 6 the folder's flush.
    const std::size_t last = calls.size() - 1;
    // Every byte went into the file that now bears the package's name.
    for (std::size_t i = 0; i + 3 <= last; ++i) {
        EXPECT_EQ(calls[i].kind, Kind::write) << i;
        // `named` was read through the final name, so an equal inode shows that the bytes went
        // into this very file and were not copied over later.
        EXPECT_EQ(calls[i].inode, named.st_ino) << i;
    }
    EXPECT_EQ(files.bytesWritten(), package.size());
    // Then, and only then: that file flushed, renamed, the folder flushed.
    EXPECT_EQ(calls[last - 2].kind, Kind::sync);
    EXPECT_EQ(calls[last - 2].inode, named.st_ino);
    EXPECT_FALSE(calls[last - 2].folder);
    EXPECT_EQ(calls[last - 1].kind, Kind::rename);
    // The bytes are gathered under a hidden name, so an unfinished file does not look like a
    // package.
    EXPECT_TRUE(calls[last - 1].from.starts_with(".download-") && calls[last - 1].from.ends_with(".partial"))
        << calls[last - 1].from;
    // The target is a bare file name, taken relative to the open folder and not as a full path.
    EXPECT_EQ(calls[last - 1].to, std::filesystem::path(path).filename().string());
    EXPECT_EQ(calls[last].kind, Kind::sync);
    EXPECT_TRUE(calls[last].folder);
    EXPECT_EQ(calls[last].device, folderStatus.st_dev);
    EXPECT_EQ(calls[last].inode, folderStatus.st_ino);
}

// A disk that fails at any step on the way: the error reaches the caller
// as the system gave it, no package is left under any name, and what was in
// the folder before stays as it was.
TEST_F(PluginUpdateDownloadTest, ADiskFailureOnTheWayLeavesNoPackageAndLosesNothing) {
    using Kind = RecordingFileWrites::Kind;
    const std::string& package = kLargePackage;
    server.reply("POST", kPath, packageReply(package));
    const std::string earlier = folder + "/EARLIER.pkg";
    // Written through root, yet it is the file named by `earlier`, because the fixture made its
    // folder under this same name.
    root.write("OrvantaUpdates-TEST/EARLIER.pkg", "an earlier package");
    struct Case {
        const char* name;
        Kind kind;
        int nth;
        int error;
    };
    // The counts follow the order write, flush, rename, flush: sync 1 is the file's and sync 2 the
    // folder's. By sync 2 the package already has its final name, so that name has to be removed
    // again. The second write fails when one block is already in the partial file.
    const Case cases[] = {
        {"a block's write", Kind::write, 2, ENOSPC},
        {"the package's flush", Kind::sync, 1, EIO},
        {"the renaming", Kind::rename, 1, EIO},
        {"the folder's flush", Kind::sync, 2, EIO},
    };
    // All rows share one folder, so anything a failed download left behind would also show up in
    // the rows after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFileWrites files;
        files.failAt(c.kind, c.nth, c.error);
        PluginUpdateDownload download(folder, releaseFor(package), nullptr, {.hooks = server.hooks(), .files = &files});
        int code = 0;
        try {
            download.fetch(bytes(kBody), {});
        } catch (const std::system_error& error) {
            code = error.code().value();
        }
        // The code must be the injected one unchanged; 0 would mean that the fetch reported no
        // system error.
        EXPECT_EQ(code, c.error);
        EXPECT_EQ(entries(folder), std::vector<std::string>{"EARLIER.pkg"});
        EXPECT_EQ(test_support::readText(earlier), "an earlier package");
    }
}

TEST(PluginUpdateDownloadHead, AcceptsOnlyAReplyThatCanCarryThePackage) {
    using platform::HttpHead;
    // The fields are status, final address, headers and declared length. The length equals the
    // release size passed to checkHead below.
    const HttpHead good{200, kEndpoint, {{"Content-Type", "application/octet-stream"}}, 1234};
    // Changes a copy, so `good` stays intact and each case differs from it in one field.
    auto with = [&](auto change) {
        HttpHead head = good;
        change(head);
        return head;
    };
    struct Case {
        const char* name;
        HttpHead head;
        bool accepted;
    };
    // Header names match in any capitals, but there must be exactly one content type, so even an
    // identical repeat is refused. The address is compared as a whole: a trailing slash, a query
    // or a port is enough to fail. A length of -1 means that none was declared.
    const Case cases[] = {
        {"the package", good, true},
        {"header name in other capitals", with([](HttpHead& h) { h.headers = {{"content-TYPE", "application/octet-stream"}}; }), true},
        {"from another host", with([](HttpHead& h) { h.url = "https://www.orvanta.example/api/manager/installers/download"; }), false},
        {"from another path", with([](HttpHead& h) { h.url = kEndpoint + "/"; }), false},
        {"with a query", with([](HttpHead& h) { h.url = kEndpoint + "?x=1"; }), false},
        {"from an address on another port", with([](HttpHead& h) { h.url = "https://api.orvanta.example:8443/api/manager/installers/download"; }), false},
        {"no content type", with([](HttpHead& h) { h.headers.clear(); }), false},
        {"two content types", with([](HttpHead& h) { h.headers.push_back({"Content-Type", "text/html"}); }), false},
        {"the same content type twice", with([](HttpHead& h) { h.headers.push_back(h.headers[0]); }), false},
        {"no declared length", with([](HttpHead& h) { h.expectedLength = -1; }), false},
        {"another declared length", with([](HttpHead& h) { h.expectedLength = 1235; }), false},
        {"status 201", with([](HttpHead& h) { h.status = 201; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = true;
        try {
            // Acceptance is simply the absence of an exception. One of another type is not caught
            // here and fails the test.
            PluginUpdateDownload::checkHead(c.head, 1234);
        } catch (const PluginUpdateError& error) {
            EXPECT_EQ(error.kind, PluginUpdateError::Case::package);
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted);
    }
}

}  // namespace
