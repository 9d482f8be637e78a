#pragma once

// The panel's TLS: a certificate chain and its private key, as PEM files, served with
// TLS 1.2 and later only, forward-secret AEAD suites only, with session resumption. The
// key must be its owner's alone.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace panel {

struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A certificate or key that cannot serve; what() names the file and why.
class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the key file must not be used: missing, not a file, or readable by its group or by
// others (anyone who can read it can pose as the panel).
std::optional<std::string> keyFileProblem(const std::filesystem::path& key);

// What to warn of the certificate: expired, or expiring within `ahead`; nothing when it
// is good for longer, or cannot be read (serverContext() says why then).
inline constexpr std::chrono::days kCertificateWarning { 14 };
std::optional<std::string> certificateWarning(
    const TlsFiles& files, std::chrono::seconds ahead = kCertificateWarning);

// A server context on the files; throws TlsError.
std::shared_ptr<boost::asio::ssl::context> serverContext(const TlsFiles& files);

}
