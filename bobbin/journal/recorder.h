#pragma once

// What the journal holds, read off a session as its actions run: every change of an
// alarm query's answer, of a footer key's colour or enabled state as the screen left it,
// the header's and the alarm-information control's events, the screen's error reports,
// and samples of the curve value and of the trended variables (on change, at most one a
// variable every `sampleEveryMs`). The line's life and people's changes are told to it by
// the front end that sees them. Runs on the session's thread; the sink takes the entries.

#include <bobbin/journal/sink.h>

#include <bobbin/session/session.h>

#include <bobbin/wire/alarm_answer.h>

#include <bobbin/host/subscription.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace journal {

struct RecorderOptions {
    // The variables sampled besides the curve value.
    std::vector<std::string> trend;
    // The alarm queries watched besides those an action sets.
    std::vector<wire::AlarmQuery> alarms;
    int64_t sampleEveryMs { 100 };
    std::function<int64_t()> clock { nowMs };
};

// The name the curve value's samples go by.
inline constexpr std::string_view kCurveName = "curve";

class Recorder final : public session::Observer {
public:
    Recorder(Sink& sink, session::Session& session, RecorderOptions options = {});

    // After each action of the bench, the timer or a scenario, the alarm answers and the
    // footer's keys are looked at for changes; after what a line brings, only once its whole
    // batch is applied (settled), as the panel shows it then.
    void applied(const session::Applied& applied, session::Session& session) override;
    void settled(session::Session& session);

    // The line's life: "online", "offline", "unknown", a birth, a death.
    void line(const std::string& name, const std::string& text);
    // A person's change as the audit trail has it.
    void audit(const std::string& who, const std::string& role, const std::string& action);
    // A trended value; dropped when it has not changed or came too soon after the last.
    void sample(const std::string& name, double value);
    uint64_t samplesHeldBack() const { return m_heldBack; }

private:
    struct Key {
        int32_t colour { -1 };
        bool enabled { false };
        bool seen { false };
    };
    struct Last {
        int64_t timeMs { 0 };
        double value { 0 };
    };
    struct AlarmSeen {
        std::string text;
        int32_t faults { 0 };
        int32_t warnings { 0 };
    };

    Entry entry(EntryKind kind) const;
    void checkAlarms(session::Session& session);
    void checkKeys(session::Session& session);

    Sink& m_sink;
    RecorderOptions m_options;
    std::set<std::string, std::less<>> m_trend;
    std::map<wire::AlarmQuery, AlarmSeen> m_alarms;
    // The screen host's answers as checkAlarms last read them, and how many queries it read.
    uint64_t m_alarmsVersion { 0 };
    std::size_t m_alarmsChecked { 0 };
    std::array<Key, 12> m_keys {};
    std::map<std::string, Last, std::less<>> m_samples;
    uint64_t m_heldBack { 0 };
    host::Subscription m_reports;
};

// The acknowledgement of the entry (panel, sequence) by `who`, with a comment.
Entry acknowledgement(const std::string& panel, int64_t sequence, const std::string& who,
    const std::string& role, const std::string& comment);

// "red", "yellow", "grey", or the number.
std::string colourName(int32_t colour);

}
