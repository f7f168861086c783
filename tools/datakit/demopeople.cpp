/*
 * Builds the demo's library entries for people and animals, and two AI records whose route points
 * take their height from the caller's land function.
 */
#include "datakit/demopeople.h"

#include "datakit/peoplekit.h"

namespace datakit {

std::vector<ObjEntry> DemoPeopleObjects() {
    std::vector<ObjEntry> entries = PeopleObjects();
    ObjEntry marker;  // an empty entry: the world file's bird marker
    marker.name = "AIBIRD";
    entries.push_back(marker);
    return entries;
}

std::vector<AIFileRecord> DemoPeopleAI(float (*height)(float x, float z)) {
    // Y grows downward, so subtracting 15 lifts the point above the land: ground at -60 gives -75.
    auto at = [&](float x, float z) { return ObjVertex{x, height(x, z) - 15.0f, z}; };
    AIFileRecord civil;
    civil.name = "civil";
    civil.radius = "100";
    civil.routes = {at(460.0f, -220.0f), at(460.0f, -200.0f)};
    AIFileRecord dog;
    dog.name = "dog1";
    dog.radius = "100";
    dog.routes = {at(500.0f, -240.0f), at(520.0f, -240.0f)};
    return {civil, dog};
}

}  // namespace datakit
