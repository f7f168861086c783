// The demo models' surfaces: patterned pictures of cloth, skin, metal, wood,
// bark, concrete and the like ("24bits\m*.tga", "24bits\f*.tga"), and the pass
// that puts them on every face of the library's drawn models that has no
// texture yet, with texture coordinates laid over the model's sides and a face
// colour that shades the sides by the way they face.
//
// People get a figure picture over each side of their box (head at the top,
// boots at the bottom); buildings, vehicles and the like get a tiled material.
// Models the game never draws as they are (the invisible body and hand, the
// line-of-fire ray, the weather's points, the drop shadows, the effects) keep
// their plain faces.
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

// True for a model whose faces stay without a texture (letter case ignored).
bool IsUndrawnModel(const std::string& name);

// The picture a drawn model wears (by its name, else by its colour).
std::string ModelPicture(const ObjEntry& entry);

// Gives every face without a texture of the three detail meshes of every drawn
// model its picture, adding the pictures to the library's texture list.
// Faces that already have a texture, and hidden faces, stay as they are.
void TextureModels(ObjectLibrary& library);

}  // namespace datakit
