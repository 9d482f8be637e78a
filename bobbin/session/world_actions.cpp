// The actions on the project and the simulated runtime: their words and what they do.

#include <bobbin/session/session.h>

#include <bobbin/host/arithmetic.h>

#include <filesystem>
#include <set>

namespace session {

namespace {

// Paths stay inside the project folder, whatever the folder's own checks would allow.
const std::string& checkedPath(const std::string& path)
{
    // Splits at both kinds of slash and refuses a part that is exactly "..", so "a/../b" is
    // refused although it ends up inside, while "a..b" passes.
    std::string part;
    bool climbs = false;
    // The extra step at i == size() closes the last part; without it "a/.." would pass.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            climbs = climbs || part == "..";
            part.clear();
        } else {
            part += path[i];
        }
    }
    // A leading slash of either kind or a colon in second place, as in "C:x", counts as absolute.
    bool absolute = !path.empty()
        && (path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':'));
    if (path.empty() || absolute || climbs)
        throw Refused("the path '" + path + "' must stay inside the project folder");
    return path;
}

int32_t toInt32(int64_t value)
{
    // Wraps instead of refusing: 4294967295 becomes -1.
    return static_cast<int32_t>(value);
}

float toFloat(double value)
{
    // The host's error for a number out of range becomes a refusal of the action.
    try {
        return host::checkedSingle(value);
    } catch (const host::RuntimeError&) {
        throw Refused("the number " + std::to_string(value) + " does not fit a 32-bit float");
    }
}

// What the simulated runtime refuses to set up (a design setting a child lacks, a file that
// cannot be written) is refused as the action.
template<typename Setup> void refusedAs(Setup&& setup)
{
    // Refused comes first and is rethrown as it is, so a path refusal keeps its text and a Dropped
    // its type. An exception of none of these types, such as std::bad_alloc, goes on unchanged.
    try {
        setup();
    } catch (const Refused&) {
        throw;
    } catch (const std::invalid_argument& refused) {
        throw Refused(refused.what());
    } catch (const host::RuntimeError& refused) {
        throw Refused(refused.what());
    } catch (const std::filesystem::filesystem_error& refused) {
        throw Refused(refused.what());
    } catch (const std::runtime_error& refused) {
        throw Refused(refused.what());
    }
}
}

// --- Setup ---------------------------------------------------------------------------------

WriteFile WriteFile::read(const Fields& fields)
{
    return { fields.text("path"), fields.body };
}
Fields WriteFile::words() const
{
    // The body is not one of the words, so it is carried over separately; read() takes it from the
    // same place.
    auto fields = Fields {}.with("path", path);
    fields.body = body;
    return fields;
}
void WriteFile::apply(Session& session) const
{
    // The path is checked when the action runs, not when it is read, so an action built in code is
    // held to the same rule.
    refusedAs([&] { session.world().screenHost().folder().writeFile(checkedPath(path), body); });
}

WritePicture WritePicture::read(const Fields& fields)
{
    std::optional<int> w;
    std::optional<int> h;
    // The presence of a width decides for both: the two are set together or left empty together.
    if (fields.has("width")) {
        w = static_cast<int>(fields.integer("width"));
        h = static_cast<int>(fields.integer("height"));
    }
    return { fields.text("path"), w, h };
}
Fields WritePicture::words() const
{
    auto fields = Fields {}.with("path", path);
    if (width && height)
        fields.with("width", int64_t { *width }).with("height", int64_t { *height });
    return fields;
}
void WritePicture::apply(Session& session) const
{
    // Without a size the picture is made 16 by 16.
    refusedAs([&] {
        session.world().screenHost().folder().writePicture(
            checkedPath(path), width.value_or(16), height.value_or(16));
    });
}

RemoveFile RemoveFile::read(const Fields& fields)
{
    return { fields.text("path") };
}
Fields RemoveFile::words() const
{
    return Fields {}.with("path", path);
}
void RemoveFile::apply(Session& session) const
{
    refusedAs([&] { session.world().screenHost().folder().remove(checkedPath(path)); });
}

SetComponent SetComponent::read(const Fields& fields)
{
    return { fields.text("name") };
}
Fields SetComponent::words() const
{
    return Fields {}.with("name", name);
}
void SetComponent::apply(Session& session) const
{
    session.world().platform().setComponentName(name);
}

SetTwips SetTwips::read(const Fields& fields)
{
    return { fields.number("x"), fields.number("y") };
}
Fields SetTwips::words() const
{
    return Fields {}.with("x", x).with("y", y);
}
void SetTwips::apply(Session& session) const
{
    // Both numbers are converted before the call, so if either is refused neither is set.
    session.world().platform().setTwips(toFloat(x), toFloat(y));
}

SetDesign SetDesign::read(const Fields& fields)
{
    return { fields.text("name"), fields.text("property"), fields.value("value") };
}
Fields SetDesign::words() const
{
    return Fields {}.with("name", child).with("property", property).withValue("value", value);
}
void SetDesign::apply(Session& session) const
{
    // The value is resolved and turned into a number inside the wrapper, so a RuntimeError from
    // either step also ends as a refusal.
    refusedAs(
        [&] { session.container().designOverrides().set(child, property, host::toDouble(resolved(value))); });
}

// --- World ---------------------------------------------------------------------------------

SetVariable SetVariable::read(const Fields& fields)
{
    return { fields.text("name"), fields.value("value") };
}
Fields SetVariable::words() const
{
    return Fields {}.with("name", name).withValue("value", value);
}
void SetVariable::apply(Session& session) const
{
    // The value is resolved only now; the action keeps it as it was given, and words() writes it
    // that way.
    session.world().variables().set(name, resolved(value));
}

UnsetVariable UnsetVariable::read(const Fields& fields)
{
    return { fields.text("name") };
}
Fields UnsetVariable::words() const
{
    return Fields {}.with("name", name);
}
void UnsetVariable::apply(Session& session) const
{
    session.world().variables().unset(name);
}

SetAlarm SetAlarm::read(const Fields& fields)
{
    SetAlarm alarm { { toInt32(fields.integer("screen")), toInt32(fields.integer("mode")) }, {} };
    // Reading gives Unanswered or Answered, never Default: an action with a Default answer has to
    // be built in code.
    if (fields.hasKeyword("unanswered")) {
        alarm.answer.kind = wire::AlarmAnswer::Kind::Unanswered;
    } else {
        alarm.answer.kind = wire::AlarmAnswer::Kind::Answered;
        alarm.answer.faults = toInt32(fields.integer("faults"));
        alarm.answer.warnings = toInt32(fields.integer("warnings"));
    }
    return alarm;
}
Fields SetAlarm::words() const
{
    auto fields = Fields {}.with("screen", int64_t { query.screen }).with("mode", int64_t { query.mode });
    if (answer.kind == wire::AlarmAnswer::Kind::Unanswered)
        return fields.keyword("unanswered");
    // The default answers as 0 and 0 do, whatever counts it holds.
    bool answered = answer.kind == wire::AlarmAnswer::Kind::Answered;
    // A Default answer holding 3 faults is written as 0 and 0, and reads back as Answered with
    // those counts.
    return fields.with("faults", int64_t { answered ? answer.faults : 0 })
        .with("warnings", int64_t { answered ? answer.warnings : 0 });
}
void SetAlarm::apply(Session& session) const
{
    auto& host = session.world().screenHost();
    switch (answer.kind) {
    case wire::AlarmAnswer::Kind::Default:
        host.clearAlarm(query.screen, query.mode);
        return;
    case wire::AlarmAnswer::Kind::Answered:
        host.setAlarm(query.screen, query.mode, answer.faults, answer.warnings);
        return;
    case wire::AlarmAnswer::Kind::Unanswered:
        host.setAlarmUnanswered(query.screen, query.mode);
        return;
    }
}

void WithholdAlarms::apply(Session& session) const
{
    // With a query only that screen and mode are concerned; without one the call names no alarm
    // and goes to the host as a whole.
    if (query)
        session.world().screenHost().withholdAlarm(query->screen, query->mode, withheld);
    else
        session.world().screenHost().withholdAlarms(withheld);
}

SetFooterKey SetFooterKey::read(const Fields& fields)
{
    SetFooterKey key { static_cast<int>(fields.integer("key")), {}, {} };
    // Sets one of the two: the word "enabled" selects the state, and without it a colour is
    // expected.
    if (fields.hasKeyword("enabled"))
        key.enabled = fields.boolean("state");
    else
        key.colour = toInt32(fields.integer("color"));
    return key;
}
Fields SetFooterKey::words() const
{
    auto fields = Fields {}.with("key", int64_t { key });
    if (enabled)
        return fields.keyword("enabled").with("state", *enabled);
    // The fallback is for an action with neither member set, which read() does not produce.
    return fields.keyword("color").with("color", int64_t { colour.value_or(0) });
}
void SetFooterKey::apply(Session& session) const
{
    // site() goes through current(), so this is refused when no instance is there to read, before
    // anything changes.
    auto& footerKey = session.site().footer().key(key);
    if (enabled)
        footerKey.enabled = *enabled;
    else if (colour)
        footerKey.colour = *colour;
}

Fail Fail::read(const Fields& fields)
{
    return { fields.text("member"), fields.optionalText("arg"), fields.hasKeyword("once") };
}
Fields Fail::words() const
{
    // What was not given is left out, so an absent argument does not turn into an empty one.
    auto fields = Fields {}.with("member", member);
    if (firstArg)
        fields.with("arg", *firstArg);
    if (once)
        fields.keyword("once");
    return fields;
}
void Fail::apply(Session& session) const
{
    session.world().faults().fail(member, firstArg, once);
}

Heal Heal::read(const Fields& fields)
{
    return { fields.text("member"), fields.optionalText("arg") };
}
Fields Heal::words() const
{
    auto fields = Fields {}.with("member", member);
    if (firstArg)
        fields.with("arg", *firstArg);
    return fields;
}
void Heal::apply(Session& session) const
{
    session.world().faults().heal(member, firstArg);
}

void HealAll::apply(Session& session) const
{
    // The names are gathered before the first Heal, which may change the list being walked. A
    // member armed for several arguments is taken once: faults on A, A and B give two Heals, A
    // then B.
    std::vector<std::string> members;
    for (auto const& fault : session.world().faults().armed()) {
        if (std::find(members.begin(), members.end(), fault.member) == members.end())
            members.push_back(fault.member);
    }
    // Each Heal passes the gates by itself; if one is refused, the exception ends the loop and the
    // members after it are not healed.
    for (auto const& member : members)
        session.applyNested(Heal { member, std::nullopt });
}

SetLocale SetLocale::read(const Fields& fields)
{
    return { fields.text("name") };
}
Fields SetLocale::words() const
{
    return Fields {}.with("name", name);
}
void SetLocale::apply(Session& session) const
{
    // The name is looked up only when the action runs, so read() lets an unknown one through.
    auto const* locale = host::findLocale(name);
    if (!locale)
        throw Refused("unknown locale '" + name + "': known are " + host::knownLocaleNames());
    session.world().platform().setLocale(*locale);
}

}
