/*
 * Builds three game data formats as byte strings in memory; the two Write functions pass the
 * result to WriteBytes and return its answer. The AI file and the info table are CRLF text, while
 * the save record is binary and its layout is simply the order of the Put calls. Optional fields
 * override a computed value at the spot where it is written, so a count or line can disagree with
 * the data around it.
 */
#include "datakit/aifiles.h"

#include <cstdio>

#include "datakit/binary.h"

namespace datakit {

namespace {

// Nine significant digits are enough for a float to survive the trip through text unchanged.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

void PutSaveVertex(std::string& out, const AISaveVertex& v) {
    PutI32(out, v.inx);
    for (float f : {v.rx, v.ry, v.rz, v.px, v.py, v.pz, v.sx, v.sy}) PutF32(out, f);
    PutU8(out, v.red);
    PutU8(out, v.green);
    PutU8(out, v.blue);
    // Pads the three colour bytes to four, making a vertex 4 + 8 * 4 + 4 = 40 bytes.
    PutU8(out, 0);
}

}  // namespace

std::string BuildAIFile(const std::vector<AIFileRecord>& records) {
    std::string out;
    for (const AIFileRecord& r : records) {
        // With the default fields this gives "Name:g_vakt1_200_1".
        out += "Name:" + r.token.value_or(r.mode + "_" + r.name + "_" + r.radius + "_" + r.ext) + "\r\n";
        out += "Routes:" + std::to_string(r.routeCount.value_or(static_cast<int32_t>(r.routes.size()))) + "\r\n";
        for (size_t i = 0; i < r.routes.size(); ++i) {
            const ObjVertex& p = r.routes[i];
            out += "Route:" + Number(p.x) + " " + Number(p.y);
            // The default shortRoute of -1 matches no index, so every point then keeps its Z.
            if (static_cast<int>(i) != r.shortRoute) out += " " + Number(p.z);
            out += "\r\n";
        }
    }
    return out;
}

bool WriteAIFile(const std::string& path, const std::vector<AIFileRecord>& records) {
    return WriteBytes(path, BuildAIFile(records));
}

std::string BuildAIInfo(const AIInfoTable& table) {
    std::string out;
    for (const AIInfoRow& r : table.rows) {
        out += r.nameLine.value_or("Name:" + r.name) + "\r\n";
        // Leaves the loop, so the rows after this one are dropped too.
        if (r.endAfter == 1) break;
        if (r.armor) out += "Armor:" + *r.armor + "\r\n";
        out += r.healthLine.value_or("Health:" + std::to_string(r.health)) + "\r\n";
        if (r.endAfter == 2) break;
        out += r.fireDelayLine.value_or("Firedelay:" + r.fireDelay) + "\r\n";
    }
    // Strips the last CRLF, also after an early break; an empty table stays empty.
    if (!table.finalLineBreak && out.size() >= 2) out.resize(out.size() - 2);
    return out;
}

bool WriteAIInfo(const std::string& path, const AIInfoTable& table) { return WriteBytes(path, BuildAIInfo(table)); }

AISaveVertex SavePoint(float x, float y, float z) {
    AISaveVertex v;
    v.rx = x;
    v.ry = y;
    v.rz = z;
    return v;
}

// The part up to the last reference field is 1336 bytes; each route point adds 40 and the two
// closing integers 8, so two points give 1424. Moving or resizing a Put call shifts everything
// behind it.
std::string BuildAISaveRecord(const AISaveRecord& r) {
    std::string out;
    PutU32(out, r.referenceSlots);  // the actor
    PutField(out, r.scriptName, 20);
    PutI32(out, r.nRoutesField.value_or(static_cast<int32_t>(r.routes.size())));
    PutU32(out, r.referenceSlots);  // the route points
    PutF32(out, r.routeWidth);
    PutI32(out, r.currentRoute);
    PutSaveVertex(out, r.moveTo);
    PutSaveVertex(out, r.targetTo);
    for (const AISaveVertex& v : r.safePath) PutSaveVertex(out, v);
    PutI32(out, r.currentPathNode);
    PutF32(out, r.attackRange);
    PutF32(out, r.seeRadius);
    PutF32(out, r.hearRadius);
    PutI32(out, r.action);
    PutI32(out, r.defaultMode);
    PutI32(out, r.mode);
    PutF32(out, r.aware);
    PutF32(out, r.morale);
    PutF32(out, r.ammoSpeed);
    PutI32(out, r.pipeIndex);
    PutI32(out, r.prevHealth);
    PutU32(out, r.referenceSlots);  // the closest actor
    PutI32(out, r.closestCover);
    PutSaveVertex(out, r.pipeOffset);
    PutI32(out, r.shootTimeEnd);
    PutI32(out, r.maxShootTimeDelta);
    PutI32(out, r.shooting);
    PutI32(out, r.eventStart);
    PutI32(out, r.eventLength);
    PutF32(out, r.lodDistance);
    PutU8(out, r.flags);
    // Fills the flags byte up to four bytes, so the next float starts at a multiple of four.
    out.append(3, '\0');
    PutF32(out, r.sqrSeeRadius);
    PutI32(out, r.dofInverted);
    PutU32(out, r.referenceSlots);  // the next record
    for (const AISaveVertex& v : r.routes) PutSaveVertex(out, v);
    PutI32(out, r.lookForCounter);
    PutI32(out, r.team);
    // Can only shorten: a length at or beyond the record's size changes nothing.
    if (r.truncateTo && *r.truncateTo < out.size()) out.resize(*r.truncateTo);
    return out;
}

}  // namespace datakit
