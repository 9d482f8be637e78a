#include <bobbin/sim/temp_folder.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

namespace sim {

namespace {

// Random enough that two processes starting at once pick different names; create_directory
// refuses a name that exists, so a clash only costs another attempt.
std::string randomSuffix(std::mt19937_64& generator)
{
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick { 0, letters.size() - 1 };
    std::string suffix(8, ' ');
    for (auto& c : suffix)
        c = letters[pick(generator)];
    return suffix;
}

}

TempFolder::TempFolder(std::string_view prefix)
{
    namespace fs = std::filesystem;
    const auto base = fs::temp_directory_path();
    std::random_device entropy;
    std::mt19937_64 generator { (uint64_t { entropy() } << 32)
        ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) };
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / (std::string(prefix) + randomSuffix(generator));
        if (fs::create_directory(candidate, error)) {
            // Like mkdtemp: the folder is its owner's alone.
            fs::permissions(candidate, fs::perms::owner_all, error);
            m_path = candidate;
            return;
        }
        if (error)
            break;
    }
    throw fs::filesystem_error("cannot create a temporary folder", base,
        error ? error : std::make_error_code(std::errc::file_exists));
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}
