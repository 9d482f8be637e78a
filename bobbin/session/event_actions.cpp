// The actions on instances and the events raised into them: their words and what they do.

#include <bobbin/session/session.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/hmi_variables.h>

namespace session {

namespace {

using shell::Event;

// Turns the host's conversion error into Refused, so a size that does not fit is reported like
// other actions that cannot run.
float toFloat(double value)
{
    try {
        return host::checkedSingle(value);
    } catch (const host::RuntimeError&) {
        throw Refused("the number " + std::to_string(value) + " does not fit a 32-bit float");
    }
}

// Takes a value that already lies in -32768 to 32767, since the cast does no checking.
int16_t toInt16(int64_t value)
{
    return static_cast<int16_t>(value);
}

shell::EventArgs raise(Session& session, Event event, shell::EventArgs args = {})
{
    return session.raise(event, std::move(args));
}

}

// --- Instances -----------------------------------------------------------------------------

Create Create::read(const Fields& fields)
{
    return { fields.optionalText("id") };
}
Fields Create::words() const
{
    Fields fields;
    // An absent id is left out of the words, so they fit the bare "create" form and read back as
    // no id.
    if (id)
        fields.with("id", *id);
    return fields;
}
void Create::apply(Session& session) const
{
    session.createInstance(id);
}

Use Use::read(const Fields& fields)
{
    return { fields.text("id") };
}
Fields Use::words() const
{
    return Fields {}.with("id", id);
}
void Use::apply(Session& session) const
{
    session.useInstance(id);
}

void SwitchPanel::apply(Session& session) const
{
    // Both variables are written before openPanel, so they are in place when the new panel opens.
    // One that is not given keeps the value it had.
    if (resolution)
        session.applyNested(SetVariable { host::hmi_variables::kResolution, host::Variant { *resolution } });
    if (machine)
        session.applyNested(SetVariable { host::hmi_variables::kCurrentMachine, host::Variant { *machine } });
    // With no current instance there is nothing to terminate, and the panel is opened directly.
    if (session.hasCurrent())
        session.applyNested(Terminate {});
    session.openPanel();
}

// --- Events --------------------------------------------------------------------------------

void Show::apply(Session& session) const
{
    raise(session, Event::Show);
}

Tick Tick::read(const Fields& fields)
{
    return { fields.optionalInteger("count").value_or(1) };
}
Fields Tick::words() const
{
    Fields fields;
    // A count of 1 is left out because read fills in 1 when the argument is missing: "tick" and a
    // count of 1 are the same action, while 5 is written as count 5.
    if (count != 1)
        fields.with("count", count);
    return fields;
}
void Tick::apply(Session& session) const
{
    // Called once ahead of the loop, so it is reached even when count is 0 and no event is raised.
    session.needTarget();
    for (int64_t i = 0; i < count; ++i)
        raise(session, Event::Tick);
}

void Scan::apply(Session& session) const
{
    raise(session, Event::Scan);
}

Press Press::read(const Fields& fields)
{
    return { toInt16(fields.integer("key")) };
}
Fields Press::words() const
{
    // Widened because Fields::integer looks for an int64_t in the Argument, and read goes through
    // it.
    return Fields {}.with("key", int64_t { key });
}
void Press::apply(Session& session) const
{
    raise(session, Event::TasteClick, { .key = key });
}

void HeaderPresent::apply(Session& session) const
{
    raise(session, Event::EreignisVorhanden);
}

void HeaderAbsent::apply(Session& session) const
{
    raise(session, Event::EreignisNichtVorhanden);
}

HeaderHighAlarm HeaderHighAlarm::read(const Fields& fields)
{
    // The braces fill the members by position, so this order must follow the declaration: number,
    // then machine.
    return { toInt16(fields.integer("number")), toInt16(fields.integer("machine")) };
}
Fields HeaderHighAlarm::words() const
{
    return Fields {}.with("number", int64_t { number }).with("machine", int64_t { machine });
}
void HeaderHighAlarm::apply(Session& session) const
{
    raise(session, Event::Highalarm, { .alarmNumber = number, .alarmMachine = machine });
}

void AlarmInfoEndTest::apply(Session& session) const
{
    raise(session, Event::EndOfTestMode);
}

AlarmInfoSymbol AlarmInfoSymbol::read(const Fields& fields)
{
    return { fields.text("name") };
}
Fields AlarmInfoSymbol::words() const
{
    return Fields {}.with("name", name);
}
void AlarmInfoSymbol::apply(Session& session) const
{
    auto picture = raise(session, Event::GetAlarmSymbol, { .symbolName = name }).symbol;
    // Passed on even when the event brought back no picture, so the session hears of that outcome
    // too.
    session.tookSymbol(picture);
    // The picture loader tells the operator of a file it cannot load, but of a path the
    // host refuses it says nothing: say why here.
    if (!picture) {
        try {
            // Called only for the error it may throw; the resolved path is dropped. When the host
            // accepts the path, no note is made here.
            session.world().screenHost().folder().resolve(name);
        } catch (const host::RuntimeError& refused) {
            session.note("no picture for the symbol: the host refused its path ("
                + std::to_string(refused.number()) + " " + refused.description()
                + "), so no message box names it");
        }
    }
}

AlarmInfoParent AlarmInfoParent::read(const Fields& fields)
{
    std::optional<int32_t> handle;
    if (auto given = fields.optionalInteger("handle"))
        handle = static_cast<int32_t>(*given);
    return { handle };
}
Fields AlarmInfoParent::words() const
{
    Fields fields;
    // Only a given handle is written, so an explicit 0 stays distinct from none in the line,
    // although apply raises the same event for both.
    if (handle)
        fields.with("handle", int64_t { *handle });
    return fields;
}
void AlarmInfoParent::apply(Session& session) const
{
    // The returned arguments carry the answer: the handle and parent text handed to the session
    // are read from them, not from this action.
    auto answered = raise(session, Event::GetParentInfo, { .handle = handle.value_or(0) });
    session.tookParent(answered.handle, answered.parentText);
}

Curve Curve::read(const Fields& fields)
{
    return { fields.value("value") };
}
Fields Curve::words() const
{
    return Fields {}.withValue("value", value);
}
void Curve::apply(Session& session) const
{
    // Comes ahead of the conversion, so an error from here takes precedence over a value that does
    // not convert. A typed value is converted only now, and if that fails, Refused leaves before
    // the event is raised.
    session.needTarget();
    raise(session, Event::Change, { .value = resolved(value) });
}

void WriteCurve::apply(Session& session) const
{
    auto* shown = session.shown();
    // No shown instance and an instance without a bound variable both end as an empty name, and so
    // in the same refusal.
    auto bound = shown ? shell_sim::site(*shown).varServer().state().variableName : std::string();
    if (bound.empty())
        throw Refused("no curve variable is bound: nothing to change");
    // No Change is raised here: the action only writes the variable, and a Curve action is the one
    // that raises the event itself.
    session.applyNested(SetVariable { bound, value });
}

Resize Resize::read(const Fields& fields)
{
    // Height alone decides which form was used; when it is present, width must be too, or number
    // throws std::logic_error.
    if (!fields.has("height"))
        return {};
    return { fields.number("height"), fields.number("width") };
}
Fields Resize::words() const
{
    Fields fields;
    // A size is written only as a pair. With just one of the two set, the words are those of the
    // bare "resize", and apply likewise raises the event without a size.
    if (height && width)
        fields.with("height", *height).with("width", *width);
    return fields;
}
void Resize::apply(Session& session) const
{
    session.needTarget();
    // Both conversions run before the event is raised, so a height or width too large for a float
    // refuses the action with no event sent.
    if (height && width)
        raise(session, Event::Resize, { .height = toFloat(*height), .width = toFloat(*width) });
    else
        raise(session, Event::Resize);
}

void Paint::apply(Session& session) const
{
    raise(session, Event::Paint);
}

// SwitchPanel applies this action too before it opens the next panel, so a change here also alters
// switching.
void Terminate::apply(Session& session) const
{
    raise(session, Event::Terminate);
}

}
