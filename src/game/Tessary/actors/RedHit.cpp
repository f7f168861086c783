/*
 * Turns a contact or a direct damage call on the player's body into lost health, blood and a
 * forced state. RedHit settles the damage and a first reaction, CheckOkToHurtRed applies team play
 * and credits the kill, and ChangePtrPlayerHealth alters health and armour. RedHit reads Health
 * again after that chain, so the damage must be applied before a reaction or a death is chosen.
 * Damage is positive until CheckOkToHurtRed negates it.
 */
#include "game/Tessary/actors/RedHit.h"

#include <algorithm>
#include <cmath>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/View.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/PersonHit.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Blood.h"
#include "game/Tessary/combat/Effects.h"
#include "system/Fatal.h"

namespace {

// Hits left to pass in silence, shared by all players: a cry sets it to 3, so hits 1, 5 and 9 are
// heard.
int PlayHit = 0;

constexpr int DEADLY = DEADLY_DAMAGE;
constexpr float DEADLY_FALL = 30.0f;        // squared impact speed on the landscape
// Negative because Y grows downwards: a body above its shadow has the smaller RY.
constexpr float FALL_HEIGHT = -13.0f;       // body above its shadow for "TouchedGround"
constexpr int TYPE_ZEPPELIN = 25;

const char* const DieSounds[3] = {"SOUNDS\\CHARFX\\RED\\GRDIES1.wav", "SOUNDS\\CHARFX\\RED\\GRDIES2.wav",
                                  "SOUNDS\\CHARFX\\RED\\GRDIES3.wav"};
const char* const HitSounds[3] = {"SOUNDS\\CHARFX\\RED\\GRHIT1.wav", "SOUNDS\\CHARFX\\RED\\GRHIT2.wav",
                                  "SOUNDS\\CHARFX\\RED\\GRHIT3.wav"};

bool IsAnimal(int type) { return type == 9 || type == 14 || type == 46; }
bool IsPerson(const OrgPlayerStruct* p) { return p && !(p->Flags & PLAYER_VEHICLE); }

}  // namespace

int RedHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
           VertexStruct* HitNormal) {
    (void)HitNormal;
    OrgPlayerStruct* me = Project->Player;
    if (!me) {
        Error("Player is NULL in CharacterHit");
        return 1;
    }
    // A dead body takes no more hits, so its death is neither forced nor scored again.
    if (me->Health < 1) return 1;
    int result = 1;
    int reaction = -1;
    int damage;
    bool collision = Other && HitLocation;

    // Without a partner and a place this is a direct damage call, and SqrHitSpeed carries the
    // damage itself instead of a speed.
    if (!collision) {
        damage = DamageAmount(SqrHitSpeed);
    } else {
        // Here -1 means that the contact may do damage; any other value is the final answer to the
        // collision response.
        if (int answer = ContactWithoutDamage(Other); answer != -1) return answer;

        const OrgProjectStruct* shadow = Project->ShadowProject;
        // The script hears of a landing only when the contact falls on a tick divisible by 32. The
        // nProjects test guards the read of the hand's entry.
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
        // A harmless shot leaves with 1 before any reaction; a damaging one makes the result 0. In
        // respawn play a high hit kills and asks for reaction 52.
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
    // Deadly damage keeps the reaction found so far, 52 for a head shot or else -1, and DeathFor
    // picks the death from it.
    if (collision && damage != DEADLY) reaction = HitReaction(Project, Other, HitLocation);

    bool burning = (Project->Flag & PRO_LIGHT) != 0;
    int state = reaction;
    if (me->Health < 1) {
        Project->ExplodeFunction = nullptr;
        state = DeathFor(reaction);
    } else if (burning) {
        state = -1;
    }
    if (collision && !burning && !(LocalPlayer() == me && IsViewInside())) {
        // HitLocation is relative to the body, so its world position is the sum of both.
        VertexStruct at = Project->Position;
        at.RX += HitLocation->PX, at.RY += HitLocation->PY, at.RZ += HitLocation->PZ;
        if (PlayInfo()->GameType == 0 || Length2Camera(&at) == 0) BleedAt(Project, HitLocation);
    }

    if (state != -1 && me->StateLower != 11 && me->StateLower != 12) SetState(me, state);
    return result;
}

void CheckOkToHurtRed(OrgPlayerStruct* me, OrgProjectStruct* Other, int Damage) {
    OrgPlayerStruct* attacker = nullptr;
    if (nPlayers > 1 && Other && Other->Player) {
        attacker = Other->Player;
        // A vehicle's hit is credited to the first person among its children. With nobody aboard
        // the attacker stays the vehicle, which has no team and scores nothing.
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
    // The lowest bit of Color is the team: 1 and 3 are friends, 0 and 1 are not. In team play this
    // also spares players their own shots.
    if (IsPerson(attacker) && PlayInfo()->MultiplayType != 0 && (attacker->Color & 1) == (me->Color & 1)) return;
    ChangePtrPlayerHealth(me, -Damage);
    // A kill is scored; one's own death by one's own hand takes a kill away.
    if (me->Health < 1 && IsPerson(attacker)) ChangePlayerStatus(attacker, nullptr, attacker == me ? -1 : 1, 0);
}

void ChangePtrPlayerHealth(OrgPlayerStruct* me, int Value) {
    OrgProjectStruct* body = Pro[me->pProjects[0]];
    if (body->Flag & PRO_CAMERALOCKED) return;
    if (GodMode == 1 && Value < 0) return;
    if (me->Health <= 0) return;
    // The sum is made in long long so that a huge Value cannot overflow; 90 healed by 25 stops at
    // 100.
    if (Value >= 0) {
        // Healing makes no sound.
        me->Health = ClampedHealth(std::min<long long>(100, static_cast<long long>(me->Health) + Value));
        return;
    }
    if (me->ArmorAbsorbs > 0.0f) {
        // The reduced damage is taken from armour and health alike. If -40 at 0.5 comes to -20,
        // armour 30 drops to 10 and health 100 to 80. Armour driven below zero stops absorbing
        // from the next hit on.
        int d = DamageAmount(static_cast<float>(Value) * me->ArmorAbsorbs);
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
        // Scales a random number from 0 to 32767 to an index from 0 to 2; 20000 gives 1.
        PlayFX(DieSounds[FetchRandom() * 3 / 32768], body, 0.7f, 0.3f, 0);
        if (body->Mother) ForceChangeVehicle(me, nullptr, 1);
        // Only the death is counted here; the kill is credited by CheckOkToHurtRed once this
        // returns.
        ChangePlayerStatus(me, nullptr, 0, 1);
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
    ResetPersonHitForTest();
    PlayHit = 0;
}
