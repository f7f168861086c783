// The work behind the project, motion, damage and look built-ins that other code
// may call too.
#pragma once

#include "engine/3dcode/3Dext.h"

// Update function: the texture scrolls by 0.01 a tick.
void AnimateTexture(OrgProjectStruct* project);
// Update function: the project's first animation runs once over the seconds kept
// in its first gear ratio.
void AnmUpdateFunction(OrgProjectStruct* project);
// Faces drawn in their own colour, without vertex colours.
void ProjectGlowing(int ProInx);
// Faces of alpha below 255 hidden (on) or shown again.
void RemoveTransparentFaces(OrgProjectStruct* project, int on);
// Every face with the old texture gets the new one.
void ReplaceTextures(OrgProjectStruct* project, void* oldTexture, void* newTexture);
