/*
 * Runs a mosquitto broker out of one folder, which holds its configuration, passwords, log, pid
 * file and ports. start() writes the files and launches the broker; restart(), stop() and signal()
 * find it again through those files alone, so no state is kept in memory between calls. The broker
 * listens on two loopback ports, one anonymous and one with a login, and launch() returns only
 * once both accept connections.
 */
#include "broker_control.h"

#include "child_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace broker {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Probes with a real connection that is closed at once. If no socket can be made, connect() fails
// on -1 and the answer is false.
bool accepts(uint16_t port)
{
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return connected;
}

// Runs a program to its end, with its output to the folder's log; its exit status.
int run(std::vector<std::string> args, const fs::path& log)
{
    auto program = args[0];
    auto pid = process::start(std::move(args), process::Output::toFile(log, process::Opening::Append));
    if (pid < 0)
        throw std::runtime_error("cannot run " + program + "; 'make setup' installs mosquitto");
    return process::wait(pid);
}

// A daemon that ended stays a zombie until whoever adopted it reaps it.
bool alive(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skipped;
    char state = 0;
    // For "123 (mosquitto) Z 1" getline drops everything up to the ')' and the next character read
    // is the state, Z.
    if (std::getline(stat, skipped, ')') && stat >> state)
        return state != 'Z';
    // Without a readable /proc entry the answer of kill() stands.
    return true;
}

pid_t runningPid(const fs::path& folder)
{
    std::ifstream in(folder / "mosquitto.pid");
    pid_t pid = 0;
    // A pid file left by a broker that has ended counts as no broker. Zero and negative numbers
    // are refused because kill() would take them as process groups.
    if (!(in >> pid) || pid <= 0 || !alive(pid))
        return 0;
    return pid;
}

void launch(const fs::path& folder, Ports ports)
{
    // With -d the broker goes into the background and the command returns, so exit status 0 does
    // not yet mean that it listens; the loop below waits for that.
    if (run({ "mosquitto", "-c", (folder / "mosquitto.conf").string(), "-d" }, folder / "mosquitto.log") != 0)
        throw std::runtime_error("mosquitto did not start; see " + (folder / "mosquitto.log").string());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(accepts(ports.open) && accepts(ports.login))) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("mosquitto does not listen; see " + (folder / "mosquitto.log").string());
        std::this_thread::sleep_for(20ms);
    }
}

}

Ports start(const fs::path& folder, const Setup& setup)
{
    fs::create_directories(folder);
    // Must come before the files are rewritten, while the pid file still leads to the earlier
    // broker.
    stop(folder);
    Ports chosen { freePort(), freePort() };
    // freePort() does not hold its port, so two calls can give the same one.
    while (chosen.login == chosen.open)
        chosen.login = freePort();
    {
        // The password goes into the file in the clear and mosquitto_passwd hashes it there,
        // so that it never stands on a command line.
        std::ofstream passwords(folder / "passwd");
        // The enclosing block closes the stream, so the line is in the file before
        // mosquitto_passwd opens it.
        passwords << kUser << ':' << kPassword << '\n';
    }
    if (run({ "mosquitto_passwd", "-U", (folder / "passwd").string() }, folder / "mosquitto.log") != 0)
        throw std::runtime_error("mosquitto_passwd failed");
    std::ofstream config(folder / "mosquitto.conf");
    // Started as root, mosquitto would become the user mosquitto, who cannot write here.
    auto* user = ::getpwuid(::getuid());
    // The order of lines matters: with per_listener_settings the access options belong to the
    // listener above them, so setup.openListener must stay between the two listener lines.
    config << "per_listener_settings true\n"
           << "user " << (user ? user->pw_name : "mosquitto") << '\n'
           << "pid_file " << (folder / "mosquitto.pid").string() << '\n'
           << "persistence " << (setup.persistence ? "true" : "false") << "\n"
           << "persistence_location " << (folder.string() + "/") << '\n'
           << "log_dest file " << (folder / "mosquitto.log").string() << '\n'
           << "listener " << chosen.open << " 127.0.0.1\n"
           << "allow_anonymous true\n"
           << setup.openListener << '\n'
           << "listener " << chosen.login << " 127.0.0.1\n"
           << "allow_anonymous false\n"
           << "password_file " << (folder / "passwd").string() << '\n'
           << setup.general << '\n';
    // Closed here because the broker reads the file while `config` is still in scope.
    config.close();
    std::ofstream(folder / "ports") << chosen.open << ' ' << chosen.login << '\n';
    launch(folder, chosen);
    return chosen;
}

// Uses the ports and configuration of an earlier start() and throws if there was none. It does not
// stop a running broker, so the caller ends that first.
void restart(const fs::path& folder)
{
    launch(folder, ports(folder));
}

void stop(const fs::path& folder)
{
    auto pid = runningPid(folder);
    if (!pid)
        return;
    ::kill(pid, SIGTERM);
    // SIGTERM lets the broker shut down by itself; only one still alive after 5 seconds is killed.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (alive(pid))
        ::kill(pid, SIGKILL);
}

uint16_t freePort()
{
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is 0, so bind() lets the system choose one and getsockname() reads it
    // back.
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (sock >= 0)
            ::close(sock);
        throw std::runtime_error("no free loopback port");
    }
    ::close(sock);
    return ntohs(address.sin_port);
}

void signal(const fs::path& folder, int number)
{
    if (auto pid = runningPid(folder))
        ::kill(pid, number);
}

// Returns what the program wrote to the pipe and puts its exit status in `status`.
std::string capture(std::vector<std::string> args, int& status)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error("no pipe");
    auto program = args[0];
    auto pid = process::start(std::move(args), process::Output::toPipe(pipe[1], pipe[0]));
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        throw std::runtime_error("cannot run " + program + "; 'make setup' installs mosquitto-clients");
    }
    std::string out;
    char buffer[4096];
    // read() gives 0 only once every write end is closed, which is why the parent closes its own
    // first. Reading comes before the wait, as a child blocked on a full pipe would never end.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe[0]);
    status = process::wait(pid);
    return out;
}

Ports ports(const fs::path& folder)
{
    std::ifstream in(folder / "ports");
    Ports read;
    // The order is that of start(): the open port, then the login port. A missing or incomplete
    // file throws.
    if (!(in >> read.open >> read.login))
        throw std::runtime_error("no broker prepared in " + folder.string());
    return read;
}

}
