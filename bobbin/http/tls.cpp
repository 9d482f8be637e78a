#include <bobbin/http/tls.h>

#include <boost/asio/ssl.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace panel {

namespace {

// The first error OpenSSL has queued, in its own words.
std::string openSslReason()
{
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
