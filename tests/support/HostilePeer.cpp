/*
 * Plays a scripted server for one connection on a thread of its own. The thread accepts a client,
 * does the TLS handshake if the script asks for it, reads the request head and then writes the
 * opening and the filler. The test's thread steers and watches it through atomics alone: stopping_
 * goes in, while asked_, sent_ and ended_ come out. Each way out of the serving method sets
 * ended_, so a waiting test is also released when no client came.
 */
#include "support/HostilePeer.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace test_support {
namespace {

// Waits until `fd` is ready for `events` or the peer is told to stop.
bool ready(int fd, short events, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd watched{fd, events, 0};
        // The 100 ms limit brings the loop back to the stop flag even when nothing happens on the
        // socket.
        int result = ::poll(&watched, 1, 100);
        // A hang-up or socket error also gives a positive result; the read or write that follows
        // finds out which it was.
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
    return false;
}

// One connection, plain or TLS, written and read in blocking steps.
class Connection {
public:
    Connection(int fd, SSL_CTX* context) : fd_(fd) {
        // Without a context the connection stays plain: ssl_ remains null, and the other methods
        // choose their calls by that.
        if (context == nullptr) return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd_);
    }
    ~Connection() {
        // SSL_set_fd does not hand over the descriptor, so freeing the session leaves the socket
        // to be closed separately.
        if (ssl_ != nullptr) SSL_free(ssl_);
        ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool handshake() { return ssl_ == nullptr || SSL_accept(ssl_) == 1; }

    // Reads until the blank line that ends a request head.
    bool readHead() {
        std::string head;
        char byte = 0;
        // Reading one byte at a time takes nothing beyond the blank line, and the limit ends a
        // head that never finishes.
        while (head.size() < 65536) {
            long got = ssl_ != nullptr ? SSL_read(ssl_, &byte, 1) : ::read(fd_, &byte, 1);
            if (got <= 0) return false;
            head += byte;
            if (head.ends_with("\r\n\r\n")) return true;
        }
        return false;
    }

    // Waits in silence until the client hangs up (or the peer is told to
    // stop); whatever the client still sends is read and dropped.
    void holdUntilClosed(const std::atomic<bool>& stopping) {
        char buffer[4096];
        while (ready(fd_, POLLIN, stopping)) {
            long got = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer) : ::read(fd_, buffer, sizeof buffer);
            if (got > 0) continue;
            // Readable bytes may not yet make up a whole TLS record. On a non-blocking socket that
            // shows as WANT_READ and means wait again, not that the client has gone.
            if (ssl_ != nullptr && SSL_get_error(ssl_, static_cast<int>(got)) == SSL_ERROR_WANT_READ) continue;
            if (ssl_ == nullptr && got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return;
        }
    }

    // Writes all of `bytes`, waiting for room without ever blocking past a
    // stop request; false once the client has gone.
    bool write(const std::string& bytes, const std::atomic<bool>& stopping) {
        // The switch waits for the first write, so the handshake and the reading of the head run
        // on a blocking socket.
        if (!nonBlocking_) {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
            nonBlocking_ = true;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (!ready(fd_, POLLOUT, stopping)) return false;
            long wrote = ssl_ != nullptr ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                                         : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
                continue;
            }
            if (ssl_ != nullptr) {
                int error = SSL_get_error(ssl_, static_cast<int>(wrote));
                // The offset has not moved, so the next round repeats the call with the same bytes
                // and length, as OpenSSL requires of a retried write.
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) continue;
                return false;
            }
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool nonBlocking_ = false;
};

}  // namespace

// The certificates are made in the folder of root_, which must therefore stay declared before
// certificates_.
HostilePeer::HostilePeer(Script script) : script_(std::move(script)), certificates_(root_.path()) {
    // A client that hangs up must end the writing, not the test program.
    ::signal(SIGPIPE, SIG_IGN);
    // The thread starts in the body, when every member it uses has been built.
    thread_ = std::thread([this] { serve(); });
}

HostilePeer::~HostilePeer() {
    // The flag must be set before the join, or the join could wait for a client that never comes.
    stopping_ = true;
    thread_.join();
}

platform::HttpTestHooks HostilePeer::hooks() const {
    platform::HttpTestHooks hooks;
    hooks.caFile = certificates_.caFile();
    for (const char* host : {"api.orvanta.example", "www.orvanta.example"})
        hooks.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(listener_.port()));
    return hooks;
}

platform::HttpTestHooks HostilePeer::proxyHooks() const {
    platform::HttpTestHooks hooks;
    hooks.caFile = certificates_.caFile();
    hooks.proxy = "http://127.0.0.1:" + std::to_string(listener_.port());
    return hooks;
}

namespace {

bool waitFor(const std::atomic<bool>& flag, std::chrono::seconds bound) {
    // The steady clock keeps the bound right even if the system time is changed meanwhile.
    auto limit = std::chrono::steady_clock::now() + bound;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sleeps for `pause` in short steps, ending early when told to stop.
void rest(std::chrono::milliseconds pause, const std::atomic<bool>& stopping) {
    auto until = std::chrono::steady_clock::now() + pause;
    while (!stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
}

}  // namespace

bool HostilePeer::waitUntilEnded(std::chrono::seconds bound) const { return waitFor(ended_, bound); }

bool HostilePeer::waitUntilAsked(std::chrono::seconds bound) const { return waitFor(asked_, bound); }

void HostilePeer::serve() {
    // Declared before the connection, so it is destroyed after it. For a plain peer it stays null
    // and nothing is freed.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(nullptr, SSL_CTX_free);
    if (script_.tls) {
        context.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context.get(), certificates_.serverCertificate());
        SSL_CTX_use_PrivateKey(context.get(), certificates_.serverKey());
    }
    if (!ready(listener_.fd(), POLLIN, stopping_)) {
        ended_ = true;
        return;
    }
    int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        ended_ = true;
        return;
    }
    Connection connection(fd, context.get());
    if (connection.handshake() && connection.readHead()) {
        asked_ = true;
        if (connection.write(script_.opening, stopping_)) {
            // Bytes count only once a whole piece has been written; a piece cut short by a hang-up
            // adds nothing.
            sent_ += script_.opening.size();
            if (script_.filler.empty() && script_.holdOpen) connection.holdUntilClosed(stopping_);
            // The limit is checked before each piece, so the last one may pass it: an opening of
            // 100, a filler of 1000 and a limit of 1500 give 100, 1100 and then 2100 bytes.
            while (!script_.filler.empty() && !stopping_.load() && sent_.load() < script_.most) {
                rest(script_.pause, stopping_);
                if (stopping_.load() || !connection.write(script_.filler, stopping_)) break;
                sent_ += script_.filler.size();
            }
        }
    }
    // Set when the writing is over; the socket itself closes just after, as the connection leaves
    // scope.
    ended_ = true;
}

}  // namespace test_support
