// One request's connection, plain or inside TLS: what the client's two
// operations send and receive through, so that both schemes share every
// step above the bytes.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/http_socket.h"
#include "net/http_tls.h"
#include "net/http_url.h"

namespace kx::net {

class HttpConnection {
public:
    explicit HttpConnection(const SocketWait& wait) : wait_(wait) {}
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Connects to the target and, for "https", runs the TLS handshake; a
    // plain connection waits the pause its first servers were given. Returns
    // 0 or the client's failure result, with `failure` set for TLS failures.
    int Open(const HttpTarget& target, std::string& failure);

    // As SendAll and ReceiveSome of http_socket.h, through TLS when open so.
    int Send(std::string_view text);
    long Receive(void* buffer, size_t size);

    // What one receive asks for: 1000 bytes plain, a whole TLS record.
    size_t ReceiveSize() const { return tls_ ? kTlsReceiveSize : kReceiveSize; }

    // Whether a close may be taken as the end of a body of unknown length:
    // always for plain HTTP, only after TLS's close message for "https".
    bool EndIsTrustworthy() const { return !tls_ || tls_->ClosedCleanly(); }

private:
    SocketWait wait_;
    int fd_ = -1;
    std::unique_ptr<TlsChannel> tls_;
};

}  // namespace kx::net
