#include "game/Tessary/shell/Briefing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/View.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/shell/Dialogue.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Presentation.h"
#include "game/Tessary/shell/Tessary.h"
#include "engine/directin/Control.h"
#include "platform/fs.h"
#include "platform/win32.h"
#include "system/System.h"
#include "platform/names.h"
#include "system/System.h"

_BriefPart* pFirstBrief = nullptr;
char tempBfrText[BRIEF_TEXT_SIZE] = {};
int SpaceFree = 0;

namespace {

constexpr uint8_t KEY_ESC = 1;
constexpr uint8_t KEY_SPACE = 57;
constexpr double kPassTime = 0.016666666666666666;  // at most one pass per 1/60 s
constexpr size_t kTextLine = 511;                   // characters read of a text line
constexpr size_t kLine = 127;                       // of every other line
constexpr int kCompared = 20;                       // characters of text that tell two entries apart

const char* OrEmpty(const char* s) { return s ? s : ""; }

// The lines of a file as the game reads them: each at most `limit` characters
// or through its line feed, whichever comes first (a longer line goes on as the
// next one), cut at a NUL.
struct LineReader {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    int row = 0;  // 1-based number of the last line read
    bool Next(size_t limit, std::string* line) {
        if (at >= bytes.size()) return false;
        size_t end = at;
        while (end < bytes.size() && end - at < limit) {
            if (bytes[end++] == '\n') break;
        }
        line->assign(reinterpret_cast<const char*>(bytes.data()) + at, end - at);
        size_t nul = line->find('\0');
        if (nul != std::string::npos) line->resize(nul);
        at = end;
        ++row;
        return true;
    }
    bool AtEnd() const { return at >= bytes.size(); }
};

// The part of a line from `from` up to the first character of code `stop` or
// less.
std::string Field(const std::string& line, size_t from, unsigned char stop) {
    size_t end = from;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > stop) ++end;
    return line.substr(from, end - from);
}

bool HasLabel(const std::string& line, const char* label) {
    size_t n = std::strlen(label);
    return line.size() >= n && NameCompare(line.c_str(), label, n) == 0;
}

// One number after a label; a value that is not finite counts as none.
bool Number(const std::string& line, const char* pattern, float* value) {
    return std::sscanf(line.c_str(), pattern, value) == 1 && std::isfinite(*value);
}

bool Down(uint8_t key) { return CheckKey(key) != 0; }

// The window was closed: the briefing ends, and the play loop then ends the run.
bool WindowGone() { return !IsWindow(ghWndMain); }

}  // namespace

void WaitForRelease(uint8_t key) {
    while (Down(key) && !WindowGone()) {
        DI_ReadKeys();
        EatWinMessages();
        if (Down(key)) WaitForEvents(5);
    }
}

// Waits until more than 1/60 s has passed since the last pass, pumping messages
// meanwhile (sleeping between), and at least once; then reads the keyboard once.
// What the pass acts on is then all that came in during it: a key tapped while
// it waited shows as down in that one read, which a second read within the
// same pass would already have taken back.
void PaceScreen(double* last) {
    for (;;) {
        EatWinMessages();
        double now = GetExactTime();
        if (now - *last > kPassTime || WindowGone()) {
            *last = now;
            break;
        }
        WaitForEvents(static_cast<uint32_t>((kPassTime - (now - *last)) * 1000.0) + 1);
    }
    DI_ReadKeys();
}

namespace {

bool ProjectExists(int k) { return k >= 1 && k < PMax && Pro[k] && (Pro[k]->Flag & PRO_INUSE); }

// The camera's offset from the stop's object.
Vec3 StopOffset(const _BriefPart* e) {
    return {std::sin(e->yaw) * e->dist * std::cos(e->tilt), std::sin(e->tilt) * e->dist,
            -std::cos(e->yaw) * e->dist * std::cos(e->tilt)};
}

// The next stop after e: map objects without text are passed over, and after the
// last entry the tour starts again at the first (which is never passed over).
_BriefPart* NextStop(_BriefPart* e) {
    for (_BriefPart* n = e->next; n; n = n->next)
        if (!(n->action != 0 && n->brfText[0] == 0)) return n;
    return pFirstBrief;
}

// Actor types that stay visible during the tour: trains, boats, the submarine,
// the target dummy, the aircraft carrier, the battleships, the torpedo boat and
// the bunkers.
bool KeptVisible(int type) {
    static const int kKept[] = {18, 21, 24, 26, 27, 28, 29, 47, 48, 49, 51, 52};
    for (int t : kKept)
        if (t == type) return true;
    return false;
}

void ShowOrHideAll(bool show) {
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = p->Next) {
        if (!(p->Flags & PLAYER_AI) || KeptVisible(p->Type)) continue;
        for (int i = 0; i < p->nProjects && i < MAX_PLAYER_PROJECTS; ++i) {
            int k = p->pProjects[i];
            if (k < 0 || k >= PMax) continue;
            if (show) ShowAll(Pro[k]);
            else HideAll(Pro[k]);
            SetCollisionFlags(Pro[k]);
        }
        if (p->Next == p) break;
    }
    const int poles[4] = {GetDataIndex("pole1"), GetDataIndex("pole2"), GetDataIndex("pole3"), GetDataIndex("poled")};
    for (int k = 0; k < PMax; ++k) {
        OrgProjectStruct* p = Pro[k];
        bool pole = p->DataIndex == poles[0] || p->DataIndex == poles[1] || p->DataIndex == poles[2] ||
                    p->DataIndex == poles[3];
        bool tree = p->ExplodeFunction == TreeExplodeFunction;
        bool looseItem = (p->Flag & PRO_WORLDITEM) && !p->Mother;
        if (!pole && !tree && !looseItem) continue;
        if (show) p->Flag |= PRO_VISIBLE;
        else p->Flag &= ~PRO_VISIBLE;
        SetCollisionFlags(p);
    }
}

// Phase 1: the mission's intro pages, one per SPACE press, until the last page,
// ESC or the intro screen's own end.
void IntroPages() {
    FreezeTime();
    InitSubTitleCheck();
    SetEndBrief(3);
    SpaceFree = 1;
    InitPreBriefData();
    std::printf("Start Pre Briefing\n");
    double last = GetExactTime();
    for (;;) {
        PaceScreen(&last);
        if (WindowGone()) break;
        TextHandleStruct* h = GetTextHandleDlgDB();
        if (!Down(KEY_SPACE) && SpaceFree == 0) SpaceFree = 1;
        SplitMode = 0;
        UpDate3D();
        if (Down(KEY_SPACE) && SpaceFree == 1 && h) {
            if (!SetUpNextScreenText(h)) {
                WaitForRelease(KEY_SPACE);
                break;
            }
            SpaceFree = 0;
        }
        if (Down(KEY_ESC)) {
            WaitForRelease(KEY_ESC);
            break;
        }
        if (CheckEndBrief() == 0) break;
    }
    SetEndBrief(0);
    std::printf("InitBriefing\n");
    InitBriefing();
}

// Phase 2: the camera tour, stop after stop, until ESC.
void Tour() {
    DoNotPlayAnySounds = 0;
    int releasedSeen = 1, pressed = 0;
    HideAllAIs();
    BriefingRunning = 1;
    Vec3 lookAt{0.0f, 0.0f, 0.0f};
    _BriefPart* current = nullptr;
    double last = GetExactTime();
    while (!Down(KEY_ESC) && pFirstBrief && !WindowGone()) {
        PaceScreen(&last);
        if (WindowGone()) break;
        UpdateBriefingInfo();
        bool interpolate = true;

        if (Down(KEY_SPACE) && releasedSeen) pressed = 1;
        else if (!Down(KEY_SPACE)) releasedSeen = 1;
        if (pressed && GetPlayingBriefFlag()) SetBriefFlags(0, 1);

        bool raised = GetContiunueBriefFlag() != 0;
        if (raised) {
            ResetContiunueBriefFlag();
            StopBriefing();
            if (current) {
                current = NextStop(current);
            } else {
                current = pFirstBrief;
                interpolate = false;
            }
            if (pressed) releasedSeen = pressed = 0;
        }

        int k = current ? GetProjectInxWithName(current->objName) : 0;
        if (current && ProjectExists(k)) {
            OrgProjectStruct* cam = Pro[0];
            Vec3 object = GetR(Pro[k]->Position);
            Vec3 offset = StopOffset(current);
            const Vec3 up{0.0f, 1.0f, 0.0f};
            Vec3 camRelative = GetR(cam->Position) - object;
            Vec3 lookRelative = lookAt - object;
            if (!GetPlayingBriefFlag() && !raised && Length(camRelative) < current->dist * 1.5f + 1.0f)
                PlayBriefing(current);
            if (interpolate) {
                VertexStruct c = AsR(object), w = AsR(offset), now = AsR(camRelative), out{};
                BriefingInterpolateWithCamera(&c, &w, &now, &out, 1.0f);
                SetR(cam->Position, GetR(out));
                VertexStruct lw = AsR(up), lnow = AsR(lookRelative), lout{};
                BriefingInterpolateWithCamera(&c, &lw, &lnow, &lout, 1.5f);
                lookAt = GetR(lout);
            } else {
                // A jump: the land view cannot follow it by flooding, so it starts over.
                SetR(cam->Position, object + offset);
                cam->LandFace = nullptr;
                lookAt = object + up;
                ResetLandScape();
            }
            LookAtPos(lookAt.x, lookAt.y, lookAt.z);
        }
        DisplayBriefingWorld();
    }
    WaitForRelease(KEY_ESC);
    BriefingRunning = 0;
    StopBriefing();
    ResetDialogueSystem();
    ResetInterfaceStatus();
    gPacketCounter = 0;
    DoNotPlayAnySounds = 1;
    ResetLandScape();
    Pro[0]->LandFace = nullptr;
    ShowAllAIs();
    std::printf("DoBriefing finished!\n");
}

}  // namespace

void AddBriefing(const char* text, const char* objName, float dist, float yaw, float tilt, int action) {
    text = OrEmpty(text);
    objName = OrEmpty(objName);
    _BriefPart* tail = nullptr;
    for (_BriefPart* e = pFirstBrief; e; e = e->next) {
        if (NameEquals(e->brfText, text, kCompared) && NameEquals(e->objName, objName, BRIEF_NAME_SIZE - 1) &&
            e->action == action)
            return;
        tail = e;
    }
    std::printf("AddBriefing: %s %s %f %f %f %d\n", text, objName, static_cast<double>(dist),
                static_cast<double>(yaw), static_cast<double>(tilt), action);
    auto* e = static_cast<_BriefPart*>(std::calloc(1, sizeof(_BriefPart)));
    if (!e) return;
    std::snprintf(e->brfText, sizeof e->brfText, "%s", text);
    std::snprintf(e->objName, sizeof e->objName, "%s", objName);
    e->dist = dist;
    e->yaw = yaw;
    e->tilt = tilt;
    e->action = action;
    e->next = nullptr;
    if (tail) tail->next = e;
    else pFirstBrief = e;
}

void ClearBriefings() {
    while (pFirstBrief) {
        _BriefPart* next = pFirstBrief->next;
        std::free(pFirstBrief);
        pFirstBrief = next;
    }
}

void LoadDefaultBriefings() {
    ClearBriefings();
    char path[64];
    std::snprintf(path, sizeof path, "LEVEL%d\\brief.dat", RunningLevel);
    ReadingFile reading(path);
    LineReader r;
    {
        FILE* fp = gfopen(path, "rb");
        if (!fp) return;
        bool read = fs_ReadRest(fp, r.bytes);
        std::fclose(fp);
        if (!read) return;
    }
    std::string lines[5];
    while (r.Next(kTextLine, &lines[0])) {
        int first = r.row;
        for (int k = 1; k < 5; ++k) {
            if (!r.Next(kLine, &lines[k])) {
                Error("Error loading from briefing file Row:%d", r.row + 1);
                return;
            }
        }
        float dist = 0.0f, yaw = 0.0f, tilt = 0.0f;
        if (!Number(lines[2], "Dist:%f", &dist)) {
            Error("Error loading from briefing file Row:%d", first + 2);
            return;
        }
        if (!Number(lines[3], "Yaw:%f", &yaw)) {
            Error("Error loading from briefing file Row:%d", first + 3);
            return;
        }
        if (!Number(lines[4], "Pitch:%f", &tilt)) {
            Error("Error loading from briefing file Row:%d", first + 4);
            return;
        }
        // Label and length first: the key and the name follow the label.
        if (!HasLabel(lines[0], "Text:") || !HasLabel(lines[1], "Name:")) {
            Error("Error loading from briefing file Row:%d", first);
            return;
        }
        std::string key = Field(lines[0], 5, 13);
        std::string name = Field(lines[1], 5, 32);
        AddBriefing(key.c_str(), name.c_str(), dist, yaw, tilt, 0);
        if (r.AtEnd()) break;
    }
}

int GetProjectInxWithName(const char* name) {
    if (!name) return 0;
    int k = FindProjectIndex(name);
    if (k >= 1 && k < PMax) return k;
    int n = 0;
    AIStruct** list = GetAIList(name, nullptr, &n);
    int found = 0;
    for (int i = 0; i < n && list; ++i) {
        const OrgPlayerStruct* p = list[i] ? list[i]->pPlayer : nullptr;
        if (p && p->nProjects > 0) {
            found = p->pProjects[0];
            break;
        }
    }
    std::free(list);
    return found;
}

void PlayBriefing(_BriefPart* entry) {
    if (!entry) return;
    if (!entry->brfText[0]) {
        SetBriefFlags(0, 1);
        return;
    }
    std::snprintf(tempBfrText, sizeof tempBfrText, "%s", entry->brfText);
    SetUpDlgFromBriefing2(tempBfrText);
}

void StopBriefing() { BriefingForceFadeOut(); }

void HideAllAIs() { ShowOrHideAll(false); }

void ShowAllAIs() { ShowOrHideAll(true); }

void BriefingInterpolateWithCamera(const VertexStruct* center, const VertexStruct* wanted, const VertexStruct* current,
                                   VertexStruct* out, float modspeed) {
    Vec3 target = GetR(*center) + GetR(*wanted);
    Vec3 point = GetR(*center) + GetR(*current);
    Vec3 r = point - target;
    float length = Length(r);
    float yaw = std::atan2(r.z, r.x);
    float horizontal = std::sqrt(r.x * r.x + r.z * r.z);
    float pitch = std::atan2(r.y, horizontal);
    auto step = [](float angle, float scale) {
        float d = 0.0f - angle;
        while (d > 3.141592f) d -= 6.283184f;
        while (d < -3.141592f) d += 6.283184f;
        return std::sin(d * 0.5f) * scale;
    };
    float yawStep = step(yaw, 0.02f);
    float pitchStep = step(pitch, 0.1f);
    float e = -length;
    if (e < -700.0f) e = -700.0f;
    if (e > 700.0f) e = 700.0f;
    float distStep = std::sin(e * 0.0007142857f * 3.141592f) * modspeed * 70.0f;
    float k = 1.0f / (std::fabs(distStep) + 1.0f);
    yaw += k * yawStep;
    pitch += k * pitchStep;
    float d = length + distStep;
    SetR(*out, target + d * Vec3{std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw)});
}

void LookAtPos(float x, float y, float z) {
    OrgProjectStruct* cam = Pro[0];
    Vec3 v = Vec3{x, y, z} - GetR(cam->Position);
    float length = Length(v);
    if (!(length > 0.0f)) return;
    Vec3 dof = v * (1.0f / length);
    Vec3 up = GetR(cam->Up), right = GetR(cam->Right);
    // Unit axes; a cross product of length zero keeps the axis it would replace.
    auto unit = [](Vec3 a, Vec3 old) {
        float n = Length(a);
        return n > 0.0f ? a * (1.0f / n) : old;
    };
    if (std::fabs(Dot(dof, up)) >= 0.707f) {
        up = unit(Cross(dof, right), up);
        right = unit(Cross(up, dof), right);
    } else {
        right = unit(Cross(up, dof), right);
        up = unit(Cross(dof, right), up);
    }
    SetR(cam->Dof, dof);
    SetR(cam->Up, up);
    SetR(cam->Right, right);
    AlignCamera();
}

void DisplayBriefingWorld() {
    RestoreLandFaces();
    SplitMode = 0;
    UpDate3D();
}

void DoBriefing() {
    IntroPages();
    Tour();
}

void ResetBriefingForTest() {
    ClearBriefings();
    std::memset(tempBfrText, 0, sizeof tempBfrText);
    SpaceFree = 0;
}
