/*
 * Runs the screen's UserControl_Show against a simulated world and checks what it leaves on the
 * footer keys, the background surface, the alarm info, the timer and the error reports. The world
 * is arranged first through ini text, variables, picture files and faults; then create() builds
 * the screen and show() runs the handler. Results are read back as the state of the simulated
 * controls, or as counts of logged calls from a position taken with now(), which keeps the calls
 * made by create() out of the count.
 */
#include "screen_fixture.h"

namespace {

class Show : public ScreenTest {
protected:
    // Cam1 stands in front, so `sections` must open with a section header of its own; otherwise
    // its entries would land in [Project].
    void ini(const std::string& sections)
    {
        world.screenHost().folder().writeFile(kIni, "[Project]\nCam1=12\n" + sections);
    }
    void show() { screen->UserControl_Show(); }
};

TEST_F(Show, WithoutAnIniFileKeysGetOnlyTheirTextIndexes)
{
    world.screenHost().folder().remove(kIni);
    create();
    // Without this file the show would raise the message about the missing background, and the
    // comparison of message counts below would fail.
    world.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 8, 8);
    const auto messagesBefore = world.platform().messages().size();
    show();

    EXPECT_EQ(world.platform().messages().size(), messagesBefore);
    for (int k : { 1, 2, 3 })
        EXPECT_EQ(key(k).textIndex, 10000) << k;
    for (int k : { 4, 5, 6, 7, 8, 9, 10 })
        EXPECT_EQ(key(k).textIndex, 1100 + k) << k;
    // For key 3 the expression is false whatever its state, so nothing is claimed about that key
    // here.
    for (int k = 1; k <= 10; ++k)
        EXPECT_FALSE(key(k).enabled && k != 3) << k;
    EXPECT_FALSE(key(6).enabled);
    EXPECT_TRUE(key(11).enabled);
    EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
    EXPECT_EQ(key(3).picture, "Standard\\F_FollowUpMalFunction_1280.gif");
    EXPECT_EQ(key(11).textIndex, 0);
    EXPECT_EQ(site->alarmInfo().state().notifyShown, 1);
    EXPECT_TRUE(site->timer().state().enabled);
    EXPECT_EQ(site->timer().state().interval, 1000);
    EXPECT_TRUE(world.platform().reports().empty());
}

TEST_F(Show, UsedKeyIsEnabledAndGetsItsPicture)
{
    // Both keys have a picture in [Footer]. That key 5 stays without one shows that the [Machine1]
    // entry decides, not the picture entry.
    ini("[Machine1]\nF4=TRUE\nF5=false\n[Footer]\nF4=Standard\\Pic4.gif\nF5=Standard\\Pic5.gif\n");
    create();
    show();
    EXPECT_TRUE(key(4).enabled);
    EXPECT_EQ(key(4).picture, "Standard\\Pic4.gif");
    EXPECT_EQ(key(4).textIndex, 1104);
    EXPECT_FALSE(key(5).enabled);
    EXPECT_EQ(key(5).picture, "");
}

TEST_F(Show, StandstillKeyGetsItsPictureOnlyWithManualStandstillAndEndsDisabled)
{
    ini("[Machine1]\nF6=TRUE\n[Footer]\nF6=Standard\\Pic6.gif\n");
    for (bool manual : { false, true }) {
        world.variables().set("parameter<.bde_manueller_stillstand>", manual);
        create();
        // A name the show would never write tells "left alone" from "set to empty": it survives
        // the round with false and is replaced in the round with true.
        key(6).picture = "old.gif";
        show();
        EXPECT_EQ(key(6).picture, manual ? "Standard\\Pic6.gif" : "old.gif");
        EXPECT_FALSE(key(6).enabled);
        EXPECT_EQ(key(6).textIndex, 1106);
    }
}

TEST_F(Show, HelpKeyGetsItsPictureButIsNotEnabledHere)
{
    ini("[Machine1]\nF1=TRUE\nF3=TRUE\n[Footer]\nF1=Standard\\Help.gif\nF3=Standard\\Three.gif\n");
    create();
    const auto from = now();
    show();
    EXPECT_EQ(key(1).picture, "Standard\\Help.gif");
    EXPECT_FALSE(key(1).enabled);
    EXPECT_EQ(key(1).textIndex, 10000);
    // The alarm test key has fixed settings: its entries are never read.
    EXPECT_EQ(key(3).picture, "Standard\\F_FollowUpMalFunction_1280.gif");
    EXPECT_EQ(calls("Fußzeile.KeyEnabled", "3", from), 1u); // by the scan only
    // Counts every resolving of the ini path during the show, so one more or one fewer lookup
    // there changes this number.
    EXPECT_EQ(calls("ScreenHost.ResolvePath", kIni, from), 9u + 1u);
}

TEST_F(Show, PicturesNameThePanelResolution)
{
    world.variables().set("parameter<.aufloesung>", int16_t(800));
    create();
    show();
    EXPECT_EQ(key(3).picture, "Standard\\F_FollowUpMalFunction_800.gif");
    EXPECT_EQ(key(11).picture, "Standard\\F_Exit_800.gif");
}

TEST_F(Show, MachineNumberGoesIntoTheTextIndexes)
{
    // Machine 0 moves both the section read, [Machine0], and the indexes: key 4 gets 1004 where
    // machine 1 gives 1104.
    world.variables().set("Ch-1.intern<.aktuelle_maschine>", int16_t(0));
    ini("[Machine0]\nF4=TRUE\n");
    create();
    show();
    EXPECT_EQ(key(4).textIndex, 1004);
    EXPECT_EQ(key(10).textIndex, 1010);
    EXPECT_TRUE(key(4).enabled);
}

TEST_F(Show, MissingBackgroundIsToldWithItsFullPath)
{
    create();
    show();
    ASSERT_EQ(world.platform().messages().size(), 1u);
    // The message spells the path with forward slashes, hence generic_string() and not the
    // platform's own form.
    const auto full = (folder.path() / "Q84_Bobbin" / "Q84_Bobbin.bmp").generic_string();
    EXPECT_EQ(world.platform().messages()[0], "Picture '" + full + "' can not be loaded !");
    EXPECT_EQ(site->surface().state().picture, nullptr);
    EXPECT_TRUE(world.platform().reports().empty());
    EXPECT_TRUE(site->timer().state().enabled);
}

TEST_F(Show, BackgroundPictureIsLoaded)
{
    world.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 32, 24);
    create();
    show();
    ASSERT_NE(site->surface().state().picture, nullptr);
    EXPECT_EQ(site->surface().state().picture->width, 32);
    EXPECT_TRUE(world.platform().messages().empty());
}

TEST_F(Show, ShowingTwiceRepeatsEveryStep)
{
    world.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 8, 8);
    create();
    const auto from = now();
    show();
    show();
    EXPECT_EQ(calls("LoadPicture", {}, from), 2u);
    EXPECT_EQ(calls("VWAlarmInfo.NotifyShown", {}, from), 2u);
    // Three questions for screen 0 in each show make six.
    EXPECT_EQ(calls("ScreenHost.GetScreenAlarmState", "0", from), 6u);
    EXPECT_EQ(calls("Fußzeile.KeyTextIndex", "4", from), 2u);
    EXPECT_TRUE(site->timer().state().enabled);
}

TEST_F(Show, FailingStepsAreReportedAndTheTimerStillStarts)
{
    ini("[Machine1]\nF4=TRUE\nF5=TRUE\n[Footer]\nF4=a.gif\nF5=b.gif\n");
    create();
    // The faults are set after create(), so they meet the show only. Each lasts, and each brings
    // one report, while key 5 is still served after key 4 has failed.
    world.faults().fail("Fußzeile.KeyEnabled", "4", false);
    world.faults().fail("VWAlarmInfo.NotifyShown", std::nullopt, false);
    show();
    EXPECT_EQ(key(4).picture, "a.gif");
    EXPECT_TRUE(key(5).enabled);
    EXPECT_TRUE(site->timer().state().enabled);
    EXPECT_EQ(reportedProcedures(), (std::vector<std::string> { "UserControl_Show", "UserControl_Show" }));
}

TEST_F(Show, FailingUsedTestTreatsTheKeyAsUsed)
{
    // No [Machine1] section names F1 as used, so the picture can only come from the failed test
    // being taken as a yes.
    ini("[Footer]\nF1=help.gif\n");
    world.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 8, 8);
    create();
    // The reader's own report fails, which its convention does not catch: the failure
    // reaches the show's test of the key.
    world.faults().fail("ScreenHost.ResolvePath", kIni, true);
    // Both faults strike once. The reader's report uses this one up, so the report made by the
    // show itself gets through and is the single one found below.
    world.faults().fail("ErrorReporter.ErrMessage", std::nullopt, true);
    show();
    EXPECT_EQ(key(1).picture, "help.gif");
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "UserControl_Show" });
    EXPECT_EQ(world.platform().reports()[0].number, sim::kSimulatedFailure);
}

}
