#pragma once

// The panel's live line: the line's messages become updates for the panel's UI thread, and
// what the screen and the bench send out becomes publications. Messages are taken on the
// client's network thread, read there (see contract.h) and handed to the UI thread in
// batches, in the order they came, so that an update is always applied whole between two
// events. A batch goes at once after a quiet spell, and otherwise kBatchSpacing after the
// one before: the UI thread builds the panel's state afresh after each, which costs far
// more than applying a message. While the broker is away publications wait in an Outbox and go out in order
// once it is back.

#include "live/contract.h"
#include "live/mqtt_client.h"
#include "live/outbox.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace live {

// What the line changes on the panel. Every member runs on the panel's UI thread.
class LineTarget {
public:
    virtual ~LineTarget() = default;
    virtual void apply(const Update& update) = 0;
    // A message that changed nothing, and why.
    virtual void refused(const std::string& topic, const std::string& reason) = 0;
    // The connection came (`why` empty) or went.
    virtual void connectionChanged(bool connected, const std::string& why) = 0;
};

struct LineOptions {
    BrokerAddress broker;
    std::string prefix { "bobbin" };
    std::string panelId;
    std::optional<std::string> caFile;
    std::optional<Login> login;
    // The alarm questions the line may answer.
    std::vector<AlarmPair> alarmPairs;
};

struct LineStatus {
    bool connected { false };
    std::string broker;
    std::string prefix;
    std::string panelId;
    uint64_t received { 0 };
    uint64_t rejected { 0 };
    std::size_t queued { 0 };
    uint64_t dropped { 0 };
    // When the connection last came or went (or the line started).
    std::chrono::system_clock::time_point since;
    // Why the connection is down, when it is.
    std::string problem;
};

class Line {
public:
    // Runs a task on the panel's UI thread, in the order posted.
    using Post = std::function<void(std::function<void()>)>;

    static constexpr std::chrono::milliseconds kBatchSpacing { 2 };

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
    const Contract& contract() const { return m_contract; }

private:
    struct Connection {
        bool connected { false };
        std::string why;
    };
    struct Message {
        std::string topic;
        Reading reading;
    };
    using Arrival = std::variant<Message, Connection>;

    void onConnected();
    void onLost(const std::string& why);
    void onMessage(std::string_view topic, std::string_view payload);
    // Called with m_mutex held.
    void arrive(Arrival arrival);
    void deliver();
    // Posts the waiting batch when its time comes.
    void pace();
    void send(Publication publication);

    Contract m_contract;
    std::string m_panelId;
    std::string m_broker;
    LineTarget& m_target;
    Post m_post;
    std::unique_ptr<MqttClient> m_client;

    mutable std::mutex m_mutex;
    std::vector<Arrival> m_arrived;
    // Whether a batch is posted and not yet taken; when the last one was taken.
    bool m_posted { false };
    std::chrono::steady_clock::time_point m_lastBatch {};
    std::condition_variable m_batchDue;
    bool m_stopping { false };
    std::thread m_pacer;
    // Publications go straight out only while this is set: after a reconnection it is set
    // once the outbox has gone out, so that nothing overtakes what waited.
    bool m_online { false };
    Outbox m_outbox;
    LineStatus m_status;
};

}
