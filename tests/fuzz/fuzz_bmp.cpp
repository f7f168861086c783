// Bitmap files: read by the platform layer at their own size and scaled, put on
// a texture surface, and taken as the palette picture "PICS\d3dpal.bmp", as the
// software path of the Direct3D back end does.
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/DDutil.h"
#include "fuzzrig.h"
#include "platform/ddraw.h"

namespace {

constexpr const char* kFile = "8bits\\fuzz.bmp";

void Read(int width, int height) {
    HBITMAP bitmap = LoadImage(nullptr, kFile, IMAGE_BITMAP, width, height, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (!bitmap) return;
    BITMAP bm{};
    GetObject(bitmap, sizeof bm, &bm);
    DeleteObject(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("bmp", argc, argv);
    fuzz::StartBackEnd(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput(kFile, data, size);
    fuzz::WriteInput("PICS\\d3dpal.bmp", data, size);
    fuzz::Survives([] {
        Read(0, 0);
        Read(5, 3);
        int alpha = 0;
        if (IDirectDrawSurface4* surface = DD4LoadBitmap(current.lpDD4, kFile, 0, 0, &alpha)) surface->Release();
        UnFreezeD3D();  // the palette is read again
    });
    return 0;
}
