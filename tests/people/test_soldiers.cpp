// Soldiers and the people's shared code: grenades and shots from the input
// record, the hit handler's outcomes, the forced states, the gib clean-up and
// the draws that must not depend on this machine's camera.
#include "people_fixture.h"

using namespace peopletest;

namespace {

class Soldiers : public PeopleTest {
protected:
    // A soldier of the type with a target 80 units in front of it.
    OrgPlayerStruct* Armed(int type) {
        // The target is replaced by each call while the earlier pair stays where it was, at the
        // same spots; a test that loops over cases has to delete both when they mustn't stand in
        // each other's way.
        OrgPlayerStruct* s = Actor(type, 300, -14, 0);
        target = Actor(36, 300, -14, 80);
        s->LookFor = target;
        return s;
    }
    OrgPlayerStruct* target = nullptr;
};

TEST_F(Soldiers, BitSixteenThrowsAGrenadeStandingAndShootsWhenCrouchedOrHit) {
    OrgPlayerStruct* s = Armed(6);
    // The bit is set for one tick: that tick enters row 45, and with the bit gone again the 28
    // ticks that follow belong to a single throw.
    s->ShipStatus = 16;
    Run({s});
    ASSERT_EQ(s->StateLower, 45);
    s->ShipStatus = 0;
    Run({s}, 28);
    EXPECT_EQ(Count("Grenade2"), 0);
    EXPECT_FALSE(Part(s, GUARD_WEAPON)->Flag & PRO_VISIBLE);  // the hand holds the grenade
    Run({s});
    EXPECT_EQ(Count("Grenade2"), 1);  // the 29th tick of the state

    struct Case {
        const char* name;
        bool crouched, hit;
    } cases[] = {{"crouched", true, false}, {"hit", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrgPlayerStruct* g = Armed(6);
        if (c.crouched) EnterPersonState(g, 60, 0);
        if (c.hit) g->Flags |= PLAYER_HIT;
        // Any value but zero would do, so that the 0 read below shows a reset. The mask 17 is 16 +
        // 1: of the two bits the fire bit alone may be left, the throw having been turned into a
        // shot.
        g->FireStart = 99;
        g->ShipStatus = 16;
        Run({g});
        EXPECT_EQ(g->ShipStatus & 17, 1);
        EXPECT_EQ(g->FireStart, 0);
        EXPECT_NE(g->StateLower, 45);
        EXPECT_NE(g->StateLower, 86);
    }
}

TEST_F(Soldiers, FireBitShootsOnlyWhereTheRowAllowsIt) {
    struct Case {
        int type, row;
        const char* shot;   // NULL: the flame thrower's puffs
        int shots;
    } cases[] = {{5, 20, "GunShot", 0}, {5, 21, "GunShot", 1}, {7, 29, "GunShot", 1},
                 {43, 33, "STShot", 1},  {43, 32, "STShot", 0}, {44, 37, nullptr, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " row " << c.row);
        OrgPlayerStruct* s = Armed(c.type);
        PlaceCamera(300, -20, 20);
        EnterPersonState(s, c.row, 0);
        // FireWeapon is called once, outside Run, so the differences from these counts come from
        // that one call. The flame thrower has no shot to count by name; its case asks for
        // unchanged shot counts and more projects in use.
        int gun = Count("GunShot"), cannon = Count("STShot"), all = InUse();
        s->ShipStatus = 1;
        // Starts above zero so that a row that forbids firing can be seen to set it back.
        s->FireStart = 5;
        FireWeapon(s);
        if (c.shot) {
            EXPECT_EQ(Count(c.shot) - (c.shot[0] == 'G' ? gun : cannon), c.shots);
            if (!c.shots) {
                EXPECT_EQ(s->FireStart, 0);  // the first allowed tick fires at once
            }
        } else {
            EXPECT_EQ(Count("GunShot"), gun);
            EXPECT_EQ(Count("STShot"), cannon);
            EXPECT_GT(InUse(), all);
        }
        DeletePlayer(s, 1);
        DeletePlayer(target, 1);
    }
}

TEST_F(Soldiers, BazookaAtATargetOnItsOwnPositionKeepsFiniteAxes) {
    OrgPlayerStruct* s = Armed(43);
    // With both at one point the aiming vector has no length, and scaling it to one would divide
    // by zero and spread NaN through the axes.
    Part(target, 0)->Position = Part(s, 0)->Position;
    EnterPersonState(s, 33, 0);
    FireBazooka(s);
    const OrgProjectStruct* w = Part(s, GUARD_WEAPON);
    for (float v : {w->Dof.RX, w->Dof.RY, w->Dof.RZ, w->Up.RX, w->Up.RY, w->Up.RZ}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(w->Dof.RZ, 1.0f, 1e-3f);  // turned there and back
}

// What one hit does, by who is hit and by what.
TEST_F(Soldiers, CharacterHitOutcomes) {
    enum OtherKind { NOTHING, SHOT, PERSON, LOF, BLAST, FAST_CAR, LAND };
    struct Case {
        const char* name;
        int type;
        int health;       // before the hit
        OtherKind other;
        float value;      // damage of a shot, a blast's or a call's value
        float locationY;
        uint32_t bodyFlag;
        // Hit's return value and the health left. The head shot, drowning and being run over take
        // 1000 whatever the damage, 150 to -850; a call's value loses its fraction first, so 2.7
        // takes 2 from 4.
        int result, healthAfter;
        int state;        // -1: not checked
        bool gibbed;
    } cases[] = {
        {"immune", 6, 150, SHOT, 50, 0, PRO_INDESTRUCTIBLE, 1, 150, 0, false},
        {"corpse touched by a person", 6, 0, PERSON, 0, 0, 0, 0, 0, -1, false},
        {"corpse touched by a shot", 6, 0, SHOT, 30, 0, 0, 1, 0, -1, false},
        {"sight ray", 6, 150, LOF, 0, 0, 0, 0, 150, 0, false},
        {"harmless shot", 6, 150, SHOT, 0, 0, 0, 1, 150, 0, false},
        {"blast below one", 6, 150, BLAST, 0.9f, 0, 0, 1, 150, 0, false},
        {"shot hurts", 6, 150, SHOT, 30, 0, 0, 0, 120, 46, false},
        {"killing 41 bursts", 6, 41, SHOT, 41, 0, 0, 0, 0, -1, true},
        {"killing 40 falls", 6, 40, SHOT, 40, 0, 0, 0, 0, 54, false},
        {"head shot", 7, 150, SHOT, 5, -4, 0, 0, -850, -1, false},
        {"run over, no burst", 6, 150, FAST_CAR, 0, 0, 0, 1, -850, 56, false},
        {"drowned", 6, 150, LAND, 1, 0, 0, 1, -850, -1, true},
        {"Dr Meyer swims", 50, 1, LAND, 1, 0, 0, 1, 1, 0, false},
        {"damage call", 36, 4, NOTHING, 2.7f, 0, 0, 1, 2, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spreads the actors 20 units apart along Z by case number, as the earlier ones aren't
        // deleted; the lake cases go to the origin instead.
        float z = 20.0f * static_cast<float>(&c - cases);
        float x = c.other == LAND ? 0.0f : 300.0f;  // the lake lies round the origin
        if (c.other == LAND) z = 0.0f;
        OrgPlayerStruct* a = Actor(c.type, x, c.other == LAND ? -2.0f : -14.0f, z);
        OrgProjectStruct* body = Part(a, 0);
        a->Health = static_cast<int16_t>(c.health);
        body->Flag |= c.bodyFlag;
        if (c.other == LAND) {
            // The landscape itself is the other project here, so the face below must be looked up
            // first and must be water, or the case would test dry land.
            GetLandFace(body, &body->Position);
            ASSERT_TRUE(body->LandFace && CheckIfWaterFace(body->LandFace));
        }
        OrgProjectStruct* other = nullptr;
        switch (c.other) {
            case NOTHING: break;
            case SHOT: other = Shot(static_cast<int>(c.value), x, z - 10); break;
            case PERSON: other = Part(Actor(36, x, -14, z + 5), 0); break;
            case LOF: other = Loose("lof", x, -14, z); break;
            case BLAST: other = Loose("crate", x, -14, z); other->Type = 2; break;
            case FAST_CAR: {
                OrgPlayerStruct* car = Vehicle(1, x, -14, z - 20);
                other = Part(car, 0);
                other->Speed.RZ = 3.0f;
                break;
            }
            case LAND: other = Pro[gLandScape]; break;
        }
        // The row chosen depends on the tick being odd or even, so the tick is fixed; on an odd
        // one reaction 52 becomes 53, as in the head shot test.
        gPacketCounter = 2000;  // an even tick
        int result = Hit(a, other, c.value, c.locationY);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(a->Health, c.healthAfter);
        if (c.state >= 0) {
            EXPECT_EQ(a->StateLower, c.state);
        }
        // A burst body gives up all its parts, so an empty part list tells it from a fall: with
        // damage equal to health, 41 bursts and 40 falls.
        EXPECT_EQ(a->nProjects == 0, c.gibbed);
    }
}

TEST_F(Soldiers, HeadShotsReactAndBleedFromTheNeckOnlyForTheListedTypes) {
    struct Case {
        int type;
        bool neck;
    } cases[] = {{6, true}, {34, true}, {36, false}, {12, false}};
    OptionsMenu()->FXLevel = 255;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OrgPlayerStruct* a = Actor(c.type, 300, -14, 40);
        OrgProjectStruct* mesh = Part(a, 1);
        mesh->Current = mesh->Large;  // drawn this frame
        int before = Count("stblood");
        gPacketCounter = 3001;  // odd
        // The hit lies at -4 in Y, up from the body, which makes it a head shot: one point of
        // damage is enough to kill.
        Hit(a, Shot(1, 300, 30), 1.0f, -4.0f);
        EXPECT_LT(a->Health, 1);
        EXPECT_EQ(a->StateLower, 53);  // reaction 52 on an odd tick
        int neck = Count("stblood") - before;
        DeletePlayer(a, 1);
        // Type 36 takes the same hit at the same place and gives the blood count of a head shot
        // without the neck's share; the case asks for more than that, not for a fixed number.
        OrgPlayerStruct* b = Actor(36, 300, -14, 40);
        Part(b, 1)->Current = Part(b, 1)->Large;
        before = Count("stblood");
        Hit(b, Shot(1, 300, 30), 1.0f, -4.0f);
        int plain = Count("stblood") - before;
        EXPECT_EQ(neck > plain, c.neck);
        DeletePlayer(b, 1);
    }
}

TEST_F(Soldiers, AFallenSoldierFadesBleedsDropsItsWeaponAndItsAIGoesLater) {
    OrgPlayerStruct* s = AIActor("vakt1", 300, 0);
    ASSERT_NE(s, nullptr);
    // Health and damage are both 40, which leaves the body whole; 41 would burst it and nothing
    // would be left to fade.
    s->Health = 40;
    OrgProjectStruct* body = Part(s, 0);
    GetLandFace(body, &body->Position);
    int pools = Count("liblood"), rifles = Count("rifle1");
    Hit(s, Shot(40), 1.0f);
    EXPECT_EQ(s->Health, 0);
    EXPECT_EQ(Part(s, 1)->EventLength, 182);
    EXPECT_EQ(Part(s, 1)->UpdateFunction, FadePart);
    EXPECT_EQ(Count("liblood") - pools, 4);
    EXPECT_FALSE(body->Flag & (PRO_MOVES | PRO_HITLAND | PRO_ROTATES));
    EXPECT_FALSE(body->ShadowProject->Flag & PRO_VISIBLE);
    EXPECT_EQ(Count("rifle1") - rifles, 1);  // the dropped one beside the hidden one
    EXPECT_FALSE(Part(s, GUARD_WEAPON)->Flag & PRO_VISIBLE);
    // The fade event is 182 ticks long. After 181 the soldier's AI is still in the list; one more
    // tick and a look at the events take it away.
    Run({s}, 181);
    EXPECT_EQ(AIList ? AIList->pPlayer : nullptr, s);
    ++gPacketCounter;
    CheckEvents();
    EXPECT_EQ(AIList, nullptr);
}

TEST_F(Soldiers, KilledHookKeepsBodyWeaponAndAI) {
    // Killed writes 1 into the script's first variable, which Var(body, 0) reads back to show that
    // the hook ran.
    Script("killhook", "var dead\nfunc Killed\n  ref dead\n  num 1\n  store\n  ret\n");
    OrgPlayerStruct* s = AIActor("vakt1", 300, 0);
    OrgProjectStruct* body = Part(s, 0);
    BindScript("killhook", body, 1);
    ASSERT_NE(body->pScriptInstance, nullptr);
    s->Flags |= PLAYER_KILLEDHOOK;
    s->Health = 10;
    Hit(s, Shot(100), 1.0f);  // a big blow would burst the body
    EXPECT_EQ(Var(body, 0), 1.0f);
    EXPECT_EQ(s->nProjects, GUARD_PARTS);
    // No event was started, so nothing is waiting to remove the body; 200 ticks, past the 182 of a
    // plain death, must leave the AI in place.
    EXPECT_EQ(Part(s, 1)->EventStart, -1);
    Run({s}, 200);
    EXPECT_EQ(AIList ? AIList->pPlayer : nullptr, s);
}

TEST_F(Soldiers, SoundSetsFollowTheType) {
    struct Case {
        int type;
        const char *folder, *prefix;
        int hits, deaths;
    } cases[] = {{5, "officer", "go", 3, 2}, {42, "officer", "go", 3, 2}, {36, "civil", "g3", 2, 2},
                 {33, "civil", "g3", 2, 2},  {6, "guard", "gg", 4, 3},    {55, "guard", "gg", 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OrgPlayerStruct* hurt = Actor(c.type, 300, -14, 50);
        OrgPlayerStruct* killed = Actor(c.type, 300, -14, 80);
        hurt->Health = 5;
        killed->Health = 1;
        gPacketCounter += 100;
        Hit(hurt, Shot(1), 1.0f);
        Hit(killed, Shot(10, 300, 70), 1.0f);
        // Hurt sounds are numbered from 0 and death sounds from 1, hence hits - 1 and deaths as
        // upper ends: type 6 has HIT 0 to 3 and die 1 to 3. One sound out of each range must have
        // been set.
        EXPECT_EQ(SetSounds(Part(hurt, 0), c.folder, c.prefix, "HIT", 0, c.hits - 1), 1);
        EXPECT_EQ(SetSounds(Part(killed, 0), c.folder, c.prefix, "die", 1, c.deaths), 1);
        DeletePlayer(hurt, 1);
        DeletePlayer(killed, 1);
    }
}

TEST_F(Soldiers, TwoHitsInASecondPlayTwoSoundsAndOneReaction) {
    OrgPlayerStruct* s = Actor(6);
    OrgProjectStruct* body = Part(s, 0);
    gPacketCounter = 5000;
    people::SetState(s, 47);
    EXPECT_EQ(s->StateLower, 47);
    // Back to row 0 by force, so a refused reaction shows as 0 and an accepted one as 48.
    EnterPersonState(s, 0, 65535);
    gPacketCounter += 30;
    people::SetState(s, 48);
    EXPECT_EQ(s->StateLower, 0);  // refused: too soon
    EXPECT_EQ(SetSounds(body, "guard", "gg", "HIT", 0, 3), 2);
    // Now 37 ticks after the accepted reaction and 7 after the refused one: a refusal doesn't
    // start the wait again, though its sound was played.
    gPacketCounter += 7;
    people::SetState(s, 48);
    EXPECT_EQ(s->StateLower, 48);

    // Nothing breaks choking or burning; a row without an animation is refused.
    SetChoking(s);
    EXPECT_EQ(s->StateLower, 110);
    people::SetState(s, 55);
    EXPECT_EQ(s->StateLower, 110);
    OrgPlayerStruct* c = Actor(36, 300, -14, 30);
    people::SetState(c, 111);  // start and end alike
    EXPECT_EQ(c->StateLower, 0);
    people::SetState(c, 40);
    EXPECT_EQ(c->StateLower, 0);
}

TEST_F(Soldiers, SetStateWithoutATableIsFatal) {
    OrgPlayerStruct record{};
    EXPECT_FATAL(people::SetState(&record, 47), "Me->StateMachine == NULL in SetState()");
}

TEST_F(Soldiers, ABurstSoldiersFreedPartsServeAnotherWithoutInterference) {
    OrgPlayerStruct* a = AIActor("vakt1", 300, 0);
    OrgPlayerStruct* b = AIActor("vakt1", 300, 40);
    // Copied before the hit, because a burst empties the soldier's own list.
    std::vector<int> parts(a->pProjects, a->pProjects + a->nProjects);
    a->Health = 41;
    Hit(a, Shot(41), 1.0f);
    ASSERT_EQ(a->nProjects, 0);
    Run({a, b});
    // The third soldier is made on the freed projects: the other free projects
    // of those entries are held back while it is made.
    std::vector<int> held;
    for (int i = 1; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (p->Flag & PRO_INUSE) continue;
        bool theirs = false, entry = false;
        // A project is held back when it shares a DataIndex with a freed part but isn't one of
        // them, which leaves the freed ones as the free choice for the new soldier.
        for (int k : parts) theirs |= k == i, entry |= Pro[k]->DataIndex == p->DataIndex;
        if (entry && !theirs) {
            p->Flag |= PRO_INUSE;
            held.push_back(i);
        }
    }
    OrgPlayerStruct* c = AIActor("vakt1", 300, 80);
    for (int i : held) Pro[i]->Flag &= ~static_cast<uint32_t>(PRO_INUSE);
    int reused = 0;
    for (int i = 0; i < c->nProjects; ++i)
        for (int k : parts) reused += c->pProjects[i] == k;
    EXPECT_GT(reused, 0);
    VertexStruct start = Part(c, 0)->Position;
    uint16_t state = c->StateLower;
    (void)state;
    // Runs past tick 182, when the dead soldier's AI goes; anything of his still acting on the
    // reused parts would show up as movement or power in c.
    for (int t = 0; t < 200; ++t) {
        // The roster stops calling a once its AI has taken it away at +182.
        if (t < 170)
            Run({a, b, c});
        else
            Run({b, c});
        // Only c's own input moves c: it has none.
        EXPECT_EQ(Part(c, 0)->Position.RX, start.RX);
        EXPECT_EQ(Part(c, 0)->Position.RZ, start.RZ);
        EXPECT_FLOAT_EQ(Part(c, 0)->PartOfPower, 0.0f);
    }
    // a's AI went at +182, the others stay.
    int left = 0;
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        EXPECT_TRUE(ai->pPlayer == b || ai->pPlayer == c);
        ++left;
    }
    EXPECT_EQ(left, 2);
    EXPECT_EQ(Pro[c->pProjects[0]]->Player, c);
}

TEST_F(Soldiers, TheCameraDoesNotChangeDrawsOrStates) {
    uint32_t randState[2];
    uint16_t states[2][3];
    for (int run = 0; run < 2; ++run) {
        ResetAIForTest();
        while (FirstCreatedPlayer) DeletePlayer(FirstCreatedPlayer, 1);
        // Both runs start from the same tick with the old actors and AI cleared, so the camera and
        // the meshes' Current are the only things set differently.
        gPacketCounter = 7000;
        OrgPlayerStruct* a = Actor(6, 300, -14, 0);
        OrgPlayerStruct* d = Actor(9, 300, -14, 30);
        OrgPlayerStruct* w = Actor(14, 300, -14, 60);
        // The camera beside them, or far off; near, the meshes count as drawn.
        if (run == 0) {
            PlaceCamera(300, -20, 30);
            for (OrgPlayerStruct* p : {a, d, w}) Part(p, 1)->Current = Part(p, 1)->Large;
        } else {
            PlaceCamera(0, -5000, 0);
        }
        Run({a, d, w}, 400);
        // The generator's state after 400 ticks depends on how many numbers were drawn, so a
        // single draw made for the sake of the view would leave it different.
        randState[run] = crt_randstate();
        states[run][0] = a->StateLower;
        states[run][1] = static_cast<uint16_t>(d->CurAnimType);
        states[run][2] = static_cast<uint16_t>(a->DummyTime);
    }
    EXPECT_EQ(randState[0], randState[1]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(states[0][i], states[1][i]);
}

TEST_F(Soldiers, AShortAnimationFileIsFatalAndNamed) {
    // The soldiers' list from a file a frame short of its 49th range.
    std::string anm = DataFolder() + "/ANM/guardcut.anm";
    // An 800-frame file has frames 0 to 799, so the list's range 785 to 801 runs past it; the
    // message must name the file and the range.
    datakit::AnimationFile shortFile = datakit::MoveFrames(datakit::PeopleObjects()[0].detail, 800, {0.01f, 0, 0});
    ASSERT_TRUE(datakit::WriteAnimationFile(anm, shortFile));
    EXPECT_FATAL(LoadTypeAnimations(Guard1AnmInfo, "ANM\\guardcut.anm"), "guardcut.anm: frames 785 to 801 outside its 800 frames");
    std::filesystem::remove(anm);
}

}  // namespace
