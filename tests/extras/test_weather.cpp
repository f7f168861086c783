// Snow, rain and bubbles: the points of a camera-following object, placed again
// in front of the camera when they leave the view, fixed in the world while the
// camera moves, drawn as one sprite each with its depth.
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "extras_fixture.h"
#include "rig/level.h"

using namespace extrastest;

namespace {

class Weather : public ExtrasTest {
protected:
    void SetUp() override {
        ExtrasTest::SetUp();
        PlaceCamera(300, -200, 0);
        rig::LookAlong(Pro[0], 0, 0, 1);
        rig::TextureRequests().clear();
    }

    static OrgObjectStruct* Points() { return Pro[WeatherObjIndex]->Large; }
    // The type chosen and drawn until its particles move and draw.
    static void Establish(int type) {
        SetWeatherObjectType(type, nullptr);
        ASSERT_TRUE(Frame().empty());  // the object is made
        ASSERT_GT(WeatherObjIndex, 0);
        ASSERT_FALSE(Frame().empty());  // at the camera it shows at once
        ASSERT_NE(Pro[WeatherObjIndex]->Large, nullptr);
        ASSERT_EQ(pOld2dVertices.size(), static_cast<size_t>(datakit::kWeatherPoints));
    }
    static VertexStruct World(const VertexStruct* v) {
        const VertexStruct& o = Pro[WeatherObjIndex]->Position;
        VertexStruct w{};
        w.RX = o.RX + v->RX, w.RY = o.RY + v->RY, w.RZ = o.RZ + v->RZ;
        return w;
    }
    // Whether this frame's transform put the point out of the weather's range.
    static bool OutOfRange(const VertexStruct* v) {
        return v->SX <= -200 || v->SY <= -200 || v->SX >= 840 || v->SY >= 680 || v->PZ <= 20 || v->PZ >= 400;
    }
    // The particle a sprite was drawn for: of those at the sprite's depth (placed
    // again, many share one), the one nearest to the screen point given.
    static const VertexStruct* ParticleAt(float z, float x, float y) {
        OrgObjectStruct* m = Points();
        const VertexStruct* best = nullptr;
        float nearest = 1e30f;
        for (int i = 0; i < m->nVertices; ++i) {
            const VertexStruct* v = m->pVertices[i];
            float d = (v->SX - x) * (v->SX - x) + (v->SY - y) * (v->SY - y);
            if (v->PZ == z && d < nearest) best = v, nearest = d;
        }
        return best;
    }
    static int Index(const VertexStruct* v) {
        OrgObjectStruct* m = Points();
        for (int i = 0; i < m->nVertices; ++i)
            if (m->pVertices[i] == v) return i;
        return -1;
    }
};

TEST_F(Weather, TheObjectIsMadeAtTheCameraOnTheFirstFrameAndTakesOnlyItsPoints) {
    Advance(100.0);  // long after any earlier weather
    SetWeatherObjectType(WEATHER_SNOW, nullptr);
    EXPECT_EQ(WeatherObjIndex, -1);
    EXPECT_TRUE(Frame().empty());
    ASSERT_GT(WeatherObjIndex, 0);
    OrgProjectStruct* w = Pro[WeatherObjIndex];
    EXPECT_EQ(w->DataIndex, GetDataIndex("w512pts"));
    EXPECT_EQ(w->Flag & (PRO_HITOBJECTS | PRO_HITLAND | PRO_MOVES), 0u);
    EXPECT_FLOAT_EQ(w->Position.RX, 300.0f);
    EXPECT_FLOAT_EQ(w->Position.RY, -200.0f);
    EXPECT_TRUE(rig::TextureRequests().empty());

    // The first step moves the flakes by one frame's time, not by the time since
    // the clock started. A project of the entry freed earlier in the program comes
    // back without its meshes, which the next frame lends it: lend them now.
    GetObjects(WeatherObjIndex);
    ASSERT_NE(w->Large, nullptr);
    std::vector<VertexStruct> before;
    for (int i = 0; i < w->Large->nVertices; ++i) before.push_back(*w->Large->pVertices[i]);
    Advance(0.1);
    std::vector<DrawnQuad> second = Frame();
    EXPECT_FALSE(second.empty());
    int kept = 0;
    for (int i = 0; i < w->Large->nVertices; ++i) {
        const VertexStruct* v = w->Large->pVertices[i];
        if (OutOfRange(v)) continue;
        EXPECT_NEAR(v->RY - before[i].RY, 0.77f, 0.26f) << i;  // (sin + 3) x 2.575 x 0.1
        ++kept;
    }
    EXPECT_GT(kept, 20);
    EXPECT_EQ(w->Large->nVertices, datakit::kWeatherPoints);
    EXPECT_EQ(w->Large->nFaces, 0);
    EXPECT_EQ(pOld2dVertices.size(), static_cast<size_t>(datakit::kWeatherPoints));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Frame().empty());
    ASSERT_EQ(rig::TextureRequests().size(), 1u);  // once, for sprites without a colour key
    EXPECT_EQ(rig::TextureRequests()[0].name, "snoflake.tga");
    EXPECT_EQ(rig::TextureRequests()[0].colorKey, 0);
}

struct SpriteCase {
    int type;
    const char* texture;
};
inline void PrintTo(const SpriteCase& c, std::ostream* os) { *os << c.texture; }

class WeatherSprites : public Weather, public testing::WithParamInterface<SpriteCase> {};

TEST_P(WeatherSprites, EveryVisibleParticleDrawsOneSpriteOfItsKind) {
    const SpriteCase& c = GetParam();
    Establish(c.type);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<Old2dVertex> before = pOld2dVertices;
        std::vector<DrawnQuad> quads = Frame();
        ASSERT_GT(quads.size(), 20u) << frame;
        for (const DrawnQuad& d : quads) {
            const Draw2DStruct& q = d.quad;
            ASSERT_EQ(d.texture, rig::TextureHandle(c.texture));
            EXPECT_EQ(q.r, 1.0f);
            EXPECT_EQ(q.alpha, 1.0f);
            EXPECT_EQ(q.ColorKeyOn, 0);
            EXPECT_EQ(q.Type, 0);
            EXPECT_GT(q.z, 20.0f);
            EXPECT_LT(q.z, 400.0f);
            // Snow is centred on its particle, the others start at it.
            const VertexStruct* v = c.type == WEATHER_SNOW
                                        ? ParticleAt(q.z, (q.x[0] + q.x[2]) * 0.5f, (q.y[0] + q.y[1]) * 0.5f)
                                        : ParticleAt(q.z, float(q.x[0]), float(q.y[0]));
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(v->SX >= 0 && v->SX < 640 && v->SY > 0 && v->SY < 480);
            float sx = v->SX, sy = v->SY;
            int x[4], y[4];
            if (c.type == WEATHER_SNOW) {
                float h = 100.0f / q.z;
                int l = int(sx - h), r = int(sx + h), t = int(sy - h), b = int(sy + h);
                int ex[4] = {l, l, r, r}, ey[4] = {t, b, b, t};
                std::memcpy(x, ex, sizeof x), std::memcpy(y, ey, sizeof y);
                EXPECT_EQ(q.u[2], 1.0f);
                EXPECT_EQ(q.v[3], 0.0f);
            } else if (c.type == WEATHER_BUBBLES) {
                float s = 200.0f / q.z;
                int ex[4] = {int(sx), int(sx), int(sx + s), int(sx + s)};
                int ey[4] = {int(sy), int(sy + s), int(sy + s), int(sy)};
                std::memcpy(x, ex, sizeof x), std::memcpy(y, ey, sizeof y);
            } else {
                // A streak back to where the drop was on the previous frame; a drop
                // placed again starts it where it is.
                Old2dVertex old = before[static_cast<size_t>(Index(v))];
                if (old.X == WEATHER_REPLACED) old.X = sx, old.Y = sy;
                float w = 100.0f / q.z + 1.0f;
                int ex[4] = {int(sx), int(sx - w), int(old.X), int(old.X)};
                int ey[4] = {int(sy), int(sy - w), int(old.Y), int(old.Y)};
                std::memcpy(x, ex, sizeof x), std::memcpy(y, ey, sizeof y);
                EXPECT_EQ(q.v[3], 1.0f);
            }
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(q.x[i], x[i]) << c.texture << " corner " << i;
                EXPECT_EQ(q.y[i], y[i]) << c.texture << " corner " << i;
            }
        }
        Advance(0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WeatherSprites,
                         testing::Values(SpriteCase{WEATHER_SNOW, "snoflake.tga"},
                                         SpriteCase{WEATHER_RAIN, "rain_drk.tga"},
                                         SpriteCase{WEATHER_BUBBLES, "wbubble.tga"}),
                         [](const testing::TestParamInfo<SpriteCase>& info) {
                             return std::string(info.param.texture).substr(0, 4);
                         });

TEST_F(Weather, ParticlesOutOfDepthOrOffScreenArePlacedAgainAheadOfTheCamera) {
    Establish(WEATHER_RAIN);
    Frame();
    OrgObjectStruct* m = Points();
    // Relative to the object, which sits on the camera looking along +Z.
    struct Place {
        float x, y, z;
        bool again;
    };
    const Place places[] = {{0, 0, 19, true},   {0, 0, 401, true}, {0, 0, 200, false},
                            {500, 0, 100, true}, {0, 10, 21, false}, {0, 0, 399, false}};
    const int n = sizeof places / sizeof places[0];
    for (int i = 0; i < n; ++i) {
        VertexStruct* v = m->pVertices[i];
        v->RX = places[i].x, v->RY = places[i].y, v->RZ = places[i].z;
    }
    Frame();  // no time passes: nothing sways or drifts
    for (int i = 0; i < n; ++i) {
        const VertexStruct* v = m->pVertices[i];
        if (!places[i].again) {
            EXPECT_FLOAT_EQ(v->RZ, places[i].z) << i;
            EXPECT_FLOAT_EQ(v->RX, places[i].x) << i;
            EXPECT_NE(pOld2dVertices[i].X, WEATHER_REPLACED) << i;
            continue;
        }
        // d along the view, spread sideways by at most 0.8 d.
        EXPECT_FALSE(v->RZ == places[i].z && v->RX == places[i].x) << i;
        EXPECT_GE(v->RZ, 1.0f) << i;
        EXPECT_LE(v->RZ, 401.0f) << i;
        EXPECT_LE(std::fabs(v->RX), 0.8f * v->RZ + 0.01f) << i;
        EXPECT_LE(std::fabs(v->RY), 0.8f * v->RZ + 0.01f) << i;
        EXPECT_EQ(pOld2dVertices[i].X, WEATHER_REPLACED) << i;  // its streak starts anew
    }
}

TEST_F(Weather, ParticlesStayPutInTheWorldWhileTheObjectFollowsTheCamera) {
    Establish(WEATHER_SNOW);
    Frame();
    OrgObjectStruct* m = Points();
    std::vector<VertexStruct> before;
    for (int i = 0; i < m->nVertices; ++i) before.push_back(World(m->pVertices[i]));
    PlaceCamera(330, -210, 20);
    Frame();
    EXPECT_FLOAT_EQ(Pro[WeatherObjIndex]->Position.RX, 330.0f);
    EXPECT_FLOAT_EQ(Pro[WeatherObjIndex]->Position.RZ, 20.0f);
    int kept = 0;
    for (int i = 0; i < m->nVertices; ++i) {
        const VertexStruct* v = m->pVertices[i];
        if (OutOfRange(v)) continue;  // placed again
        VertexStruct w = World(v);
        EXPECT_NEAR(w.RX, before[i].RX, 1e-3f) << i;
        EXPECT_NEAR(w.RY, before[i].RY, 1e-3f) << i;
        EXPECT_NEAR(w.RZ, before[i].RZ, 1e-3f) << i;
        ++kept;
    }
    EXPECT_GT(kept, 20);
}

struct MotionCase {
    int type;
    float fallMin, fallMax;  // along +Y (down) in 0.1 s
    float driftX, driftZ, sway;
};
inline void PrintTo(const MotionCase& c, std::ostream* os) { *os << "type " << c.type; }

class WeatherMotion : public Weather, public testing::WithParamInterface<MotionCase> {};

TEST_P(WeatherMotion, SnowFallsRainFallsFastBubblesRise) {
    const MotionCase& c = GetParam();
    Establish(c.type);
    OrgObjectStruct* m = Points();
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<VertexStruct> before;
        for (int i = 0; i < m->nVertices; ++i) before.push_back(*m->pVertices[i]);
        Advance(0.1);
        Frame();
        int moved = 0;
        for (int i = 0; i < m->nVertices; ++i) {
            const VertexStruct* v = m->pVertices[i];
            if (OutOfRange(v)) continue;
            float dy = v->RY - before[i].RY;
            EXPECT_GE(dy, c.fallMin) << i;
            EXPECT_LE(dy, c.fallMax) << i;
            EXPECT_NEAR(v->RX - before[i].RX, c.driftX, c.sway) << i;
            EXPECT_NEAR(v->RZ - before[i].RZ, c.driftZ, c.sway) << i;
            ++moved;
        }
        EXPECT_GT(moved, 20) << frame;
    }
}

// (sin + 3) x c x dt, drift x dt, a x dt of sway, for dt = 0.1 s.
INSTANTIATE_TEST_SUITE_P(Kinds, WeatherMotion,
                         testing::Values(MotionCase{WEATHER_SNOW, 0.5149f, 1.0301f, 1.0f, 4.0f, 0.0101f},
                                         MotionCase{WEATHER_RAIN, 19.99f, 40.01f, 1.0f, 4.0f, 0.1101f},
                                         MotionCase{WEATHER_BUBBLES, -0.7301f, -0.3649f, 0.0f, 0.0f, 0.0101f}),
                         [](const testing::TestParamInfo<MotionCase>& info) {
                             return std::string(info.param.type == 1 ? "snow" : info.param.type == 2 ? "rain" : "bubbles");
                         });

TEST_F(Weather, NoWeatherEndsItAndOtherTypesDrawNothing) {
    Establish(WEATHER_SNOW);
    EXPECT_FALSE(Frame().empty());
    OrgProjectStruct* w = Pro[WeatherObjIndex];
    SetWeatherObjectType(WEATHER_NONE, nullptr);
    EXPECT_EQ(WeatherObjIndex, -1);
    EXPECT_FALSE(w->Flag & PRO_INUSE);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(WeatherObjIndex, -1);

    rig::TextureRequests().clear();
    SetWeatherObjectType(4, nullptr);
    EXPECT_STREQ(WeatherTexName, "");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(WeatherObjIndex, -1);
    SetWeatherObjectType(7, "snoflake.tga");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(WeatherObjIndex, -1);
    EXPECT_TRUE(rig::TextureRequests().empty());
}

TEST_F(Weather, ATextureNameIsCutToItsFieldAndAMissingTextureIsAskedForAgain) {
    std::string longName(150, 'f');
    SetWeatherObjectType(WEATHER_SNOW, longName.c_str());
    EXPECT_EQ(std::string(WeatherTexName), longName.substr(0, WEATHER_TEXNAME_SIZE - 1));
    SetWeatherObjectType(WEATHER_BUBBLES, "flake.tga");
    EXPECT_STREQ(WeatherTexName, "flake.tga");

    static int asked;
    asked = 0;
    CreateTextureFunc = [](const char*, int) -> void* {
        ++asked;
        return nullptr;
    };
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(asked, 3);  // every frame with the object
    CreateTextureFunc = rig::RecordTexture;
    Frame();
    EXPECT_FALSE(Frame().empty());
    EXPECT_EQ(Drawn()[0].texture, rig::TextureHandle("flake.tga"));
}

TEST_F(Weather, AnObjectFreedUnderTheWeatherIsMadeAgain) {
    Establish(WEATHER_SNOW);
    Frame();
    FreeProject(Pro[WeatherObjIndex]);  // as a level rebuilt in place frees it
    EXPECT_TRUE(Frame().empty());
    ASSERT_GT(WeatherObjIndex, 0);
    EXPECT_TRUE(Pro[WeatherObjIndex]->Flag & PRO_INUSE);
    Frame();
    EXPECT_FALSE(Frame().empty());
}

}  // namespace
