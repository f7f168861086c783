/*
 * Keeps the world poses of projects and turns them into camera space for drawing. Moves,
 * placements, turns and attachments write the R fields (world axes), while the frame code derives
 * the P fields (relative to the camera) from them. Project 0 serves as the camera throughout, so
 * Init3D has to run before the frame functions. A frame places the sun, transforms and lights what
 * the two clip steps leave on the FirstActive list, then draws and restores the clipping.
 * LightDirection, the minimum colours and mult_4x3_matrix are globals shared by these steps.
 */
#include "engine/3dcode/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Clip.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/GameHooks.h"
#include "engine/3dcode/Vec3.h"
#include "engine/3dcode/Light.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "engine/Sound/Sound.h"
#include "system/Fatal.h"
#include "platform/crt.h"
#include "system/System.h"

float ProjectionPlane = 240.0f;
float FrontClipPlane = 5.0f;
float BackClipPlane = 40000.0f;
// Points from the scene towards the light. The R part is the world direction; the P part is its
// camera-space copy, renewed by WorldSpaceToCameraSpace.
VertexStruct LightDirection = {0, -2.0f, -9.0f, -5.0f, 0, 0, 0, 0, 0, 0, 0, 0};
ShortVertexStruct LightColor = {1.0f, 1.0f, 1.0f};
int MinRed = 10, MinGreen = 10, MinBlue = 10;
// -1 while there is no sun project; PlaceSun then does nothing.
int SunProInx = -1;
char PlanetName[PLANET_NAME_SIZE] = "";
int PlanetDefined = 0;
int PlanetLensFlare = 0;
uint16_t RandomList[RANDOM_LIST_SIZE];
uint16_t CurRandom = 0;
// Three rows of four: the columns are the right, up and forward axes and the position. It holds
// the matrix of the project transformed last.
float mult_4x3_matrix[12];
OrgProjectStruct* FirstActive = nullptr;

namespace {

float Limit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

struct Matrix3 {
    float m[3][3];
};

// The arguments are both input and output, so all three results are computed before the first is
// written.
void Turn(const Matrix3& M, float& x, float& y, float& z) {
    float nx = M.m[0][0] * x + M.m[0][1] * y + M.m[0][2] * z;
    float ny = M.m[1][0] * x + M.m[1][1] * y + M.m[1][2] * z;
    float nz = M.m[2][0] * x + M.m[2][1] * y + M.m[2][2] * z;
    x = nx;
    y = ny;
    z = nz;
}

// Mother serves only as a flag. It is null for a root turning in place, whose position stays;
// below it the children get a non-null value, because their positions are offsets along world axes
// and have to swing round with the turn.
void RotateWithMatrix(OrgProjectStruct* p, OrgProjectStruct* Mother, const Matrix3& M) {
    if (Mother) Turn(M, p->Position.RX, p->Position.RY, p->Position.RZ);
    Turn(M, p->Up.RX, p->Up.RY, p->Up.RZ);
    Turn(M, p->Dof.RX, p->Dof.RY, p->Dof.RZ);
    // Rounding and the limited matrix would let the axes drift out of square. Forward keeps its
    // direction, right is rebuilt from up and forward, and up comes last from two perpendicular
    // unit vectors, so it needs no scaling.
    MakeUnitVectorR(&p->Dof, 20);
    CrossR(p->Up, p->Dof, p->Right);
    MakeUnitVectorR(&p->Right, 21);
    CrossR(p->Dof, p->Right, p->Up);
    for (int i = 0; i < p->nChilds; ++i)
        if (p->pChilds[i]) RotateWithMatrix(p->pChilds[i], Mother ? Mother : p, M);
    p->DetectRotated = 0;
}

// True only for the first project in its player's list, the one that carries bumped projects along
// in PlaceProject.
bool IsPlayerBody(const OrgProjectStruct* p) {
    return p->Player && p->Player->nProjects > 0 && p->Player->pProjects[0] == p->ProInx;
}

}  // namespace

// Reads v as amounts along the project's right, up and forward axes and replaces it with the same
// vector in world axes, without adding the position. With forward at (1,0,0), the input (0,0,5)
// becomes (5,0,0).
void ToProjectSpace(const OrgProjectStruct* p, VertexStruct* v) {
    float x = v->RX, y = v->RY, z = v->RZ;
    v->RX = x * p->Right.RX + y * p->Up.RX + z * p->Dof.RX;
    v->RY = x * p->Right.RY + y * p->Up.RY + z * p->Dof.RY;
    v->RZ = x * p->Right.RZ + y * p->Up.RZ + z * p->Dof.RZ;
}

// Covers the whole subtree, since moving or placing a project also shifts the world position of
// its descendants.
void ResetDetectRotated(OrgProjectStruct* p) {
    p->DetectRotated = 0;
    for (int i = 0; i < p->nChilds; ++i) ResetDetectRotated(p->pChilds[i]);
}

// Set by placements but not by MoveProject, so a jump to a new spot can be told from a gradual
// move.
void SetInitOldDetect(OrgProjectStruct* p) {
    p->Flag |= PRO_PLACED;
    for (int i = 0; i < p->nChilds; ++i) SetInitOldDetect(p->pChilds[i]);
}

void MoveProject(OrgProjectStruct* p, float dX, float dY, float dZ) {
    // The step of a child is given along its mother's axes, but Position is stored along world
    // axes, so it is converted before it is added.
    if (OrgProjectStruct* m = p->Mother) {
        VertexStruct d{};
        d.RX = dX, d.RY = dY, d.RZ = dZ;
        ToProjectSpace(m, &d);
        dX = d.RX, dY = d.RY, dZ = d.RZ;
    }
    p->Position.RX += dX;
    p->Position.RY += dY;
    p->Position.RZ += dZ;
    ResetDetectRotated(p);
}

// X, Y, Z are world coordinates for a project without a mother, and an offset along the mother's
// axes for a child.
void PlaceProject(OrgProjectStruct* p, float X, float Y, float Z) {
    if (!p->Mother) {
        if (IsPlayerBody(p)) {
            // The displacement has to be taken before Position is overwritten. Projects bumped
            // onto the player's body are shifted by the same amount: a body going from X 10 to 14
            // moves them by 4.
            float dX = X - p->Position.RX, dY = Y - p->Position.RY, dZ = Z - p->Position.RZ;
            for (int b = 0; b < BMax; ++b) {
                if (Bum[b]->Mother != p) continue;
                OrgProjectStruct* c = Bum[b]->Child;
                PlaceProject(c, c->Position.RX + dX, c->Position.RY + dY, c->Position.RZ + dZ);
            }
        }
        p->Position.RX = X;
        p->Position.RY = Y;
        p->Position.RZ = Z;
    } else {
        VertexStruct v{};
        v.RX = X, v.RY = Y, v.RZ = Z;
        ToProjectSpace(p->Mother, &v);
        p->Position.RX = v.RX;
        p->Position.RY = v.RY;
        p->Position.RZ = v.RZ;
    }
    ResetDetectRotated(p);
    SetInitOldDetect(p);
}

// Turns p and its subtree by Angle radians about the axis u, which must have unit length; a null
// axis changes nothing. With a non-null Mother the position of p is turned as well. A quarter turn
// about (0,1,0) takes forward (0,0,1) to (-1,0,0).
void RotateProject(OrgProjectStruct* p, OrgProjectStruct* Mother, const VertexStruct* u, float Angle) {
    if (!u) return;
    // The limits keep N at most 1: turns beyond a quarter circle are not exact,
    // and the axes are made orthonormal again afterwards.
    float c = Limit(std::cos(Angle));
    float s = Limit(std::sin(Angle));
    // N enters only the products of two different axis components. For a turn about a coordinate
    // axis these are zero, so the limit has no effect there.
    float N = Limit(1.0f - c);
    float ux = u->RX, uy = u->RY, uz = u->RZ;
    float xx = ux * ux, yy = uy * uy, zz = uz * uz;
    Matrix3 M{{{(1.0f - xx) * c + xx, ux * uy * N + uz * s, ux * uz * N - uy * s},
               {ux * uy * N - uz * s, (1.0f - yy) * c + yy, uy * uz * N + ux * s},
               {ux * uz * N + uy * s, uy * uz * N - ux * s, (1.0f - zz) * c + zz}}};
    RotateWithMatrix(p, Mother, M);
}

// Puts P1 at the given offset along P2's axes and copies P2's orientation. No mother link is made,
// so P1 does not follow P2 afterwards.
void AttachProject(int P1, int P2, float dX, float dY, float dZ) {
    OrgProjectStruct* a = Pro[P2];
    OrgProjectStruct* b = Pro[P1];
    VertexStruct w{};
    w.RX = dX, w.RY = dY, w.RZ = dZ;
    ToProjectSpace(a, &w);
    w.RX += a->Position.RX;
    w.RY += a->Position.RY;
    w.RZ += a->Position.RZ;
    // P2 may itself be a child; adding its mother chain makes w a full world position.
    AddMotherPosition(a, &w);
    if (b->Mother) {
        // A child keeps its offset from its own mother chain.
        VertexStruct chain{};
        AddMotherPosition(b, &chain);
        // The stored offset plus the mother chain must give w again: a target X of 100 with a
        // chain at 30 stores 70.
        b->Position.RX = w.RX - chain.RX;
        b->Position.RY = w.RY - chain.RY;
        b->Position.RZ = w.RZ - chain.RZ;
        ResetDetectRotated(b);
        SetInitOldDetect(b);
    } else {
        // With the position already written, PlaceProject sees a displacement of zero, so projects
        // bumped onto a player's body are not carried along by an attachment.
        b->Position.RX = w.RX;
        b->Position.RY = w.RY;
        b->Position.RZ = w.RZ;
        PlaceProject(b, w.RX, w.RY, w.RZ);
    }
    b->Dof.RX = a->Dof.RX, b->Dof.RY = a->Dof.RY, b->Dof.RZ = a->Dof.RZ;
    b->Up.RX = a->Up.RX, b->Up.RY = a->Up.RY, b->Up.RZ = a->Up.RZ;
    b->Right.RX = a->Right.RX, b->Right.RY = a->Right.RY, b->Right.RZ = a->Right.RZ;
}

// Fills the P fields with world coordinates instead of camera ones. They must be used before the
// next WorldSpaceToCameraSpace, which overwrites the project positions.
void ObjectToWorldspace(OrgObjectStruct* mesh) {
    OrgProjectStruct* p = mesh->Project;
    VertexStruct world = WorldPosition(p);
    p->Position.PX = world.RX;
    p->Position.PY = world.RY;
    p->Position.PZ = world.RZ;
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        VertexStruct t{};
        t.RX = v->RX, t.RY = v->RY, t.RZ = v->RZ;
        ToProjectSpace(p, &t);
        v->PX = t.RX + p->Position.PX;
        v->PY = t.RY + p->Position.PY;
        v->PZ = t.RZ + p->Position.PZ;
    }
}

void HideAll(OrgProjectStruct* p) {
    for (int i = 0; i < p->nChilds; ++i) HideAll(p->pChilds[i]);
    p->Flag &= ~PRO_VISIBLE;
}

void ShowAll(OrgProjectStruct* p) {
    for (int i = 0; i < p->nChilds; ++i) ShowAll(p->pChilds[i]);
    p->Flag |= PRO_VISIBLE;
}

void ResetFaceShades(OrgObjectStruct*) {}

// ---- the camera and the sun ----

namespace {

void ClearFlag(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}

// A colour channel: truncated, kept within a byte.
uint8_t Channel(float value) {
    // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer is
    // undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace

// Needs the project list to be empty: InitCamera and the frame code look for the camera in slot 0,
// so the first GetProject has to return that slot. The camera itself is hidden and hits neither
// objects nor land.
void Init3D() {
    for (uint16_t& r : RandomList) r = static_cast<uint16_t>(crt_rand());
    int k = GetProject(nullptr, 0);
    if (k < 0) return;
    OrgProjectStruct* camera = Pro[k];
    ClearFlag(camera, PRO_HITOBJECTS);
    ClearFlag(camera, PRO_HITLAND);
    camera->DragInDof = 0.0f;
    camera->DragNotDof = 0.0f;
    ClearFlag(camera, PRO_VISIBLE);
    InitCamera();
    if (gGameHooks.InitEffectsAndSounds) gGameHooks.InitEffectsAndSounds();
    if (gGameHooks.BindScript) gGameHooks.BindScript("mainscr", Pro[k]);
    MakeUnitVectorR(&LightDirection, 41);
}

void InitCamera() {
    OrgProjectStruct* camera = Pro[0];
    SetR(camera->Position, 0.0f, 0.0f, 0.0f);
    SetR(camera->Speed, 0.0f, 0.0f, 0.0f);
    SetR(camera->Dof, 0.0f, 0.0f, 1.0f);
    SetR(camera->Up, 0.0f, 1.0f, 0.0f);
    SetR(camera->Right, 1.0f, 0.0f, 0.0f);
    SetR(LightDirection, -2.0f, -9.0f, -5.0f);
    // The length is about 10.49, so the unit vector is roughly (-0.19, -0.86, -0.48). PlaceSun and
    // the vertex lighting both rely on length 1.
    MakeUnitVectorR(&LightDirection, 40);
}

// Has to come before CreateSun, which does nothing until a planet is defined and reads the name
// and the lens flare setting only then. A name that is too long is cut, and null counts as empty.
void SetPlanet(const char* name, int lensFlare) {
    std::snprintf(PlanetName, sizeof PlanetName, "%s", name ? name : "");
    PlanetLensFlare = lensFlare;
    PlanetDefined = 1;
}

void ResetSkyForTest() {
    SunProInx = -1;
    PlanetName[0] = 0;
    PlanetDefined = PlanetLensFlare = 0;
}

void CreateSun() {
    if (!PlanetDefined) return;
    int k = GetProject("sun_moon", 0);
    if (k < 0) return;
    SunProInx = k;
    OrgProjectStruct* sun = Pro[k];
    sun->InstanceModifier = 99999.0f;
    for (uint32_t bit : {PRO_HITOBJECTS, PRO_HITLAND, PRO_MOVES, PRO_ROTATES}) ClearFlag(sun, bit);
    sun->LightColor = {Channel(LightColor.X * 255.0f), Channel(LightColor.Y * 255.0f), Channel(LightColor.Z * 255.0f)};
    GetObjects(k);
    sun = Pro[k];
    OrgObjectStruct* o = sun->Large;
    if (!o || o->nFaces < 1 || o->OrgpFaces[0]->nVertices < 4) {
        Error("CreateSun() sun_moon needs a first face of 4 vertices");
        return;
    }
    // The first face becomes a 300 by 300 square centred on the project's origin, at Z 0.
    static const float corners[4][2] = {{-150.0f, -150.0f}, {150.0f, -150.0f}, {150.0f, 150.0f}, {-150.0f, 150.0f}};
    for (int i = 0; i < 4; ++i) SetR(*o->OrgpFaces[0]->pVertices[i], corners[i][0], corners[i][1], 0.0f);
    if (gGameHooks.ColourProject) gGameHooks.ColourProject(k, 254, 5, 255, 255, 255);
    // PRO_TRANSLATEONLY makes ProjectToCameraSpace add the position without turning the vertices,
    // so the square stays parallel to the screen however the camera is turned.
    sun->Flag |= PRO_SKY | PRO_FULLBRIGHT | PRO_KEEPOBJECTS | PRO_TRANSLATEONLY;
    void* texture = CreateTextureFunc ? CreateTextureFunc(PlanetName, 0) : nullptr;
    if (gGameHooks.SetProjectTextures) gGameHooks.SetProjectTextures(sun, texture);
    if (PlanetLensFlare) sun->Flag |= PRO_LENSFLARE;
}

void PlaceSun() {
    if (SunProInx == -1) return;
    const OrgProjectStruct* camera = Pro[0];
    // The global holds the square of the view radius. At this distance along the light direction
    // the sun moves with the camera and seems infinitely far away.
    float d = std::sqrt(SqrViewRadius);
    PlaceProject(Pro[SunProInx], camera->Position.RX + LightDirection.RX * d,
                 camera->Position.RY + LightDirection.RY * d, camera->Position.RZ + LightDirection.RZ * d);
}

void SetMinRGB(int R, int G, int B) {
    MinRed = R;
    MinGreen = G;
    MinBlue = B;
    std::printf("MinRed:%d,%d,%d\n", R, G, B);
}

int FetchRandom() {
    // The 16-bit counter runs on from 65535 to 0, and the remainder keeps the index inside the
    // list, so the numbers repeat.
    int value = RandomList[CurRandom % RANDOM_LIST_SIZE];
    ++CurRandom;
    return value;
}

// ---- the frame ----

void UpDate3D() {
    // The sun is placed first because the next step transforms its position. Dynamic light comes
    // after that step, which rewrites the vertex colours and would wipe out light added earlier.
    PlaceSun();
    WorldSpaceToCameraSpace();
    DynamicLightVertices();
    PerformUpDate(1);
    UpdateFX();
    CalcFrameRate();
}

void PerformUpDate(uint8_t) {
    if (DrawGraphicsFunc) {
        ClipToDisplayVolume();
        BackFaceCulling();
        DrawGraphicsFunc();
    }
    // Also without a frame function, so that the next frame starts from an empty
    // drawn list.
    RestoreClipping();
}

// Dot products with the camera's axes undo its rotation, as the axes are orthonormal. The camera
// position is not subtracted, so directions can be passed as they are, but positions must be made
// relative first.
void CameraRotateRP(VertexStruct* v) {
    const OrgProjectStruct* c = Pro[0];
    float x = v->RX, y = v->RY, z = v->RZ;
    v->PX = x * c->Right.RX + y * c->Right.RY + z * c->Right.RZ;
    v->PY = x * c->Up.RX + y * c->Up.RY + z * c->Up.RZ;
    v->PZ = x * c->Dof.RX + y * c->Dof.RY + z * c->Dof.RZ;
}

void CameraRotatePP(VertexStruct* v) {
    const OrgProjectStruct* c = Pro[0];
    float x = v->PX, y = v->PY, z = v->PZ;
    v->PX = x * c->Right.RX + y * c->Right.RY + z * c->Right.RZ;
    v->PY = x * c->Up.RX + y * c->Up.RY + z * c->Up.RZ;
    v->PZ = x * c->Dof.RX + y * c->Dof.RY + z * c->Dof.RZ;
}

// Takes each B axis as amounts along A's right, up and forward axes, which gives the rotation that
// applies B first and then A.
void Mtx33Mult(const VertexStruct* ADof, const VertexStruct* AUp, const VertexStruct* ARight, const VertexStruct* BDof,
               const VertexStruct* BUp, const VertexStruct* BRight, VertexStruct* DDof, VertexStruct* DUp,
               VertexStruct* DRight) {
    auto combine = [&](const VertexStruct* b, VertexStruct* d) {
        float x = ARight->PX * b->PX + AUp->PX * b->PY + ADof->PX * b->PZ;
        float y = ARight->PY * b->PX + AUp->PY * b->PY + ADof->PY * b->PZ;
        float z = ARight->PZ * b->PX + AUp->PZ * b->PY + ADof->PZ * b->PZ;
        SetP(*d, x, y, z);
    };
    // Results wait here until all three are done, so an output may be the same vector as an input.
    VertexStruct dof{}, up{}, right{};
    combine(BDof, &dof);
    combine(BUp, &up);
    combine(BRight, &right);
    SetP(*DDof, dof.PX, dof.PY, dof.PZ);
    SetP(*DUp, up.PX, up.PY, up.PZ);
    SetP(*DRight, right.PX, right.PY, right.PZ);
}

// A billboard with no defined facing (at the camera, or looked at along the axis
// it turns about) takes the camera's own axes.
void CopyCameraDof(OrgProjectStruct* p, VertexStruct* NewDof, VertexStruct* NewRight, VertexStruct* NewUp) {
    const OrgProjectStruct* c = Pro[0];
    VertexStruct d{}, t{};
    SetR(d, p->Position.RX - c->Position.RX, p->Position.RY - c->Position.RY, p->Position.RZ - c->Position.RZ);
    // Turns the project about its own up axis until forward points away from the camera. With up
    // (0,1,0) and the project at (0,0,10) from the camera, right becomes (1,0,0) and forward
    // (0,0,1).
    CrossR(p->Up, d, t);
    float length = LengthR(&t);
    if (length > 0.0f) {
        SetR(*NewRight, t.RX / length, t.RY / length, t.RZ / length);
        CrossR(*NewRight, p->Up, *NewDof);
        SetR(*NewUp, p->Up.RX, p->Up.RY, p->Up.RZ);
    } else {
        SetR(*NewDof, c->Dof.RX, c->Dof.RY, c->Dof.RZ);
        SetR(*NewRight, c->Right.RX, c->Right.RY, c->Right.RZ);
        SetR(*NewUp, c->Up.RX, c->Up.RY, c->Up.RZ);
    }
}

void CopyCameraRight(OrgProjectStruct* p, VertexStruct* NewDof, VertexStruct* NewRight, VertexStruct* NewUp) {
    const OrgProjectStruct* c = Pro[0];
    VertexStruct d{}, t{};
    SetR(d, p->Position.RX - c->Position.RX, p->Position.RY - c->Position.RY, p->Position.RZ - c->Position.RZ);
    // The counterpart for a project that turns about its forward axis: up is set square to the
    // line of sight, and right points away from the camera as far as that axis allows.
    CrossR(p->Dof, d, t);
    float length = LengthR(&t);
    if (length > 0.0f) {
        SetR(*NewUp, t.RX / length, t.RY / length, t.RZ / length);
        CrossR(*NewUp, p->Dof, *NewRight);
        SetR(*NewDof, p->Dof.RX, p->Dof.RY, p->Dof.RZ);
    } else {
        SetR(*NewDof, c->Dof.RX, c->Dof.RY, c->Dof.RZ);
        SetR(*NewRight, c->Right.RX, c->Right.RY, c->Right.RZ);
        SetR(*NewUp, c->Up.RX, c->Up.RY, c->Up.RZ);
    }
}

void WorldSpaceToCameraSpace() {
    OrgProjectStruct* camera = Pro[0];
    CameraRotateRP(&LightDirection);
    MakeUnitVectorP(&LightDirection, 42);
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!(p->Flag & PRO_INUSE)) continue;
        VertexStruct w = WorldPosition(p);
        // Only the offset is taken here. Rotation does not change the distance from the camera, so
        // the sphere clip can work on unrotated offsets and only the projects left on the list are
        // rotated.
        SetP(p->Position, w.RX - camera->Position.RX, w.RY - camera->Position.RY, w.RZ - camera->Position.RZ);
    }
    ClipToCameraSphere();
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) CameraRotatePP(&p->Position);
    ClipToRotateVolume();
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        if (p->Flag & (PRO_CAMERADOF | PRO_CAMERARIGHT)) {
            VertexStruct dof{}, right{}, up{};
            // With both flags set, PRO_CAMERADOF wins.
            if (p->Flag & PRO_CAMERADOF)
                CopyCameraDof(p, &dof, &right, &up);
            else
                CopyCameraRight(p, &dof, &right, &up);
            CameraRotateRP(&dof);
            CameraRotateRP(&right);
            // Only the P axes are replaced; the world orientation in the R fields stays as the
            // game set it.
            SetP(p->Dof, dof.PX, dof.PY, dof.PZ);
            SetP(p->Right, right.PX, right.PY, right.PZ);
        } else {
            CameraRotateRP(&p->Dof);
            CameraRotateRP(&p->Right);
        }
        // Up follows from the other two axes, so it is not rotated separately in either branch.
        CrossP(p->Dof, p->Right, p->Up);
        ProjectToCameraSpace(p);
    }
}

// Expects the project's position and axes in the P fields. Writes camera-space vertices and their
// colours for the current mesh; a failed check leaves the vertices as they were.
void ProjectToCameraSpace(OrgProjectStruct* p) {
    bool landView = p->ProInx == gLandView;
    if (!p->PreLitIntensities && p->nTotalVertices > 0 && !landView) {
        Error("ProjectToCameraSpace() PreLitInt==NULL Project->nTotalVertices=%d di=%d", p->nTotalVertices,
              p->DataIndex);
        return;
    }
    OrgObjectStruct* o = p->Current;
    if (!o) {
        Error("Object NULL in ProjectToCameraSpace().");
        return;
    }
    // The prelit colours are looked up by vertex index, so a mesh with more vertices than the
    // project's total could read past them.
    if (p->nTotalVertices < o->nVertices) {
        const char* name = GetStringIndex(p->DataIndex);
        Error("ProjectToCameraSpace() di=%s %d %d", name ? name : "", p->nTotalVertices, o->nVertices);
        return;
    }
    // These projects take their prelit colours and return before full brightness or sunlight is
    // considered.
    if (p->Flag & PRO_TRANSLATEONLY) {
        for (int i = 0; i < o->nVertices; ++i) {
            VertexStruct* v = o->pVertices[i];
            SetP(*v, v->RX + p->Position.PX, v->RY + p->Position.PY, v->RZ + p->Position.PZ);
            const ColorStruct& c = p->PreLitIntensities[v->Inx];
            v->R = c.R, v->G = c.G, v->B = c.B;
        }
        return;
    }

    // Only the first delta angle that is set turns the drawn model.
    VertexStruct dRight{}, dUp{}, dDof{};
    float c, s;
    // Roll goes before yaw, and yaw before pitch. The angles affect only this matrix, not the
    // project's stored axes.
    if (p->DeltaRollAngle != 0.0f) {
        c = std::cos(p->DeltaRollAngle), s = std::sin(p->DeltaRollAngle);
        SetP(dRight, c, -s, 0.0f), SetP(dUp, s, c, 0.0f), SetP(dDof, 0.0f, 0.0f, 1.0f);
    } else if (p->DeltaYawAngle != 0.0f) {
        c = std::cos(p->DeltaYawAngle), s = std::sin(p->DeltaYawAngle);
        SetP(dRight, c, 0.0f, -s), SetP(dUp, 0.0f, 1.0f, 0.0f), SetP(dDof, s, 0.0f, c);
    } else if (p->DeltaPitchAngle != 0.0f) {
        c = std::cos(p->DeltaPitchAngle), s = std::sin(p->DeltaPitchAngle);
        SetP(dRight, 1.0f, 0.0f, 0.0f), SetP(dUp, 0.0f, c, s), SetP(dDof, 0.0f, -s, c);
    } else {
        SetP(dRight, 1.0f, 0.0f, 0.0f), SetP(dUp, 0.0f, 1.0f, 0.0f), SetP(dDof, 0.0f, 0.0f, 1.0f);
    }
    VertexStruct locRight{}, locUp{}, locDof{};
    // The delta turn is applied in model space first, then the project's camera-space axes.
    Mtx33Mult(&p->Dof, &p->Up, &p->Right, &dDof, &dUp, &dRight, &locDof, &locUp, &locRight);
    float* m = mult_4x3_matrix;
    // With unturned axes and the position (0,0,100), the vertex (1,2,3) comes out at (1,2,103).
    m[0] = locRight.PX, m[1] = locUp.PX, m[2] = locDof.PX, m[3] = p->Position.PX;
    m[4] = locRight.PY, m[5] = locUp.PY, m[6] = locDof.PY, m[7] = p->Position.PY;
    m[8] = locRight.PZ, m[9] = locUp.PZ, m[10] = locDof.PZ, m[11] = p->Position.PZ;

    for (int i = 0; i < o->nVertices; ++i) {
        VertexStruct* v = o->pVertices[i];
        float x = v->RX, y = v->RY, z = v->RZ;
        if (landView) {
            // The wave is added to the local y only. RY keeps the resting height, so the waves do
            // not pile up from frame to frame.
            if (pLandVertices && v->Inx >= 0 && v->Inx < nLandVertexRecords && pLandVertices[v->Inx].Wave)
                y += WaveHeight(x);
        }
        SetP(*v, m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
             m[8] * x + m[9] * y + m[10] * z + m[11]);
        if (landView) continue;
        if (p->Flag & PRO_FULLBRIGHT) {
            v->R = v->G = v->B = 255;
        } else {
            const ColorStruct& col = p->PreLitIntensities[v->Inx];
            v->R = col.R, v->G = col.G, v->B = col.B;
        }
    }

    if ((p->Flag & PRO_FULLBRIGHT) || !o->NormalVertices || landView || p->ProInx == gWaterBottom) return;
    // The sun gets the range left above the minimum: with a minimum of 10 and light 1.0 the factor
    // is 245, so full sun adds 10 + 245 = 255.
    float fr = (255 - MinRed) * LightColor.X;
    float fg = (255 - MinGreen) * LightColor.Y;
    float fb = (255 - MinBlue) * LightColor.Z;
    for (int i = o->nVertices - 1; i >= 0; --i) {
        VertexStruct* v = o->pVertices[i];
        const ShortVertexStruct& n = o->NormalVertices[i];
        // Normals are directions, so the position column is left out. They are stored in the order
        // of pVertices, not by Inx.
        float nx = m[0] * n.X + m[1] * n.Y + m[2] * n.Z;
        float ny = m[4] * n.X + m[5] * n.Y + m[6] * n.Z;
        float nz = m[8] * n.X + m[9] * n.Y + m[10] * n.Z;
        float I = LightDirection.PX * nx + LightDirection.PY * ny + LightDirection.PZ * nz;
        auto lit = [&](uint8_t& channel, float f, int minimum) {
            float add = static_cast<float>(minimum);
            // A vertex turned away from the light gets the minimum alone. For I = 0.5 and a factor
            // of 245, 122 is added to the minimum of 10; a prelit value of 20 then ends at 152,
            // and Channel stops larger sums at 255.
            if (I > 0.0f) add += std::trunc(std::min(I * f, 65536.0f));
            channel = Channel(static_cast<float>(channel) + add);
        };
        lit(v->R, fr, MinRed);
        lit(v->G, fg, MinGreen);
        lit(v->B, fb, MinBlue);
    }
}
