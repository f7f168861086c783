/*
 * Checks how Length2Camera sorts points into near and far, including points exactly on the
 * 2500-unit limit.
 */
#include <gtest/gtest.h>

#include "combat/combat_fixture.h"

namespace combattest {
namespace {

class EffectGates : public CombatTest {};

TEST_F(EffectGates, NearMeansWithin2500UnitsOfTheCamera) {
    // Set off the origin, so distances measured from zero would fail.
    VertexStruct& camera = Pro[0]->Position;
    camera.RX = 100.0f, camera.RY = 50.0f, camera.RZ = -20.0f;
    struct Case {
        float dx, dy, dz;
        // (1500, 2000, 0) lies exactly at 2500 and is near; one unit of dz makes it far.
        int far;
    } const cases[] = {
        {0, 0, 0, 0},       {2500, 0, 0, 0},    {0, -2500, 0, 0}, {1500, 2000, 0, 0},
        {1500, 2000, 1, 1}, {0, 0, 2500.5f, 1}, {-3000, 0, 0, 1},
    };
    for (const Case& c : cases) {
        VertexStruct p{};
        p.RX = camera.RX + c.dx, p.RY = camera.RY + c.dy, p.RZ = camera.RZ + c.dz;
        p.PX = p.PY = p.PZ = 1e9f;  // the working triple plays no part
        EXPECT_EQ(Length2Camera(&p), c.far) << c.dx << " " << c.dy << " " << c.dz;
    }
}

}  // namespace
}  // namespace combattest
