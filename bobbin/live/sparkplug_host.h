#pragma once

// The panel as a Sparkplug B host application following one edge node, or one device of
// it: the node's births, data and deaths read into the line's updates, and the commands
// the panel sends written as NCMD (DCMD for a device). Pure: it holds what the node has
// said since its birth and is told every message in the order the broker gave them.
//
// Nothing counts before a birth: a node whose birth the panel has not seen (it came before
// the panel, or a message was lost since) is asked for one, and what it sends meanwhile is
// refused. Every message of a node carries the next `seq` (0 to 255, counted over the
// node's and all its devices' messages); a gap, a metric by an alias or name the birth did
// not give, or a datatype other than the birth's means that something was missed: the node
// counts as not current until it is born again. A death (NDEATH with the bdSeq of the
// last birth, or DDEATH of the device) takes the line offline.

#include <bobbin/live/contract.h>
#include <bobbin/live/outbox.h>
#include <bobbin/live/sparkplug_metrics.h>
#include <bobbin/live/sparkplug_payload.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace live::sparkplug {

inline constexpr std::string_view kNamespace = "spBv1.0";

// What the panel follows: GROUP/EDGE_NODE or GROUP/EDGE_NODE/DEVICE.
struct Target {
    std::string group;
    std::string edgeNode;
    std::optional<std::string> device;

    // The target `text` names, or nothing with the reason in `problem`.
    static std::optional<Target> parse(std::string_view text, std::string& problem);
    std::string text() const;
};

// What one message comes to: the updates in order, the refusals (each counted), and
// whether the node should be asked for a rebirth.
struct Heard {
    std::vector<Update> updates;
    std::vector<std::string> refusals;
    bool askRebirth { false };
};

// What the panel knows of the node, for the state.
struct NodeStatus {
    bool born { false };
    std::optional<uint64_t> bdSeq;
    // The birth's timestamp, in milliseconds since 1970.
    std::optional<uint64_t> birthTime;
    std::optional<uint64_t> seq;
    // The rebirths the panel asked the node for since it started.
    uint64_t rebirthsAsked { 0 };
};

class Host {
public:
    // `alarmPairs` are the queries the line may answer.
    Host(Target target, std::string hostId, std::vector<AlarmPair> alarmPairs);

    // The host id `id` as STATE names it: one topic level, no wildcards.
    static std::optional<std::string> hostIdProblem(std::string_view id);

    const Target& target() const { return m_target; }
    const std::string& hostId() const { return m_hostId; }
    // The node's births, data and deaths, and those of all its devices, since every one
    // of them counts in seq.
    std::vector<std::string> subscriptions() const;
    std::string stateTopic() const;
    static std::string statePayload(bool online, uint64_t timestamp);
    // The commands' topic: NCMD of the node, or DCMD of the device.
    std::string commandTopic() const;
    std::string nodeCommandTopic() const;
    // A topic below spBv1.0/GROUP, as refusals quote it.
    std::string quoted(std::string_view topic) const;

    // A new connection: nothing the node said before counts.
    void connectionStarted();
    Heard read(std::string_view topic, std::string_view payload);
    // Messages of the node were let go unread: nothing counts until it is born again.
    void missed();
    NodeStatus status() const;

    // The payloads of the panel's commands, each stamped `now` (milliseconds since 1970).
    static std::string rebirthPayload(uint64_t now);
    static std::string writePayload(const std::string& variable, const host::Variant& value, uint64_t now);
    static std::string selectPayload(int32_t screen, uint64_t now);
    static std::string reportPayload(const ErrorReport& report, uint64_t now);

private:
    enum class Kind { NodeBirth, NodeData, NodeDeath, DeviceBirth, DeviceData, DeviceDeath, Other };
    struct Known {
        std::string name;
        DataType type { DataType::Unknown };
        Meaning meaning;
        std::optional<uint64_t> timestamp;
    };
    // The last word on each count of each query, null included.
    struct AlarmCounts {
        std::optional<Value> faults;
        std::optional<Value> warnings;
    };

    Kind kindOf(std::string_view topic, bool& ours) const;
    // Whether `seq` is the one due; takes it as the latest either way.
    bool inSequence(const Payload& payload, Heard& heard);
    void birth(const Payload& payload, Heard& heard);
    void data(const Payload& payload, Heard& heard);
    void death(Heard& heard);
    // The node or device will be reborn: nothing it said counts until then.
    void lose(Heard& heard, const std::string& why);
    // Where the birth gave the metric: by its alias when it has one, else by its name.
    std::optional<std::size_t> indexOf(const Metric& metric) const;
    // Applies one metric of a birth or data message whose name or alias is known.
    void take(Known& known, const Value& value, bool inBirth, Heard& heard);
    void alarmTaken(AlarmPair pair, Heard& heard);

    Target m_target;
    std::string m_hostId;
    std::string m_prefix;
    std::vector<AlarmPair> m_alarmPairs;

    // The node: born, and the seq last seen.
    bool m_nodeBorn { false };
    std::optional<uint64_t> m_bdSeq;
    std::optional<uint64_t> m_birthTime;
    std::optional<uint64_t> m_seq;
    // What the panel follows (the node, or the device) is born and current.
    bool m_current { false };
    uint64_t m_lastBirth { 0 };
    // The followed metrics of the birth, by alias and by name.
    std::vector<Known> m_known;
    std::unordered_map<uint64_t, std::size_t> m_byAlias;
    std::unordered_map<std::string, std::size_t> m_byName;
    std::map<AlarmPair, AlarmCounts> m_alarms;
    HeaderState m_header;
    std::optional<int16_t> m_highNumber;
    std::optional<int16_t> m_highMachine;
    bool m_endTest { false };
};

}
