/*
 * Reads and writes the users file and checks passwords against its hashes. load() builds the list
 * line by line and throws at the first bad one; add() and remove() change the list in memory
 * alone, and save() puts it on disk. The hash text that add() stores carries its own salt and
 * cost, so verify() needs only that text and the password. fileProblem() is a call of its own,
 * which load() does not make.
 */
#include <bobbin/access/users.h>

#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace panel {

namespace {

// roleNamed() and roleName() both read this table, so save() writes the same words that load()
// takes. A new Role needs its row here.
constexpr std::array<std::pair<Role, const char*>, 3> kRoles { { { Role::Viewer, "viewer" },
    { Role::Operator, "operator" }, { Role::Engineer, "engineer" } } };

void needSodium()
{
    // sodium_init gives 1 when the library has already started, so repeated calls do no harm; only
    // a negative result is a failure.
    if (sodium_init() < 0)
        throw UsersError("the cryptography library could not start");
}

// save() parts the fields by spaces and load() splits there again, so a name must hold no space or
// line break. '#' is out too, as it opens a comment line.
bool validName(std::string_view name)
{
    return !name.empty() && name.size() <= Users::kNameCharacters
        && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                   || c == '_' || c == '-';
           });
}

// Argon2id at libsodium's interactive strength: about a tenth of a second a login.
std::string hashOf(const std::string& password)
{
    needSodium();
    std::array<char, crypto_pwhash_STRBYTES> hash {};
    if (crypto_pwhash_str_alg(hash.data(), password.data(), password.size(),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw UsersError("the password could not be hashed: out of memory");
    return hash.data();
}

// A hash that no password gives, checked for an unknown name.
const std::string& decoyHash()
{
    // Made at the first call and kept for the life of the process; the language runs this once
    // even when several threads arrive together. If hashing throws, the next call tries again.
    static const std::string decoy = [] {
        std::array<unsigned char, 32> random {};
        needSodium();
        randombytes_buf(random.data(), random.size());
        return hashOf(std::string(reinterpret_cast<const char*>(random.data()), random.size()));
    }();
    return decoy;
}

}

std::optional<Role> roleNamed(std::string_view name)
{
    for (auto const& [role, text] : kRoles)
        if (name == text)
            return role;
    return std::nullopt;
}

const char* roleName(Role role)
{
    for (auto const& [known, text] : kRoles)
        if (known == role)
            return text;
    return "viewer";
}

Users Users::load(const std::filesystem::path& file)
{
    Users users;
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return users;
    std::ifstream in(file);
    if (!in)
        throw UsersError("cannot read " + file.string());
    std::string line;
    std::map<std::string, int> lines;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with('#'))
            continue;
        std::istringstream words(line);
        std::string name;
        std::string role;
        std::string hash;
        std::string more;
        words >> name >> role >> hash;
        auto known = roleNamed(role);
        auto where = file.string() + ":" + std::to_string(number) + ": ";
        // `words >> more` succeeds only when a fourth word follows the hash. A line of spaces
        // alone is not empty() and fails here by its empty name.
        if (!validName(name) || !known || !hash.starts_with("$argon2id$") || (words >> more))
            throw UsersError(where + "not NAME ROLE ARGON2ID-HASH");
        needSodium();
        // Below 0 the text is unreadable. A hash made with other cost settings gives 1 and is
        // accepted, since verifying takes the cost from the hash itself.
        if (crypto_pwhash_str_needs_rehash(
                hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
            < 0)
            throw UsersError(where + "the hash of " + name + " is not an Argon2id hash libsodium can read");
        if (auto first = lines.find(name); first != lines.end())
            throw UsersError(where + name + " is on line " + std::to_string(first->second) + " already");
        lines.emplace(name, number);
        users.m_people.push_back({ name, *known, hash });
    }
    return users;
}

std::optional<std::string> Users::fileProblem(const std::filesystem::path& file)
{
    struct stat status { };
    if (stat(file.c_str(), &status) != 0 || (status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return std::nullopt;
    char mode[8];
    // Mode 0644 is reported as "others" and 0640 as "its group"; the mask drops the file type
    // bits.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return file.string() + " can be read by " + ((status.st_mode & S_IROTH) ? "others" : "its group")
        + " (mode " + mode + "): make it its owner's alone (chmod 600)";
}

void Users::save(const std::filesystem::path& file) const
{
    auto temporary = file;
    // In the same directory as the file, so that the rename stays on one file system and replaces
    // the old file in one step.
    temporary += ".partial-" + std::to_string(getpid());
    {
        // Created readable by its owner alone, before anything is in it.
        auto old = umask(0077);
        std::ofstream out(temporary, std::ios::trunc);
        // The umask belongs to the whole process, so the old one returns as soon as the file is
        // open.
        umask(old);
        for (auto const& person : m_people)
            out << person.name << ' ' << roleName(person.role) << ' ' << person.hash << '\n';
        // Buffered lines may be written only at the close, so `out` is tested after it: a full
        // disk may show no sooner.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw UsersError("cannot write " + file.string());
        }
    }
    // The umask shapes only a newly created file. This sets the mode whatever it was, and the
    // rename carries it over.
    chmod(temporary.c_str(), 0600);
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw UsersError("cannot write " + file.string());
    }
}

void Users::add(const std::string& name, Role role, const std::string& password)
{
    if (!validName(name))
        throw UsersError(
            "a name is 1 to " + std::to_string(kNameCharacters) + " letters, digits, '.', '_' or '-'");
    if (password.size() < kPasswordMinBytes || password.size() > kPasswordMaxBytes)
        throw UsersError("a password has " + std::to_string(kPasswordMinBytes) + " to "
            + std::to_string(kPasswordMaxBytes) + " bytes");
    // Hashed before the list is touched: if it throws, an existing account keeps its role and
    // password.
    auto hash = hashOf(password);
    auto found = std::find_if(
        m_people.begin(), m_people.end(), [&](const Account& account) { return account.name == name; });
    if (found != m_people.end())
        *found = { name, role, hash };
    else
        m_people.push_back({ name, role, hash });
}

bool Users::remove(const std::string& name)
{
    return std::erase_if(m_people, [&](const Account& account) { return account.name == name; }) > 0;
}

std::optional<Role> Users::verify(const std::string& name, const std::string& password) const
{
    needSodium();
    // Refused before any hashing and whatever the name; add() takes no password this long.
    if (password.size() > kPasswordMaxBytes)
        return std::nullopt;
    auto found = std::find_if(
        m_people.begin(), m_people.end(), [&](const Account& account) { return account.name == name; });
    auto const& hash = found != m_people.end() ? found->hash : decoyHash();
    bool matches = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    // The name is tested again after the hash, so even a match with the decoy admits nobody.
    if (!matches || found == m_people.end())
        return std::nullopt;
    return found->role;
}

}
