#pragma once

// The panel on a live line: what comes from the line is applied to the simulated world on
// the UI thread, as the bench's requests are; what the screen writes, selects and reports
// (as the simulated runtime's services tell it), and what the bench sets, goes out to the
// line. While the broker is away the variables
// keep their last values (marked stale) and every alarm query goes unanswered.
//
// Made before the UI thread starts and destroyed after it stopped.

#include "panel/line_link.h"
#include "panel/ui_thread.h"

#include "live/line.h"

#include "sim/world.h"

#include "host/subscription.h"

#include <array>
#include <set>
#include <string>

namespace panel {

class LiveWiring final : public live::LineTarget, public LineLink {
public:
    // `options.alarmPairs` is filled in with the queries of the scan.
    LiveWiring(Simulation& simulation, UiThread& ui, live::LineOptions options);
    ~LiveWiring() override;

    LiveWiring(const LiveWiring&) = delete;
    LiveWiring& operator=(const LiveWiring&) = delete;

    // Connects; the line then keeps itself connected.
    void start();

    // live::LineTarget, on the UI thread.
    void apply(const live::Update& update) override;
    void refused(const std::string& topic, const std::string& reason) override;
    void connectionChanged(bool connected, const std::string& why) override;

    // LineLink, on the UI thread.
    nlohmann::json status() const override;
    bool stale(const std::string& name) const override;
    void share(const live::Update& update) override;

private:
    static live::LineOptions withScanQueries(live::LineOptions options);

    Simulation& m_simulation;
    live::Line m_line;
    // The world's writes, selections and reports, which go to the line.
    std::array<host::Subscription, 3> m_watching;
    // What the line has brought and, while it is away or since, not confirmed.
    std::set<std::string> m_fromLine;
    std::set<std::string> m_stale;
    // Set while an update from the line is applied: the bench's paths it takes do not
    // send it back.
    bool m_applying { false };
    // The connection as the updates applied so far know it.
    bool m_connected { false };
};

}
