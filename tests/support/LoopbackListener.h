#pragma once
#include <netinet/in.h>

namespace test_support {

// The address of `port` on 127.0.0.1.
sockaddr_in loopbackAddress(int port);

// A listening TCP socket on 127.0.0.1 at a port the system picks, for a
// test's own peer; closed when the object goes.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace test_support
