#pragma once

// Fitting the screen to the panel: the layout values of the loaded component, and the
// positioning of one child control by them.

#include <bobbin/host/controls.h>
#include <bobbin/support/component.h>

#include <cstdint>

namespace support {

// The lines of the panel that is `width` pixels wide: those of the three known panels (600,
// 768, 1024), and for any other width those of a 4:3 panel.
double panelLines(int16_t width);

// Reads the panel resolution and the right-to-left flag and rewrites the layout values.
// `designResolution` is the width the screen was designed for: 800, 1024 or 1280.
void HoleAufloesung(Component& component, int16_t designResolution);

// Whether PosObjekt scales the font of the control it places.
enum class ScaleFont : bool { No, Yes };
// Whether a language text control keeps its alignment in a right-to-left language.
enum class KeepAlignment : bool { No, Yes };

// Fits `obj` to the layout values: a given non-zero geometry is set as it is, a zero one
// scales the current value and snaps it to the pixel grid; the font is scaled with a lower
// bound, and a language text control gets a font class and, for right-to-left languages,
// a mirrored alignment.
void PosObjekt(Component& component, host::Control& obj, float newHeight, float newLeft, float newTop,
    float newWidth, ScaleFont scaleFont, int16_t minFontSize, int16_t designResolution,
    int16_t designTwipsPerPixelX, int16_t designTwipsPerPixelY, KeepAlignment keepAlignment);

}
