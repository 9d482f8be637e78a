#pragma once

// The least a status scan can cost on a given host: the same host calls as one scan of the
// benchmark's alarm situation, member for member and argument for argument, made straight
// one after the other. No error convention, no conversions, no decisions.

#include <bobbin/host/controls.h>
#include <bobbin/host/runtime.h>

#include <string>

namespace bench {

struct ScanHost {
    host::ScreenHost& screenHost;
    host::HmiVariables& variables;
    host::Footer& footer;
};

// A scan of the steady situation: every key already shows its colour, so none is written.
void steadyScanBaseline(ScanHost& host, const std::string& lineBitsVariable);

// The same scan when every key the scan colours shows another colour: each gets one write.
void changingScanBaseline(ScanHost& host, const std::string& lineBitsVariable);

}
