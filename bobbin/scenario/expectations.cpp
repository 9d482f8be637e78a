/*
 * Judges one `expect` command and reports the verdict as an Outcome. `check` picks a branch by
 * `command.op`; the branch reads the live state through the session and the wanted value from the
 * arguments the parser stored by name, then returns whether the two agree with a text for each. A
 * mismatch is an ordinary result with `held` false, while exceptions are kept for questions that
 * cannot be put at all. The message and report checks also advance counters held by the session,
 * so the order of those commands in a scenario matters; the other checks leave the session's
 * counters alone.
 */
#include <bobbin/scenario/expectations.h>

#include <bobbin/scenario/readouts.h>
#include <bobbin/scenario/values.h>

#include <bobbin/sim/trace.h>

#include <algorithm>
#include <cmath>

namespace scenario {

namespace {

using host::Variant;

// An expected value compared with an actual one, both shown as values or as colours.
Outcome compared(std::string subject, const Variant& actual, const Variant& expected, bool colour = false)
{
    // Only the wording depends on `colour`; whether the values agree is decided by `sameValue` on
    // the two Variants in either case.
    auto show = colour ? shownColour : shown;
    return { sameValue(actual, expected), subject + " " + show(expected), show(actual) };
}

Outcome truth(std::string subject, bool actual, bool expected)
{
    return { actual == expected, subject + " " + sim::show::boolean(expected), sim::show::boolean(actual) };
}

std::string quoted(const std::string& text)
{
    return sim::show::text(text);
}

// One keyword of the line selects the field to read. The parser has four forms for a key, so when
// color, enabled and text are ruled out the line asked for the picture and needs no test of its
// own. A new form would need its test above the last return.
Outcome checkKey(Run& session, const Command& command)
{
    auto number = static_cast<int>(command.integer("key"));
    auto const& key = session.site().footer().key(number);
    auto subject = "key " + std::to_string(number);
    auto const& expected = command.value("value");
    if (command.hasKeyword("color"))
        return compared(subject + " color", Variant(key.colour), expected, true);
    if (command.hasKeyword("enabled"))
        return compared(subject + " enabled", Variant(key.enabled), expected);
    if (command.hasKeyword("text"))
        return compared(subject + " text", Variant(key.textIndex), expected);
    return compared(subject + " picture", Variant(key.picture), expected);
}

// Separates three cases: the line expects no value, the line expects a value but the variable has
// none, and both sides have one. Only the last reaches a real comparison.
Outcome checkVariable(Run& session, const Command& command)
{
    auto const& name = command.text("name");
    auto actual = session.world().variables().value(name);
    auto subject = "var " + name;
    // This has to come before any use of the `value` argument, because the `unset` form does not
    // carry one.
    if (command.hasKeyword("unset"))
        return { !actual, subject + " unset", actual ? shown(*actual) : "unset" };
    if (!actual)
        return { false, subject + " " + shown(command.value("value")), "unset" };
    return compared(subject, *actual, command.value("value"));
}

std::string screenList(const std::vector<int64_t>& screens)
{
    // Without a word for the empty list a failure message would end in a blank. A list of 3 and 7
    // is shown as "3 7".
    if (screens.empty())
        return "none";
    std::string text;
    for (auto screen : screens) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(screen);
    }
    return text;
}

// Compares, in order, the screens selected since the mark. With 2 selections at the mark and 5
// now, the last three must equal the listed screens; the same screens in another order do not
// match.
Outcome checkSelected(Run& session, const Command& command)
{
    auto const& all = session.world().screenHost().selectedScreens();
    // The `min` keeps the start inside the list. If the list is shorter than the marked count, the
    // start falls on `end()` and the actual list is empty, where adding the bare count would step
    // past the end.
    std::vector<int64_t> actual(
        all.begin() + static_cast<std::ptrdiff_t>(std::min(session.markedSelection(), all.size())),
        all.end());
    auto const& expected = command.integers("screens");
    return { actual == expected, "selected " + screenList(expected), screenList(actual) };
}

// Takes message boxes one at a time, in the order they appeared. `matched` refers to the session's
// own counter, so each call that finds a message moves on to the next one.
Outcome checkMessage(Run& session, const Command& command)
{
    auto const& messages = session.world().platform().messages();
    auto& matched = session.matchedMessages();
    auto const& pattern = command.text("text");
    auto expected = "message " + quoted(pattern);
    if (matched >= messages.size())
        return { false, expected, "no further message box" };
    // The counter moves before the texts are compared, so a message that does not fit the pattern
    // is used up as well.
    auto const& text = messages[matched++];
    return { matchesPattern(text, pattern), expected, quoted(text) };
}

// The subject follows the number in the text, so callers pass it as a phrase: an expected 2 with
// "reports not yet matched" reads "2 reports not yet matched". The actual size is made signed
// first, so both sides of the comparison have the same type.
Outcome checkCount(std::string subject, std::size_t actual, int64_t expected)
{
    return { static_cast<int64_t>(actual) == expected, std::to_string(expected) + " " + subject,
        std::to_string(actual) };
}

// Shows more than `checkReport` compares: the description and source are there to help the reader
// of a failure find where the report came from.
std::string describedReport(const sim::Report& report)
{
    return "report " + quoted(report.procedure) + " number " + sim::show::real(report.number) + " first "
        + sim::show::boolean(report.firstCall) + " (" + quoted(report.description) + " from "
        + quoted(report.source) + ")";
}

// Serves both journal commands. A journal that is not kept and a kind that does not exist are
// thrown as ScenarioFailure, since neither says anything about the entries.
Outcome checkJournal(Run& session, const Command& command)
{
    if (!session.journal())
        throw ScenarioFailure("no journal is kept: 'journal on' first");
    const std::string& name = command.text("kind");
    // The parser accepts any word as the kind, so a misspelt one is first noticed here.
    auto kind = journal::kindNamed(name);
    if (!kind)
        throw ScenarioFailure("no such kind of journal entry: " + quoted(name)
            + " (alarm, key, line, header, alarminfo, error, audit, sample, ack)");
    const auto& entries = session.journal()->entries();
    if (command.op == Op::ExpectJournalCount) {
        const auto count = std::count_if(
            entries.begin(), entries.end(), [&](const journal::Entry& e) { return e.kind == *kind; });
        return checkCount(
            "journal " + name + " entries", static_cast<std::size_t>(count), command.integer("count"));
    }
    // Searching from the back finds the newest entry of the kind; entries of other kinds written
    // after it are passed over.
    auto last = std::find_if(
        entries.rbegin(), entries.rend(), [&](const journal::Entry& e) { return e.kind == *kind; });
    // This form has a `state` argument and no `text`, so it must return before `text` is read
    // below.
    if (command.hasKeyword("acknowledge")) {
        const std::string expected
            = "journal last " + name + " acknowledge " + sim::show::boolean(command.boolean("state"));
        if (last == entries.rend())
            return { false, expected, "no " + name + " entry" };
        return { last->needsAck == command.boolean("state"), expected, sim::show::boolean(last->needsAck) };
    }
    const std::string expected = "journal last " + name + " " + quoted(command.text("text"));
    if (last == entries.rend())
        return { false, expected, "no " + name + " entry" };
    // The text must be equal as a whole; unlike `expect message`, this does not go through
    // `matchesPattern`.
    return { last->text == command.text("text"), expected, quoted(last->text) };
}

// Works through the reports in order with a session counter, as `checkMessage` does with message
// boxes. A report is used up whether or not it fits.
Outcome checkReport(Run& session, const Command& command)
{
    auto const& reports = session.world().platform().reports();
    auto& matched = session.matchedReports();
    auto expected = "report " + quoted(command.text("procedure"));
    // The expected text names only what the line asked for, so a failure does not suggest that an
    // omitted number or first flag was compared.
    if (command.has("number"))
        expected += " number " + sim::show::real(command.number("number"));
    if (command.has("first"))
        expected += " first " + sim::show::boolean(command.boolean("first"));
    if (matched >= reports.size())
        return { false, expected, "no further report" };
    auto const& report = reports[matched++];
    // A part missing from the line counts as met. `expect report P first true` therefore accepts
    // any number as long as the procedure is P and the flag is true. Numbers are compared with
    // `==`, without a tolerance.
    bool held = report.procedure == command.text("procedure")
        && (!command.has("number") || report.number == command.number("number"))
        && (!command.has("first") || report.firstCall == command.boolean("first"));
    return { held, expected, describedReport(report) };
}

Outcome checkChild(Run& session, const Command& command)
{
    auto& instance = session.site();
    auto const& child = command.text("name");
    auto const& property = command.text("property");
    // Placement gathers the settings read the same way for each child, so one chain of tests below
    // serves all four. Font class, alignment and background are read from the particular child
    // again.
    sim::Placement placement;
    if (child == "Fußzeile")
        placement = instance.footer().state();
    else if (child == "Header")
        placement = instance.header().state();
    else if (child == "Überschrift")
        placement = instance.heading().state();
    else
        placement = instance.label().state();

    auto subject = "child " + child + " " + property;
    auto const& expected = command.value("value");
    if (property == "left")
        return compared(subject, Variant(placement.left), expected);
    if (property == "top")
        return compared(subject, Variant(placement.top), expected);
    if (property == "width")
        return compared(subject, Variant(placement.width), expected);
    if (property == "height")
        return compared(subject, Variant(placement.height), expected);
    if (property == "fontsize")
        return compared(subject, Variant(placement.fontSize), expected);
    // The parser lets these through only for the children that have them.
    if (property == "fontclass")
        return compared(subject, Variant(instance.heading().state().fontClass), expected);
    if (property == "alignment")
        return compared(subject, Variant(instance.heading().state().alignment), expected);
    // Background is the one property left at this point. The parser's `combinationError` admits it
    // only for Kurve and Überschrift, which is why two cases are enough.
    auto colour
        = child == "Kurve" ? instance.label().state().backColor : instance.heading().state().backgroundColor;
    return compared(subject, Variant(colour), expected, true);
}

Outcome checkSize(Run& session, const Command& command)
{
    auto const& surface = session.site().surface().state();
    // The expected sides are narrowed to float before the comparison. The float nearest to 0.1
    // differs from the double nearest to 0.1, so a double set against a single would fail for such
    // decimals.
    auto height = static_cast<float>(command.number("height"));
    auto width = static_cast<float>(command.number("width"));
    return { surface.height == height && surface.width == width,
        "size " + sim::show::single(height) + " " + sim::show::single(width),
        sim::show::single(surface.height) + " " + sim::show::single(surface.width) };
}

Outcome checkCalls(Run& session, const Command& command)
{
    auto const& member = command.text("member");
    // Stays empty when the line gives no argument, which `callsSinceMark` can tell apart from an
    // argument that is an empty text.
    std::optional<std::string_view> arg;
    // `checkCount` puts the number in front, hence the plural: 1 gives "1 call of", while 0 and 2
    // give "0 calls of" and "2 calls of".
    auto subject = "call" + std::string(command.integer("count") == 1 ? "" : "s") + " of " + member;
    if (command.has("arg")) {
        arg = command.text("arg");
        subject += " " + quoted(command.text("arg"));
    }
    auto actual = session.callsSinceMark(member, arg);
    return checkCount(subject, actual, command.integer("count"));
}

// Only whether there is a picture is compared, not which one. The found picture is still spelled
// out, so a failed `empty` shows what was there.
Outcome checkPicture(std::string subject, const host::PictureRef& picture, bool loaded)
{
    return { static_cast<bool>(picture) == loaded, subject + (loaded ? " loaded" : " empty"),
        picture ? sim::show::picture(picture) : "empty" };
}

}

Outcome check(Run& session, const Command& command)
{
    switch (command.op) {
    case Op::ExpectKey:
        return checkKey(session, command);
    case Op::ExpectVar:
        return checkVariable(session, command);
    case Op::ExpectSelected:
        return checkSelected(session, command);
    case Op::ExpectMessage:
        return checkMessage(session, command);
    case Op::ExpectMessages:
        // Counts what `expect message` has not yet taken: 5 messages with 2 matched leave 3. Both
        // numbers are unsigned, so the `min` yields 0 where a counter beyond the list would wrap
        // to a huge number.
        return checkCount("message boxes not yet matched",
            session.world().platform().messages().size()
                - std::min(session.matchedMessages(), session.world().platform().messages().size()),
            command.integer("count"));
    case Op::ExpectReport:
        return checkReport(session, command);
    case Op::ExpectReports:
        return checkCount("reports not yet matched",
            session.world().platform().reports().size()
                - std::min(session.matchedReports(), session.world().platform().reports().size()),
            command.integer("count"));
    case Op::ExpectCaption: {
        auto const& caption = session.site().label().state().caption;
        return { caption == command.text("text"), "caption " + quoted(command.text("text")),
            quoted(caption) };
    }
    case Op::ExpectSize:
        return checkSize(session, command);
    case Op::ExpectBackground:
        return compared("background", Variant(session.site().surface().state().backColor),
            Variant(static_cast<int32_t>(command.integer("color"))), true);
    case Op::ExpectPicture:
        return checkPicture(
            "picture", session.site().surface().state().picture, command.hasKeyword("loaded"));
    case Op::ExpectBound: {
        auto const& name = session.site().varServer().state().variableName;
        // An unbound variable shows as an empty name, so `none` is compared as an empty string and
        // both forms share one test.
        auto expected = command.hasKeyword("none") ? std::string() : command.text("name");
        auto show
            = [](const std::string& bound) { return bound.empty() ? std::string("none") : quoted(bound); };
        return { name == expected, "bound " + show(expected), show(name) };
    }
    case Op::ExpectChild:
        return checkChild(session, command);
    case Op::ExpectHeader:
        return truth("header testmode", session.site().header().state().testMode, command.boolean("state"));
    case Op::ExpectAlarmInfo:
        return truth(
            "alarminfo testmode", session.site().alarmInfo().state().testMode, command.boolean("state"));
    case Op::ExpectTimer:
        return truth("timer", session.site().timer().state().enabled, command.boolean("state"));
    case Op::ExpectCalls:
        return checkCalls(session, command);
    case Op::ExpectSymbol:
        // Two kinds of emptiness meet here: no symbol asked for yet, which cannot be judged, and a
        // symbol that was asked for and came back empty, which `expect symbol empty` accepts.
        if (!session.lastSymbol())
            throw ScenarioFailure("no 'alarminfo symbol' has run yet");
        return checkPicture("symbol", *session.lastSymbol(), command.hasKeyword("loaded"));
    case Op::ExpectParent: {
        if (!session.lastParent())
            throw ScenarioFailure("no 'alarminfo parent' has run yet");
        auto const& [handle, name] = *session.lastParent();
        auto expectedHandle = static_cast<int32_t>(command.integer("handle"));
        // Handle and name must both agree; the message shows both, whichever of them differs.
        return { handle == expectedHandle && name == command.text("name"),
            "parent " + std::to_string(expectedHandle) + " " + quoted(command.text("name")),
            std::to_string(handle) + " " + quoted(name) };
    }
    case Op::ExpectField: {
        auto const& name = command.text("name");
        // The result is used without a test because the parser lets only names accepted by
        // `isScreenField` into this argument. `expect layout` relies on `isLayoutValue` in the
        // same way.
        auto actual = screenField(session.current().screen().state(), name);
        return compared("field " + name, *actual, command.value("value"), name == "backgroundColor");
    }
    case Op::ExpectLayout: {
        auto const& name = command.text("name");
        auto actual = layoutValue(session.shell().component().layout(), name);
        return compared("layout " + name, *actual, command.value("value"));
    }
    case Op::ExpectJournalCount:
    case Op::ExpectJournalLast:
        return checkJournal(session, command);
    default:
        // A logic_error and not a ScenarioFailure: the caller passed a command that is no
        // expectation, which no scenario text can be blamed for.
        throw std::logic_error("not an expectation: " + command.written());
    }
}

}
