// Built-ins: the view, the light, sky, land and weather, sounds and dialogue,
// briefings, map markers and objectives, and the flow of the mission.
//
// Each pops its arguments (the last first). A project argument of -1 is the
// calling instance's own project; a project that is not in use is logged and the
// call does nothing. Names a script gives reach files only through the loaders,
// which keep them inside the data folder.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Light.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Snowrain.h"
#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Font.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/Presentation.h"
#include "system/Fatal.h"
#include "platform/crt.h"
#include "system/System.h"

// Stays -1 until a script calls LUMEndGame, which stores its argument here unchecked.
int EndGameStatus = -1;

namespace {

// Takes a number or a variable's value; the null pointer says the caller has no use for the
// variable's index.
float PopFloat() { return PopStackValue(nullptr); }

// The index comes off the stack before any test, so a refused project still leaves the stack ready
// for the next pop. The range is tested before Pro is read. A -1 without an instance or without a
// project of its own falls through to the log line and gives null.
OrgProjectStruct* PopProject(ScriptInstanceStruct* in, const char* builtin) {
    int index = PopStackInt();
    if (index == -1 && in && in->pProject) return in->pProject;
    if (index >= 0 && index < PMax && (Pro[index]->Flag & PRO_INUSE)) return Pro[index];
    std::printf("%s(): project %d is not in use, call ignored\n", builtin, index);
    return nullptr;
}

// The negated comparison turns NaN into 0 along with the negatives; a plain v < 0 would let NaN
// through to the cast. Fractions are dropped and large values capped: 12.7 gives 12 and 300 gives
// 255.
uint8_t Byte(float v) {
    if (!(v >= 0.0f)) return 0;
    return static_cast<uint8_t>(std::min(v, 255.0f));
}

// The sound file of a script's sound name.
void FXPath(char* out, size_t size, const char* name) { std::snprintf(out, size, "SOUNDS\\FX\\%s.WAV", name); }

}  // namespace

// ---- View ----

void LUMSetViewMode(ScriptInstanceStruct*) {
    // The script's order is mode, pitch, yaw, distance, so the pops run backwards.
    float distance = PopFloat();
    float yaw = PopFloat();
    float pitch = PopFloat();
    int mode = PopStackInt();
    if (nPlayers == 0 || !pPlayers)
        Error("LUMSetViewMode() must be called in PrepareWorld() in script or after red has been created!");
    // The views other than 0 start from the local player: project 0, used as the camera, is put at
    // the world position of the player's first project before the view function runs. Without a
    // local player or a project of his, the camera stays where it is.
    if (mode != 0) {
        OrgPlayerStruct* me = localPlayer >= 0 && localPlayer < nPlayers ? pPlayers[localPlayer] : nullptr;
        OrgProjectStruct* cam = Pro[0];
        if (me && me->nProjects > 0) {
            OrgProjectStruct* body = Pro[me->pProjects[0]];
            VertexStruct at = WorldPosition(body);
            PlaceProject(cam, at.RX, at.RY, at.RZ);
        }
        cam->LandFace = nullptr;
        ForceViewInside();
    }
    switch (mode) {
        case 0: ViewInside(); break;
        case 1: ViewOutside(); break;
        case 2: ViewFrontFlyBy(); break;
        case 3: ViewBehindChase(); break;
        default: Error("LUMSetViewMode(%d) unknown viewmode", mode); return;
    }
    // Comes after the view function, so the script's angles and distance are the last ones set. An
    // unknown mode has returned by now and leaves the orientation alone.
    SetCameraOrientation(pitch, yaw, distance);
}

void LUMLockCameraOnObj(ScriptInstanceStruct*) {
    float seconds = PopFloat();
    float tilt = PopFloat();
    float yaw = PopFloat();
    float distance = PopFloat();
    const char* name = PopStackString();
    // Seconds become ticks at 36.4 a second, with the fraction dropped: 10 seconds give 364 ticks,
    // 1 second gives 36.
    int ticks = static_cast<int>(seconds * 36.4f);
    std::printf("LockCameraOnObj: %s %f %f %f %d\n", name, distance, yaw, tilt, ticks);
    LockCameraOnObj(name, ticks, distance, yaw, tilt);
}

// One argument serves both directions. In mode 0 it names the variable that receives the current
// plane; in any other mode its value becomes the new plane. That is why the pop asks for the
// variable's index as well as the value.
void LUMProjectionPlane(ScriptInstanceStruct*) {
    int mode = PopStackInt();
    int var;
    float value = PopStackValue(&var);
    if (mode == 0)
        SetScriptResult(var, ProjectionPlane);
    else
        ProjectionPlane = value;
}

// ---- Light, sky, land and weather ----

void LUMSetLight(ScriptInstanceStruct* in) {
    int mode = PopStackInt();
    // Declarators are evaluated left to right, so blue, pushed last, is popped first. Pops written
    // as arguments of a single function call would have no fixed order.
    float b = PopFloat(), g = PopFloat(), r = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMSetLight");
    if (!p) return;
    // Captures by reference and runs only in the modes that light the project, so mode 2 and
    // unknown modes leave LightColor as it was.
    auto colour = [&] { p->LightColor = {Byte(r), Byte(g), Byte(b)}; };
    switch (mode) {
        case 0:
            // A project that is already lit keeps its colour and is not added to the static lights
            // a second time.
            if (p->Flag & PRO_LIGHT) break;
            colour();
            // A project that moves gets the light flags but no static light; mode 1 adds one
            // whether it moves or not.
            if (!(p->Flag & PRO_MOVES)) AddStaticLight(p);
            p->Flag |= PRO_LIGHT | PRO_LENSFLARE | PRO_FLAREANGLE;
            break;
        case 1:
            if (p->Flag & PRO_LIGHT) break;
            colour();
            AddStaticLight(p);
            p->Flag |= PRO_LIGHT | PRO_LENSFLARE;
            break;
        case 2:
            if (!(p->Flag & PRO_LIGHT)) break;
            RemoveStaticLight(p);
            p->Flag &= ~(PRO_LENSFLARE | PRO_LIGHT);
            break;
        case 3:
            colour();
            // Unlike modes 0 and 1 this has no test for an existing light, so it can recolour a
            // lit project and make it flicker. It adds no static light.
            p->Flag |= PRO_LIGHT | PRO_LENSFLARE | PRO_FLICKER;
            break;
        default: break;
    }
}

void LUMLightColor(ScriptInstanceStruct*) {
    float b = PopFloat(), g = PopFloat(), r = PopFloat();
    // Both 0-255 and 0-1 ranges are taken.
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        // The factor is 1/255. One component above 1 marks the whole colour as 0-255, so all three
        // are scaled together: 255, 128, 0 becomes about 1, 0.5, 0.
        r *= 0.00392157f, g *= 0.00392157f, b *= 0.00392157f;
    }
    LightColor = {r, g, b};
}

void LUMLightDirection(ScriptInstanceStruct*) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    LightDirection.RX = x, LightDirection.RY = y, LightDirection.RZ = z;
}

void LUMLightMin(ScriptInstanceStruct*) {
    float b = PopFloat(), g = PopFloat(), r = PopFloat();
    // The reverse of LUMLightColor: the minimum is kept as whole numbers of 0-255, so fractions
    // are scaled up, and only when all three are below 1. A component of 0.5 becomes 127.5 and is
    // passed on as 127.
    if (r < 1.0f && g < 1.0f && b < 1.0f) {
        r *= 255.0f, g *= 255.0f, b *= 255.0f;
    }
    SetMinRGB(TruncateScriptValue(r), TruncateScriptValue(g), TruncateScriptValue(b));
}

void LUMBackColor(ScriptInstanceStruct*) {
    float b = PopFloat(), g = PopFloat(), r = PopFloat();
    BackColor = {r, g, b};
}

void LUMSetPlanet(ScriptInstanceStruct*) {
    int lensFlare = PopStackInt();
    const char* name = PopStackString();
    SetPlanet(name, lensFlare);
}

void LUMSetLandscape(ScriptInstanceStruct*) {
    float viewRadius = PopFloat();
    float horizonHeight = PopFloat();
    const char* horizon = PopStackString();
    const char* land = PopStackString();
    // The horizon is optional: an empty name is handed on as null.
    InitLandFaces(land, horizon && *horizon ? horizon : nullptr, viewRadius, horizonHeight);
}

void LUMSetWater(ScriptInstanceStruct*) {
    float amplitude = PopFloat();
    float depth = PopFloat();
    SetDepthAmplitude(depth, amplitude);
}

void LUMSetNoiceTexture(ScriptInstanceStruct*) {
    int mipmaps = PopStackInt();
    float tiling = PopFloat();
    int index = PopStackInt();
    const char* file = PopStackString();
    SetNoiceTexture(file, index, tiling, mipmaps);
}

void LUMSetWeatherType(ScriptInstanceStruct*) {
    const char* object = PopStackString();
    int type = PopStackInt();
    // An empty name takes the type's own sprite.
    SetWeatherObjectType(type, object && object[0] ? object : nullptr);
}

void LUMSetLandFace(ScriptInstanceStruct*) { AddCheckFace(PopStackInt()); }

// ---- Sound and dialogue ----

void LUMPlayFX(ScriptInstanceStruct* in) {
    int loop = PopStackInt();
    float hearDistance = PopFloat();
    float intensity = PopFloat();
    const char* name = PopStackString();
    // The project is the script's first argument and so the last pop; returning here leaves none
    // of this call's arguments on the stack.
    OrgProjectStruct* p = PopProject(in, "LUMPlayFX");
    if (!p) return;
    char path[128];
    FXPath(path, sizeof path, name);
    PlayFX(path, p, intensity, hearDistance, loop ? FX_LOOP : 0);
}

void LUMStopFX(ScriptInstanceStruct* in) {
    const char* name = PopStackString();
    OrgProjectStruct* p = PopProject(in, "LUMStopFX");
    if (!p) return;
    char path[128];
    // Must build the path just as LUMPlayFX does, since the path and the project are all that tell
    // StopFX which sound is meant.
    FXPath(path, sizeof path, name);
    StopFX(path, p);
}

void LUMPlayDlg(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    float hearDistance = PopFloat();
    float intensity = PopFloat();
    PopFloat();  // unused
    OrgProjectStruct* p = PopProject(in, "LUMPlayDlg");
    const char* name = PopStackString();
    std::printf("LUMPlayDLG(%s)\n", name);
    // Without a project or a player the speaker is null; the health test is then skipped and the
    // line is asked for without a speaker.
    OrgPlayerStruct* speaker = p ? p->Player : nullptr;
    // The dead say nothing.
    if (speaker && speaker->Health < 1) return;
    // The line may be null, in which case there is nothing to set up, but the result variable
    // still gets 0. Only a dead speaker leaves that variable untouched.
    if (_DialogueStruct* line = GetTextDialogue(name, speaker)) {
        line->Intensity = intensity;
        line->HearDistance = hearDistance;
        line->Project = p;
    }
    SetScriptResult(result, 0.0f);
}

// The arguments are popped only to keep the stack level; they do not choose which dialogue fades
// out.
void LUMStopDlg(ScriptInstanceStruct*) {
    PopStackString();
    PopFloat();
    InGameDlgForceFadeOut();
}

// ---- Briefing and interface ----

void LUMAddBriefing(ScriptInstanceStruct*) {
    int action = PopStackInt();
    float tilt = PopFloat(), yaw = PopFloat(), distance = PopFloat();
    const char* object = PopStackString();
    const char* sound = PopStackString();
    std::printf("AddBreifing: %s %s %f %f %f %d\n", sound, object, distance, yaw, tilt, action);
    AddBriefing(sound, object, distance, yaw, tilt, action);
}

// A map marker goes through the same AddBriefing as a briefing entry, with no sound name and a
// zero distance, yaw and tilt.
void LUMAddMapObject(ScriptInstanceStruct*) {
    int action = PopStackInt();
    const char* object = PopStackString();
    if (action == 0) Error("Parameter action == 0 in LUMAddMapObject");
    std::printf("LUMAddMapObject: %s %d\n", object, action);
    AddBriefing("", object, 0.0f, 0.0f, 0.0f, action);
}

void LUMDoneObjective(ScriptInstanceStruct*) {
    int all = PopStackInt();
    int objective = PopStackInt();
    std::printf("LUMDoneObjective: %d %d\n", objective, all);
    DoneObjective(objective, all);
}

void LUMUseMapNumber(ScriptInstanceStruct*) {
    UseMapNumber = PopStackInt();
    std::printf("LUMUseMapNumber(%d)\n", UseMapNumber);
}

// Shows nothing, but must still pop both arguments: left on the stack, they would be taken by
// later instructions as their own operands.
void LUMShowMessage(ScriptInstanceStruct*) {
    PopFloat();
    PopStackString();
}

void LUMShowInfo(ScriptInstanceStruct*) { ShowInfo(PopStackString()); }

void LUMShowNumberInfo(ScriptInstanceStruct*) {
    float number = PopFloat();
    const char* text = PopStackString();
    char line[256];
    // Text beyond 255 characters is cut. The number has six decimals: "Score" and 3 give
    // "Score:3.000000".
    std::snprintf(line, sizeof line, "%s:%f", text, number);
    ShowReplaceInfo(line);
}

void LUMShowCutscene(ScriptInstanceStruct*) { PopStackString(); }

// ---- Flow ----

void LUMEndGame(ScriptInstanceStruct*) { EndGameStatus = PopStackInt(); }

void LUMGetTime(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    // Script values are floats, so whole numbers above 16777216 may be rounded.
    SetScriptResult(result, static_cast<float>(GetExactTime()));
}

void LUMRandom(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    int draw = FetchRandom() % 1000;
    // The remainder takes the sign of the draw, so a negative one is moved up: -1 becomes 999. The
    // script gets a whole number from 0 to 999.
    if (draw < 0) draw += 1000;
    SetScriptResult(result, static_cast<float>(draw));
}

void LUMPrintValue(ScriptInstanceStruct*) {
    float value = PopFloat();
    const char* text = PopStackString();
    std::printf("%s%f\n", text, value);
}

// The text goes in as an argument, not as the format, so a percent sign in a script's message is
// printed as it stands.
void LUMError(ScriptInstanceStruct*) { Error("%s", PopStackString()); }

void LUMPlayRecorded(ScriptInstanceStruct*) {
    PopStackString();
    Error("do not use LUMPlayRecorded");
}

void LUMKeepPlayback(ScriptInstanceStruct*) { Error("LUMKeepPlayback dont use this"); }
