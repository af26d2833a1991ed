// Throughput of the bundle digest and of manifest verification, each beside
// its peer measured in the same run (alternately, round after round):
//
// - BundleDigestVersusOpenSSL: the bundle digest with one worker over a
//   bundle of 1 GiB in 10,000 files, warm in the page cache, against
//   OpenSSL's SHA-256 over as many bytes in memory. The counter
//   vs_openssl_min/_median is the digest's speed as a share of OpenSSL's
//   (the goal is 0.9 at least).
// - VerifyMaximalManifestVersusFloor: verify() of the largest manifest that
//   fits against its floor, one SHA-256 over the payload and one P-256
//   verification; x_floor_min/_median say how many times the floor's time
//   verify() takes (the goal is 10 at most).
//
//   build/bench/bench_PluginUpdateBench --benchmark_filter=Versus
//
// The generated bundle is kept in the build folder and reused by later runs;
// the first run writes 1 GiB.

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

#include "PeerRatio.h"
#include "platform/P256Signer.h"
#include "platform/Sha256.h"
#include "platform/Process.h"
#include "service/ManagerBase64URL.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

namespace fs = std::filesystem;

// A bundle of 10,000 files of mixed sizes, about 1 GiB in all: many small
// resources, a band of medium files and a few large ones, spread over nested
// folders as real plug-in bundles are.
constexpr int smallFiles = 9600;
constexpr int mediumFiles = 380;
constexpr int largeFiles = 20;
constexpr std::size_t mediumSize = 2 << 20;
constexpr std::size_t largeSize = 5 << 20;
constexpr const char* layoutVersion = "bundle-v2 9600x(1..32KiB) 380x2MiB 20x5MiB";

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
            std::size_t size = 1024 + static_cast<std::size_t>(nextRandom(state) % (31 * 1024));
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

// OpenSSL's SHA-256 on one core over `total` bytes held in memory: a buffer
// of 64 MiB, larger than any processor cache, hashed as often as it takes.
class InMemoryHash {
public:
    explicit InMemoryHash(std::uint64_t total) : total_(total), buffer_(64 << 20) {
        std::uint64_t seed = 42;
        for (std::size_t at = 0; at + 8 <= buffer_.size(); at += 8) {
            std::uint64_t word = nextRandom(seed);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&word), 8, buffer_.data() + at);
        }
    }
    void operator()() const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        for (std::uint64_t done = 0; done < total_; done += buffer_.size())
            EVP_DigestUpdate(context, buffer_.data(), std::min<std::uint64_t>(buffer_.size(), total_ - done));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        benchmark::DoNotOptimize(digest);
    }

private:
    std::uint64_t total_;
    std::vector<std::uint8_t> buffer_;
};

void BundleDigestVersusOpenSSL(benchmark::State& state) {
    const Bundle& data = bundle();
    const InMemoryHash reference(data.bytes);
    // Warm: every file in the page cache before the first round.
    const std::string expected = PluginUpdateFiles::bundleDigest(data.folder, 1);
    for (auto _ : state) {
        auto rounds = bench_support::alternate(
            7, 1,
            [&] {
                if (PluginUpdateFiles::bundleDigest(data.folder, 1) != expected) state.SkipWithError("digest changed");
            },
            reference);
        bench_support::reportRatio(state, "vs_openssl", rounds,
                                   [](const bench_support::RoundTimes& round) { return round.peer / round.ours; });
        bench_support::reportTimes(state, "digest", "openssl", rounds);
        std::vector<double> speeds;
        for (const auto& round : rounds) speeds.push_back(static_cast<double>(data.bytes) / round.ours / 1e6);
        state.counters["digest_MBps_median"] = bench_support::median(speeds);
    }
    state.counters["files"] = static_cast<double>(data.files.size());
    state.counters["MiB"] = static_cast<double>(data.bytes) / (1 << 20);
}
BENCHMARK(BundleDigestVersusOpenSSL)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// The largest manifest the limits allow: 64 releases, each with up to 33
// targets, as many targets as fit in the 524288-byte payload limit (targets
// are added a round at a time, one per release, until the next would not
// fit).
struct SignedManifest {
    std::string point;
    PluginUpdateEnvelope envelope;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> signature;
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
        // Each added target grows the text by its own length and one comma
        // (none for a release's first), so the size is tracked, not re-measured.
        std::size_t size = payload.dump().size();
        std::size_t count = 0;
        bool full = false;
        for (std::size_t round = 0; round < 33 && !full; ++round) {
            for (int r = 0; r < 64; ++r) {
                nlohmann::json next = target(count);
                const std::size_t grown = size + next.dump().size() + (round > 0 ? 1 : 0);
                if (grown > 524288) {
                    full = true;
                    break;
                }
                payload["releases"][r]["targets"].push_back(std::move(next));
                size = grown;
                ++count;
            }
        }
        std::string text = payload.dump();
        if (text.size() != size) throw std::logic_error("manifest size miscounted");
        auto key = platform::P256Signer::generate();
        std::string message = "Orvanta/manager-updates/v1\n" + text;
        SignedManifest out;
        out.point = ManagerBase64URL::encodeURL(key.publicPoint());
        out.payload.assign(text.begin(), text.end());
        out.signature = key.sign(message);
        out.envelope = PluginUpdateEnvelope{ManagerBase64URL::encodeURL(out.payload),
                                            ManagerBase64URL::encodeURL(out.signature)};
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

void VerifyMaximalManifestVersusFloor(benchmark::State& state) {
    const SignedManifest& manifest = maximalManifest();
    PluginUpdateVerifier verifier(manifest.point);
    const std::string_view prefix = PluginUpdateVerifier::messagePrefix;
    const auto prefixBytes = std::span(reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size());
    for (auto _ : state) {
        auto rounds = bench_support::alternate(
            15, 5, [&] { benchmark::DoNotOptimize(verifier.verify(manifest.envelope, 1765000000, "1.0.0")); },
            [&] {
                benchmark::DoNotOptimize(platform::Sha256::digest(manifest.payload));
                if (!verifier.key().verify({prefixBytes, std::span<const std::uint8_t>(manifest.payload)},
                                           manifest.signature))
                    state.SkipWithError("floor signature failed");
            });
        bench_support::reportRatio(state, "x_floor", rounds,
                                   [](const bench_support::RoundTimes& round) { return round.ours / round.peer; });
        bench_support::reportTimes(state, "verify", "floor", rounds);
    }
    state.counters["targets"] = static_cast<double>(manifest.targets);
    state.counters["payloadBytes"] = static_cast<double>(manifest.bytes);
}
BENCHMARK(VerifyMaximalManifestVersusFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
