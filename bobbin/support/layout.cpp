/*
 * Derives scale factors from the panel's width and applies them to one control at a time.
 * HoleAufloesung stores its results in the component's shared layout, and PosObjekt reads them
 * from there, so it has to run first. Nearly every step is its own Procedure statement: a failing
 * one is reported, its target keeps the earlier value, and the steps after it work with that.
 */
#include <bobbin/support/layout.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/hmi_variables.h>
#include <bobbin/host/panel_widths.h>
#include <bobbin/host/text.h>
#include <bobbin/support/procedure.h>

#include <cmath>
#include <functional>

namespace support {

namespace {

bool isLanguageText(const host::Control& obj)
{
    return host::upperCase(obj.className()) == "VWSINDEX";
}

}

// 1280 needs its own case because that panel is 5:4: three quarters of it would be 960 lines, not
// 1024.
double panelLines(int16_t width)
{
    switch (width) {
    case 800:
        return 600;
    case 1024:
        return 768;
    case 1280:
        return 1024;
    default:
        // Computed in floating point, so a fraction survives: 1366 gives 1024.5.
        return width * 3.0 / 4.0;
    }
}

void HoleAufloesung(Component& component, int16_t designResolution)
{
    Procedure proc { component, "HoleAufloesung" };
    auto& layout = component.layout();
    auto& variables = component.variables();

    const double designLines = panelLines(designResolution);
    proc.run([&] {
        layout.resolution
            = host::toInteger(variables.ReadVariable(host::hmi_variables::kResolution), component.locale());
    });
    // Also catches a failed first read, which leaves the initial 0. The scales below divide by the
    // design width, so this must come before them.
    if (layout.resolution > designResolution || layout.resolution < host::kPanelWidths.front())
        layout.resolution = designResolution;
    proc.run([&] { layout.resolutionText = host::toText(layout.resolution); });
    proc.run([&] { layout.twipsPerPixelX = component.platform().TwipsPerPixelX(); });
    proc.run([&] { layout.twipsPerPixelY = component.platform().TwipsPerPixelY(); });
    proc.run([&] { layout.scaleX = host::checkedSingle(host::divide(layout.resolution, designResolution)); });
    // Taken from the line counts because the two axes can differ: 800 on a 1280 design gives
    // scaleX 0.625 but scaleY 600 / 1024 = 0.5859375.
    proc.run([&] {
        layout.scaleY = host::checkedSingle(host::divide(panelLines(layout.resolution), designLines));
    });
    proc.run([&] {
        layout.rightToLeft
            = host::toBoolean(variables.ReadVariable(host::hmi_variables::kRightToLeft), component.locale());
    });
}

void PosObjekt(Component& component, host::Control& obj, float newHeight, float newLeft, float newTop,
    float newWidth, ScaleFont scaleFont, int16_t minFontSize, int16_t designResolution,
    int16_t designTwipsPerPixelX, int16_t designTwipsPerPixelY, KeepAlignment keepAlignment)
{
    Procedure proc { component, "PosObjekt" };
    const auto& layout = component.layout();
    const bool rescale = layout.resolution != designResolution;

    float gridX = 0;
    float gridY = 0;
    // With 15 twips per pixel both now and in the design, the grid is 15 * 15 / 15 = 15.
    proc.run([&] {
        gridX = host::checkedSingle(
            host::divide(layout.twipsPerPixelX * layout.twipsPerPixelX, designTwipsPerPixelX));
    });
    proc.run([&] {
        gridY = host::checkedSingle(
            host::divide(layout.twipsPerPixelY * layout.twipsPerPixelY, designTwipsPerPixelY));
    });

    if (scaleFont == ScaleFont::Yes) {
        int16_t fontSize = 0;
        proc.run([&] { fontSize = host::toInteger(obj.FontSize()); });
        if (rescale) {
            // Starts from the control's own size again, not the integer above, so a fraction still
            // counts. Size 12 at 0.5859375 is 7.03 and becomes 7; a minimum of 8 then lifts it to
            // 8.
            proc.run([&] {
                fontSize
                    = host::checkedInteger(static_cast<int64_t>(std::floor(obj.FontSize() * layout.scaleY)));
            });
            if (fontSize < minFontSize)
                fontSize = minFontSize;
        }
        // A failing class name check counts as true, so the control is then treated as a language
        // text.
        if (proc.test([&] { return isLanguageText(obj); })) {
            proc.run([&] { obj.setFontClass("LSU" + host::toText(fontSize)); });
            // Only 0 to 2 are shifted, to 3 to 5. A control already mirrored is left alone, so
            // placing it twice does not shift it twice.
            if (proc.test([&] {
                    if (keepAlignment == KeepAlignment::Yes || !layout.rightToLeft)
                        return false;
                    const auto alignment = obj.Alignment();
                    return alignment >= 0 && alignment <= 2;
                }))
                proc.run([&] { obj.setAlignment(host::checkedInteger(obj.Alignment() + 3)); });
        } else {
            // Written even without rescaling, so the control then holds its size as an integer.
            proc.run([&] { obj.setFontSize(fontSize); });
        }
    }

    // Height, Left, Top, Width: a given value is set as it is; zero scales the current one.
    auto fit = [&](float given, float scale, const float& grid, float twipsPerPixel,
                   const std::function<float()>& get, const std::function<void(float)>& set) {
        if (given != 0) {
            proc.run([&] { set(given); });
        } else if (rescale) {
            // Reading, computing and writing form one statement: if the read or the arithmetic
            // fails, nothing is written.
            proc.run([&] {
                // Rounds down to whole pixels: 1000 twips at 0.625 on a grid of 15 are 41.67
                // pixels, so 41 * 15 = 615 is set.
                const auto pixels = static_cast<float>(host::divide(get() * scale, grid));
                set(host::checkedSingle(std::floor(pixels) * twipsPerPixel));
            });
        }
    };
    fit(
        newHeight, layout.scaleY, gridY, layout.twipsPerPixelY, [&] { return obj.Height(); },
        [&](float v) { obj.setHeight(v); });
    fit(
        newLeft, layout.scaleX, gridX, layout.twipsPerPixelX, [&] { return obj.Left(); },
        [&](float v) { obj.setLeft(v); });
    fit(
        newTop, layout.scaleY, gridY, layout.twipsPerPixelY, [&] { return obj.Top(); },
        [&](float v) { obj.setTop(v); });
    fit(
        newWidth, layout.scaleX, gridX, layout.twipsPerPixelX, [&] { return obj.Width(); },
        [&](float v) { obj.setWidth(v); });
}

}
