// The Direct3D back end's frame: its passes (D3DDraw3D), the face batch and the
// detail textures.
#include "engine/Direct3d/D3dmain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/BackEnds.h"
#include "engine/Direct3d/D3dcalls.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/DDutil.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Misc/Land.h"
#include "system/Fatal.h"

using namespace d3d;

HW_D3DTLVERTEX vtxlist[BATCH_VERTICES];
// Runs parallel to vtxlist: DrawFace stores here the projected vertex that each batch vertex was
// made from.
VertexStruct* vtxlistpVer[BATCH_VERTICES];
// The indices are 16 bits wide, so a batch cannot address a vertex past 65535.
uint16_t vtxIndices[BATCH_INDICES];
// One entry per triangle, not per index: entry t holds the face Type behind indices 3t to 3t + 2.
// Entries are written only while NoiceIsOn is set.
uint32_t triangleFlags[BATCH_INDICES];
// The fill levels of the batch. DrawTriangels sets them back to 0 after drawing; nTris grows only
// while NoiceIsOn is set, so otherwise it does not tell how many triangles are waiting.
int nVers = 0, nIndices = 0, nTris = 0, OldnIndices = 0;

// The faces pass 2 puts aside. Pass 4 walks the list once for each kind of face.
OrgFaceStruct** Transp = nullptr;
int MaxTransp = 0;
int WaitFrameCnt = 0;
// The fade in squared distances: PreConst1 is where it begins and PreConst2 is one over its
// length. D3DDraw3D sets both before the first face is drawn and DrawFace reads them for each
// corner.
float PreConst1 = 0.0f, PreConst2 = 0.0f;
// While this is set, DrawFace leaves out the distance fade; the sky lies beyond the range where it
// would have faded to nothing.
int NoDepthAlpha = 0;
// Switches DrawFace to recording triangle flags and DrawTriangels to drawing by detail slot. Draw
// the waiting batch before changing it: triangles added while it was off have no entry in
// triangleFlags.
int NoiceIsOn = 0;

void* noiceTexture[NOICE_SLOTS] = {};
// How often a detail texture repeats over one span of the base texture; DrawTriangels multiplies
// the base coordinates by it.
float NoiceTiling[NOICE_SLOTS] = {};

namespace {

// The triangles of a detail batch, grouped by slot, every corner a vertex of its own.
HW_D3DTLVERTEX texturesoreted_vtxlist[NOICE_SLOTS][BATCH_VERTICES];
// As corners are not shared here, the indices simply count up. 40 triangles of one slot take 120
// vertices and 120 indices in that slot's group.
uint16_t texturesoreted_vtxIndices[NOICE_SLOTS][BATCH_INDICES];
uint32_t texturesoreted_num_vtxlist[NOICE_SLOTS];
uint32_t texturesoreted_num_vtxIndices[NOICE_SLOTS];
}  // namespace

namespace d3d {

constexpr uint32_t kDrawFlags = D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT;

// Draws with whichever device is running. The hardware device gets the vertices as they are, with
// both coordinate pairs, and its texture stages pick the pair, so coordSet has no effect there.
// The software device takes a vertex with one pair, so the list is first copied with the pair
// coordSet names.
HRESULT DrawTriangleList(HW_D3DTLVERTEX* vertices, uint32_t count, uint16_t* indices, uint32_t indexCount,
                         int coordSet) {
    if (Hardware())
        return current.lpD3DDevice3->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, HW_D3DTLVERTEX_FVF, vertices, count,
                                                          indices, indexCount, kDrawFlags);
    // Static, so this large buffer is not on the stack; two threads must not draw through here at
    // once.
    static D3DTLVERTEX older[BATCH_VERTICES];
    if (count > BATCH_VERTICES) return DDERR_INVALIDPARAMS;
    for (uint32_t i = 0; i < count; ++i) {
        const HW_D3DTLVERTEX& v = vertices[i];
        // The 0 is the specular colour; the second coordinate pair is dropped unless coordSet asks
        // for it.
        older[i] = {v.sx, v.sy, v.sz, v.rhw, v.color, 0, coordSet ? v.tu2 : v.tu, coordSet ? v.tv2 : v.tv};
    }
    return current.lpD3DDevice2->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, older, count, indices,
                                                      indexCount, kDrawFlags);
}


}  // namespace d3d

// ---- The face batch ----

namespace {

// The most a batch may hold when it is drawn.
constexpr int kMostIndices = BATCH_INDICES - 1;
// One less than the array, because DrawTriangels refuses a batch whose count has reached the full
// array size. DrawFace measures its free room against these two limits.
constexpr int kMostVertices = BATCH_VERTICES - 1;

}  // namespace

// Draws what DrawFace has gathered and empties the batch. Call it before changing a render state,
// a texture or NoiceIsOn, since waiting triangles are drawn with whatever is set at the moment of
// this call. An empty batch costs nothing but the counter reset.
void DrawTriangels() {
    if (nIndices >= BATCH_INDICES) {
        Error("nIndices too many.....");
        return;
    }
    if (nVers >= BATCH_VERTICES) {
        Error("nVers to many.....");
        return;
    }
    if (nIndices > 0 && HaveDevice()) {
        if (!NoiceIsOn) {
            if (DrawTriangleList(vtxlist, static_cast<uint32_t>(nVers), vtxIndices, static_cast<uint32_t>(nIndices)) !=
                DD_OK) {
                Error("DrawIndexedPrimtive Error");
                return;
            }
        } else {
            // Every triangle goes to the group of its detail slot.
            for (int slot = 0; slot < NOICE_SLOTS; ++slot) texturesoreted_num_vtxlist[slot] = texturesoreted_num_vtxIndices[slot] = 0;
            // The second condition stops at the last complete triangle if fewer indices than flags
            // are waiting.
            for (int t = 0; t < nTris && 3 * t + 2 < nIndices; ++t) {
                // Bits 13 to 15 of the face Type hold the slot, 0 to 7. A Type of 0x4000 gives
                // 0x4000 >> 13 = 2. The result indexes arrays of NOICE_SLOTS entries.
                int slot = static_cast<int>((triangleFlags[t] >> 13) & 7);
                for (int c = 0; c < 3; ++c) {
                    HW_D3DTLVERTEX& v = vtxlist[vtxIndices[3 * t + c]];
                    // Worked out from tu and tv, not from the previous tu2, so a vertex shared by
                    // several triangles of a fan gets the same result each time. With a tiling of
                    // 8, a tu of 0.5 becomes a tu2 of 4.0.
                    v.tu2 = v.tu * NoiceTiling[slot];
                    v.tv2 = v.tv * NoiceTiling[slot];
                    uint32_t k = texturesoreted_num_vtxlist[slot]++;
                    texturesoreted_vtxlist[slot][k] = v;
                    texturesoreted_vtxIndices[slot][texturesoreted_num_vtxIndices[slot]++] = static_cast<uint16_t>(k);
                }
            }
            auto drawGroup = [&](int slot, int coordSet) {
                if (DrawTriangleList(texturesoreted_vtxlist[slot], texturesoreted_num_vtxlist[slot],
                                     texturesoreted_vtxIndices[slot], texturesoreted_num_vtxIndices[slot],
                                     coordSet) != DD_OK) {
                    Error("DrawIndexedPrimtive Error (in NoiceRendering)");
                    return false;
                }
                return true;
            };
            auto hasTriangles = [](int slot) {
                return texturesoreted_num_vtxlist[slot] > 0 && texturesoreted_num_vtxIndices[slot] > 0;
            };
            // D3DDraw3D switches the stage to D3DTOP_ADD before it sets NoiceIsOn. The variable
            // follows the stage from there, so states are changed only when a slot with a texture
            // follows one without, or the other way round.
            int on = 1;  // stage 1 is taken to be enabled
            for (int slot = 0; slot < NOICE_SLOTS; ++slot) {
                auto* detail = static_cast<LoadedTex*>(noiceTexture[slot]);
                if (DeviceSinglepass) {
                    // A slot without a detail texture must not pick up the one bound for an
                    // earlier slot, so stage 1 is shut and the base texture is drawn alone.
                    if (!detail && on == 1) {
                        SetTSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
                        SetTSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                        on = 0;
                    }
                    if (detail) {
                        if (on == 0) SetTSS(1, D3DTSS_COLOROP, D3DTOP_ADD);
                        SetNewActiveTexture(1, detail);
                        on = 1;
                    }
                }
                // With a single-pass device this draw already includes the detail; otherwise it
                // lays down the base texture and the second pass below adds to it.
                if (hasTriangles(slot) && !drawGroup(slot, 0)) return;
            }
            if (!DeviceSinglepass) {
                // The detail textures added in a second pass (on the software
                // device its one stage takes the texture's colour and the
                // vertex's alpha, and the vertices the second coordinates).
                SetTSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                SetTSS(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                SetTSS(0, D3DTSS_TEXCOORDINDEX, 1);
                if (!Hardware()) SetRS(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECALALPHA);
                // A destination factor of one keeps the base colour already on the screen and adds
                // the detail to it.
                SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
                // SetNewActiveTexture overwrites CurrentActiveTexture, so the base is remembered
                // here. It has to be bound again afterwards: prevTexture still names it, and
                // DrawFace would not bind it for the next face with the same texture.
                LoadedTex* base = CurrentActiveTexture;
                for (int slot = 0; slot < NOICE_SLOTS; ++slot) {
                    if (!hasTriangles(slot) || !noiceTexture[slot]) continue;
                    SetNewActiveTexture(0, static_cast<LoadedTex*>(noiceTexture[slot]));
                    if (!drawGroup(slot, 1)) return;
                }
                SetNewActiveTexture(0, base);
                SetTSS(0, D3DTSS_TEXCOORDINDEX, 0);
                SetTSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                SetTSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                if (!Hardware()) SetRS(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
                SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
            } else if (on == 0) {
                // If the last slots had no texture, stage 1 is off here. It goes back on because
                // the next batch starts from the assumption that it is enabled.
                SetTSS(1, D3DTSS_COLOROP, D3DTOP_ADD);
            }
        }
    }
    nIndices = OldnIndices = nVers = nTris = 0;
}

void DrawFace(OrgFaceStruct* face) {
    // A face without a texture takes the newest one, for good.
    if (!face->texturePtr) {
        face->texturePtr = Textures;
        if (!Textures) return;
    }
    auto* tex = static_cast<LoadedTex*>(face->texturePtr);
    if (!HaveDevice()) return;
    // ColorKeyState mirrors the device's state so that it is touched only on a change. The waiting
    // triangles were gathered under the old state and are drawn before the switch.
    if ((face->Type & FACE_COLORKEY) && ColorKeyState == 0) {
        DrawTriangels();
        SetRS(D3DRENDERSTATE_COLORKEYENABLE, TRUE);
        ColorKeyState = 1;
    } else if (ColorKeyState == 1 && !(face->Type & FACE_COLORKEY)) {
        DrawTriangels();
        SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
        ColorKeyState = 0;
    }
    OldnIndices = nIndices;
    // A texture record without a surface cannot be bound, so its face is left out.
    if (!tex->lpSrcTexture) return;
    // Additive blending applies only to faces that are also translucent. Each such face first
    // draws what is waiting; the next face of another kind returns to normal blending in the
    // branch below.
    if (face->alpha < 255 && (face->Type & FACE_ADDITIVE)) {
        DrawTriangels();
        BlendAdd = 1;
        SetRS(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    } else if (BlendAdd == 1) {
        BlendAdd = 0;
        DrawTriangels();
        SetRS(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    // A batch has one base texture, so a change of texture ends it. Faces sorted by texture
    // therefore need fewer draw calls.
    if (tex != prevTexture) {
        DrawTriangels();
        SetNewActiveTexture(0, tex);
        prevTexture = tex;
    }

    int n = face->nVertices;
    if (n < 3) return;
    // The colour source: vertex colours, the face colour, or the shade in the sun's colour.
    float a0 = face->alpha / 255.0f;
    float fr, fg, fb;
    if (face->Type & FACE_COLORED) {
        fr = face->r / 255.0f;
        fg = face->g / 255.0f;
        fb = face->b / 255.0f;
    } else {
        // TrueShade runs from 0 to 31 and is held to that range: 31 gives the full light colour,
        // 15.5 half of it, and anything above 31 counts as 31.
        float shade = face->TrueShade / 31.0f;
        shade = shade < 0.0f ? 0.0f : (shade > 1.0f ? 1.0f : shade);
        fr = shade * LightColor.X;
        fg = shade * LightColor.Y;
        fb = shade * LightColor.Z;
    }
    bool vertexColors = (face->Type & FACE_VERTEXCOLOR) != 0;
    bool stored = (face->Type & FACE_BACKSIDE) != 0;

    // One batch vertex for a corner of the face (its k-th in drawing order).
    auto append = [&](int k) {
        // Without FACE_BACKSIDE the corners are taken in reverse. For a face of four corners, k =
        // 0, 1, 2, 3 reads corners 3, 2, 1, 0. The texture coordinates use the same index, so they
        // stay with their corner.
        int i = stored ? k : n - 1 - k;
        VertexStruct* src = face->pVertices[i];
        HW_D3DTLVERTEX& v = vtxlist[nVers];
        v.sx = src->SX;
        v.sy = src->SY;
        // PZ is the depth in front of the eye and must not be zero; the division is not guarded
        // here.
        v.rhw = 1.0f / src->PZ;
        // Depth is 0 at the front clip plane and nears 1 far away. With a front plane of 10, a
        // corner at PZ 10 gets 0, one at 40 gets 0.75 and one at 1000 gets 0.99.
        v.sz = 1.0f - FrontClipPlane * v.rhw;
        v.tu = face->TexCoords ? face->TexCoords[i].u : 0.0f;
        v.tv = face->TexCoords ? face->TexCoords[i].v : 0.0f;
        float r = fr, g = fg, b = fb;
        if (vertexColors) {
            r = src->R / 255.0f;
            g = src->G / 255.0f;
            b = src->B / 255.0f;
        }
        float a = a0;
        if (!NoDepthAlpha) {
            // Distance is measured in the X and Z directions only, so height does not add to the
            // fade. Squares are compared, which saves a root for each corner.
            float d2 = src->PX * src->PX + src->PZ * src->PZ;
            if (d2 > PreConst1) a = a0 * (1.0f - (d2 - PreConst1) * PreConst2);
            a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
        }
        // Packed as alpha, red, green, blue from the highest byte down.
        v.color = (ChannelByte(a) << 24) | (ChannelByte(r) << 16) | (ChannelByte(g) << 8) | ChannelByte(b);
        vtxlistpVer[nVers] = src;
        return nVers++;
    };

    // The fan round the first corner, in pieces when the batch cannot take it whole.
    int k = 1;
    // A fan of n corners has n - 2 triangles. Each piece adds the centre and its starting corner
    // anew. With six corners and room for two triangles, the first piece uses corners 0, 1, 2, 3;
    // k becomes 3 and the second piece uses 0, 3, 4, 5.
    while (k < n - 1) {
        // A triangle takes three indices but one new vertex, since the centre and the previous
        // corner are reused; the 2 stands for those two starting vertices.
        int room = std::min((kMostIndices - nIndices) / 3, kMostVertices - nVers - 2);
        if (room < 1) {
            DrawTriangels();
            room = std::min(kMostIndices / 3, kMostVertices - 2);
        }
        int triangles = std::min(n - 1 - k, room);
        int centre = append(0);
        int previous = append(k);
        for (int t = 0; t < triangles; ++t) {
            int next = append(k + t + 1);
            vtxIndices[nIndices++] = static_cast<uint16_t>(centre);
            vtxIndices[nIndices++] = static_cast<uint16_t>(previous);
            vtxIndices[nIndices++] = static_cast<uint16_t>(next);
            if (NoiceIsOn) triangleFlags[nTris++] = face->Type;
            previous = next;
        }
        k += triangles;
    }
    // Keeps batches short: after 43 triangles, which is 129 indices, the batch is drawn even if
    // the next face has the same texture.
    if (nIndices > 128) DrawTriangels();
}

// ---- The frame ----

namespace {

// The transforms of the hardware device; the software device has none.
void SetProjection(float farPlane) {
    // DrawFace supplies corners already projected to the screen, so these matrices do not move
    // them. The projection still matters for a w-buffer, which takes its depth range from it.
    IDirect3DDevice3* d = current.lpD3DDevice3;
    if (!Hardware() || !d) return;
    D3DMATRIX identity, projection;
    D3DUtil_SetIdentityMatrix(&identity);
    D3DUtil_SetIdentityMatrix(&projection);
    D3DUtil_SetProjectionMatrix(&projection, 0.610865f, XtoY, FrontClipPlane, farPlane);
    d->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
    d->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
    d->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
}

// Reads through texturePtr, which must be set. Pass 2 drops faces without a texture first, so the
// deferred faces it is asked about in pass 4 all have one.
bool HasAlphaMap(const OrgFaceStruct* face) {
    return (static_cast<const LoadedTex*>(face->texturePtr)->Flags & TEX_ALPHAMAP) != 0;
}

}  // namespace

void D3DDraw3D() {
    if (!HaveDevice()) return;
    SetProjection(1.2f * std::sqrt(SqrViewRadius));
    std::memset(vtxlist, 0, sizeof vtxlist);

    // The level map: the display alone over black, shown from the first frame on.
    if (ShowMapOnscreen == 1) {
        // ClearBackground has no colour argument and reads BackColor, so black is put in for the
        // call and the old colour is returned straight after.
        ShortVertexStruct saved = BackColor;
        BackColor = {0.0f, 0.0f, 0.0f};
        ClearBackground();
        BackColor = saved;
        ZSortOn = 0;
        BeginScene();
        SetTSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        SetTSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        SetRS(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        SetRS(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
        SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
        // Writing the render state directly bypasses DrawFace, so its mirror variable has to be
        // set along with it, here and wherever the colour key is switched below.
        ColorKeyState = 0;
        SetRS(D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE);
        SetRS(D3DRENDERSTATE_ZENABLE, FALSE);
        BlendAdd = 0;
        DrawGameDisplay();
        EndScene();
        SwapD3DBuffers();
        return;
    }
    if (!FirstActive) return;
    SetClipView();

    // Faces fade out between about 0.72 and 0.8 of the view radius.
    float radius = std::sqrt(SqrViewRadius);
    // For a view radius of 1000, v is 800, PreConst1 512000 and PreConst2 1/128000. At distance
    // 800 the squared distance is 640000 and the alpha factor is 1 - 128000/128000 = 0.
    float v = 0.8f * radius;
    PreConst1 = 0.8f * v * v;
    PreConst2 = 1.0f / (0.2f * v * v);

    ClearZBufferOnly();
    BeginScene();
    // Depth grows with distance and is cleared to 1, so nearer or equal pixels win. This replaces
    // the comparison Set3DState left, on both devices.
    SetRS(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
    SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
    ColorKeyState = 0;
    SetTSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    NoiceIsOn = 0;
    SetRS(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    SetRS(D3DRENDERSTATE_ZENABLE, FALSE);

    // Pass 1: far objects (the sky) without depth and without the fade.
    NoDepthAlpha = 1;
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next)
        if (p->Flag & PRO_SKY) ForDrawnFaces(p, DrawFace);
    // The last sky triangles must go out while the depth buffer is still off.
    DrawTriangels();
    SetRS(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    // The value goes to the device as it is: 1 asks for a z-buffer and 2, set when the card
    // reports one, for a w-buffer.
    SetRS(D3DRENDERSTATE_ZENABLE, static_cast<uint32_t>(UseDepthBuffer));
    NoDepthAlpha = 0;

    // Pass 2: the world. Opaque faces at once, the others deferred; the land with detail.
    int gun = GameViewModel();
    int deferred = 0;
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        // The sky is already drawn, and the weapon waits for pass 7.
        if ((p->Flag & PRO_SKY) || p->ProInx == gun) continue;
        if (p->ProInx == gLandView) {
            DrawTriangels();
            NoiceIsOn = 1;
            if (DeviceSinglepass) SetTSS(1, D3DTSS_COLOROP, D3DTOP_ADD);
            // The land's translucent faces are passed over here and drawn as water in pass 3, once
            // the opaque world behind them is on the screen.
            ForDrawnFaces(p, [](OrgFaceStruct* f) {
                if (f->alpha == 255) DrawFace(f);
            });
            DrawTriangels();
            SetTSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            SetTSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            NoiceIsOn = 0;
            continue;
        }
        ForDrawnFaces(p, [&](OrgFaceStruct* f) {
            if (!f->texturePtr) return;
            // These faces let what lies behind them show through, so they have to wait until the
            // opaque faces are drawn.
            if ((f->Type & FACE_COLORKEY) || f->alpha < 255 || HasAlphaMap(f))
                DeferFace(Transp, MaxTransp, deferred, f);
            else
                DrawFace(f);
        });
    }
    DrawTriangels();

    // Pass 3: the water, with detail.
    NoiceIsOn = 1;
    if (DeviceSinglepass) SetTSS(1, D3DTSS_COLOROP, D3DTOP_ADD);
    if (gLandView >= 0 && gLandView < PMax)
        ForDrawnFaces(Pro[gLandView], [](OrgFaceStruct* f) {
            if (f->alpha < 255) DrawFace(f);
        });
    DrawTriangels();
    SetTSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    NoiceIsOn = 0;

    // Pass 4: the deferred faces by kind, in the order they were met.
    auto subPass = [&](auto wanted) {
        // Each call goes over the whole deferred list and draws the faces that match, then empties
        // the batch so that the state changes after it cannot reach those faces.
        for (int i = 0; i < deferred; ++i)
            if (wanted(Transp[i])) DrawFace(Transp[i]);
        DrawTriangels();
    };
    // Set before the sub-pass so that DrawFace finds the state it wants and does not switch it.
    SetRS(D3DRENDERSTATE_COLORKEYENABLE, TRUE);
    ColorKeyState = 1;
    subPass([](const OrgFaceStruct* f) {
        return (f->Type & FACE_COLORKEY) && !(f->Type & FACE_ADDITIVE) && !HasAlphaMap(f);
    });
    SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
    ColorKeyState = 0;
    // Pixels whose alpha is 0 are dropped altogether.
    SetRS(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
    SetRS(D3DRENDERSTATE_ALPHAREF, 0);
    SetRS(D3DRENDERSTATE_ALPHATESTENABLE, TRUE);
    // From here on faces are still tested against depth but no longer write it, so one translucent
    // face does not cut out another drawn after it.
    SetRS(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    subPass([](const OrgFaceStruct* f) {
        return (f->Type & FACE_COLORKEY) && !(f->Type & FACE_ADDITIVE) && HasAlphaMap(f);
    });
    subPass([](const OrgFaceStruct* f) { return !(f->Type & (FACE_COLORKEY | FACE_ADDITIVE)); });
    // BlendAdd is set together with the blend factor. DrawFace goes by this variable when it
    // decides whether normal blending must be restored.
    BlendAdd = 1;
    SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    subPass([](const OrgFaceStruct* f) { return (f->Type & FACE_ADDITIVE) != 0; });
    SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
    ColorKeyState = 0;
    SetRS(D3DRENDERSTATE_ALPHATESTENABLE, FALSE);
    SetRS(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS);

    // Pass 5: lens flares and name tags, blended as the additive faces left it.
    DrawLensFlares();
    BlendAdd = 0;
    SetRS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);

    // Pass 6: the weather, quads with their own depth.
    SetRS(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    ZSortOn = 1;
    DrawGameZDisplay();
    SetRS(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    SetRS(D3DRENDERSTATE_ZENABLE, static_cast<uint32_t>(UseDepthBuffer));

    // Pass 7: the first-person weapon on a fresh depth buffer.
    if (gun != -1) {
        ClearZBufferOnly();
        // The far plane is pulled in to three times the model's radius, and the cleared depth
        // keeps nearby walls from cutting into the weapon.
        SetProjection(3.0f * Pro[gun]->RadiusR);
        ForDrawnFaces(Pro[gun], DrawFace);
        DrawTriangels();
    }

    // Pass 8: the display.
    SetRS(D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE);
    SetRS(D3DRENDERSTATE_ZENABLE, FALSE);
    ZSortOn = 0;
    DrawGameDisplay();
    ZSortOn = 1;
    // The display may have bound other textures, so the next face has to bind its own again.
    prevTexture = nullptr;
    SetRS(D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE);
    SetRS(D3DRENDERSTATE_ZENABLE, static_cast<uint32_t>(UseDepthBuffer));
    EndScene();

    // The first 9 frames of a run are drawn but not shown.
    if (WaitFrameCnt > 8)
        SwapD3DBuffers();
    else
        ++WaitFrameCnt;
}

// ---- Detail textures ----

void SetNoiceTexture(const char* filename, int inx, float Tiling, int numMipmaps) {
    // Loads through the renderer table, so a back end must be installed before detail textures are
    // set.
    if (!CreateTextureFunc) {
        Error("SetNoiceTexture() CreateTextureFunc == NULL");
        return;
    }
    if (inx < 0 || inx > NOICE_SLOTS - 1) {
        Error("Invalid noice texture inx (inx==%d, max inx is %d) in SetNoiceTexture()", inx, NOICE_SLOTS - 1);
        return;
    }
    int saved = nCreateTexturesWithMipmaps;
    nCreateTexturesWithMipmaps = numMipmaps;
    NoiceTiling[inx] = Tiling;
    noiceTexture[inx] = CreateTextureFunc(filename, 0);
    if (!noiceTexture[inx]) {
        Error("Invalid noice texture, file not found! (inx==%d, max inx is %d) in SetNoiceTexture() (%s)", inx,
              NOICE_SLOTS - 1, filename);
        return;
    }
    nCreateTexturesWithMipmaps = saved;
}

// A slot outside the table gives null and a tiling of 0; a valid but empty slot also gives null,
// with whatever tiling is stored. OutNoiceTiling is written in both cases and must not be null.
void* GetNoiceTexture(int NoiceNr, float* OutNoiceTiling) {
    if (NoiceNr < 0 || NoiceNr >= NOICE_SLOTS) {
        *OutNoiceTiling = 0.0f;
        return nullptr;
    }
    *OutNoiceTiling = NoiceTiling[NoiceNr];
    return noiceTexture[NoiceNr];
}

