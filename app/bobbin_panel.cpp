// bobbin-panel: the bobbin screen on the simulated runtime, shown and operated in the
// browser, with a test bench that drives the simulated world.
//
//   bobbin-panel [--project DIR] [--listen HOST:PORT] [--scenario FILE] [--web DIR]
//                [--locale NAME] [--record FILE] [--tls-cert FILE --tls-key FILE]
//                [--users FILE [--session-idle DURATION]] [--insecure-http]
//                [--broker mqtt://HOST:PORT [--topic-prefix PREFIX] [--panel-id ID] [--broker-ca FILE]
//                 [--broker-user NAME [--broker-password-file FILE]] [--state-dir DIR]
//                 [--bench-drives-line | --sparkplug GROUP/EDGE_NODE[/DEVICE]]]
//                [--modbus tcp://HOST:PORT --modbus-map FILE [--panel-id ID] [--state-dir DIR]]
//
// With --broker the panel follows a live line on that MQTT broker; the password comes from
// the file or from BOBBIN_BROKER_PASSWORD, never from the command line. The line owns its
// data: the bench sets none of it unless --bench-drives-line. What the panel publishes
// waits in an outbox kept in --state-dir until the broker has it. With --sparkplug the line
// speaks Sparkplug B: the panel is a host application following one edge node. With --modbus
// the line is a Modbus TCP server, polled as the map says.
//
// Prints the address to open. Listens on 127.0.0.1:8080 unless told otherwise, and ends
// with status 1 when that port is taken. With --users every request but the page's files
// needs a person logged in with a role that reaches it; another address than loopback needs
// --users, and TLS unless --insecure-http says otherwise on purpose. Ends on SIGINT, SIGTERM or SIGHUP;
// with --record, it then writes what it did as a scenario file that bobbin-sim replays.

#include "command_line.h"
#include "installation.h"
#include "panel_configuration.h"
#include "panel_run.h"

int main(int argc, char** argv)
{
    // Without a project or a page found beside the program, the options must name them.
    app::PanelOptions options;
    options.project = app::findDataFolder("demo").value_or("").string();
    options.web = app::findDataFolder("web").value_or("").string();
    if (auto status = app::readCommandLine(argc, argv, options))
        return *status;
    if (app::isUserCommand(options))
        return app::runUserCommand(options.users, app::gave(options, "--add-user"));

    app::PanelConfiguration configuration;
    if (auto status = app::configure(options, configuration))
        return *status;
    return app::runPanel(options, configuration);
}
