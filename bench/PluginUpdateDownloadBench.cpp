// Package download over loopback HTTPS against the curl command-line tool
// fetching the same URL from the same server, with peak memory of each.
//
// The server runs in a child process and streams a repeating 1 MiB pattern
// (nothing the size of the package is ever held in memory by either side),
// so this process's peak resident memory is the download's own. Each run
// writes the package into the build folder and removes it afterwards.
//
//   build/bench/bench_PluginUpdateDownloadBench
//     [--benchmark_filter=...]   # sizes: 64 MiB and 1 GiB
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/HttpSession.h"
#include "platform/Sha256.h"
#include "support/TestCertificates.h"
#include "updates/PluginUpdateDownload.h"

extern char** environ;

namespace {

constexpr std::size_t kPatternSize = 1 << 20;
constexpr std::int64_t kMiB = 1 << 20;

std::string workFolder;
std::unique_ptr<test_support::TestCertificates> certificates;
int serverPort = 0;
pid_t serverProcess = -1;
std::vector<std::uint8_t> pattern;

void makePattern() {
    pattern.resize(kPatternSize);
    std::uint32_t state = 12345;
    for (auto& byte : pattern) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
}

// The package of `size` bytes is the pattern repeated; its digest is computed
// the same streaming way.
std::string digestOf(std::int64_t size) {
    platform::Sha256 hash;
    for (std::int64_t done = 0; done < size; done += kPatternSize)
        hash.update(std::span(pattern.data(), static_cast<std::size_t>(std::min<std::int64_t>(kPatternSize, size - done))));
    return platform::hex(hash.finish());
}

// Binds in this process, serves in a child: the child answers every POST to
// the download path with as many pattern bytes as the request body names (a
// decimal number).
void startServer() {
    auto server = std::make_unique<httplib::SSLServer>(certificates->serverCertificate(), certificates->serverKey());
    if (!server->is_valid()) throw std::runtime_error("TLS server set-up failed");
    server->Post(PluginUpdateDownload::path, [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t size = std::stoull(request.body);
        response.set_content_provider(
            size, "application/octet-stream",
            [size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                const std::size_t at = offset % kPatternSize;
                const std::size_t count = std::min(size - offset, kPatternSize - at);
                return sink.write(reinterpret_cast<const char*>(pattern.data()) + at, count);
            });
        // The download accepts exactly this type, with nothing after it.
        response.headers.erase("Content-Type");
        response.set_header("Content-Type", "application/octet-stream");
    });
    serverPort = server->bind_to_any_port("127.0.0.1");
    if (serverPort <= 0) throw std::runtime_error("no port");
    serverProcess = ::fork();
    if (serverProcess < 0) throw std::runtime_error("fork failed");
    if (serverProcess == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        server->listen_after_bind();
        ::_exit(0);
    }
    // The listening socket stays open here too, but only the child accepts.
}

void stopServer() {
    if (serverProcess > 0) {
        ::kill(serverProcess, SIGTERM);
        ::waitpid(serverProcess, nullptr, 0);
    }
}

platform::HttpTestHooks hooks() {
    platform::HttpTestHooks hooks;
    hooks.caFile = certificates->caFile();
    hooks.connectTo = {"api.orvanta.example:443:127.0.0.1:" + std::to_string(serverPort)};
    return hooks;
}

// Peak resident memory of a process (this one by default) since it started
// or since the last reset, in KiB; 0 when it cannot be read.
long peakKiB(pid_t process = 0) {
    std::ifstream status(process == 0 ? std::string("/proc/self/status")
                                      : "/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_PluginUpdateDownload(benchmark::State& state) {
    const std::int64_t size = state.range(0) * kMiB;
    PluginUpdateRelease release;
    release.releaseId = "bench";
    release.name = "Orvanta Bench";
    release.version = "1.0";
    release.size = size;
    release.sha256 = digestOf(size);
    const std::string text = std::to_string(size);
    const std::vector<std::uint8_t> body(text.begin(), text.end());
    const std::string folder = workFolder + "/ours";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);

    long peak = 0;
    double progressCalls = 0;
    for (auto _ : state) {
        resetPeak();
        PluginUpdateDownload download(folder, release, [&](double) { ++progressCalls; }, hooks());
        const std::string path = download.fetch(body, {});
        peak = std::max(peak, peakKiB());
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["progress_reports"] = progressCalls / static_cast<double>(state.iterations());
}

void BM_CurlCommandLine(benchmark::State& state) {
    const std::int64_t size = state.range(0) * kMiB;
    const std::string folder = workFolder + "/curl";
    std::filesystem::create_directories(folder);
    const std::string output = folder + "/package.pkg";
    const std::string connect = "api.orvanta.example:443:127.0.0.1:" + std::to_string(serverPort);
    const std::string url = PluginUpdateDownload::endpoint();
    const std::string data = std::to_string(size);
    std::vector<std::string> arguments = {"curl", "-sS", "--fail", "--noproxy", "*", "--cacert",
                                          certificates->caFile(), "--connect-to", connect,
                                          "-H", "Content-Type: application/json", "-H",
                                          "Accept: application/octet-stream", "--data-binary", data, "-o", output, url};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    long peak = 0;
    for (auto _ : state) {
        pid_t child = -1;
        if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl could not be started");
            return;
        }
        // The child's own peak, read while it runs: a child's rusage would
        // also count this process's memory, shared until curl starts.
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) break;
            peak = std::max(peak, peakKiB(child));
            ::usleep(5000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.PauseTiming();
        if (std::filesystem::file_size(output) != static_cast<std::uintmax_t>(size)) {
            state.SkipWithError("curl wrote the wrong size");
            return;
        }
        std::filesystem::remove(output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

BENCHMARK(BM_PluginUpdateDownload)->Arg(64)->Arg(1024)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommandLine)->Arg(64)->Arg(1024)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    workFolder = ORVANTA_BENCH_DATA_DIR "/download";
    std::filesystem::remove_all(workFolder);
    std::filesystem::create_directories(workFolder);
    certificates = std::make_unique<test_support::TestCertificates>(workFolder);
    makePattern();
    startServer();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    stopServer();
    certificates.reset();
    std::filesystem::remove_all(workFolder);
    return 0;
}
