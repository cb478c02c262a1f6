/*
 * Opens, writes and reads non-blocking stream sockets, turning each would-block result into a
 * sliced wait. Connecting, sending and receiving try the system call first and fall back to
 * WaitForSocket, so the pump runs and an abort is noticed while they wait. ConnectSocket hands an
 * open descriptor to its caller, which then has to close it; the descriptors of failed attempts
 * are closed here.
 */
#include "net/http_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kx::net {

WaitOutcome WaitForSocket(int fd, short events, const SocketWait& wait) {
    for (;;) {
        if (wait.Aborted()) return WaitOutcome::kAborted;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, kWaitSliceMs);
        // EINTR counts as an empty slice: the pump and the abort check still run, and the loop
        // polls again.
        if (r < 0 && errno != EINTR) return WaitOutcome::kFailed;
        if (wait.pump && *wait.pump) (*wait.pump)();
        // The pump may have pressed Abort; that wins over data that arrived.
        if (wait.Aborted()) return WaitOutcome::kAborted;
        // Readiness includes POLLHUP and POLLERR: the next call then reports them.
        if (r > 0) return WaitOutcome::kReady;
    }
}

bool Pause(int ms, const SocketWait& wait) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps the pump's time inside the pause: of 500 ms asked, a full slice
    // followed by a pump of 30 ms uses up 80 ms.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (wait.Aborted()) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        poll(nullptr, 0, static_cast<int>(left < kWaitSliceMs ? left : kWaitSliceMs));
        if (wait.pump && *wait.pump) (*wait.pump)();
    }
}

namespace {

// 0 connected, -4 refused or unreachable, 1000 aborted.
int ConnectOne(int fd, const addrinfo* a, const SocketWait& wait) {
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
    // An interrupted connect goes on in the background just as one in progress does, so both are
    // waited for instead of calling connect again.
    if (errno != EINPROGRESS && errno != EINTR) return -4;
    switch (WaitForSocket(fd, POLLOUT, wait)) {
        case WaitOutcome::kAborted: return 1000;
        case WaitOutcome::kFailed: return -4;
        case WaitOutcome::kReady: break;
    }
    // Writable only means that the attempt has ended; SO_ERROR tells whether it ended in a
    // connection.
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return -4;
    return 0;
}

}  // namespace

int ConnectSocket(const std::string& name, int port, const SocketWait& wait, int& fd) {
    fd = -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0) return -4;
    int result = -4;
    // Separates the two failures: -3 when socket() failed for every address, -4 once a socket
    // existed but none connected.
    bool created = false;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        created = true;
        result = ConnectOne(s, a, wait);
        if (result == 0) {
            fd = s;
            break;
        }
        close(s);
        // An abort ends the search; any other failure moves on to the next address.
        if (result == 1000) break;
    }
    freeaddrinfo(list);
    if (!created) return -3;
    return result;
}

int SendAll(int socket, std::string_view text, const SocketWait& wait) {
    size_t sent = 0;
    while (sent < text.size()) {
        size_t ask = text.size() - sent;
        // MSG_NOSIGNAL makes a closed peer come back as an error; without it SIGPIPE would by
        // default end the process.
        ssize_t n = send(socket, text.data() + sent, ask, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (WaitForSocket(socket, POLLOUT, wait) != WaitOutcome::kReady) return -1;
            continue;
        }
        if (n < 0 || static_cast<size_t>(n) > ask) return -1;
        sent += static_cast<size_t>(n);
    }
    return static_cast<int>(sent);
}

long ReceiveSome(int fd, void* buffer, size_t size, const SocketWait& wait) {
    // Receive first and wait only when nothing is there: while data streams
    // in, each receive is one system call instead of a poll and a receive.
    for (;;) {
        if (wait.Aborted()) return kReceiveAborted;
        ssize_t n = recv(fd, buffer, size, 0);
        if (n >= 0) return static_cast<size_t>(n) > size ? kReceiveFailed : static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return kReceiveFailed;
        switch (WaitForSocket(fd, POLLIN, wait)) {
            case WaitOutcome::kAborted: return kReceiveAborted;
            case WaitOutcome::kFailed: return kReceiveFailed;
            case WaitOutcome::kReady: break;
        }
    }
}

SocketCloser::~SocketCloser() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace kx::net
