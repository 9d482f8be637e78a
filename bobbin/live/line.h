#pragma once

// The panel's live line: the line's messages become updates for the panel's UI thread, and
// what the screen and the bench send out becomes publications. Messages are taken on the
// client's network thread, read there (see contract.h) and handed to the UI thread in
// batches, in the order they came, so that an update is always applied whole between two
// events. A batch goes at once after a quiet spell, and otherwise kBatchSpacing after the
// one before: the UI thread builds the panel's state afresh after each, which costs far
// more than applying a message. Every publication waits in an Outbox until the broker has
// acknowledged it, and goes out in order, again after a reconnection when it was not
// acknowledged before; with a journal it outlives the panel.

#include <bobbin/live/contract.h>
#include <bobbin/live/dialect.h>
#include <bobbin/live/mqtt_client.h>
#include <bobbin/live/outbox.h>
#include <bobbin/live/sparkplug_host.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace live {

// What the line changes on the panel. Every member runs on the panel's UI thread.
class LineTarget {
public:
    virtual ~LineTarget() = default;
    // Taken by value: the line hands each update over once, moved.
    virtual void apply(Update update) = 0;
    // A message that changed nothing, and why.
    virtual void refused(const std::string& topic, const std::string& reason) = 0;
    // The connection came (`why` empty) or went.
    virtual void connectionChanged(bool connected, const std::string& why) = 0;
    // The broker answered every subscription of the connection: `refusals` are those it
    // refused, "TOPIC: reason" each. While any is refused the panel does not follow the
    // whole line.
    virtual void following(const std::vector<std::string>& refusals) = 0;
    // A publication that will never go out, and why.
    virtual void dropped(const std::string& topic, const std::string& reason) = 0;
    // Messages of the line were let go (the UI thread fell behind by more than the
    // hand-over holds): the panel no longer follows the line until the broker has handed
    // over its retained state again, which following() tells.
    virtual void overrun(const std::string& why) = 0;
    // Everything of one batch has been applied, in order.
    virtual void batchApplied() = 0;
};

struct LineOptions {
    BrokerAddress broker;
    std::string prefix { "bobbin" };
    std::string panelId;
    std::optional<std::string> caFile;
    std::optional<Login> login;
    // The alarm questions the line may answer.
    std::vector<AlarmPair> alarmPairs;
    // Where the outbox is kept across restarts; in memory only when empty.
    std::optional<std::filesystem::path> journal;
    // Sparkplug B in place of the plain contract: the node (or device) the panel follows
    // as a host application, the panel id its host id. The prefix does not serve then.
    std::optional<sparkplug::Target> sparkplug;
};

struct LineStatus {
    bool connected { false };
    std::string broker;
    std::string prefix;
    std::string panelId;
    uint64_t received { 0 };
    uint64_t rejected { 0 };
    // Messages let go past the hand-over's bound; how many times the panel stopped
    // following the line for it.
    uint64_t overrun { 0 };
    uint64_t overruns { 0 };
    std::size_t queued { 0 };
    // Publications that never went out: beyond the outbox's bound, or refused by the
    // client or the broker; the latest reason.
    uint64_t dropped { 0 };
    std::string dropReason;
    // How many the journal brought from the panel's last run.
    std::size_t restored { 0 };
    // When the connection last came or went (or the line started).
    std::chrono::system_clock::time_point since;
    // Why the connection is down, when it is.
    std::string problem;
    // Which contract the line speaks: "plain" or "sparkplug"; with Sparkplug, what it
    // follows and what it knows of the node.
    std::string contract { "plain" };
    std::optional<sparkplug::Target> target;
    sparkplug::NodeStatus node;
};

class Line {
public:
    // Runs a task on the panel's UI thread, in the order posted.
    using Post = std::function<void(std::function<void()>)>;

    static constexpr std::chrono::milliseconds kBatchSpacing { 2 };
    // What may wait for the UI thread, in the line's messages and in bytes (about: what
    // their readings hold). Past either, what comes is let go, counted, and the panel stops
    // following the line until the UI thread has caught up and the broker has said the
    // line's state again (a Sparkplug node is asked for a rebirth).
    static constexpr std::size_t kHandOverMessages = 20000;
    static constexpr std::size_t kHandOverBytes = 16 * 1024 * 1024;

    // Throws std::runtime_error when the client's options or the journal cannot serve.
    Line(LineOptions options, LineTarget& target, Post post);
    ~Line();

    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    void start();
    void stop();

    // What the screen sent out through the runtime.
    void written(const std::string& name, const host::Variant& value);
    void selected(int32_t screen);
    void reported(const ErrorReport& report);
    // A change made on the panel's bench, for every panel on the line.
    void share(const Update& update);

    LineStatus status() const;
    // A topic as refusals quote it.
    std::string quoted(std::string_view topic) const { return m_dialect->quoted(topic); }

private:
    struct Connection {
        bool connected { false };
        std::string why;
    };
    struct Following {
        std::vector<std::string> refusals;
    };
    struct Dropped {
        std::string topic;
        std::string reason;
    };
    // A message refused, with its topic, which the refusal quotes.
    struct Refusal {
        std::string topic;
        std::string reason;
    };
    struct Overrun {
        std::string why;
    };
    // An update stands alone, as small as it can be: a message of the line brings many.
    using Arrival = std::variant<Update, Refusal, Connection, Following, Dropped, Overrun>;

    void onConnected();
    void onPublished(int id, const std::string& refusal);
    void onSubscribed(const std::vector<std::string>& refusals);
    // Hands what waits to the client, in order, while it takes it. Called with m_mutex held.
    void flush();
    void drop(const std::string& topic, const std::string& reason);
    void onLost(const std::string& why);
    void onMessage(std::string_view topic, std::string_view payload);
    // Whether a message of `bytes` fits the hand-over; past its bound, starts letting go.
    // Called with m_mutex held.
    bool fits(std::size_t bytes);
    // Called with m_mutex held.
    void arrive(Arrival arrival);
    // Posts a batch, or has the pacer post it, for what arrived. Called with m_mutex held.
    void due();
    void deliver();
    // Posts the waiting batch when its time comes.
    void pace();
    void send(Publication publication);
    // Hands a publication to the client at once, outside the outbox.
    void say(const Publication& publication);

    std::unique_ptr<Dialect> m_dialect;
    std::string m_panelId;
    std::string m_broker;
    LineTarget& m_target;
    Post m_post;
    std::unique_ptr<MqttClient> m_client;

    mutable std::mutex m_mutex;
    std::vector<Arrival> m_arrived;
    // The batch the UI thread takes; swapped with m_arrived, so that neither reallocates
    // once grown. On the UI thread only.
    std::vector<Arrival> m_batch;
    // What waits in m_arrived, in messages and about in bytes.
    std::size_t m_arrivedMessages { 0 };
    std::size_t m_arrivedBytes { 0 };
    // Past the hand-over's bound: messages are let go until the UI thread has taken all.
    bool m_overrun { false };
    // For each line topic, the latest retained publication of the panel's own that waits
    // in the outbox, by serial: until the broker has it, what the broker says of that
    // topic is older, and the panel's word stands in its place.
    std::unordered_map<std::string, uint64_t> m_ownWord;
    // Whether the outbox may send on this connection.
    bool m_open { false };
    // Whether a batch is posted and not yet taken; when the last one was taken.
    bool m_posted { false };
    std::chrono::steady_clock::time_point m_lastBatch {};
    std::condition_variable m_batchDue;
    // Whether the pacer waits for a batch's time (and not for something to arrive).
    bool m_pacerTimed { false };
    bool m_stopping { false };
    std::thread m_pacer;
    bool m_connected { false };
    std::unique_ptr<Outbox> m_outbox;
    // Publications the client or the broker refused.
    uint64_t m_refusedCount { 0 };
    LineStatus m_status;
};

}
