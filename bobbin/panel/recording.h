#pragma once

// What the panel did since it started or since its recording was last reset, kept as a
// scenario file that bobbin-sim replays with the same trace: the world it started from,
// each action as the scenario command with the same effect, the timer's ticks between them
// as `tick N`, and at each check (and at the end) expectations of what the screen showed.
// Lives on the UI thread with the simulation it records.

#include <bobbin/session/session.h>

#include <bobbin/host/locale.h>

#include <bobbin/shell/shell.h>
#include <bobbin/sim/world.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace panel {

// How many message boxes, reports and screen changes the world no longer keeps, or has
// had in all.
struct RecordCounts {
    std::size_t messages { 0 };
    std::size_t reports { 0 };
    std::size_t selectedScreens { 0 };
};

// Where the recording comes from, for its first lines.
struct RecordingOrigin {
    // The project as given to the panel (not the copy a start scenario runs on).
    std::filesystem::path project;
    // The panel's options, as a reader would type them again.
    std::string options;
};

class Recording final : public session::Observer {
public:
    // A session that runs for long on a busy line stops being recorded at this many lines
    // or bytes, whichever comes first (what the screen told and no check took yet counts
    // too); what was recorded until then still replays.
    static constexpr std::size_t kMaxLines = 200000;
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

    explicit Recording(RecordingOrigin origin = {});

    void setOrigin(RecordingOrigin origin) { m_origin = std::move(origin); }
    // Who does the bench's actions from now on, named in a comment before each; "" names
    // nobody, as on a panel without logins.
    void setActor(std::string who) { m_actor = std::move(who); }

    // Starts anew on `world` as it stands: its variables (those of `names` that are set),
    // the alarm answers other than the default, the armed faults, after the world's setup
    // kept from before (files, pictures, design settings). `forgotten` (here and below)
    // counts what the world has let go of its message boxes, reports and screen changes.
    void restart(sim::World& world, const std::vector<std::string>& names, const RecordCounts& forgotten);

    // Each applied action as its scenario line, the ticks before it first; the events after
    // a `use` when they go to another instance than before. An action without a line
    // stands as those it applied. A value that no word holds (scenario::Unwritable) gives
    // a line that the runner refuses, so that a replay stops there rather than going on
    // with another value. While the alarm answers are withheld, what the queries then
    // answer stands in place of each answer set.
    void applied(const session::Applied& applied, session::Session& session) override;
    void applying(const session::Applied& applied, session::Session& session) override;

    // The setup kept for a new start: file, picture, remove, component, twips, child.
    const std::vector<session::Action>& setup() const { return m_setupActions; }

    // Takes over the message boxes, reports and screen changes not yet checked, before the
    // world lets them go.
    void collect(const sim::World& world, const RecordCounts& forgotten);

    // Expectations of what `shown` shows now, and of the message boxes, reports and screen
    // changes since the last check.
    void check(const sim::World& world, shell::Shell::Instance* shown, const RecordCounts& forgotten);

    // The scenario file: everything so far, then a check as of now. Written to `file`, it
    // names the project relative to the file's folder, so that both may move together.
    std::string text(const sim::World& world, shell::Shell::Instance* shown, const RecordCounts& forgotten,
        const std::filesystem::path& file = {}) const;

private:
    // What the screen told since the last check, and how much of the world's records that
    // takes in, counted from the world's start.
    struct Told {
        std::vector<std::string> messages;
        std::vector<sim::Report> reports;
        std::vector<int32_t> selectedScreens;
        RecordCounts taken;
        std::size_t bytes { 0 };

        void collect(const sim::World& world, const RecordCounts& forgotten);
        std::size_t size() const { return messages.size() + reports.size() + selectedScreens.size(); }
    };

    // The instance that the next event goes to: a `use` when it is another than before.
    void target(const std::string& id);
    void add(const std::function<std::string()>& write);
    void flushTicks();
    void append(std::string line);
    std::string m_actor;
    void push(const std::function<std::string()>& write);
    // Keeps a set-up action for the next recording; its line, unless it cannot be written.
    std::optional<std::string> keepSetup(const session::Action& action);
    std::vector<std::string> checkLines(
        const sim::World& world, shell::Shell::Instance* shown, const Told& told) const;
    std::string heading(const std::filesystem::path& file) const;

    RecordingOrigin m_origin;
    std::string m_started;
    // The locale that the values are written in: the world's as the action ran.
    host::Locale m_locale { host::kEnglishUS };
    // The setup of played scenarios that a new start keeps, and its lines.
    std::vector<session::Action> m_setupActions;
    std::vector<std::string> m_setup;
    std::vector<std::string> m_lines;
    std::size_t m_bytes { 0 };
    bool m_full { false };
    uint64_t m_pendingTicks { 0 };
    // Which queries were withheld before a change of withholding.
    std::vector<bool> m_withheldBefore;
    // The instance that a replay's events go to.
    std::string m_target;
    Told m_told;
};

}
