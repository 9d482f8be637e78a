// bobbin_live_bench: the panel on a live line, measured through a real broker of its own
// (Debian's mosquitto on free loopback ports). Three figures:
//
//   1. throughput: the line publishes at a rising rate for a few seconds each; the rate the
//      panel applies without falling behind is the highest at which the last message is in
//      the published state at most 100 ms after it was sent. The broker's CPU at each rate
//      tells whether it sets the limit;
//   2. latency: at a modest rate, from the line's publish to the state published after the
//      update was applied, p50 and p99;
//   3. fan-out: 20 bobbin-panel processes on one line, each receiving every message, with
//      the CPU of the broker and of each panel;
//
// and more: the memory of many names, the journalled outbox, Sparkplug B from one node
// (metrics applied per second, a birth of 1,000 metrics, publish to state), the loss of
// the broker.
//
//   bobbin_live_bench [--quick] [--panel PATH-TO-bobbin-panel]
//
// --quick runs each part briefly, to show that it works; its figures mean little.

#include "broker_control.h"

#include <bobbin/host/hmi_variables.h>

#include <bobbin/panel/language_table.h>
#include <bobbin/panel/live_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/live/mqtt_client.h>
#include <bobbin/live/sparkplug_metrics.h>
#include <bobbin/live/sparkplug_payload.h>

#include <bobbin/sim/temp_folder.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; startPanelProcess hands the environment on to the
// panels it starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A name the panel offers of its own, so that the state lists it.
const std::string kCounter = host::hmi_variables::machineName(3);

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Sends the values `first` to `first + count - 1` at `rate` per second, each again until
// `send` takes it; the time of each send.
std::vector<Clock::time_point> pacedSends(
    int32_t first, int count, double rate, const std::function<bool(int32_t)>& send)
{
    std::vector<Clock::time_point> sent;
    sent.reserve(static_cast<std::size_t>(count));
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // The due time counts from the common start, not from the previous send, so a late send
        // doesn't shift the ones after it: at 5,000 per second, value 10 is due 2 ms after the
        // start however long the others took. A sender that fell behind catches up in a burst.
        auto due
            = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / rate));
        // Sleeps while more than 200 microseconds remain and spins through the rest, because a
        // sleep is too coarse for the high rates: at 160,000 per second the sends are 6.25
        // microseconds apart.
        while (Clock::now() < due)
            if (due - Clock::now() > 200us)
                std::this_thread::sleep_for(100us);
        // A refused value is offered again rather than skipped. The callers wait for the last
        // value to appear, so it has to go out.
        while (!send(first + i))
            std::this_thread::sleep_for(50us);
        // Noted after the send was taken, so time spent on refusals isn't counted in the lag the
        // callers work out from the last entry.
        sent.push_back(Clock::now());
    }
    return sent;
}

// The line's side: publishes the counter's values as fast or as evenly as asked.
class Publisher {
public:
    Publisher(uint16_t port, const std::string& prefix, int qos = 1)
        : m_topic(prefix + "/var/" + kCounter)
        , m_qos(qos)
    {
        live::ClientOptions options;
        options.broker = { "127.0.0.1", port, false };
        // The id is the same for each Publisher of this process. An MQTT broker closes the older
        // of two connections with one id, so two Publishers must not live at the same time.
        options.clientId = "bench-line-" + std::to_string(::getpid());
        m_client = std::make_unique<live::MqttClient>(options, live::ClientHandlers {});
        m_client->start();
        // Waits without a limit; on return the first send has a connection to go to.
        while (!m_client->connected())
            std::this_thread::sleep_for(5ms);
    }

    // Publishes value `value`; true when the library took it.
    bool send(int32_t value)
    {
        // Value 7 goes out as {"type":"Long","value":7}. The result says that the client accepted
        // the message, not that it was delivered.
        return m_client
            ->publish(m_topic, "{\"type\":\"Long\",\"value\":" + std::to_string(value) + "}", false, m_qos)
            .taken;
    }

    std::vector<Clock::time_point> paced(int32_t first, int count, double rate)
    {
        return pacedSends(first, count, rate, [this](int32_t value) { return send(value); });
    }

private:
    std::string m_topic;
    int m_qos;
    std::unique_ptr<live::MqttClient> m_client;
};

// The panel in this process, as bobbin-panel wires it.
class Panel {
public:
    // Returns once the published state reports a connection to the broker, so callers can start
    // sending at once. There is no time limit on that wait.
    Panel(const fs::path& project, uint16_t port, const std::string& prefix,
        std::optional<fs::path> journal = std::nullopt, std::optional<live::sparkplug::Target> sparkplug = {})
        : m_simulation(project, panel::LanguageTable::load(project / "Q84_Bobbin" / "texts.json"))
        , m_ui(m_simulation)
    {
        live::LineOptions options;
        options.broker = { "127.0.0.1", port, false };
        options.prefix = prefix;
        options.panelId = "bench";
        options.journal = journal;
        options.sparkplug = std::move(sparkplug);
        // The wiring sits in an optional because its options are put together in this body, after
        // the simulation and the UI thread it is built over.
        m_wiring.emplace(m_simulation, m_ui, options, panel::BenchRole::FollowsLine);
        m_ui.start([](panel::Simulation& started) {
            started.setStartValues();
            started.open();
        });
        // Counts the published states under the lock and wakes the waiters after releasing it.
        // Together with published() and waitForState() this lets a thread sleep until there is a
        // new state to look at.
        m_publishing = m_ui.onPublished([this] {
            {
                std::lock_guard lock(m_mutex);
                ++m_published;
            }
            m_changed.notify_all();
        });
        m_wiring->start();
        // The defaults make a state without a "live" object count as not connected, instead of
        // throwing.
        while (!json::parse(*m_ui.snapshot().state).value("live", json::object()).value("connected", false))
            std::this_thread::sleep_for(5ms);
    }
    ~Panel()
    {
        // The order matters. The callback that uses the mutex and the condition goes first, then
        // the UI thread stops, and the wiring is destroyed while the simulation and the UI object
        // it was built over still exist.
        m_publishing.reset();
        m_ui.stop();
        m_wiring.reset();
    }

    panel::UiThread& ui() { return m_ui; }
    json live() { return json::parse(*m_ui.snapshot().state).value("live", json::object()); }
    // Waits until the published state's "live" satisfies `done`; false after `timeout`.
    bool liveShows(const std::function<bool(const json&)>& done, Clock::duration timeout)
    {
        // The condition is tested before the deadline, so it is looked at once even with a timeout
        // of zero.
        auto deadline = Clock::now() + timeout;
        while (!done(live())) {
            if (Clock::now() > deadline)
                return false;
            // A state is published after each task: an empty one asks for the next.
            auto seen = published();
            // The count was read before this post, so the state that the empty task brings about
            // can't slip by between the two: waitForState then returns at once.
            m_ui.post([](panel::Simulation&) {});
            waitForState(seen, 5ms);
        }
        return true;
    }

    // How many states were published so far.
    uint64_t published()
    {
        std::lock_guard lock(m_mutex);
        return m_published;
    }
    // Returns when a state after the `seen`-th is published, or after `timeout`.
    void waitForState(uint64_t seen, Clock::duration timeout)
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers a state published before the wait began, as well as spurious
        // wake-ups.
        m_changed.wait_for(lock, timeout, [&] { return m_published > seen; });
    }

    // The counter's value in a published state, or nothing.
    static std::optional<int32_t> counter(const std::string& state)
    {
        // The state is large; the counter is found without parsing all of it.
        auto at = state.find(std::string("\"name\":\"") + kCounter + "\"");
        // Relies on the entry's name standing before its value in the text, and takes the first
        // value after the name.
        if (at == std::string::npos)
            return std::nullopt;
        auto value = state.find("\"value\":", at);
        if (value == std::string::npos)
            return std::nullopt;
        // The 8 is the length of "value": with its quotes and colon. strtol stops at the first
        // character that isn't part of the number, so 42} gives 42; a value that isn't a number
        // reads as 0.
        return static_cast<int32_t>(std::strtol(state.c_str() + value + 8, nullptr, 10));
    }

private:
    // Declared in the order of dependence: the UI thread is built on the simulation, and the
    // wiring on both.
    panel::Simulation m_simulation;
    panel::UiThread m_ui;
    std::optional<panel::LiveWiring> m_wiring;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_published { 0 };
    host::Subscription m_publishing;
};

// Waits until the state shows `value`; the time it did, or nothing after `timeout`.
std::optional<Clock::time_point> shown(Panel& panel, int32_t value, Clock::duration timeout)
{
    // Looks for exactly this value, not for one at least as high. States may skip values when
    // messages come quickly, so callers ask for the last value sent, which stays in place.
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Read before the snapshot: a state published between the two lines raises the count past
        // this one, and the wait below returns at once instead of sleeping through it.
        auto seen = panel.published();
        if (Panel::counter(*panel.ui().snapshot().state) == value)
            return Clock::now();
        if (Clock::now() > deadline)
            return std::nullopt;
        // The short wait brings the loop back to its deadline even when no state is published.
        panel.waitForState(seen, 20ms);
    }
}

// CPU seconds a process has used.
double cpuSeconds(pid_t pid)
{
    // The process has to exist still, if only as one not yet waited for; without the file there is
    // no text to cut.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last closing one.
    auto fields = text.substr(text.rfind(')') + 2);
    std::istringstream in(fields);
    std::string skip;
    // What remains starts at field 3, the process state. Skipping 11 fields passes 3 to 13 and
    // leaves 14 and 15, the user and system time.
    for (int i = 0; i < 11; ++i)
        in >> skip;
    double user = 0;
    double system = 0;
    in >> user >> system;
    // Both times are in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s.
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t brokerPid(const fs::path& brokerFolder)
{
    std::ifstream pidFile(brokerFolder / "mosquitto.pid");
    // Stays 0 when the file is missing or holds no number.
    pid_t pid = 0;
    pidFile >> pid;
    return pid;
}

// Starts `args` (the program found on PATH) with its standard output on a pipe; its pid,
// and the pipe's reading end in `output`.
pid_t spawnWithOutput(std::vector<std::string> args, int& output)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (failed != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    output = pipeEnds[0];
    return pid;
}

// mosquitto_sub on `topic`, taking `count` messages and printing the time of each, read
// as it prints, so that it never waits for its pipe.
class Subscriber {
public:
    Subscriber(uint16_t port, const std::string& topic, int count, int qos = 0)
    {
        int output = -1;
        m_pid = spawnWithOutput(
            { "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-C",
                std::to_string(count), "-W", "60", "-F", "%U", "-q", std::to_string(qos) },
            output);
        m_reader = std::thread([this, output] {
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(output, buffer, sizeof buffer)) > 0)
                m_printed.append(buffer, static_cast<std::size_t>(got));
            ::close(output);
        });
        // It says nothing when it has subscribed: on loopback a moment is plenty.
        std::this_thread::sleep_for(500ms);
    }
    ~Subscriber()
    {
        if (m_reader.joinable()) {
            ::kill(m_pid, SIGTERM);
            m_reader.join();
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The time of each message, in seconds since 1970, once it has taken them all (or
    // after its own timeout).
    std::vector<double> times()
    {
        m_reader.join();
        ::waitpid(m_pid, nullptr, 0);
        std::vector<double> found;
        std::istringstream lines(m_printed);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                found.push_back(std::stod(line));
        }
        return found;
    }

private:
    pid_t m_pid { 0 };
    std::thread m_reader;
    std::string m_printed;
};

double unixSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void throughput(const fs::path& project, const fs::path& brokerFolder, uint16_t port, bool quick, int qos)
{
    std::printf(
        "\nThroughput, the line publishing at QoS %d: rising rates, %s each; the panel keeps up when the "
        "last message is in the published state within 100 ms\n",
        qos, quick ? "0.2 s" : "3 s");
    std::printf(
        "%12s %12s %14s %10s %12s\n", "offered/s", "applied/s", "last after", "keeps up", "broker CPU");
    // The run at QoS 1 and the one at QoS 0 get topics of their own, bench/throughput1 and
    // bench/throughput0.
    auto prefix = "bench/throughput" + std::to_string(qos);
    Panel panel(project, port, prefix);
    Publisher line(port, prefix, qos);
    // The values go on rising from one rate to the next, so the last value of a step can't be
    // mistaken for one shown in an earlier step.
    int32_t next = 1;
    double best = 0;
    for (double rate : { 5000.0, 10000.0, 20000.0, 40000.0, 80000.0, 160000.0 }) {
        // 5,000 per second for 3 s is 15,000 messages; with --quick, 0.2 s makes it 1,000.
        int count = static_cast<int>(rate * (quick ? 0.2 : 3));
        auto brokerBefore = cpuSeconds(brokerPid(brokerFolder));
        auto start = Clock::now();
        auto sent = line.paced(next, count, rate);
        next += count;
        auto last = shown(panel, next - 1, 10s);
        if (!last) {
            std::printf("%12.0f %12s %14s %10s\n", rate, "-", "> 10 s", "no");
            break;
        }
        auto lag = *last - sent.back();
        // Runs from before the first send until the last value is shown, so a lag lowers the
        // applied rate: 15,000 messages sent over 3 s and shown 50 ms later give about 4,918 per
        // second.
        double wall = seconds(*last - start);
        double applied = count / wall;
        bool keeps = lag <= 100ms;
        std::printf("%12.0f %12.0f %11.1f ms %10s %10.0f %%\n", rate, applied, seconds(lag) * 1000,
            keeps ? "yes" : "no", 100 * (cpuSeconds(brokerPid(brokerFolder)) - brokerBefore) / wall);
        if (keeps)
            best = std::max(best, applied);
        // The first rate that the panel can't follow ends a full run, since the later ones are
        // higher still. A quick run goes on, to exercise the remaining steps.
        if (!keeps && !quick)
            break;
    }
    std::printf("Highest rate applied without falling behind: %.0f messages/s\n", best);
}

// p50, p99 and max of `delays` (milliseconds), as one line.
std::string percentiles(std::vector<double> delays)
{
    if (delays.empty())
        return "none";
    std::sort(delays.begin(), delays.end());
    auto at = [&](double q) {
        return delays[static_cast<std::size_t>(q * static_cast<double>(delays.size() - 1))];
    };
    char text[96];
    std::snprintf(
        text, sizeof text, "p50 %.2f ms, p99 %.2f ms, max %.2f ms", at(0.5), at(0.99), delays.back());
    return text;
}

// Publish to state at 200 messages a second: the delay of each value from its send to the
// first published state that shows it; with `beside`, mosquitto_sub's delay on the same
// stream (from the send to its receipt), measured in the same run.
void latency(Panel& panel, const std::function<bool(int32_t)>& send, bool quick, const char* what,
    Subscriber* beside = nullptr);

void latency(const fs::path& project, uint16_t port, bool quick)
{
    Panel panel(project, port, "bench/latency");
    Publisher line(port, "bench/latency");
    auto topic = "bench/latency/var/" + kCounter;
    int count = quick ? 100 : 2000;
    {
        Subscriber beside(port, topic, count, 1);
        latency(
            panel, [&line](int32_t value) { return line.send(value); }, quick, "Publish to state, alone",
            &beside);
    }
    // Beside a flood on topics the panel does not follow, which loads the broker only.
    constexpr double kFloodRate = 20000;
    std::atomic<bool> flooding { true };
    std::thread flood([&] {
        Publisher flooder(port, "bench/flood", 0);
        auto start = Clock::now();
        for (int i = 0; flooding; ++i) {
            std::this_thread::sleep_until(start
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / kFloodRate)));
            flooder.send(i);
        }
    });
    std::this_thread::sleep_for(300ms);
    {
        Subscriber beside(port, topic, count, 1);
        latency(
            panel, [&line](int32_t value) { return line.send(value); }, quick,
            "Publish to state, beside a flood of 20,000/s", &beside);
    }
    flooding = false;
    flood.join();
}

void latency(
    Panel& panel, const std::function<bool(int32_t)>& send, bool quick, const char* what, Subscriber* beside)
{
    int count = quick ? 100 : 2000;
    double rate = 200;
    // Values start above any the panel has shown, so that each run counts its own.
    static int32_t base = 0;
    int32_t first = base + 1;
    base += count;
    // Written here and read by the watcher as the values come back through the broker.
    std::vector<std::atomic<Clock::rep>> sent(static_cast<std::size_t>(count + 1));
    std::vector<double> sentUnix(static_cast<std::size_t>(count + 1));
    std::vector<double> delays;
    std::atomic<bool> done { false };
    std::thread watcher([&] {
        int32_t seen = 0;
        while (!done) {
            auto seenStates = panel.published();
            auto value = Panel::counter(*panel.ui().snapshot().state).value_or(0) - first + 1;
            auto now = Clock::now();
            // Values published meanwhile: each counts from its own send.
            for (auto v = seen + 1; v <= value && v <= count; ++v)
                delays.push_back(
                    seconds(
                        now - Clock::time_point(Clock::duration(sent[static_cast<std::size_t>(v)].load())))
                    * 1000);
            seen = std::max(seen, value);
            if (seen >= count)
                break;
            panel.waitForState(seenStates, 20ms);
        }
    });
    auto start = Clock::now();
    for (int i = 1; i <= count; ++i) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / rate)));
        sentUnix[static_cast<std::size_t>(i)] = unixSeconds();
        sent[static_cast<std::size_t>(i)] = Clock::now().time_since_epoch().count();
        while (!send(first + i - 1))
            std::this_thread::sleep_for(50us);
    }
    std::this_thread::sleep_for(500ms);
    done = true;
    watcher.join();
    std::printf("\n%s: %zu of %d messages at %.0f/s\n  the panel's state: %s\n", what, delays.size(), count,
        rate, percentiles(delays).c_str());
    if (beside) {
        auto times = beside->times();
        std::vector<double> subscriber;
        for (std::size_t i = 0; i < times.size() && i + 1 < sentUnix.size(); ++i)
            subscriber.push_back((times[i] - sentUnix[i + 1]) * 1000);
        std::printf("  mosquitto_sub on the same stream: %zu received, %s\n", times.size(),
            percentiles(subscriber).c_str());
    }
}

// GET /api/state of a panel on the loopback port.
std::string panelState(uint16_t port)
{
    // Gives the body of the reply, or an empty string when the connection fails or no complete
    // header arrives; received() in fanOut turns that into -1.
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string reply;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // With Connection: close the server ends the connection after its reply, so reading until
        // recv gives 0 collects the whole of it without looking at a length.
        std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(sock, request.data(), request.size(), 0);
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(sock);
    auto body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

// A plain record without a destructor: fanOut ends the process, waits for it and closes the
// descriptor.
struct PanelProcess {
    pid_t pid { 0 };
    uint16_t port { 0 };
    int output { -1 };
};

PanelProcess startPanelProcess(const std::string& program, const fs::path& project, uint16_t broker,
    int number, const std::vector<std::string>& more = { "--topic-prefix", "bench/fanout" })
{
    std::vector<std::string> args { program, "--project", project.string(), "--listen", "127.0.0.1:0",
        "--broker", "mqtt://127.0.0.1:" + std::to_string(broker), "--panel-id",
        "panel" + std::to_string(number) };
    args.insert(args.end(), more.begin(), more.end());
    PanelProcess started;
    started.pid = spawnWithOutput(args, started.output);
    std::string printed;
    char c = 0;
    while (::read(started.output, &c, 1) == 1) {
        printed += c;
        auto at = printed.find("Bobbin panel: http://127.0.0.1:");
        if (at != std::string::npos && printed.back() == '\n') {
            started.port = static_cast<uint16_t>(std::stoi(printed.substr(at + 31)));
            break;
        }
    }
    if (!started.port)
        throw std::runtime_error("bobbin-panel printed no address: " + printed);
    return started;
}

void fanOut(const std::string& program, const fs::path& project, const fs::path& brokerFolder, uint16_t port,
    bool quick)
{
    constexpr int kPanels = 20;
    // A full run sends for about 10 s, a quick one for 0.2 s.
    int count = quick ? 200 : 20000;
    double rate = quick ? 1000 : 2000;
    std::vector<PanelProcess> panels;
    for (int i = 0; i < kPanels; ++i)
        panels.push_back(startPanelProcess(program, project, port, i + 1));
    // The number of messages a panel says it has received, or -1 while it is not connected or its
    // reply can't be parsed. The loop below uses the -1 to wait until every panel is on the line,
    // as a message sent before that would be missing from its count.
    auto received = [&](const PanelProcess& panel) {
        auto state = panelState(panel.port);
        try {
            auto live = json::parse(state)["live"];
            return live["connected"] == true ? live["received"].get<int64_t>() : int64_t { -1 };
        } catch (const json::exception&) {
            return int64_t { -1 };
        }
    };
    for (auto const& panel : panels)
        while (received(panel) < 0)
            std::this_thread::sleep_for(20ms);
    // Messages may have been counted before the run, so the check further down compares
    // differences.
    std::vector<int64_t> before;
    for (auto const& panel : panels)
        before.push_back(received(panel));

    auto broker = brokerPid(brokerFolder);
    // Read after the panels have connected, which keeps their start-up out of the figure. The
    // state requests made while polling are in it.
    std::vector<double> cpuBefore;
    for (auto const& panel : panels)
        cpuBefore.push_back(cpuSeconds(panel.pid));
    double brokerBefore = cpuSeconds(broker);
    auto start = Clock::now();
    Publisher line(port, "bench/fanout");
    line.paced(1, count, rate);
    bool all = false;
    // The 20 s count from the end of the sending.
    auto deadline = Clock::now() + 20s;
    while (!all && Clock::now() < deadline) {
        all = true;
        // Once one panel is found behind, the rest are not asked in this round. A panel that lost
        // its connection gives -1 and so counts as behind.
        for (std::size_t i = 0; i < panels.size(); ++i)
            all = all && received(panels[i]) - before[i] >= count;
        if (!all)
            std::this_thread::sleep_for(50ms);
    }
    double wall = seconds(Clock::now() - start);
    double brokerCpu = cpuSeconds(broker) - brokerBefore;
    std::printf("\nFan-out: %d panels, %d messages at %.0f/s, every panel received every one: %s (%.2f s)\n",
        kPanels, count, rate, all ? "yes" : "NO", wall);
    std::printf("  broker CPU %.1f %%\n", 100 * brokerCpu / wall);
    std::vector<double> panelCpu;
    for (std::size_t i = 0; i < panels.size(); ++i)
        panelCpu.push_back(100 * (cpuSeconds(panels[i].pid) - cpuBefore[i]) / wall);
    std::printf("  panel CPU %%:");
    for (auto cpu : panelCpu)
        std::printf(" %.1f", cpu);
    // Sorted after the figures were printed in panel order. Of 20 panels the median shown is the
    // eleventh, the upper of the middle two.
    std::sort(panelCpu.begin(), panelCpu.end());
    std::printf(
        "\n  panel CPU median %.1f %%, highest %.1f %%\n", panelCpu[panelCpu.size() / 2], panelCpu.back());
    for (auto const& panel : panels) {
        ::kill(panel.pid, SIGTERM);
        ::waitpid(panel.pid, nullptr, 0);
        ::close(panel.output);
    }
    // Thrown after the panels have been ended and waited for, so that a failed run leaves none of
    // them behind.
    if (!all)
        throw std::runtime_error("not every panel received every message");
}

// This process's resident memory, in MB.
double residentMegabytes()
{
    // The line gives kilobytes, as in "VmRSS: 51200 kB", which is 50 MB. stod skips the blanks
    // before the number and stops at the unit. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The line offers more variable names than the panel takes: what the panel's memory and
// state come to.
void names(const fs::path& project, uint16_t port, bool quick)
{
    std::vector<std::size_t> offers { 10000 };
    if (!quick)
        offers.push_back(100000);
    for (auto offered : offers) {
        auto prefix = "bench/names/" + std::to_string(offered);
        // Read before the panel is built, so the growth covers the panel itself and its connection
        // as well as the names.
        auto before = residentMegabytes();
        Panel panel(project, port, prefix);
        live::ClientOptions options;
        options.broker = { "127.0.0.1", port, false };
        options.clientId = "bench-names-" + std::to_string(offered);
        live::MqttClient line(options, {});
        line.start();
        while (!line.connected())
            std::this_thread::sleep_for(5ms);
        auto start = Clock::now();
        // In steps: the broker queues only so many for one client.
        constexpr std::size_t kStep = 500;
        for (std::size_t i = 0; i < offered; ++i) {
            while (!line.publish(prefix + "/var/name." + std::to_string(i), "1", false).taken)
                std::this_thread::sleep_for(50us);
            // After 500 names the line waits until the panel has received that many, and again
            // after the last name, which covers a final step that is shorter.
            if ((i + 1) % kStep == 0 || i + 1 == offered)
                panel.liveShows([&](const json& live) { return live.value("received", 0u) >= i + 1; }, 10s);
        }
        panel.liveShows(
            [&](const json& live) {
                // The number refused must equal the names beyond the panel's limit, or 0 when the
                // offer stays within it. Waiting for it makes sure that the state measured below
                // has taken in the whole offer.
                return live.value("rejected", 0u)
                    == (offered > panel::LiveWiring::kMaxLineVariables
                            ? offered - panel::LiveWiring::kMaxLineVariables
                            : 0);
            },
            10s);
        auto wall = seconds(Clock::now() - start);
        auto state = *panel.ui().snapshot().state;
        std::printf("\n%zu names offered: %.0f MB more resident memory, a state of %zu bytes, %zu refused, "
                    "%.1f s\n",
            offered, residentMegabytes() - before, state.size(),
            static_cast<std::size_t>(panel.live().value("rejected", 0u)), wall);
        line.stop();
    }
}

// The outbox with its journal: the screen writes as fast as the UI thread lets it, and
// every write is journalled, sent and acknowledged.
void outbox(const fs::path& project, uint16_t port, bool quick)
{
    // Declared before the panel, so that the folder with the journal is removed after the panel
    // has gone.
    sim::TempFolder state;
    int count = quick ? 2000 : 50000;
    Panel panel(project, port, "bench/outbox", state.path() / "outbox.journal");
    auto start = Clock::now();
    // In batches that keep the outbox below its bound, which would drop the oldest.
    constexpr int kBatch = 1000;
    for (int first = 0; first < count; first += kBatch) {
        // The batch starts once the outbox is less than half full. Half the capacity must
        // therefore hold at least kBatch entries; whoever changes either number has to keep that.
        panel.liveShows(
            [](const json& live) { return live.value("queued", 0u) < live::Outbox::kCapacity / 2; }, 60s);
        auto posted = panel.ui().post([first, count](panel::Simulation& simulation) {
            // The minimum cuts the last batch short when the count is not a multiple of the batch
            // size.
            for (int i = first; i < std::min(first + kBatch, count); ++i)
                simulation.world().variables().WriteVariable(
                    host::hmi_variables::kPictureName, std::to_string(i));
        });
        // Waits until the batch has been written, so that the next look at "queued" takes these
        // writes into account.
        panel.ui().waitDone(posted, 60s);
    }
    // Here a missing "queued" reads as 1 and keeps the wait going; an absent figure must not pass
    // for an empty outbox.
    bool all = panel.liveShows([](const json& live) { return live.value("queued", 1u) == 0; }, 120s);
    auto wall = seconds(Clock::now() - start);
    std::printf("\nOutbox with its journal: %d writes journalled, published and acknowledged in %.2f s: "
                "%.0f /s%s, %zu dropped\n",
        count, wall, count / wall, all ? "" : " (not all acknowledged)",
        static_cast<std::size_t>(panel.live().value("dropped", 0u)));
}

// A Sparkplug B edge node for the figures: its birth gives the counter (alias 1) and
// `others` variables more (aliases from 2); its data, by alias, the counter and as many
// of the others as asked.
class SparkplugNode {
public:
    // Names the same group and node as the text in topic(); the panel follows this target, so the
    // two have to agree.
    static inline const live::sparkplug::Target kTarget { "Bench", "Node", std::nullopt };

    explicit SparkplugNode(uint16_t port)
    {
        live::ClientOptions options;
        options.broker = { "127.0.0.1", port, false };
        options.clientId = "bench-node-" + std::to_string(::getpid());
        m_client = std::make_unique<live::MqttClient>(options, live::ClientHandlers {});
        m_client->start();
        while (!m_client->connected())
            std::this_thread::sleep_for(5ms);
    }

    // Must come before data(): it announces the aliases that data() then uses in place of names.
    void birth(int32_t counter, int others)
    {
        using namespace live::sparkplug;
        Payload payload;
        // A Sparkplug birth starts the sequence again at 0, and the data after it goes on from 1.
        payload.seq = m_seq = 0;
        // A running number rather than the time of day, so that a later birth has a higher
        // timestamp however quickly it follows.
        payload.timestamp = ++m_birthTime;
        payload.metrics.push_back(
            metric(std::string(names::kBdSeq), DataType::Int64, int64_t { 0 }, std::nullopt));
        payload.metrics.push_back(
            metric(variableMetric(kCounter), DataType::Int32, int64_t { counter }, std::nullopt));
        for (int i = 0; i < others; ++i)
            payload.metrics.push_back(metric(variableMetric("bench.metric" + std::to_string(i)),
                DataType::Int32, int64_t { i }, std::nullopt));
        // The alias is the position in the list. The first metric, at 0, gets none, the counter
        // gets 1 and the others follow from 2, which data() relies on with its i + 2. With 99
        // others there are 101 metrics and aliases 1 to 100.
        for (std::size_t i = 1; i < payload.metrics.size(); ++i)
            payload.metrics[i].alias = i;
        while (!m_client->publish(topic("NBIRTH"), encode(payload), false, 0).taken)
            std::this_thread::sleep_for(50us);
    }

    // The number of others must not exceed that of the last birth, or an alias would go out that
    // was not announced.
    bool data(int32_t counter, int others)
    {
        using namespace live::sparkplug;
        Payload payload;
        // The sequence runs from 0 to 255 and wraps, so 255 is followed by 0.
        payload.seq = (m_seq + 1) % 256;
        payload.metrics.push_back(byAlias(1, counter));
        for (int i = 0; i < others; ++i)
            payload.metrics.push_back(byAlias(static_cast<uint64_t>(i) + 2, counter + i));
        if (!m_client->publish(topic("NDATA"), encode(payload), false, 0).taken)
            return false;
        // Moved on once the message was taken: a refused one is sent again with the same number,
        // so the receiver sees no gap.
        m_seq = *payload.seq;
        return true;
    }

private:
    static std::string topic(const char* kind) { return std::string("spBv1.0/Bench/") + kind + "/Node"; }

    static live::sparkplug::Metric byAlias(uint64_t alias, int32_t value)
    {
        live::sparkplug::Metric out;
        out.alias = alias;
        // Sparkplug carries an Int32 in an unsigned field as its two's complement, so -1 would
        // travel as 4294967295.
        out.field = live::sparkplug::IntField { static_cast<uint32_t>(value) };
        return out;
    }

    std::unique_ptr<live::MqttClient> m_client;
    uint64_t m_seq { 0 };
    uint64_t m_birthTime { 1 };
};

// Sparkplug B from one node: metrics applied per second, a birth of 1,000 metrics to the
// state, publish to state.
void sparkplug(const fs::path& project, const fs::path& brokerFolder, uint16_t port, bool quick)
{
    Panel panel(project, port, "bench/sparkplug", std::nullopt, SparkplugNode::kTarget);
    SparkplugNode node(port);
    panel.liveShows([](const json& live) { return live.value("following", false); }, 10s);

    constexpr int kMetricsPerMessage = 100;
    std::printf("\nSparkplug B, one node, NDATA of %d metrics by alias at QoS 0: rising rates, %s each; the "
                "panel keeps up when the last message is in the published state within 100 ms\n",
        kMetricsPerMessage, quick ? "0.2 s" : "3 s");
    std::printf(
        "%12s %12s %14s %10s %12s\n", "metrics/s", "applied/s", "last after", "keeps up", "broker CPU");
    int32_t next = 1;
    node.birth(0, kMetricsPerMessage - 1);
    shown(panel, 0, 10s);
    double best = 0;
    for (double rate : { 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0, 32000.0 }) {
        int count = static_cast<int>(rate * (quick ? 0.2 : 3));
        auto brokerBefore = cpuSeconds(brokerPid(brokerFolder));
        auto start = Clock::now();
        auto sent = pacedSends(
            next, count, rate, [&](int32_t value) { return node.data(value, kMetricsPerMessage - 1); });
        next += count;
        auto last = shown(panel, next - 1, 10s);
        if (!last) {
            std::printf("%12.0f %12s %14s %10s\n", rate * kMetricsPerMessage, "-", "> 10 s", "no");
            break;
        }
        auto lag = *last - sent.back();
        double wall = seconds(*last - start);
        double applied = count * kMetricsPerMessage / wall;
        bool keeps = lag <= 100ms;
        std::printf("%12.0f %12.0f %11.1f ms %10s %10.0f %%\n", rate * kMetricsPerMessage, applied,
            seconds(lag) * 1000, keeps ? "yes" : "no",
            100 * (cpuSeconds(brokerPid(brokerFolder)) - brokerBefore) / wall);
        if (keeps)
            best = std::max(best, applied);
        if (!keeps && !quick)
            break;
    }
    std::printf("Highest rate applied without falling behind: %.0f metrics/s\n", best);

    std::vector<double> births;
    for (int round = 1; round <= (quick ? 3 : 20); ++round) {
        auto value = -round;
        auto start = Clock::now();
        node.birth(value, 999);
        if (auto done = shown(panel, value, 10s))
            births.push_back(seconds(*done - start) * 1000);
    }
    std::sort(births.begin(), births.end());
    if (!births.empty())
        std::printf("\nBirth of 1,000 metrics to state: %zu births, median %.2f ms, max %.2f ms\n",
            births.size(), births[births.size() / 2], births.back());

    node.birth(0, 0);
    shown(panel, 0, 10s);
    latency(
        panel, [&node](int32_t value) { return node.data(value, 0); }, quick, "Sparkplug B publish to state");
}

// A process's memory in MB: resident now, or its peak since the peak was last reset.
double processMegabytes(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::stod(line.substr(std::strlen(field))) / 1024;
    }
    return 0;
}

// Bursts of NDATA of 100 metrics, as fast as the node sends them, to a bobbin-panel
// process and to mosquitto_sub on the same stream: the rate each takes them at, from the
// first message on the wire to its last applied (the panel) or received (mosquitto_sub),
// and the panel's peak memory over its idle size.
void bursts(const std::string& program, const fs::path& project, uint16_t port, bool quick)
{
    constexpr int kMetricsPerMessage = 100;
    std::printf(
        "\nSparkplug B bursts of NDATA of %d metrics, a bobbin-panel process beside mosquitto_sub on the "
        "same stream\n",
        kMetricsPerMessage);
    std::printf("%9s %14s %14s %7s %11s %11s %10s\n", "messages", "wire msgs/s", "panel msgs/s", "ratio",
        "panel Mm/s", "peak +MB", "let go");
    std::vector<int> sizes { 20000, 60000 };
    if (quick)
        sizes = { 2000 };
    for (auto count : sizes) {
        sim::TempFolder state;
        auto panel = startPanelProcess(
            program, project, port, 1, { "--sparkplug", "Bench/Node", "--state-dir", state.path().string() });
        auto live = [&] {
            auto got = json::parse(panelState(panel.port), nullptr, /*allow_exceptions=*/false);
            return got.is_object() && got.contains("live") && got["live"].is_object() ? got["live"]
                                                                                      : json::object();
        };
        auto counter = [&] { return Panel::counter(panelState(panel.port)); };
        auto deadline = Clock::now() + 10s;
        while (!live().value("following", false) && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        SparkplugNode node(port);
        node.birth(0, kMetricsPerMessage - 1);
        while (counter() != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        auto idle = processMegabytes(panel.pid, "VmRSS:");
        // Resets the peak to what is resident now.
        std::ofstream(std::string("/proc/") + std::to_string(panel.pid) + "/clear_refs") << "5";
        Subscriber subscriber(port, "spBv1.0/Bench/NDATA/Node", count);
        for (int i = 1; i <= count; ++i) {
            while (!node.data(i, kMetricsPerMessage - 1))
                std::this_thread::sleep_for(10us);
        }
        std::optional<double> applied;
        auto until = Clock::now() + 60s;
        while (Clock::now() < until) {
            auto now = unixSeconds();
            if (counter() == count) {
                applied = now;
                break;
            }
            if (live().value("overruns", 0) > 0)
                break;
            std::this_thread::sleep_for(2ms);
        }
        auto peak = processMegabytes(panel.pid, "VmHWM:") - idle;
        auto letGo = live().value("overrun", 0);
        auto times = subscriber.times();
        ::kill(panel.pid, SIGTERM);
        ::waitpid(panel.pid, nullptr, 0);
        ::close(panel.output);
        if (times.size() < 2) {
            std::printf("%9d  mosquitto_sub received %zu\n", count, times.size());
            continue;
        }
        double wire = static_cast<double>(times.size() - 1) / (times.back() - times.front());
        if (!applied) {
            std::printf("%9d %14.0f %14s %7s %11s %11.1f %10d\n", count, wire, "-", "-", "-", peak, letGo);
            continue;
        }
        double taken = (count - 1) / (*applied - times.front());
        std::printf("%9d %14.0f %14.0f %7.2f %11.2f %11.1f %10d\n", count, wire, taken, taken / wire,
            taken * kMetricsPerMessage / 1e6, peak, letGo);
    }
}

// How soon the panel notices a broker that stops answering (SIGSTOP) or dies (SIGKILL).
void lossDetection(const fs::path& project, const fs::path& brokerFolder, uint16_t port)
{
    Panel panel(project, port, "bench/loss");
    // Milliseconds from the signal until the state no longer says connected, or -1 when that takes
    // longer than 15 s. It first waits for a connection, because the previous round ended with a
    // lost one.
    auto measure = [&](int signal) {
        panel.liveShows([](const json& live) { return live.value("connected", false); }, 10s);
        std::this_thread::sleep_for(300ms);
        broker::signal(brokerFolder, signal);
        auto start = Clock::now();
        // The default of true keeps a state without the field from passing as a noticed loss.
        bool noticed = panel.liveShows([](const json& live) { return !live.value("connected", true); }, 15s);
        return noticed ? seconds(Clock::now() - start) * 1000 : -1.0;
    };
    std::vector<double> stopped;
    for (int round = 0; round < 3; ++round) {
        stopped.push_back(measure(SIGSTOP));
        // Lets the stopped broker run on, so that the panel can connect again for the next round.
        broker::signal(brokerFolder, SIGCONT);
    }
    // Measured last, since a killed broker can't be continued; the restart puts a new one in its
    // place.
    auto killed = measure(SIGKILL);
    broker::restart(brokerFolder);
    std::printf("\nLoss noticed: broker stopped (SIGSTOP) after %.0f, %.0f, %.0f ms; killed (SIGKILL) after "
                "%.0f ms\n",
        stopped[0], stopped[1], stopped[2], killed);
}

}

int main(int argc, char** argv)
{
    bool quick = false;
    std::string only;
    std::string program = BOBBIN_PANEL_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--quick")
            quick = true;
        else if (arg == "--panel" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else {
            std::cerr << "usage: bobbin_live_bench [--quick] [--panel PATH] "
                         "[--only throughput|latency|fanout|names|outbox|sparkplug|bursts|loss]\n";
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        sim::TempFolder brokerFolder;
        sim::TempFolder project;
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", project.path(), fs::copy_options::recursive);
        auto ports = broker::start(brokerFolder.path());
        struct Stop {
            const fs::path& folder;
            ~Stop() { broker::stop(folder); }
        } stop { brokerFolder.path() };
        auto runs = [&](const char* part) { return only.empty() || only == part; };
        if (runs("throughput")) {
            throughput(project.path(), brokerFolder.path(), ports.open, quick, 1);
            throughput(project.path(), brokerFolder.path(), ports.open, quick, 0);
        }
        if (runs("latency"))
            latency(project.path(), ports.open, quick);
        if (runs("fanout"))
            fanOut(program, project.path(), brokerFolder.path(), ports.open, quick);
        if (runs("names"))
            names(project.path(), ports.open, quick);
        if (runs("outbox"))
            outbox(project.path(), ports.open, quick);
        if (runs("sparkplug"))
            sparkplug(project.path(), brokerFolder.path(), ports.open, quick);
        if (runs("bursts"))
            bursts(program, project.path(), ports.open, quick);
        if (runs("loss"))
            lossDetection(project.path(), brokerFolder.path(), ports.open);
    } catch (const std::exception& error) {
        std::cerr << "bobbin_live_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
