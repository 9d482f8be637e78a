#pragma once

// The sources that errors of the runtime's objects carry.

#include <bobbin/host/runtime_error.h>

namespace sim::source {

inline constexpr const char* Variables = "VisiWin.HmiVariables";
inline constexpr const char* ScreenHost = "VisiWin.ScreenHost";
inline constexpr const char* ErrorReporter = "ErrorReporter";
inline constexpr const char* Footer = "KolvaFußzeile.Fußzeile";
inline constexpr const char* Header = "KolvaHeader.Header";
inline constexpr const char* LanguageText = "VWSLanguageLib.VWSIndex";
inline constexpr const char* VarServer = "VisiWinStudioLib.VWSVarServer";
inline constexpr const char* AlarmInfo = "VW4AlarmInfoLib.VWAlarmInfo";
// The platform's own services, the label, the timer and the surface fail as the
// component's own code does.
inline constexpr const char* Own = host::kOwnSource;

}
