// The player's character as data: the object-library entries it is built of,
// carries and leaves behind, its two body animation files, the first-person arm
// and weapon files, and the two inventory pictures.
//
// - "ANM\redlower.anm" and "ANM\redupper.anm": 657 frames (0 to 656) of the legs
//   and torso meshes, one rigid system each (the torso on the legs, the item
//   holder on the torso).
// - 33 arm files "ANM\<Kni|Gun|Sho|Sni|Mgu|Gre|Det|Baz|Gas|Fla|Exp>3<WS|FS|US>.anm"
//   (the machine pistol's use file is "MGu3US.anm"): no vertices, two systems
//   (the first-person weapon model, and the eye that the inside view follows).
// - 5 weapon fire files "ANM\<Gun|Sho|Mgu|Gre|Det>3FV.anm" on the meshes of
//   "gun", "rifle1", "kpist", "grenade" and "Detonat".
// - "interfc1.tga": icon n in the 32 x 32 cell at column n mod 8, row n / 8;
//   "interfc2.tga": the empty-slot frame in its lower-left quarter.
#pragma once

#include <string>
#include <vector>

#include "datakit/animation.h"
#include "datakit/objects.h"
#include "datakit/tga.h"

namespace datakit {

constexpr int kRedAnimationFrames = 657;

// The entries besides the body ("Tetra"): legs, torso, item holder, skis, shadow,
// water ring ("blood"), gas mask, the two explosive packs, the AI's line-of-fire
// ray ("lof"), the ten hand weapons, the sword the people's animations know and
// the footprint ("ManTrack").
std::vector<ObjEntry> PlayerObjects();

struct NamedAnimation {
    std::string path;   // below the data folder, "/" separated
    AnimationFile file;
};
// The 40 animation files; vertex counts come from the library's entries.
// Throws std::invalid_argument when an entry they animate is missing.
std::vector<NamedAnimation> PlayerAnimations(const ObjectLibrary& library);
bool WritePlayerAnimations(const std::string& dir, const ObjectLibrary& library);

// The inventory pictures: "interfc1.tga" (256 x 256 icons) and "interfc2.tga"
// (128 x 128, the empty-slot frame in the lower-left quarter).
TgaImage InventoryIcons();
TgaImage InventorySlotFrame();

}  // namespace datakit
