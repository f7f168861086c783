// The shapes of the demo's composed models: each part's render meshes drawn so
// that it meets the part it hangs on where the game places it (the builders'
// offsets), while its collision mesh, which the physics uses, stays the box it
// was. The jeep's hull reaches its lamps and its gun post, the post carries the
// gun's cradle and the cradle the barrels; the biplane's fuselage runs from the
// propeller to the tail planes and carries the lower wing, the struts up to the
// upper wing's halves (the ailerons) and the legs down to the wheels; the boat's
// stern reaches its rudder; every wheel is a wheel turning about its axle.
#pragma once

#include <string>
#include <vector>

#include "datakit/objects.h"

namespace datakit {

// Gives the named entries of the library their composed shapes (render meshes
// only); entries it does not know stay as they are.
void ShapeComposedModels(ObjectLibrary& library);

// A convex solid added to a model's render meshes: a box between two corners,
// a hexahedron of eight corners (in the order of MakeBox's: bit 0 +X, bit 1 +Y,
// bit 2 +Z), a cylinder along X.
struct ShapeBuilder {
    ObjEntry& entry;
    void Box(ObjVertex lo, ObjVertex hi);
    void Hexa(const ObjVertex (&corners)[8]);
    void CylinderX(ObjVertex centre, float radius, float halfWidth, int sides = 12);

  private:
    void Face(std::vector<uint16_t> ring, ObjVertex inside);
};

// Clears the entry's render meshes and detail vertices (its collision mesh stays).
ShapeBuilder Reshape(ObjEntry& entry);
// Fills the edge lists once every solid is in.
void FinishShape(ObjEntry& entry);

}  // namespace datakit
