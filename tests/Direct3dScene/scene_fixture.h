// The demo level drawn from a fresh start in every test, as a new run of the game
// draws it: the engine empty, no script, texture, flare or weather of an earlier
// test, the machine of the stand-in new and neither back end running.
#pragma once

#include <gtest/gtest.h>

#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Direct3d/Tga.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Tessary/combat/Snowrain.h"
#include "game/Tessary/shell/Mission.h"
#include "platform/ddraw.h"
#include "platform/win32.h"
#include "rig/enginereset.h"
#include "testutil.h"

class DemoSceneTest : public testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override {
        Logged([] {
            RestoreD3D();
            End3DFX();
        });
        Fresh();
    }
    static void Fresh() {
        SetWeatherObjectType(WEATHER_NONE, nullptr);
        ResetEngine();
        ResetScriptEngineForTest();
        SetScriptPath("");
        FreeTextures();
        CloseTextureCache();
        ForgetLensTextures();
        ForgetLoadGraphicsForTest();
        glide::ResetGlideForTest();
        GrabScreen = nullptr;
        DDResetForTest();
        SetTestClock(false, 0);
    }
};
