// The world and flow built-ins: lights, the ambient floor, the view, the lines
// spoken and the script's own fatal error.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/3dcode/Camera.h"
#include "game/Network/Players.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Dialogue.h"
#include "script_fixture.h"

namespace {

void PushNumber(float v) { PushStack(STACK_NUMBER, 4, &v); }
// The size counts the closing zero, so "hello" is pushed as 6 bytes.
void PushText(const char* s) { PushStack(STACK_STRING, static_cast<int>(std::strlen(s)) + 1, s); }
// Pushed from left to right, so the last value of the list ends on top of the stack.
void PushNumbers(std::initializer_list<float> values) {
    for (float v : values) PushNumber(v);
}

// One component above 1 makes all three count as 0 to 255: in {0.2, 2, 0.2} even the 0.2 is
// divided by 255, to about 0.0008. With none above 1 they are taken as they are, so {1, 1, 1} is
// full white.
TEST_F(ScriptTest, LightColourTakesBothRanges) {
    struct Case {
        float r, g, b;
        float x, y, z;
    } cases[] = {
        {255, 128, 0, 1.0f, 0.502f, 0.0f},
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
        {1, 1, 1, 1, 1, 1},
        {0.2f, 2, 0.2f, 0.2f * 0.00392157f, 2 * 0.00392157f, 0.2f * 0.00392157f},
    };
    for (const Case& c : cases) {
        PushNumbers({c.r, c.g, c.b});
        LUMLightColor(nullptr);
        EXPECT_NEAR(LightColor.X, c.x, 1e-3f) << c.r;
        EXPECT_NEAR(LightColor.Y, c.y, 1e-3f) << c.r;
        EXPECT_NEAR(LightColor.Z, c.z, 1e-3f) << c.r;
    }
    EXPECT_EQ(MachineStack, nullptr);
}

// Here a component of exactly 1 already means the 0 to 255 range, unlike in the light colour:
// {0.2, 0.2, 1} is cut to 0, 0, 1. Below 1 throughout, the values are multiplied by 255 and cut,
// so 0.5 gives 127.5 and then 127.
TEST_F(ScriptTest, LightMinScalesOnlyWhenAllAreBelowOne) {
    struct Case {
        float r, g, b;
        int R, G, B;
    } cases[] = {
        {0.2f, 0.2f, 1.0f, 0, 0, 1},
        {0.2f, 0.5f, 0.1f, 51, 127, 25},
        {40, 50, 60, 40, 50, 60},
    };
    LogCapture quiet;
    for (const Case& c : cases) {
        PushNumbers({c.r, c.g, c.b});
        LUMLightMin(nullptr);
        EXPECT_EQ(MinRed, c.R) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(MinGreen, c.G);
        EXPECT_EQ(MinBlue, c.B);
    }
}

// The steps share one lamp and each starts from the flags and colour the one before left, so their
// order matters.
TEST_F(ScriptTest, SetLightModes) {
    OrgProjectStruct* lamp = NewProject();
    ScriptInstanceStruct instance{};
    instance.pProject = lamp;
    auto setLight = [&](float r, float g, float b, float mode) {
        // The leading -1 selects the instance's own project, the lamp.
        PushNumbers({-1.0f, r, g, b, mode});
        LUMSetLight(&instance);
    };
    // The two flags that every lighting mode sets; the flare angle and the flicker are added to
    // the mask where a mode differs in them.
    const int applied = PRO_LIGHT | PRO_LENSFLARE;

    // Mode 0 lights once: a second call changes neither colour nor flags.
    setLight(255, 128, 0, 0);
    EXPECT_EQ(lamp->Flag & (applied | PRO_FLAREANGLE), applied | PRO_FLAREANGLE);
    EXPECT_EQ(lamp->LightColor.R, 255);
    EXPECT_EQ(lamp->LightColor.G, 128);
    setLight(10, 10, 10, 0);
    EXPECT_EQ(lamp->LightColor.R, 255);

    // Mode 2 puts it out; a second time does nothing.
    setLight(0, 0, 0, 2);
    EXPECT_EQ(lamp->Flag & applied, 0);
    // Putting the lamp out clears the flags but keeps its colour.
    EXPECT_EQ(lamp->LightColor.R, 255);
    setLight(0, 0, 0, 2);
    EXPECT_EQ(lamp->Flag & applied, 0);

    // Mode 1 lights without the flare angle, mode 3 flickers and recolours a lit lamp.
    setLight(20, 30, 40, 1);
    // The flare angle set by mode 0 must be gone by now, so it is in the mask but not in the
    // expected value.
    EXPECT_EQ(lamp->Flag & (applied | PRO_FLAREANGLE | PRO_FLICKER), applied);
    EXPECT_EQ(lamp->LightColor.B, 40);
    setLight(1, 2, 3, 3);
    EXPECT_EQ(lamp->Flag & (applied | PRO_FLICKER), applied | PRO_FLICKER);
    EXPECT_EQ(lamp->LightColor.R, 1);

    // Other modes leave it.
    const int before = lamp->Flag;
    setLight(9, 9, 9, 7);
    EXPECT_EQ(lamp->Flag, before);
    EXPECT_EQ(lamp->LightColor.R, 1);
    EXPECT_EQ(MachineStack, nullptr);
}

TEST_F(ScriptTest, SetViewModeBeforeThePlayerIsFatal) {
    nPlayers = 0;
    PushNumbers({1, 0.5f, 0.5f, 4});
    // The exit happens in a child process, and the message is matched against its standard error,
    // which is why the log is sent there first.
    EXPECT_EXIT(
        {
            LogToStderr();
            LUMSetViewMode(nullptr);
        },
        testing::ExitedWithCode(1), "LUMSetViewMode\\(\\) must be called in PrepareWorld\\(\\)");
}

TEST_F(ScriptTest, ScriptErrorTextIsNeverAFormat) {
    // If the text were used as a format, %s and %n would take arguments that were never passed; it
    // has to come out letter for letter.
    PushText("bad %n%s%n");
    EXPECT_EXIT(
        {
            LogToStderr();
            LUMError(nullptr);
        },
        testing::ExitedWithCode(1), "Error:bad %n%s%n");
}

TEST_F(ScriptTest, DeadSpeakerSaysNothing) {
    OrgPlayerStruct speaker{};
    OrgProjectStruct* mouth = NewProject();
    // The speaker is found through the project: -1 gives the caller's project, and its Player
    // holds the health.
    mouth->Player = &speaker;
    ScriptInstanceStruct instance{};
    instance.pProject = mouth;
    int first = AllocateVariableMem(1);
    VarStart = first;
    // A marker in the result variable: it must still be 7 after the call, so a dead speaker leaves
    // the script's variable as it was.
    VarMemory[first] = 7.0f;
    uint16_t variable = 0;

    for (int health : {0, -3}) {
        speaker.Health = health;
        PushText("hello");
        PushNumbers({-1, 0, 1, 1});
        PushStack(STACK_IDENTIFIER, 2, &variable);
        LogCapture log;
        LUMPlayDlg(&instance);
        // The call is logged even though nothing is spoken.
        EXPECT_NE(log.Take().find("LUMPlayDLG(hello)"), std::string::npos);
        EXPECT_EQ(VarMemory[first], 7.0f) << health;
        EXPECT_EQ(gDlgDB.DDlg, nullptr);
        // All six items, the text, four numbers and the result variable, are popped although the
        // line is dropped; otherwise the next built-in would read them as its own.
        EXPECT_EQ(MachineStack, nullptr);
    }
}

}  // namespace
