// The pictures of the aiming display:
//
// - "Target.tga": 8 x 8, the crosshair, a red cross with an open centre on black
//   (the colour the renderer keys out), drawn unscaled over the screen centre;
// - "snipemod.tga": 128 x 128, the upper-left quarter of the sniper scope, its
//   centre at the picture's lower-right corner: the clear view inside the ring is
//   black (keyed out), the body of the scope dark grey, the cross hairs along the
//   right and the lower edge. The game mirrors it into the other three quarters.
#pragma once

#include "datakit/tga.h"

namespace datakit {

TgaImage CrosshairPicture();
TgaImage ScopeQuarterPicture();

}  // namespace datakit
