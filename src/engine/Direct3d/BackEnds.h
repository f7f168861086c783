// What both back ends share: the game's parts of a frame (its display, the
// weather, the first-person weapon model, the loading picture), reached through
// the game hooks; the walk over a project's drawn faces and the list of deferred
// faces; and the screenshot's way from a picture on the screen to a TGA file.
#pragma once

#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/Direct3d/Tga.h"

// The game's 2D display over the frame (nothing without a game).
void DrawGameDisplay();
// The game's weather sprites, with depth.
void DrawGameZDisplay();
// The project of the first-person weapon model; -1 for none.
int GameViewModel();
// The game's loading picture for the fraction of loading done.
void DrawGameLoadingScreen(float fraction);

// Calls f for every face of the project's drawn mesh that is drawn this frame.
template <class F>
void ForDrawnFaces(const OrgProjectStruct* p, F f) {
    const OrgObjectStruct* mesh = p ? p->Current : nullptr;
    if (!mesh || !mesh->pFaces) return;
    for (int i = 0; i < mesh->nFaces; ++i)
        if (mesh->pFaces[i] && (mesh->pFaces[i]->Type & FACE_DRAWN)) f(mesh->pFaces[i]);
}

// Appends a face to a back end's list of faces deferred to a later pass of the
// frame, growing the list by 128 places when it is full; out of memory is fatal.
void DeferFace(OrgFaceStruct**& list, int& capacity, int& count, OrgFaceStruct* face);

// A captured screen (top row first) as a TGA file: mode 1 scales it to the
// 80 x 60 save-game thumbnail first; the file holds the bottom row first.
void SaveScreenPicture(const char* name, std::vector<PixelStruct>& pixels, int width, int height, int mode);
