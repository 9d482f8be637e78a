#pragma once

// The line on a Modbus TCP server: a thread of its own polls what the map names, one
// cycle every period, and hands what changed to the panel's UI thread; the screen's
// writes wait in an outbox and go out in order between the cycles. Nothing here blocks
// the UI thread: every request has the map's timeout, and the UI thread only posts
// writes and reads a copy of the status.
//
// A cycle reads the plan's requests (plan.h) one after the other. A request that fails
// leaves its fields unread: their variables stale, their queries withheld, and the
// cycle's problem names why (a Modbus exception with its code and range, a unit that does
// not answer, an answer libmodbus refuses). A lost connection is tried again after 1, 2, 4
// and then every 5 seconds.
//
// A write is sent once and its answer read; one that times out is sent once more, and
// after a second timeout, or an exception, it is dropped, counted and said. While the
// server is away writes wait, in order, at most live::Outbox::kCapacity of them.

#include <bobbin/modbus/map.h>
#include <bobbin/modbus/plan.h>

#include <bobbin/live/contract.h>
#include <bobbin/live/outbox.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace modbus {

// A server's address, as tcp://HOST:PORT (502 when left out); an IPv6 host in brackets.
struct Endpoint {
    std::string host;
    uint16_t port { 502 };

    static std::optional<Endpoint> parse(std::string_view text, std::string& problem);
    std::string text() const;
};

// What one cycle found, for the UI thread.
struct Cycle {
    // Values read that changed, or that were read again after a failure: SetVariable,
    // SetAlarm and HeaderState.
    std::vector<live::Update> updates;
    // Answers that are no value of their field's type, "NAME: reason", once each until
    // the answer changes.
    std::vector<std::string> refusals;
    // What this cycle could not read.
    std::set<std::string> staleVariables;
    std::set<wire::AlarmQuery> failedQueries;
    // Why not everything was read; empty when it was.
    std::string problem;
    std::chrono::microseconds time { 0 };
};

// What the poller tells the panel. Every member runs on the UI thread.
class PollTarget {
public:
    virtual ~PollTarget() = default;
    virtual void connectionChanged(bool connected, const std::string& why) = 0;
    virtual void cycled(const Cycle& cycle) = 0;
    // A write that will never go out, and why.
    virtual void dropped(const std::string& what, const std::string& reason) = 0;
    // A line for the trace.
    virtual void note(const std::string& text) = 0;
};

struct PollerStatus {
    bool connected { false };
    std::string server;
    int unit { 1 };
    std::vector<int> units;
    std::chrono::milliseconds period { 0 };
    // The last cycle's time and how many have run.
    std::optional<std::chrono::microseconds> lastCycle;
    uint64_t cycles { 0 };
    uint64_t requests { 0 };
    uint64_t rejected { 0 };
    std::size_t queued { 0 };
    uint64_t written { 0 };
    uint64_t dropped { 0 };
    std::string dropReason;
    std::size_t restored { 0 };
    std::chrono::system_clock::time_point since;
    std::string problem;
};

class Poller {
public:
    using Post = std::function<void(std::function<void()>)>;

    // Throws std::runtime_error when the journal cannot serve.
    Poller(Endpoint server, Map map, PollTarget& target, Post post,
        std::optional<std::filesystem::path> journal = {});
    ~Poller();

    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    void start();
    void stop();

    // What the screen sent out through the runtime; from any thread.
    void written(const std::string& name, const host::Variant& value);
    void selected(int32_t screen);

    PollerStatus status() const;
    const Map& map() const { return m_map; }

private:
    struct Context;
    enum class Outcome { Done, Failed, Lost };

    void run();
    bool connect(Context& context);
    void lose(Context& context, const std::string& why);
    void sendWrites(Context& context);
    Outcome sendWrite(Context& context, const live::Publication& publication, std::string& problem);
    void poll(Context& context);
    void queue(const std::string& what, const Field& field, const host::Variant& value);
    void drop(const std::string& what, const std::string& reason);
    // Why a request failed, from libmodbus's errno; whether the connection is lost.
    std::string problemOf(int error, const Request& request, bool& lost) const;

    Endpoint m_server;
    Map m_map;
    PollTarget& m_target;
    Post m_post;
    // The fields of the map in one list, in the order variables, alarms (faults, then
    // warnings), header present, number, machine; and the reads that cover them.
    std::vector<Field> m_fields;
    Plan m_plan;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping { false };
    std::unique_ptr<live::Outbox> m_outbox;
    PollerStatus m_status;
    std::thread m_thread;

    // The poller thread's own: what was last handed over, and the refusals said.
    std::map<std::string, host::Variant> m_lastValues;
    std::map<wire::AlarmQuery, wire::AlarmAnswer> m_lastAnswers;
    std::optional<live::HeaderState> m_lastHeader;
    std::map<std::string, std::string> m_lastRefusals;
};

}
