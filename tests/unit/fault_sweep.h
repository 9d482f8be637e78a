#pragma once

// Making exactly one chosen host call of a handler fail.
//
// The fault table fails calls by member and first argument, and one handler makes many
// calls that share both (three alarm queries of screen 0 in one scan, the INI file resolved
// for every footer key). To hit the k-th of them, a gate stands in front of every host
// interface the screen reaches and arms a once-fault just before the call at the chosen
// position of the trace; all calls before it pass. The shell builds its own component and
// site, leaving no room for the gate, so a bench drives the screen directly and contains
// what escapes a handler the way the shell does.

#include "screen/bobbin.h"
#include "sim/site.h"
#include "sim/world.h"
#include "support/component.h"
#include "temp_folder.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// The first argument of a call as the fault table matches it.
inline std::string firstArgument(const sim::Call& call)
{
    return call.args.empty() ? std::string() : sim::unquoted(call.args.front());
}

class Gate {
public:
    explicit Gate(sim::World& world)
        : m_world(world)
    {
    }

    // The call of `member` that will be recorded at trace index `index` fails, once.
    void aim(std::size_t index, std::string member) { m_target = Target { index, std::move(member) }; }

    // Every gated member calls this before it forwards to the simulated runtime. The fault
    // names no argument: armed now, it can only meet the very next call, and arguments such
    // as full paths differ from one run to the next.
    void before()
    {
        if (!m_target || m_world.trace().calls().size() != m_target->index)
            return;
        m_world.faults().fail(m_target->member, std::nullopt, true);
        m_target.reset();
    }

private:
    struct Target {
        std::size_t index;
        std::string member;
    };

    sim::World& m_world;
    std::optional<Target> m_target;
};

template<typename F> auto through(Gate& gate, F&& forward)
{
    gate.before();
    return forward();
}

class GatedVariables final : public host::HmiVariables {
public:
    GatedVariables(Gate& gate, host::HmiVariables& inner)
        : m_gate(gate)
        , m_inner(inner)
    {
    }
    host::Variant ReadVariable(const std::string& name) override
    {
        return through(m_gate, [&] { return m_inner.ReadVariable(name); });
    }
    void WriteVariable(const std::string& name, const host::Variant& value) override
    {
        through(m_gate, [&] { m_inner.WriteVariable(name, value); });
    }

private:
    Gate& m_gate;
    host::HmiVariables& m_inner;
};

class GatedScreenHost final : public host::ScreenHost {
public:
    GatedScreenHost(Gate& gate, host::ScreenHost& inner)
        : m_gate(gate)
        , m_inner(inner)
    {
    }
    void SelectScreen(int32_t number) override
    {
        through(m_gate, [&] { m_inner.SelectScreen(number); });
    }
    bool GetScreenAlarmState(int32_t screen, int32_t mode, int32_t& faults, int32_t& warnings) override
    {
        return through(m_gate, [&] { return m_inner.GetScreenAlarmState(screen, mode, faults, warnings); });
    }
    std::string ResolvePath(const std::string& name) override
    {
        return through(m_gate, [&] { return m_inner.ResolvePath(name); });
    }

private:
    Gate& m_gate;
    host::ScreenHost& m_inner;
};

class GatedReporter final : public host::ErrorReporter {
public:
    GatedReporter(Gate& gate, std::unique_ptr<host::ErrorReporter> inner)
        : m_gate(gate)
        , m_inner(std::move(inner))
    {
    }
    void ErrMessage(double& number, std::string& description, std::string& source, std::string& procedure,
        bool firstCall) override
    {
        through(m_gate, [&] { m_inner->ErrMessage(number, description, source, procedure, firstCall); });
    }
    void CloseMe() override
    {
        through(m_gate, [&] { m_inner->CloseMe(); });
    }

private:
    Gate& m_gate;
    std::unique_ptr<host::ErrorReporter> m_inner;
};

class GatedPlatform final : public host::Platform {
public:
    GatedPlatform(Gate& gate, host::Platform& inner)
        : m_gate(gate)
        , m_inner(inner)
    {
    }
    std::string ComponentName() override
    {
        return through(m_gate, [&] { return m_inner.ComponentName(); });
    }
    // Not a call that can fail: the locale is read at every conversion.
    const host::Locale& UserLocale() override { return m_inner.UserLocale(); }
    float TwipsPerPixelX() override
    {
        return through(m_gate, [&] { return m_inner.TwipsPerPixelX(); });
    }
    float TwipsPerPixelY() override
    {
        return through(m_gate, [&] { return m_inner.TwipsPerPixelY(); });
    }
    host::PictureRef LoadPicture(const std::string& path) override
    {
        return through(m_gate, [&] { return m_inner.LoadPicture(path); });
    }
    void MsgBox(const std::string& text) override
    {
        through(m_gate, [&] { m_inner.MsgBox(text); });
    }
    std::unique_ptr<host::ErrorReporter> CreateErrorReporter() override
    {
        auto inner = through(m_gate, [&] { return m_inner.CreateErrorReporter(); });
        return std::make_unique<GatedReporter>(m_gate, std::move(inner));
    }

private:
    Gate& m_gate;
    host::Platform& m_inner;
};

// The members every positioned child has.
template<typename Interface> class GatedPlaced : public Interface {
public:
    GatedPlaced(Gate& gate, std::unique_ptr<Interface> inner)
        : m_gate(gate)
        , m_inner(std::move(inner))
    {
    }

    std::string className() const override { return m_inner->className(); }
    float Height() override
    {
        return through(m_gate, [&] { return m_inner->Height(); });
    }
    void setHeight(float v) override
    {
        through(m_gate, [&] { m_inner->setHeight(v); });
    }
    float Left() override
    {
        return through(m_gate, [&] { return m_inner->Left(); });
    }
    void setLeft(float v) override
    {
        through(m_gate, [&] { m_inner->setLeft(v); });
    }
    float Top() override
    {
        return through(m_gate, [&] { return m_inner->Top(); });
    }
    void setTop(float v) override
    {
        through(m_gate, [&] { m_inner->setTop(v); });
    }
    float Width() override
    {
        return through(m_gate, [&] { return m_inner->Width(); });
    }
    void setWidth(float v) override
    {
        through(m_gate, [&] { m_inner->setWidth(v); });
    }
    double FontSize() override
    {
        return through(m_gate, [&] { return m_inner->FontSize(); });
    }
    void setFontSize(double v) override
    {
        through(m_gate, [&] { m_inner->setFontSize(v); });
    }
    std::string FontClass() override
    {
        return through(m_gate, [&] { return m_inner->FontClass(); });
    }
    void setFontClass(const std::string& v) override
    {
        through(m_gate, [&] { m_inner->setFontClass(v); });
    }
    int16_t Alignment() override
    {
        return through(m_gate, [&] { return m_inner->Alignment(); });
    }
    void setAlignment(int16_t v) override
    {
        through(m_gate, [&] { m_inner->setAlignment(v); });
    }

protected:
    Gate& m_gate;
    std::unique_ptr<Interface> m_inner;
};

class GatedFooter final : public GatedPlaced<host::Footer> {
public:
    using GatedPlaced::GatedPlaced;
    void setKeyEnabled(uint8_t key, bool on) override
    {
        through(m_gate, [&] { m_inner->setKeyEnabled(key, on); });
    }
    void setKeyTextIndex(uint8_t key, int16_t index) override
    {
        through(m_gate, [&] { m_inner->setKeyTextIndex(key, index); });
    }
    void setKeyColor(uint8_t key, int32_t color) override
    {
        through(m_gate, [&] { m_inner->setKeyColor(key, color); });
    }
    void setKeyPicture(uint8_t key, const std::string& name) override
    {
        through(m_gate, [&] { m_inner->setKeyPicture(key, name); });
    }
    int32_t KeyColorState(int16_t key) override
    {
        return through(m_gate, [&] { return m_inner->KeyColorState(key); });
    }
    bool KeyEnabledState(int16_t key) override
    {
        return through(m_gate, [&] { return m_inner->KeyEnabledState(key); });
    }
};

class GatedHeader final : public GatedPlaced<host::Header> {
public:
    using GatedPlaced::GatedPlaced;
    void setTestMode(bool on) override
    {
        through(m_gate, [&] { m_inner->setTestMode(on); });
    }
};

class GatedLanguageText final : public GatedPlaced<host::LanguageText> {
public:
    using GatedPlaced::GatedPlaced;
    void setBackgroundColor(int32_t& color) override
    {
        through(m_gate, [&] { m_inner->setBackgroundColor(color); });
    }
};

class GatedLabel final : public GatedPlaced<host::Label> {
public:
    using GatedPlaced::GatedPlaced;
    std::string Caption() override
    {
        return through(m_gate, [&] { return m_inner->Caption(); });
    }
    void setCaption(const std::string& text) override
    {
        through(m_gate, [&] { m_inner->setCaption(text); });
    }
};

class GatedVarServer final : public host::VarServer {
public:
    GatedVarServer(Gate& gate, std::unique_ptr<host::VarServer> inner)
        : m_gate(gate)
        , m_inner(std::move(inner))
    {
    }
    std::string VariableName() override
    {
        return through(m_gate, [&] { return m_inner->VariableName(); });
    }
    void setVariableName(const std::string& name) override
    {
        through(m_gate, [&] { m_inner->setVariableName(name); });
    }
    host::Variant Value() override
    {
        return through(m_gate, [&] { return m_inner->Value(); });
    }

private:
    Gate& m_gate;
    std::unique_ptr<host::VarServer> m_inner;
};

class GatedAlarmInfo final : public host::AlarmInfo {
public:
    GatedAlarmInfo(Gate& gate, std::unique_ptr<host::AlarmInfo> inner)
        : m_gate(gate)
        , m_inner(std::move(inner))
    {
    }
    void setTestMode(bool on) override
    {
        through(m_gate, [&] { m_inner->setTestMode(on); });
    }
    void NotifyShown() override
    {
        through(m_gate, [&] { m_inner->NotifyShown(); });
    }
    void Draw(int32_t deviceContext) override
    {
        through(m_gate, [&] { m_inner->Draw(deviceContext); });
    }
    void NextTestStep() override
    {
        through(m_gate, [&] { m_inner->NextTestStep(); });
    }

private:
    Gate& m_gate;
    std::unique_ptr<host::AlarmInfo> m_inner;
};

class GatedTimer final : public host::Timer {
public:
    GatedTimer(Gate& gate, std::unique_ptr<host::Timer> inner)
        : m_gate(gate)
        , m_inner(std::move(inner))
    {
    }
    bool Enabled() override
    {
        return through(m_gate, [&] { return m_inner->Enabled(); });
    }
    void setEnabled(bool on) override
    {
        through(m_gate, [&] { m_inner->setEnabled(on); });
    }
    int32_t Interval() override
    {
        return through(m_gate, [&] { return m_inner->Interval(); });
    }
    void setInterval(int32_t ms) override
    {
        through(m_gate, [&] { m_inner->setInterval(ms); });
    }

private:
    Gate& m_gate;
    std::unique_ptr<host::Timer> m_inner;
};

class GatedSurface final : public host::ControlSurface {
public:
    GatedSurface(Gate& gate, std::unique_ptr<host::ControlSurface> inner)
        : m_gate(gate)
        , m_inner(std::move(inner))
    {
    }
    float Height() override
    {
        return through(m_gate, [&] { return m_inner->Height(); });
    }
    void setHeight(float v) override
    {
        through(m_gate, [&] { m_inner->setHeight(v); });
    }
    float Width() override
    {
        return through(m_gate, [&] { return m_inner->Width(); });
    }
    void setWidth(float v) override
    {
        through(m_gate, [&] { m_inner->setWidth(v); });
    }
    void setBackColor(int32_t color) override
    {
        through(m_gate, [&] { m_inner->setBackColor(color); });
    }
    host::PictureRef Picture() override
    {
        return through(m_gate, [&] { return m_inner->Picture(); });
    }
    void setPicture(host::PictureRef picture) override
    {
        through(m_gate, [&] { m_inner->setPicture(std::move(picture)); });
    }
    int32_t hWnd() override
    {
        return through(m_gate, [&] { return m_inner->hWnd(); });
    }
    int32_t hDC() override
    {
        return through(m_gate, [&] { return m_inner->hDC(); });
    }

private:
    Gate& m_gate;
    std::unique_ptr<host::ControlSurface> m_inner;
};

// The simulated site, with each child it composes behind the gate.
class GatedSite final : public host::ControlSite {
public:
    GatedSite(Gate& gate, sim::World& world, int instanceNumber)
        : m_gate(gate)
        , m_inner(world, instanceNumber)
    {
    }

    host::Composition compose(const host::CompositionDesign& design) override
    {
        auto c = m_inner.compose(design);
        host::Composition gated;
        gated.userControl = std::make_unique<GatedSurface>(m_gate, std::move(c.userControl));
        gated.timer = std::make_unique<GatedTimer>(m_gate, std::move(c.timer));
        gated.kurve = std::make_unique<GatedLabel>(m_gate, std::move(c.kurve));
        gated.fußzeile = std::make_unique<GatedFooter>(m_gate, std::move(c.fußzeile));
        gated.header = std::make_unique<GatedHeader>(m_gate, std::move(c.header));
        gated.überschrift = std::make_unique<GatedLanguageText>(m_gate, std::move(c.überschrift));
        gated.kurvenEmpfang = std::make_unique<GatedVarServer>(m_gate, std::move(c.kurvenEmpfang));
        gated.vwAlarmInfo = std::make_unique<GatedAlarmInfo>(m_gate, std::move(c.vwAlarmInfo));
        return gated;
    }

    // The simulated children behind the gates.
    sim::Site& simulated() { return m_inner; }

private:
    Gate& m_gate;
    sim::Site m_inner;
};

// One world with one screen instance on a component whose every host call passes the gate.
class Bench {
public:
    Bench() = default;
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Creates the instance; its start-up is a handler like any other.
    screen::Bobbin& create()
    {
        screen = std::make_unique<screen::Bobbin>(component, site);
        return *screen;
    }
    sim::SimFooter& footer() { return site.simulated().footer(); }

    TempFolder folder;
    sim::World world { folder.path() };
    Gate gate { world };
    GatedVariables variables { gate, world.variables() };
    GatedScreenHost screenHost { gate, world.screenHost() };
    GatedPlatform platform { gate, world.platform() };
    support::Component component { variables, screenHost, platform };
    GatedSite site { gate, world, world.takeInstanceNumber() };
    std::unique_ptr<screen::Bobbin> screen;
};

// What one run of a handler did, counted from the handler's start.
struct Outcome {
    std::vector<sim::Call> calls;
    std::vector<sim::Report> reports;
    std::vector<std::string> messages;
    // What escaped the handler, as the shell would have kept it.
    std::vector<std::string> escapes;
};

// The call to fail: its position in the handler's own trace, and its member.
struct Failing {
    std::size_t position;
    std::string member;
};

// Prepares a fresh bench with `prepare`, then runs `handler` on it; with `failing`, that
// call of the handler fails once.
inline Outcome runHandler(const std::function<void(Bench&)>& prepare,
    const std::function<void(Bench&)>& handler, const std::optional<Failing>& failing = {})
{
    Bench bench;
    prepare(bench);
    bench.world.faults().clear();
    const auto callsBefore = bench.world.trace().calls().size();
    const auto reportsBefore = bench.world.platform().reports().size();
    const auto messagesBefore = bench.world.platform().messages().size();
    if (failing)
        bench.gate.aim(callsBefore + failing->position, failing->member);

    Outcome outcome;
    try {
        handler(bench);
    } catch (const std::exception& error) {
        outcome.escapes.push_back(error.what());
    } catch (...) {
        outcome.escapes.push_back("unknown exception");
    }
    const auto& calls = bench.world.trace().calls();
    outcome.calls.assign(calls.begin() + std::ptrdiff_t(callsBefore), calls.end());
    const auto& reports = bench.world.platform().reports();
    outcome.reports.assign(reports.begin() + std::ptrdiff_t(reportsBefore), reports.end());
    const auto& messages = bench.world.platform().messages();
    outcome.messages.assign(messages.begin() + std::ptrdiff_t(messagesBefore), messages.end());
    return outcome;
}

}
