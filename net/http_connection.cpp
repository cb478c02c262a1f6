#include "net/http_connection.h"

#include <unistd.h>

#include "net/http_client.h"

namespace kx::net {
namespace {

// The pause between connecting and sending that the protocol's first
// servers were given; plain HTTP keeps it, TLS's handshake takes its place.
constexpr int kPauseAfterConnectMs = 500;

}  // namespace

HttpConnection::~HttpConnection() {
    tls_.reset();  // its close message goes out before the socket closes
    if (fd_ >= 0) close(fd_);
}

int HttpConnection::Open(const HttpTarget& target, std::string& failure) {
    if (int r = ConnectSocket(target.name, target.port, wait_, fd_); r != 0) return r;
    if (!target.tls) return Pause(kPauseAfterConnectMs, wait_) ? 0 : kHttpAborted;
    tls_ = std::make_unique<TlsChannel>();
    return tls_->Handshake(fd_, target.name, wait_, failure);
}

int HttpConnection::Send(std::string_view text) {
    return tls_ ? tls_->SendAll(text, wait_) : SendAll(fd_, text, wait_);
}

long HttpConnection::Receive(void* buffer, size_t size) {
    return tls_ ? tls_->Receive(buffer, size, wait_) : ReceiveSome(fd_, buffer, size, wait_);
}

}  // namespace kx::net
