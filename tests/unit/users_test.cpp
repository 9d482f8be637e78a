// The users file: people with roles and Argon2id hashes, kept and changed by the
// program's own commands, the password read from standard input.

#include <bobbin/access/users.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using panel::Role;
using panel::Users;

// Copies the file byte for byte through stream buffer iterators, which skip no whitespace. A file
// that cannot be opened gives an empty string, not an error.
std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Users, KeepHashesInAFileOfTheirOwnerAndKnowTheirPasswords)
{
    // The folder is declared first, so it outlives what the test does with the file inside it.
    sim::TempFolder folder;
    auto file = folder.path() / "users";
    auto users = Users::load(file);
    EXPECT_TRUE(users.empty()) << "an absent file holds nobody";
    users.add("ana", Role::Operator, "correct horse");
    users.add("bo.2", Role::Engineer, "battery staple");
    users.save(file);

    // The word struct is needed because the function stat has the same name as the type.
    struct stat status { };
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The mask drops the file type bits of st_mode, so only the permissions are compared.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto text = contents(file);
    // Neither check looks at the hash itself, only that the password is not in clear and that a
    // line runs name, lower-case role, hash.
    EXPECT_EQ(text.find("correct horse"), std::string::npos);
    EXPECT_NE(text.find("ana operator $argon2id$"), std::string::npos) << text;

    // Verifying on a second object, read from disk, shows that the saved hashes are enough and
    // nothing is taken from the first one's memory.
    auto again = Users::load(file);
    EXPECT_EQ(again.verify("ana", "correct horse"), Role::Operator);
    EXPECT_EQ(again.verify("bo.2", "battery staple"), Role::Engineer);
    EXPECT_EQ(again.verify("ana", "battery staple"), std::nullopt) << "another's password";
    EXPECT_EQ(again.verify("cy", "correct horse"), std::nullopt) << "nobody of that name";

    // A new role and password for the same name replace the old.
    again.add("ana", Role::Viewer, "new password");
    // Still two people, ana and bo.2, because the second add for ana took the place of her entry.
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(again.verify("ana", "correct horse"), std::nullopt);
    // remove tells whether there was somebody to remove, so the same call gives false the second
    // time.
    EXPECT_TRUE(again.remove("bo.2"));
    EXPECT_FALSE(again.remove("bo.2"));
    // This save goes over an existing file, and the listing that follows must find that one name
    // alone in the folder.
    again.save(file);
    EXPECT_EQ(Users::load(file).size(), 1u);
    for (auto const& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "users") << "no partial file is left";
}

TEST(Users, RefuseWhatTheyCannotTake)
{
    Users users;
    // Each pair breaks one rule while its other half is acceptable: an empty name, a space, a
    // slash, and a password of five characters.
    for (auto const& [name, password] :
        { std::pair { "", "long enough" }, std::pair { "has space", "long enough" },
            std::pair { "a/b", "long enough" }, std::pair { "ok", "short" } }) {
        EXPECT_THROW(users.add(name, Role::Viewer, password), panel::UsersError) << name << ' ' << password;
    }
    // One character past the limit, the shortest name that is too long.
    EXPECT_THROW(users.add(std::string(Users::kNameCharacters + 1, 'n'), Role::Viewer, "long enough"),
        panel::UsersError);
    // A refused add must leave nothing behind, not even a name without a password.
    EXPECT_TRUE(users.empty());

    sim::TempFolder folder;
    auto file = folder.path() / "users";
    users.add("ana", Role::Operator, "long enough");
    users.save(file);
    std::string good;
    // A real saved line serves as the valid part of the broken files. Its hash is whatever follows
    // the last space.
    std::getline(std::ifstream(file), good);
    auto hash = good.substr(good.rfind(' ') + 1);
    struct Case {
        std::string text;
        const char* line;
        const char* says;
    };
    for (auto const& [text, line, says] : std::vector<Case> {
             { "# people\n" + good + "\nbo wizard " + hash + "\n", ":3: ", "not NAME ROLE ARGON2ID-HASH" },
             { "ana operator $argon2id$v=19$x\n", ":1: ", "the hash of ana is not an Argon2id hash" },
             { good + "\nbo viewer $argon2id$v=19$m=65536,t=2,p=1$c2FsdA$\n", ":2: ", "the hash of bo" },
             { good + "\n\n" + good + "\n", ":3: ", "ana is on line 1 already" } }) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before load reads it.
        std::ofstream(file) << text;
        try {
            Users::load(file);
            // Records the failure and lets the loop go on to the remaining texts.
            ADD_FAILURE() << "read: " << text;
        } catch (const panel::UsersError& error) {
            EXPECT_NE(std::string(error.what()).find(line), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
    }
    // Readable by others or the group, the file is refused as the key is; its owner's alone, not.
    for (auto [mode, named] : { std::pair { 0644, "others" }, std::pair { 0640, "its group" } }) {
        // Mode 0644 lets both group and others read, yet the message must name the others; 0640
        // leaves only the group to name.
        chmod(file.c_str(), static_cast<mode_t>(mode));
        auto problem = Users::fileProblem(file);
        // Stops the test here if there is no problem text, since the next lines dereference it.
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(named), std::string::npos) << *problem;
        EXPECT_NE(problem->find("chmod 600"), std::string::npos) << *problem;
    }
    chmod(file.c_str(), 0600);
    EXPECT_FALSE(Users::fileProblem(file));
    EXPECT_EQ(panel::roleNamed("engineer"), Role::Engineer);
    EXPECT_EQ(panel::roleNamed("root"), std::nullopt);
}

// Gives the exit code of a shell command, or -1 when it did not exit normally. For a pipe the
// shell reports its last command, which here is the program and not echo.
int run(const std::string& command)
{
    auto status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Users, AreAddedAndRemovedByTheProgramThePasswordFromStandardInput)
{
    sim::TempFolder folder;
    auto file = (folder.path() / "users").string();
    auto program = std::string(BOBBIN_PANEL_PROGRAM) + " --users " + file;
    // Both output streams go to one file that each run overwrites, so a later look at out.txt sees
    // the latest command only.
    auto quiet = " >" + (folder.path() / "out.txt").string() + " 2>&1";
    EXPECT_EQ(run("echo 'pass word 1' | " + program + " --add-user ana --role operator" + quiet), 0);
    // echo ends its line with a newline, and the password verifies without it.
    EXPECT_EQ(Users::load(file).verify("ana", "pass word 1"), Role::Operator);
    EXPECT_EQ(contents(folder.path() / "out.txt").find("pass word 1"), std::string::npos);

    // The commands answer 2 when the arguments are wrong, 1 when nobody has the name to remove,
    // and 0 when done.
    EXPECT_EQ(run("echo 'pass word 1' | " + program + " --add-user bo" + quiet), 2) << "a role is needed";
    EXPECT_EQ(run("echo 'pass word 1' | " + program + " --add-user bo --role root" + quiet), 2);
    // An empty name is refused as such, not taken for a removal.
    EXPECT_EQ(run("echo 'pass word 1' | " + program + " --add-user '' --role operator" + quiet), 2);
    EXPECT_NE(contents(folder.path() / "out.txt").find("--add-user needs a NAME"), std::string::npos)
        << contents(folder.path() / "out.txt");
    EXPECT_EQ(run(program + " --remove-user ''" + quiet), 2);
    EXPECT_NE(contents(folder.path() / "out.txt").find("--remove-user needs a NAME"), std::string::npos);
    EXPECT_EQ(run(program + " --remove-user nobody" + quiet), 1);
    EXPECT_EQ(run(program + " --remove-user ana" + quiet), 0);
    EXPECT_TRUE(Users::load(file).empty());
}

}
