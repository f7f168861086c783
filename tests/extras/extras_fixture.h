// Shared set-up of the extras and weather tests: the player's test level with the
// weather's points, a parachute and its animation added to its library, the
// weather off before and after every test, and one drawn frame whose 3D passes
// end in the weather sprites, as a back end's do.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "game/Tessary/combat/Snowrain.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/combat/Temp.h"
#include "actors/player_fixture.h"
#include "datakit/extraskit.h"

namespace extrastest {

using playertest::Drawn;
using playertest::DrawnQuad;

// The player's library with the extras behind its entries (the player's
// animations stay as they fit), written before the level opens it.
inline void WriteExtrasLibrary() {
    static bool written = [] {
        const std::string& dir = playertest::DataFolder();
        datakit::ObjectLibrary lib = playertest::PlayerLibrary();
        for (datakit::ObjEntry& e : datakit::ExtrasObjects()) lib.entries.push_back(e);
        return datakit::WriteObjectLibrary(dir + "/objects.dat", lib) &&
               datakit::WriteExtrasData(dir, datakit::MakeParachute());
    }();
    ASSERT_TRUE(written);
}

// The frame function of a back end, as far as the weather sees it.
inline void WeatherFrame() { DrawZDisplay(); }

class ExtrasTest : public playertest::PlayerTest {
protected:
    void SetUp() override {
        WriteExtrasLibrary();
        PlayerTest::SetUp();
        ResetTempForTest();
        OptionsMenu()->FXLevel = 128;  // the options' default
        SetWeatherObjectType(WEATHER_NONE, nullptr);
        savedFrame = DrawGraphicsFunc;
        DrawGraphicsFunc = WeatherFrame;
    }
    void TearDown() override {
        SetWeatherObjectType(WEATHER_NONE, nullptr);
        DrawGraphicsFunc = savedFrame;
        PlayerTest::TearDown();
    }

    static void Advance(double seconds) { AdvanceTestClock(static_cast<int64_t>(std::llround(seconds * 1e9))); }

    // One drawn frame; the quads it drew.
    static std::vector<DrawnQuad> Frame() {
        Drawn().clear();
        UpDate3D();
        return Drawn();
    }

    void (*savedFrame)() = nullptr;
};

}  // namespace extrastest
