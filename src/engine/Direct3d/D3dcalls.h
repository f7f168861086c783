// The Direct3D back end's own calls on the running device, for its files
// (D3dmain: device and render states, D3dframe: the frame and the face batch,
// D3dscreen: screen quads, capture and the loading screen). The hardware path
// runs the newer device, the software path the older one.
#pragma once

#include <cstdint>

#include "engine/Direct3d/D3dmain.h"

namespace d3d {

constexpr uint32_t TRUE = 1, FALSE = 0;

inline bool Hardware() { return D3DUseHW != 0; }

inline void SetRS(D3DRENDERSTATETYPE state, uint32_t value) {
    if (Hardware()) {
        if (current.lpD3DDevice3) current.lpD3DDevice3->SetRenderState(state, value);
    } else if (current.lpD3DDevice2) {
        current.lpD3DDevice2->SetRenderState(state, value);
    }
}

// Texture-stage states go to the hardware device; the software device has one
// fixed stage (its texture handle and material).
inline void SetTSS(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
    if (Hardware() && current.lpD3DDevice3) current.lpD3DDevice3->SetTextureStageState(stage, state, value);
}

inline bool HaveDevice() { return Hardware() ? current.lpD3DDevice3 != nullptr : current.lpD3DDevice2 != nullptr; }

inline void BeginScene() {
    if (Hardware() && current.lpD3DDevice3)
        current.lpD3DDevice3->BeginScene();
    else if (!Hardware() && current.lpD3DDevice2)
        current.lpD3DDevice2->BeginScene();
}

inline void EndScene() {
    if (Hardware() && current.lpD3DDevice3)
        current.lpD3DDevice3->EndScene();
    else if (!Hardware() && current.lpD3DDevice2)
        current.lpD3DDevice2->EndScene();
}

// One triangle list of batch vertices on the running device. The software
// device takes the older vertex, with one pair of texture coordinates: those of
// the given set (1 for the detail textures' pass).
HRESULT DrawTriangleList(HW_D3DTLVERTEX* vertices, uint32_t count, uint16_t* indices, uint32_t indexCount,
                         int coordSet = 0);

// A colour channel 0..1 as a byte, cut towards zero.
inline uint32_t ChannelByte(float v) {
    float t = v * 255.0f;
    if (!(t > 0.0f)) return 0;
    if (t >= 255.0f) return 255;
    return static_cast<uint32_t>(t);
}

}  // namespace d3d
