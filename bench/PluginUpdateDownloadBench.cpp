// Package download over loopback HTTPS against the curl command-line tool
// fetching the same URL from the same server, alternately round after round,
// with each side's speed, processor time and peak memory; once on a calm
// machine and once with a busy process on every core, started by the bench
// itself, so that the figures do not depend on what else the machine runs.
//
// Our download ends with the package and its folder synced to the disk. With
// `curl_sync:1` curl's side ends the same way (the sync tool on its file and
// folder, timed and counted with curl), so both sides do the same work; with
// `curl_sync:0` curl's side stops once its bytes are in the page cache.
//
// The server runs in a child process and streams a repeating 1 MiB pattern
// (nothing the size of the package is ever held in memory by either side),
// so this process's peak resident memory is the download's own. Each run
// writes the package into the build folder and removes it afterwards.
//
//   build/bench/bench_PluginUpdateDownloadBench [--benchmark_filter=load:8]
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PeerRatio.h"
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

// Busy processes, one per core, that keep the machine loaded the same way
// for both sides of every round; nothing else of theirs is measured.
class SyntheticLoad {
public:
    explicit SyntheticLoad(int processes) {
        for (int i = 0; i < processes; ++i) {
            pid_t child = ::fork();
            if (child < 0) throw std::runtime_error("fork failed");
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            children_.push_back(child);
        }
    }
    ~SyntheticLoad() {
        for (pid_t child : children_) ::kill(child, SIGKILL);
        for (pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    SyntheticLoad(const SyntheticLoad&) = delete;
    SyntheticLoad& operator=(const SyntheticLoad&) = delete;

private:
    std::vector<pid_t> children_;
};

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Transfer {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system, every thread
    long peakKiB = 0;
};

// One package download by our code, in this process (all its threads
// counted).
Transfer ours(const PluginUpdateRelease& release, const std::vector<std::uint8_t>& body, const std::string& folder) {
    resetPeak();
    rusage before {};
    rusage after {};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    PluginUpdateDownload download(folder, release, [](double) {}, hooks());
    const std::string path = download.fetch(body, {});
    Transfer out;
    out.seconds = since(start);
    ::getrusage(RUSAGE_SELF, &after);
    out.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    out.peakKiB = peakKiB();
    std::filesystem::remove(path);
    return out;
}

// Runs a tool to its end; its processor time (with any children it waited
// for) is added to `out`, and so is its peak memory, read while it runs: the
// peak in its rusage would also count this process's memory, shared until
// the tool starts.
void runTool(std::vector<std::string> arguments, Transfer& out) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error(arguments[0] + " could not be started");
    int status = 0;
    rusage usage {};
    for (;;) {
        pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        out.peakKiB = std::max(out.peakKiB, peakKiB(child));
        ::usleep(5000);
    }
    out.cpuSeconds += cpuSeconds(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
}

// The same download by the curl tool, into a folder beside ours on the same
// file system; with `sync`, followed by the same syncs to disk as ours (the
// file, then its folder).
Transfer curlTool(std::int64_t size, const std::string& folder, bool sync) {
    const std::string output = folder + "/package.pkg";
    const std::string connect = "api.orvanta.example:443:127.0.0.1:" + std::to_string(serverPort);
    const std::string url = PluginUpdateDownload::endpoint();
    const std::string data = std::to_string(size);
    Transfer out;
    const auto start = std::chrono::steady_clock::now();
    runTool({"curl", "-sS", "--fail", "--noproxy", "*", "--cacert", certificates->caFile(), "--connect-to", connect,
             "-H", "Content-Type: application/json", "-H", "Accept: application/octet-stream", "--data-binary",
             data, "-o", output, url},
            out);
    if (sync) runTool({"sync", "--", output, folder}, out);
    out.seconds = since(start);
    if (std::filesystem::file_size(output) != static_cast<std::uintmax_t>(size))
        throw std::runtime_error("curl wrote the wrong size");
    std::filesystem::remove(output);
    return out;
}

// Our download and curl's, alternately, `rounds` times, with `loadProcesses`
// busy processes running throughout. Counters:
// - vs_curl_min/_median: curl's time over ours per round (speed as a share
//   of curl's; the goal is 0.9 at least);
// - cpu_vs_curl_min/_median/_max: our processor time over curl's per round
//   (the goal is 1 at most), and each side's processor seconds per GiB;
// - peak_MiB and curl_peak_MiB: the highest resident memory of each.
void DownloadVersusCurl(benchmark::State& state) {
    const std::int64_t size = state.range(0) * kMiB;
    const int loadProcesses = static_cast<int>(state.range(1));
    const int rounds = static_cast<int>(state.range(2));
    const bool curlSyncs = state.range(3) != 0;
    PluginUpdateRelease release;
    release.releaseId = "bench";
    release.name = "Orvanta Bench";
    release.version = "1.0";
    release.size = size;
    release.sha256 = digestOf(size);
    const std::string text = std::to_string(size);
    const std::vector<std::uint8_t> body(text.begin(), text.end());
    const std::string ourFolder = workFolder + "/ours";
    const std::string curlFolder = workFolder + "/curl";
    for (const auto& folder : {ourFolder, curlFolder}) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }

    for (auto _ : state) {
        SyntheticLoad load(loadProcesses);
        std::vector<double> speed, cpu, ourMBps, curlMBps, ourCpuPerGiB, curlCpuPerGiB;
        long ourPeak = 0;
        long curlPeak = 0;
        try {
            for (int round = 0; round < rounds; ++round) {
                Transfer a, b;
                if (round % 2 == 0) {
                    a = ours(release, body, ourFolder);
                    b = curlTool(size, curlFolder, curlSyncs);
                } else {
                    b = curlTool(size, curlFolder, curlSyncs);
                    a = ours(release, body, ourFolder);
                }
                speed.push_back(b.seconds / a.seconds);
                cpu.push_back(a.cpuSeconds / b.cpuSeconds);
                ourMBps.push_back(static_cast<double>(size) / a.seconds / 1e6);
                curlMBps.push_back(static_cast<double>(size) / b.seconds / 1e6);
                const double gib = static_cast<double>(size) / (1 << 30);
                ourCpuPerGiB.push_back(a.cpuSeconds / gib);
                curlCpuPerGiB.push_back(b.cpuSeconds / gib);
                ourPeak = std::max(ourPeak, a.peakKiB);
                curlPeak = std::max(curlPeak, b.peakKiB);
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        using bench_support::lowest;
        using bench_support::median;
        state.counters["vs_curl_min"] = lowest(speed);
        state.counters["vs_curl_median"] = median(speed);
        state.counters["cpu_vs_curl_min"] = lowest(cpu);
        state.counters["cpu_vs_curl_median"] = median(cpu);
        state.counters["cpu_vs_curl_max"] = bench_support::highest(cpu);
        state.counters["MBps_median"] = median(ourMBps);
        state.counters["curl_MBps_median"] = median(curlMBps);
        state.counters["cpu_s_per_GiB_median"] = median(ourCpuPerGiB);
        state.counters["curl_cpu_s_per_GiB_median"] = median(curlCpuPerGiB);
        state.counters["peak_MiB"] = static_cast<double>(ourPeak) / 1024.0;
        state.counters["curl_peak_MiB"] = static_cast<double>(curlPeak) / 1024.0;
    }
}

// Size in MiB, busy processes (0: none; 8: one per core of the machine the
// figures in bench/README.md come from), rounds, and whether curl's side ends
// with the same syncs as ours.
BENCHMARK(DownloadVersusCurl)
    ->ArgNames({"MiB", "load", "rounds", "curl_sync"})
    ->Args({64, 0, 5, 1})
    ->Args({1024, 0, 5, 1})
    ->Args({1024, 8, 5, 1})
    ->Args({1024, 0, 5, 0})
    ->Args({1024, 8, 5, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
