/*
 * Turns the session into the JSON state: state() works out the scale from the layout and then
 * joins the parts of the instance on show, the bench's settings, the line's status and the latest
 * records. Placements are held in twips and divided by the twips per pixel, so they go out in
 * pixels. What is absent mostly goes out as null, so the keys stay in place. The one result kept
 * between calls is the cache of footer picture URLs, filled by namedPictureUrl() and emptied by
 * applied() after a setup action, which is why the view must observe the session it draws.
 */
#include <bobbin/panel/state_view.h>

#include <bobbin/panel/alarm_queries.h>

#include <bobbin/shell_sim/sim_container.h>

#include <bobbin/host/colours.h>
#include <bobbin/host/panel_widths.h>
#include <bobbin/host/value.h>
#include <bobbin/screen/state_fields.h>
#include <bobbin/sim/trace.h>
#include <bobbin/support/layout.h>
#include <bobbin/wire/value_json.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <type_traits>

namespace panel {

using nlohmann::json;

namespace {

// Colours are kept blue-green-red.
std::string cssColour(int32_t colour)
{
    // A hash, six hex digits and the closing zero fill the eight characters exactly. The masks
    // hold each part to two digits, also for a negative colour. 0xFF8000 has red 00 in its lowest
    // byte, green 80 and blue FF, and gives "#0080ff".
    char text[8];
    std::snprintf(
        text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return text;
}

const char* colourName(int32_t colour)
{
    // Only exact values have a name; a shade that differs by one step is already "other".
    switch (colour) {
    case host::colours::kGrey:
        return "grey";
    case host::colours::kYellow:
        return "yellow";
    case host::colours::kRed:
        return "red";
    default:
        return "other";
    }
}

json colourJson(int32_t colour)
{
    return { { "css", cssColour(colour) }, { "name", colourName(colour) },
        { "value", sim::show::colour(colour) } };
}

// Takes the placement that the states of the header, heading, label and footer share. At 15 twips
// per pixel a left edge of 300 becomes 20.
template<typename Scale> json box(const sim::Placement& placement, Scale scale)
{
    return { { "left", placement.left / scale.x }, { "top", placement.top / scale.y },
        { "width", placement.width / scale.x }, { "height", placement.height / scale.y } };
}

// Points to pixels: a point is 20 twips.
template<typename Scale> double fontPixels(double points, Scale scale)
{
    // The height of a font follows the vertical scale. 12 points are 240 twips, which make 16
    // pixels at 15 twips per pixel.
    return points * 20 / scale.y;
}

// An error number as the reporter was given it: a whole number without a fraction.
json numberJson(double number)
{
    // The bound lies just under 2^53, up to which a double holds every whole number exactly, so
    // the cast loses nothing. 13.0 goes out as 13 and 2.5 as it is; infinity and NaN have no form
    // in JSON and become null.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15)
        return static_cast<int64_t>(number);
    return std::isfinite(number) ? json(number) : json(nullptr);
}

// Slashes stay as they are, so a whole path can be passed at once. Other characters are escaped
// byte by byte: a space becomes %20, and a two-byte UTF-8 letter becomes two escapes.
std::string percentEncoded(const std::string& path)
{
    std::string encoded;
    // The bytes are taken as unsigned because isalnum() must not be given other negative values
    // than EOF, and because a negative number would print as more than the two digits that
    // `escape` has room for.
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

// The font size of a font class such as LSU26.
std::optional<double> fontClassPoints(const std::string& fontClass)
{
    // Reads the number that starts at the first digit and ignores what follows it, so LSU26 gives
    // 26. Without a digit, or with a number too large for a double, the result is empty and
    // heading() falls back on the font size.
    auto digits = fontClass.find_first_of("0123456789");
    if (digits == std::string::npos)
        return std::nullopt;
    try {
        return std::stod(fontClass.substr(digits));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template<typename Item, typename ToJson>
json lastOf(const std::vector<Item>& items, std::size_t count, ToJson toJson)
{
    json list = json::array();
    // Of 130 items and a count of 100 the list starts at index 30 and keeps the oldest first. The
    // comparison keeps the unsigned subtraction from wrapping round when there are fewer items
    // than asked for.
    auto first = items.size() > count ? items.size() - count : 0;
    for (auto i = first; i < items.size(); ++i)
        list.push_back(toJson(items[i]));
    return list;
}

}

StateView::StateView(std::filesystem::path projectDir, LanguageTable texts)
    : m_projectDir(std::move(projectDir))
    , m_texts(std::move(texts))
{
}

void StateView::applied(const session::Applied& applied, session::Session&)
{
    // Setup may change which file a name leads to, so all the names are forgotten, also those that
    // led to none, and the next state looks them up afresh.
    if (session::kindOf(applied.action) == session::Kind::Setup)
        m_namedPictures.clear();
}

json StateView::pictureUrl(const host::PictureRef& picture) const
{
    if (!picture || picture->path.empty())
        return nullptr;
    // Compares the paths as text, without reading the disk. In the project folder, img/a b.png
    // becomes /project/img/a%20b.png.
    auto relative = std::filesystem::path(picture->path).lexically_relative(m_projectDir);
    // The result is empty when no relative path can be formed, and that must be tested before its
    // first element is read. A first element ".." means a place outside the project folder, for
    // which there is no URL. Whole elements are compared, so a folder named "..data" still passes.
    if (relative.empty() || *relative.begin() == "..")
        return nullptr;
    // generic_string() writes forward slashes on every platform, as a URL needs them.
    return "/project/" + percentEncoded(relative.generic_string());
}

// The reference leads into the cache and holds only until a later call or a setup action clears
// it, so the value should be copied at once, as footer() does when it builds its JSON.
const json& StateView::namedPictureUrl(const std::string& name, session::Session& session)
{
    if (auto found = m_namedPictures.find(name); found != m_namedPictures.end())
        return found->second;
    // The footer finds its pictures itself, in the project folder; one that is not there
    // leaves the key without a picture.
    json url = nullptr;
    // An empty name, a missing file and a failed lookup all leave the URL null. That null is
    // cached too, so a missing picture is not looked for on the disk again with each state.
    if (!name.empty()) {
        try {
            std::error_code error;
            auto path = session.world().screenHost().folder().resolve(name);
            // With an error code the test answers false where it would otherwise throw.
            if (std::filesystem::is_regular_file(path, error)) {
                auto picture = std::make_shared<host::Picture>();
                picture->path = path;
                // Going through pictureUrl() also gives null to a name that resolves to a file
                // outside the project folder.
                url = pictureUrl(picture);
            }
        } catch (const std::exception&) {
        }
    }
    // The names come from the project's settings: a few, but not trusted to be few.
    constexpr std::size_t kMostNames = 256;
    // The cache is emptied as a whole, and before the new entry goes in, so the reference returned
    // below is to an entry that is still there.
    if (m_namedPictures.size() >= kMostNames)
        m_namedPictures.clear();
    return m_namedPictures.emplace(name, std::move(url)).first->second;
}

json StateView::state(session::Session& session, const StateInputs& inputs)
{
    json state;
    auto const& layout = session.shell().component().layout();
    Scale scale;
    // Zero or a negative number would break the divisions by the scale, so in that case Scale
    // keeps its own initial value.
    if (layout.twipsPerPixelX > 0)
        scale.x = layout.twipsPerPixelX;
    if (layout.twipsPerPixelY > 0)
        scale.y = layout.twipsPerPixelY;
    // The page draws one of the three panels; any other resolution shows as the widest.
    int16_t resolution
        = host::isPanelWidth(layout.resolution) ? layout.resolution : host::kPanelWidths.back();

    // These are the layout's own figures. The resolution here may differ from the panel's "width",
    // which is replaced when it is not one of the known widths.
    state["layout"] = { { "resolution", layout.resolution }, { "resolutionText", layout.resolutionText },
        { "scaleX", layout.scaleX }, { "scaleY", layout.scaleY }, { "twipsPerPixelX", layout.twipsPerPixelX },
        { "twipsPerPixelY", layout.twipsPerPixelY }, { "rightToLeft", layout.rightToLeft } };
    state["ticks"] = inputs.ticks;
    auto* shown = session.shown();
    state["panel"] = shown ? panel(*shown, resolution, scale, session) : json(nullptr);
    state["bench"] = bench(session, inputs);
    state["live"] = inputs.line ? inputs.line->status() : json(nullptr);
    // records() returns an object whose keys are merged into the top level, so "reports",
    // "messages" and "selectedScreens" stand beside "panel" and "bench".
    state.update(records(session, inputs.forgotten));
    return state;
}

json StateView::panel(
    shell::Shell::Instance& shown, int16_t resolution, Scale scale, session::Session& session)
{
    json panel;
    panel["width"] = resolution;
    // Worked out from the replaced resolution and not from the layout's, so that the height
    // belongs to the width that is sent.
    panel["height"] = static_cast<int>(support::panelLines(resolution));
    panel["instance"] = { { "id", shown.id() }, { "number", shell_sim::site(shown).instanceNumber() },
        { "terminated", shown.terminated() } };
    panel["surface"] = surface(shown, scale);
    panel["header"] = header(shown, scale);
    panel["heading"] = heading(shown, scale);
    panel["curve"] = curve(shown, scale);
    // The footer alone needs the session, because its pictures are names still to be looked up in
    // the project folder.
    panel["footer"] = footer(shown, scale, session);
    panel["alarmInfo"] = alarmInfo(shown);
    auto const& timer = shell_sim::site(shown).timer().state();
    panel["timer"] = { { "enabled", timer.enabled }, { "interval", timer.interval } };
    panel["screen"] = screenFields(shown);
    return panel;
}

json StateView::surface(shell::Shell::Instance& shown, Scale scale) const
{
    auto const& surface = shell_sim::site(shown).surface().state();
    // Null means that there is no picture. A picture whose file lies outside the project is still
    // sent with its size, but with a null URL. Its width and height are not scaled, unlike those
    // of the surface.
    json picture = nullptr;
    if (surface.picture)
        picture = { { "url", pictureUrl(surface.picture) }, { "width", surface.picture->width },
            { "height", surface.picture->height } };
    return { { "width", surface.width / scale.x }, { "height", surface.height / scale.y },
        { "twipsWidth", surface.width }, { "twipsHeight", surface.height },
        { "background", colourJson(surface.backColor) }, { "picture", picture } };
}

json StateView::header(shell::Shell::Instance& shown, Scale scale) const
{
    auto const& childEvents = shown.childEvents();
    auto const& header = shell_sim::site(shown).header().state();
    json highAlarm = nullptr;
    if (childEvents.highAlarm)
        highAlarm
            = { { "number", childEvents.highAlarm->first }, { "machine", childEvents.highAlarm->second } };
    // Null means that no value was given, which the page can tell apart from false.
    return { { "box", box(header, scale) }, { "testMode", header.testMode },
        { "eventsPresent", childEvents.eventsPresent ? json(*childEvents.eventsPresent) : json(nullptr) },
        { "highAlarm", highAlarm } };
}

json StateView::heading(shell::Shell::Instance& shown, Scale scale) const
{
    auto const& heading = shell_sim::site(shown).heading().state();
    // A size in the font class wins over the font size. LSU26 with a font size of 12 is drawn from
    // 26 points, that is 520 twips, or about 34.7 pixels at 15 twips per pixel.
    auto headingPoints = fontClassPoints(heading.fontClass).value_or(heading.fontSize);
    return { { "box", box(heading, scale) }, { "textKey", heading.textKey },
        { "text", m_texts.text(std::string_view(heading.textKey)) }, { "fontClass", heading.fontClass },
        { "fontPixels", fontPixels(headingPoints, scale) }, { "alignment", heading.alignment },
        { "background", colourJson(heading.backgroundColor) } };
}

json StateView::curve(shell::Shell::Instance& shown, Scale scale) const
{
    auto const& label = shell_sim::site(shown).label().state();
    // The font's name and boldness come from the design, which is not tied to an instance. The
    // caption, font size and colours come from the label of the instance on show.
    auto const& design = screen::Bobbin::design().kurve;
    return { { "box", box(label, scale) }, { "caption", label.caption }, { "fontName", design.fontName },
        { "bold", design.bold }, { "fontPixels", fontPixels(label.fontSize, scale) },
        { "color", colourJson(label.foreColor) }, { "background", colourJson(label.backColor) },
        { "variable", shell_sim::site(shown).varServer().state().variableName } };
}

json StateView::footer(shell::Shell::Instance& shown, Scale scale, session::Session& session)
{
    json keys = json::array();
    for (int number = 1; number <= sim::SimFooter::kKeyCount; ++number) {
        auto const& key = shell_sim::site(shown).footer().key(number);
        // Text number 0 is the footer's own default: no text.
        auto text = key.textIndex == 0 ? std::string() : m_texts.text(key.textIndex);
        // The name and the URL of the picture are both sent, so a key with a name and a null URL
        // has asked for a picture that could not be offered.
        keys.push_back({ { "key", number }, { "enabled", key.enabled }, { "color", colourJson(key.colour) },
            { "textIndex", key.textIndex }, { "text", text }, { "picture", key.picture },
            { "pictureUrl", namedPictureUrl(key.picture, session) } });
    }
    return { { "box", box(shell_sim::site(shown).footer().state(), scale) }, { "keys", keys } };
}

json StateView::alarmInfo(shell::Shell::Instance& shown) const
{
    auto const& childEvents = shown.childEvents();
    auto const& alarmInfo = shell_sim::site(shown).alarmInfo().state();
    // A symbol without a picture is listed as not loaded. One that is loaded can still have a null
    // URL, when its file lies outside the project folder.
    json symbols = json::array();
    for (auto const& symbol : childEvents.symbols)
        symbols.push_back({ { "name", symbol.name }, { "loaded", symbol.picture != nullptr },
            { "url", pictureUrl(symbol.picture) } });
    json parent = nullptr;
    if (childEvents.parent)
        parent = { { "handle", childEvents.parent->first }, { "name", childEvents.parent->second } };
    return { { "testMode", alarmInfo.testMode }, { "notifyShown", alarmInfo.notifyShown },
        { "draws", alarmInfo.drawCount }, { "nextTestSteps", alarmInfo.nextTestSteps },
        { "symbols", symbols }, { "parent", parent } };
}

json StateView::screenFields(shell::Shell::Instance& shown) const
{
    json fields = json::object();
    // The lambda is compiled once for each type of field, and `if constexpr` leaves the colour
    // branch out for types other than int32_t.
    screen::readStateFields(shown.screen().state(), [&](const screen::StateField& field, const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int32_t>) {
            // Only an integer marked as a colour becomes the colour's text; other integers stay
            // numbers.
            if (field.form == screen::StateField::Form::Colour) {
                fields[std::string(field.name)] = sim::show::colour(value);
                return;
            }
        }
        fields[std::string(field.name)] = value;
    });
    return fields;
}

json StateView::bench(session::Session& session, const StateInputs& inputs) const
{
    auto& world = session.world();
    json variables = json::array();
    // The line may bring thousands: the state lists the panel's own and those the bench or
    // the screen wrote, and counts the rest.
    std::size_t unlisted = 0;
    for (auto const& name : inputs.variables.names()) {
        // A name is left out only if a line is attached, the panel does not own the name and the
        // line brought it. With 3 names of the panel's own and 2000 from the line, 3 are listed
        // and variablesUnlisted is 2000.
        if (inputs.line && !inputs.variables.own(name) && inputs.line->fromLine(name)) {
            ++unlisted;
            continue;
        }
        // A listed name may have no value. "set" is then false, which tells it apart from a
        // variable whose value is shown as empty.
        auto value = world.variables().value(name);
        variables.push_back(
            { { "name", name }, { "set", value.has_value() }, { "type", value ? value->typeName() : "" },
                { "value", value ? wire::valueToJson(*value) : json(nullptr) },
                { "shown", value ? sim::show::variant(*value) : "" },
                { "stale", inputs.line && inputs.line->stale(name) } });
    }
    json alarms = json::array();
    // Withheld as a whole, or each of them on its own: either way no answer counts.
    bool allWithheld = true;
    for (auto const& query : AlarmAnswers::queries()) {
        auto answer = world.screenHost().alarmAnswer(query.screen, query.mode);
        bool withheld = world.screenHost().alarmWithheld(query.screen, query.mode);
        // One query that is not withheld turns this false for good.
        allWithheld = allWithheld && withheld;
        // Withheld comes before a stored answer, whose counts are still sent below. "default"
        // means that no answer is stored, and its counts are then 0.
        const char* kind = withheld ? "withheld"
            : !answer               ? "default"
            : answer->answered      ? "answered"
                                    : "unanswered";
        alarms.push_back({ { "screen", query.screen }, { "mode", query.mode }, { "answer", kind },
            { "faults", answer ? answer->faults : 0 }, { "warnings", answer ? answer->warnings : 0 } });
    }
    json faults = json::array();
    for (auto const& fault : world.faults().armed())
        faults.push_back({ { "member", fault.member },
            { "arg", fault.firstArg ? json(*fault.firstArg) : json(nullptr) }, { "once", fault.once } });
    return { { "variables", variables }, { "variablesUnlisted", unlisted }, { "alarms", alarms },
        { "faults", faults }, { "locale", world.platform().locale().name },
        { "alarmsWithheld", allWithheld } };
}

json StateView::records(session::Session& session, const RecordCounts& forgotten) const
{
    auto& world = session.world();
    constexpr std::size_t kListed = 100;
    json records;
    auto const& reports = world.platform().reports();
    // The count includes the records the world has dropped, while the list shows only the latest.
    // With 400 forgotten and 500 held, the count is 900 and the last 100 are listed.
    records["reports"] = { { "count", forgotten.reports + reports.size() },
        { "latest", lastOf(reports, kListed, [](const sim::Report& report) {
             return json { { "number", numberJson(report.number) }, { "description", report.description },
                 { "source", report.source }, { "procedure", report.procedure },
                 { "firstCall", report.firstCall }, { "reporter", report.reporter } };
         }) } };
    auto const& messages = world.platform().messages();
    records["messages"] = { { "count", forgotten.messages + messages.size() },
        { "latest", lastOf(messages, 20, [](const std::string& text) { return json(text); }) } };
    auto const& selected = world.screenHost().selectedScreens();
    // Selected screens are counted in the same way, but like the messages they are listed only up
    // to the last 20.
    records["selectedScreens"] = { { "count", forgotten.selectedScreens + selected.size() },
        { "latest", lastOf(selected, 20, [](int32_t screen) { return json(screen); }) } };
    return records;
}

}
