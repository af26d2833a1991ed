/*
 * Accepts loopback connections on one thread, reads a CONNECT head from each, notes its target,
 * then connects to the fixed port and copies bytes both ways until one side ends. Waits for input
 * go through waitReadable(), which checks the stop flag between polls of at most 100 ms; that lets
 * the destructor set the flag and join. The list of targets is shared with the test's thread under
 * the mutex.
 */
#include "support/TunnelProxy.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {
namespace {

// Waits up to 100 ms for one of `fds` to be readable; false on a stop.
int waitReadable(pollfd* fds, nfds_t count, const std::atomic<bool>& stopping) {
    // Timeouts and interrupted polls go round again, so a caller gets either a positive count or
    // -1, for a stop or a failed poll.
    while (!stopping.load()) {
        int result = ::poll(fds, count, 100);
        if (result > 0) return result;
        if (result < 0 && errno != EINTR) return -1;
    }
    return -1;
}

bool sendAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        // send() may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a signal.
        ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

TunnelProxy::TunnelProxy(int targetPort) : targetPort_(targetPort) {
    ::signal(SIGPIPE, SIG_IGN);
    // Started last, when every member that serve() uses is ready.
    thread_ = std::thread([this] { serve(); });
}

TunnelProxy::~TunnelProxy() {
    // Set before the join, which would otherwise wait for a loop that has no reason to end.
    stopping_ = true;
    thread_.join();
}

platform::HttpTestHooks TunnelProxy::hooks(const std::string& caFile) const {
    platform::HttpTestHooks hooks;
    hooks.caFile = caFile;
    hooks.proxy = "http://127.0.0.1:" + std::to_string(listener_.port());
    return hooks;
}

std::vector<std::string> TunnelProxy::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

void TunnelProxy::serve() {
    while (!stopping_.load()) {
        pollfd listening{listener_.fd(), POLLIN, 0};
        if (waitReadable(&listening, 1, stopping_) <= 0) return;
        int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        carry(client);
        ::close(client);
    }
}

void TunnelProxy::carry(int client) {
    // The CONNECT head, one byte at a time so nothing after it is taken.
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n")) {
        pollfd watched{client, POLLIN, 0};
        // An oversized head, a stop or a client that closes early ends the connection without an
        // answer.
        if (head.size() > 65536 || waitReadable(&watched, 1, stopping_) <= 0 || ::read(client, &byte, 1) != 1) return;
        head += byte;
    }
    if (!head.starts_with("CONNECT ")) return;
    {
        std::lock_guard lock(mutex_);
        // "CONNECT " is 8 characters long; for "CONNECT api.orvanta.example:443 HTTP/1.1" the next
        // space is at 31, so 23 characters, "api.orvanta.example:443", are kept.
        targets_.push_back(head.substr(8, head.find(' ', 8) - 8));
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) return;
    sockaddr_in address = loopbackAddress(targetPort_);
    const std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The client gets its 200 only after the connection to the target port stands.
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !sendAll(client, answer.data(), answer.size())) {
        ::close(server);
        return;
    }
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[65536];
    bool open = true;
    while (open && waitReadable(ends, 2, stopping_) > 0) {
        for (int i = 0; i < 2 && open; ++i) {
            // Hang-ups and errors count as well as data: the read below then reports the end or
            // the failure.
            if (ends[i].revents == 0) continue;
            ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // What one end sends goes to the other, 1 - i. End of input on either side closes both
            // directions.
            open = got > 0 && sendAll(ends[1 - i].fd, buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(server);
}

}  // namespace test_support
