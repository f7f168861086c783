// The overlay over the frame: what it draws in which situation, the sniper zoom,
// the weapon strip, the crosshair and scope, the match's status line, score
// table and name tags.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/Lens.h"
#include "game/Network/Respawn.h"
#include "game/Tessary/actors/Red.h"
#include "shell_fixture.h"

namespace {

using shelltest::Quad;
using shelltest::Quads;
using shelltest::QuadsOf;

// SetUp writes a box under each of these names into the object library, so Hold and GetProject can
// find them. The strip test relies on knife, kpist and grenade standing at the index of their
// slot: 0, 4 and 5.
const char* const kWeapons[] = {"knife", "gun", "rifle1", "SnipeGun", "kpist",
                                "grenade", "detonat", "Bazooka", "gasw", "flamew"};

// The information font's glyph of a quad of "font.tga".
char InfoChar(const Quad& q) {
    // Glyph cells are 5 texels wide on a sheet 64 texels across. Rounding comes before the
    // division because u is a float: u = 10/64 gives 10, then cell 2, which in the top row is 'c'.
    // A texel inside a cell divides down to the same cell.
    int u = static_cast<int>(std::lround(q.q.u[0] * 64)) / 5;
    switch (static_cast<int>(std::lround(q.q.v[0] * 64))) {
        case 0: return static_cast<char>('a' + u);
        case 9: return static_cast<char>('n' + u);
        case 18: return static_cast<char>('0' + u);
        // The punctuation row is looked up by column in a literal, so u = 10/64 here is ':', the
        // sign the score table puts between kills and deaths.
        case 27: return ".,:;!?()\"'-+"[u];
        // An unknown row becomes '#', so a glyph taken from a wrong place on the sheet shows up as
        // a text mismatch.
        default: return '#';
    }
}

// The information-font text drawn from (x, y): the glyphs in order, a blank for
// every 5 pixels skipped.
std::string InfoText(int x, int y) {
    // The result depends on the quads having been drawn from left to right, since next only moves
    // forward with them. With no glyph on the row the text is empty, and blanks at the end of a
    // line cannot be seen because they leave no quad.
    std::string s;
    int next = x;
    for (const Quad& q : QuadsOf("font.tga")) {
        // A line is recognised by the exact top edge of its glyphs. Glyphs left of x are ignored,
        // so a caller who cares about stray ones there must check the quads as well.
        if (q.q.y[0] != y || q.q.x[0] < x) continue;
        while (q.q.x[0] > next) s += ' ', next += 5;
        s += InfoChar(q);
        next = q.q.x[0] + 5;
    }
    return s;
}

// Fixture with one living local player, made of a body and an empty hand, in a table the game's
// globals point to. A test fills the hand with Hold, adds players with Other, sets the situation's
// globals and then reads the quads of one Frame. Projects are linked by index, players by pointer
// into the fixture, so both must stay in place for the whole test.
class OverlayTest : public shelltest::ShellTest {
public:
    void SetUp() override {
        ShellTest::SetUp();
        datakit::ObjectLibrary lib;
        for (const char* name : kWeapons) lib.entries.push_back(datakit::MakeBox(name, 1, 1, 3));
        lib.entries.push_back(datakit::MakeBox("seat", 5, 5, 5));
        // The library has to be on disk before OpenObjectFile, and it must be open before the
        // first GetProject call.
        ASSERT_TRUE(datakit::WriteObjectLibrary(dir / "objects.dat", lib));
        OpenObjectFile();
        SetVideoParams(640, 480, 16);
        savedPlane = ProjectionPlane;
        // A fixed plane of 260 makes the expected zoom values plain multiples, such as 16 * 260 at
        // full zoom. The former value goes back in TearDown, as the variable is global.
        ProjectionPlane = 260.0f;
        hasBecomeInside = 1;
        // The tick at which the strip is asked for. The later ticks in the strip test, 103, 108
        // and 282, are counted from this 100.
        gPacketCounter = 100;

        me.Health = 100;
        // Body and player refer to each other: the project by pointer, the player by the project's
        // index in Pro.
        body = enginetest::FreshProject();
        body->Player = &me;
        me.pProjects[0] = body->ProInx;
        me.nProjects = 1;
        // -1 stands for no first-person model. Index 0 would not do, as Pro[0] is a real project,
        // used as the camera in the name tag test.
        me.pProjects[RED_WEAPON] = -1;
        OrgProjectStruct* h = enginetest::FreshProject();
        h->Player = &me;
        me.Hand = h->ProInx;
        table[0] = &me;
        pPlayers = table;
        nPlayers = 1;
        localPlayer = 0;
    }
    // These globals outlive the fixture, so a match type or a score left here would change the
    // overlay of the next test.
    void TearDown() override {
        ProjectionPlane = savedPlane;
        hasBecomeInside = 1;
        PlayInfo()->MultiplayType = 0;
        std::memset(PlayerStatus, 0, sizeof PlayerStatus);
        ShellTest::TearDown();
    }

    OrgProjectStruct* Hand() { return Pro[me.Hand]; }

    // A new project of the entry, carried as the hand's last child.
    OrgProjectStruct* Hold(const char* name) {
        // The first project held is the weapon in hand until SetActiveItem picks another, so the
        // order of Hold calls in a test matters.
        OrgProjectStruct* item = Pro[GetProject(name, 1)];
        AddChildToProject(Hand(), item);
        return item;
    }

    // Quads are recorded until cleared, so clearing first leaves just this frame's. DrawDisplay
    // also moves the sniper zoom by one step, which is why the zoom tests count calls of Frame.
    void Frame() {
        Quads().clear();
        DrawDisplay();
    }

    // Another player of the match, his body at (x, y, z).
    OrgPlayerStruct* Other(int nr, float x, float y, float z, uint8_t color, const char* name) {
        // The same nr indexes others, table and PlayerStatus. Use 1 to 3, since 0 is the local
        // player. nPlayers is left alone: until the caller raises it, the new player is in the
        // table but not counted.
        others[nr] = OrgPlayerStruct{};
        OrgPlayerStruct* p = &others[nr];
        OrgProjectStruct* b = enginetest::FreshProject();
        b->Player = p;
        b->Position.RX = x, b->Position.RY = y, b->Position.RZ = z;
        b->RadiusR = 5.0f;
        p->pProjects[0] = b->ProInx;
        p->nProjects = 1;
        p->Color = color;
        p->Health = 100;
        table[nr] = p;
        // At most four bytes are copied: "BLU" brings its terminator along, while "LONG" fills all
        // four and leaves the name without an end, which the score table and the tags have to cope
        // with.
        std::memcpy(PlayerStatus[nr].Name, name, std::min<size_t>(4, std::strlen(name) + 1));
        return p;
    }

    OrgPlayerStruct me{};
    // Storage for the players made by Other. It belongs to the fixture because table keeps
    // pointers into it.
    OrgPlayerStruct others[4] = {};
    OrgPlayerStruct* table[4] = {};
    OrgProjectStruct* body = nullptr;
    float savedPlane = 0.0f;
};

// What a frame showed, by the pictures and places of its quads.
std::string Shown() {
    // Each layer is told by a trait that no other layer has in the tests that call this. The
    // coordinates hold for a screen 640 wide; at 1024 the strip starts at (227, 16) and would go
    // unnoticed.
    bool picture = false, prompt = false, scores = false, status = false, crosshair = false, scope = false,
         gauges = false, strip = false, inventory = false;
    for (const Quad& q : Quads()) {
        picture |= q.tex.rfind("pb1m", 0) == 0;
        prompt |= q.tex == "font_1.tga" && q.Width() == 320 && q.Height() == 24;
        // Both texts use the same font sheet, so height separates them: the status line has its
        // top at 3, the score table starts at 40.
        scores |= q.tex == "font.tga" && q.q.y[0] >= 40;
        status |= q.tex == "font.tga" && q.q.y[0] == 3;
        crosshair |= q.tex == "Target.tga";
        scope |= q.tex == "snipemod.tga";
        gauges |= q.tex == "interfc2.tga" && q.Width() == 48;
        // The ten slots start at 142 and stand 36 apart, the last at 142 + 9 * 36 = 466. The
        // bounds take these in and leave out the inventory at 580.
        strip |= q.tex == "interfc2.tga" && q.q.y[0] == 10 && q.q.x[0] >= 142 && q.q.x[0] < 500;
        inventory |= q.tex == "interfc2.tga" && q.q.x[0] == 580;
    }
    std::string s;
    auto add = [&](bool on, const char* what) {
        if (on) s += s.empty() ? what : std::string(" ") + what;
    };
    // The words come in this fixed order whatever order the layers were drawn in, so the expected
    // strings must follow it too.
    add(picture, "picture"), add(prompt, "prompt"), add(scores, "scores"), add(status, "status");
    add(crosshair, "crosshair"), add(scope, "scope"), add(gauges, "gauges"), add(strip, "strip");
    add(inventory, "inventory");
    return s;
}

// Several rows set more than one condition to pin down which wins: the mission-text screen beats
// briefing and map, and a match ignores the first two but still honours the map, showing the
// scores instead.
TEST_F(OverlayTest, EachSituationGetsItsOwnLayer) {
    struct Case {
        const char* what;
        int match, endScreen, briefing, map, players, health, hide, inside;
        const char* shown;
    } cases[] = {
        {"mission-text screen", 0, 2, 1, 1, 1, 100, 0, 1, "picture prompt"},
        {"briefing", 0, 0, 1, 0, 1, 100, 0, 1, "prompt"},
        {"level map", 0, 0, 0, 1, 1, 100, 0, 1, ""},
        {"level map in a match", 1, 0, 0, 1, 1, 100, 0, 1, "scores"},
        {"a match past the single-play screens", 1, 2, 1, 0, 1, 100, 0, 1, "status crosshair gauges strip inventory"},
        {"no players", 0, 0, 0, 0, 0, 100, 0, 1, ""},
        {"play", 0, 0, 0, 0, 1, 100, 0, 1, "crosshair gauges strip inventory"},
        {"dead player", 0, 0, 0, 0, 1, 0, 0, 1, "strip inventory"},
        {"dead player in a match", 1, 0, 0, 0, 1, 0, 0, 1, "strip inventory"},
        {"camera lock", 0, 0, 0, 0, 1, 100, 1, 1, "gauges strip inventory"},
        {"outside view", 0, 0, 0, 0, 1, 100, 0, 0, "gauges strip inventory"},
    };
    Hold("knife");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetInterfaceForTest();
        RespawnPlayersOn = c.match;
        ShowEndBrief = c.endScreen;
        BriefingRunning = c.briefing;
        ShowMapOnscreen = c.map;
        nPlayers = c.players;
        me.Health = static_cast<int16_t>(c.health);
        HideDisplay = c.hide;
        hasBecomeInside = c.inside;
        // Strip and inventory are requested in each case, so a row without them proves that the
        // situation suppresses them. The clock stands still at the tick of the request, where the
        // strip's alpha is 0, but Shown goes by quads and not by alpha.
        ShowWeapons(Hand());
        ShowInventory(&me);
        Frame();
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(OverlayTest, TheSniperGunZoomsInOverSixteenFramesAndOnlyThenShowsTheScope) {
    Hold("SnipeGun");
    me.WeaponMode = 3;
    // The zoom fraction grows by 1/16 a frame and acts squared, so it starts gently: frame 1 gives
    // a factor of 1.06, frame 8 gives 1 + 15 * 0.25 = 4.75, or a plane of 1235. The crosshair
    // stays until the zoom is complete.
    for (int k = 1; k < 16; ++k) {
        Frame();
        float z = k / 16.0f;
        EXPECT_FLOAT_EQ(ProjectionPlane, (1.0f + 15.0f * z * z) * 260.0f) << k;
        EXPECT_EQ(Shown(), "crosshair gauges") << k;
    }
    Frame();
    // Exact comparison works because sixteenths add up to 1 without rounding.
    EXPECT_EQ(ProjectionPlane, 16.0f * 260.0f);
    EXPECT_EQ(Shown(), "scope gauges");
    // Four quadrants of one quarter picture, mirrored outwards from the centre.
    std::vector<Quad> scope = QuadsOf("snipemod.tga");
    ASSERT_EQ(scope.size(), 4u);
    // Corner 0 and the opposite corner 2 with its texture coordinates. On the right half u runs
    // from 0 down to -1: 80 pixels right of the centre it is -0.25, while 80 pixels left of it u
    // is 0.75, the same column when the coordinate repeats.
    struct Corner {
        int x0, y0, x1, y1;
        float u1, v1;
    } expected[] = {{0, 0, 320, 240, 1, 1}, {320, 0, 640, 240, -1, 1}, {0, 240, 320, 480, 1, -1},
                    {320, 240, 640, 480, -1, -1}};
    for (int i = 0; i < 4; ++i) {
        const Draw2DStruct& q = scope[i].q;
        EXPECT_EQ(q.x[0], expected[i].x0);
        EXPECT_EQ(q.y[0], expected[i].y0);
        EXPECT_EQ(q.x[2], expected[i].x1);
        EXPECT_EQ(q.y[2], expected[i].y1);
        EXPECT_EQ(q.u[0], 0.0f);
        EXPECT_EQ(q.v[0], 0.0f);
        EXPECT_EQ(q.u[2], expected[i].u1);
        EXPECT_EQ(q.v[2], expected[i].v1);
        EXPECT_EQ(q.Type, 1);
        EXPECT_EQ(q.ColorKeyOn, 1);
    }
    // One more frame in the same mode must not push the zoom beyond 16.
    Frame();
    EXPECT_EQ(ProjectionPlane, 16.0f * 260.0f);

    // Mode 0 zooms back out, as slowly.
    me.WeaponMode = 0;
    // Fifteen steps leave a fraction of 1/16, a plane of about 275, still above 260. The sixteenth
    // step brings it back exactly.
    for (int k = 0; k < 15; ++k) Frame();
    EXPECT_GT(ProjectionPlane, 260.0f);
    Frame();
    EXPECT_EQ(ProjectionPlane, 260.0f);
    EXPECT_EQ(Shown(), "crosshair gauges");
}

// Unlike the change to mode 0, losing a condition resets the zoom within a single frame, with no
// steps in between.
TEST_F(OverlayTest, TheZoomEndsAtOnceWhenItsConditionsFail) {
    OrgProjectStruct* seat = Pro[GetProject("seat", 1)];
    struct Case {
        const char* what;
        // The cases are lambdas without captures, stored as plain function pointers, so the
        // fixture and the seat are handed in as arguments.
        void (*apply)(OverlayTest* t, OrgProjectStruct* seat);
    } cases[] = {
        {"outside view", [](OverlayTest*, OrgProjectStruct*) { hasBecomeInside = 0; }},
        {"riding", [](OverlayTest* t, OrgProjectStruct* s) { t->body->Mother = s; }},
        {"another weapon in hand", [](OverlayTest* t, OrgProjectStruct*) { SetActiveItem(t->Hand(), 1); }},
        {"empty hand", [](OverlayTest* t, OrgProjectStruct*) {
             while (t->Hand()->nChilds) RemoveChildFromProject(t->Hand(), t->Hand()->pChilds[0]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (Hand()->nChilds) RemoveChildFromProject(Hand(), Hand()->pChilds[0]);
        // The sniper gun goes in first to be the weapon in hand. The pistol as child 1 is what the
        // "another weapon" case switches to.
        Hold("SnipeGun");
        Hold("kpist");
        hasBecomeInside = 1;
        body->Mother = nullptr;
        me.WeaponMode = 3;
        for (int k = 0; k < 16; ++k) Frame();
        // Confirms the full zoom before the condition is taken away; without it the zero below
        // could pass for a zoom that never started.
        ASSERT_EQ(SniperZoom, 1.0f);
        c.apply(this, seat);
        Frame();
        EXPECT_EQ(SniperZoom, 0.0f);
        // The direction must point outwards as well, so the zoom does not resume inwards by
        // itself.
        EXPECT_EQ(SniperZoomDir, -1.0f);
        EXPECT_EQ(ProjectionPlane, 260.0f);
        EXPECT_TRUE(QuadsOf("snipemod.tga").empty());
        // Takes the body off the seat again, as riding would stop the zoom.
        body->Mother = nullptr;
    }
}

TEST_F(OverlayTest, ACameraLockDropsTheZoomAndTheSniperMode) {
    Hold("SnipeGun");
    me.WeaponMode = 3;
    for (int k = 0; k < 16; ++k) Frame();
    // The lock comes at full zoom, so a single frame has to undo mode, zoom and projection plane
    // together.
    HideDisplay = 1;
    Frame();
    EXPECT_EQ(me.WeaponMode, 0);
    EXPECT_EQ(SniperZoom, 0.0f);
    EXPECT_EQ(ProjectionPlane, 260.0f);
    EXPECT_EQ(Shown(), "gauges");
    // The mode stays put while the lock lasts: no zoom step.
    me.WeaponMode = 3;
    // Without the lock these two frames in mode 3 would bring the zoom to 2/16.
    Frame();
    Frame();
    EXPECT_EQ(SniperZoom, 0.0f);
    EXPECT_EQ(ProjectionPlane, 260.0f);
}

// The offset is 40 pixels at 640 by 480, giving 240 + 40 = 280, and scales with the screen: 384 +
// 40 * 1.6 = 448 at 1024 by 768. The crosshair itself keeps its 8 pixels at both sizes.
TEST_F(OverlayTest, TheCrosshairSitsLowerWithTheMachinePistol) {
    struct Case {
        const char* weapon;  // the first-person model; none without
        int width, height, x, y;
    } cases[] = {
        {nullptr, 640, 480, 320, 240},
        {"gun", 640, 480, 320, 240},
        {"kpist", 640, 480, 320, 280},
        {"kpist", 1024, 768, 512, 448},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.weapon ? c.weapon : "none") + " at " + std::to_string(c.width));
        while (Hand()->nChilds) RemoveChildFromProject(Hand(), Hand()->pChilds[0]);
        me.pProjects[RED_WEAPON] = -1;
        if (c.weapon) {
            Hold(c.weapon);
            // A second project of the same entry serves as the first-person model. It is separate
            // from the one in the hand and is found through the player's RED_WEAPON slot.
            OrgProjectStruct* model = Pro[GetProject(c.weapon, 1)];
            model->Flag |= PRO_VISIBLE;
            me.pProjects[RED_WEAPON] = model->ProInx;
        }
        SetVideoParams(c.width, c.height, 16);
        Frame();
        std::vector<Quad> cross = QuadsOf("Target.tga");
        ASSERT_EQ(cross.size(), 1u);
        const Draw2DStruct& q = cross[0].q;
        // Corners run top-left, bottom-left, bottom-right, top-right, and the texture coordinates
        // below follow the same order.
        EXPECT_EQ(q.x[0], c.x - 4);
        EXPECT_EQ(q.y[0], c.y - 4);
        EXPECT_EQ(q.x[1], c.x - 4);
        EXPECT_EQ(q.y[1], c.y + 4);
        EXPECT_EQ(q.x[2], c.x + 4);
        EXPECT_EQ(q.y[2], c.y + 4);
        EXPECT_EQ(q.x[3], c.x + 4);
        EXPECT_EQ(q.y[3], c.y - 4);
        EXPECT_EQ(q.u[1], 0.0f);
        EXPECT_EQ(q.v[1], 1.0f);
        EXPECT_EQ(q.u[3], 1.0f);
        EXPECT_EQ(q.v[3], 0.0f);
        EXPECT_EQ(q.ColorKeyOn, 1);
        EXPECT_EQ(q.alpha, 1.0f);
    }
}

TEST_F(OverlayTest, MissingCrosshairAndScopePicturesDrawNothing) {
    shelltest::MissingTextures() = {"Target.tga", "snipemod.tga"};
    Hold("SnipeGun");
    me.WeaponMode = 3;
    // Seventeen frames cover both pictures: the first fifteen would show the crosshair, the last
    // two the scope.
    for (int k = 0; k < 17; ++k) {
        Frame();
        EXPECT_EQ(Shown(), "gauges");
    }
}

TEST_F(OverlayTest, TheWeaponStripShowsTheHandsWeaponsInTheirSlots) {
    Hold("kpist");  // in hand: slot 4, icon 14
    Hold("knife");  // slot 0, icon 17
    Hold("grenade");  // slot 5, icon 19
    ShowWeapons(Hand());
    // The slot frames and the icons, as (left, top, size, icon) with the icon -1
    // for a frame.
    struct Drawn {
        int x, y, size, icon;
        float alpha;
    };
    auto strip = [] {
        Quads().clear();
        // Called directly instead of through DrawDisplay, so the list holds the strip's own quads
        // and nothing else.
        InternalShowWeapons();
        std::vector<Drawn> drawn;
        for (const Quad& q : Quads()) {
            // The icon sheet is read as 8 by 8 cells, numbered row by row: icon 17 is column 1 of
            // row 2, icon 14 column 6 of row 1. Rounding absorbs the float error of the division.
            int icon = -1;
            if (q.tex == "interfc1.tga")
                icon = static_cast<int>(std::lround(q.q.u[0] / 1.01f * 8)) +
                       8 * static_cast<int>(std::lround(q.q.v[0] / 1.01f * 8));
            // The corners are inclusive, so a 32-pixel slot at 142 ends at 173 and one has to be
            // added.
            drawn.push_back({q.q.x[0], q.q.y[0], q.q.x[2] - q.q.x[0] + 1, icon, q.q.alpha});
        }
        return drawn;
    };

    std::vector<Drawn> first = strip();
    // Ten frames for the slots, held or not, and then one icon for each of the three weapons.
    ASSERT_EQ(first.size(), 13u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(first[k].x, 142 + 36 * k) << k;
        EXPECT_EQ(first[k].y, 10);
        EXPECT_EQ(first[k].size, 32);
        EXPECT_EQ(first[k].icon, -1);
        EXPECT_EQ(first[k].alpha, 0.0f);  // fading in from nothing
    }
    // Icons come in slot order, not in the order held: the knife is first although kpist was taken
    // up before it. An icon stands on its frame, so slot 4 is at 142 + 4 * 36 = 286.
    EXPECT_EQ(first[10].icon, 17);
    EXPECT_EQ(first[10].x, 142);
    EXPECT_EQ(first[10].size, 32);
    EXPECT_EQ(first[11].icon, 14);
    EXPECT_EQ(first[11].x, 286);
    EXPECT_EQ(first[11].size, 32);
    EXPECT_EQ(first[12].icon, 19);
    EXPECT_EQ(first[12].x, 322);
    EXPECT_EQ(first[12].size, 32);

    gPacketCounter = 103;
    // Three ticks into a fade of 7.28 ticks, which makes about 0.41.
    EXPECT_NEAR(strip()[0].alpha, 0.99f * 3 / 7.28f, 1e-5);

    // From 7.28 ticks on the weapon in hand is 48 pixels, moved up and left by 8;
    // the others are dimmed.
    gPacketCounter = 108;
    std::vector<Drawn> grown = strip();
    ASSERT_EQ(grown.size(), 13u);
    EXPECT_EQ(grown[0].alpha, 0.99f);
    // The slot's corner (286, 10) less 8 both ways, so the 48 pixels stay centred on the 32-pixel
    // frame.
    EXPECT_EQ(grown[11].x, 278);
    EXPECT_EQ(grown[11].y, 2);
    EXPECT_EQ(grown[11].size, 48);
    EXPECT_EQ(grown[11].alpha, 0.99f);
    EXPECT_EQ(grown[10].size, 32);
    EXPECT_NEAR(grown[10].alpha, 0.99f * 0.7f, 1e-6);

    // Five seconds after the last request it fades out and ends.
    gPacketCounter = 100 + 182 - 3;
    EXPECT_NEAR(strip()[0].alpha, 0.99f * 3 / 7.28f, 1e-5);
    gPacketCounter = 100 + 183;
    EXPECT_TRUE(strip().empty());
    EXPECT_EQ(ShowWeaponTime, 0);
    EXPECT_EQ(ShowWeaponHandProject, nullptr);
}

TEST_F(OverlayTest, TheWeaponStripScalesWithTheScreenWidth) {
    SetVideoParams(1024, 768, 16);
    ShowWeapons(Hand());
    InternalShowWeapons();
    std::vector<Quad> frames = QuadsOf("interfc2.tga");
    ASSERT_EQ(frames.size(), 10u);
    // 1.6 times: the first at 227, each next one 57.6 further, truncated.
    const int left[] = {227, 284, 341, 398, 455, 512, 569, 626, 683, 740};
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(frames[k].q.x[0], left[k]) << k;
        EXPECT_EQ(frames[k].q.y[0], 16);
        EXPECT_EQ(frames[k].Width(), 50);
    }
}

// The skipped sign takes up no room, otherwise InfoText would put a blank before the 2. Team types
// add a letter and the colour number, with 3 giving a and 4 giving b, while type 0 leaves the
// colour out.
TEST_F(OverlayTest, TheStatusLineNamesTheMatchAndTheTeam) {
    struct Case {
        int type;
        uint8_t color;
        const char* line;  // the information font has no "=": it is skipped
    } cases[] = {
        {0, 3, "np2 deathmatch"},
        {1, 3, "np2 a-3 ctf"},
        {2, 4, "np2 b-4 team"},
    };
    RespawnPlayersOn = 1;
    Other(1, 0, 0, 100, 2, "BLU");
    nPlayers = 2;
    for (const Case& c : cases) {
        PlayInfo()->MultiplayType = static_cast<uint8_t>(c.type);
        me.Color = c.color;
        Frame();
        EXPECT_EQ(InfoText(3, 3), c.line);
    }
}

TEST_F(OverlayTest, TheScoreTableListsPlayersAndTeams) {
    RespawnPlayersOn = 1;
    // In a match the map switch brings up the score table.
    ShowMapOnscreen = 1;
    me.Color = 1;
    std::memcpy(PlayerStatus[0].Name, "RED", 4);
    PlayerStatus[0].nKills = 12, PlayerStatus[0].nDeaths = 3;
    Other(1, 0, 0, 100, 2, "LONG");  // four bytes and no end: cut to three
    PlayerStatus[1].nKills = 0, PlayerStatus[1].nDeaths = 1234;
    nPlayers = 2;

    Frame();
    EXPECT_EQ(InfoText(40, 40), "player  kills : deaths");
    // Player rows start at 60 and are 10 apart. The row after the last player stays empty without
    // teams, and takes the first team total when there are teams.
    EXPECT_EQ(InfoText(40, 60), "red        12 :    3");
    EXPECT_EQ(InfoText(40, 70), "lon         0 : 1234");
    EXPECT_TRUE(InfoText(40, 80).empty());

    PlayInfo()->MultiplayType = 2;
    nKilledTeam1 = 12, nDeathTeam1 = 3, nFlagsTeam1 = 2;
    nKilledTeam2 = 0, nDeathTeam2 = 1234, nFlagsTeam2 = 0;
    Frame();
    EXPECT_EQ(InfoText(40, 40), "team player  kills : deaths  flags");
    EXPECT_EQ(InfoText(40, 60), "a     red        12 :    3");
    EXPECT_EQ(InfoText(40, 70), "b     lon         0 : 1234");
    EXPECT_EQ(InfoText(40, 80), "a     team       12 :    3    2");
    EXPECT_EQ(InfoText(40, 90), "b     team        0 : 1234    0");
    // Header yellow, players pink, teams white.
    for (const Quad& q : QuadsOf("font.tga")) {
        float g = q.q.y[0] == 40 ? 1.0f : q.q.y[0] < 80 ? 0.5f : 1.0f;
        float b = q.q.y[0] == 40 ? 0.2f : q.q.y[0] < 80 ? 0.5f : 1.0f;
        EXPECT_EQ(q.q.r, 1.0f);
        EXPECT_EQ(q.q.g, g) << q.q.y[0];
        EXPECT_EQ(q.q.b, b) << q.q.y[0];
    }
    // The fixture's TearDown does not reset the team totals, so the test does.
    nKilledTeam1 = nDeathTeam1 = nFlagsTeam1 = nKilledTeam2 = nDeathTeam2 = nFlagsTeam2 = 0;
}

TEST_F(OverlayTest, NameTagsStandOverThePlayersInView) {
    RespawnPlayersOn = 1;
    OrgProjectStruct* camera = Pro[0];
    // The camera sits at the origin with unit axes, so positions in the world are also positions
    // relative to the view.
    camera->Position = {};
    camera->Right = {}, camera->Up = {}, camera->Dof = {};
    camera->Right.RX = 1, camera->Up.RY = 1, camera->Dof.RZ = 1;
    std::memcpy(PlayerStatus[0].Name, "RED", 4);  // at the camera: behind the near plane
    // Player 1 sits in a seat 130 ahead: the tag stands at the seat.
    OrgPlayerStruct* rider = Other(1, 0, -3, 0, 1, "LONG");
    OrgProjectStruct* seat = Pro[GetProject("seat", 1)];
    seat->Position.RX = 20, seat->Position.RY = 10, seat->Position.RZ = 130;
    seat->RadiusR = 8.0f;
    Pro[rider->pProjects[0]]->Mother = seat;
    Other(2, 0, 0, -100, 2, "BAK");    // behind the camera
    Other(3, 1000, 0, 130, 2, "FAR");  // off the side of the view
    nPlayers = 4;

    struct Case {
        int type;
        const char* label;
        float r, g, b;
    } cases[] = {{0, "lon", 1, 1, 1}, {2, "a lon", 1, 0, 0}};
    for (const Case& c : cases) {
        PlayInfo()->MultiplayType = static_cast<uint8_t>(c.type);
        Quads().clear();
        // The tags come from this call and not from DrawDisplay, hence no Frame here.
        DrawLensFlares();
        // 2 x 260 / 130 pixels per unit from the centre.
        EXPECT_EQ(InfoText(400, 280), c.label);
        std::vector<Quad> glyphs = QuadsOf("font.tga");
        ASSERT_FALSE(glyphs.empty());
        // InfoText ignores glyphs further left, so this makes sure the tag starts here. The loop
        // then demands row 280 of each glyph, which rules out tags of the other three players.
        EXPECT_EQ(glyphs[0].q.x[0], 400);
        for (const Quad& q : glyphs) {
            EXPECT_EQ(q.q.y[0], 280);
            EXPECT_EQ(q.q.z, 130.0f - 8.0f - 10.0f);
            EXPECT_EQ(q.q.r, c.r);
            EXPECT_EQ(q.q.g, c.g);
            EXPECT_EQ(q.q.b, c.b);
        }
        // A red tag must not leave its colour behind for the next text drawn.
        EXPECT_EQ(TextColor.g, 1.0f);
        EXPECT_EQ(TextColor.b, 1.0f);
    }
    // A seat nearer than its radius and 10: the tag stands at the front clip
    // plane, not at or behind the eye.
    for (float z : {15.0f, 18.0f, FrontClipPlane}) {
        seat->Position.RX = seat->Position.RY = 0;
        seat->Position.RZ = z;
        Quads().clear();
        DrawLensFlares();
        std::vector<Quad> glyphs = QuadsOf("font.tga");
        ASSERT_FALSE(glyphs.empty()) << z;
        EXPECT_EQ(glyphs[0].q.z, FrontClipPlane) << z;
    }

    // Single play has no tags.
    RespawnPlayersOn = 0;
    Quads().clear();
    DrawLensFlares();
    EXPECT_TRUE(Quads().empty());
    Pro[rider->pProjects[0]]->Mother = nullptr;
}

}  // namespace
