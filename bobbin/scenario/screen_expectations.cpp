/*
 * Turns the present state of an instance's simulated children into `expect` lines, in a fixed
 * order. The words come from the `write` helpers, which throw Unwritable for a text or number the
 * language cannot spell. A throw turns that one line into a `# not checked` comment, and the
 * remaining lines are still written.
 */
#include <bobbin/scenario/screen_expectations.h>

#include <bobbin/scenario/writer.h>

namespace scenario {

std::vector<std::string> screenExpectations(const sim::Site& instance)
{
    using namespace write;
    std::vector<std::string> lines;
    // What cannot be written is left unchecked, and says so.
    auto expectText = [&](std::string_view subject, const std::string& shown) {
        // The words are built before push_back runs, so a throw leaves no partial line in `lines`.
        try {
            lines.push_back(line({ subject, textWord(shown) }));
        } catch (const Unwritable& error) {
            lines.push_back("# not checked: " + std::string(subject) + ": " + error.what());
        }
    };
    // Keys count from 1, both in the footer and in the written lines.
    for (int k = 1; k <= sim::SimFooter::kKeyCount; ++k) {
        auto const& key = instance.footer().key(k);
        auto expectKey = "expect key " + std::to_string(k);
        lines.push_back(line({ expectKey, "color", colourWord(key.colour) }));
        lines.push_back(line({ expectKey, "enabled", booleanWord(key.enabled) }));
        lines.push_back(line({ expectKey, "text", std::to_string(key.textIndex) }));
        expectText(expectKey + " picture", key.picture);
    }
    expectText("expect caption", instance.label().state().caption);
    auto const& bound = instance.varServer().state().variableName;
    // No bound variable is written as the bare word `none`, not as an empty text.
    if (bound.empty())
        lines.push_back("expect bound none");
    else
        expectText("expect bound", bound);
    lines.push_back(line({ "expect header testmode", booleanWord(instance.header().state().testMode) }));
    lines.push_back(
        line({ "expect alarminfo testmode", booleanWord(instance.alarmInfo().state().testMode) }));
    lines.push_back(line({ "expect timer", booleanWord(instance.timer().state().enabled) }));
    auto const& surface = instance.surface().state();
    // Height comes before width. Both share one line, so a single infinite or NaN side leaves the
    // whole size unchecked.
    try {
        lines.push_back(line({ "expect size", singleWord(surface.height), singleWord(surface.width) }));
    } catch (const Unwritable& error) {
        lines.push_back(std::string("# not checked: expect size: ") + error.what());
    }
    lines.push_back(line({ "expect background", colourWord(surface.backColor) }));
    lines.push_back(line({ "expect picture", surface.picture ? "loaded" : "empty" }));
    return lines;
}

}
