// The computer-driven people and animals as data: their meshes, animation files
// and sounds.
//
// - Meshes: "guard", "officer", the other kinds' bodies, "dog", "Hyena", "wolf",
//   "bird" and the health pack "hpacksml" (the soldiers' weapons come with the
//   player's objects).
// - "ANM\guard.anm" of 857 frames, "ANM\Civil.anm" of 573, the other kinds'
//   files of ten frames per animation, "ANM\dog.anm" and "ANM\hyena.anm" of 28,
//   "ANM\wolf.anm" of 32 and "ANM\bird.anm" of 12; every frame moves the mesh a
//   little further along X, but the frames of the soldiers' and the civilian's
//   death animations, in which the body falls over (backwards, forwards or to
//   a side) down to the land and lies there.
// - Sounds: "SOUNDS\CHARFX\<folder>\<prefix>HIT<n>.wav" for n from 0, "...die<n>"
//   for n from 1, "...fire.wav" and "...gasWe2.wav" of the three sound sets, and
//   the animals' barks, attacks, hurts, deaths and howls in "SOUNDS\FX".
#pragma once

#include <string>
#include <vector>

#include "datakit/animation.h"
#include "datakit/objects.h"

namespace datakit {

std::vector<ObjEntry> PeopleObjects();

struct PeopleAnimation {
    std::string path;   // below the data folder, "/" separated
    AnimationFile file;
};
// Vertex counts come from the library's entries; throws std::invalid_argument
// when an entry they animate is missing.
std::vector<PeopleAnimation> PeopleAnimations(const ObjectLibrary& library);
// The animation files and the sounds.
bool WritePeopleData(const std::string& dir, const ObjectLibrary& library);
// The sound files' paths, "/" separated.
std::vector<std::string> PeopleSounds();

}  // namespace datakit
