// Combat and effects as data: the object-library entries the effects, shots and
// gore are made of, the shock wave's animation "ANM\chock.anm", the effect
// texture, the blood texture, their sounds, and the save game's effect record.
//
// The effect texture is laid out in cells 4 columns of 0.25 wide and rows of
// 0.1875 high (64 x 48 texels of 256): cells 0 to 15 are the frames of a fire,
// 5 to 7 also the flame puffs; the smoke puff is the rectangle u 0.75 to 0.99,
// v 0.8203125 to 1.0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datakit/animation.h"
#include "datakit/objects.h"
#include "datakit/tga.h"
#include "datakit/wavfile.h"

namespace datakit {

// File name of the effect texture; entries that use it take its index in the
// library's texture list.
constexpr const char* kEffectTexture = "fxcells.tga";

// The drop shadows: one flat face, dark and part see-through, of this picture.
constexpr const char* kShadowPicture = "fxshadow.tga";
constexpr int kShadowCorners = 16;
constexpr uint8_t kShadowTransparency = 105;  // of 255: the ground shows through
// A shadow of the given half sizes lying in the XZ plane, facing up: an ellipse
// (round) or a rectangle with rounded corners.
ObjEntry MakeShadow(const std::string& name, float halfX, float halfZ, bool round);

// Everything but "blood" and "lof", which come with the player's objects.
std::vector<ObjEntry> EffectObjects(uint16_t effectTexture);
// The unit sprite square of the puffs and flashes: one quad in every detail mesh.
ObjEntry MakeSprite(const std::string& name, uint16_t texture);

constexpr int kChockFrames = 8;
// The ring's frames, folding from wide (frame 0) to narrow.
AnimationFile ChockAnimation(const ObjEntry& chock);

TgaImage EffectTexture();
TgaImage BloodTexture();
// The effects' own pictures, each with its file name: the shadows', the
// tracers', the sparks', the smoke haze of the blast ring and the trails, the
// footprints' and the blood's.
std::vector<std::pair<std::string, TgaImage>> EffectPictures();

// Writes "ANM/chock.anm", "24bits/fxcells.tga", the effects' pictures and
// their sounds into the data folder.
bool WriteEffectData(const std::string& dir, const ObjEntry& chock);

// One project's entry in the effects section of a save game: the flag, then the
// 52-byte record when the flag is not 0.
struct EffectRecord {
    uint32_t effectFlag = 2;
    uint16_t nUsingEffect = 1;
    float x = 0, y = 0, z = 0;
    uint8_t waitTime = 4, randomTime = 0, smokeLive = 36;
    float size = 1.0f, density = 0.5f, expandFactor = 1.04f;
    int32_t timeToSmoke = 0, animationStart = 0;
    uint8_t type = 0;
    bool withoutRecord = false;          // the flag alone, no record after it
    std::optional<size_t> truncateTo;    // cut the entry to this many bytes
};
std::string BuildEffectRecord(const EffectRecord& record);

}  // namespace datakit
