/*
 * Draws the 2D layer over the frame, the name tags in the 3D view and the sniper zoom, which works
 * by changing the projection plane. DrawDisplay picks one screen by early returns: end briefing,
 * briefing, level map or play display. In the play display SniperZoomStep has to run before
 * ShowCrossHair, because the progress it leaves in SniperZoom decides between crosshair and scope.
 * Pictures, object-library entries and the plane without zoom are fetched on first use and kept in
 * globals. The score table and the name tags share TextColor with other text and put it back to
 * white after drawing.
 */
#include "game/Tessary/shell/Graphics.h"

#include <algorithm>
#include <cstdio>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Respawn.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Snowrain.h"
#include "game/Tessary/shell/Font.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Presentation.h"
#include "game/Tessary/shell/WeaponStrip.h"
#include "system/System.h"

int HideDisplay = 0;
int BriefingRunning = 0;

float SniperZoom = 0.0f;
float SniperZoomDir = -1.0f;
float OrgProjectionPlane = 0.0f;
int SnipeDataIndex = -1;
int kpistDI = -1;

namespace {

constexpr float ZOOM_STEP = 0.0625f;  // a full zoom takes 16 frames

// A picture of the display, asked for once from the running back end.
struct Picture {
    const char* name;
    void* tex;
    bool asked;
};
Picture crossHair = {"Target.tga", nullptr, false};
Picture scope = {"snipemod.tga", nullptr, false};

// While no back end is running, CreateTextureFunc is null and asked stays false, so a later frame
// tries again. Once the back end has been asked, its answer is kept even when it is null, and a
// missing picture is not loaded anew on each frame.
void* PictureOf(Picture& p) {
    if (!p.asked && CreateTextureFunc) {
        p.tex = CreateTextureFunc(p.name, 1);
        p.asked = true;
    }
    return p.tex;
}

// An odd Color is team A and an even one team B: Color 3 gives 'A', Color 4 gives 'B'.
char TeamLetter(const OrgPlayerStruct* p) { return (p->Color & 1) ? 'A' : 'B'; }

// The names of the score lines come from other machines: at most 3 characters.
const char* ScoreName(int i) {
    // The buffer is shared by all calls, so a result has to be used before the next call
    // overwrites it. The precision in the format also stops the read after three bytes, so a name
    // without a terminator does no harm here.
    static char name[4];
    std::snprintf(name, sizeof name, "%.3s", PlayerStatus[i].Name);
    return name;
}

void ResetZoom() {
    SniperZoom = 0.0f;
    SniperZoomDir = -1.0f;
    ProjectionPlane = OrgProjectionPlane;
}

// The zoom follows the sniper gun's mode while it is in hand in the first-person
// view on foot; anything else returns it to none.
void SniperZoomStep(OrgPlayerStruct* me) {
    // Zoom overwrites ProjectionPlane, so the plane without zoom must be captured before the first
    // zoom step. Zero stands for not captured yet.
    if (OrgProjectionPlane == 0.0f) OrgProjectionPlane = ProjectionPlane;
    if (HideDisplay) {
        if (me->WeaponMode != 0) {
            me->WeaponMode = 0;
            ResetZoom();
        }
        return;
    }
    const OrgProjectStruct* hand = me->Hand > 0 && me->Hand < PMax ? Pro[me->Hand] : nullptr;
    int bodyIndex = me->nProjects > 0 ? me->pProjects[0] : -1;
    const OrgProjectStruct* body = bodyIndex >= 0 && bodyIndex < PMax ? Pro[bodyIndex] : nullptr;
    // On foot means that the player's first project hangs under no mother; riding in something
    // gives it one and ends the zoom.
    bool sniping = hand && hand->nChilds > 0 && IsViewInside() && body && !body->Mother;
    if (sniping) {
        if (SnipeDataIndex == -1) SnipeDataIndex = GetDataIndex("snipegun");
        sniping = hand->pChilds[0]->DataIndex == SnipeDataIndex;
    }
    // Mode 0 runs the zoom out and mode 3 runs it in. Other modes keep the current direction, so a
    // zoom under way continues. Losing the gun or the inside view drops the zoom at once instead
    // of running it out.
    if (!sniping) {
        ResetZoom();
    } else if (me->WeaponMode == 0) {
        SniperZoomDir = -1.0f;
    } else if (me->WeaponMode == 3) {
        SniperZoomDir = 1.0f;
    }
    Zoom();
}

// The corners go counter-clockwise from the top left, the same order that the interface items use
// for their quads.
void Quad(void* tex, int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, uint8_t type) {
    Draw2DStruct q{};
    q.x[0] = x0, q.y[0] = y0, q.u[0] = u0, q.v[0] = v0;  // top left
    q.x[1] = x0, q.y[1] = y1, q.u[1] = u0, q.v[1] = v1;  // bottom left
    q.x[2] = x1, q.y[2] = y1, q.u[2] = u1, q.v[2] = v1;  // bottom right
    q.x[3] = x1, q.y[3] = y0, q.u[3] = u1, q.v[3] = v0;  // top right
    q.r = q.g = q.b = 1.0f;
    q.alpha = 1.0f;
    q.z = 0.0f;
    q.ColorKeyOn = 1;
    q.Type = type;
    Draw2DTexture(tex, &q);
}

void ShowStatusLine(const OrgPlayerStruct* me) {
    char line[64];
    int type = PlayInfo()->MultiplayType;
    if (type == 0)
        std::snprintf(line, sizeof line, "np=%d deathmatch", nPlayers);
    else
        std::snprintf(line, sizeof line, "np=%d %c-%d %s", nPlayers, TeamLetter(me), me->Color,
                      type == 1 ? "CTF" : "TEAM");
    DisplayString(line, 3, 3);
}

// The notice of ShowPlayerNotice, while it lasts.
void DrawPlayerNotice();

}  // namespace

// The order of the tests is the priority of the screens. The two briefings are left out in a
// match, where RespawnPlayersOn is set, while the map can show in both and gets the score table on
// top when RespawnPlayersOn is 1.
void DrawDisplay() {
    // Single play: the mission-text screen or the briefing takes the whole overlay.
    if (!RespawnPlayersOn && ShowEndBrief) {
        ShowEndBriefing();
        return;
    }
    if (!RespawnPlayersOn && BriefingRunning) {
        BriefingHandler();
        return;
    }
    if (ShowMapOnscreen) {
        DoLevelMap();
        if (RespawnPlayersOn == 1) ShowGameInfo();
        return;
    }
    if (nPlayers == 0) return;

    // The play display.
    InternalShowInventory();
    InternalShowWeapons();
    OrgPlayerStruct* me = LocalPlayer();
    if (!me) return;
    SniperZoomStep(me);
    DrawInfo();
    DrawPlayerNotice();
    // A dead player still gets the inventory, the weapons and the notice drawn above, but no
    // crosshair, gauges or status line.
    if (me->Health <= 0) return;
    if (IsViewInside() && HideDisplay == 0) {
        int x = ScreenWidth / 2, y = ScreenHeight / 2;
        int gun = GetGunIndex();
        if (gun != -1) {
            if (kpistDI == -1) kpistDI = GetDataIndex("kpist");
            // This gun's crosshair sits lower by a twelfth of the screen height: 40 pixels on a
            // screen 480 high.
            if (Pro[gun]->DataIndex == kpistDI) y += (ScreenHeight * 20) / 240;
        }
        // The cast cuts the fraction off, so the progress counts as 0 until it reaches exactly
        // 1.0. The small crosshair therefore stays through the whole zoom and the scope appears at
        // its end.
        ShowCrossHair(x, y, static_cast<int>(SniperZoom));
    }
    InterfaceHandler();
    if (RespawnPlayersOn) ShowStatusLine(me);
}

// The clamp keeps the progress within 0 to 1. The plane grows with its square, so the zoom starts
// gently: progress 0.5 gives 1 + 15 * 0.25 = 4.75 times the plane without zoom, progress 1 gives
// 16 times.
void Zoom() {
    SniperZoom += SniperZoomDir * ZOOM_STEP;
    if (SniperZoom < 0.0f) SniperZoom = 0.0f;
    if (SniperZoom > 1.0f) SniperZoom = 1.0f;
    ProjectionPlane = (1.0f + 15.0f * SniperZoom * SniperZoom) * OrgProjectionPlane;
}

void ShowCrossHair(int x, int y, int zoom) {
    if (HideDisplay == 1 || !IsViewInside() || !Draw2DTexture) return;
    if (zoom == 0) {
        void* tex = PictureOf(crossHair);
        if (tex) Quad(tex, x - 4, y - 4, x + 4, y + 4, 0.0f, 0.0f, 1.0f, 1.0f, 0);
        return;
    }
    // One quarter of the scope, mirrored into the other three (the texture repeats).
    void* tex = PictureOf(scope);
    if (!tex) return;
    int w = ScreenWidth / 2, h = ScreenHeight / 2;
    // The picture's bottom right corner meets the screen centre. To the right of it u runs from 0
    // to -1, which repeats as 1 down to 0: a quarter of the way out, -0.25 reads the same texel as
    // 0.75. The lower quarters do the same with v.
    Quad(tex, 0, 0, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 1);
    Quad(tex, w, 0, 2 * w, h, 0.0f, 0.0f, -1.0f, 1.0f, 1);
    Quad(tex, 0, h, w, 2 * h, 0.0f, 0.0f, 1.0f, -1.0f, 1);
    Quad(tex, w, h, 2 * w, 2 * h, 0.0f, 0.0f, -1.0f, -1.0f, 1);
}

void ShowGameInfo() {
    char row[64];
    bool teams = PlayInfo()->MultiplayType != 0;
    TextColor = {1.0f, 1.0f, 0.2f, 1.0f};
    DisplayString(teams ? "Team Player  Kills : Deaths  Flags" : "Player  Kills : Deaths", 40, 40);
    TextColor = {1.0f, 0.5f, 0.5f, 1.0f};
    // At most 16 rows are shown, however many players there are.
    int n = nPlayers < 16 ? nPlayers : 16;
    for (int i = 0; i < n; ++i) {
        const OrgPlayerStruct* p = pPlayers ? pPlayers[i] : nullptr;
        if (teams)
            std::snprintf(row, sizeof row, "%-5c %-8s %4d : %4d", p ? TeamLetter(p) : 'B', ScoreName(i),
                          PlayerStatus[i].nKills, PlayerStatus[i].nDeaths);
        else
            std::snprintf(row, sizeof row, "%-8s %4d : %4d", ScoreName(i), PlayerStatus[i].nKills,
                          PlayerStatus[i].nDeaths);
        DisplayString(row, 40, 60 + 10 * i);
    }
    if (teams) {
        TextColor = {1.0f, 1.0f, 1.0f, 1.0f};
        std::snprintf(row, sizeof row, "%-5c %-8s %4d : %4d %4d", 'A', "Team", nKilledTeam1, nDeathTeam1,
                      nFlagsTeam1);
        // The totals follow the last player row: with 4 players they stand at y 100 and 110.
        DisplayString(row, 40, 60 + 10 * n);
        std::snprintf(row, sizeof row, "%-5c %-8s %4d : %4d %4d", 'B', "Team", nKilledTeam2, nDeathTeam2,
                      nFlagsTeam2);
        DisplayString(row, 40, 60 + 10 * (n + 1));
    }
    TextColor = {1.0f, 1.0f, 1.0f, 1.0f};
}

void ShowScores() {
    if (!RespawnPlayersOn || !pPlayers) return;
    bool teams = PlayInfo()->MultiplayType != 0;
    int n = nPlayers < 16 ? nPlayers : 16;
    for (int i = 0; i < n; ++i) {
        const OrgPlayerStruct* p = pPlayers[i];
        if (!p || p->nProjects < 1 || p->pProjects[0] < 0 || p->pProjects[0] >= PMax) continue;
        // The tag stands over whatever the player rides in.
        const OrgProjectStruct* root = Pro[p->pProjects[0]];
        while (root->Mother) root = root->Mother;
        char label[16];
        if (teams)
            std::snprintf(label, sizeof label, "%c %s", TeamLetter(p), ScoreName(i));
        else
            std::snprintf(label, sizeof label, "%s", ScoreName(i));
        VertexStruct v{};
        v.RX = root->Position.RX, v.RY = root->Position.RY, v.RZ = root->Position.RZ;
        VertexToCameraSpace(&v);
        // A player nearer than the front clip plane or behind the eye is dropped before the
        // projection, which has no useful screen position for such a point.
        if (v.RZ < FrontClipPlane) continue;
        int x, y;
        CalcPerspective(&v, &x, &y);
        if (x < WinMinX || x >= WinMaxX || y < WinMinY || y >= WinMaxY) continue;
        // In front of the player, but never nearer than the front clip plane: a tag
        // at or behind the eye would not be drawn where the player stands.
        ZPosition = std::max(v.RZ - root->RadiusR - 10.0f, FrontClipPlane);
        bool red = teams && TeamLetter(p) == 'A';
        TextColor = red ? COLOR{1.0f, 0.0f, 0.0f, 1.0f} : COLOR{1.0f, 1.0f, 1.0f, 1.0f};
        DisplayString(label, x, y);
    }
    TextColor = {1.0f, 1.0f, 1.0f, 1.0f};
}

// The weather sprites, drawn with their own depth.
void DrawZDisplay() { WeatherObjectDoSprites(); }

void DrawInfo() {}

namespace {
constexpr double kNoticeSeconds = 4.0;
char noticeText[80];
double noticeEnd = -1.0;  // wall-clock end of the notice; below 0 none

void DrawPlayerNotice() {
    // Asking PlayerNotice first also ends a notice whose time is up.
    if (!PlayerNotice()) return;
    // One centred line in the upper third, in the text windows' display font.
    const COLOR col = {1.0f, 0.85f, 0.3f, 1.0f};
    const int w = 480, h = 14;
    // The line is 480 of 640 reference pixels wide, so on a screen 1280 wide it takes 960 pixels
    // and starts at x 160.
    int x = (ScreenWidth - w * ScreenWidth / 640) / 2, y = ScreenHeight * 96 / 480;
    ExtTextHandler(noticeText, x, y, w, h, &col);
}
}  // namespace

void ShowPlayerNotice(const char* text) {
    if (!text) {
        noticeEnd = -1.0;
        return;
    }
    // The text is copied, so the caller may drop its own; anything past 79 characters is cut off.
    std::snprintf(noticeText, sizeof noticeText, "%s", text);
    noticeEnd = GetExactTime() + kNoticeSeconds;
}

// Expiry happens here, when someone asks, and needs no timer. The pointer leads to the shared
// buffer, whose text changes with the next notice.
const char* PlayerNotice() {
    if (noticeEnd < 0.0) return nullptr;
    if (GetExactTime() > noticeEnd) {
        noticeEnd = -1.0;
        return nullptr;
    }
    return noticeText;
}

void FreeTexture(void* tex) {
    if (FreeTextureFunc) FreeTextureFunc(tex);
}

// ProjectionPlane itself is not touched: the next play frame takes its current value as the plane
// without zoom. The textures are forgotten, not freed.
void ResetGraphicsForTest() {
    SniperZoom = 0.0f;
    SniperZoomDir = -1.0f;
    OrgProjectionPlane = 0.0f;
    SnipeDataIndex = -1;
    kpistDI = -1;
    crossHair.tex = scope.tex = nullptr;
    crossHair.asked = scope.asked = false;
    noticeEnd = -1.0;
}
