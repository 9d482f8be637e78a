#include "case_name.h"

#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>
#include <bobbin/support/component.h>
#include <bobbin/support/layout.h>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace support;

// A control with just the properties PosObjekt reaches, and a way to make any of them fail.
class FakeControl : public host::Control {
public:
    explicit FakeControl(std::string className)
        : m_className(std::move(className))
    {
    }

    std::string className() const override { return m_className; }
    float Height() override { return get("Height", height); }
    void setHeight(float v) override { set("Height", height, v); }
    float Left() override { return get("Left", left); }
    void setLeft(float v) override { set("Left", left, v); }
    float Top() override { return get("Top", top); }
    void setTop(float v) override { set("Top", top, v); }
    float Width() override { return get("Width", width); }
    void setWidth(float v) override { set("Width", width, v); }
    double FontSize() override { return get("Font.Size", fontSize); }
    void setFontSize(double v) override { set("Font.Size", fontSize, v); }
    std::string FontClass() override { return languageText() ? fontClass : throw unsupported(); }
    void setFontClass(const std::string& v) override
    {
        languageText() ? void(fontClass = v) : throw unsupported();
    }
    int16_t Alignment() override { return languageText() ? alignment : throw unsupported(); }
    void setAlignment(int16_t v) override { languageText() ? void(alignment = v) : throw unsupported(); }

    float height { 0 }, left { 0 }, top { 0 }, width { 0 };
    double fontSize { 0 };
    std::string fontClass;
    int16_t alignment { 0 };
    std::map<std::string, bool> failing;
    std::map<std::string, int> writes;

private:
    bool languageText() const { return m_className == "VWSIndex" || m_className == "vwsindex"; }
    template<typename T> T get(const std::string& name, T value)
    {
        if (failing[name])
            throw host::ownError(host::err::ObjectDoesntSupport);
        return value;
    }
    template<typename T> void set(const std::string& name, T& field, T value)
    {
        if (failing[name])
            throw host::ownError(host::err::ObjectDoesntSupport);
        field = value;
        ++writes[name];
    }
    std::string m_className;
};

struct Layout : ::testing::Test {
    sim::TempFolder folder;
    sim::World world { folder.path() };
    Component component { world.variables(), world.screenHost(), world.platform() };

    void resolution(host::Variant width, host::Variant arabic = false)
    {
        world.variables().set("parameter<.aufloesung>", std::move(width));
        world.variables().set("Ch-1.param_client<.arabisch>", std::move(arabic));
        HoleAufloesung(component, 1280);
    }
    void place(host::Control& obj, float h, float l, float t, float w, ScaleFont scaleFont,
        KeepAlignment keepAlignment = KeepAlignment::No)
    {
        PosObjekt(component, obj, h, l, t, w, scaleFont, 8, 1280, 15, 15, keepAlignment);
    }
};

struct ResolutionCase {
    const char* name;
    host::Variant width;
    int16_t resolution;
    float scaleX, scaleY;
};

struct Resolutions : Layout, ::testing::WithParamInterface<ResolutionCase> { };

TEST_P(Resolutions, FixTheLayoutValues)
{
    const auto& c = GetParam();
    resolution(c.width);
    const auto& l = component.layout();
    EXPECT_EQ(l.resolution, c.resolution);
    EXPECT_EQ(l.resolutionText, std::to_string(c.resolution));
    EXPECT_FLOAT_EQ(l.scaleX, c.scaleX);
    EXPECT_FLOAT_EQ(l.scaleY, c.scaleY);
    EXPECT_EQ(l.twipsPerPixelX, 15);
    EXPECT_TRUE(world.platform().reports().empty());
}

// Across, the panel's pixels of the design's 1280; down, its lines of the design's 1024.
INSTANTIATE_TEST_SUITE_P(Widths, Resolutions,
    ::testing::Values(ResolutionCase { "Panel800", int16_t(800), 800, 800 / 1280.f, 600 / 1024.f },
        ResolutionCase { "Panel1024", int16_t(1024), 1024, 1024 / 1280.f, 768 / 1024.f },
        ResolutionCase { "Panel1280", int16_t(1280), 1280, 1, 1 },
        ResolutionCase { "Wider1600", int16_t(1600), 1280, 1, 1 },
        ResolutionCase { "Narrower640", int16_t(640), 1280, 1, 1 },
        ResolutionCase { "Zero", int16_t(0), 1280, 1, 1 },
        ResolutionCase { "Empty", host::Variant(), 1280, 1, 1 },
        ResolutionCase { "Text1024", "1024", 1024, 1024 / 1280.f, 768 / 1024.f },
        // Any other width takes the lines of a 4:3 panel.
        ResolutionCase { "Other1152", int16_t(1152), 1152, 1152 / 1280.f, 1152 * 0.75f / 1024 },
        ResolutionCase { "Other1000", int16_t(1000), 1000, 1000 / 1280.f, 1000 * 0.75f / 1024 },
        ResolutionCase { "Other801", int16_t(801), 801, 801 / 1280.f, 801 * 0.75f / 1024 }),
    caseName);

TEST_F(Layout, UnreadableResolutionKeepsThePreviousValue)
{
    resolution(int16_t(800), 1);
    world.variables().unset("parameter<.aufloesung>");
    world.variables().set("Ch-1.param_client<.arabisch>", "yes");
    HoleAufloesung(component, 1280);
    EXPECT_EQ(component.layout().resolution, 800);
    EXPECT_TRUE(component.layout().rightToLeft);
    ASSERT_EQ(world.platform().reports().size(), 2u);
    EXPECT_EQ(world.platform().reports()[0].procedure, "HoleAufloesung");
    EXPECT_EQ(world.platform().reports()[1].number, host::err::TypeMismatch);

    // A later instance recomputes from the variable.
    resolution(int16_t(1024));
    EXPECT_EQ(component.layout().resolution, 1024);
    EXPECT_FALSE(component.layout().rightToLeft);
}

TEST_F(Layout, ResolutionTextIsReadInTheUserLocale)
{
    world.platform().setLocale(host::kGerman);
    resolution("1.024");
    EXPECT_EQ(component.layout().resolution, 1024);
    resolution("1,024");
    EXPECT_EQ(component.layout().resolution, 1280);
}

// Without twips per pixel the grid is 0: a current value of 0 is 0 / 0, an overflow; any
// other divides by zero.
TEST_F(Layout, ZeroGridIsOverflowForZeroAndDivisionByZeroOtherwise)
{
    world.platform().setTwips(0, 0);
    resolution(int16_t(1024));
    FakeControl obj { "Label" };
    obj.left = 1000;
    place(obj, 0, 0, 0, 0, ScaleFont::No);
    std::vector<double> numbers;
    for (const auto& r : world.platform().reports())
        numbers.push_back(r.number);
    EXPECT_EQ(numbers,
        (std::vector<double> {
            host::err::Overflow, host::err::DivisionByZero, host::err::Overflow, host::err::Overflow }));
    EXPECT_EQ(obj.left, 1000);
}

TEST_F(Layout, ZeroGivenGeometryScalesAndSnapsToPixels)
{
    resolution(int16_t(1024));
    FakeControl obj { "Label" };
    obj.left = 1000;
    obj.height = 255;
    obj.top = 2000;
    obj.width = 0;
    obj.fontSize = 12;
    place(obj, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(obj.left, 795);
    EXPECT_EQ(obj.height, 180);
    EXPECT_EQ(obj.top, 1500);
    EXPECT_EQ(obj.width, 0);
    EXPECT_EQ(obj.fontSize, 9);

    obj.left = -10;
    obj.fontSize = 10;
    place(obj, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(obj.left, -15);
    EXPECT_EQ(obj.fontSize, 8);
}

TEST_F(Layout, FontAt800IsRaisedToTheMinimum)
{
    resolution(int16_t(800));
    FakeControl obj { "Label" };
    obj.fontSize = 12;
    place(obj, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(obj.fontSize, 8);
}

TEST_F(Layout, DesignResolutionKeepsZeroGeometryAndRoundsTheFont)
{
    resolution(int16_t(1280));
    FakeControl obj { "Label" };
    obj.left = 1000;
    obj.fontSize = 8.25;
    place(obj, 500, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(obj.height, 500);
    EXPECT_EQ(obj.left, 1000);
    EXPECT_EQ(obj.writes["Left"], 0);
    EXPECT_EQ(obj.fontSize, 8);
}

TEST_F(Layout, LanguageTextGetsAFontClassAndMirroredAlignment)
{
    resolution(int16_t(1024), true);
    FakeControl text { "vwsindex" };
    text.fontSize = 26.25;
    text.alignment = 2;
    place(text, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(text.fontClass, "LSU19");
    EXPECT_EQ(text.alignment, 5);
    EXPECT_EQ(text.writes["Font.Size"], 0);

    text.alignment = 4;
    place(text, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(text.alignment, 4);

    text.alignment = 1;
    place(text, 0, 0, 0, 0, ScaleFont::Yes, KeepAlignment::Yes);
    EXPECT_EQ(text.alignment, 1);
    place(text, 0, 0, 0, 0, ScaleFont::No);
    EXPECT_EQ(text.alignment, 1);
    EXPECT_TRUE(world.platform().reports().empty());
}

// Right to left: the left, centred and right alignments (0 to 2) become their mirrored forms
// (3 to 5); the mirrored ones stay.
TEST_F(Layout, RightToLeftMirrorsEachAlignmentOnce)
{
    resolution(int16_t(1024), true);
    const std::pair<int16_t, int16_t> cases[] = { { 0, 3 }, { 1, 4 }, { 2, 5 }, { 3, 3 }, { 4, 4 } };
    for (auto [before, after] : cases) {
        FakeControl text { "VWSIndex" };
        text.alignment = before;
        place(text, 0, 0, 0, 0, ScaleFont::Yes);
        EXPECT_EQ(text.alignment, after) << "alignment " << before;
    }
}

TEST_F(Layout, LeftToRightLeavesAlignmentAlone)
{
    resolution(int16_t(1024), false);
    FakeControl text { "VWSIndex" };
    text.alignment = 0;
    place(text, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(text.alignment, 0);
}

TEST_F(Layout, RefusedPropertyIsReportedAndTheNextOneIsFitted)
{
    resolution(int16_t(1024));
    FakeControl obj { "Label" };
    obj.failing["Font.Size"] = true;
    obj.failing["Left"] = true;
    obj.top = 2000;
    place(obj, 0, 0, 0, 0, ScaleFont::Yes);
    EXPECT_EQ(obj.top, 1500);
    // Font read twice and written once, Left read once: each a report.
    ASSERT_EQ(world.platform().reports().size(), 4u);
    for (const auto& r : world.platform().reports()) {
        EXPECT_EQ(r.procedure, "PosObjekt");
        EXPECT_EQ(r.number, host::err::ObjectDoesntSupport);
    }
}

}
