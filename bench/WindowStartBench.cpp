// Start-up of the window, from launching the program to its window mapped on
// a virtual X display and to its first picture there, against a minimal Qt
// Widgets program that only shows an empty 1280x860 window
// (bench/empty-window). The two are launched alternately, round after round,
// with the same private home, environment and display; each round gives the
// ratio of our time to the empty window's, and each side's peak resident
// memory over its whole life (it runs on for a moment after its first
// picture, so work left for after the first paint is counted too).
//
// The bench starts its own Xvfb (a free display chosen by the server) with a
// black root window. The map is the MapNotify of the launched process's
// window with the program's title (found by _NET_WM_PID and _NET_WM_NAME);
// the first picture is the first moment the centre pixel of that window is
// no longer the black of the root behind it, polled every 200 microseconds.
//
//   build/bench/bench_WindowStartBench [--benchmark_filter=english:0] [--program=PATH]
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PeerRatio.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using bench_support::median;
using bench_support::RoundTimes;

// The program measured: this build's, or the one given with --program=.
std::string programPath = ORVANTA_PROGRAM;

constexpr int windowWidth = 1280;
constexpr int windowHeight = 860;
constexpr auto waitLimit = std::chrono::seconds(60);

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawnp(&child, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return child;
}

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> out;
    for (char** variable = environ; *variable != nullptr; ++variable) out.emplace_back(*variable);
    return out;
}

// A virtual display of our own, ended with the bench.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addclose(&actions, ready[0]);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        try {
            server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1600x1000x24", "-br",
                             "-nolisten", "tcp"},
                            inheritedEnvironment(), &actions);
        } catch (...) {
            ::posix_spawn_file_actions_destroy(&actions);
            ::close(ready[0]);
            ::close(ready[1]);
            throw;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        char byte = 0;
        while (::read(ready[0], &byte, 1) == 1 && byte != '\n') number.push_back(byte);
        ::close(ready[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// Watches the display's top-level windows being mapped.
class MapWatch {
public:
    explicit MapWatch(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot open display " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = atom("_NET_WM_PID");
        nameAtom_ = atom("_NET_WM_NAME");
        utf8Atom_ = atom("UTF8_STRING");
        xcb_flush(connection_);
    }
    ~MapWatch() { xcb_disconnect(connection_); }

    // Forgets what happened before a launch.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }

    // The window of `pid` titled `title`, once mapped; nothing when the
    // program ended or the limit passed.
    std::optional<xcb_window_t> waitForMap(pid_t pid, const std::string& title, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::optional<xcb_window_t> window;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (!map->override_redirect && pidOf(map->window) == pid && titleOf(map->window) == title)
                        window = map->window;
                }
                std::free(event);
                if (window) return window;
            }
            if (xcb_connection_has_error(connection_)) throw std::runtime_error("display connection lost");
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 5);
        }
        return std::nullopt;
    }

    // Whether the window's centre shows anything but black yet.
    bool painted(xcb_window_t window) {
        auto* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, windowWidth / 2, windowHeight / 2, 1, 1,
                          ~0u),
            nullptr);
        if (image == nullptr) throw std::runtime_error("the window went away before its first picture");
        const std::uint8_t* data = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        bool shown = false;
        for (int i = 0; i < length && i < 3; ++i) shown = shown || data[i] != 0;
        std::free(image);
        return shown;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (reply == nullptr) throw std::runtime_error(std::string("no atom ") + name);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    std::string titleOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, nameAtom_, utf8Atom_, 0, 256), nullptr);
        std::string title;
        if (reply != nullptr)
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return title;
    }

    std::optional<pid_t> pidOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<pid_t> pid;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
    xcb_atom_t nameAtom_ = 0;
    xcb_atom_t utf8Atom_ = 0;
};

struct Program {
    std::string path;
    std::string title;
};

struct Launch {
    double mapped = 0;   // seconds from launch
    double painted = 0;  // seconds from launch
    double peakMiB = 0;
    double cpuSeconds = 0;  // user + system, whole life
};

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Launches `program`, times its map and first picture, lets it run on for
// `settle`, then asks it to stop (SIGTERM, as the session does) and reads
// its peak memory and processor time.
Launch launch(MapWatch& watch, const Program& program, const std::vector<std::string>& environment,
              std::chrono::milliseconds settle) {
    watch.drain();
    const Clock::time_point start = Clock::now();
    const pid_t child = spawn({program.path}, environment);
    auto stop = [child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    };
    Launch result;
    try {
        std::optional<xcb_window_t> window = watch.waitForMap(child, program.title, start + waitLimit);
        if (!window) throw std::runtime_error(program.path + " showed no window \"" + program.title + "\"");
        result.mapped = bench_support::seconds(Clock::now() - start);
        while (!watch.painted(*window)) {
            if (Clock::now() - start > waitLimit) throw std::runtime_error(program.path + " never painted its window");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        result.painted = bench_support::seconds(Clock::now() - start);
    } catch (...) {
        stop();
        throw;
    }
    std::this_thread::sleep_for(settle);
    ::kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    const Clock::time_point stopping = Clock::now();
    while (::wait4(child, &status, WNOHANG, &usage) != child) {
        if (Clock::now() - stopping > std::chrono::seconds(20)) ::kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return result;
}

// The environment of both sides: a private home with no session bus, so
// nothing of the user's desktop is read, and the language of a user who
// has not chosen one in the program yet.
std::vector<std::string> programEnvironment(const std::string& display, const std::string& home, bool english) {
    const char* path = std::getenv("PATH");
    const std::string locale = english ? "en_US.UTF-8" : "pt_BR.UTF-8";
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "DISPLAY=" + display,
            "QT_QPA_PLATFORM=xcb",
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
            "LANG=" + locale,
            "LANGUAGE=" + locale.substr(0, 5)};
}

void WindowStartVersusEmptyWindow(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    const bool english = state.range(1) != 0;
    const std::chrono::milliseconds settle(state.range(2));
    for (auto _ : state) {
        try {
            VirtualDisplay display;
            MapWatch watch(display.name());
            const std::filesystem::path home =
                std::filesystem::path(ORVANTA_BENCH_DATA_DIR) / ("window-start-home-" + std::to_string(::getpid()));
            std::filesystem::remove_all(home);
            std::filesystem::create_directories(home / "runtime");
            std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
            const std::vector<std::string> environment = programEnvironment(display.name(), home.string(), english);

            const Program ours{programPath, "Orvanta Plugins Manager"};
            const Program empty{ORVANTA_EMPTY_WINDOW, "Empty window"};
            // One launch of each first, unmeasured: the disk cache and the
            // font cache then hold what both read.
            launch(watch, ours, environment, settle);
            launch(watch, empty, environment, settle);

            std::vector<RoundTimes> mapped;
            std::vector<RoundTimes> painted;
            std::vector<double> ourPeak, emptyPeak, ourCpu, emptyCpu;
            for (int round = 0; round < rounds; ++round) {
                Launch a;
                Launch b;
                if (round % 2 == 0) {
                    a = launch(watch, ours, environment, settle);
                    b = launch(watch, empty, environment, settle);
                } else {
                    b = launch(watch, empty, environment, settle);
                    a = launch(watch, ours, environment, settle);
                }
                mapped.push_back({a.mapped, b.mapped});
                painted.push_back({a.painted, b.painted});
                ourPeak.push_back(a.peakMiB);
                emptyPeak.push_back(b.peakMiB);
                ourCpu.push_back(a.cpuSeconds * 1000);
                emptyCpu.push_back(b.cpuSeconds * 1000);
            }
            std::filesystem::remove_all(home);

            auto ratio = [](const RoundTimes& round) { return round.ours / round.peer; };
            bench_support::reportRatio(state, "map_x", mapped, ratio);
            bench_support::reportRatio(state, "paint_x", painted, ratio);
            std::vector<double> ourMap, emptyMap, ourPaint, emptyPaint;
            for (std::size_t i = 0; i < mapped.size(); ++i) {
                ourMap.push_back(mapped[i].ours * 1000);
                emptyMap.push_back(mapped[i].peer * 1000);
                ourPaint.push_back(painted[i].ours * 1000);
                emptyPaint.push_back(painted[i].peer * 1000);
            }
            state.counters["map_ms_min"] = bench_support::lowest(ourMap);
            state.counters["map_ms_median"] = median(ourMap);
            state.counters["map_ms_max"] = bench_support::highest(ourMap);
            state.counters["empty_map_ms_min"] = bench_support::lowest(emptyMap);
            state.counters["empty_map_ms_median"] = median(emptyMap);
            state.counters["empty_map_ms_max"] = bench_support::highest(emptyMap);
            state.counters["paint_ms_median"] = median(ourPaint);
            state.counters["empty_paint_ms_median"] = median(emptyPaint);
            state.counters["cpu_ms_median"] = median(ourCpu);
            state.counters["empty_cpu_ms_median"] = median(emptyCpu);
            state.counters["peak_MiB"] = bench_support::highest(ourPeak);
            state.counters["empty_peak_MiB"] = bench_support::highest(emptyPeak);
            state.counters["peak_x"] = bench_support::highest(ourPeak) / bench_support::lowest(emptyPeak);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

// english:0 starts in Portuguese (LANG pt_BR: the English table is never
// read), english:1 in English. Each side runs on 300 ms after its first
// picture, time enough for the program's work after its first paint.
BENCHMARK(WindowStartVersusEmptyWindow)
    ->ArgNames({"rounds", "english", "settle_ms"})
    ->Args({21, 0, 300})
    ->Args({21, 1, 300})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // --program=PATH measures another build of the program (an earlier
    // commit's, say) against the same empty window.
    const std::string option = "--program=";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string(argv[i]).rfind(option, 0) == 0)
            programPath = argv[i] + option.size();
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
