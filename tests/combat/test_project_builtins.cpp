/*
 * Calls the script built-ins straight from C++ and checks what they do to projects, variables and
 * the log. Arguments go onto the script stack in the order a script would push them, then the
 * built-in runs and takes them from there. Project indices travel as floats, names as strings, and
 * results come back through identifiers that point into VarMemory. The stack, VarMemory and
 * VarStart are shared by these calls, so each call must be given its full set of arguments. One
 * test runs a compiled script instead, because it is about what happens to the caller while its
 * script is still running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/3dcode/Animate.h"
#include "game/Misc/World.h"
#include "game/Script/ScrLum.h"
#include "game/Script/ScrLumProject.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrmem.h"
#include "combat/combat_fixture.h"
#include "datakit/world.h"

namespace combattest {
namespace {

float amountSeen = 0.0f;
OrgProjectStruct* otherSeen = nullptr;
// Put in as an ExplodeFunction, it keeps the amount and the other project of the last call, so a
// test can see what a built-in handed over.
int Seen(OrgProjectStruct*, OrgProjectStruct* other, float amount, VertexStruct*, VertexStruct*) {
    amountSeen = amount;
    otherSeen = other;
    return 1;
}

class Builtins : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        // No test sends -1 as an amount, so finding it afterwards means the handler was not
        // called.
        amountSeen = -1.0f;
        otherSeen = nullptr;
    }
    // Pushes the arguments in the script's order, then runs the built-in.
    static void Call(LUMFunctionType f, std::initializer_list<float> args, ScriptInstanceStruct* in = nullptr) {
        for (float a : args) PushStack(STACK_NUMBER, 4, &a);
        f(in);
    }
    static void PushText(const char* text) { PushStack(STACK_STRING, 0, text); }
    OrgProjectStruct* Crate() { return Loose("crate", 300, kGround - 20, 0); }
};

TEST_F(Builtins, TheProjectSettingsBySelector) {
    struct Case {
        int selector;
        float value;
        std::function<bool(const OrgProjectStruct*)> holds;
    };
    // Compares whether the bit is set, not its value, so one helper serves for switching on and
    // off.
    auto flag = [](uint32_t bit, bool on) {
        return [bit, on](const OrgProjectStruct* p) { return ((p->Flag & bit) != 0) == on; };
    };
    // The cases run in this order on one and the same crate, and some rest on the one before:
    // selector 22 must leave the 42 that selector 21 set, and the explosive handler must outlast
    // 10 and 20 at 0 until 15 at 0 takes it away. Whole-number fields drop the fraction: 3.9 gives
    // 3, 12.9 gives 12 and 42.7 gives 42. A switch is on for values other than 0, so -1 makes the
    // project visible.
    const Case cases[] = {
        {0, -0.5f, [](const OrgProjectStruct* p) { return p->GravityModifier == -0.5f; }},
        {1, 0.5f, flag(PRO_MOVES, true)},   {1, 0.0f, flag(PRO_MOVES, false)},
        {2, 1.0f, flag(PRO_ROTATES, true)}, {2, 0.0f, flag(PRO_ROTATES, false)},
        {3, 0.0f, flag(PRO_HITLAND, false)}, {4, 0.0f, flag(PRO_HITOBJECTS, false)},
        {5, 2.0f, flag(PRO_NOIMPULSE, true)},
        {6, 0.0f, [](const OrgProjectStruct* p) {
             const OrgFaceStruct* f = p->Large->OrgpFaces[0];
             return (f->Type & FACE_COLORED) && !(f->Type & FACE_VERTEXCOLOR);
         }},
        {7, 12.0f, [](const OrgProjectStruct* p) { return p->InstanceModifier == 12.0f; }},
        {8, 1.0f, flag(PRO_WORLDITEM, true)}, {8, 0.0f, flag(PRO_WORLDITEM, false)},
        {9, 7.5f, [](const OrgProjectStruct* p) { return p->Mass == 7.5f; }},
        {10, 1.0f, [](const OrgProjectStruct* p) { return p->ExplodeFunction == CrushedByVehicle; }},
        {10, 0.0f, [](const OrgProjectStruct* p) { return p->ExplodeFunction == nullptr; }},
        {11, 1.0f, flag(PRO_DESTRUCTIBLE, true)}, {12, 0.0f, flag(PRO_VISIBLE, false)},
        {12, -1.0f, flag(PRO_VISIBLE, true)}, {13, 1.0f, flag(PRO_SKY, true)},
        {14, 1.0f, flag(PRO_ONESHOT, true)},
        {15, 1.0f, [](const OrgProjectStruct* p) {
             // One selector sets handler, damage, type and body flag together. Type 3 is the
             // damage bit 1, which selector 19 sets alone, plus the charge bit 2.
             return p->ExplodeFunction == Explode && p->HitDamage == 50 && p->Type == 3 && (p->Flag & PRO_BODY);
         }},
        // A plain crushable handler goes only on selector 10: the explosive's stays.
        {10, 0.0f, [](const OrgProjectStruct* p) { return p->ExplodeFunction == Explode; }},
        {20, 0.0f, [](const OrgProjectStruct* p) { return p->ExplodeFunction == Explode; }},
        {15, 0.0f, [](const OrgProjectStruct* p) {
             return p->ExplodeFunction == nullptr && p->Type == 0 && !(p->Flag & PRO_BODY);
         }},
        {16, 1.0f, flag(PRO_INDESTRUCTIBLE, true)},
        {17, 3.9f, [](const OrgProjectStruct* p) { return p->WeaponType == 3; }},
        {18, 1.0f, [](const OrgProjectStruct* p) {
             // Hides the see-through face and leaves the opaque one. The loop below sets the
             // alphas that this relies on, 100 for face 1 and 255 for face 0.
             return (p->Large->OrgpFaces[1]->Type & FACE_HIDDEN) && !(p->Large->OrgpFaces[0]->Type & FACE_HIDDEN);
         }},
        {19, 12.9f, [](const OrgProjectStruct* p) { return p->HitDamage == 12 && p->Type == 1; }},
        {19, 0.0f, [](const OrgProjectStruct* p) { return p->HitDamage == 0 && p->Type == 0; }},
        {20, 1.0f, [](const OrgProjectStruct* p) { return p->ExplodeFunction == TreeExplodeFunction; }},
        {20, 0.0f, [](const OrgProjectStruct* p) { return p->ExplodeFunction == nullptr; }},
        {21, 42.7f, [](const OrgProjectStruct* p) { return p->Health == 42; }},
        {22, 1.0f, [](const OrgProjectStruct* p) { return p->Health == 42; }},
    };
    OrgProjectStruct* p = Crate();
    GetObjects(p->ProInx);
    for (int i = 0; i < p->Large->nFaces; ++i) p->Large->OrgpFaces[i]->alpha = 255;  // a mesh of the pool
    // Cleared beforehand, so that a hidden face 0 after selector 18 could only come from the cases
    // themselves.
    p->Large->OrgpFaces[0]->Type &= ~FACE_HIDDEN;
    p->Large->OrgpFaces[1]->alpha = 100;  // one see-through face
    for (const Case& c : cases) {
        Call(LUMSetProjectVars, {static_cast<float>(p->ProInx), static_cast<float>(c.selector), c.value});
        EXPECT_TRUE(c.holds(p)) << "selector " << c.selector << " value " << c.value;
    }
}

TEST_F(Builtins, NumberedNamesFindTheExtensionBeforeTheZeroPaddedOne) {
    std::string path = CombatFolder() + "/LEVEL1/World.DAT";
    const char* level = "LEVEL1\\World.DAT";
    // The first pass has both crates in the world and must find crate.3; the second has just the
    // padded one and must fall back to crate.03. The world file spells the names with an
    // underscore, while the lookup uses a dot.
    for (bool both : {true, false}) {
        std::vector<datakit::WorldEntry> world = {datakit::Facing("crate_03", {300, kGround - 5, 20})};
        if (both) world.push_back(datakit::Facing("crate_3", {300, kGround - 5, 40}));
        ASSERT_TRUE(datakit::WriteWorldFile(path, world));
        LoadWorld(level);
        int wanted = FindProjectIndex(both ? "crate.3" : "crate.03");
        ASSERT_GE(wanted, 0);
        int var0 = AllocateVariableMem(1);  // the result variable
        // Project indices are 0 or more, so -5 can't pass for a found one if the built-in writes
        // nothing.
        VarMemory[var0] = -5.0f;
        PushText("crate");
        float number = 3.0f;
        PushStack(STACK_NUMBER, 4, &number);
        uint16_t var = static_cast<uint16_t>(var0);
        PushStack(STACK_IDENTIFIER, 2, &var);
        // With the start at 0 the pushed identifier is a plain index into VarMemory.
        VarStart = 0;
        LUMGetProjectNr(nullptr);
        EXPECT_EQ(static_cast<int>(VarMemory[var0]), wanted) << (both ? "both" : "padded only");
        // Empties the world before the next pass; a crate.3 left over from the first would be
        // found again and hide the fallback.
        FreeWorldObjects();
    }
    std::filesystem::remove(path);
}

TEST_F(Builtins, AReplacedCallerLivesToTheEndOfTheTick) {
    Script("bcrate", R"(
var newOne after
func startup
  text "crate"
  ref newOne
  call LUMReplaceProject
  ref after
  num 1
  store
  ret
func touched other nx ny nz
  ret
)");
    // Creating the project runs its startup, so the replacement has already happened when this
    // returns. The script stores 1 in its second variable after the replace call, which needs the
    // caller's variables to be still alive.
    int k = GetProject("bcrate", 1);
    OrgProjectStruct* caller = Pro[k];
    EXPECT_EQ(Var(caller, 1), 1.0f) << "the script ran to its end";
    int replacement = static_cast<int>(Var(caller, 0));
    ASSERT_GT(replacement, 0);
    EXPECT_TRUE(caller->Flag & PRO_INUSE);
    EXPECT_FALSE(Pro[replacement]->Flag & (PRO_MOVES | PRO_ROTATES));
    // The caller is freed by this tick and not by the built-in itself; the replacement has to
    // survive it.
    UpdateTick();
    EXPECT_FALSE(caller->Flag & PRO_INUSE);
    EXPECT_TRUE(Pro[replacement]->Flag & PRO_INUSE);
}

TEST_F(Builtins, ALifetimeOfOneSecondFreesTheProject36TicksLater) {
    OrgProjectStruct* p = Crate();
    Call(LUMSetTTL, {static_cast<float>(p->ProInx), 1.0f});
    EXPECT_EQ(p->EventLength, 36);
    // The 36 ticks use up the count but leave the project in use. The tick after them frees it.
    for (int i = 0; i < 36; ++i) UpdateTick();
    EXPECT_TRUE(p->Flag & PRO_INUSE);
    UpdateTick();
    EXPECT_FALSE(p->Flag & PRO_INUSE);
}

TEST_F(Builtins, AnAnimationOnABusyProjectIsFatal) {
    OrgProjectStruct* p = Crate();
    Call(LUMAnimateTexture, {static_cast<float>(p->ProInx)});
    EXPECT_EQ(p->UpdateFunction, AnimateTexture);
    // A project has one update function, and AnimateTexture already holds it. The pushes and the
    // call sit together in a lambda so that EXPECT_FATAL can take the whole sequence as one
    // expression.
    auto add = [&] {
        float index = static_cast<float>(p->ProInx);
        PushStack(STACK_NUMBER, 4, &index);
        PushText("ANM\\chock.anm");
        Call(LUMAddAnimation, {0.0f, 65535.0f, 0.0f, 1.0f});
    };
    EXPECT_FATAL(add(), "LUMAddAnimation\\(\\): Updatefunction for crate is busy");
}

TEST_F(Builtins, AnAnimationOverNoTimeStandsAtItsLastFrame) {
    OrgProjectStruct* ring = Loose("chock", 300, kGround - 20, 0);
    float index = static_cast<float>(ring->ProInx);
    PushStack(STACK_NUMBER, 4, &index);
    PushText("ANM\\chock.anm");
    // The last argument is the duration. At 0 there is no span to interpolate over, and the
    // animation must settle on its end frame instead.
    Call(LUMAddAnimation, {0.0f, 65535.0f, 0.0f, 0.0f});
    ASSERT_EQ(ring->UpdateFunction, AnmUpdateFunction);
    GetObjects(ring->ProInx);
    ring->Current = ring->Large;
    // Calls the update function directly, without the rest of a world tick, often enough to show
    // that the ring stays at the last frame.
    for (int i = 0; i < 30; ++i) AnmUpdateFunction(ring);
    // The last frame: the ring at its own size (8 inward), times the magnifier 1.5.
    EXPECT_NEAR(ring->Large->pVertices[0]->RX, 12.0f, 0.05f);
}

TEST_F(Builtins, TurnsGoAboutTheCallersAxes) {
    OrgProjectStruct* caller = Crate();
    // A copy, so that the axis handed to RotateProject is not a member of the project it is
    // turning.
    VertexStruct dof = caller->Dof;
    RotateProject(caller, nullptr, &dof, 1.5707963f);  // its Up now lies along X
    ScriptInstanceStruct in{};
    in.pProject = caller;
    OrgProjectStruct* other = Crate();
    Call(LUMYawProject, {static_cast<float>(other->ProInx), 1.5707963f}, &in);
    // A quarter turn about X swings Dof from Z onto the Y axis and leaves Right on X. About the
    // crate's own up, Dof would stay level with RY at 0 and Right would leave X. The sign depends
    // on the direction of the turn and is not checked.
    EXPECT_NEAR(std::fabs(other->Dof.RY), 1.0f, 1e-4f) << "turned about the caller's up, not its own";
    EXPECT_NEAR(other->Right.RX, 1.0f, 1e-4f);
}

TEST_F(Builtins, DamageCallsGoToTheHandlerWithoutOtherOrPlace) {
    ScriptInstanceStruct in{};
    in.pProject = Crate();
    OrgProjectStruct* p = Crate();
    p->ExplodeFunction = Seen;
    Call(LUMDamageProject, {static_cast<float>(p->ProInx), 25.7f}, &in);
    EXPECT_FLOAT_EQ(amountSeen, 25.7f);
    EXPECT_EQ(otherSeen, nullptr);
    // The handler gets the full 25.7, while the caller's own HitDamage is a whole number and keeps
    // 25.
    EXPECT_EQ(in.pProject->HitDamage, 25);

    OrgPlayerStruct car{};
    car.Flags = PLAYER_VEHICLE;
    p->Player = &car;
    // Set first to show that LUMExplode takes the protection away before or while it calls the
    // handler. The amounts tell the two calls apart: 10000 for exploding, 9998 for destroying.
    p->Flag |= PRO_INDESTRUCTIBLE;
    Call(LUMExplode, {static_cast<float>(p->ProInx)}, &in);
    EXPECT_FLOAT_EQ(amountSeen, 10000.0f);
    EXPECT_FALSE(p->Flag & PRO_INDESTRUCTIBLE);
    EXPECT_EQ(p->Type & 2, 0);
    Call(LUMDestroy, {static_cast<float>(p->ProInx)}, &in);
    EXPECT_FLOAT_EQ(amountSeen, 9998.0f);
    // The car is a local of this test, so the project must let go of it before teardown works
    // through the projects.
    p->Player = nullptr;
}

TEST_F(Builtins, UnknownProjectsAndAxesAreLoggedAndLeaveResultsAlone) {
    OrgProjectStruct* p = Crate();
    // Taken after p and freed at once. No project is created after this, so the index stays in
    // range but unused.
    int freed = Crate()->ProInx;
    FreeProject(Pro[freed]);
    int first = AllocateVariableMem(3);
    float* results = VarMemory + first;  // VarMemory does not move below
    results[0] = results[1] = results[2] = 7;
    VarStart = 0;
    LogCapture log;
    // One index past the end, one in range but free, one negative. The negative one is -7 because
    // scripts use -1 for their own project.
    for (float project : {static_cast<float>(PMax), static_cast<float>(freed), -7.0f}) {
        uint16_t vars[3] = {uint16_t(first), uint16_t(first + 1), uint16_t(first + 2)};
        float zero = 0.0f;
        PushStack(STACK_NUMBER, 4, &project);
        // Axis 0 is valid, so it is the project that makes the call fail.
        PushStack(STACK_NUMBER, 4, &zero);
        for (uint16_t& v : vars) PushStack(STACK_IDENTIFIER, 2, &v);
        LUMGetProVect(nullptr);
        EXPECT_EQ(results[0], 7.0f);
    }
    uint16_t vars[3] = {uint16_t(first), uint16_t(first + 1), uint16_t(first + 2)};
    // The other way round: the project is good, but 3 lies just past the axes 0 to 2.
    float index = static_cast<float>(p->ProInx), axis = 3.0f;
    PushStack(STACK_NUMBER, 4, &index);
    PushStack(STACK_NUMBER, 4, &axis);
    for (uint16_t& v : vars) PushStack(STACK_IDENTIFIER, 2, &v);
    LUMGetProVect(nullptr);
    EXPECT_EQ(results[2], 7.0f);
    Call(LUMSetProVect, {index, -1.0f, 1.0f, 2.0f, 3.0f});
    // Dof still points along Z as it did when the crate was made, so none of 1, 2, 3 was written.
    EXPECT_FLOAT_EQ(p->Dof.RZ, 1.0f);
    Call(LUMSetTTL, {static_cast<float>(freed), 1.0f});
    // -1 means no lifetime is running; a second would have made it 36.
    EXPECT_EQ(Pro[freed]->EventLength, -1);
    std::string text = log.Take();
    EXPECT_NE(text.find("LUMGetProVect(): project " + std::to_string(freed) + " is not in use"), std::string::npos);
    EXPECT_NE(text.find("LUMSetProVect(): axis -1 is none of 0, 1, 2"), std::string::npos);
}

}  // namespace
}  // namespace combattest
