// The interface items: layout, element lists, fades, numbers and the gauges.
#include <cmath>
#include <string>
#include <vector>

#include "game/Tessary/combat/Weapon.h"
#include "datakit/wpninfo.h"
#include "shell_fixture.h"

namespace {

using shelltest::Quad;
using shelltest::Quads;

// Runs the interface handler frame by frame around one local player and checks the items it lays
// out, fades and draws. The fixture gives the player a body and makes it the only entry of the
// actor table; Ride hangs that body on a vehicle, whose values the gauges then show. Frames runs
// the handler, after which a test reads either the item slots or the quads of the last frame. The
// handler sets the interface up itself when there is none, so only tests that look at the set-up
// call it directly. Items keep alpha, numbers and icons from frame to frame, so most cases of a
// table start with a reset.
class InterfaceTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Hand holds a project index, and 0 is a valid one. Left at zero, the player would seem to
        // hold whatever hangs on project 0.
        me.Hand = -1;
        me.Health = 100;
        meBody = Body(&me);
        table[0] = &me;
        // The handler finds the local player through this table, so the pointer, the count and the
        // index have to agree. The table is a member and lasts as long as the fixture.
        pPlayers = table;
        nPlayers = 1;
        localPlayer = 0;
    }

    // Links both ways: the project points to its actor, and the actor keeps the project's index,
    // not a pointer.
    OrgProjectStruct* Body(OrgPlayerStruct* a) {
        OrgProjectStruct* p = enginetest::FreshProject();
        p->Player = a;
        a->pProjects[0] = p->ProInx;
        a->nProjects = 1;
        return p;
    }

    // The local player sits in a vehicle of that type.
    OrgProjectStruct* Ride(int type) {
        // Starting from an empty vehicle keeps the fuel, armour and ammunition of the previous
        // case out of this one. The body is returned for tests that need its position, speed or
        // shadow.
        vehicle = OrgPlayerStruct{};
        vehicle.Type = static_cast<uint8_t>(type);
        vehicle.Flags = PLAYER_VEHICLE;
        OrgProjectStruct* body = Body(&vehicle);
        meBody->Mother = body;
        return body;
    }

    // The quads are cleared before each frame, so after the call the list holds the last frame
    // only, however many were run.
    void Frames(int n) {
        for (int k = 0; k < n; ++k) {
            Quads().clear();
            InterfaceHandler();
        }
    }

    InterfaceItem_* Slot(int slot) { return &Intf->Item[slot]; }

    // The health number's digits (16 x 14 quads of "interfc2.tga" about x 320),
    // as (digit, left).
    std::vector<std::pair<int, int>> Digits() {
        std::vector<std::pair<int, int>> digits;
        for (const Quad& q : shelltest::QuadsOf("interfc2.tga")) {
            // The size and the range of x leave out the digits and icons of other items that use
            // the same texture.
            if (q.Width() != 16 || q.Height() != 14 || q.q.x[0] < 300 || q.q.x[0] >= 400) continue;
            EXPECT_EQ(q.q.y[0], 432);
            // The digits lie in cells of 17 x 15 texels, seven to a row. Digit 9 is in row 1,
            // column 2: 1 x 7 + 2. Rounding takes up the small inset of the texture rectangle.
            int column = static_cast<int>(std::lround(q.q.u[0] * 128 / 17));
            int row = static_cast<int>(std::lround(q.q.v[0] * 128 / 15));
            digits.push_back({row * 7 + column, q.q.x[0]});
        }
        return digits;
    }

    // The texel cell of an icon element in "interfc1.tga".
    static std::pair<int, int> Cell(const _ItemDataList* e) {
        // The rectangle starts one texel inside its cell. Taking that texel off gives the cell's
        // corner, so u = 1/256 becomes 0.
        return {static_cast<int>(std::lround(e->DrawArgs.u[0] * 256 - 1)),
                static_cast<int>(std::lround(e->DrawArgs.v[0] * 256 - 1))};
    }

    OrgPlayerStruct me{}, vehicle{};
    OrgPlayerStruct* table[1] = {};
    OrgProjectStruct* meBody = nullptr;
};

TEST_F(InterfaceTest, ItemsSitAtTheirAnchorsScaledToTheResolution) {
    ASSERT_NE(SetUpInterface(), nullptr);
    const SPos at640[10] = {{48, 116}, {48, 48}, {320, 432}, {60, 432}, {542, 432},
                            {542, 384}, {320, 88}, {320, 88}, {494, 230}, {320, 432}};
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_EQ(Slot(slot)->Pos.X, at640[slot].X) << slot;
        EXPECT_EQ(Slot(slot)->Pos.Y, at640[slot].Y) << slot;
    }
    // Positions are worked out at set-up, so a new resolution needs a new interface. The health
    // item moves from 320 to 320 x 1024 / 640 = 512 and from 432 to 432 x 768 / 480 = 691.2, cut
    // to 691.
    ResetInterfaceForTest();
    SetResolution(1024, 768);
    ASSERT_NE(SetUpInterface(), nullptr);
    EXPECT_EQ(Slot(SLOT_HEALTH)->Pos.X, 512);
    EXPECT_EQ(Slot(SLOT_HEALTH)->Pos.Y, 691);
}

TEST_F(InterfaceTest, EachSlotHoldsItsElementsInListOrderWithInsetTextureRectangles) {
    ASSERT_NE(SetUpInterface(), nullptr);
    // The ids run downwards in each slot except slot 8, which has 30 before 31. ItemElement picks
    // an element by its place in the list, so a change of this order would move the icons and
    // numbers that the other tests look up.
    const std::vector<std::vector<int>> rows = {{5, 4, 3, 2, 1, 0},      {11, 10, 9, 8, 7, 6}, {14, 13, 12},
                                                {17, 16, 15},            {20, 19, 18},         {23, 22, 21},
                                                {26, 25, 24},            {29, 28, 27},         {30, 31},
                                                {33, 32}};
    for (int slot = 0; slot < 10; ++slot) {
        std::vector<int> ids;
        for (_ItemDataList* e = Slot(slot)->ItemData; e; e = e->Next) ids.push_back(e->DataId);
        EXPECT_EQ(ids, rows[slot]) << slot;
    }
    const int status[10] = {1, 1, 17, 17, 17, 17, 1, 1, 17, 17};
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(Slot(slot)->Status, status[slot]) << slot;
    // The health icon: row 13, (0, 160) to (48, 208) of a 256-texel texture, a texel in.
    _ItemDataList* icon = ItemElement(Slot(SLOT_HEALTH), 1);
    EXPECT_FLOAT_EQ(icon->DrawArgs.u[0], 1.0f / 256);
    EXPECT_FLOAT_EQ(icon->DrawArgs.v[0], 161.0f / 256);
    EXPECT_FLOAT_EQ(icon->DrawArgs.u[2], 47.0f / 256);
    EXPECT_FLOAT_EQ(icon->DrawArgs.v[2], 207.0f / 256);
    EXPECT_EQ(shelltest::TextureNames()[icon->pTex], "interfc1.tga");
    for (const auto& r : enginetest::TextureRequests()) EXPECT_EQ(r.colorKey, 0) << r.name;
}

TEST_F(InterfaceTest, NumbersShowFourDigitsRightAlignedByHalfDigits) {
    struct Case {
        int value;
        std::vector<std::pair<int, int>> digits;
    };
    // The health number's field starts at (50 - 36) + 320 = 334.
    const std::vector<Case> cases = {
        {5, {{5, 352}}},
        {42, {{4, 346}, {2, 358}}},
        {100, {{1, 340}, {0, 352}, {0, 364}}},
        {1234, {{1, 334}, {2, 346}, {3, 358}, {4, 370}}},
        {-3, {{0, 352}}},
        {12345, {{9, 334}, {9, 346}, {9, 358}, {9, 370}}},
    };
    for (const Case& c : cases) {
        me.Health = static_cast<int16_t>(c.value);
        Frames(1);
        EXPECT_EQ(Digits(), c.digits) << c.value;
    }
}

TEST_F(InterfaceTest, ItemsFadeInAndOutInTenFrames) {
    Ride(1);  // a car: its armour gauge shows
    // CAlpha rises by a tenth each frame, so it has to reach 1 on the tenth frame and not before.
    for (int frame = 1; frame <= 10; ++frame) {
        Frames(1);
        EXPECT_EQ(Slot(SLOT_ARMOR)->CAlpha >= 1.0f, frame == 10) << frame;
    }
    // The player's own ArmorAbsorbs is 0, so without the vehicle there is no armour to show. The
    // hidden bit must come only when the fade has run out, or the gauge would vanish at once.
    meBody->Mother = nullptr;  // on foot, without armour, the gauge goes
    for (int frame = 1; frame <= 10; ++frame) {
        Frames(1);
        EXPECT_EQ((Slot(SLOT_ARMOR)->Status & ITEM_HIDDEN) != 0, frame == 10) << frame;
    }
    EXPECT_EQ(Slot(SLOT_ARMOR)->CAlpha, 0.0f);
    // A hidden gauge draws none of its parts.
    bool armourDrawn = false;
    // Looks at the lower left corner, where the armour gauge is drawn. The frame just run is the
    // first with the gauge hidden.
    for (const Quad& q : Quads()) armourDrawn |= q.q.x[0] < 200 && q.q.y[0] > 380;
    EXPECT_FALSE(armourDrawn);
}

TEST_F(InterfaceTest, HealthFlashesOnAChangeAndTheTenFramesAfterIt) {
    // Lets the first frames pass, so that the health of 100 is the known value. Seeing it for the
    // first time must not leave the icon flashing.
    Frames(3);
    _ItemDataList* icon = nullptr;
    // The upper texel of the icon's cell: 160 is the normal row, and 208, one icon of 48 texels
    // further down, the flashing one.
    auto row = [&] {
        icon = ItemElement(Slot(SLOT_HEALTH), 1);
        return Cell(icon).second;
    };
    EXPECT_EQ(row(), 160);
    me.Health = 90;
    std::vector<int> rows;
    for (int frame = 0; frame < 13; ++frame) {
        Frames(1);
        rows.push_back(row());
    }
    // Eleven flashing frames, the one that sees the change and ten after it, and then the normal
    // row again.
    EXPECT_EQ(rows, (std::vector<int>{208, 208, 208, 208, 208, 208, 208, 208, 208, 208, 208, 160, 160}));

    struct Case {
        int health, column;
    };
    // The cases agree with 4 - health / 21 in whole numbers, held between 0 and 4. 84 / 21 = 4
    // gives column 0, 83 / 21 = 3 gives column 1 and 20 / 21 = 0 gives column 4. 150 and -30 would
    // fall outside the row of icons and stay at its ends.
    const Case cases[] = {{100, 0}, {84, 0}, {83, 1}, {62, 2}, {21, 3}, {20, 4}, {0, 4}, {150, 0}, {-30, 4}};
    for (const Case& c : cases) {
        me.Health = static_cast<int16_t>(c.health);
        Frames(1);
        EXPECT_EQ(Cell(ItemElement(Slot(SLOT_HEALTH), 1)).first, c.column * 48) << c.health;
    }
}

TEST_F(InterfaceTest, VehicleGaugesFollowTheVehicleType) {
    struct Case {
        int type;
        std::pair<int, int> armour;  // icon cell
        int ammoSlot;                // -1 hidden
        bool bombs;
    };
    // Armour icons are 32 texels wide, eight to a row, starting at texel row 96. Icon 9 is
    // therefore at (32, 128) and icon 5 at (160, 96). Ammunition slot 0 stands for bullets, 1 for
    // shells and 2 for gas.
    const Case cases[] = {
        {0, {32, 128}, 0, true},     // plane: icon 9
        {40, {0, 128}, 0, true},     // PLANE2: icon 8
        {45, {64, 96}, -1, false},   // MOTORCYCLE: icon 2
        {2, {160, 96}, 1, false},    // tank: icon 5
        {39, {224, 96}, 2, false},   // TANK3: icon 7
        {48, {96, 128}, 0, false},   // BUNKERS: icon 11
        {8, {96, 96}, -1, false},    // TRUCK: icon 3
        {25, {0, 96}, -1, false},    // ZEPPELIN: not listed, icon 0
    };
    for (const Case& c : cases) {
        ResetInterfaceForTest();
        Ride(c.type);
        vehicle.Armor = 77;
        vehicle.Bullets = 300;
        vehicle.Shells = 12;
        vehicle.Gas = 40;
        Frames(1);
        EXPECT_EQ(Intf->Player, &vehicle);
        EXPECT_EQ(ItemElement(Slot(SLOT_ARMOR), 2)->Val, 77);
        if (c.ammoSlot >= 0) {
            // The three counts differ, 300, 12 and 40, so a gauge reading the wrong kind shows at
            // once.
            EXPECT_EQ(ItemElement(Slot(SLOT_AMMO), 2)->Val, c.ammoSlot == 1 ? 12 : c.ammoSlot == 2 ? 40 : 300) << c.type;
        }
        if (c.bombs) {
            // A plane's bombs are its shells: the second gauge shows 12 while the first shows the
            // bullets.
            EXPECT_EQ(ItemElement(Slot(SLOT_AMMOPLANE), 2)->Val, 12);
        }
        EXPECT_EQ(Intf->pProject, meBody->Mother);
        EXPECT_EQ(Cell(ItemElement(Slot(SLOT_ARMOR), 1)), c.armour) << c.type;
        // Alpha is the value the item fades towards and is set in the first frame, while CAlpha
        // climbs to it. One frame is therefore enough to tell a shown gauge from a hidden one.
        EXPECT_EQ(Slot(SLOT_AMMO)->Alpha, c.ammoSlot >= 0 ? 1.0f : 0.0f) << c.type;
        if (c.ammoSlot >= 0) {
            EXPECT_EQ(Cell(ItemElement(Slot(SLOT_AMMO), 1)), std::make_pair((c.ammoSlot + 4) * 32, 128));
        }
        EXPECT_EQ(Slot(SLOT_AMMOPLANE)->Alpha, c.bombs ? 1.0f : 0.0f) << c.type;
        if (c.bombs) {
            EXPECT_EQ(Cell(ItemElement(Slot(SLOT_AMMOPLANE), 1)), std::make_pair(160, 128));
        }
    }
    // On foot with nothing in hand there is no ammunition gauge.
    meBody->Mother = nullptr;
    Frames(1);
    EXPECT_EQ(Intf->Player, &me);
    EXPECT_EQ(Slot(SLOT_AMMO)->Alpha, 0.0f);
}

TEST_F(InterfaceTest, APersonsArmourShowsByHowMuchItAbsorbs) {
    struct Case {
        float absorbs;
        int icon;  // -1 hidden
    };
    // The cases stand on both sides of the two limits: 0.74 still gets the heavier icon, 0.73 the
    // lighter one, 0.49 is the least that shows and 0.48 hides the gauge.
    const Case cases[] = {{0.9f, 1}, {0.74f, 1}, {0.73f, 0}, {0.49f, 0}, {0.48f, -1}, {0.0f, -1}};
    me.Armor = 55;
    for (const Case& c : cases) {
        ResetInterfaceForTest();
        me.ArmorAbsorbs = c.absorbs;
        Frames(1);
        InterfaceItem_* item = Slot(SLOT_ARMOR);
        EXPECT_EQ(item->Alpha, c.icon >= 0 ? 1.0f : 0.0f) << c.absorbs;
        if (c.icon >= 0) {
            EXPECT_EQ(Cell(ItemElement(item, 1)), std::make_pair(c.icon * 32, 96)) << c.absorbs;
        }
        // Hidden, the number keeps what it showed.
        EXPECT_EQ(ItemElement(item, 2)->Val, c.icon >= 0 ? 55 : 0) << c.absorbs;
    }
}

TEST_F(InterfaceTest, TheFuelWarningWantsAFuelledVehicleRunningLow) {
    struct Case {
        int type;
        float fuel;
        bool warns;
    };
    // The limit is below 0.1, so exactly 0.1 gives no warning. Types 20 and 18 give none even at
    // 0, since a vehicle that uses no fuel would otherwise warn all the time.
    const Case cases[] = {{1, 0.05f, true}, {47, 0.09f, true}, {45, 0.05f, true}, {1, 0.1f, false},
                          {20, 0.0f, false}, {18, 0.0f, false}};
    for (const Case& c : cases) {
        ResetInterfaceForTest();
        Ride(c.type);
        vehicle.Fuel = c.fuel;
        // The pulse is a sine of this counter, and the handler doesn't advance it. Held at 10 it
        // gives sin(3) x 0.25 + 0.75, about 0.785.
        gPacketCounter = 10;
        // More than the ten frames of the fade, because the pulse is checked once the item is
        // fully in. The turning part gains 0.15 a frame, 1.8 after twelve.
        Frames(12);
        InterfaceItem_* item = Slot(SLOT_FUEL);
        EXPECT_EQ(item->Alpha, c.warns ? 1.0f : 0.0f) << c.type << " " << c.fuel;
        if (c.warns) {
            EXPECT_FLOAT_EQ(ItemElement(item, 2)->Rotate, 12 * 0.15f);
            // Faded in, the turning parts pulse below the item's alpha.
            EXPECT_FLOAT_EQ(ItemElement(item, 2)->Col.a, std::sin(10 * 0.3f) * 0.25f + 0.75f);
            EXPECT_FLOAT_EQ(ItemElement(item, 5)->DrawArgs.alpha, std::sin(10 * 0.3f) * 0.25f + 0.75f);
        }
    }
}

TEST_F(InterfaceTest, TheWeaponInHandPicksTheAmmunitionShown) {
    // A weapon's type is its row in this table. The ammunition words are written in different case
    // on purpose of the check, as the lookup must not depend on it. The local name hides the
    // fixture's actor table.
    datakit::WpnInfoTable table;
    table.rows.resize(3);
    table.rows[0].ammoType = "bullet";
    table.rows[1].ammoType = "GAS";
    table.rows[2].ammoType = "Shell";
    datakit::WriteWpnInfo(dir / "WpnInfo.dat", table);
    {
        LogCapture quiet;
        InitWeapons();
    }
    datakit::ObjectLibrary lib;
    // What is held is known by the name of its object, so the names have to be in an opened object
    // library before GetDataIndex can find them.
    for (const char* name : {"kpist", "knife", "radio1"}) lib.entries.push_back(datakit::MakeBox(name, 1, 1, 3));
    ASSERT_TRUE(datakit::WriteObjectLibrary(dir / "objects.dat", lib));
    OpenObjectFile();
    OrgProjectStruct* hand = enginetest::FreshProject();
    OrgProjectStruct* weapon = enginetest::FreshProject();
    weapon->DataIndex = GetDataIndex("kpist");
    me.Hand = hand->ProInx;
    me.Bullets = 120;
    me.Gas = 30;
    me.Shells = 4;
    struct Case {
        int weaponType;
        int slot, value;
    };
    // Gas shows in slot 2, shells in slot 1.
    const Case cases[] = {{0, 0, 120}, {1, 2, 30}, {2, 1, 4}};
    // The weapon is the first child of the hand's project, and the player knows the hand by its
    // index. Both links are needed for the type of ammunition to be found.
    hand->pChilds[0] = weapon;
    hand->nChilds = 1;
    for (const Case& c : cases) {
        weapon->WeaponType = static_cast<uint8_t>(c.weaponType);
        Frames(1);
        EXPECT_EQ(Slot(SLOT_AMMO)->Alpha, 1.0f) << c.weaponType;
        EXPECT_EQ(Cell(ItemElement(Slot(SLOT_AMMO), 1)), std::make_pair((c.slot + 4) * 32, 128)) << c.weaponType;
        EXPECT_EQ(ItemElement(Slot(SLOT_AMMO), 2)->Val, c.value) << c.weaponType;
    }
    // The knife and an item that is no weapon spend nothing: no count shows,
    // whatever their table row says.
    weapon->WeaponType = 0;
    // Row 0 spends bullets and the player has 120, so a count would appear if the table row alone
    // decided. The object's name has to rule it out first.
    for (const char* held : {"knife", "radio1"}) {
        weapon->DataIndex = GetDataIndex(held);
        Frames(1);
        EXPECT_EQ(Slot(SLOT_AMMO)->Alpha, 0.0f) << held;
    }
    hand->nChilds = 0;  // an empty hand
    Frames(1);
    EXPECT_EQ(GetCurrentAmmoType(), -1);
    EXPECT_EQ(Slot(SLOT_AMMO)->Alpha, 0.0f);
    ResetWeaponsForTest();
}

TEST_F(InterfaceTest, TheAltitudeWarningWantsALowFastPlane) {
    OrgProjectStruct* plane = Ride(40);
    OrgProjectStruct* shadow = enginetest::FreshProject();
    plane->ShadowProject = shadow;
    // Up is negative: -200 is a height of 200. The shadow lies on the ground, and the difference
    // between the two is the height above it.
    plane->Position.RY = -200.0f;
    shadow->Position.RY = 0.0f;
    plane->Speed.RX = 6.0f;
    plane->Speed.RZ = 2.0f;  // squared 40
    gPacketCounter = 30;
    Frames(1);
    InterfaceItem_* item = Slot(SLOT_ALTITUDE);
    EXPECT_EQ(item->Alpha, 1.0f);
    EXPECT_TRUE(item->Status & ITEM_FADEIN);
    // The lamp blinks on ticks divisible by 10; the third and sixth parts turn and pulse.
    _ItemDataList* lamp = ItemElement(item, 0);
    EXPECT_EQ(lamp->Col.a, 0.1f);  // the item's alpha, taken this frame
    Frames(1);
    // The counter still stands at 30, so this frame blinks as well and puts the lamp out. From
    // here the lamp keeps its own alpha; at tick 31, which 10 doesn't divide, it stays as it is.
    EXPECT_EQ(lamp->Col.a, 0.0f);
    EXPECT_TRUE(lamp->Status & ELEMENT_OWNALPHA);
    for (int place : {2, 5}) {
        // Two frames of 0.2 each. The second part is checked below as one that doesn't turn.
        EXPECT_FLOAT_EQ(ItemElement(item, place)->Rotate, 0.4f) << place;
        EXPECT_TRUE(ItemElement(item, place)->Status & ELEMENT_OWNALPHA);
    }
    EXPECT_EQ(ItemElement(item, 1)->Rotate, 0.0f);
    gPacketCounter = 31;
    Frames(1);
    EXPECT_EQ(lamp->Col.a, 0.0f);

    struct Case {
        const char* what;
        float height, speedX;
        bool shadow;
        int type;
    };
    const Case gone[] = {{"300 above the ground", 300, 6.32f, true, 40},
                         {"slow", 200, 5.0f, true, 40},
                         {"no shadow", 200, 6.32f, false, 40},
                         {"a car", 200, 6.32f, true, 1}};
    // Every case starts from a new interface, since a warning still fading out from the case
    // before would not be hidden after one frame.
    for (const Case& c : gone) {
        ResetInterfaceForTest();
        plane = Ride(c.type);
        plane->ShadowProject = c.shadow ? shadow : nullptr;
        plane->Position.RY = -c.height;
        plane->Speed.RX = c.speedX;
        Frames(1);
        EXPECT_EQ(Slot(SLOT_ALTITUDE)->Alpha, 0.0f) << c.what;
        EXPECT_TRUE(Slot(SLOT_ALTITUDE)->Status & ITEM_HIDDEN) << c.what;
    }
}

TEST_F(InterfaceTest, TheGaugesFollowTheActorUpToTheVehicleButNotPastAMotherWithoutOne) {
    OrgProjectStruct* loose = enginetest::FreshProject();
    // The project above the body has no actor, so the search has to stop at the player instead of
    // taking over an empty pointer.
    meBody->Mother = loose;  // hangs on something that is no actor
    Frames(1);
    EXPECT_EQ(Intf->Player, &me);
    EXPECT_EQ(Intf->pProject, meBody);
    // With no actors at all the handler still has to run, and it must drop the player it knew from
    // the frame before.
    pPlayers = nullptr;
    nPlayers = 0;
    Frames(1);
    EXPECT_EQ(Intf->Player, nullptr);
}

TEST_F(InterfaceTest, AMatchRunsNoInGameDialogueWindow) {
    LoadLines(shelltest::Lines({{"or01", "hello"}}));
    // With respawning on, the queued line must leave the window idle; with it off, the same steps
    // start the window in one frame. The second round shows that the line itself was fit to be
    // shown.
    for (int respawn : {1, 0}) {
        ResetInterfaceForTest();
        RespawnPlayersOn = respawn;
        ASSERT_NE(SetUpInterface(), nullptr);
        // Has to follow SetUpInterface, as the switch to the game is fatal without an interface.
        InitInGameInterface();
        SetUpDlgFromBriefing2("or01");
        Frames(1);
        EXPECT_EQ(GetDlgStateVal(SLOT_DLG), respawn ? DLG_STATE_IDLE : DLG_STATE_START) << respawn;
    }
}

TEST_F(InterfaceTest, TheInGameSwitchNeedsTheInterface) {
    EXPECT_FATAL(InitInGameInterface(), "Interface at ingame hasn't been started Yet");
    ASSERT_NE(SetUpInterface(), nullptr);
    gDlgDB.TextHandle = static_cast<TextHandleStruct*>(std::calloc(1, sizeof(TextHandleStruct)));
    // Puts the window into the middle of a line, so that the idle state below can only come from
    // the switch. The switch also lays the window out anew, with 48 cells by 4 rows, and takes the
    // old text away.
    Slot(SLOT_DLG)->ItemData->Dummy = DLG_STATE_SHOWING;
    InitInGameInterface();
    EXPECT_EQ(Intf->Intf_Status, INTF_INGAME);
    EXPECT_EQ(GetDlgStateVal(SLOT_DLG), DLG_STATE_IDLE);
    EXPECT_EQ(gDlgDB.TextHandle->nCpLine, 48);
    EXPECT_EQ(gDlgDB.TextHandle->nRow, 4);
    EXPECT_EQ(gDlgDB.TextHandle->Str, nullptr);
    ResetInterfaceStatus();
    EXPECT_EQ(CheckCurrentDlgSystem(), INTF_NONE);
}

}  // namespace
