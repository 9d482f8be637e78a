#include "screen_fixture.h"

namespace {

using Startup = ScreenTest;

TEST_F(Startup, PublishesItsNameAndReadsItsParameters)
{
    world.variables().set("parameter<.liniendisplay>", true);
    world.variables().set("Ch-1.intern<.aktuelle_maschine>", int16_t(2));
    // Given as text on purpose: "True" has to arrive as a Boolean just like the real Boolean of
    // the line display.
    world.variables().set("parameter<.bde_manueller_stillstand>", "True");
    create();

    EXPECT_EQ(world.variables().value("Ch-1.intern<.ocxname>"), host::Variant("Q84_Bobbin"));
    EXPECT_EQ(state().ocxName, "Q84_Bobbin");
    EXPECT_TRUE(state().lineDisplay);
    EXPECT_EQ(state().currentMachine, 2);
    EXPECT_TRUE(state().manualStandstill);
    EXPECT_EQ(state().machineCount, 2);
    EXPECT_EQ(state().machineNames[0], "M1");
    EXPECT_EQ(state().machineNames[1], "M2");
    EXPECT_EQ(key(1).textIndex, 10000);
    EXPECT_EQ(key(2).textIndex, 10000);
    EXPECT_TRUE(world.platform().reports().empty());
    EXPECT_TRUE(world.platform().messages().empty());
}

TEST_F(Startup, SizesItselfAndItsChildrenForA1024Panel)
{
    world.variables().set("parameter<.aufloesung>", int16_t(1024));
    create();
    // The design's twips scale by 1024 of 1280 pixels across and 768 of 1024 lines down.
    constexpr float across = 1024 / 1280.f;
    // Unequal factors make a mix-up of the axes visible: a width of 19200 becomes 15360, a height
    // of 15360 becomes 11520.
    constexpr float down = 768 / 1024.f;

    const auto& surface = site->surface().state();
    EXPECT_EQ(surface.height, 15360 * down);
    EXPECT_EQ(surface.width, 19200 * across);

    const auto& footer = site->footer().state();
    // With a top of 10305 and a height of 1215 the footer ends at 11520, exactly the scaled height
    // of the surface.
    EXPECT_EQ(footer.top, 13740 * down);
    EXPECT_EQ(footer.height, 1620 * down);
    EXPECT_EQ(footer.width, 19200 * across);
    EXPECT_EQ(footer.left, 0);

    const auto& header = site->header().state();
    EXPECT_EQ(header.height, 1560 * down);
    EXPECT_EQ(header.width, 19200 * across);

    // Zero-given geometry is scaled and snapped down to whole pixels of 15 twips.
    const auto& heading = site->heading().state();
    // The scaled top of 1170 equals the scaled header height, so the heading starts where the
    // header ends. The values 1170, 13200 and 510 are multiples of 15 already, so snapping does
    // not change them.
    EXPECT_EQ(heading.top, 1560 * down);
    EXPECT_EQ(heading.width, 16500 * across);
    EXPECT_EQ(heading.height, 680 * down);
    EXPECT_EQ(heading.fontClass, "LSU19"); // 26.25 points * 0.75, rounded

    const auto& label = site->label().state();
    // 14256 twips are 950.4 pixels, and 950 whole pixels give 14250. In the same way 82.5 pixels
    // become 82, which is 1230.
    EXPECT_EQ(label.left, 14250); // 17820 * 0.8 = 14256
    EXPECT_EQ(label.top, 1230); // 1650 * 0.75 = 1237.5
    EXPECT_EQ(label.fontSize, 24 * down);
    EXPECT_TRUE(world.platform().reports().empty());
}

TEST_F(Startup, KeepsTheDesignAsItIsAtItsOwnResolution)
{
    world.variables().set("parameter<.aufloesung>", int16_t(1280));
    world.variables().set("Ch-1.param_client<.hinter_detail>", true);
    create();
    // Nothing is snapped to the 15-twip grid: 680 twips are 45.33 pixels.
    const auto& label = site->label().state();
    EXPECT_EQ(label.height, 680);
    EXPECT_EQ(label.left, 17820);
    EXPECT_EQ(label.top, 1650);
    EXPECT_EQ(label.width, 1005);
    EXPECT_EQ(site->heading().state().height, 680);
    // The detail background greys the screen and the heading, never the curve label.
    EXPECT_EQ(label.backColor, 0);
    EXPECT_EQ(site->surface().state().backColor, 0xAAAAAA);
}

TEST_F(Startup, DetailBackgroundChoosesTheColourOfScreenAndHeading)
{
    // The second pass starts up again with false, so a colour kept from the first pass would fail
    // against 0.
    for (bool detail : { true, false }) {
        world.variables().set("Ch-1.param_client<.hinter_detail>", detail);
        create();
        const int32_t expected = detail ? 0xAAAAAA : 0;
        EXPECT_EQ(site->surface().state().backColor, expected);
        EXPECT_EQ(site->heading().state().backgroundColor, expected);
    }
}

TEST_F(Startup, CamBindsTheCurveOfTheNamedMachine)
{
    world.variables().set("parameter<.maschinenbez_1>", "A");
    world.variables().set("parameter<.maschinenbez_2>", "B");
    world.variables().set("Ch1.B_T_kurven<.mB_kurv_stell_3>", 42);
    // The first digit picks the machine and the rest the curve: 23 takes the second name, B, and
    // curve 3. The name appears twice in the variable name, and the value 42 found there becomes
    // the caption.
    world.screenHost().folder().writeFile(kIni, "[Project]\nCam1=23\n");
    create();
    EXPECT_EQ(site->varServer().state().variableName, "Ch1.B_T_kurven<.mB_kurv_stell_3>");
    EXPECT_EQ(site->label().state().caption, "42");
}

TEST_F(Startup, CurveNumberKeepsItsLeadingZero)
{
    // The digits after the machine are kept as text: 105 means machine 1 and curve 05. Turning
    // them into a number would bind the variable ending in 5 instead.
    world.screenHost().folder().writeFile(kIni, "[Project]\nCam1=105\n");
    create();
    EXPECT_EQ(site->varServer().state().variableName, "Ch1.M1_T_kurven<.mM1_kurv_stell_05>");
}

TEST_F(Startup, SmallOrMissingCamBindsNothing)
{
    // Neither value is an error: nothing is bound, the caption stays at 000 and no message
    // appears. 10 would be machine 1 with curve 0.
    for (const char* cam : { "7", "10" }) {
        world.screenHost().folder().writeFile(kIni, std::string("[Project]\nCam1=") + cam + "\n");
        create();
        EXPECT_EQ(site->varServer().state().variableName, "") << cam;
        EXPECT_EQ(site->label().state().caption, "000") << cam;
    }
    EXPECT_TRUE(world.platform().messages().empty());

    // The smallest that binds: machine 1, curve 1.
    world.screenHost().folder().writeFile(kIni, "[Project]\nCam1=11\n");
    create();
    EXPECT_EQ(site->varServer().state().variableName, "Ch1.M1_T_kurven<.mM1_kurv_stell_1>");

    // The section is there but the entry is not. Unlike a value that is too small, this raises a
    // message.
    world.screenHost().folder().writeFile(kIni, "[Project]\n");
    create();
    EXPECT_EQ(site->varServer().state().variableName, "");
    ASSERT_EQ(world.platform().messages().size(), 1u);
    EXPECT_EQ(world.platform().messages()[0],
        "File 'Q84_Bobbin\\Q84_Bobbin.ini' or Section [Project] or Entry 'Cam1' not found");
}

TEST_F(Startup, MachinesBeyondFiveFailTheirIndexAndTheFirstFiveRemain)
{
    world.variables().set("parameter<.maschinenanzahl>", int16_t(7));
    for (int n = 1; n <= 7; ++n)
        world.variables().set("parameter<.maschinenbez_" + std::to_string(n) + ">", "M" + std::to_string(n));
    create();
    EXPECT_EQ(state().machineNames[4], "M5");
    // Names 6 and 7 each miss the five-element table and raise a report of their own, so the loop
    // carries on after the first failure.
    ASSERT_EQ(world.platform().reports().size(), 2u);
    for (const auto& r : world.platform().reports()) {
        EXPECT_EQ(r.procedure, "UserControl_Initialize");
        EXPECT_EQ(r.number, host::err::SubscriptOutOfRange);
    }
}

TEST_F(Startup, FirstDigitAboveFiveIsReportedAndSkipsTheBinding)
{
    // 62 asks for the sixth of five names, so the lookup fails before a variable name reaches the
    // server.
    world.screenHost().folder().writeFile(kIni, "[Project]\nCam1=62\n");
    create();
    EXPECT_EQ(site->varServer().state().variableName, "");
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].number, host::err::SubscriptOutOfRange);
    // The caption still comes from the unbound server, and the colours are still set.
    EXPECT_EQ(site->label().state().caption, "");
    EXPECT_EQ(calls("Überschrift.BackgroundColor"), 1u);
}

TEST_F(Startup, NoMachinesBindsAnEmptyName)
{
    world.variables().set("parameter<.maschinenanzahl>", int16_t(0));
    create();
    // With a count of 0 not even the first name is read. The binding is still made, with nothing
    // in the two places where the machine name belongs.
    EXPECT_EQ(calls("HmiVariables.ReadVariable", "parameter<.maschinenbez_1>"), 0u);
    EXPECT_EQ(site->varServer().state().variableName, "Ch1._T_kurven<.m_kurv_stell_2>");
}

TEST_F(Startup, EveryFailureIsReportedAndTheStartUpGoesOn)
{
    world.variables().unset("parameter<.liniendisplay>");
    world.variables().unset("Ch-1.intern<.aktuelle_maschine>");
    world.variables().set("parameter<.maschinenanzahl>", "many");
    world.faults().fail("Fußzeile.KeyTextIndex", "1", true);
    world.faults().fail("UserControl.Height", std::nullopt, false);
    world.faults().fail("Fußzeile.Top", std::nullopt, false);
    create();

    // Five failures belong to UserControl_Initialize: two missing variables, a count that is not a
    // number, the text of key 1 and the height. The footer's top fails inside PosObjekt, which
    // gives the sixth report.
    EXPECT_EQ(reportedProcedures(),
        (std::vector<std::string> { "UserControl_Initialize", "UserControl_Initialize",
            "UserControl_Initialize", "UserControl_Initialize", "UserControl_Initialize", "PosObjekt" }));
    // What could be done was done.
    EXPECT_EQ(key(2).textIndex, 10000);
    // The count stays 0 because "many" cannot be converted, and the width is set although the
    // height was refused.
    EXPECT_EQ(state().machineCount, 0);
    EXPECT_EQ(site->surface().state().width, 19200);
    EXPECT_EQ(site->varServer().state().variableName, "Ch1._T_kurven<.m_kurv_stell_2>");
    EXPECT_EQ(calls("Überschrift.BackgroundColor"), 1u);
}

// A setter that refuses leaves the design-time geometry of the composition.
TEST_F(Startup, RefusedGeometryKeepsTheDesignValue)
{
    // The smaller panel is needed: at full size the scaled and the design value are equal, and a
    // refused setter would look like a working one. Here a working setter would move the footer's
    // top from 13740 to 10305.
    world.variables().set("parameter<.aufloesung>", int16_t(1024));
    // One refused setter, with the placement field to inspect, the child that owns it and the
    // value that must remain.
    struct Case {
        const char* member;
        float sim::Placement::*field;
        bool footer;
        float design;
    };
    const Case cases[] = { { "Fußzeile.Top", &sim::Placement::top, true, 13740 },
        { "Fußzeile.Height", &sim::Placement::height, true, 1620 },
        { "Header.Width", &sim::Placement::width, false, 19200 },
        { "Header.Height", &sim::Placement::height, false, 1560 } };
    for (const auto& c : cases) {
        // Drops the fault of the previous pass, so that only the current setter refuses.
        world.faults().clear();
        world.faults().fail(c.member, std::nullopt, false);
        create();
        // The cast gives both branches a common base type, so the reference binds to the child's
        // own state without a copy.
        const sim::Placement& child
            = c.footer ? static_cast<const sim::Placement&>(site->footer().state()) : site->header().state();
        EXPECT_EQ(child.*c.field, c.design) << c.member;
        EXPECT_EQ(reportedProcedures().back(), "PosObjekt") << c.member;
    }
}

TEST_F(Startup, UnknownComponentNameIsReportedByHoleOCXNamen)
{
    world.faults().fail("App.EXEName", std::nullopt, false);
    create();
    EXPECT_EQ(state().ocxName, "");
    // Ends the test here if nothing was reported, because the next line reads the first element.
    ASSERT_FALSE(world.platform().reports().empty());
    EXPECT_EQ(world.platform().reports()[0].procedure, "HoleOCXNamen");
    // The failed lookup does not stop the publishing: the variable is still written, with the
    // empty name.
    EXPECT_EQ(world.variables().value("Ch-1.intern<.ocxname>"), host::Variant(""));
}

}
