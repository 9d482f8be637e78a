#pragma once

// bobbin-panel once configured: the simulation on its UI thread, the server, the live line,
// until a signal ends them; then the recording is written.

#include "command_line.h"
#include "panel_configuration.h"

namespace app {

// The exit status of the panel.
int runPanel(const PanelOptions& options, PanelConfiguration& configuration);

}
