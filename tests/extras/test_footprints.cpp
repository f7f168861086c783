// Footprints: the player's character and other people leave fading prints where
// they walk on something, one every 20 units, only near the camera and at an
// effects level of 63 or more.
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Misc/Land.h"
#include "extras_fixture.h"

using namespace extrastest;
using playertest::Part;

namespace {

// Collects the prints in slot order, which need not be the order they were laid in. The in-use
// test comes first because a slot's DataIndex counts only while the slot is taken.
std::vector<OrgProjectStruct*> Footprints() {
    std::vector<OrgProjectStruct*> found;
    int di = GetDataIndex("ManTrack");
    for (int i = 0; i < PMax; ++i)
        if ((Pro[i]->Flag & PRO_INUSE) && Pro[i]->DataIndex == di) found.push_back(Pro[i]);
    return found;
}

// Drives a body by hand instead of running the game's tick loop, so a print comes only from the
// body's update function and stays in its slot after its time is up.
class Footprint : public ExtrasTest {
protected:
    // The body walking along X on the ground (or the water) it finds below it,
    // `step` units a tick, its update function run every tick.
    static void Walk(OrgProjectStruct* body, int ticks, float step) {
        // Position, speed, contact and land face are all set before the update function runs,
        // since it judges the walk by them. The counter moves on last, so a print laid in this
        // step carries the tick the step began with.
        for (int i = 0; i < ticks; ++i) {
            body->Position.RX += step;
            body->Speed.RX = step;
            body->nCollisions = 1;
            GetLandFace(body, &body->Position);
            // Read again every tick because the function may clear its own pointer, after which
            // the body walks on without leaving prints.
            if (body->UpdateFunction) body->UpdateFunction(body);
            ++gPacketCounter;
        }
    }
    // The camera is placed once, at the starting point, and does not follow the walk, so long
    // walks would end up far from it.
    OrgProjectStruct* Walker(float x) {
        OrgPlayerStruct* p = Red(x, -20, 0);
        PlaceCamera(x, -100, -100);
        return Part(p, RED_BODY);
    }
};

TEST_F(Footprint, AWalkingPlayerLeavesAPrintEveryTwentyUnitsLyingAsItsShadow) {
    OrgProjectStruct* body = Walker(250);
    ASSERT_EQ(body->UpdateFunction, RedManTrackUpdateFunction);
    ASSERT_NE(body->ShadowProject, nullptr);
    OrgProjectStruct* shadow = body->ShadowProject;
    shadow->Dof.RX = 0.6f, shadow->Dof.RY = 0.0f, shadow->Dof.RZ = 0.8f;  // turned, to tell it apart
    // Dof and Right are unit vectors at right angles (0.6 x 0.8 - 0.8 x 0.6 = 0), so the shadow
    // keeps a valid orientation for the print to copy.
    shadow->Right.RX = 0.8f, shadow->Right.RY = 0.0f, shadow->Right.RZ = -0.6f;

    std::vector<float> laidAt;  // the body's X when each print was laid
    size_t seen = 0;
    for (int i = 0; i < 100; ++i) {
        Walk(body, 1, 1.0f);
        std::vector<OrgProjectStruct*> prints = Footprints();
        // Nothing frees prints during this walk, so a higher count means that one was laid in this
        // very tick.
        if (prints.size() > seen) laidAt.push_back(body->Position.RX);
        seen = prints.size();
    }
    // The distance counts from the print, which lies below the body's centre.
    float below = body->RadiusR * 0.9f - 1.0f;
    // A print is due once the straight distance to the last one reaches 20, so the squares of the
    // way walked and of the height must add up to 400. With a height of 10 that is 17.3 units,
    // rounded up to 18 because the body moves one whole unit a tick.
    int spacing = static_cast<int>(std::ceil(std::sqrt(400.0f - below * below)));
    // Four prints give the loop at least three gaps to compare; with fewer than two it would pass
    // without checking anything.
    ASSERT_GE(laidAt.size(), 4u);
    for (size_t i = 1; i < laidAt.size(); ++i) EXPECT_FLOAT_EQ(laidAt[i] - laidAt[i - 1], spacing) << i;

    // LastTrace is the index in Pro of the newest print, the one that the next distance is
    // measured from.
    OrgProjectStruct* last = Pro[body->LastTrace];
    EXPECT_FLOAT_EQ(last->Position.RX, laidAt.back());
    // Y grows downwards, so adding the height puts the print under the body.
    EXPECT_FLOAT_EQ(last->Position.RY, body->Position.RY + below);
    EXPECT_FLOAT_EQ(last->Position.RZ, body->Position.RZ);
    EXPECT_FLOAT_EQ(last->Dof.RX, 0.6f);
    EXPECT_FLOAT_EQ(last->Right.RZ, -0.6f);
    EXPECT_EQ(last->Flag & (PRO_MOVES | PRO_ROTATES | PRO_FULLBRIGHT | PRO_VISIBLE), PRO_FULLBRIGHT | PRO_VISIBLE);
    EXPECT_EQ(last->EventLength, 54);  // 1.5 s
    EXPECT_EQ(last->UpdateFunction, FadeFootprint);
    EXPECT_FLOAT_EQ(last->InstanceModifier, 9999.0f);
    ASSERT_NE(last->Large, nullptr);
    for (int f = 0; f < last->Large->nFaces; ++f) EXPECT_TRUE(last->Large->OrgpFaces[f]->Type & FACE_COLORED);
}

// The conditions of one walk and whether it must leave prints. The speed is also the step along X,
// and collisions of 0 means the body touches nothing.
struct NoPrintCase {
    const char* name;
    float speed;           // units a tick
    float collisions;
    int fxLevel;
    bool skis, hit, overWater, noShadow, farCamera;
    bool prints;
};
inline void PrintTo(const NoPrintCase& c, std::ostream* os) { *os << c.name; }

class FootprintCases : public Footprint, public testing::WithParamInterface<NoPrintCase> {};

// Steps the body itself instead of calling Walk, because the number of collisions differs between
// cases.
TEST_P(FootprintCases, OnlyAWalkOnSomethingNearTheCameraLeavesPrints) {
    const NoPrintCase& c = GetParam();
    OrgPlayerStruct* p = Red(c.overWater ? -100.0f : 250.0f, -20, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    PlaceCamera(body->Position.RX, -100, c.farCamera ? -3000.0f : -100.0f);
    OptionsMenu()->FXLevel = static_cast<uint8_t>(c.fxLevel);
    if (c.skis) Part(p, RED_SKI1)->Flag |= PRO_VISIBLE;
    if (c.hit) p->Flags |= PLAYER_HIT;
    if (c.noShadow) body->ShadowProject = nullptr;
    // Sixty ticks are long enough that distance is never the reason for a missing print while the
    // body moves: even at 0.9 units a tick it covers 54 units, well over 20.
    for (int i = 0; i < 60; ++i) {
        body->Position.RX += c.speed;
        body->Speed.RX = c.speed;
        body->nCollisions = c.collisions;
        GetLandFace(body, &body->Position);
        // Called directly and not through the body's pointer, so the check at the end can tell
        // whether the function cleared that pointer.
        RedManTrackUpdateFunction(body);
        ++gPacketCounter;
    }
    if (c.overWater) {
        // Makes sure the body really was over water; otherwise the missing prints would prove
        // nothing about it.
        ASSERT_TRUE(body->LandFace && CheckIfWaterFace(body->LandFace));
    }
    EXPECT_EQ(!Footprints().empty(), c.prints);
    // The player's body keeps its update function through all of these.
    EXPECT_EQ(body->UpdateFunction, RedManTrackUpdateFunction);
}

// The first case is the plain walk that leaves prints, and each of the others changes a single
// condition of it. Levels 62 and 63 sit on either side of the effects limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FootprintCases,
    testing::Values(NoPrintCase{"walking", 2, 1, 128, false, false, false, false, false, true},
                    NoPrintCase{"standing", 0, 1, 128, false, false, false, false, false, false},
                    NoPrintCase{"creeping", 0.9f, 1, 128, false, false, false, false, false, false},
                    NoPrintCase{"airborne", 2, 0, 128, false, false, false, false, false, false},
                    NoPrintCase{"fx62", 2, 1, 62, false, false, false, false, false, false},
                    NoPrintCase{"fx63", 2, 1, 63, false, false, false, false, false, true},
                    NoPrintCase{"onSkis", 2, 1, 128, true, false, false, false, false, false},
                    NoPrintCase{"hit", 2, 1, 128, false, true, false, false, false, false},
                    NoPrintCase{"inWater", 2, 1, 128, false, false, true, false, false, false},
                    NoPrintCase{"noShadow", 2, 1, 128, false, false, false, true, false, false},
                    NoPrintCase{"farFromCamera", 2, 1, 128, false, false, false, false, true, false}),
    [](const testing::TestParamInfo<NoPrintCase>& info) { return std::string(info.param.name); });

// The two update functions differ here: the player's skips its work while PLAYER_HIT is set and
// carries on afterwards, the other clears its own pointer and so cannot resume.
TEST_F(Footprint, AHitStopsThePlayersPrintsWhileItLastsAndOtherPeoplesForGood) {
    OrgProjectStruct* body = Walker(250);
    OrgPlayerStruct* me = body->Player;
    me->Flags |= PLAYER_HIT;
    Walk(body, 30, 2.0f);
    EXPECT_TRUE(Footprints().empty());
    me->Flags &= ~PLAYER_HIT;
    Walk(body, 30, 2.0f);
    EXPECT_FALSE(Footprints().empty());

    // Another person's body with the people's update function.
    OrgPlayerStruct* other = Red(250, -20, 100);
    OrgProjectStruct* foot = Part(other, RED_BODY);
    foot->UpdateFunction = ManTrackUpdateFunction;
    size_t before = Footprints().size();
    Walk(foot, 30, 2.0f);
    EXPECT_GT(Footprints().size(), before);
    other->Flags |= PLAYER_HIT;
    // One tick is enough for the function to see the hit and remove itself.
    Walk(foot, 1, 2.0f);
    EXPECT_EQ(foot->UpdateFunction, nullptr);
    other->Flags &= ~PLAYER_HIT;
    // Counted again because the earlier walk added prints; from here on the number must stand
    // still even though the flag is gone.
    before = Footprints().size();
    Walk(foot, 30, 2.0f);
    EXPECT_EQ(Footprints().size(), before);

    // A part that belongs to no actor stops at once, for either kind.
    OrgProjectStruct* loose = Loose("crate", 250, -20, 200);
    // The pointer is set anew for each function, since the one before has just cleared it.
    for (UpdateFunctionType f : {ManTrackUpdateFunction, RedManTrackUpdateFunction}) {
        loose->UpdateFunction = f;
        Walk(loose, 1, 2.0f);
        EXPECT_EQ(loose->UpdateFunction, nullptr);
    }
}

TEST_F(Footprint, APrintFadesOverTheLastTenthOfItsFiftyFourTicks) {
    OrgProjectStruct* body = Walker(250);
    // A single step is enough, as the first print has no earlier one to keep its distance from.
    Walk(body, 1, 2.0f);
    ASSERT_EQ(Footprints().size(), 1u);
    OrgProjectStruct* print = Pro[body->LastTrace];
    int born = print->EventStart;
    struct Step {
        int age;
        int alpha;
        bool visible;
    };
    // f = age / 54; above 0.9 the alpha is (1 - f) x 2400; the tick before the
    // end hides it at 240.
    const Step steps[] = {{0, 240, true},  {30, 240, true},  {48, 240, true}, {49, 222, true},
                          {50, 177, true}, {51, 133, true},  {52, 88, true},  {53, 240, false}};
    // At age 49, f is 0.907 and the alpha 222.2, cut to 222; at 48, f is 0.889 and the alpha still
    // 240. The ages must rise, with the hiding one last, because a hidden print no longer changes.
    for (const Step& s : steps) {
        // The age is set through the counter alone, so no walking is needed and no further prints
        // are laid.
        gPacketCounter = born + s.age;
        FadeFootprint(print);
        EXPECT_EQ(print->Large->OrgpFaces[0]->alpha, s.alpha) << s.age;
        EXPECT_EQ((print->Flag & PRO_VISIBLE) != 0, s.visible) << s.age;
    }
    // Once hidden it is left alone until the tick loop frees it.
    print->Large->OrgpFaces[0]->alpha = 7;
    // The counter still stands at age 53, where a visible print would get 240, so a surviving 7
    // shows that the call returned without touching the face.
    FadeFootprint(print);
    EXPECT_EQ(print->Large->OrgpFaces[0]->alpha, 7);
}

}  // namespace
