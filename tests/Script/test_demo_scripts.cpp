#include <cstdlib>
#include <string>

#include "engine/3dcode/View.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Misc/World.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "rig/level.h"
#include "rig/textures.h"
#include "script_fixture.h"

// The demo's scripts load and run: the level script on the camera (which sets
// the landscape up) and the crates' hit counter.
TEST_F(ScriptTest, TheDemoScriptsLoadAndRun) {
    std::string command = "'" + std::string(TEST_BINARY_DIR) + "/mkdemo' '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The engine's start binds the level script to the camera; its startup sets
    // the landscape up.
    CreateTextureFunc = rig::AnyTexture;
    rig::StartLevel(1500.0f);
    OrgProjectStruct* camera = Pro[0];
    EXPECT_NE(gLandScape, -1);
    ASSERT_NE(camera->pScriptInstance, nullptr);
    EXPECT_STREQ(camera->pScriptInstance->ScriptCode->ScriptName, "mainscr.scr");
    // PrepareWorld runs once the player stands at the level's start; it sets
    // the first-person view and the outside cameras' distance.
    LoadWorld("LEVEL1\\World.DAT");
    NewRedMessageStruct msg{};
    CreateNewRedPlayer(&msg);
    ASSERT_EQ(nPlayers, 1);
    Run(camera, "PrepareWorld");
    EXPECT_EQ(ViewMode, VIEW_INSIDE);
    EXPECT_FLOAT_EQ(CameraDistance, 1.5f);

    OrgProjectStruct* crate = Bound("crate.2");
    ScriptInstanceStruct* instance = crate->pScriptInstance;
    ASSERT_NE(instance, nullptr);
    FuncInfoStruct* touched = FindFunction("touched", instance->ScriptCode);
    ASSERT_NE(touched, nullptr);
    CallScriptFour(instance, touched, 7.0f, 0.0f, -1.0f, 0.0f);
    CallScriptFour(instance, touched, 7.0f, 0.0f, -1.0f, 0.0f);
    EXPECT_EQ(Var(instance, 0), 2.0f);
    EXPECT_EQ(MachineStack, nullptr);
}
