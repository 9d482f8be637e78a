/*
 * Builds the OpenSSL server context for the panel and checks the files behind it. serverContext()
 * first limits protocol and ciphers, then sets up session resumption, then loads the certificate
 * and the key, and throws when one of the checked calls fails. keyFileProblem() and
 * certificateWarning() are separate checks that serverContext() does not call, so a caller has to
 * run them itself; they return a message or nothing.
 */
#include <bobbin/http/tls.h>

#include <boost/asio/ssl.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace panel {

namespace {

constexpr const char* kTls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr long kSessionCache = 4096;

// The first error OpenSSL has queued, in its own words.
std::string openSslReason()
{
    // Takes the oldest entry off this thread's queue; the rest is dropped so that a later failure
    // does not report it.
    auto code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown reason";
    char text[256] {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}

std::optional<std::string> keyFileProblem(const std::filesystem::path& key)
{
    struct stat status { };
    if (stat(key.c_str(), &status) != 0)
        return key.string() + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return key.string() + ": not a file";
    // Mode 0640 is reported as readable by the group and 0644 as readable by others, which wins
    // when both bits are set. stat follows symbolic links, so the mode is the target's.
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return key.string() + " can be read by " + ((status.st_mode & S_IROTH) ? "others" : "its group")
            + " (mode " + mode + "): make it its owner's alone (chmod 600)";
    }
    return std::nullopt;
}

std::shared_ptr<boost::asio::ssl::context> serverContext(const TlsFiles& files)
{
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
        | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    auto* native = context->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1)
        throw TlsError("TLS 1.2 is not available: " + openSslReason());
    // Forward secrecy and authenticated encryption only: TLS 1.3's own suites, and in TLS
    // 1.2 ECDHE with AES-GCM or ChaCha20-Poly1305, the server's order first.
    if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1)
        throw TlsError("the TLS 1.2 ciphers are not available: " + openSslReason());
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    // A client that comes back resumes its session (a ticket, or the cache in 1.2) instead
    // of a full handshake.
    static constexpr unsigned char kSessionContext[] = "bobbin-panel";
    // Sessions are resumed within this context name. The length leaves out the closing NUL, which
    // makes 12 bytes; OpenSSL accepts at most 32.
    SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(native, kSessionCache);
    // Errors left by earlier calls go first, so that a reason given below belongs to the file
    // being loaded.
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(native, files.certificate.c_str()) != 1)
        throw TlsError("--tls-cert " + files.certificate.string() + ": " + openSslReason());
    if (SSL_CTX_use_PrivateKey_file(native, files.key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw TlsError("--tls-key " + files.key.string() + ": " + openSslReason());
    if (SSL_CTX_check_private_key(native) != 1)
        throw TlsError("--tls-key " + files.key.string() + " is not the key of the certificate "
            + files.certificate.string());
    return context;
}

}

namespace panel {

std::optional<std::string> certificateWarning(const TlsFiles& files, std::chrono::seconds ahead)
{
    auto* in = BIO_new_file(files.certificate.c_str(), "r");
    if (!in)
        return std::nullopt;
    // Reads the first certificate in the file, which in a chain file is the server's own.
    auto* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ERR_clear_error();
    if (!certificate)
        return std::nullopt;
    const ASN1_TIME* end = X509_get0_notAfter(certificate);
    int days = 0;
    int seconds = 0;
    // The null start means now; days and seconds come out negative once the end has passed.
    bool known = ASN1_TIME_diff(&days, &seconds, nullptr, end) == 1;
    std::string until;
    if (auto* text = BIO_new(BIO_s_mem())) {
        ASN1_TIME_print(text, end);
        char* data = nullptr;
        // The data belongs to the memory BIO and has no terminator, so it is copied by length
        // before the BIO is freed.
        auto length = BIO_get_mem_data(text, &data);
        until.assign(data, static_cast<std::size_t>(length));
        BIO_free(text);
    }
    // end points into the certificate and must not be used after this.
    X509_free(certificate);
    if (!known)
        return std::nullopt;
    auto left = std::chrono::days(days) + std::chrono::seconds(seconds);
    auto name = files.certificate.string();
    if (left <= std::chrono::seconds(0))
        return "the certificate " + name + " expired on " + until + ": browsers refuse it; renew it";
    // With the default of 14 days, 13 days and 5 hours left gives "in 13 days", while 14 days and
    // 1 hour gives no warning.
    if (left < ahead)
        return "the certificate " + name + " expires on " + until + ", in "
            + std::to_string(std::max(days, 0)) + " days: renew it";
    return std::nullopt;
}

}
