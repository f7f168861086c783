// Snow, rain and underwater bubbles: the points of one camera-following project,
// the weather object, moved and drawn as screen sprites once per drawn frame.
#pragma once

#include <vector>

enum : int {
    WEATHER_NONE = 0,
    WEATHER_SNOW = 1,
    WEATHER_RAIN = 2,
    WEATHER_BUBBLES = 3,
};

constexpr int WEATHER_TEXNAME_SIZE = 100;
// A stored screen X that marks a particle placed again (its rain streak starts anew).
constexpr float WEATHER_REPLACED = 6000.0f;

// One particle's screen position and depth of the previous frame.
struct Old2dVertex {
    float X, Y, Z;
};

extern int WeatherObjType;
extern int WeatherObjIndex;  // -1 while there is none
extern char WeatherTexName[WEATHER_TEXNAME_SIZE];
extern void* pWeatherTex;
extern std::vector<Old2dVertex> pOld2dVertices;

// Frees the weather object and chooses the weather; without a texture name the
// type's own sprite. Types outside 1..3 draw nothing.
void SetWeatherObjectType(int type, const char* texName);
// Creates the weather object at the camera.
void InitWeatherObject();
// Rain and bubbles vanish beyond a level plane: mode 0 off, 1 below, 2 above.
void SetWeatherObjectRestrictionPlane(float distance, int mode);
void SetWeatherObjectRestrictionOff();
// Once per drawn frame, after the 3D passes (the points have their screen
// positions then): moves the particles and draws them through Draw2DTexture.
void WeatherObjectDoSprites();
