/*
 * Runs a Modbus server as a child process and talks to it over two channels: commands go down a
 * pipe to its standard input, and everything it reports comes back through a log file. The
 * constructor, command() and writes() all work by rereading that log from the start, so its
 * wording is the protocol between the two programs. The mbpoll functions start a separate client
 * for each call and turn its printed output into values.
 */
#include "plc_fixture.h"

#include <child_process.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace modbustest {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, not an error, so a poll may look before the
// file exists.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once, and once more after the
    // last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

Plc::Plc(uint16_t port, const std::string& units)
{
    int pipe[2];
    // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
    // seeing end of input. The copy made onto descriptor 0 does not carry the flag.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the PLC");
    auto log = m_folder.path() / "plc.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of descriptor 1, so that errors land in the same log and can be quoted
    // when the start fails.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string script = std::string(BOBBIN_SOURCE_DIR) + "/app/modbus_plc.py";
    std::string portText = std::to_string(port);
    std::vector<std::string> args { "/usr/bin/python3", script, "--commands", "--port", portText, "--units",
        units };
    // These pointers refer into args, which must stay unchanged until the spawn call returns.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[0]);
    m_input = pipe[1];
    if (failed != 0)
        throw std::runtime_error("cannot start the PLC");
    const std::string listening = "listening on 127.0.0.1:";
    if (!eventually([&] { return output().find(listening) != std::string::npos; }, 10s))
        throw std::runtime_error("the PLC did not start: " + output());
    auto text = output();
    m_port = static_cast<uint16_t>(std::stoi(text.substr(text.find(listening) + listening.size())));
}

Plc::~Plc()
{
    stop();
}

std::string Plc::output() const
{
    return readFile(m_folder.path() / "plc.log");
}

void Plc::command(const std::string& line)
{
    auto text = line + "\n";
    if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the PLC took no command");
    ++m_commands;
    // The log keeps the "done " of earlier commands, so the total is compared: the third command
    // waits until three are there.
    auto count = [this] {
        auto seen = output();
        int done = 0;
        for (auto at = seen.find("done "); at != std::string::npos; at = seen.find("done ", at + 1))
            ++done;
        return done;
    };
    if (!eventually([&] { return count() >= m_commands; }))
        throw std::runtime_error("the PLC did not do " + line);
}

std::vector<std::string> Plc::writes() const
{
    std::vector<std::string> found;
    std::istringstream lines(output());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("wrote "))
            found.push_back(line.substr(6));
    return found;
}

// Resetting both members lets the destructor call this again without harm. The log stays, so
// writes() still answers afterwards.
void Plc::stop()
{
    if (m_input != -1)
        ::close(m_input);
    m_input = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

std::string mbpoll(uint16_t port, const std::vector<std::string>& arguments)
{
    sim::TempFolder folder;
    std::vector<std::string> args { "mbpoll", "-m", "tcp", "-0", "-p", std::to_string(port) };
    bool reads = std::find(arguments.begin(), arguments.end(), std::string("--")) == arguments.end();
    std::vector<std::string> options = arguments;
    std::vector<std::string> values;
    if (!reads) {
        auto dashes = std::find(options.begin(), options.end(), std::string("--"));
        values.assign(dashes + 1, options.end());
        options.erase(dashes, options.end());
    }
    args.insert(args.end(), options.begin(), options.end());
    // Without this mbpoll keeps polling and the wait below would not return.
    if (reads)
        args.push_back("-1");
    args.push_back("127.0.0.1");
    if (!reads) {
        args.push_back("--");
        args.insert(args.end(), values.begin(), values.end());
    }
    auto file = folder.path() / "mbpoll.out";
    auto pid = process::start(args, process::Output::toFile(file, process::Opening::Truncate));
    if (pid == -1 || process::wait(pid) != 0)
        throw std::runtime_error("mbpoll failed: " + readFile(file));
    return readFile(file);
}

std::vector<std::string> mbpollRead(uint16_t port, const std::vector<std::string>& arguments)
{
    std::vector<std::string> values;
    std::istringstream lines(mbpoll(port, arguments));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with('['))
            continue;
        // From "[5]: 65534 (-2)" this keeps what follows the first colon, then drops the leading
        // blanks.
        auto value = line.substr(line.find(':') + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        // A 16-bit register shows its signed reading beside: "65534 (-2)".
        value = value.substr(0, value.find(' '));
        values.push_back(value);
    }
    return values;
}

}
