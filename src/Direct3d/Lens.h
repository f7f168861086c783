// Lens flares of lights and the sun, followed by the other players' name tags.
#pragma once

// Draws this frame's flares; the frame calls it after the deferred faces.
void DrawLensFlares();
