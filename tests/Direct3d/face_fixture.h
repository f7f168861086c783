// Faces in screen and camera space for the face batcher and the frame, and a
// reading of the recorder's draws.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "d3d_fixture.h"

namespace d3dtest {

// A regular polygon of n corners round (x, y) on the screen at camera depth z,
// corner k at angle 2 pi k / n; texture coordinates (k, k / 2) / n.
struct TestFace {
    std::vector<VertexStruct> vertices;
    std::vector<VertexStruct*> pointers;
    std::vector<TexCoord> uv;
    OrgFaceStruct face{};

    TestFace(int n, float x, float y, float size, float z, void* texture, uint16_t type, uint8_t alpha = 255)
        : vertices(static_cast<size_t>(n)), pointers(static_cast<size_t>(n)), uv(static_cast<size_t>(n)) {
        for (int k = 0; k < n; ++k) {
            VertexStruct& v = vertices[static_cast<size_t>(k)];
            v = VertexStruct{};
            float a = 6.2831853f * k / n;
            v.SX = x + size * std::cos(a);
            v.SY = y + size * std::sin(a);
            v.PX = 0.0f;
            v.PY = 0.0f;
            v.PZ = z;
            v.R = static_cast<uint8_t>(10 + k);
            v.G = 20;
            v.B = 30;
            pointers[static_cast<size_t>(k)] = &v;
            uv[static_cast<size_t>(k)] = {static_cast<float>(k) / n, static_cast<float>(k) / (2.0f * n)};
        }
        face.pVertices = pointers.data();
        face.TexCoords = uv.data();
        face.texturePtr = texture;
        face.Type = static_cast<uint16_t>(type | FACE_DRAWN);
        face.nVertices = static_cast<uint8_t>(n);
        face.alpha = alpha;
        face.r = 255;
        face.g = 128;
        face.b = 0;
        face.TrueShade = 31;
    }
    TestFace(const TestFace&) = delete;
    TestFace& operator=(const TestFace&) = delete;
};

// A texture of one colour in "24bits", through the back end.
inline LoadedTex* MakeTexture(const std::string& name, int bits = 24, uint8_t r = 200, uint8_t g = 200,
                              uint8_t b = 200, uint8_t a = 255) {
    datakit::WriteTga("24bits/" + name + ".tga", datakit::SolidImage(8, 8, bits, r, g, b, a));
    LoadedTex* t = nullptr;
    Logged([&] { t = D3DCreateTexture(name.c_str(), 0); });
    return t;
}

// The draws recorded so far that used a texture on stage 0.
inline std::vector<const DDDrawRecord*> DrawsWith(const LoadedTex* tex) {
    std::vector<const DDDrawRecord*> out;
    for (const DDDrawRecord& d : DDRecordedDrawsForTest())
        if (d.texture[0] == tex->lpSrcTexture) out.push_back(&d);
    return out;
}

// Index of the first recorded draw that used the texture on stage 0; -1 if none.
inline int FirstDrawWith(const LoadedTex* tex) {
    const auto& draws = DDRecordedDrawsForTest();
    for (size_t i = 0; i < draws.size(); ++i)
        if (draws[i].texture[0] == tex->lpSrcTexture) return static_cast<int>(i);
    return -1;
}

inline uint32_t RS(const DDDrawRecord* d, D3DRENDERSTATETYPE s) { return d->renderState[s]; }
inline uint32_t TSS(const DDDrawRecord* d, int stage, D3DTEXTURESTAGESTATETYPE s) {
    return d->stageState[static_cast<size_t>(stage)][s];
}

}  // namespace d3dtest
