#include "datakit/composed.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <functional>
#include <map>

namespace datakit {

namespace {

ObjVertex Sub(ObjVertex a, ObjVertex b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ObjVertex Cross(ObjVertex a, ObjVertex b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(ObjVertex a, ObjVertex b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void ShapeBuilder::Face(std::vector<uint16_t> ring, ObjVertex inside) {
    // Wound so that (v1 - v0) x (v2 - v0) points away from the solid's inside.
    const ObjVertex& a = entry.detail[ring[0]];
    ObjVertex n = Cross(Sub(entry.detail[ring[1]], a), Sub(entry.detail[ring[2]], a));
    if (Dot(n, Sub(a, inside)) < 0) std::reverse(ring.begin() + 1, ring.end());
    ObjFace f;
    f.vertices = ring;
    f.red = f.green = f.blue = 160;
    for (ObjMesh* m : {&entry.large, &entry.medium, &entry.small}) m->faces.push_back(f);
}

void ShapeBuilder::Hexa(const ObjVertex (&corners)[8]) {
    uint16_t base = static_cast<uint16_t>(entry.detail.size());
    ObjVertex centre{0, 0, 0};
    for (const ObjVertex& c : corners) {
        entry.detail.push_back(c);
        centre = {centre.x + c.x / 8, centre.y + c.y / 8, centre.z + c.z / 8};
    }
    static const uint16_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides)
        Face({static_cast<uint16_t>(base + s[0]), static_cast<uint16_t>(base + s[1]), static_cast<uint16_t>(base + s[2]),
              static_cast<uint16_t>(base + s[3])},
             centre);
}

void ShapeBuilder::Box(ObjVertex lo, ObjVertex hi) {
    ObjVertex c[8];
    for (int i = 0; i < 8; ++i) c[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    Hexa(c);
}

void ShapeBuilder::CylinderX(ObjVertex centre, float radius, float halfWidth, int sides) {
    uint16_t base = static_cast<uint16_t>(entry.detail.size());
    for (int k = 0; k < sides; ++k) {
        float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(sides);
        float y = centre.y + radius * std::cos(a), z = centre.z + radius * std::sin(a);
        entry.detail.push_back({centre.x - halfWidth, y, z});
        entry.detail.push_back({centre.x + halfWidth, y, z});
    }
    std::vector<uint16_t> left, right;
    for (int k = 0; k < sides; ++k) {
        uint16_t a = static_cast<uint16_t>(base + 2 * k), b = static_cast<uint16_t>(base + 2 * ((k + 1) % sides));
        Face({a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1), b}, centre);
        left.push_back(a);
        right.push_back(static_cast<uint16_t>(a + 1));
    }
    Face(left, centre);
    Face(right, centre);
}

ShapeBuilder Reshape(ObjEntry& entry) {
    entry.detail.clear();
    for (ObjMesh* m : {&entry.large, &entry.medium, &entry.small}) *m = ObjMesh{};
    return ShapeBuilder{entry};
}

void FinishShape(ObjEntry& entry) {
    for (ObjMesh* m : {&entry.large, &entry.medium, &entry.small}) AutoEdges(*m);
}

namespace {

// ---- the jeep (its parts as the builder places them: the hull's centre at the
// origin, the post at (0, -10.5, -2), the cradle at (0, -15.5, 5.5), the lamps at
// (+-7, -9, 22), the wheels at (+-10.5, 2, +-15.5); Y points down) ----

void JeepHull(ShapeBuilder& s) {
    s.Box({-11, -4, -20}, {11, 4, 20});
    // The bonnet, raised at the front, the windscreen's frame behind it (low
    // enough for the gun to turn over it) and the platform of the gun's post.
    s.Box({-9, -7.4f, 8}, {9, -4, 20});
    s.Box({-10, -12, 6.5f}, {10, -4, 8});
    s.Box({-8, -8, -6}, {8, -4, 2});
}

// A lamp and its bracket back and down onto the bonnet.
void JeepLamp(ShapeBuilder& s) {
    s.Box({-0.8f, -0.8f, -0.5f}, {0.8f, 0.8f, 0.5f});
    s.Box({-0.5f, -0.5f, -2.8f}, {0.5f, 2.0f, -0.5f});
}

// The post on the hull's middle and the arm it holds the gun's cradle out on
// (in the turret's own axes).
void JeepPost(ShapeBuilder& s) {
    s.Box({-2, -2, -2}, {2, 6.5f, 2});
    s.Box({-1.5f, -4, -2}, {1.5f, -2, 9.5f});
}

// A barrel reaching back into the cradle, where it rests and recoils.
void JeepBarrel(ShapeBuilder& s) { s.Box({-0.4f, -0.4f, -6}, {0.4f, 0.4f, 5}); }

// ---- the biplane (the body's origin at the fuselage's underside below the
// propeller's axis: the propeller at (0, -4, 19.5), the upper wing's halves at
// (+-21, -13.25, 1), the rudder and elevator at (0, -6, -41.5) and (0, -3.75,
// -41.5), the main wheels at (+-7, 10.5, 5.5)) ----

void BiplaneBody(ShapeBuilder& s) {
    // The fuselage: the engine's cowling at the nose, narrowing back to where
    // the tail's fin and tailplane take over.
    s.Hexa({{-4, -8, 5}, {4, -8, 5}, {-4, 0.5f, 5}, {4, 0.5f, 5}, {-4, -8, 19.2f}, {4, -8, 19.2f}, {-4, 0.5f, 19.2f},
            {4, 0.5f, 19.2f}});
    s.Hexa({{-1.2f, -4.6f, -30}, {1.2f, -4.6f, -30}, {-1.2f, -0.8f, -30}, {1.2f, -0.8f, -30}, {-4, -8.5f, 5},
            {4, -8.5f, 5}, {-4, 0.5f, 5}, {4, 0.5f, 5}});
    // The lower wing under it, shorter than the upper.
    s.Box({-29.5f, -0.5f, -5}, {29.5f, 0.5f, 6.5f});
    // The upper wing's middle between its halves, on the struts of the cabane.
    s.Box({-3.2f, -13.6f, -5}, {3.2f, -12.9f, 7});
    for (float x : {-2.5f, 2.0f})
        for (float z : {-1.0f, 5.0f}) s.Box({x, -13.0f, z}, {x + 0.5f, -8.0f, z + 0.5f});
    // The struts between the wings, under the middle of each half.
    for (float x : {-21.3f, 20.7f})
        for (float z : {-3.0f, 5.0f}) s.Box({x, -13.0f, z}, {x + 0.6f, -0.4f, z + 0.6f});
    // The legs down to the wheels' hubs and the axle between them.
    for (float x : {-6.1f, 6.1f}) s.Box({x - 0.3f, 0.4f, 5.0f}, {x + 0.3f, 10.8f, 6.0f});
    s.Box({-6.4f, 10.2f, 5.2f}, {6.4f, 10.8f, 5.8f});
}

// The fin and its rudder, the fin running forward onto the fuselage's end.
void BiplaneRudder(ShapeBuilder& s) {
    s.Box({-0.3f, -5, -4}, {0.3f, 5, 4});
    s.Hexa({{-0.3f, 1, 4}, {0.3f, 1, 4}, {-0.3f, 5, 4}, {0.3f, 5, 4}, {-0.3f, 3, 11.5f}, {0.3f, 3, 11.5f},
            {-0.3f, 5.5f, 11.5f}, {0.3f, 5.5f, 11.5f}});
}

// The tailplane and its elevator, its root running forward into the fuselage's end.
void BiplaneElevator(ShapeBuilder& s) {
    s.Box({-9, -0.3f, -3}, {9, 0.3f, 3});
    s.Box({-1.2f, -0.3f, 3}, {1.2f, 0.3f, 11.5f});
}

// ---- the boat (hull at the origin, rudder at z -44, bottom at y +5) ----

// The rudder's blade on the skeg that runs forward under the stern.
void BoatRudder(ShapeBuilder& s) {
    s.Box({-0.5f, -4, -3}, {0.5f, 4, 3});
    s.Hexa({{-0.8f, 0, 3}, {0.8f, 0, 3}, {-0.8f, 3, 3}, {0.8f, 3, 3}, {-3, -2, 19.5f}, {3, -2, 19.5f}, {-3, 4, 19.5f},
            {3, 4, 19.5f}});
}

struct Shaped {
    const char* name;
    std::function<void(ShapeBuilder&)> shape;
    // A body or a wheel keeps its radius, which the physics turns it by and
    // collides it with; a part that rides on another may reach further.
    bool keepRadius;
};

// A wheel of the box's size: its radius the box's half height, its axle along X.
std::function<void(ShapeBuilder&)> Wheel(float radius, float halfWidth) {
    return [=](ShapeBuilder& s) { s.CylinderX({0, 0, 0}, radius, halfWidth); };
}

const Shaped kShapes[] = {
    {"rcbody", JeepHull, true},          {"VLight", JeepLamp, false},
    {"Car2Tur", JeepPost, false},        {"Car2Can", JeepBarrel, false},      {"kropp", BiplaneBody, true},
    {"Se5BFla", BiplaneRudder, false},   {"Se5Flps", BiplaneElevator, false}, {"wBoatR", BoatRudder, false},
    {"Car2Whe", Wheel(3, 1.5f), true},   {"Mwheel", Wheel(2.5f, 1), true},    {"TWFront", Wheel(4, 2), true},
    {"TWBack", Wheel(4, 2), true},       {"mcwhlrg", Wheel(3, 0.8f), true},   {"mcwhsml", Wheel(2, 0.8f), true},
    {"Se5Whee", Wheel(2, 0.6f), true},
};

float Radius(const ObjEntry& e) {
    float r = 0.0f;
    for (const std::vector<ObjVertex>* block : {&e.detail, &e.collision})
        for (const ObjVertex& v : *block) r = std::max(r, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    return r;
}

}  // namespace

// The people's figures hang 14 or 15 above the middle of their body (the
// walking tetrahedron), whose lowest corner, on the land, lies 4 below that
// middle: their feet go down to 19 below the figure's origin, onto the land.
constexpr const char* kPeople[] = {"guard",    "Civil", "Oldfool", "Priest", "Prisoner", "Svetlan",
                                   "DrMeyer",  "Scient", "eliteg",  "GasGuard", "sailor", "Stromb",
                                   "Tsar",     "traitor", "officer", "newciv"};
constexpr float kFigureFeet = 19.0f;

void StandOnTheGround(ObjEntry& e) {
    float lowest = -1e30f;
    for (const ObjVertex& v : e.detail) lowest = std::max(lowest, v.y);
    for (ObjVertex& v : e.detail) v.y += kFigureFeet - lowest;
}

void ShapeComposedModels(ObjectLibrary& library) {
    for (ObjEntry& e : library.entries)
        for (const char* person : kPeople)
            if (e.name == person) StandOnTheGround(e);
    for (ObjEntry& e : library.entries)
        for (const Shaped& s : kShapes) {
            if (e.name != s.name) continue;
            float before = Radius(e);
            ShapeBuilder b = Reshape(e);
            s.shape(b);
            FinishShape(e);
            if (s.keepRadius && Radius(e) > before * 1.0001f)
                throw std::logic_error("composed model " + e.name + " would grow beyond its radius");
        }
}

}  // namespace datakit
