#pragma once

// The people who may use the panel and what each may do, kept in a file of one line per
// person: name, role and an Argon2id hash of the password (libsodium's crypto_pwhash_str),
// never the password itself. The file is written whole or not at all, readable by its
// owner only.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

// Each role may do what the ones before it may, and more.
enum class Role {
    // The page, the state, the events, the trace.
    Viewer,
    // And the footer keys, the message boxes, the curve's display.
    Operator,
    // And the bench, faults, the recording, resets.
    Engineer,
};

std::optional<Role> roleNamed(std::string_view name);

struct Person {
    std::string name;
    Role role { Role::Viewer };
};

const char* roleName(Role role);

// A users file that cannot be read or written, or a name, role or password it cannot take.
class UsersError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Users {
public:
    // A name: letters, digits, '.', '_' and '-', at most this many.
    static constexpr std::size_t kNameCharacters = 64;
    // A password: at least this many bytes, at most the other.
    static constexpr std::size_t kPasswordMinBytes = 8;
    static constexpr std::size_t kPasswordMaxBytes = 1024;

    // An absent file holds nobody; a line that is not NAME ROLE HASH, a hash that
    // libsodium cannot read, or a name given before throws, naming the line.
    static Users load(const std::filesystem::path& file);
    // Why the panel must not serve with the file: readable by its group or by others,
    // who could then guess the passwords offline at leisure.
    static std::optional<std::string> fileProblem(const std::filesystem::path& file);
    // Beside the file, then renamed into its place, with mode 0600.
    void save(const std::filesystem::path& file) const;

    // Adds the person, or gives them a new role and password.
    void add(const std::string& name, Role role, const std::string& password);
    // False when there is nobody of that name.
    bool remove(const std::string& name);

    // The person's role when the password is theirs. An unknown name is checked against a
    // hash all the same, so that the time taken does not tell whether the name exists.
    std::optional<Role> verify(const std::string& name, const std::string& password) const;

    bool empty() const { return m_people.empty(); }
    std::size_t size() const { return m_people.size(); }

private:
    // One line of the file: a person as kept, with the hash of their password.
    struct Account {
        std::string name;
        Role role;
        std::string hash;
    };

    std::vector<Account> m_people;
};

}
