#pragma once

// A Sparkplug B edge node carrying a bobbin line's updates as metrics (the names of
// sparkplug_metrics.h): its birth (NBIRTH) gives bdSeq and every metric with its alias,
// datatype and value; its data (NDATA) gives what changed since, by alias, with the next
// seq; its death (NDEATH, the will of each connection) gives that connection's bdSeq. Pure,
// apart from bdSeq, which the network thread takes for each try's will.

#include <bobbin/live/contract.h>
#include <bobbin/live/sparkplug_host.h>
#include <bobbin/live/sparkplug_payload.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace live::sparkplug {

class EdgeNode {
public:
    // `firstBdSeq` tells this run's lives from those of an earlier run of the node.
    EdgeNode(std::string group, std::string edgeNode, uint64_t firstBdSeq);

    // spBv1.0/GROUP/KIND/EDGE_NODE.
    std::string topic(std::string_view kind) const;
    // The panels' commands to the node and to its devices.
    std::vector<std::string> commandSubscriptions() const;

    // A new try to connect: a new bdSeq, and the death that names it.
    std::string newLife();
    uint64_t bdSeq() const { return m_bdSeq; }

    // What the line says changes what the node holds.
    void apply(const Update& update);
    // Every metric, with seq 0; the data after it counts from there.
    std::string birthPayload(uint64_t now);
    // What changed since the last birth or data, with the next seq; nothing when nothing
    // did. A metric the last birth did not give needs a birth first: `rebirth` says so.
    std::optional<std::string> dataPayload(uint64_t now, bool& rebirth);

    // A panel's command as the node prints it, and whether it asks for a rebirth.
    struct Command {
        std::vector<std::string> said;
        bool rebirth { false };
        std::string refusal;
    };
    static Command readCommand(std::string_view payload);

private:
    struct Held {
        DataType type { DataType::Unknown };
        Value value;
        uint64_t alias { 0 };
        bool changed { false };
        bool born { false };
    };
    void hold(const std::string& name, DataType type, const Value& value);
    std::string deathPayload() const;

    std::string m_prefix;
    std::string m_edgeNode;
    std::atomic<uint64_t> m_bdSeq;
    uint64_t m_seq { 0 };
    uint64_t m_nextAlias { 1 };
    std::map<std::string, Held> m_metrics;
};

}
