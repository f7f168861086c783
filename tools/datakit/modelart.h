// The demo models' surfaces: patterned pictures of cloth, skin, metal, wood,
// bark, concrete and the like ("24bits\m*.tga", "24bits\f*.tga"), and the pass
// that puts them on every face of the library's drawn models that has no
// texture yet, with texture coordinates laid over the model's sides and a face
// colour that shades the sides by the way they face.
//
// People get a figure picture over each side of their box (head at the top,
// boots at the bottom); buildings, vehicles and the like get a tiled material.
// Effects, shots, blood and the drop shadows get pictures of their own and keep
// the colour and see-through their faces have. Only the helpers no player is
// meant to see (UnseenModels) keep their plain faces.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "datakit/objects.h"
#include "datakit/tga.h"

namespace datakit {

// The pictures, each with its file name (at most 12 characters).
std::vector<std::pair<std::string, TgaImage>> ModelPictures();
// Writes them into "<dir>/24bits".
bool WriteModelPictures(const std::string& dir);

// The helpers that are never shown, each with the reason; their faces stay
// without a texture.
struct UnseenModel {
    const char* model;
    const char* why;
};
std::vector<UnseenModel> UnseenModels();
// True for one of them (letter case ignored).
bool IsUnseenModel(const std::string& name);

// The picture a drawn model wears (by its name, else by its colour).
std::string ModelPicture(const ObjEntry& entry);

// Gives every face without a texture of the three detail meshes of every drawn
// model its picture, adding the pictures to the library's texture list.
// Faces that already have a texture, and hidden faces, stay as they are.
void TextureModels(ObjectLibrary& library);

}  // namespace datakit
