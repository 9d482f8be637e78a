#pragma once

// What bobbin-panel makes of its options before it starts anything: the address to listen
// on, the live line, TLS, the people and their audit trail, the project and the start
// scenario. Every option that cannot work is refused here, with the option named.

#include "command_line.h"
#include "modbus_options.h"

#include <bobbin/access/audit_trail.h>
#include <bobbin/access/users.h>
#include <bobbin/http/listen_address.h>
#include <bobbin/http/tls.h>
#include <bobbin/panel/language_table.h>

#include <bobbin/live/line.h>

#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/project_copy.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace app {

// The exit status of a panel that cannot start with what it was given.
inline constexpr int kStartError = 1;

struct PanelConfiguration {
    panel::ListenAddress address;
    // Set when the panel follows a live line.
    std::optional<live::LineOptions> line;
    // Set when the panel polls a Modbus TCP line.
    std::optional<ModbusSetup> modbus;
    std::optional<panel::TlsFiles> tls;
    std::chrono::seconds sessionIdle { 0 };
    // Set when people log in.
    std::shared_ptr<const panel::Users> people;
    std::shared_ptr<panel::AuditTrail> audit;
    // Other machines may reach the panel; without TLS as well.
    bool remote { false };
    bool insecureRemote { false };
    // The start scenario, played on a copy of the project.
    std::optional<scenario::Script> script;
    std::optional<scenario::ProjectCopy> copy;
    std::filesystem::path projectDir;
    panel::LanguageTable texts;
};

// Fills `configuration` from `options`. Nothing when the panel can start; otherwise the
// status it ends with, having said what was wrong.
std::optional<int> configure(const PanelOptions& options, PanelConfiguration& configuration);

// $XDG_STATE_HOME/bobbin, else ~/.local/state/bobbin; nothing without either.
std::optional<std::filesystem::path> defaultStateDir();

// Whether the command line gave the option at all, even as '': an empty name is refused as
// such, not taken for a removal.
bool gave(const PanelOptions& options, const char* name);
// Whether the command line changes the users file rather than starting the panel.
bool isUserCommand(const PanelOptions& options);
// Adds (`adding`) or removes a person; the password comes from standard input (its first
// line), never from the command line, where other users of the machine could read it.
int runUserCommand(const UserCommand& command, bool adding);

}
