/*
 * Steers the camera, which is project 0, around a viewed project. The view and orientation setters
 * only store wishes in globals; UpDateView carries them out on its next call. It picks a wanted
 * point for the mode, moves the camera a damped step towards it, lets the caller's limit function
 * act, and then aims. Last, it stores the viewed position in the FrameList ring, from which the
 * next call learns how the project moved. That write has to stay last, because the steps before it
 * need the older positions.
 */
#include "engine/3dcode/View.h"

#include <cmath>

#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Vec3.h"
#include "system/Fatal.h"
#include "system/System.h"

int ViewMode = VIEW_INSIDE;
uint8_t NewView = 1;
// 1 once the camera has reached the body. It stays 0 while the camera is still flying in, although
// ViewMode is already VIEW_INSIDE.
int hasBecomeInside = 1;
float CameraDistance = 1.0f;
float PitchEnd = 0.0f, YawEnd = 0.0f;
// Ring of the viewed project's past positions. ChaseFrame is the slot written next, so until then
// it holds the oldest position, and the slot before it the newest.
VertexStruct FrameList[VIEW_FRAMES];
int ChaseFrame = 0;
int LastInx = -1;
int LastView = 0;
VertexStruct FlyByWantedCamPos, FlyByWantedCamSpeed, FlyByWantedCamDir;

namespace {

constexpr float PI = 3.141592f;
constexpr float TWO_PI = 6.283184f;

void SetSpeed(OrgProjectStruct* cam, const VertexStruct& speed) {
    cam->Speed.RX = speed.RX, cam->Speed.RY = speed.RY, cam->Speed.RZ = speed.RZ;
    cam->Speed.PX = speed.PX, cam->Speed.PY = speed.PY, cam->Speed.PZ = speed.PZ;
}

// The ring slot of the previous frame.
int PreviousFrame() {
    int prev = ChaseFrame - 1;
    return prev < 0 || prev >= VIEW_FRAMES ? VIEW_FRAMES - 1 : prev;
}

// One correction is enough because callers pass the difference of two atan2 results, at most a
// full turn. Example: 3.0 - (-3.0) = 6.0 becomes -0.283, the short way round.
float Wrap(float angle) {
    if (angle > PI) return angle - TWO_PI;
    if (angle < -PI) return angle + TWO_PI;
    return angle;
}

float YawOf(Vec3 v) { return std::atan2(v.z, v.x); }

float PitchOf(Vec3 v) {
    float yaw = YawOf(v);
    // Turned back by its own yaw, v has only its horizontal length left. It is not negative, so
    // the pitch stays within a quarter turn either way.
    float h = v.x * std::cos(yaw) + v.z * std::sin(yaw);
    return std::atan2(v.y, h);
}

// The camera turns about the centre toward the wanted offset, at most 0.19 radian
// of yaw and 0.1 of pitch per frame, and changes its distance by at most 70,
// turning more slowly while the distance changes fast.
void InterpolateWithCamera(const Vec3* C, const Vec3* NV, const Vec3* CV, Vec3* result) {
    if (!C || !NV || !CV || !result) return;
    // The sine of half the difference gives the full 0.19 at a half turn and fades to nothing at
    // the goal, so the camera settles without overshooting.
    float yawMove = 0.19f * std::sin(Wrap(YawOf(*NV) - YawOf(*CV)) / 2.0f);
    float pitchMove = 0.1f * std::sin(Wrap(PitchOf(*NV) - PitchOf(*CV)) / 2.0f);
    float dL = Length(*NV) - Length(*CV);
    // Beyond 700 the sine below would fall again and slow the camera when it is farthest off. At
    // 700 the step is 70, at 70 about 11.
    if (dL < -700.0f) dL = -700.0f;
    if (dL > 700.0f) dL = 700.0f;
    float step = 70.0f * std::sin(PI * dL / 1400.0f);
    float k = 1.0f / (1.0f + std::fabs(step));
    float yaw = YawOf(*CV) + k * yawMove;
    float pitch = PitchOf(*CV) + k * pitchMove;
    float length = Length(*CV) + step;
    *result = *C + Vec3{std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)} * length;
}

// At most 70 units per frame toward the destination.
Vec3 InterpolatePosWithCamera(Vec3 D, Vec3 Q) {
    Vec3 d = D - Q;
    float L = Length(d);
    // Also keeps the division by L below away from zero.
    if (L < 0.1f) return D;
    float step = 70.0f * std::sin(PI * (L < 700.0f ? L : 700.0f) / 1400.0f);
    return Q + d * (step / L);
}

// The camera's offset from the viewed project's position of the previous frame.
Vec3 CurrentOffset(const OrgProjectStruct* cam, const OrgProjectStruct* T) {
    // T's position cancels out, leaving camera minus previous position. Added to the present
    // position as centre, this offset carries the camera along with the moving project.
    return (GetR(cam->Position) - GetR(T->Position)) + (GetR(T->Position) - GetR(FrameList[PreviousFrame()]));
}

// Behind (s < 0) or in front (s > 0) of the actor along its movement of the last
// frames, or its Dof when it stands still.
void Chase(const OrgProjectStruct* cam, const OrgProjectStruct* T, float s, Vec3* wanted) {
    // The slot about to be overwritten is the oldest, so this is the movement over the whole ring,
    // steadier than that of a single frame.
    Vec3 dir = GetR(T->Position) - GetR(FrameList[ChaseFrame]);
    if (Length(dir) < 0.5f) {
        dir = GetR(T->Dof);
        if (Length(dir) < 0.01f) {
            Error("Zelbo: Length of Dof <= 0 in Chase() (view)");
            return;
        }
    }
    Vec3 NV = dir * (1.0f / Length(dir)) * (s * 60.0f);
    // Y points down, so subtracting raises the camera. With s = -1 the goal is 60 units behind and
    // 19.8 higher.
    NV.y -= std::fabs(s) * 19.8f;
    Vec3 CV = CurrentOffset(cam, T);
    Vec3 C = GetR(T->Position);
    InterpolateWithCamera(&C, &NV, &CV, wanted);
}

// D is the orbit radius, Y the yaw and X the pitch, all in the project's own axes, so the orbit
// turns with the body. With both angles 0 the goal lies D along negative local z.
void OutsideView(const OrgProjectStruct* cam, const OrgProjectStruct* T, float D, float Y, float X, Vec3 offset,
                 Vec3* wanted) {
    Vec3 CV = CurrentOffset(cam, T);
    Vec3 local{offset.x + D * std::sin(Y) * std::cos(X), offset.y + D * std::sin(X),
               offset.z - D * std::cos(Y) * std::cos(X)};
    Vec3 NV = InProjectAxes(T, local);
    Vec3 C = GetR(T->Position);
    InterpolateWithCamera(&C, &NV, &CV, wanted);
}

// The fly-by point: at the orbit offset, without its part along the actor's
// movement, and ahead of the actor by the factor.
void FlyBy(const OrgProjectStruct* T, float F) {
    float d = CameraDistance * 60.0f;
    Vec3 o = InProjectAxes(T, {std::sin(YawEnd) * std::cos(PitchEnd) * d, std::sin(PitchEnd) * d,
                               std::cos(YawEnd) * std::cos(PitchEnd) * -d});
    VertexStruct ov{}, along{};
    SetR(ov, o);
    ProjectR(&ov, &T->Speed, &along);
    o = o - GetR(along);
    // Speed is in units per tick, so F looks about that many ticks ahead. Dof keeps the point
    // ahead even when the project stands still.
    SetR(FlyByWantedCamPos, GetR(T->Position) + o + (GetR(T->Speed) + GetR(T->Dof)) * F);
    FlyByWantedCamSpeed = {};
    SetR(FlyByWantedCamSpeed, GetR(T->Speed) * 0.5f);
}

void BehindFlyBy(const OrgProjectStruct* T) { FlyBy(T, 20.0f); }
void FollowFlyBy(const OrgProjectStruct* T) { FlyBy(T, 100.0f); }

// Choosing the current mode again also raises NewView, which makes a fly-by pick a new point.
void SetMode(int mode) {
    ViewMode = mode;
    NewView = 1;
}

}  // namespace

void ViewInside() { SetMode(VIEW_INSIDE); }
// Skips the flight into the body that ViewInside starts from an outside view: the next update
// attaches the camera at once.
void ForceViewInside() {
    SetMode(VIEW_INSIDE);
    hasBecomeInside = 1;
}
void ViewFrontChase() { SetMode(VIEW_FRONTCHASE); }
void ViewBehindChase() { SetMode(VIEW_BEHINDCHASE); }
void ViewFollowFlyBy() { SetMode(VIEW_FOLLOWFLYBY); }
void ViewFrontFlyBy() { SetMode(VIEW_FRONTFLYBY); }
void ViewOutside() { SetMode(VIEW_OUTSIDE); }

int IsViewInside() { return hasBecomeInside; }

void ResetView() {
    // No project has this index, so the next update refills the ring even for the same project.
    LastInx = -1;
    ChaseFrame = 0;
    LastView = 0;
}

namespace {
float LimitDistance(float d) { return d < 1.0f ? 1.0f : (d > 6.0f ? 6.0f : d); }
}  // namespace

void SetCameraOrientation(float pitch, float yaw, float distance) {
    PitchEnd = pitch;
    YawEnd = yaw;
    CameraDistance = LimitDistance(distance);
}

void AddCameraOrientation(float pitchRate, float yawRate, float distanceRate) {
    PitchEnd += pitchRate * dTime;
    YawEnd += yawRate * dTime;
    CameraDistance = LimitDistance(CameraDistance + distanceRate * dTime);
}

void AlignCamera() {
    OrgProjectStruct* cam = Pro[0];
    // With Dof almost vertical, the new Up would be parallel to it and could not define a right
    // axis, so the orientation is left alone.
    if (cam->Dof.RY > -0.9999f && cam->Dof.RY < 0.9999f) {
        cam->Up.RX = 0.0f, cam->Up.RY = 1.0f, cam->Up.RZ = 0.0f;
        VertexStruct axis = cam->Dof;
        RotateProject(cam, nullptr, &axis, 0.0f);
    }
}

// Aims at the project's position plus the offset. With P = 0 the positions cancel and the offset
// alone is the direction.
void LookAtProject(int P, float dX, float dY, float dZ, uint8_t) {
    OrgProjectStruct* cam = Pro[0];
    Vec3 v = (GetR(Pro[P]->Position) - GetR(cam->Position)) + Vec3{dX, dY, dZ};
    float length = Length(v);
    if (length == 0.0f) return;
    v = v * (1.0f / length);
    float d = Dot(v, GetR(cam->Up));
    SetR(cam->Dof, v);
    // 0.707 is the cosine of 45 degrees. Farther than that from the Up line, the old Up gives a
    // well-defined right axis; nearer, their cross product would shrink towards zero.
    if (d > -0.707f && d < 0.707f) {
        SetR(cam->Right, Cross(GetR(cam->Up), GetR(cam->Dof)));
        SetR(cam->Up, Cross(GetR(cam->Dof), GetR(cam->Right)));
    } else {
        // Looking almost along Up: the right axis leads.
        SetR(cam->Up, Cross(GetR(cam->Dof), GetR(cam->Right)));
        SetR(cam->Right, Cross(GetR(cam->Up), GetR(cam->Dof)));
    }
    AlignCamera();
}

// Without a player, Delta is itself the index of the viewed project. With one, it is added to the
// player's first project to choose what the inside view attaches to.
void UpDateView(OrgPlayerStruct* player, int Delta, float dX, float dY, float dZ, LimitFunctionType LimitFunction) {
    int P;
    if (player) {
        P = player->pProjects[0];
    } else {
        P = Delta;
        Delta = 0;
    }
    OrgProjectStruct* cam = Pro[0];
    OrgProjectStruct* T = Pro[P];
    if (P != LastInx) {
        // Filling every slot keeps the jump between two projects from counting as movement; Chase
        // then falls back on Dof.
        for (VertexStruct& slot : FrameList) SetR(slot, GetR(T->Position));
        ChaseFrame = 0;
    }
    const VertexStruct& previous = FrameList[PreviousFrame()];
    bool look = false;
    Vec3 wanted{};

    if (ViewMode == VIEW_INSIDE) {
        Vec3 camVector = (GetR(cam->Position) - GetR(T->Position)) - GetR(previous) + GetR(T->Position);
        // The same offset as CurrentOffset. With a radius of 10, the camera counts as inside once
        // it is nearer than 7 units.
        if (hasBecomeInside == 0 && Length(camVector) >= 0.7f * T->RadiusR) {
            // Fly in toward the body.
            OutsideView(cam, T, 1.0f, 0.0f, 0.0f, {}, &wanted);
            SetR(cam->Position, wanted);
            SetSpeed(cam, T->Speed);
            look = true;
        } else {
            hasBecomeInside = 1;
            Vec3 u = GetR(T->Speed);
            float speed = Length(u);
            u = speed > 0.0f ? u * (1.0f / speed) : Vec3{};
            float a = Dot(u, GetR(T->Acceleration));
            AttachProject(0, P + Delta, dX, dY, dZ);
            // The eye sways with the body's acceleration and turning.
            VertexStruct axis = cam->Right;
            RotateProject(cam, nullptr, &axis, a * -0.000166667f);
            // Read again after each turn, since the previous one has moved the camera's axes.
            axis = cam->Dof;
            RotateProject(cam, nullptr, &axis, T->Speed.PY * (1.0f / 30.0f));
            axis = cam->Up;
            RotateProject(cam, nullptr, &axis, T->Speed.PY * (1.0f / 30.0f));
            axis = cam->Right;
            RotateProject(cam, nullptr, &axis, T->Speed.PX * 0.1f);
            SetSpeed(cam, T->Speed);
        }
    } else {
        hasBecomeInside = 0;
        if (LastView == VIEW_INSIDE) {
            // Out of the body: start at its position, backed off by its last move.
            float L = Length(GetR(T->Position) - GetR(previous));
            SetR(cam->Position, GetR(T->Position) - GetR(T->Dof) * (L * 1.5f));
            SetSpeed(cam, T->Speed);
        }
        switch (ViewMode) {
            case VIEW_BEHINDCHASE:
            case VIEW_FRONTCHASE:
                Chase(cam, T, ViewMode == VIEW_BEHINDCHASE ? -CameraDistance : CameraDistance, &wanted);
                SetR(cam->Position, wanted);
                SetSpeed(cam, T->Speed);
                look = true;
                break;
            case VIEW_OUTSIDE:
                OutsideView(cam, T, CameraDistance * 60.0f, YawEnd, PitchEnd, {}, &wanted);
                SetR(cam->Position, wanted);
                SetSpeed(cam, T->Speed);
                look = true;
                break;
            case VIEW_FOLLOWFLYBY:
                // The point is chosen once per request and then stays fixed in the world, so the
                // project passes it while the camera keeps aiming at the project.
                if (NewView == 1) FollowFlyBy(T);
                SetR(cam->Position, InterpolatePosWithCamera(GetR(FlyByWantedCamPos), GetR(cam->Position)));
                SetSpeed(cam, FlyByWantedCamSpeed);
                look = true;
                break;
            case VIEW_FRONTFLYBY:
                if (NewView == 1) {
                    BehindFlyBy(T);
                    FlyByWantedCamDir = FlyByWantedCamPos;
                }
                SetR(cam->Position, InterpolatePosWithCamera(GetR(FlyByWantedCamPos), GetR(cam->Position)));
                SetSpeed(cam, FlyByWantedCamSpeed);
                // Facing the destination until it is reached, then keeping that orientation.
                if (Length(GetR(cam->Position) - GetR(FlyByWantedCamPos)) > 5.0f) {
                    Vec3 to = GetR(FlyByWantedCamDir) - GetR(cam->Position);
                    LookAtProject(0, to.x, to.y, to.z, 0);
                }
                break;
            default:
                break;
        }
    }
    // Called between moving and aiming, so that if it shifts the camera, the aim below starts from
    // the final position.
    if (LimitFunction) LimitFunction();
    if (look) LookAtProject(P, 0.0f, 0.0f, 0.0f, 0);

    SetR(FrameList[ChaseFrame], GetR(T->Position));
    if (++ChaseFrame >= VIEW_FRAMES) ChaseFrame = 0;
    LastInx = P;
    LastView = ViewMode;
    NewView = 0;
}

void UpdateViewReplay() {}
