#include "Tessary/actors/RedHit.h"

#include <algorithm>
#include <cmath>

#include "3dcode/3Dext.h"
#include "3dcode/3Dlinking.h"
#include "3dcode/3dload.h"
#include "3dcode/Camera.h"
#include "3dcode/Collide.h"
#include "3dcode/View.h"
#include "Network/MultiPlayer.h"
#include "Network/Players.h"
#include "Script/Scrinst.h"
#include "Script/Screxec.h"
#include "Sound/Sound.h"
#include "Tessary/Kv_tsy.h"
#include "Tessary/actors/Red.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/combat/Blood.h"
#include "Tessary/combat/Effects.h"
#include "system/Fatal.h"

namespace {

int LofDI = -1;
int PlayHit = 0;

// Damage that kills at once: a deadly fall, being run over, a head shot.
constexpr int DEADLY = 1000;
constexpr float DEADLY_FALL = 30.0f;        // squared impact speed on the landscape
constexpr float RUN_OVER_SPEED = -2.0f;     // closing speed of a vehicle
constexpr float HEAD_SHOT_Y = -3.0f;        // hit location above the body's centre
constexpr float FALL_HEIGHT = -13.0f;       // body above its shadow for "TouchedGround"
constexpr int TYPE_ZEPPELIN = 25;

const char* const DieSounds[3] = {"SOUNDS\\CHARFX\\RED\\GRDIES1.wav", "SOUNDS\\CHARFX\\RED\\GRDIES2.wav",
                                  "SOUNDS\\CHARFX\\RED\\GRDIES3.wav"};
const char* const HitSounds[3] = {"SOUNDS\\CHARFX\\RED\\GRHIT1.wav", "SOUNDS\\CHARFX\\RED\\GRHIT2.wav",
                                  "SOUNDS\\CHARFX\\RED\\GRHIT3.wav"};

bool IsAnimal(int type) { return type == 9 || type == 14 || type == 46; }
bool IsPerson(const OrgPlayerStruct* p) { return p && !(p->Flags & PLAYER_VEHICLE); }

VertexStruct WorldPosition(const OrgProjectStruct* p) {
    VertexStruct at = p->Position;
    AddMotherPosition(p, &at);
    return at;
}

// A moving vehicle closing in on the body. Coinciding positions give no direction
// and so no run-over.
bool RunsOver(const OrgPlayerStruct* vehicle, const OrgProjectStruct* body) {
    const OrgProjectStruct* v = Pro[vehicle->pProjects[0]];
    VertexStruct at = WorldPosition(v), me = WorldPosition(body);
    float dx = at.RX - me.RX, dy = at.RY - me.RY, dz = at.RZ - me.RZ;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0f)) return false;
    float closing = (v->Speed.RX * dx + v->Speed.RY * dy + v->Speed.RZ * dz) / length;
    return closing < RUN_OVER_SPEED;
}

int ReactionFor(const OrgProjectStruct* body, const OrgProjectStruct* other, const VertexStruct* at) {
    float same = body->Dof.RX * other->Dof.RX + body->Dof.RY * other->Dof.RY + body->Dof.RZ * other->Dof.RZ;
    if (same > 0.0f) return 46;  // from behind
    float side = at->PX * body->Right.RX + at->PY * body->Right.RY + at->PZ * body->Right.RZ;
    bool low = at->PY >= 0.0f;
    if (side < -0.5f) return low ? 51 : 49;
    if (side > 0.5f) return low ? 50 : 48;
    return 47;
}

int DeathFor(int reaction) {
    switch (reaction) {
        case 46: return 54;
        case 48: return 55;
        case 50: return 57;
        case 51: return 58;
        case 52: return gPacketCounter % 2 == 0 ? 52 : 53;
        default: return 56;
    }
}

// A damage amount as an int, for amounts from scripts and peers too.
int Truncated(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(value);
}

int16_t ClampedHealth(long long value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

}  // namespace

int HitReaction(const OrgProjectStruct* Project, const OrgProjectStruct* Other, const VertexStruct* HitLocation) {
    return ReactionFor(Project, Other, HitLocation);
}

int RedHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
           VertexStruct* HitNormal) {
    (void)HitNormal;
    OrgPlayerStruct* me = Project->Player;
    if (!me) {
        Error("Player is NULL in CharacterHit");
        return 1;
    }
    if (me->Health < 1) return 1;
    int result = 1;
    int reaction = -1;
    int damage;
    bool collision = Other && HitLocation;

    if (!collision) {
        damage = Truncated(SqrHitSpeed);
    } else {
        if ((Other->Type & 3) == 3) return 1;
        if (LofDI == -1) LofDI = GetDataIndex("lof");
        if (Other->DataIndex == LofDI) return 0;

        const OrgProjectStruct* shadow = Project->ShadowProject;
        if (gPacketCounter % 32 == 0 && shadow && Project->Position.RY - shadow->Position.RY < FALL_HEIGHT &&
            me->nProjects > RED_HAND) {
            ScriptInstanceStruct* instance = Pro[me->pProjects[RED_HAND]]->pScriptInstance;
            if (instance)
                if (FuncInfoStruct* f = FindFunction("TouchedGround", instance->ScriptCode))
                    CallScriptOne(instance, f, static_cast<float>(Project->ProInx));
        }

        damage = Other->HitDamage;
        if (Other->ProInx == gLandScape) {
            if (SqrHitSpeed > DEADLY_FALL) damage = DEADLY;
            CheckWaterEffects(Project, HitLocation, SqrHitSpeed);
        } else {
            me->Flags |= PLAYER_HIT;
        }
        if (Other->Player && !(Other->Type & 3)) {
            const OrgPlayerStruct* actor = Other->Player;
            if ((actor->Flags & PLAYER_VEHICLE) && actor->Type != TYPE_ZEPPELIN && RunsOver(actor, Project))
                damage = DEADLY;
            if (IsAnimal(actor->Type) && actor->Health > 0) damage = 1;  // a bite
        }
        if (Other->Type & 1) {
            if (damage < 1) return 1;
            result = 0;  // the shot is not bounced
            if (RespawnPlayersOn == 1 && HitLocation->PY < HEAD_SHOT_Y) {
                damage = DEADLY;
                reaction = 52;
            }
        }
    }
    if (damage < 1) return result;

    CheckOkToHurtRed(me, Other, damage);
    if (collision && damage != DEADLY) reaction = ReactionFor(Project, Other, HitLocation);

    bool burning = (Project->Flag & PRO_LIGHT) != 0;
    int state = reaction;
    if (me->Health < 1) {
        Project->ExplodeFunction = nullptr;
        state = DeathFor(reaction);
    } else if (burning) {
        state = -1;
    }
    if (collision && !burning && !(pPlayers && localPlayer >= 0 && localPlayer < nPlayers && pPlayers[localPlayer] == me && IsViewInside())) {
        VertexStruct at = Project->Position;
        at.RX += HitLocation->PX, at.RY += HitLocation->PY, at.RZ += HitLocation->PZ;
        if (PlayInfo()->GameType == 0 || Length2Camera(&at) == 0) {
            AddBlood(&at, 3.0f);
            AddEvenMoreBlood(&at);
        }
    }

    if (state != -1 && me->StateLower != 11 && me->StateLower != 12) SetState(me, state);
    return result;
}

void CheckOkToHurtRed(OrgPlayerStruct* me, OrgProjectStruct* Other, int Damage) {
    OrgPlayerStruct* attacker = nullptr;
    if (nPlayers > 1 && Other && Other->Player) {
        attacker = Other->Player;
        if (attacker->Flags & PLAYER_VEHICLE) {
            // The crew member of a vehicle.
            for (int i = 0; i < Other->nChilds; ++i) {
                OrgPlayerStruct* crew = Other->pChilds[i]->Player;
                if (IsPerson(crew)) {
                    attacker = crew;
                    break;
                }
            }
        }
    }
    if (IsPerson(attacker) && PlayInfo()->MultiplayType != 0 && (attacker->Color & 1) == (me->Color & 1)) return;
    ChangePtrPlayerHealth(me, -Damage);
    // A kill is scored for a person (ChangePlayerStatus(attacker, no name, 1, 0))
    // with the multiplayer rules' score lines.
}

void ChangePtrPlayerHealth(OrgPlayerStruct* me, int Value) {
    OrgProjectStruct* body = Pro[me->pProjects[0]];
    if (body->Flag & PRO_CAMERALOCKED) return;
    if (GodMode == 1 && Value < 0) return;
    if (me->Health <= 0) return;
    if (Value >= 0) {
        // Healing makes no sound.
        me->Health = ClampedHealth(std::min<long long>(100, static_cast<long long>(me->Health) + Value));
        return;
    }
    if (me->ArmorAbsorbs > 0.0f) {
        int d = Truncated(static_cast<float>(Value) * me->ArmorAbsorbs);
        long long armour = static_cast<long long>(me->Armor) + d;
        if (armour < 0) {
            armour = 0;
            me->ArmorAbsorbs = 0.0f;
        }
        me->Armor = ClampedHealth(armour);
        me->Health = ClampedHealth(static_cast<long long>(me->Health) + d);
    } else {
        me->Health = ClampedHealth(static_cast<long long>(me->Health) + Value);
    }
    if (me->Health < 1) {
        me->Health = 0;
        PlayFX(DieSounds[FetchRandom() * 3 / 32768], body, 0.7f, 0.3f, 0);
        if (body->Mother) ForceChangeVehicle(me, nullptr, 1);
        // A death is counted (ChangePlayerStatus(me, no name, 0, 1)) with the
        // multiplayer rules' score lines.
        return;
    }
    if (PlayHit == 0) {
        PlayFX(HitSounds[FetchRandom() * 3 / 32768], body, 0.7f, 0.3f, 0);
        PlayHit = 3;
    } else {
        --PlayHit;
    }
}

void ChangePlayerHealth(int PlayerNr, int Value) {
    if (PlayerNr < 0 || PlayerNr >= nPlayers || !pPlayers || !pPlayers[PlayerNr]) {
        Error("ChangePlayerHealth(%d,%d)", PlayerNr, Value);
        return;
    }
    ChangePtrPlayerHealth(pPlayers[PlayerNr], Value);
}

void ResetRedHitForTest() {
    LofDI = -1;
    PlayHit = 0;
}
