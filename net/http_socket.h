// The socket side of the HTTP client: POSIX stream sockets used without
// blocking, so that every wait is a series of short poll slices in which the
// caller's user-interface pump runs and an abort flag is read. There is no
// timeout of our own: the user decides when to give up.
#pragma once
#include <csignal>
#include <functional>
#include <string>
#include <string_view>

namespace kx::net {

// How long one wait slice lasts: the longest an abort waits to be noticed.
constexpr int kWaitSliceMs = 50;

// What a wait does in each slice: run `pump` (when set), and end with
// kAborted once `*abortFlag` (when set) is non-zero.
struct SocketWait {
    const std::function<void()>* pump = nullptr;
    const volatile std::sig_atomic_t* abortFlag = nullptr;

    bool Aborted() const { return abortFlag && *abortFlag; }
};

enum class WaitOutcome { kReady, kAborted, kFailed };

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT).
WaitOutcome WaitForSocket(int fd, short events, const SocketWait& wait);

// Waits `ms` milliseconds in slices; false when aborted.
bool Pause(int ms, const SocketWait& wait);

// Resolves `name` and connects to the first of its addresses that answers.
// Returns 0 with `fd` set, -3 when no socket can be created, -4 when the
// name does not resolve or no address accepts, or 1000 when aborted. Name
// resolution itself cannot be sliced and blocks until the resolver answers.
int ConnectSocket(const std::string& name, int port, const SocketWait& wait, int& fd);

// Sends all of `text`, sending the rest again after a partial send. Returns
// the number of bytes sent, or -1 when a send fails, reports more than was
// asked, or the wait is aborted.
int SendAll(int socket, std::string_view text, const SocketWait& wait = {});

// One receive of at most `size` bytes after waiting for data: the count
// (0 when the peer closed), kReceiveFailed, or kReceiveAborted.
constexpr long kReceiveFailed = -1;
constexpr long kReceiveAborted = -2;
long ReceiveSome(int fd, void* buffer, size_t size, const SocketWait& wait);

// Closes a socket on every path out of a request.
class SocketCloser {
public:
    explicit SocketCloser(int fd) : fd_(fd) {}
    ~SocketCloser();
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;
private:
    int fd_;
};

}  // namespace kx::net
