// panel_soak: the panel's server under abuse, measured from outside. Starts bobbin-panel
// on a free loopback port and measures an honest request's latency (p50 and p99), idle,
// beside 60 event streams and beside 60 slow clients, and the panel's resident memory
// after each kind of abuse, and after 3,000 panel switches (each one ends the screen instance
// and creates the next) on a panel of its own. Run by hand or by `make bench`:
//
//   build/bench/panel_soak [--panel build/bobbin-panel] [--seconds 3] [--mixed-minutes 10]
//                          [--switches-only]
//
// With --mixed-minutes it runs the mixed soak instead (mixedSoak below), with
// --switches-only the panel switches alone.

#include "loopback_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using loopback::Client;
using loopback::request;

// The longest wait for one answer. In the latency runs, a request that gets none within it counts
// as unanswered.
constexpr auto kAnswer = 10s;
// Shared by the event streams and the slow clients of the latency table, so that both rows stand
// for the same number of connections.
constexpr int kAbusers = 60;

// The pid serves to read the memory and to stop the process. A port of 0 means that no address was
// read, which callers check before they go on.
struct Panel {
    pid_t pid { -1 };
    int port { 0 };
};

// Starts the panel and reads the port from the address it prints.
Panel startPanel(const std::string& program)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    Panel panel;
    panel.pid = fork();
    if (panel.pid == 0) {
        // The child's standard output becomes the pipe. Both original descriptors are closed, so
        // that the pipe ends when the panel does.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Port 0 lets the system choose a free port, which the parent then learns from the output.
        // The cast gives the variable argument list a real null pointer at its end.
        execl(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit skips the exit handlers and
        // the stdio buffers copied from the parent, which would otherwise be written twice.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the output if
    // the child exited without printing.
    close(out[1]);
    std::string printed;
    char chunk[256];
    ssize_t got;
    // The line may arrive in pieces, so reading goes on until a newline, the end of the output or
    // an error.
    while (printed.find('\n') == std::string::npos && (got = read(out[0], chunk, sizeof chunk)) > 0)
        printed.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    auto colon = printed.rfind(':');
    if (colon != std::string::npos)
        panel.port = std::atoi(printed.c_str() + colon + 1);
    return panel;
}

// Requests without a good answer are only counted; they are not in the percentiles, so both
// figures have to be read together.
struct Latencies {
    std::vector<double> milliseconds;
    int unanswered { 0 };

    // Sorts in place, so the order of arrival is lost after the first call. With 200 values, p =
    // 0.5 takes element 100, counted from 0; without values the result is 0.
    double percentile(double p)
    {
        if (milliseconds.empty())
            return 0;
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds[std::min(
            milliseconds.size() - 1, static_cast<std::size_t>(p * static_cast<double>(milliseconds.size())))];
    }
};

// Honest requests on one kept-alive connection, one every 2 ms for `duration`.
Latencies measure(int port, const std::function<std::string(int)>& text, std::chrono::seconds duration)
{
    Latencies latencies;
    auto client = Client::connect(port);
    auto end = Clock::now() + duration;
    // The end is checked only between requests, so a run can outlast `duration` by the wait for
    // its last answer.
    for (int i = 0; Clock::now() < end; ++i) {
        auto start = Clock::now();
        auto answer = client && client->send(text(i)) ? client->receive(kAnswer) : std::nullopt;
        // A status of 300 or more counts as unanswered too. The new connection matters after a
        // timeout: on the old one, a late answer would be taken for the answer to the next
        // request.
        if (!answer || answer->status >= 300) {
            ++latencies.unanswered;
            client = Client::connect(port);
            continue;
        }
        latencies.milliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(2ms);
    }
    return latencies;
}

// Runs `abuse` on a thread of its own while `duration` passes; `stop` ends it.
class Background {
public:
    // The thread uses this object's own flag, so the object must stay where it is; mixedSoak
    // therefore holds its instances through unique_ptr.
    explicit Background(std::function<void(const std::atomic<bool>& stop)> abuse)
        : m_thread([this, abuse = std::move(abuse)] { abuse(m_stop); })
    {
    }
    // Waits until `abuse` returns, so every function passed in has to look at `stop` often. What
    // it refers to must outlive this object.
    ~Background()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread, and so initialized before it: the thread reads the flag as soon
    // as it starts.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// The reads run for the full duration and then the writes do, so one row takes about twice
// `duration`.
void printLatency(const char* situation, int port, std::chrono::seconds duration)
{
    auto reads = measure(
        port, [port](int) { return request("GET", "/api/state", port); }, duration);
    // Each answer changes the state, so that every event stream carries it.
    auto writes = measure(
        port,
        [port](int i) {
            return request("POST", "/api/alarm", port,
                R"({"screen":1104,"mode":0,"faults":)" + std::to_string(i % 2) + R"(,"warnings":0})");
        },
        duration);
    std::printf("| %-26s | %8.2f ms | %8.2f ms | %8.2f ms | %8.2f ms | %zu, %d unanswered |\n", situation,
        reads.percentile(0.5), reads.percentile(0.99), writes.percentile(0.5), writes.percentile(0.99),
        reads.milliseconds.size() + writes.milliseconds.size(), reads.unanswered + writes.unanswered);
}

void printMemory(const char* after, const Panel& panel)
{
    // The reading is in KiB; dividing by 1024 gives the MB of the table.
    std::printf(
        "| %-42s | %7.1f MB |\n", after, static_cast<double>(loopback::residentKiB(panel.pid)) / 1024);
}

// `count` clients from the addresses `prefix`1, 2, ... that send one header line a second,
// never the end of the headers; cut off, they come back.
void slowClients(int port, std::size_t count, const std::string& prefix, const std::atomic<bool>& stop)
{
    // All slots start empty, so the first turn of the loop opens every connection the same way as
    // it later replaces a lost one.
    std::vector<std::optional<Client>> clients(count);
    while (!stop) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // A failed send shows that the server has cut the client off. It comes back from the
            // same address with a new request line, and its next header line follows a turn later.
            if (!clients[i] || !clients[i]->send("X-Slow: 1\r\n")) {
                clients[i] = Client::connect(port, prefix + std::to_string(1 + i));
                if (clients[i])
                    clients[i]->send("GET /api/state HTTP/1.1\r\n");
            }
        }
        // The one-second pause is cut into tenths so that the destructor of Background does not
        // wait a whole second for the thread.
        for (int wait = 0; wait < 10 && !stop; ++wait)
            std::this_thread::sleep_for(100ms);
    }
}

// Switches the panel `count` times, one request after another on one connection.
void switchPanel(int port, int count)
{
    auto client = Client::connect(port);
    for (int i = 0; client && i < count; ++i) {
        // The next switch is sent only after the answer to this one, or after the wait for it has
        // run out, so they do not pile up.
        client->send(request("POST", "/api/panel", port, "{}"));
        client->receive(kAnswer);
    }
}

bool stopPanel(const Panel& panel)
{
    // waitpid has no time limit and also reaps the child. Only a panel that exits by itself with
    // status 0 counts as stopped well; one killed by the signal does not.
    kill(panel.pid, SIGTERM);
    int status = 0;
    waitpid(panel.pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// On a fresh panel, so that nothing else measured stands in its figures.
bool measureSwitches(const std::string& program)
{
    auto panel = startPanel(program);
    if (panel.port <= 0)
        return false;
    std::this_thread::sleep_for(500ms);
    std::printf("\nResident memory of a fresh panel switched again and again (POST /api/panel)\n\n"
                "| %-42s | %10s |\n|---|---|\n",
        "after", "RSS");
    printMemory("start", panel);
    // Readings after 3,000, 6,000 and 9,000 switches in total show whether memory levels off or
    // grows with every round.
    for (int round = 1; round <= 3; ++round) {
        switchPanel(panel.port, 3000);
        auto after = std::to_string(3 * round) + ",000 panel switches";
        printMemory(after.c_str(), panel);
    }
    return stopPanel(panel);
}

// The depth counts the arrays inside the object: nested(2) gives {"key":[[]]}.
std::string nested(int depth)
{
    return "{\"key\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}

// Bytes received on a set of event streams, read as a browser reads them, a few of them
// closed and opened again every second.
struct StreamReaders {
    // Atomic because the stream thread adds to it while the honest client's loop reads it.
    std::atomic<long long> bytes { 0 };
    std::atomic<long long> reopened { 0 };
};

// The mixed soak: for `minutes`, beside 20 event streams (5 of them new each second), 4
// clients looping on the trace and 4 on the recording, a client posting as fast as it is
// answered and 30 slow clients, an honest client sends a GET or a POST every 10 ms on its
// own connection. Prints, each minute, the honest latencies, the memory and the bytes each
// stream received per POST.
int mixedSoak(const Panel& panel, int minutes)
{
    int port = panel.port;
    StreamReaders streams;
    std::atomic<long long> posts { 0 };
    // Declared after the counters its threads write to, so that it is destroyed, and the threads
    // joined, before they are.
    std::vector<std::unique_ptr<Background>> abuse;
    abuse.push_back(std::make_unique<Background>([&, port](const std::atomic<bool>& stop) {
        std::vector<std::optional<Client>> open(20);
        auto last = Clock::now();
        for (int turn = 0; !stop; ++turn) {
            // One thread serves all 20 streams in turn. An empty slot is opened again from its own
            // address, then a little is read from each open stream.
            for (std::size_t i = 0; i < open.size(); ++i) {
                if (!open[i]) {
                    open[i] = Client::connect(port, "127.0.11." + std::to_string(1 + i));
                    if (open[i])
                        open[i]->send(request("GET", "/api/events", port));
                    ++streams.reopened;
                }
                if (open[i])
                    streams.bytes += static_cast<long long>(open[i]->readSome(1, 2ms).size());
            }
            // Once a second, five neighbouring slots are emptied, which closes their streams; the
            // next turn opens them again. The start moves with `turn` and wraps round: turn 58
            // empties slots 18, 19, 0, 1 and 2.
            if (Clock::now() - last > 1s) {
                last = Clock::now();
                for (std::size_t i = 0; i < 5; ++i)
                    open[(static_cast<std::size_t>(turn) + i) % open.size()].reset();
            }
            std::this_thread::sleep_for(1ms);
        }
    }));
    for (int reader = 0; reader < 8; ++reader) {
        abuse.push_back(std::make_unique<Background>([port, reader](const std::atomic<bool>& stop) {
            auto client = Client::connect(port, "127.0.12." + std::to_string(1 + reader));
            auto path = reader < 4 ? "/api/trace" : "/api/recording";
            while (!stop) {
                if (!client || !client->send(request("GET", path, port)) || !client->receive(kAnswer))
                    client = Client::connect(port, "127.0.12." + std::to_string(1 + reader));
            }
        }));
    }
    abuse.push_back(std::make_unique<Background>([port, &posts](const std::atomic<bool>& stop) {
        auto client = Client::connect(port, "127.0.13.1");
        // The remainder makes each post differ from the one before it. Only answered posts are
        // counted; any failure leads to a new connection instead.
        for (int i = 0; !stop; ++i) {
            if (!client
                || !client->send(request("POST", "/api/alarm", port,
                    R"({"screen":1105,"mode":0,"faults":)" + std::to_string(i % 7) + R"(,"warnings":0})"))
                || !client->receive(kAnswer))
                client = Client::connect(port, "127.0.13.1");
            else
                ++posts;
        }
    }));
    abuse.push_back(std::make_unique<Background>(
        [port](const std::atomic<bool>& stop) { slowClients(port, 30, "127.0.14.", stop); }));

    std::printf("Mixed soak, %d minutes: the honest client beside 20 streams (5 new a second), 4 trace and "
                "4 recording readers, a POST flood and 30 slow clients\n\n",
        minutes);
    std::printf("| minute | GET p50 | GET p99 | POST p50 | POST p99 | unanswered | RSS | bytes per stream "
                "per POST |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    auto client = Client::connect(port, "127.0.15.1");
    for (int minute = 1; minute <= minutes; ++minute) {
        Latencies reads;
        Latencies writes;
        // The counters run through the whole soak, so each minute keeps their values at its start
        // and works with the differences.
        auto bytesBefore = streams.bytes.load();
        auto postsBefore = posts.load();
        auto end = Clock::now() + 60s;
        for (int i = 0; Clock::now() < end; ++i) {
            // Even turns are GETs and odd turns POSTs. As i is odd for a POST, i % 3 runs 1, 0, 2,
            // 1, so each one changes the value the client sent before.
            bool post = i % 2 == 1;
            auto text = post
                ? request("POST", "/api/alarm", port,
                    R"({"screen":1104,"mode":0,"faults":)" + std::to_string(i % 3) + R"(,"warnings":0})")
                : request("GET", "/api/state", port);
            auto& into = post ? writes : reads;
            auto start = Clock::now();
            auto answer = client && client->send(text) ? client->receive(kAnswer) : std::nullopt;
            if (!answer || answer->status >= 300) {
                ++into.unanswered;
                client = Client::connect(port, "127.0.15.1");
            } else {
                into.milliseconds.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            // Unlike in measure(), the pause also follows a failed request.
            std::this_thread::sleep_for(10ms);
        }
        // The honest client's answered posts are added to the flood's, as both change the state
        // that the streams carry. With 6,000,000 bytes and 1,500 posts in a minute, each of the 20
        // streams got 300,000 bytes, or 200 per post. Without posts the column shows 0.
        auto postsNow = posts.load() - postsBefore + static_cast<long long>(writes.milliseconds.size());
        auto perStream = static_cast<double>(streams.bytes.load() - bytesBefore) / 20;
        std::printf("| %d | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %d | %.1f MB | %.0f |\n", minute,
            reads.percentile(0.5), reads.percentile(0.99), writes.percentile(0.5), writes.percentile(0.99),
            reads.unanswered + writes.unanswered,
            static_cast<double>(loopback::residentKiB(panel.pid)) / 1024,
            postsNow > 0 ? perStream / static_cast<double>(postsNow) : 0.0);
    }
    // Stops and joins every abusing thread before the panel is told to end, so that none of them
    // goes on connecting to a server that is shutting down.
    abuse.clear();
    kill(panel.pid, SIGTERM);
    int status = 0;
    waitpid(panel.pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    std::string program = BOBBIN_PANEL_PROGRAM;
    std::chrono::seconds duration { 3 };
    int mixedMinutes = 0;
    bool switchesOnly = false;
    // An option that takes a value is recognized only when another argument follows it; anything
    // else unknown is passed over in silence.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--switches-only") == 0)
            switchesOnly = true;
        else if (i + 1 < argc && std::strcmp(argv[i], "--panel") == 0)
            program = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--seconds") == 0)
            duration = std::chrono::seconds(std::atoi(argv[++i]));
        else if (i + 1 < argc && std::strcmp(argv[i], "--mixed-minutes") == 0)
            mixedMinutes = std::atoi(argv[++i]);
    }
    // Writing to a connection the server has closed would otherwise kill this process; now the
    // write fails and the client can reconnect. An ignored signal stays ignored across fork and
    // exec, so the panel started below inherits this.
    signal(SIGPIPE, SIG_IGN);
    // Each row shows up when it is finished, even if the output goes to a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Decided before the shared panel starts, as measureSwitches starts and stops its own.
    if (switchesOnly)
        return measureSwitches(program) ? 0 : 1;
    auto panel = startPanel(program);
    if (panel.port <= 0) {
        std::fprintf(stderr, "panel_soak: %s printed no address\n", program.c_str());
        return 1;
    }
    int port = panel.port;
    // Gives the panel half a second after its address appears, so that the start itself stays out
    // of the figures.
    std::this_thread::sleep_for(500ms);
    if (mixedMinutes > 0)
        return mixedSoak(panel, mixedMinutes);

    std::printf("Honest requests on loopback, %lld s each (GET /api/state; POST /api/alarm, run by the UI "
                "thread)\n\n",
        static_cast<long long>(duration.count()));
    std::printf("| %-26s | %11s | %11s | %11s | %11s | %s |\n", "beside", "GET p50", "GET p99", "POST p50",
        "POST p99", "requests");
    std::printf("|---|---|---|---|---|---|\n");
    printLatency("nothing (idle)", port, duration);
    {
        // The block closes these streams before the slow clients begin. The vector is complete
        // before the reading thread starts and outlives it, because `reading` is declared later
        // and so destroyed first.
        std::vector<Client> streams;
        for (int i = 0; i < kAbusers; ++i) {
            if (auto client = Client::connect(port, "127.0.8." + std::to_string(1 + i))) {
                client->send(request("GET", "/api/events", port));
                streams.push_back(std::move(*client));
            }
        }
        // The streams are read as a browser reads them.
        Background reading([&streams](const std::atomic<bool>& stop) {
            // The flag is looked at once per pass over all the streams, so the thread ends only
            // after finishing a pass.
            while (!stop)
                for (auto& stream : streams)
                    stream.readSome(1, 2ms);
        });
        printLatency("60 event streams", port, duration);
    }
    {
        // The clients live inside the thread's function, so leaving the block also closes their
        // connections before memory is measured.
        Background slow(
            [port](const std::atomic<bool>& stop) { slowClients(port, kAbusers, "127.0.9.", stop); });
        printLatency("60 slow clients", port, duration);
    }

    std::printf("\nResident memory of the panel\n\n| %-42s | %10s |\n|---|---|\n", "after", "RSS");
    printMemory("start and the latency runs", panel);
    // Each body holds 30,000 opening and 30,000 closing brackets, 60,008 bytes with the object
    // around them: small in size, but very deep for a parser.
    for (int i = 0; i < 100; ++i)
        loopback::exchange(port, request("POST", "/api/press", port, nested(30000)), kAnswer);
    printMemory("100 bodies nested 30,000 deep", panel);
    for (int i = 0; i < 5; ++i) {
        if (auto big = Client::connect(port)) {
            // The announced length is 50 x 1,048,576 = 52,428,800 bytes, exactly the 50 pieces
            // sent below.
            big->send("POST /api/alarminfo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: 52428800\r\n\r\n");
            std::string megabyte(1 << 20, 'x');
            // Stops at the first piece that cannot be sent, as when the server closes the
            // connection early. No answer is read; the connection closes when `big` goes out of
            // scope.
            for (int sent = 0; sent < 50 && big->send(megabyte); ++sent) { }
        }
    }
    printMemory("5 bodies of 50 MB", panel);
    if (auto client = Client::connect(port)) {
        // The number at the end makes every argument different, so no two of these faults have the
        // same text.
        for (int i = 0; i < 300; ++i) {
            client->send(request("POST", "/api/fault", port,
                R"({"member":"HmiVariables.ReadVariable","arg":")" + std::string(1000, 'a')
                    + std::to_string(i) + "\"}"));
            client->receive(kAnswer);
        }
    }
    printMemory("300 faults with 1 KB arguments", panel);
    if (auto client = Client::connect(port)) {
        // Sent before the curve texts, so that the faults posted above are asked to go before the
        // next reading.
        client->send(request("POST", "/api/fault/clear", port, "{}"));
        client->receive(kAnswer);
        // Each text is 1,000 letters and a number, so all 3,000 differ and no value repeats the
        // one before it.
        for (int i = 0; i < 3000; ++i) {
            client->send(request("POST", "/api/curve", port,
                R"({"value":")" + std::string(1000, 'c') + std::to_string(i) + "\"}"));
            client->receive(kAnswer);
        }
    }
    printMemory("3,000 curve texts of 1 KB (trace)", panel);
    // The same load three times over: memory that is given back or reused stays level between the
    // rounds, while memory kept per closed stream would show as a steady rise.
    for (int round = 1; round <= 3; ++round) {
        std::vector<Client> streams;
        for (int i = 0; i < 70; ++i) {
            if (auto client = Client::connect(port, "127.0.10." + std::to_string(1 + i))) {
                client->send(request("GET", "/api/events", port));
                streams.push_back(std::move(*client));
            }
        }
        // Leaves the server time to write to the open streams, which nobody reads.
        std::this_thread::sleep_for(300ms);
        streams.clear();
        // The server needs a moment to notice the closed connections before its memory is read.
        std::this_thread::sleep_for(100ms);
        auto after = std::to_string(round) + " x 70 event streams, unread, closed";
        printMemory(after.c_str(), panel);
    }

    // The first panel ends before measureSwitches starts another. The result is kept in a variable
    // so that the switches are measured even when this panel ended badly; the exit status is 0
    // only if both ended well.
    bool stopped = stopPanel(panel);
    return measureSwitches(program) && stopped ? 0 : 1;
}
