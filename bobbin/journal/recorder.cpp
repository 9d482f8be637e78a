/*
 * Compares what the session shows with what was last recorded and hands the sink an entry for each
 * difference. Events such as the header's go out straight from applied, and samples pass through a
 * rate limit; alarm answers and footer keys are instead looked at in settled, once an outermost
 * action is done. The memory of the last state lives in m_alarms, m_keys and m_samples, which have
 * no lock, so the calls belong on one thread. Error reports arrive by a subscription made in the
 * constructor.
 */
#include <bobbin/journal/recorder.h>

#include <bobbin/host/colours.h>
#include <bobbin/host/value.h>

#include <cmath>
#include <exception>
#include <type_traits>
#include <variant>

namespace journal {

namespace {

// A value that can't be converted, or is NaN or infinite, yields nothing and so no sample. NaN in
// particular never equals itself, so sample would take it for a change every time.
std::optional<double> numeric(const host::Variant& value)
{
    try {
        const double number = host::toDouble(value);
        if (std::isfinite(number))
            return number;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The returned text doubles as the state checkAlarms compares, so two situations that should count
// as different need different texts. `faults` and `warnings` are written only when `counted` comes
// back true; otherwise they keep the caller's values.
std::string answerText(const session::Session& session, const wire::AlarmQuery& query, int32_t& faults,
    int32_t& warnings, bool& counted)
{
    const auto& host = session.world().screenHost();
    counted = false;
    if (host.alarmWithheld(query.screen, query.mode))
        return "withheld";
    auto answer = host.alarmAnswer(query.screen, query.mode);
    if (!answer)
        return "default";
    if (!answer->answered)
        return "unanswered";
    counted = true;
    faults = answer->faults;
    warnings = answer->warnings;
    return "faults " + std::to_string(faults) + ", warnings " + std::to_string(warnings);
}

// Whether the curve on show follows the variable.
bool boundTo(session::Session& session, const std::string& name)
{
    try {
        auto* shown = session.hasCurrent() ? session.shown() : nullptr;
        if (!shown)
            return false;
        const auto& site = shell_sim::site(*shown);
        return site.composed() && site.varServer().state().variableName == name;
    } catch (const std::exception&) {
        return false;
    }
}

}

std::string colourName(int32_t colour)
{
    switch (colour) {
    case host::colours::kRed:
        return "red";
    case host::colours::kYellow:
        return "yellow";
    case host::colours::kGrey:
        return "grey";
    default:
        return std::to_string(colour);
    }
}

// m_trend is built from m_options, not from the parameter, which has already been moved from; this
// relies on m_options being declared first.
Recorder::Recorder(Sink& sink, session::Session& session, RecorderOptions options)
    : m_sink(sink)
    , m_options(std::move(options))
    , m_trend(m_options.trend.begin(), m_options.trend.end())
{
    // Each query starts with an empty text, which no answer equals, so the first check looks at it
    // as new.
    for (const auto& query : m_options.alarms)
        m_alarms[query];
    // The callback holds `this`, so the recorder must stay alive and in place while subscribed.
    // m_reports is the last member and therefore the first destroyed.
    m_reports = session.world().platform().watchReports([this](const sim::Report& report) {
        Entry e = entry(EntryKind::Error);
        e.value = report.number;
        e.name = report.procedure;
        e.text = "error " + host::toText(host::Variant(report.number)) + ": " + report.description
            + " (source " + report.source + ", " + report.procedure + ")";
        m_sink.add(std::move(e));
    });
}

Entry Recorder::entry(EntryKind kind) const
{
    Entry e;
    e.kind = kind;
    e.timeMs = m_options.clock();
    return e;
}

void Recorder::applied(const session::Applied& applied, session::Session& session)
{
    auto event = [&](EntryKind kind, const char* name, std::string text) {
        Entry e = entry(kind);
        e.name = name;
        e.text = std::move(text);
        m_sink.add(std::move(e));
    };
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, session::SetAlarm>) {
                // Only makes sure the query is watched: a known one keeps its remembered answer,
                // and the entry itself comes from checkAlarms.
                m_alarms[action.query];
            } else if constexpr (std::is_same_v<A, session::WithholdAlarms>) {
                if (action.query)
                    m_alarms[*action.query];
            } else if constexpr (std::is_same_v<A, session::HeaderPresent>) {
                event(EntryKind::Header, "present", "header present");
            } else if constexpr (std::is_same_v<A, session::HeaderAbsent>) {
                event(EntryKind::Header, "absent", "header absent");
            } else if constexpr (std::is_same_v<A, session::HeaderHighAlarm>) {
                Entry e = entry(EntryKind::Header);
                e.name = "high alarm";
                e.machine = action.machine;
                e.value = action.number;
                e.text = "high alarm " + std::to_string(action.number) + " on machine "
                    + std::to_string(action.machine);
                m_sink.add(std::move(e));
            } else if constexpr (std::is_same_v<A, session::AlarmInfoEndTest>) {
                event(EntryKind::AlarmInfo, "end of test", "end of test");
            } else if constexpr (std::is_same_v<A, session::AlarmInfoSymbol>) {
                event(EntryKind::AlarmInfo, "symbol", "symbol " + action.name);
            } else if constexpr (std::is_same_v<A, session::Curve>) {
                if (auto value = numeric(session::resolved(action.value)))
                    sample(std::string(kCurveName), *value);
            } else if constexpr (std::is_same_v<A, session::WriteCurve>) {
                if (auto value = numeric(action.value))
                    sample(std::string(kCurveName), *value);
            } else if constexpr (std::is_same_v<A, session::SetVariable>) {
                const bool curve = boundTo(session, action.name);
                // A variable the curve follows is sampled under kCurveName alone, even if it is
                // also in the trend list.
                if (curve || m_trend.contains(action.name)) {
                    if (auto value = numeric(session::resolved(action.value)))
                        sample(curve ? std::string(kCurveName) : action.name, *value);
                }
            }
        },
        applied.action);
    // A nested action leaves the check to a later one, so half-done states aren't recorded.
    // Actions from the line never check here: whoever applies the batch must call settled
    // afterwards, or its changes wait for the next check.
    if (applied.depth == 0 && applied.source != session::Source::Line)
        settled(session);
}

void Recorder::settled(session::Session& session)
{
    checkAlarms(session);
    checkKeys(session);
}

void Recorder::checkAlarms(session::Session& session)
{
    // Most actions (a variable the line sets) change no answer: then nothing is looked at.
    auto version = session.world().screenHost().alarmsVersion();
    // The version alone isn't enough: a query just added to m_alarms has to be read even if no
    // answer changed. Queries are never removed, so comparing the size is enough to notice one.
    if (version == m_alarmsVersion && m_alarms.size() == m_alarmsChecked)
        return;
    m_alarmsVersion = version;
    m_alarmsChecked = m_alarms.size();
    for (auto& [query, seen] : m_alarms) {
        int32_t faults = 0;
        int32_t warnings = 0;
        bool counted = false;
        std::string text = answerText(session, query, faults, warnings, counted);
        if (text == seen.text)
            continue;
        // Has to be taken before seen.text is overwritten below.
        const bool first = seen.text.empty();
        Entry e = entry(EntryKind::Alarm);
        e.screen = query.screen;
        e.name = std::to_string(query.screen) + "/" + std::to_string(query.mode);
        e.text
            = "screen " + std::to_string(query.screen) + " mode " + std::to_string(query.mode) + ": " + text;
        if (counted) {
            // Only a rise over the last counted numbers asks for an acknowledgement. These survive
            // a spell of "withheld" or "unanswered": 2 faults, withheld, then 2 again gives an
            // entry without needsAck, while 3 would set it. They also follow a fall, so going from
            // 2 to 1 and back to 2 asks again.
            e.needsAck = faults > seen.faults || warnings > seen.warnings;
            seen.faults = faults;
            seen.warnings = warnings;
        }
        seen.text = std::move(text);
        // A query first seen answering as a pair never set is no change.
        if (first && seen.text == "default")
            continue;
        m_sink.add(std::move(e));
    }
}

void Recorder::checkKeys(session::Session& session)
{
    // With no screen to read, m_keys is left as it is, so a key that comes back in the same state
    // adds no entry.
    if (!session.hasCurrent())
        return;
    const sim::SimFooter* footer = nullptr;
    try {
        auto* shown = session.shown();
        if (!shown)
            return;
        const auto& site = shell_sim::site(*shown);
        if (!site.composed())
            return;
        footer = &site.footer();
    } catch (const std::exception&) {
        return;
    }
    // Keys count from 1 and index m_keys directly: place 0 stays unused, and with 12 places
    // kKeyCount must not exceed 11.
    for (int k = 1; k <= sim::SimFooter::kKeyCount; ++k) {
        const sim::KeyState& state = footer->key(k);
        Key& seen = m_keys[static_cast<std::size_t>(k)];
        // The `seen` flag makes the first look record each key, whatever its state.
        if (seen.seen && seen.colour == state.colour && seen.enabled == state.enabled)
            continue;
        seen = Key { state.colour, state.enabled, true };
        Entry e = entry(EntryKind::Key);
        e.name = "key " + std::to_string(k);
        e.value = k;
        e.text = "key " + std::to_string(k) + " " + colourName(state.colour) + ", "
            + (state.enabled ? "enabled" : "disabled");
        m_sink.add(std::move(e));
    }
}

void Recorder::line(const std::string& name, const std::string& text)
{
    Entry e = entry(EntryKind::Line);
    e.name = name;
    e.text = text;
    m_sink.add(std::move(e));
}

void Recorder::audit(const std::string& who, const std::string& role, const std::string& action)
{
    Entry e = entry(EntryKind::Audit);
    e.name = action;
    e.text = who + " (" + role + "): " + action;
    e.who = who;
    e.role = role;
    m_sink.add(std::move(e));
}

void Recorder::sample(const std::string& name, double value)
{
    const int64_t now = m_options.clock();
    auto it = m_samples.find(name);
    if (it != m_samples.end()) {
        // Compared with the last recorded value, not the last one offered, and not counted as held
        // back.
        if (it->second.value == value)
            return;
        // A held-back value isn't kept for later. With 100 ms, 5 recorded at 1000 and 6 offered at
        // 1060 drops the 6; offered again at 1100 it is recorded.
        if (now - it->second.timeMs < m_options.sampleEveryMs) {
            ++m_heldBack;
            return;
        }
    }
    Entry e = entry(EntryKind::Sample);
    // Replaces the time entry() read for itself, so the entry and m_samples carry the same
    // instant.
    e.timeMs = now;
    e.name = name;
    e.value = value;
    e.text = name + " = " + host::toText(host::Variant(value));
    m_sink.add(std::move(e));
    m_samples[name] = Last { now, value };
}

// Only builds the entry; adding it to a sink is the caller's part. It has no recorder's clock at
// hand, so timeMs keeps Entry's default. Panel "p1" and sequence 42 give the name "p1/42".
Entry acknowledgement(const std::string& panel, int64_t sequence, const std::string& who,
    const std::string& role, const std::string& comment)
{
    Entry e;
    e.kind = EntryKind::Ack;
    e.acknowledgesPanel = panel;
    e.acknowledges = sequence;
    e.name = panel + "/" + std::to_string(sequence);
    e.text = "acknowledged by " + who + (comment.empty() ? std::string() : ": " + comment);
    e.who = who;
    e.role = role;
    return e;
}

}
