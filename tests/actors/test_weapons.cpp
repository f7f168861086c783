// The player's weapons: the slots and keys, the weapon modes, firing and
// ammunition, grenades and packs with their detonator, the first-person model
// and the gas mask.
#include <cmath>

#include "engine/3dcode/Animate.h"
#include "actors/player_fixture.h"

using namespace playertest;

namespace {

// The key of weapon slot n is n + 1, carried in the status bits from bit 3 up.
constexpr uint8_t Key(int slot) { return static_cast<uint8_t>((slot + 1) << 3); }

// The queued timed calls of a function: their ticks and arguments.
struct Queued {
    int tick;
    void* argument;
};
std::vector<Queued> QueuedCalls(void (*function)(void*)) {
    std::vector<Queued> calls;
    for (EventStruct* e = Events; e; e = e->Next) {
        if (e->EventType != EVENT_FUNCPTR) continue;
        auto* call = static_cast<FuncPtrEventStruct*>(e->EventPtr);
        if (call->FuncPtr == function) calls.push_back({e->EventTime, call->pArgument});
    }
    return calls;
}

class Weapons : public PlayerTest {
protected:
    OrgPlayerStruct* Armed(std::initializer_list<const char*> weapons) {
        OrgPlayerStruct* p = Red(300, -14, 0);
        for (const char* w : weapons) Give(p, w);
        return p;
    }
    static OrgProjectStruct* InHand(const OrgPlayerStruct* p) {
        const OrgProjectStruct* hand = Pro[p->Hand];
        return hand->nChilds ? hand->pChilds[0] : nullptr;
    }
    static std::string HeldName(const OrgPlayerStruct* p) {
        OrgProjectStruct* held = InHand(p);
        return held ? GetStringIndex(held->DataIndex) : "";
    }
    // Holds a weapon key for a tick, then lets it go for a tick.
    static void Press(OrgPlayerStruct* p, int slot) {
        p->ShipStatus = Key(slot);
        Tick(p);
        p->ShipStatus = 0;
        Tick(p);
    }
    // Lets a weapon change run out.
    static void Settle(OrgPlayerStruct* p) {
        p->ShipStatus = 0;
        Tick(p, 38);
    }
};

TEST_F(Weapons, SelectOnlyHeldWeaponsWithAmmunition) {
    OrgPlayerStruct* p = Armed({"knife", "rifle1", "gun"});
    p->Bullets = 1;
    EXPECT_EQ(HeldName(p), "knife");
    EXPECT_EQ(SelectWeapon(p, 4), 0);  // no sniper rifle held
    EXPECT_EQ(SelectWeapon(p, 3), 0);  // the rifle needs two bullets
    EXPECT_EQ(HeldName(p), "knife");
    EXPECT_EQ(p->WeaponMode, 0);
    EXPECT_EQ(SelectWeapon(p, 2), 1);
    EXPECT_EQ(HeldName(p), "gun");
    EXPECT_TRUE(InHand(p)->Flag & PRO_VISIBLE);
    EXPECT_FALSE(Pro[p->Hand]->pChilds[1]->Flag & PRO_VISIBLE);  // the knife put away
    EXPECT_EQ(p->WeaponMode, WMODE_CHANGE);
    EXPECT_EQ(p->WeaponModeStartTime, 1000);
    EXPECT_FLOAT_EQ(p->WeaponModeTime, 36.4f);
    EXPECT_EQ(ShowWeaponTime, 1182);  // the strip shows the change
    Settle(p);
    EXPECT_EQ(p->WeaponMode, 0);

    // The next-weapon key walks the slots upwards and wraps, once per 7 ticks.
    p->Bullets = 4;
    p->ShipStatus = Key(0);
    Tick(p);
    EXPECT_EQ(HeldName(p), "rifle1");
    Tick(p, 5);
    EXPECT_EQ(HeldName(p), "rifle1");
    Tick(p, 3);
    EXPECT_EQ(HeldName(p), "knife");
}

TEST_F(Weapons, SniperZoomsInAndOutOnKeyReleases) {
    OrgPlayerStruct* p = Armed({"knife", "SnipeGun"});
    p->Bullets = 5;
    Press(p, 4);
    Settle(p);
    ASSERT_EQ(HeldName(p), "SnipeGun");
    ASSERT_EQ(p->WeaponMode, 0);
    std::vector<int> modes;
    for (int press = 0; press < 2; ++press) {
        p->ShipStatus = Key(4);
        Tick(p, 3);  // held: no change after the first tick
        modes.push_back(p->WeaponMode);
        p->ShipStatus = 0;
        Tick(p);
        modes.push_back(p->WeaponMode);
    }
    EXPECT_EQ(modes, (std::vector<int>{2, 3, 1, 0}));
}

TEST_F(Weapons, DetonatorArmsAndDisarmsOnItsKey) {
    OrgPlayerStruct* p = Armed({"knife", "Detonat"});
    p->Shells = 4;
    Press(p, 7);
    Settle(p);
    ASSERT_EQ(HeldName(p), "Detonat");
    ASSERT_EQ(p->WeaponMode, 0);
    Press(p, 7);
    EXPECT_EQ(p->WeaponMode, WMODE_ARMING);
    Tick(p, 30);
    EXPECT_EQ(p->WeaponMode, WMODE_ARMING);
    Tick(p, 6);
    EXPECT_EQ(p->WeaponMode, WMODE_ZOOMED);  // armed
    Press(p, 7);
    EXPECT_EQ(p->WeaponMode, WMODE_CHANGE);
    Settle(p);
    EXPECT_EQ(p->WeaponMode, 0);
}

TEST_F(Weapons, RifleWithOneBulletFiresNothingAndTakesTheKnife) {
    OrgPlayerStruct* p = Armed({"knife", "rifle1"});
    p->Bullets = 3;
    Press(p, 3);
    Settle(p);
    ASSERT_EQ(HeldName(p), "rifle1");
    p->ShipStatus = 1;
    Tick(p);
    EXPECT_EQ(p->Bullets, 1);  // a shot takes two
    EXPECT_EQ(HeldName(p), "knife");  // and leaves too few for the next
    p->ShipStatus = 0;
    Settle(p);
    p->ShipStatus = 1;
    Tick(p);
    EXPECT_EQ(p->Bullets, 1);
}

TEST_F(Weapons, OutsideTheGunUsesAmmunitionOutsideItsFiringState) {
    OrgPlayerStruct* p = Armed({"knife", "gun"});
    p->Bullets = 5;
    Press(p, 2);
    Settle(p);
    ASSERT_FALSE(IsViewInside());
    p->ShipStatus = 1;
    ControlRed(p);
    EXPECT_NE(p->StateUpper, 22);
    EXPECT_EQ(p->Bullets, 4);
    EXPECT_EQ(Playing("Sounds\\FX\\WGunRel.WAV", Part(p, RED_BODY)), 1);
}

TEST_F(Weapons, GrenadesAndPacksLeaveTheHandAfterWholeTicks) {
    OrgPlayerStruct* p = Armed({"knife", "grenade", "Detonat"});
    p->Shells = 3;
    Press(p, 6);
    Settle(p);
    ASSERT_EQ(HeldName(p), "grenade");
    OrgProjectStruct* grenade = InHand(p);
    p->ShipStatus = 1;
    int now = gPacketCounter;
    ControlRed(p);
    EXPECT_EQ(p->Shells, 2);
    auto thrown = QueuedCalls(ReleaseGrenade);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(thrown[0].tick, now + 32);
    EXPECT_EQ(thrown[0].argument, grenade);
    p->ShipStatus = 0;
    DeleteAllEvents();

    // The last pack: the detonator is taken again and arms itself.
    Press(p, 7);
    Settle(p);
    ASSERT_EQ(HeldName(p), "Detonat");
    OrgProjectStruct* detonator = InHand(p);
    p->ShipStatus = 1;
    now = gPacketCounter;
    ControlRed(p);
    EXPECT_EQ(p->Shells, 0);
    auto packs = QueuedCalls(ReleaseExpPack);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].tick, now + 14);
    EXPECT_EQ(packs[0].argument, detonator);
    EXPECT_EQ(HeldName(p), "Detonat");
    EXPECT_EQ(p->WeaponMode, WMODE_ARMING);
    p->ShipStatus = 0;
    Tick(p, 38);
    EXPECT_EQ(p->WeaponMode, WMODE_ZOOMED);

    // Armed, firing sets off every pack of the player once the torso is in its
    // firing state, 18 ticks later.
    OrgProjectStruct* mine = Loose("ExpPack2", 300, -14, 40);
    OrgProjectStruct* other = Loose("ExpPack2", 300, -14, 60);
    mine->Type = other->Type = 3;
    mine->Player = p;
    p->ShipStatus = 1;
    int fired = -1;
    for (int t = 0; t < 40 && fired < 0; ++t) {
        ControlRed(p);
        if (!QueuedCalls(DetonateExpPack).empty()) fired = gPacketCounter;
        ++gPacketCounter;
    }
    ASSERT_GE(fired, 0);
    EXPECT_EQ(p->StateUpper, 61);
    auto blasts = QueuedCalls(DetonateExpPack);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0].tick, fired + 18);
    EXPECT_EQ(blasts[0].argument, mine);
    mine->Player = nullptr;
}

TEST_F(Weapons, FirstPersonModelFollowsTheWeaponInHand) {
    OrgPlayerStruct* p = Armed({"knife", "gun"});
    p->Bullets = 5;
    hasBecomeInside = 1;
    Tick(p);
    OrgProjectStruct* model = Part(p, RED_WEAPON);
    EXPECT_EQ(model->DataIndex, GetDataIndex("knife"));
    Press(p, 2);
    model = Part(p, RED_WEAPON);
    EXPECT_EQ(model->DataIndex, GetDataIndex("gun"));
    EXPECT_EQ(model->Player, p);
    EXPECT_NE(model, InHand(p));                        // a copy
    EXPECT_EQ(Part(p, RED_VIEW)->pChilds[0], model);   // carried by the arms' first system
    EXPECT_EQ(model->nAnimations, 1);                  // its own fire animation
    EXPECT_TRUE(model->Flag & PRO_INSIDEONLY);
    EXPECT_FALSE(model->Flag & (PRO_HITOBJECTS | PRO_HITLAND));
    EXPECT_EQ(model->pScriptInstance, nullptr);
    EXPECT_EQ(p->FireDelay, 0);  // changing weapon
    Settle(p);
    EXPECT_EQ(p->FireDelay, 18);  // the gun's row
    EXPECT_EQ(GetGunIndex(), model->ProInx);

    hasBecomeInside = 0;
    EXPECT_EQ(GetGunIndex(), -1);
    hasBecomeInside = 1;
    p->ShipStatus = 0;
    // In the inventory the model is put away.
    p->ItemMenuActive = 1;
    Tick(p);
    EXPECT_EQ(GetGunIndex(), -1);
}

TEST_F(Weapons, AModelOfAnotherActorIsFatal) {
    OrgPlayerStruct* p = Armed({"knife", "gun"});
    p->Bullets = 5;
    Tick(p);
    OrgPlayerStruct* q = Red(0, -14, 300);
    Part(p, RED_WEAPON)->Player = q;
    EXPECT_FATAL(
        {
            SelectWeapon(p, 2);
            ControlRed(p);
        },
        "ControlRed\\(WEAPON_INX\\)");
    Part(p, RED_WEAPON)->Player = p;
}

TEST_F(Weapons, GasMaskFollowsTheTorsoOutsideAndHidesInside) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    EXPECT_FALSE(UsingGasMask());
    GasMask(p, 1);
    ASSERT_TRUE(UsingGasMask());
    OrgProjectStruct* mask = Pro[GasMaskInx];
    OrgProjectStruct* torso = Part(p, RED_UPPER);
    EXPECT_EQ(mask->Mother, torso);
    GasMask(p, 1);  // one mask only
    EXPECT_EQ(Pro[GasMaskInx], mask);

    Tick(p);
    EXPECT_TRUE(mask->Flag & PRO_VISIBLE);
    // On the torso's first corner, turned to face back, moved along its own axes.
    VertexStruct corner = *torso->Large->pVertices[0];
    ToProjectSpace(torso, &corner);
    float x = corner.RX - torso->Dof.RX * -0.27f - torso->Right.RX * 0.95f + torso->Up.RX * -0.35f;
    float z = corner.RZ - torso->Dof.RZ * -0.27f - torso->Right.RZ * 0.95f + torso->Up.RZ * -0.35f;
    EXPECT_NEAR(mask->Position.RX, x, 0.05f);
    EXPECT_NEAR(mask->Position.RZ, z, 0.05f);
    EXPECT_NEAR(mask->Dof.RZ, -torso->Dof.RZ, 0.05f);

    hasBecomeInside = 1;
    Tick(p);
    EXPECT_FALSE(mask->Flag & PRO_VISIBLE);
    GasMask(p, 0);
    EXPECT_FALSE(UsingGasMask());
    EXPECT_FALSE(mask->Flag & PRO_INUSE);
}

TEST_F(Weapons, KnifeIsUsedAsAnItem) {
    Script("crate", R"(
var who what
func UseItem player item
  ref who
  ref player
  store
  ref what
  ref item
  store
  ret
)");
    OrgPlayerStruct* p = Armed({"knife"});
    OrgProjectStruct* crate = Loose("crate", 305, -14, 5);
    ASSERT_NE(crate->pScriptInstance, nullptr);
    p->ShipStatus = 1;
    ControlRed(p);
    EXPECT_EQ(Var(crate, 0), 0.0f);  // player 0
    EXPECT_EQ(Var(crate, 1), static_cast<float>(GetDataIndex("knife")));
    EXPECT_EQ(Playing("Sounds\\FX\\WknUse.WAV", Part(p, RED_BODY)), 1);
}

}  // namespace
