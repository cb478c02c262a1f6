// TLS for "https://" addresses, on the same non-blocking socket and sliced
// waits as plain HTTP, so that the pump runs and Abort is noticed during the
// handshake as much as during the transfer.
//
// Certificates are checked as a browser checks them: the system's trust
// store (OpenSSL's defaults, so SSL_CERT_FILE and SSL_CERT_DIR add an
// authority), TLS 1.2 or newer, the server name sent, and the certificate's
// name (or IP address, for a literal address) matched against the host.
// Nothing turns the checks off.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_socket.h"

namespace kx::net {

// One TLS record's worth of plaintext: what each receive asks for.
constexpr size_t kTlsReceiveSize = 16384;

class TlsChannel {
public:
    TlsChannel();
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Runs the handshake on the connected socket `fd` for the host `name`.
    // Returns 0; kHttpTlsFailed or kHttpCertificateRefused (http_client.h)
    // with `failure` saying which check failed; or 1000 when aborted.
    int Handshake(int fd, const std::string& name, const SocketWait& wait, std::string& failure);

    // As SendAll and ReceiveSome of http_socket.h.
    int SendAll(std::string_view text, const SocketWait& wait);
    long Receive(void* buffer, size_t size, const SocketWait& wait);

    // Whether the server ended the connection with TLS's close message; a
    // bare close may be a cut made by somebody else.
    bool ClosedCleanly() const { return closedCleanly_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    int fd_ = -1;
    bool closedCleanly_ = false;
};

}  // namespace kx::net
