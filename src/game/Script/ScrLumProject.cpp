// Built-ins: projects, motion, damage and look.
//
// Each pops its arguments (the last first), checks the project indices and calls
// the engine, the effects or the damage code. A project argument of -1 is the
// calling instance's own project. A project that does not exist or is not in use,
// or an axis outside 0..2, is logged and the call does nothing (results keep
// their values).
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/ScrLum.h"
#include "game/Script/ScrLumProject.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"
#include "system/Fatal.h"

namespace {

// NULL stands for no instance as well as for an instance without a project.
OrgProjectStruct* Caller(ScriptInstanceStruct* in) { return in ? in->pProject : nullptr; }

// The project of an index popped off the stack, -1 standing for the caller's
// own when allowed; NULL (logged) for none.
OrgProjectStruct* Resolve(ScriptInstanceStruct* in, int index, const char* builtin, bool callerShorthand = true) {
    // With the shorthand off, -1 fails the range test below and is logged like any other bad
    // index.
    if (index == -1 && callerShorthand) {
        if (OrgProjectStruct* p = Caller(in)) return p;
    } else if (index >= 0 && index < PMax && (Pro[index]->Flag & PRO_INUSE)) {
        return Pro[index];
    }
    std::printf("%s(): project %d is not in use, call ignored\n", builtin, index);
    return nullptr;
}

// Always takes one value off the stack, whether or not it names a project.
OrgProjectStruct* PopProject(ScriptInstanceStruct* in, const char* builtin, bool callerShorthand = true) {
    return Resolve(in, PopStackInt(), builtin, callerShorthand);
}

float PopFloat() { return PopStackValue(nullptr); }

// The axis of a selector 0 Dof, 1 Up, 2 Right; NULL (logged) for another.
VertexStruct* Axis(OrgProjectStruct* p, int axis, const char* builtin) {
    // Returns the address inside the project, so LUMSetProVect can write through it and
    // LUMGetProVect can read.
    switch (axis) {
        case 0: return &p->Dof;
        case 1: return &p->Up;
        case 2: return &p->Right;
        default:
            std::printf("%s(): axis %d is none of 0, 1, 2, call ignored\n", builtin, axis);
            return nullptr;
    }
}

// Shared by yaw, pitch and roll, which differ just in the axis member they pass. The axis is the
// caller's, not that of the project being turned, so a script can swing another project about its
// own directions.
void Turn(ScriptInstanceStruct* in, const char* builtin, VertexStruct OrgProjectStruct::*axis) {
    float angle = PopFloat();
    OrgProjectStruct* p = PopProject(in, builtin);
    OrgProjectStruct* me = Caller(in);
    if (!p || !me) return;
    VertexStruct about = me->*axis;  // taken before the turn moves it
    RotateProject(p, nullptr, &about, angle);
}

template <class F>
void ForEveryFace(OrgProjectStruct* p, F f) {
    // The three objects are the project's levels of detail, and a missing one is skipped. Objects
    // that are not loaded are silently passed over, so users of this call GetObjects first.
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) f(o->OrgpFaces[i]);
    }
}

// Any value other than zero sets the bit, negative ones included.
void SetFlagBit(OrgProjectStruct* p, uint32_t bit, float value) {
    if (value == 0.0f)
        p->Flag &= ~bit;
    else
        p->Flag |= bit;
}

// Has the shape that AddFuncEvent needs, a function taking one int. LUMReplaceProject queues it to
// free the caller's project later.
void FreeProjectByIndex(int index) {
    if (index >= 0 && index < PMax) FreeProject(Pro[index]);
}

// Tells LUMExplode and LUMDestroy whether to go through the project's own handler or through the
// general Explode.
bool IsVehicleWithHandler(const OrgProjectStruct* p) {
    return p->Player && (p->Player->Flags & PLAYER_VEHICLE) && p->ExplodeFunction;
}

}  // namespace

// --- projects ----------------------------------------------------------------

void LUMGetProject(ScriptInstanceStruct*) {
    // The result variable lies below the arguments here, so it is popped last, unlike in most
    // built-ins of this file.
    int flags = PopStackInt();
    const char* name = PopStackString();
    int result = PopResultVariable();
    int k = GetProject(name, flags);
    SetScriptResult(result, static_cast<float>(k));
}

// Brings in a new project at the caller's place and with its axes, then retires the caller.
void LUMReplaceProject(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    const char* name = PopStackString();
    OrgProjectStruct* me = Caller(in);
    if (!me) return;
    int k = GetProject(name, 0);
    OrgProjectStruct* p = Pro[k];
    // Copies the place alone. Speed and the other state of the caller are not carried over.
    p->Position.RX = me->Position.RX, p->Position.RY = me->Position.RY, p->Position.RZ = me->Position.RZ;
    SetR(p->Dof, GetR(me->Dof));
    SetR(p->Up, GetR(me->Up));
    SetR(p->Right, GetR(me->Right));
    // The replacement is made to stand still: neither moving nor rotating, whatever its data says.
    // SetCollisionFlags follows each change of the flags.
    p->Flag &= ~PRO_MOVES;
    SetCollisionFlags(p);
    p->Flag &= ~PRO_ROTATES;
    SetCollisionFlags(p);
    // The axes were written directly, so the rotation state has to be brought in line with them
    // afterwards.
    ResetDetectRotated(p);
    // The caller's own instance goes on running: its project goes at the tick's end.
    AddFuncEvent(gPacketCounter, FreeProjectByIndex, me->ProInx);
    // The result is the index of the replacement; the caller's own index is on its way out.
    SetScriptResult(result, static_cast<float>(k));
}

// Looks for a numbered project under two spellings: "door" with 7 tries "door.7" and then
// "door.07". A negative number makes the first try use the bare name.
void LUMGetProjectNr(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    int number = PopStackInt();
    const char* name = PopStackString();
    char full[256];
    int n = number >= 0 ? std::snprintf(full, sizeof full, "%s.%d", name, number)
                        : std::snprintf(full, sizeof full, "%s", name);
    // snprintf returns the length the text needed, so a value of 256 or more means it was cut
    // short. A cut name is not looked up, as it could match the wrong project.
    int k = n > 0 && n < static_cast<int>(sizeof full) ? FindProjectIndex(full) : -1;
    if (k < 0) {
        n = std::snprintf(full, sizeof full, "%s.0%d", name, number);
        if (n > 0 && n < static_cast<int>(sizeof full)) k = FindProjectIndex(full);
    }
    if (k < 0) {
        Error("LUMGetProjectNr()");
        return;
    }
    SetScriptResult(result, static_cast<float>(k));
}

// Reads the number at the start of the name's extension, so "07" gives 7 and "12a" gives 12.
void LUMGetProjectExtNr(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMGetProjectExtNr");
    if (!p) return;
    const char* ext = FindProjectNameExtension(p->ProInx);
    if (!ext) {
        Error("LUMGetProjectExtNr() error");
        return;
    }
    int value = 0;
    // sscanf returns the count of converted fields, so anything but 1 means that the extension
    // does not begin with a number.
    if (std::sscanf(ext, "%d", &value) != 1) {
        Error("LUMGetProjectExtNr() error, sscanf()");
        return;
    }
    SetScriptResult(result, static_cast<float>(value));
}

void LUMGetMyProjectInx(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    if (OrgProjectStruct* me = Caller(in)) SetScriptResult(result, static_cast<float>(me->ProInx));
}

void LUMGetDataIndex(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    const char* name = PopStackString();
    SetScriptResult(result, static_cast<float>(GetDataIndex(name)));
}

void LUMGetProDataIndex(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    // The shorthand is off, so -1 is logged and refused instead of meaning the caller.
    if (OrgProjectStruct* p = PopProject(in, "LUMGetProDataIndex", false))
        SetScriptResult(result, static_cast<float>(p->DataIndex));
}

// The child is the later argument and therefore popped first. Both are popped before either is
// judged, which keeps the stack in step.
void LUMAddChild(ScriptInstanceStruct* in) {
    OrgProjectStruct* child = PopProject(in, "LUMAddChild");
    OrgProjectStruct* mother = PopProject(in, "LUMAddChild");
    if (!child || !mother) return;
    // GetPlayerNr climbs Mother links until there are none left, so a project linked to itself
    // would keep it going forever.
    if (child == mother) {
        std::printf("LUMAddChild(): project %d cannot be its own child\n", child->ProInx);
        return;
    }
    AddChildToProject(mother, child);
}

void LUMRemoveChild(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = PopProject(in, "LUMRemoveChild");
    // A project without a mother is left alone without a message.
    if (p && p->Mother) RemoveChildFromProject(p->Mother, p);
}

// A project that hangs on nothing gives -1, which is a valid answer and not an error.
void LUMGetMother(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMGetMother");
    if (!p) return;
    SetScriptResult(result, p->Mother ? static_cast<float>(p->Mother->ProInx) : -1.0f);
}

// The lifetime is kept as a start and a length in counts of gPacketCounter, at 36.4 to the second:
// 2 seconds make 72.8, stored as 72.
void LUMSetTTL(ScriptInstanceStruct* in) {
    float seconds = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMSetTTL");
    if (!p) return;
    p->EventStart = gPacketCounter;
    p->EventLength = TruncateScriptValue(seconds * 36.4f);
    SetCollisionFlags(p);
}

// One selector picks a field, a flag bit or a handler. For the flag selectors zero clears the bit
// and any other value sets it.
void LUMSetProjectVars(ScriptInstanceStruct* in) {
    float value = PopFloat();
    int selector = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMSetProjectVars");
    if (!p) return;
    switch (selector) {
        case 0: p->GravityModifier = value; break;
        case 1: SetFlagBit(p, PRO_MOVES, value); break;
        case 2: SetFlagBit(p, PRO_ROTATES, value); break;
        case 3: SetFlagBit(p, PRO_HITLAND, value); break;
        case 4: SetFlagBit(p, PRO_HITOBJECTS, value); break;
        case 5: SetFlagBit(p, PRO_NOIMPULSE, value); break;
        // The value is not looked at here: this selector always turns the glow on.
        case 6: ProjectGlowing(p->ProInx); break;
        case 7: p->InstanceModifier = value; break;
        case 8:
            SetFlagBit(p, PRO_WORLDITEM, value);
            // The highlight is added when the flag is set, and clearing the flag does not call for
            // its removal.
            if (value != 0.0f) HighlightItem(p->ProInx);
            break;
        case 9: p->Mass = value; break;
        // Switching off removes the handler just when it is still this one, so a handler installed
        // by something else survives. Selector 20 follows the same rule.
        case 10:
            if (value != 0.0f)
                p->ExplodeFunction = CrushedByVehicle;
            else if (p->ExplodeFunction == CrushedByVehicle)
                p->ExplodeFunction = nullptr;
            break;
        case 11: SetFlagBit(p, PRO_DESTRUCTIBLE, value); break;
        case 12: SetFlagBit(p, PRO_VISIBLE, value); break;
        case 13: SetFlagBit(p, PRO_SKY, value); break;
        case 14: SetFlagBit(p, PRO_ONESHOT, value); break;
        // Switching on sets handler, damage, type and body flag as a group. Switching off clears
        // the handler whichever it is, and leaves HitDamage at its last value.
        case 15:
            if (value != 0.0f) {
                p->ExplodeFunction = Explode;
                p->HitDamage = 50;
                p->Type = 3;
                p->Flag |= PRO_BODY;
            } else {
                p->ExplodeFunction = nullptr;
                p->Type = 0;
                p->Flag &= ~PRO_BODY;
            }
            break;
        case 16: SetFlagBit(p, PRO_INDESTRUCTIBLE, value); break;
        // The field holds 8 bits, so the value should lie in 0 to 255.
        case 17: p->WeaponType = static_cast<uint8_t>(TruncateScriptValue(value)); break;
        case 18: RemoveTransparentFaces(p, TruncateScriptValue(value)); break;
        // Type follows the value: 1 for a project that does damage, 0 for one that does none.
        case 19:
            p->HitDamage = static_cast<int16_t>(TruncateScriptValue(value));
            p->Type = value != 0.0f ? 1 : 0;
            break;
        case 20:
            if (value != 0.0f)
                p->ExplodeFunction = TreeExplodeFunction;
            else if (p->ExplodeFunction == TreeExplodeFunction)
                p->ExplodeFunction = nullptr;
            break;
        case 21: p->Health = static_cast<int16_t>(TruncateScriptValue(value)); break;
        default: break;
    }
    // Runs after each selector, since many of them change the flags that the collision code goes
    // by.
    SetCollisionFlags(p);
}

// --- motion ------------------------------------------------------------------

void LUMSetPosition(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    if (OrgProjectStruct* p = PopProject(in, "LUMSetPosition")) PlaceProject(p, x, y, z);
}

void LUMGetPosition(ScriptInstanceStruct* in) {
    // Result variables come off the stack in reverse as well, so z is popped first.
    int vz = PopResultVariable(), vy = PopResultVariable(), vx = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMGetPosition");
    if (!p) return;
    // The place is given in the world, so a child reports where it really is and not its offset
    // from its mother.
    VertexStruct w = WorldPosition(p);
    SetScriptResult(vx, w.RX);
    SetScriptResult(vy, w.RY);
    SetScriptResult(vz, w.RZ);
}

void LUMMoveProject(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    if (OrgProjectStruct* p = PopProject(in, "LUMMoveProject")) MoveProject(p, x, y, z);
}

// Puts a project at an offset from a reference and turns it the same way. The offset is measured
// along the reference's axes, so it follows the reference as that turns.
void LUMAlignProject(ScriptInstanceStruct* in) {
    float dz = PopFloat(), dy = PopFloat(), dx = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMAlignProject");
    OrgProjectStruct* ref = PopProject(in, "LUMAlignProject");
    if (!p || !ref) return;
    // Starts from the world position, so a reference that is itself a child still gives the right
    // spot.
    Vec3 at = GetR(WorldPosition(ref)) + InProjectAxes(ref, {dx, dy, dz});
    PlaceProject(p, at.x, at.y, at.z);
    SetR(p->Dof, GetR(ref->Dof));
    SetR(p->Up, GetR(ref->Up));
    SetR(p->Right, GetR(ref->Right));
    // Needed because the three axes were overwritten directly and not through RotateProject.
    ResetDetectRotated(p);
}

// The three turns use the caller's Up, Right and Dof in that order.
void LUMYawProject(ScriptInstanceStruct* in) { Turn(in, "LUMYawProject", &OrgProjectStruct::Up); }
void LUMPitchProject(ScriptInstanceStruct* in) { Turn(in, "LUMPitchProject", &OrgProjectStruct::Right); }
void LUMRollProject(ScriptInstanceStruct* in) { Turn(in, "LUMRollProject", &OrgProjectStruct::Dof); }

void LUMSetSpeed(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    // Writes the R part of Speed, the linear motion. The P part, which LUMSetAbsAngSpeed writes,
    // is left as it is.
    if (OrgProjectStruct* p = PopProject(in, "LUMSetSpeed")) SetR(p->Speed, x, y, z);
}

// Changes one component and keeps the other two. A component outside 0 to 2 is ignored without a
// log line.
void LUMSetSpeedVar(ScriptInstanceStruct* in) {
    float value = PopFloat();
    int component = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMSetSpeedVar");
    if (!p) return;
    if (component == 0) p->Speed.RX = value;
    if (component == 1) p->Speed.RY = value;
    if (component == 2) p->Speed.RZ = value;
}

void LUMReadSpeed(ScriptInstanceStruct* in) {
    int vz = PopResultVariable(), vy = PopResultVariable(), vx = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMReadSpeed");
    if (!p) return;
    SetScriptResult(vx, p->Speed.RX);
    SetScriptResult(vy, p->Speed.RY);
    SetScriptResult(vz, p->Speed.RZ);
}

void LUMSetAngularSpeed(ScriptInstanceStruct* in) {
    float c = PopFloat(), b = PopFloat(), a = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMSetAngularSpeed");
    if (!p) return;
    // The three rates are taken about the project's own Right, Up and Dof and summed into one
    // world vector: 1, 0, 0 gives exactly Right. LUMSetAbsAngSpeed stores its vector without this
    // conversion.
    SetP(p->Speed, GetR(p->Right) * a + GetR(p->Up) * b + GetR(p->Dof) * c);
}

void LUMSetAbsAngSpeed(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    if (OrgProjectStruct* p = PopProject(in, "LUMSetAbsAngSpeed")) SetP(p->Speed, x, y, z);
}

void LUMApplyForce(ScriptInstanceStruct* in) {
    float fz = PopFloat(), fy = PopFloat(), fx = PopFloat();
    // The point of attack lies under the force on the stack, so the force has to be popped first.
    float pz = PopFloat(), py = PopFloat(), px = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMApplyForce");
    if (!p) return;
    VertexStruct at = AsR({px, py, pz}), force = AsR({fx, fy, fz});
    ApplyForce(p, &at, &force);
}

void LUMGetProVect(ScriptInstanceStruct* in) {
    int vz = PopResultVariable(), vy = PopResultVariable(), vx = PopResultVariable();
    int axis = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMGetProVect");
    if (!p) return;
    // The axis is checked after everything has been popped, so a bad one leaves the stack in order
    // and the results unchanged.
    const VertexStruct* v = Axis(p, axis, "LUMGetProVect");
    if (!v) return;
    SetScriptResult(vx, v->RX);
    SetScriptResult(vy, v->RY);
    SetScriptResult(vz, v->RZ);
}

void LUMSetProVect(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    int axis = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMSetProVect");
    if (!p) return;
    // The vector is stored as given. It is not scaled to length 1 and the other two axes are not
    // adjusted, so a script has to set a matching trio itself.
    if (VertexStruct* v = Axis(p, axis, "LUMSetProVect")) SetR(*v, x, y, z);
}

void LUMSetDrag(ScriptInstanceStruct* in) {
    // The last argument is the drag on rotation, followed by the drag across Dof and the drag
    // along it.
    float rotation = PopFloat(), across = PopFloat(), along = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMSetDrag");
    if (!p) return;
    p->DragInDof = along;
    p->DragNotDof = across;
    p->DragRotate = rotation;
}

void LUMGetDistance(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    // -1 is refused for this project but accepted for the next one, so the usual call measures
    // from the caller to another project.
    OrgProjectStruct* other = PopProject(in, "LUMGetDistance", false);
    OrgProjectStruct* p = PopProject(in, "LUMGetDistance");
    if (!p || !other) return;
    // Both places are taken in the world, so the distance holds for children of different mothers
    // too.
    SetScriptResult(result, Length(GetR(WorldPosition(p)) - GetR(WorldPosition(other))));
}

void LUMGetLength(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    // The plain length of the vector: 3, 4, 0 gives 5.
    SetScriptResult(result, std::sqrt(x * x + y * y + z * z));
}

void LUMAlignToLand(ScriptInstanceStruct* in) {
    float distance = PopFloat();
    if (OrgProjectStruct* me = Caller(in)) AlignToLand(me, distance);
}

void LUMFetchLandFace(ScriptInstanceStruct* in) {
    if (OrgProjectStruct* p = PopProject(in, "LUMFetchLandFace")) GetLandFace(p, &p->Position);
}

// --- damage ------------------------------------------------------------------

void LUMDamageProject(ScriptInstanceStruct* in) {
    float damage = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMDamageProject");
    if (!p) return;
    // The amount is noted on the project that deals the damage, not on the one that suffers it.
    if (OrgProjectStruct* me = Caller(in)) me->HitDamage = static_cast<int16_t>(TruncateScriptValue(damage));
    // A project without a handler takes no damage from this call. The handler gets the amount with
    // its fraction, while HitDamage holds the truncated number.
    if (p->ExplodeFunction) p->ExplodeFunction(p, nullptr, damage, nullptr, nullptr);
}

// Prepares the project as a strong explosive and then sets it off. The indestructible flag is
// cleared first and is not put back.
void LUMExplode(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = PopProject(in, "LUMExplode");
    if (!p) return;
    p->HitDamage = 100;
    // This bit is set for the explosion and cleared again after it, so it must be in place before
    // either call.
    p->Type |= 2;
    p->Flag &= ~PRO_INDESTRUCTIBLE;
    // A vehicle goes through its own handler with a very large damage, so that its own way of
    // being destroyed runs. Anything else is blown up directly.
    if (IsVehicleWithHandler(p))
        p->ExplodeFunction(p, nullptr, 10000.0f, nullptr, nullptr);
    else
        Explode(p, nullptr, 0.0f, nullptr, nullptr);
    p->Type &= ~2;
}

// Works like LUMExplode but leaves HitDamage and Type as they are, so the blast goes by the
// project's own values. The amount passed to a vehicle's handler differs too.
void LUMDestroy(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = PopProject(in, "LUMDestroy");
    if (!p) return;
    p->Flag &= ~PRO_INDESTRUCTIBLE;
    if (IsVehicleWithHandler(p))
        p->ExplodeFunction(p, nullptr, 9998.0f, nullptr, nullptr);
    else
        Explode(p, nullptr, 0.0f, nullptr, nullptr);
}

void LUMAddFire(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = PopProject(in, "LUMAddFire");
    if (!p) return;
    SetProjectBurning(p);
}

void LUMSetSmoke(ScriptInstanceStruct* in) {
    // Declared in the order of the pops, the last script argument first. The call below puts them
    // back in order.
    int random = PopStackInt(), wait = PopStackInt();
    float density = PopFloat(), size = PopFloat();
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    // Wait and random are cut to 8 bits for AddSmoke, so values from 0 to 255 pass unchanged.
    if (OrgProjectStruct* p = PopProject(in, "LUMSetSmoke"))
        AddSmoke(p, x, y, z, size, density, static_cast<uint8_t>(wait), static_cast<uint8_t>(random), 1, 0);
}

// --- look --------------------------------------------------------------------

void LUMGouraudOn(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = PopProject(in, "LUMGouraudOn");
    if (!p) return;
    // The loop below looks at the loaded objects, so they have to be fetched first.
    GetObjects(p->ProInx);
    // Normals are added just to objects that have none, so a repeated call does not build them
    // twice.
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small})
        if (o && !o->NormalVertices) AddVerticeNormals(o);
}

void LUMAnimateTexture(ScriptInstanceStruct* in) {
    // A project has a single UpdateFunction, so this replaces whatever ran there, and
    // LUMAddAnimation will then report the slot as busy.
    if (OrgProjectStruct* p = PopProject(in, "LUMAnimateTexture")) p->UpdateFunction = AnimateTexture;
}

// Fetches both textures by name and swaps one for the other on this project's faces.
void LUMReplaceTextures(ScriptInstanceStruct* in) {
    const char* newName = PopStackString();
    const char* oldName = PopStackString();
    OrgProjectStruct* p = PopProject(in, "LUMReplaceTextures");
    // The texture function is a pointer that may be unset, in which case nothing is replaced.
    if (!p || !CreateTextureFunc) return;
    void* oldTexture = CreateTextureFunc(oldName, 0);
    void* newTexture = CreateTextureFunc(newName, 0);
    ReplaceTextures(p, oldTexture, newTexture);
}

// Loads the animation and hooks it into the project's update, where AnmUpdateFunction advances it.
void LUMAddAnimation(ScriptInstanceStruct* in) {
    float seconds = PopFloat();
    int looping = PopStackInt();
    int end = PopStackInt();
    int start = PopStackInt();
    const char* file = PopStackString();
    OrgProjectStruct* p = PopProject(in, "LUMAddAnimation");
    if (!p) return;
    int a = LoadAnimation(start, end, file, 1.5f, looping);
    if (a < 0) {
        Error("LUMAddAnimation(): animation %s not found", file);
        return;
    }
    // The slot may already hold another updater, such as AnimateTexture, and that one is kept. The
    // test comes after loading, so a missing file is reported first.
    if (p->UpdateFunction) {
        const char* name = GetStringIndex(p->DataIndex);
        Error("LUMAddAnimation(): Updatefunction for %s is busy", name ? name : "");
        return;
    }
    p->AnimationStart = gPacketCounter;
    AddAnimationToProject(p->ProInx, a);
    // GearRatio[0] serves as storage for the running time in seconds, which AnmUpdateFunction
    // reads back. The project must not use it as a gear ratio meanwhile.
    p->GearRatio[0] = seconds;
    // Set last, when start, animation and duration are in place for the first update.
    p->UpdateFunction = AnmUpdateFunction;
}

// Scrolls the texture by a fixed step at each update, so its speed depends on how often updates
// run.
void AnimateTexture(OrgProjectStruct* p) {
    // Loading happens on the first update that finds no large object. The flag marks the objects
    // to be kept, as the scrolled coordinates live in them.
    if (!p->Large) {
        GetObjects(p->ProInx);
        p->Flag |= PRO_KEEPOBJECTS;
    }
    ForEveryFace(p, [](OrgFaceStruct* f) {
        if (!f->TexCoords) return;
        bool adjust = false;
        for (int i = 0; i < f->nVertices; ++i) {
            // From 0 it takes about 500 updates to pass -5, when the coordinates are brought back.
            f->TexCoords[i].v -= 0.01f;
            // A value under 255 makes the face count as transparent for RemoveTransparentFaces.
            f->alpha = 250;
            if (f->TexCoords[i].v > 5.0f || f->TexCoords[i].v < -5.0f) adjust = true;
        }
        // Done once after the loop, so that all corners have moved by the same step before the
        // face is adjusted.
        if (adjust) AdjustTexturecoords(f);
    });
}

// Turns the time since AnimationStart into a share of the duration: at 2 seconds, or 72.8 counts,
// 36 counts give about 0.49. The phase goes past 1 once the time is up and is handed to Morph like
// that.
void AnmUpdateFunction(OrgProjectStruct* p) {
    float ticks = p->GearRatio[0] * 36.4f;
    // Over no time at all the animation stands at its last frame.
    float phase = ticks > 0.0f ? static_cast<float>(gPacketCounter - p->AnimationStart) / ticks : 1.0f;
    Morph(p->ProInx, 0, phase, 0.7f);
}

void ProjectGlowing(int ProInx) {
    GetObjects(ProInx);
    ForEveryFace(Pro[ProInx], [](OrgFaceStruct* f) {
        // The two colour modes are exchanged, not combined: the vertex colour bit goes and the
        // single colour bit comes. The other bits of Type stay.
        f->Type = static_cast<uint16_t>((f->Type & ~FACE_VERTEXCOLOR) | FACE_COLORED);
    });
}

// Hides the faces whose alpha is below 255, or shows them again when the argument is 0. Nothing is
// deleted, so the step can be undone.
void RemoveTransparentFaces(OrgProjectStruct* p, int on) {
    GetObjects(p->ProInx);
    // The hidden state lives in the loaded faces, so the objects are marked to be kept.
    p->Flag |= PRO_KEEPOBJECTS;
    ForEveryFace(p, [on](OrgFaceStruct* f) {
        if (f->alpha >= 255) return;
        if (on)
            f->Type |= FACE_HIDDEN;
        else
            f->Type = static_cast<uint16_t>(f->Type & ~FACE_HIDDEN);
    });
}

void ReplaceTextures(OrgProjectStruct* p, void* oldTexture, void* newTexture) {
    GetObjects(p->ProInx);
    p->Flag |= PRO_KEEPOBJECTS;
    ForEveryFace(p, [&](OrgFaceStruct* f) {
        // Faces are matched by texture pointer, so the old name must yield the very pointer the
        // faces already hold. Faces with another texture stay as they are.
        if (f->texturePtr == oldTexture) f->texturePtr = newTexture;
    });
}
