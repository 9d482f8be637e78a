// The programs' command lines that cannot work end at once, with a message that says why
// and a status that is not 0, rather than starting and failing later; a mistyped option
// names the one meant. --help names each option's default.

#include "case_name.h"

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ended {
    int status;
    std::string output;
};

// Runs a program with its arguments (words the shell may split: the tests' own paths), with
// stdout and stderr together. A program that does not end within 20 s is stopped (124).
Ended runProgram(const sim::TempFolder& folder, const std::string& commandLine)
{
    auto output = folder.path() / "output.txt";
    auto command = "timeout 20 " + commandLine + " >" + output.string() + " 2>&1 </dev/null";
    int raw = std::system(command.c_str());
    std::ifstream printed(output);
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
        std::string((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>()) };
}

// A loopback port that is taken while the object lives.
class TakenPort {
public:
    TakenPort()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_socket, 1) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port to take");
        m_port = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(m_socket); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    int port() const { return m_port; }

private:
    int m_socket { ::socket(AF_INET, SOCK_STREAM, 0) };
    int m_port { 0 };
};

struct ExitCase {
    const char* name;
    // The command line; FOLDER stands for a fresh temporary folder, which holds an empty
    // folder `empty/` and `on-missing.scn`, a scenario whose second line names a missing
    // project.
    std::string commandLine;
    int status;
    std::string said;
    // What must not be said, if anything.
    std::string unsaid {};
};

void PrintTo(const ExitCase& row, std::ostream* out)
{
    *out << row.commandLine;
}

std::string replaced(std::string text, const std::string& word, const std::string& by)
{
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

class ProgramExit : public testing::TestWithParam<ExitCase> { };

TEST_P(ProgramExit, SaysWhyAndEndsAtOnce)
{
    sim::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "empty");
    std::ofstream(folder.path() / "on-missing.scn") << "# A recording made elsewhere.\n"
                                                       "# project: ../moved-away\n"
                                                       "create\n"
                                                       "expect timer false\n";
    auto const& row = GetParam();
    auto ended = runProgram(folder, replaced(row.commandLine, "FOLDER", folder.path().string()));
    EXPECT_EQ(ended.status, row.status) << ended.output;
    EXPECT_NE(ended.output.find(replaced(row.said, "FOLDER", folder.path().string())), std::string::npos)
        << ended.output;
    if (!row.unsaid.empty()) {
        EXPECT_EQ(ended.output.find(row.unsaid), std::string::npos) << ended.output;
    }
}

const std::string kSim = BOBBIN_SIM_PROGRAM;
const std::string kPanel = BOBBIN_PANEL_PROGRAM;
const std::string kLine = BOBBIN_LINE_PROGRAM;

INSTANTIATE_TEST_SUITE_P(Programs, ProgramExit,
    testing::Values(
        ExitCase { "SimMissingFile", kSim + " FOLDER/nope.scn", 2, "no such file: FOLDER/nope.scn" },
        ExitCase { "SimFolderAsScenario", kSim + " FOLDER/empty", 2, "not a regular file: FOLDER/empty" },
        ExitCase { "SimProjectLineMissing", kSim + " --quiet FOLDER/on-missing.scn", 2,
            "FOLDER/on-missing.scn:2: cannot set up the project folder '../moved-away' that this line "
            "names" },
        ExitCase { "SimProjectLineNamesTheOption", kSim + " --quiet FOLDER/on-missing.scn", 2,
            "no such folder; --project DIR gives the project instead" },
        ExitCase { "PanelRecordInMissingFolder",
            kPanel + " --listen 127.0.0.1:0 --record FOLDER/no/such/x.scn", 2,
            "--record FOLDER/no/such/x.scn: cannot write to it" },
        ExitCase { "PanelRecordOnAFolder", kPanel + " --listen 127.0.0.1:0 --record FOLDER/empty", 2,
            "--record FOLDER/empty: cannot write to it" },
        ExitCase { "PanelWebWithoutPage", kPanel + " --listen 127.0.0.1:0 --web FOLDER/empty", 2,
            "--web FOLDER/empty: no index.html in it" },
        // The help names what each option is when it is not given.
        ExitCase { "PanelHelpShowsTheListenDefault", kPanel + " --help", 0,
            "HOST:PORT; port 0 takes a free one (default: 127.0.0.1:8080)" },
        ExitCase {
            "PanelHelpNamesADefaultInWordsOnce", kPanel + " --help", 0, "(default 8h)", "(default: 8h)" },
        // The manual pages are made of the help: no path of the build machine in it.
        ExitCase { "PanelHelpNamesNoPathOfThisMachine", kPanel + " --help", 0,
            "(default: the demo project that comes with the program)", BOBBIN_SOURCE_DIR },
        ExitCase { "SimHelpShowsTheLocaleDefault", kSim + " --help", 0, "(default: en-US)" },
        ExitCase { "LineHelpShowsTheIntervalDefault", kLine + " --help", 0,
            "Seconds between the steps of the round (default: 3)" },
        ExitCase { "LineHelpShowsThePrefixDefault", kLine + " --help", 0, "prefix (default: bobbin)" },
        // A mistyped option is answered with the nearest known one, in one line, and
        // CLI11's view of what was left over is not said beside it.
        ExitCase { "PanelMistypedOption", kPanel + " --lisen 127.0.0.1:0", 2,
            "bobbin-panel: --lisen: did you mean --listen? (--help lists them all)\n", "not expected" },
        ExitCase {
            "PanelMistypedOptionWithValue", kPanel + " --recrod=FOLDER/x.scn", 2, "did you mean --record?" },
        ExitCase { "SimSwappedLetters", kSim + " --qiuet FOLDER/on-missing.scn", 2, "did you mean --quiet?" },
        ExitCase { "LineMistypedRequiredOption", kLine + " --brokr mqtt://127.0.0.1:1", 2,
            "--brokr: did you mean --broker?" },
        ExitCase { "PanelNothingClose", kPanel + " --zzzzz", 2, "not expected: --zzzzz", "did you mean" }),
    caseName);

TEST(ProgramStart, AProjectWithoutTheIniFileIsSaidAtStart)
{
    // The taken port ends the panel right after what it says at start.
    sim::TempFolder folder;
    TakenPort taken;
    auto ended = runProgram(folder,
        kPanel + " --project " + folder.path().string()
            + " --listen 127.0.0.1:" + std::to_string(taken.port()));
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find(folder.path().string()
                  + " has no Q84_Bobbin\\Q84_Bobbin.ini: the screen will show its missing-file message"),
        std::string::npos)
        << ended.output;

    // The demo project has it.
    auto onDemo = runProgram(folder,
        kPanel + " --project " BOBBIN_SOURCE_DIR "/demo --listen 127.0.0.1:" + std::to_string(taken.port()));
    EXPECT_EQ(onDemo.output.find("has no Q84_Bobbin"), std::string::npos) << onDemo.output;
}

}

namespace {

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}

TEST(ProgramStart, ARecordingNamesItsProjectBesideItAndItsOptions)
{
    // The panel ends in order on SIGINT and writes its recording, which names the project
    // relative to itself: moved together, the two still replay.
    sim::TempFolder folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.path() / "before" / "recordings");
    fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path() / "before" / "project",
        fs::copy_options::recursive);
    auto ended = runProgram(folder,
        "timeout --preserve-status -s INT 3 " + kPanel + " --project "
            + (folder.path() / "before" / "project").string()
            + " --listen 127.0.0.1:0 --locale de-DE --record "
            + (folder.path() / "before" / "recordings" / "session.scn").string());
    ASSERT_EQ(ended.status, 0) << ended.output;
    auto text = fileText(folder.path() / "before" / "recordings" / "session.scn");
    EXPECT_TRUE(text.starts_with("# project: ../project\n")) << text;
    EXPECT_NE(text.find(" --listen 127.0.0.1:0 --record "), std::string::npos) << text;
    EXPECT_EQ(countOf(text, "\nlocale "), 1u) << text;
    EXPECT_NE(text.find("\nlocale de-DE\n"), std::string::npos) << text;

    fs::rename(folder.path() / "before", folder.path() / "after");
    auto replayed = runProgram(
        folder, kSim + " --quiet " + (folder.path() / "after" / "recordings" / "session.scn").string());
    EXPECT_EQ(replayed.status, 0) << replayed.output;
}
