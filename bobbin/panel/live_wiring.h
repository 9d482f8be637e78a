#pragma once

// The panel on a live line: what comes from the line is applied to the simulated world on
// the UI thread, as the bench's requests are; what the screen writes, selects and reports
// (as the simulated runtime's services tell it) goes out to the line, and what the bench
// sets only when it drives the line.
//
// No answer counts that is older than what the line has said: an alarm answer or a
// variable is current only while the broker is connected, every subscription taken, and
// the line online, and after a new connection or a new birth of the line only once the
// line has said it again. Until then the query goes unanswered and the variable keeps its
// last value, marked stale.
//
// Made before the UI thread starts and destroyed after it stopped.

#include <bobbin/panel/line_link.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/live/line.h>

#include <bobbin/sim/world.h>

#include <bobbin/host/sequence_checker.h>
#include <bobbin/host/subscription.h>

#include <array>
#include <set>
#include <string>
#include <unordered_set>

namespace panel {

class LiveWiring final : public live::LineTarget, public LineLink {
public:
    // `options.alarmPairs` is filled in with the queries of the scan.
    // At most this many of the line's variables are taken; more are refused and counted.
    static constexpr std::size_t kMaxLineVariables = 10000;

    LiveWiring(Simulation& simulation, UiThread& ui, live::LineOptions options, BenchRole bench);
    ~LiveWiring() override;

    LiveWiring(const LiveWiring&) = delete;
    LiveWiring& operator=(const LiveWiring&) = delete;

    // Connects; the line then keeps itself connected.
    void start();
    // Where the line is, in one line for the start: from the line itself, so that any
    // thread may ask (status() is the UI thread's).
    std::string banner() const;

    // live::LineTarget, on the UI thread.
    void apply(live::Update update) override;
    void refused(const std::string& topic, const std::string& reason) override;
    void connectionChanged(bool connected, const std::string& why) override;
    void following(const std::vector<std::string>& refusals) override;
    void dropped(const std::string& topic, const std::string& reason) override;
    void overrun(const std::string& why) override;
    void batchApplied() override;

    // The line's own counts, on any thread.
    live::LineStatus lineStatus() const { return m_line.status(); }

    // LineLink, on the UI thread.
    nlohmann::json status() const override;
    bool stale(const std::string& name) const override;
    bool fromLine(const std::string& name) const override;
    void share(const session::Action& action) override;
    bool benchDrivesLine() const override { return m_bench == BenchRole::DrivesLine; }

private:
    static live::LineOptions withScanQueries(live::LineOptions options);

    // Whether what the line says counts now.
    bool current() const;
    // A new connection or a new life of the line: nothing it said before counts until it
    // says it again.
    void forgetConfirmations();
    // Applies whether the answers count now.
    void updateWithholding();
    void setVariable(live::SetVariable& change);
    void setAlarm(const live::SetAlarm& change);
    void headerEvent(const live::HeaderEvent& event);
    void headerState(const live::HeaderState& state);
    void lineState(const live::LineState& state);

    Simulation& m_simulation;
    BenchRole m_bench;
    live::Line m_line;
    // The world's writes, selections and reports, which go to the line.
    std::array<host::Subscription, 3> m_watching;
    host::Subscription m_attached;
    // What the line has brought and, since the last new connection or birth, not said
    // again.
    std::unordered_set<std::string> m_fromLine;
    std::unordered_set<std::string> m_stale;
    // The queries the line answered since then.
    std::set<std::pair<int32_t, int32_t>> m_confirmed;
    bool m_following { false };
    // Subscriptions the broker refused on this connection.
    bool m_refused { false };
    live::LineState m_lineState;
    // The header as the panel's screen was last brought to it.
    live::HeaderState m_header;
    // Variables refused beyond kMaxLineVariables; whether the trace said so since the
    // last new connection.
    uint64_t m_overBound { 0 };
    // Values refused because they do not fit the variable's type.
    uint64_t m_unfit { 0 };
    bool m_overBoundNoted { false };
    // The connection as the updates applied so far know it.
    bool m_connected { false };
    // What the UI thread writes is read there too.
    host::SequenceChecker m_uiThread { "panel::LiveWiring" };
};

}
