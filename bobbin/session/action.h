#pragma once

// Everything that can be done to a session, by an operator on the page, the bench, the
// line or a scenario line: one alternative of Action each. An alternative is data; beside
// its fields it gives its name, its kind, the forms of its scenario line (the parser reads
// them, the writer writes them, see scenario/parser.cpp and scenario/writer.cpp), how its
// arguments come from a line (read) and go back into one (words), and what it does to a
// session (apply). An alternative without forms has no scenario line: what it applies in
// turn has.
//
// A form lists the words of a line: lower-case words are keywords, NAME:TYPE an argument.

#include <bobbin/session/fields.h>

#include <bobbin/wire/alarm_answer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace session {

class Session;

// What an action touches, so that a front end or a check can tell actions apart.
enum class Kind {
    // The project's files and the loaded component's settings: kept across a new start.
    Setup,
    // The simulated runtime: variables, alarm answers, faults, the locale, the footer.
    World,
    // Which instance is current: a new one, or another.
    Instance,
    // An event raised into the current instance.
    Event,
    // A bench action that applies others in turn.
    Compound,
};

template<std::size_t N> using Forms = std::array<std::string_view, N>;

// --- Setup ---------------------------------------------------------------------------------

struct WriteFile {
    static constexpr std::string_view kName = "file";
    static constexpr Kind kKind = Kind::Setup;
    static constexpr Forms<1> kForms { "file path:WORD" };
    std::string path;
    std::string body;
    static WriteFile read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct WritePicture {
    static constexpr std::string_view kName = "picture";
    static constexpr Kind kKind = Kind::Setup;
    static constexpr Forms<2> kForms { "picture path:WORD", "picture path:WORD width:SIZE height:SIZE" };
    std::string path;
    std::optional<int> width;
    std::optional<int> height;
    static WritePicture read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct RemoveFile {
    static constexpr std::string_view kName = "remove";
    static constexpr Kind kKind = Kind::Setup;
    static constexpr Forms<1> kForms { "remove path:WORD" };
    std::string path;
    static RemoveFile read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct SetComponent {
    static constexpr std::string_view kName = "component";
    static constexpr Kind kKind = Kind::Setup;
    static constexpr Forms<1> kForms { "component name:WORD" };
    std::string name;
    static SetComponent read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct SetTwips {
    static constexpr std::string_view kName = "twips";
    static constexpr Kind kKind = Kind::Setup;
    static constexpr Forms<1> kForms { "twips x:NUMBER y:NUMBER" };
    double x { 15 };
    double y { 15 };
    static SetTwips read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// A design setting of a child, for the instances created from now on.
struct SetDesign {
    static constexpr std::string_view kName = "child";
    static constexpr Kind kKind = Kind::Setup;
    static constexpr Forms<1> kForms { "child name:CHILD property:DESIGN value:VALUE" };
    std::string child;
    std::string property;
    Value value;
    static SetDesign read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// --- World ---------------------------------------------------------------------------------

struct SetVariable {
    static constexpr std::string_view kName = "var";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<1> kForms { "var name:WORD value:VALUE" };
    std::string name;
    Value value;
    static SetVariable read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct UnsetVariable {
    static constexpr std::string_view kName = "unset";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<1> kForms { "unset name:WORD" };
    std::string name;
    static UnsetVariable read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// What a query of the scan answers from now on. The default answers True with 0 and 0, as
// a query set to 0 and 0 does.
struct SetAlarm {
    static constexpr std::string_view kName = "alarm";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<2> kForms { "alarm screen:INTEGER mode:INTEGER faults:INTEGER warnings:INTEGER",
        "alarm screen:INTEGER mode:INTEGER unanswered" };
    wire::AlarmQuery query;
    wire::AlarmAnswer answer;
    static SetAlarm read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// While withheld, the alarm query (or every one) goes unanswered: a line away, or one that
// has not said its answer again since it came back.
struct WithholdAlarms {
    static constexpr std::string_view kName = "withhold alarms";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<0> kForms {};
    bool withheld { true };
    // Every query when none.
    std::optional<wire::AlarmQuery> query {};
    void apply(Session& session) const;
};

// The footer's own state, as the control would have it: no call of the screen.
struct SetFooterKey {
    static constexpr std::string_view kName = "footer";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<2> kForms { "footer key:KEY enabled state:BOOL",
        "footer key:KEY color color:COLOR" };
    int key { 1 };
    std::optional<bool> enabled;
    std::optional<int32_t> colour;
    static SetFooterKey read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct Fail {
    static constexpr std::string_view kName = "fail";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<4> kForms { "fail member:MEMBER", "fail member:MEMBER once",
        "fail member:MEMBER arg:WORD", "fail member:MEMBER arg:WORD once" };
    std::string member;
    std::optional<std::string> firstArg;
    bool once { false };
    static Fail read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// Without an argument, every fault of the member.
struct Heal {
    static constexpr std::string_view kName = "heal";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<2> kForms { "heal member:MEMBER", "heal member:MEMBER arg:WORD" };
    std::string member;
    std::optional<std::string> firstArg;
    static Heal read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// Every armed fault, member by member.
struct HealAll {
    static constexpr std::string_view kName = "heal all";
    static constexpr Kind kKind = Kind::Compound;
    static constexpr Forms<0> kForms {};
    void apply(Session& session) const;
};

struct SetLocale {
    static constexpr std::string_view kName = "locale";
    static constexpr Kind kKind = Kind::World;
    static constexpr Forms<1> kForms { "locale name:LOCALE" };
    std::string name;
    static SetLocale read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// --- Instances -----------------------------------------------------------------------------

// Creates an instance, which becomes the current one; without an id it gets the next of
// 1, 2, ... that is free.
struct Create {
    static constexpr std::string_view kName = "create";
    static constexpr Kind kKind = Kind::Instance;
    static constexpr Forms<2> kForms { "create", "create id:WORD" };
    std::optional<std::string> id;
    static Create read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct Use {
    static constexpr std::string_view kName = "use";
    static constexpr Kind kKind = Kind::Instance;
    static constexpr Forms<1> kForms { "use id:WORD" };
    std::string id;
    static Use read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// The shell's navigation: the resolution and machine written, the current instance
// terminated, a new one created and shown.
struct SwitchPanel {
    static constexpr std::string_view kName = "switch panel";
    static constexpr Kind kKind = Kind::Compound;
    static constexpr Forms<0> kForms {};
    std::optional<int16_t> resolution;
    std::optional<int16_t> machine;
    void apply(Session& session) const;
};

// --- Events --------------------------------------------------------------------------------

struct Show {
    static constexpr std::string_view kName = "show";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "show" };
    void apply(Session& session) const;
};

// Ticks of the screen's timer.
struct Tick {
    static constexpr std::string_view kName = "tick";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<2> kForms { "tick", "tick count:COUNT" };
    int64_t count { 1 };
    static Tick read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// The scan called directly, not through the timer.
struct Scan {
    static constexpr std::string_view kName = "scan";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "scan" };
    void apply(Session& session) const;
};

struct Press {
    static constexpr std::string_view kName = "press";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "press key:SHORT" };
    int16_t key { 1 };
    static Press read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct HeaderPresent {
    static constexpr std::string_view kName = "header present";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "header present" };
    void apply(Session& session) const;
};

struct HeaderAbsent {
    static constexpr std::string_view kName = "header absent";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "header absent" };
    void apply(Session& session) const;
};

struct HeaderHighAlarm {
    static constexpr std::string_view kName = "header highalarm";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "header highalarm number:SHORT machine:SHORT" };
    int16_t number { 0 };
    int16_t machine { 0 };
    static HeaderHighAlarm read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct AlarmInfoEndTest {
    static constexpr std::string_view kName = "alarminfo endtest";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "alarminfo endtest" };
    void apply(Session& session) const;
};

struct AlarmInfoSymbol {
    static constexpr std::string_view kName = "alarminfo symbol";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "alarminfo symbol name:WORD" };
    std::string name;
    static AlarmInfoSymbol read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct AlarmInfoParent {
    static constexpr std::string_view kName = "alarminfo parent";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<2> kForms { "alarminfo parent", "alarminfo parent handle:INTEGER" };
    std::optional<int32_t> handle;
    static AlarmInfoParent read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// The curve's Change raised with a value.
struct Curve {
    static constexpr std::string_view kName = "curve";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "curve value:VALUE" };
    Value value;
    static Curve read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

// The bound curve variable written, whose Change follows through the shell.
struct WriteCurve {
    static constexpr std::string_view kName = "write curve";
    static constexpr Kind kKind = Kind::Compound;
    static constexpr Forms<0> kForms {};
    host::Variant value;
    void apply(Session& session) const;
};

struct Resize {
    static constexpr std::string_view kName = "resize";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<2> kForms { "resize", "resize height:NUMBER width:NUMBER" };
    // Both or neither: the size the container gives the surface first.
    std::optional<double> height;
    std::optional<double> width;
    static Resize read(const Fields& fields);
    Fields words() const;
    void apply(Session& session) const;
};

struct Paint {
    static constexpr std::string_view kName = "paint";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "paint" };
    void apply(Session& session) const;
};

struct Terminate {
    static constexpr std::string_view kName = "terminate";
    static constexpr Kind kKind = Kind::Event;
    static constexpr Forms<1> kForms { "terminate" };
    void apply(Session& session) const;
};

using Action = std::variant<WriteFile, WritePicture, RemoveFile, SetComponent, SetTwips, SetDesign,
    SetVariable, UnsetVariable, SetAlarm, WithholdAlarms, SetFooterKey, Fail, Heal, HealAll, SetLocale,
    Create, Use, SwitchPanel, Show, Tick, Scan, Press, HeaderPresent, HeaderAbsent, HeaderHighAlarm,
    AlarmInfoEndTest, AlarmInfoSymbol, AlarmInfoParent, Curve, WriteCurve, Resize, Paint, Terminate>;

std::string_view nameOf(const Action& action);
Kind kindOf(const Action& action);

// One form of an alternative's scenario line.
struct ActionForm {
    std::string_view pattern;
    // The alternative's index in Action.
    std::size_t alternative { 0 };
    Kind kind { Kind::World };
};

// Every form of every alternative, in the order of Action.
std::span<const ActionForm> actionForms();

// One blank-separated piece of a form's pattern: a keyword, or an argument NAME:TYPE.
struct FormPiece {
    std::string_view word;
    // An argument's name and its type; a keyword has neither.
    std::string_view name;
    std::string_view type;
};

// The pieces of a pattern, the scenario parser's and the writer's alike.
std::vector<FormPiece> piecesOf(std::string_view pattern);
std::span<const std::string_view> formsOf(const Action& action);

// The alternative `alternative` from the arguments of one of its forms.
Action readAction(std::size_t alternative, const Fields& fields);
// The arguments and keywords that one of the action's forms writes.
Fields wordsOf(const Action& action);

// Runs the action on the session, without the checks and observers of Session::apply.
void perform(const Action& action, Session& session);

}
