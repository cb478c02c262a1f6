/*
 * Runs a TLS session with OpenSSL over a socket the caller has already connected. Handshake must
 * come first: it builds the context and session held in State and records the descriptor that
 * SendAll and Receive then wait on. All three follow one pattern: try the OpenSSL call and, when
 * it wants the socket readable or writable, wait and try again. A failed handshake gives a result
 * code and a sentence for the user, taken from the verify result or from OpenSSL's error queue.
 */
#include "net/http_tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include "net/http_client.h"

namespace kx::net {

// Owns both handles. They stay null until Handshake creates them, so the destructor also copes
// with a handshake that stopped half way.
struct TlsChannel::State {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~State() {
        if (ssl) {
            // Best effort: a non-blocking close message, never waited for.
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

bool IsIpLiteral(const std::string& name) {
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// Which certificate check failed, in the user's words.
std::string CertificateFailure(long verify, const std::string& name) {
    switch (verify) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the server's certificate is not valid for the name " + name + " (which must be in its subjectAltName)";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "the server's certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the server's certificate is not valid yet";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "the server's certificate is self-signed and not trusted";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "the server's certificate is issued by an authority that is not trusted";
        case X509_V_ERR_CERT_REVOKED:
            return "the server's certificate has been revoked";
        default:
            return std::string("the server's certificate cannot be verified: ") +
                   X509_verify_cert_error_string(verify);
    }
}

// Why a handshake failed that was not a certificate check.
std::string HandshakeFailure(unsigned long error) {
    const int reason = ERR_GET_REASON(error);
    if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
        reason == SSL_R_NO_PROTOCOLS_AVAILABLE)
        return "the server offers no TLS version of 1.2 or newer";
    // A plain HTTP reply is the typical case: its first five bytes, "HTTP/", are read as a record
    // header with "TT" where the version belongs.
    if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG)
        return "the server does not answer in TLS";
    if (error == 0) return "the server closed the connection during the TLS handshake";
    const char* text = ERR_reason_error_string(error);
    return std::string("the TLS handshake failed: ") + (text ? text : "unknown reason");
}

int Refuse(std::string& failure, std::string why, int result) {
    failure = std::move(why);
    return result;
}

// Waits for what OpenSSL asked for; false when aborted or failed.
bool WaitFor(int sslError, int fd, const SocketWait& wait) {
    // The direction comes from OpenSSL's answer, not from the caller's operation, since a TLS read
    // may need to write and a write may need to read. Anything but WANT_WRITE waits for input, so
    // callers pass only the two WANT codes.
    const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    return WaitForSocket(fd, events, wait) == WaitOutcome::kReady;
}

}  // namespace

TlsChannel::TlsChannel() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
TlsChannel::~TlsChannel() = default;

int TlsChannel::Handshake(int fd, const std::string& name, const SocketWait& wait, std::string& failure) {
    fd_ = fd;
    // SSL_get_error also looks at this thread's error queue, so an error left by earlier OpenSSL
    // work would be taken for this handshake's.
    ERR_clear_error();
    state_->ctx = SSL_CTX_new(TLS_client_method());
    if (!state_->ctx) return Refuse(failure, "TLS is not available", kHttpTlsFailed);
    SSL_CTX_set_min_proto_version(state_->ctx, TLS1_2_VERSION);
    // With this mode a failed certificate check makes SSL_connect itself fail. The null callback
    // leaves OpenSSL's verdict as it is.
    SSL_CTX_set_verify(state_->ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(state_->ctx) != 1) return Refuse(failure, "no trust store", kHttpTlsFailed);
    state_->ssl = SSL_new(state_->ctx);
    SSL* ssl = state_->ssl;
    // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and closing it stays
    // with the caller.
    if (!ssl || SSL_set_fd(ssl, fd) != 1) return Refuse(failure, "TLS is not available", kHttpTlsFailed);
    // The server name extension carries host names only, so a literal address is not sent in it
    // and is matched against the certificate's IP address entries instead.
    if (IsIpLiteral(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, name.c_str());
        // The name must be in the subjectAltName, as browsers require: a
        // certificate that gives it only as the subject's CN is refused.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        SSL_set1_host(ssl, name.c_str());
    }
    for (;;) {
        // Each call resumes the handshake where the last one stopped, so the loop only repeats it
        // until it returns 1.
        const int r = SSL_connect(ssl);
        if (r == 1) break;
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (WaitFor(e, fd, wait)) continue;
            // WaitFor returns false for an abort and for a failed wait alike, so the abort is
            // asked for separately. It leaves `failure` untouched.
            if (wait.Aborted()) return kHttpAborted;
            return Refuse(failure, HandshakeFailure(0), kHttpTlsFailed);
        }
        // Read before the error queue: after a refused certificate the queue holds only a general
        // verification error, while this result tells which check failed.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) return Refuse(failure, CertificateFailure(verify, name), kHttpCertificateRefused);
        return Refuse(failure, HandshakeFailure(ERR_peek_last_error()), kHttpTlsFailed);
    }
    // SSL_VERIFY_PEER already refuses an unverified chain; a server without
    // any certificate is refused here.
    if (!SSL_get0_peer_certificate(ssl) || SSL_get_verify_result(ssl) != X509_V_OK)
        return Refuse(failure, "the server sent no certificate that can be verified", kHttpCertificateRefused);
    return 0;
}

// Returns the full length, or -1 for a failure and an abort alike, without telling how much went
// out. Empty text returns 0 without calling OpenSSL.
int TlsChannel::SendAll(std::string_view text, const SocketWait& wait) {
    size_t sent = 0;
    while (sent < text.size()) {
        size_t n = 0;
        ERR_clear_error();
        // A retry after WANT_WRITE passes the same bytes, as OpenSSL requires.
        const int r = SSL_write_ex(state_->ssl, text.data() + sent, text.size() - sent, &n);
        if (r == 1) {
            sent += n;
            continue;
        }
        const int e = SSL_get_error(state_->ssl, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && WaitFor(e, fd_, wait)) continue;
        return -1;
    }
    return static_cast<int>(sent);
}

long TlsChannel::Receive(void* buffer, size_t size, const SocketWait& wait) {
    for (;;) {
        // Asked on every pass, even when data is ready, so that a steady stream cannot hold up an
        // abort.
        if (wait.Aborted()) return kReceiveAborted;
        size_t n = 0;
        ERR_clear_error();
        // Reading comes before waiting because OpenSSL may already hold decrypted bytes, which
        // polling the socket would not show.
        const int r = SSL_read_ex(state_->ssl, buffer, size, &n);
        if (r == 1) return static_cast<long>(n);
        const int e = SSL_get_error(state_->ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (WaitFor(e, fd_, wait)) continue;
            return wait.Aborted() ? kReceiveAborted : kReceiveFailed;
        }
        if (e == SSL_ERROR_ZERO_RETURN) {
            closedCleanly_ = true;
            return 0;
        }
        // A close without the close message ends the data too; whether what
        // arrived is whole is the caller's decision (ClosedCleanly).
        if (e == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            return 0;
        // A bare close can also appear as a system call error with an empty queue. Like the case
        // above it leaves closedCleanly_ false.
        if (e == SSL_ERROR_SYSCALL && ERR_peek_last_error() == 0) return 0;
        return kReceiveFailed;
    }
}

}  // namespace kx::net
