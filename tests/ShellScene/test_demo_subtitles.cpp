// A spoken briefing line of the demo data over a frame of the demo level: the
// subtitle window pages through the line while the prompt line blinks below;
// then a line spoken in play over the health gauge and the crosshair, and the
// sniper scope. Drawn by the Direct3D back end on the stand-in and captured as
// screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "ShellScene/demo_screen.h"
#include "engine/Sound/Sound.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/crt.h"

namespace {

using demoscreen::Lit;
using demoscreen::Shot;

// Pixels of a rectangle whose colour passes the test.
template <typename Test>
int Count(const datakit::TgaImage& shot, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(datakit::GetPixel(shot, x, y));
    return n;
}
bool Red(const std::array<uint8_t, 4>& p) { return p[0] > 180 && p[1] < 100 && p[2] < 100; }
bool Yellow(const std::array<uint8_t, 4>& p) { return p[0] > 200 && p[1] > 180 && p[2] < 160; }
// The dark grey of the scope's body.
bool ScopeGrey(const std::array<uint8_t, 4>& p) {
    return p[0] >= 8 && p[0] <= 40 && std::abs(p[0] - p[1]) <= 8 && std::abs(p[0] - p[2]) <= 8;
}

// The rows of the subtitle window's text, as a signature of the page shown.
std::string TextRows(const datakit::TgaImage& shot) {
    std::string s;
    for (int y = 56; y < 124; ++y)
        for (int x = 100; x < 500; ++x) s += datakit::GetPixel(shot, x, y)[0] > 200 ? '#' : '.';
    return s;
}

}  // namespace

TEST(DemoSubtitles, ABriefingLinePagesWithItsPromptOverTheLevel) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));

    ASSERT_TRUE(demoscreen::StartScreen());
    OptionsMenu()->bUseSubtitles = 1;

    // The level, the dialogue and the briefing as the game shell starts them.
    Logged([&] {
        demoscreen::StartLevelWithTexts();
        InitBriefing();
        SetUpDlgFromBriefing2("mo02");
    });
    ASSERT_NE(GetDialogue(), nullptr);
    EXPECT_GT(GetDialogue()->STimePacket, 500);  // 14 s, measured from its sound
    Pro[0]->Position.RX = -600.0f;
    Pro[0]->Position.RY = -40.0f;
    Pro[0]->Position.RZ = 100.0f;
    BriefingRunning = 1;
    DoNotPlayAnySounds = 0;

    // Frames of 50 ms; the sound's answer arrives with each frame's sound update.
    auto frame = demoscreen::Frame;
    int n = 0;
    while (GetDlgStateVal(SLOT_BRF) != DLG_STATE_SHOWING && n < 20) frame(), ++n;
    ASSERT_EQ(GetDlgStateVal(SLOT_BRF), DLG_STATE_SHOWING);
    for (int k = 0; k < 12; ++k) frame();  // faded in, the prompt too

    datakit::TgaImage first = Shot("shot1.tga");
    ASSERT_EQ(first.width, 640);
    int subtitle = Lit(first, 100, 56, 500, 124);
    EXPECT_GT(subtitle, 500);                    // four rows of text
    EXPECT_GT(Lit(first, 150, 420, 490, 446), 100);  // the prompt line
    // The level is drawn around them: the water below is blue, not the background.
    auto water = datakit::GetPixel(first, 320, 300);
    EXPECT_GT(water[2], water[0]) << int(water[0]) << " " << int(water[1]) << " " << int(water[2]);
    // The panel behind the text is the dark blue of the font's first cell.
    auto panel = datakit::GetPixel(first, 104, 58);
    EXPECT_LT(panel[0], 60);
    EXPECT_GT(panel[2], 40);

    // The next page replaces the text, with the window still up.
    n = 0;
    while (GetDlgStateVal(SLOT_BRF) != DLG_STATE_NEXTPAGE && n < 400) frame(), ++n;
    ASSERT_EQ(GetDlgStateVal(SLOT_BRF), DLG_STATE_NEXTPAGE);
    frame();
    datakit::TgaImage second = Shot("shot2.tga");
    EXPECT_GT(Lit(second, 100, 56, 500, 124), 100);
    EXPECT_NE(TextRows(first), TextRows(second));

    // The line ends and the tour may go on.
    ResetContiunueBriefFlag();
    n = 0;
    while (GetDlgStateVal(SLOT_BRF) != DLG_STATE_IDLE && n < 400) {
        frame();
        UpdateBriefingInfo();
        ++n;
    }
    EXPECT_EQ(GetDlgStateVal(SLOT_BRF), DLG_STATE_IDLE);
    EXPECT_EQ(GetContiunueBriefFlag(), 1);
    datakit::TgaImage after = Shot("shot3.tga");
    EXPECT_LT(Lit(after, 100, 56, 500, 124), subtitle / 10);

    // The game starts: a line spoken in play, over the health gauge and the crosshair.
    BriefingRunning = 0;
    OrgPlayerStruct me{};
    me.Type = TYPE_RED;
    me.Health = 100;
    me.Hand = -1;
    me.pProjects[RED_WEAPON] = -1;
    me.pProjects[0] = MallocNewProject(-1);
    me.nProjects = 1;
    OrgProjectStruct* body = Pro[me.pProjects[0]];
    body->Player = &me;
    OrgPlayerStruct* table[1] = {&me};
    pPlayers = table;
    nPlayers = 1;
    localPlayer = 0;
    Logged([&] {
        InitInGameInterface();
        _DialogueStruct* line = GetTextDialogue("mo01", &me);
        ASSERT_NE(line, nullptr);
        line->Project = body;
        line->Intensity = 1.0f;
        line->HearDistance = 1.0f;
    });
    n = 0;
    while (GetDlgStateVal(SLOT_DLG) != DLG_STATE_SHOWING && n < 20) frame(), ++n;
    ASSERT_EQ(GetDlgStateVal(SLOT_DLG), DLG_STATE_SHOWING);
    for (int k = 0; k < 12; ++k) frame();  // the subtitles and the gauge faded in

    datakit::TgaImage play = Shot("shot4.tga");
    EXPECT_GT(Lit(play, 100, 56, 500, 124), 100);            // two rows of subtitles
    EXPECT_GT(Count(play, 296, 414, 344, 462, Red), 150);    // the full health cross
    EXPECT_GT(Count(play, 328, 432, 368, 446, Yellow), 30);  // its "100"
    EXPECT_GE(Count(play, 316, 236, 324, 244, Red), 12);     // the crosshair at the centre
    EXPECT_EQ(Count(play, 319, 239, 321, 241, Red), 0);      // with its open middle
    EXPECT_LT(Lit(play, 150, 420, 490, 446), 20);            // no prompt in play

    // The sniper gun in hand zooms in; the scope's quarter is mirrored into the
    // other three, its body dark at every corner and the view clear inside.
    OrgProjectStruct* hand = Pro[MallocNewProject(-1)];
    hand->Player = &me;
    me.Hand = hand->ProInx;
    OrgProjectStruct* gun = Pro[GetProject("SnipeGun", 1)];
    HideAll(gun);
    AddChildToProject(hand, gun);
    me.WeaponMode = 3;
    float plane = ProjectionPlane;
    for (int k = 0; k < 16; ++k) frame();
    EXPECT_EQ(ProjectionPlane, 16.0f * plane);
    datakit::TgaImage scoped = Shot("shot5.tga");
    for (auto [x, y] : {std::pair{30, 30}, {609, 30}, {30, 449}, {609, 449}})
        EXPECT_TRUE(ScopeGrey(datakit::GetPixel(scoped, x, y))) << x << "," << y;
    for (auto [x, y] : {std::pair{250, 200}, {389, 200}, {250, 279}, {389, 279}})
        EXPECT_FALSE(ScopeGrey(datakit::GetPixel(scoped, x, y))) << x << "," << y;
    EXPECT_EQ(Count(scoped, 316, 236, 324, 244, Red), 0);  // the scope replaces the crosshair

    me.WeaponMode = 0;
    for (int k = 0; k < 16; ++k) frame();
    EXPECT_EQ(ProjectionPlane, plane);
    RemoveChildFromProject(hand, gun);
    pPlayers = nullptr;
    nPlayers = 0;
    DoNotPlayAnySounds = 1;
    ResetGraphicsForTest();
    ResetInterfaceForTest();
    ResetDialogueForTest();
    ResetPresentationForTest();
    ResetFontsForTest();
    Logged([] { RestoreD3D(); });
    SetTestClock(false, 0);
}
