/*
 * Loads keyframe animations from files and poses projects with them. LoadAnimation answers a
 * repeated request from the list of earlier loads; otherwise it reads the frames from the one file
 * kept open, takes a slot in Ani and keeps the vertex frames here as int16 or float.
 * AddAnimationToProject has to attach the returned index to a project before Morph can use it,
 * because Morph picks an animation by the project's slot number. Morph mixes two neighbouring
 * frames, writes the result into the meshes and places the child projects. The list of loads can
 * be saved and replayed to load the same ranges ahead of use.
 */
#include "engine/3dcode/Animate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Camera.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/fs.h"

namespace {

// The loads of the run, never cleared.
std::vector<LoadAniInfo> aniList;
// Counted apart from the vector's own capacity and raised in steps of 128: the first load reserves
// 128 records, the 129th reserves 256.
size_t aniListCapacity = 0;

// The file of the last load stays open: the actor code loads many ranges of one
// file in a row.
FILE* animFile = nullptr;
// Compared byte for byte with the next name asked for; another spelling of the same path opens the
// file again.
std::string animFileName;
long animFileSize = 0;

// Bytes of vertex frames only; the structures and system arrays from MallocAnimation are not
// counted.
long totalAnimMem = 0;
float* morphVertices = nullptr;  // MAX_MORPH_VERS positions, taken once

// The vertex frames of every animation of the run; pAnimVertices points into them.
std::vector<std::vector<int16_t>> fixedFrames;
// When the outer vector grows, its inner vectors are moved and keep their buffers, so the pointers
// held in pAnimVertices stay valid. Resizing an inner vector after its load would break them.
std::vector<std::vector<float>> floatFrames;

// The header of the open animation file.
struct AnimHeader {
    int32_t nFrames, nSystems, nVertices;
    // Size of one frame record: 12 bytes per vertex, 48 per system and 12 for the frame's anchor.
    // With 100 vertices and 2 systems that is (100 + 8 + 1) * 12 = 1308.
    long frameBytes;
};

void CloseAnimationFile() {
    if (animFile) std::fclose(animFile);
    animFile = nullptr;
    animFileName.clear();
    animFileSize = 0;
}

// Opens the named file unless it is the one open already; false when it cannot.
bool OpenAnimationFile(const char* name) {
    if (animFile && animFileName == name) return true;
    CloseAnimationFile();
    FILE* fp = gfopen(name, "rb");
    if (!fp) return false;
    long size = -1;
    // Measuring the size leaves the file position at the end, so a reader has to seek first, as
    // ReadHeader and ReadFrames do.
    if (std::fseek(fp, 0, SEEK_END) == 0) size = std::ftell(fp);
    if (size < 0) {
        std::fclose(fp);
        return false;
    }
    animFile = fp;
    animFileName = name;
    animFileSize = size;
    return true;
}

// Reads and checks the header of the open file; a broken one is fatal.
bool ReadHeader(AnimHeader* h) {
    uint8_t b[12];
    // The file may still be open from an earlier load and stand anywhere, hence the seek to its
    // start.
    if (std::fseek(animFile, 0, SEEK_SET) != 0 || std::fread(b, 1, 12, animFile) != 12) {
        Error("Animation file %s: file ends inside the header (%ld bytes)", animFileName.c_str(), animFileSize);
        return false;
    }
    h->nFrames = static_cast<int32_t>(GetLE32(b));
    h->nSystems = static_cast<int32_t>(GetLE32(b + 4));
    h->nVertices = static_cast<int32_t>(GetLE32(b + 8));
    // A file may have no vertices or no systems, but it needs at least one frame.
    if (h->nFrames < 1 || h->nSystems < 0 || h->nVertices < 0) {
        Error("Animation file %s: header of %d frames, %d systems, %d vertices", animFileName.c_str(), h->nFrames,
              h->nSystems, h->nVertices);
        return false;
    }
    // Computed in 64 bits because the counts come straight from the file and could overflow 32.
    // The result is at least 12, so the division below has no zero divisor, and dividing the room
    // avoids a product of frames and bytes that might overflow.
    long long frameBytes = (static_cast<long long>(h->nVertices) + 4LL * h->nSystems + 1) * 12;
    long room = animFileSize - 12;
    if (frameBytes > room || h->nFrames > room / frameBytes) {
        Error("Animation file %s: %d frames of %lld bytes do not fit its %ld bytes", animFileName.c_str(),
              h->nFrames, frameBytes, animFileSize);
        return false;
    }
    h->frameBytes = static_cast<long>(frameBytes);
    return true;
}

// The frames a load reads: start..end, or start to the file's last frame.
bool RangeFits(const AnimHeader& h, int start, int end, int* nFrames) {
    if (start < 0 || start >= h.nFrames) return false;
    // Tested before the order of start and end, so that the marker is not taken for a frame
    // number. Otherwise both ends are included: 10 to 19 is 10 frames.
    if (end == ANIM_WHOLE_FILE) {
        *nFrames = h.nFrames - start;
        return true;
    }
    if (end < start || end >= h.nFrames) return false;
    *nFrames = end - start + 1;
    return true;
}

// Records the request as it was made: an end of ANIM_WHOLE_FILE is kept and not resolved to a
// frame number, so the same request matches in FindLoad later.
void AppendLoad(const char* name, int start, int end, float magnifier, int looping) {
    if (aniList.size() == aniListCapacity) {
        aniListCapacity += 128;
        std::printf("resize size of anilist to %d\n", static_cast<int>(aniListCapacity));
        aniList.reserve(aniListCapacity);
    }
    LoadAniInfo info{};
    // The record was zeroed first, so the bytes behind the name are zero when SaveAniList copies
    // the whole field. LoadAnimation has already refused names that would be cut here.
    std::snprintf(info.AniName, sizeof info.AniName, "%s", name);
    info.start = start;
    info.end = end;
    // The index MallocAnimation will hand out next. This holds only while the record is appended
    // before that call, which raises AMax.
    info.id = AMax;
    info.magnifier = magnifier;
    info.looping = looping;
    aniList.push_back(info);
}

// Reads the frames of a new animation from the open file.
bool ReadFrames(AnimationStruct* a, const AnimHeader& h, int start, float magnifier, float* vertices,
                float* maxSqrLength) {
    // Only the first frame needs a seek, the rest follow in order. With records of 1308 bytes,
    // frame 10 starts at 12 + 10 * 1308 = 13092.
    if (std::fseek(animFile, 12 + static_cast<long>(start) * h.frameBytes, SEEK_SET) != 0) {
        Error("Animation file %s: cannot seek to frame %d", animFileName.c_str(), start);
        return false;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(h.frameBytes));
    int nv = h.nVertices, ns = h.nSystems;
    for (int f = 0; f < a->nFrames; ++f) {
        if (std::fread(frame.data(), 1, frame.size(), animFile) != frame.size()) {
            Error("Animation file %s: cannot read frame %d", animFileName.c_str(), start + f);
            return false;
        }
        // The record consists of 4-byte floats throughout, so one pass checks them all, including
        // those not used below.
        for (size_t i = 0; i < frame.size(); i += 4) {
            if (!std::isfinite(GetLEFloat(&frame[i]))) {
                Error("Animation file %s: frame %d holds a value that is not a number", animFileName.c_str(),
                      start + f);
                return false;
            }
        }
        // Finite in the file is not enough: magnified, a value must stay finite too.
        auto tooLarge = [&] {
            Error("Animation file %s: frame %d holds a value out of range once magnified by %g", animFileName.c_str(),
                  start + f, static_cast<double>(magnifier));
            return false;
        };
        // p walks through the record in file order: the vertices, then the systems, then the
        // frame's anchor in the last 12 bytes.
        const uint8_t* p = frame.data();
        for (int i = 0; i < nv; ++i, p += 12) {
            float* out = &vertices[(static_cast<size_t>(f) * nv + i) * 3];
            for (int k = 0; k < 3; ++k) out[k] = GetLEFloat(p + 4 * k) * magnifier;
            // One test of the sum covers all three coordinates, since an infinite one makes the
            // sum infinite or not a number. Comparing squares also saves a root per vertex;
            // LoadAnimation takes a single root at the end.
            float sq = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
            if (!std::isfinite(sq)) return tooLarge();
            if (sq > *maxSqrLength) *maxSqrLength = sq;
        }
        // Of a system's 48 bytes the position is at 0, Dof at 12 and Up at 24; the last 12 are
        // skipped. The magnifier applies to the position alone, as the axes are directions.
        for (int s = 0; s < ns; ++s, p += 48) {
            size_t k = static_cast<size_t>(f) * ns + s;
            ShortVertexStruct anchor{GetLEFloat(p) * magnifier, GetLEFloat(p + 4) * magnifier,
                                     GetLEFloat(p + 8) * magnifier};
            if (!std::isfinite(anchor.X) || !std::isfinite(anchor.Y) || !std::isfinite(anchor.Z)) return tooLarge();
            a->pSystemAnchors[k] = anchor;
            VertexStruct dof{}, up{};
            dof.RX = GetLEFloat(p + 12), dof.RY = GetLEFloat(p + 16), dof.RZ = GetLEFloat(p + 20);
            up.RX = GetLEFloat(p + 24), up.RY = GetLEFloat(p + 28), up.RZ = GetLEFloat(p + 32);
            // A vector of length zero has no direction to normalize, so it is refused before
            // MakeUnitVectorR gets it.
            if (LengthR(&dof) == 0.0f || LengthR(&up) == 0.0f) {
                Error("Animation file %s: frame %d system %d has an axis of length zero", animFileName.c_str(),
                      start + f, s);
                return false;
            }
            MakeUnitVectorR(&dof, 9481);
            MakeUnitVectorR(&up, 9482);
            a->pSystemDofs[k] = {dof.RX, dof.RY, dof.RZ};
            a->pSystemUps[k] = {up.RX, up.RY, up.RZ};
        }
        a->pAnchors[f] = {GetLEFloat(p), GetLEFloat(p + 4), GetLEFloat(p + 8)};
    }
    return true;
}

// Vertex i of a frame, in model units.
void AnimVertex(const AnimationStruct* a, int frame, int i, float out[3]) {
    // Frames lie one after another with three values per vertex; the same index serves both
    // formats.
    size_t k = (static_cast<size_t>(frame) * a->nVertices + i) * 3;
    if (a->FixedVertices) {
        const int16_t* q = static_cast<const int16_t*>(a->pAnimVertices) + k;
        for (int c = 0; c < 3; ++c) out[c] = q[c] * (1.0f / FIXED_VERTEX_SCALE);
    } else {
        const float* q = static_cast<const float*>(a->pAnimVertices) + k;
        for (int c = 0; c < 3; ++c) out[c] = q[c];
    }
}

void PoseMesh(OrgObjectStruct* mesh, int n, float FractionOfNew) {
    for (int i = 0; i < n; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        const float* pose = &morphVertices[i * 3];
        if (FractionOfNew >= 1.0f) {
            v->RX = pose[0], v->RY = pose[1], v->RZ = pose[2];
        } else {
            float keep = 1.0f - FractionOfNew;
            v->RX = keep * v->RX + FractionOfNew * pose[0];
            v->RY = keep * v->RY + FractionOfNew * pose[1];
            v->RZ = keep * v->RZ + FractionOfNew * pose[2];
        }
    }
}

// Sets the R coordinates and leaves the vertex's other fields alone.
void SetR(VertexStruct* v, const ShortVertexStruct& s) { v->RX = s.X, v->RY = s.Y, v->RZ = s.Z; }

// A straight-line mix: t = 0 gives a, t = 1 gives b. Mixed axes come out shorter than unit length,
// which PoseChild corrects.
ShortVertexStruct Lerp(const ShortVertexStruct& a, const ShortVertexStruct& b, float t) {
    float s = 1.0f - t;
    return {s * a.X + t * b.X, s * a.Y + t * b.Y, s * a.Z + t * b.Z};
}

// The same mix done in place, with v's present value as the starting point.
void BlendR(VertexStruct* v, const VertexStruct& to, float w) {
    float keep = 1.0f - w;
    v->RX = keep * v->RX + w * to.RX;
    v->RY = keep * v->RY + w * to.RY;
    v->RZ = keep * v->RZ + w * to.RZ;
}

// One rigid child system: its anchor and, unless it only follows the anchor, its axes.
void PoseChild(OrgProjectStruct* p, OrgProjectStruct* child, const AnimationStruct* a, int s, int f1, int f2, float t,
               float FractionOfNew) {
    int ns = a->nSystems;
    // The arrays hold nSystems entries per frame, so system s of frame f is at f * ns + s.
    ShortVertexStruct anchor = Lerp(a->pSystemAnchors[f1 * ns + s], a->pSystemAnchors[f2 * ns + s], t);
    // Here the anchor goes into Position without ToProjectSpace, and the axes keep the directions
    // they had.
    if (child->Flag & PRO_ANIMPOSONLY) {
        VertexStruct to{};
        SetR(&to, anchor);
        if (FractionOfNew >= 1.0f)
            SetR(&child->Position, anchor);
        else
            BlendR(&child->Position, to, FractionOfNew);
    } else {
        ShortVertexStruct dof = Lerp(a->pSystemDofs[f1 * ns + s], a->pSystemDofs[f2 * ns + s], t);
        ShortVertexStruct up = Lerp(a->pSystemUps[f1 * ns + s], a->pSystemUps[f2 * ns + s], t);
        if (FractionOfNew >= 1.0f) {
            SetR(&child->Position, anchor);
            SetR(&child->Dof, dof);
            SetR(&child->Up, up);
            ToProjectSpace(p, &child->Position);
            ToProjectSpace(p, &child->Dof);
            ToProjectSpace(p, &child->Up);
        } else {
            // The new values are converted in temporaries first, because the child's present
            // Position, Dof and Up are already in project space and both sides of a mix must be in
            // the same space.
            VertexStruct pos{}, d{}, u{};
            SetR(&pos, anchor);
            SetR(&d, dof);
            SetR(&u, up);
            ToProjectSpace(p, &pos);
            ToProjectSpace(p, &d);
            ToProjectSpace(p, &u);
            BlendR(&child->Position, pos, FractionOfNew);
            BlendR(&child->Dof, d, FractionOfNew);
            BlendR(&child->Up, u, FractionOfNew);
        }
    }
    // Mixing shortens the axes: halfway between two perpendicular unit vectors the length is about
    // 0.71. The cross product below needs them at full length.
    MakeUnitVectorR(&child->Dof, 9491);
    MakeUnitVectorR(&child->Up, 9492);
    const VertexStruct& U = child->Up;
    const VertexStruct& D = child->Dof;
    // Right is Up cross Dof: Up (0,1,0) and Dof (0,0,1) give (1,0,0). The order of the factors
    // decides its sign.
    child->Right.RX = U.RY * D.RZ - U.RZ * D.RY;
    child->Right.RY = U.RZ * D.RX - U.RX * D.RZ;
    child->Right.RZ = U.RX * D.RY - U.RY * D.RX;
    // The next level down takes over the child's three axes in full, whatever FractionOfNew is;
    // its positions are not touched here.
    for (int i = 0; i < child->nChilds; ++i) {
        OrgProjectStruct* g = child->pChilds[i];
        if (!g) continue;
        g->Dof.RX = D.RX, g->Dof.RY = D.RY, g->Dof.RZ = D.RZ;
        g->Up.RX = U.RX, g->Up.RY = U.RY, g->Up.RZ = U.RZ;
        g->Right.RX = child->Right.RX, g->Right.RY = child->Right.RY, g->Right.RZ = child->Right.RZ;
    }
    // The child and everything hanging on it moved: their collision meshes must be
    // transformed again.
    ResetDetectRotated(child);
}

// The index of an identical earlier load, or -1.
int FindLoad(int start, int end, const char* name, float magnifier, int looping) {
    // Every part of the request must match exactly, the magnifier included, since stored frames
    // are already magnified. A magnifier that is not a number equals nothing, so it goes on to
    // LoadAnimation's own check.
    for (const LoadAniInfo& info : aniList)
        if (info.start == start && info.end == end && info.magnifier == magnifier && info.looping == looping &&
            std::strcmp(info.AniName, name) == 0)
            return info.id;
    return -1;
}

}  // namespace

// Returns the animation's index in Ani, or -1 after an error. A request identical to an earlier
// one gets that one's index, so projects may share an animation and its frames must not be changed
// for one of them.
int LoadAnimation(int start, int end, const char* name, float magnifier, int looping) {
    int id = FindLoad(start, end, name, magnifier, looping);
    if (id >= 0) {
        std::printf("Recycled AnimationFile=%s %d %d Id=%d\n", name, start, end, id);
        return id;
    }
    if (!std::isfinite(magnifier)) {
        Error("Animation file %.80s: magnifier is not a number", name);
        return -1;
    }
    // ANI_NAME_SIZE counts the terminating NUL, so a name of exactly that length is already too
    // long.
    if (std::strlen(name) >= static_cast<size_t>(ANI_NAME_SIZE)) {
        Error("Animation file name %.80s longer than %d characters", name, ANI_NAME_SIZE - 1);
        return -1;
    }
    ReadingFile reading(name);
    AnimHeader h;
    int frames = 0;
    // Has to come before MallocAnimation: the record takes AMax as its id, and afterwards AMax
    // would be one too high.
    AppendLoad(name, start, end, magnifier, looping);
    std::printf("AnimationFile=%s %d %d %f\n", name, start, end, magnifier);
    if (!OpenAnimationFile(name)) {
        std::printf("Animation file %s not found\n", name);
        Error("Animation file not found");
        return -1;
    }
    if (!ReadHeader(&h)) return -1;
    if (!RangeFits(h, start, end, &frames)) {
        Error("Animation file %s: frames %d to %d outside its %d frames", name, start, end, h.nFrames);
        return -1;
    }
    int k = MallocAnimation(frames, h.nSystems, h.nVertices);
    if (k < 0) return -1;
    AnimationStruct* a = Ani[k];
    // Set only now because MallocAnimation clears the flags.
    if (looping) a->Flags |= ANIM_LOOPING;

    // All frames are read as floats first, since the choice of format depends on the radius, known
    // only after the last vertex.
    size_t nCoords = static_cast<size_t>(frames) * h.nVertices * 3;
    std::vector<float> vertices;
    float maxSqr = 0.0f;
    try {
        vertices.resize(nCoords);
    } catch (const std::bad_alloc&) {
        Error("Could not allocate vertices for animation.");
        return -1;
    }
    if (!ReadFrames(a, h, start, magnifier, vertices.data(), &maxSqr)) return -1;
    // The greatest distance of a vertex from the origin over all loaded frames, magnifier
    // included; 0 without vertices.
    a->Radius = std::sqrt(maxSqr);

    // Small models keep three int16 of 1/54 unit per vertex, the others three floats.
    size_t bytes = 0;
    // At 54 steps per unit an int16 reaches about 606 units (32767 / 54), so the radius limit must
    // stay below that for the casts to fit.
    a->FixedVertices = a->Radius < FIXED_VERTEX_RADIUS ? 1 : 0;
    std::printf(a->FixedVertices ? "Use FixedVertexStruct!\n" : "Use ShortvertexStruct!\n");
    // Without vertices pAnimVertices stays null; Morph skips the vertex step for such an
    // animation.
    if (nCoords > 0) {
        try {
            if (a->FixedVertices) {
                std::vector<int16_t> fixed(nCoords);
                // The cast cuts toward zero: 0.99 becomes 53.46, is stored as 53 and reads back as
                // about 0.981.
                for (size_t i = 0; i < nCoords; ++i) fixed[i] = static_cast<int16_t>(vertices[i] * FIXED_VERTEX_SCALE);
                fixedFrames.push_back(std::move(fixed));
                a->pAnimVertices = fixedFrames.back().data();
                bytes = nCoords * sizeof(int16_t);
            } else {
                // Hands the buffer over without copying; vertices must not be used after this.
                floatFrames.push_back(std::move(vertices));
                a->pAnimVertices = floatFrames.back().data();
                bytes = nCoords * sizeof(float);
            }
        } catch (const std::bad_alloc&) {
            Error("Could not allocate vertices for animation.");
            return -1;
        }
    }
    totalAnimMem += static_cast<long>(bytes);
    std::printf("TotalAnimMem=%d\n", static_cast<int>(totalAnimMem));
    return k;
}


// Adds an empty animation of nf frames, each with ns systems, and returns its index, or -1 on
// failure. AMax rises only at the very end, so a failed call leaves the count as it was and the
// next one uses the same slot. The vertex frames are left to the caller.
int MallocAnimation(int nf, int ns, int nv) {
    void* grown = std::realloc(Ani, static_cast<size_t>(AMax + 1) * sizeof(AnimationStruct*));
    if (!grown) {
        Error("Could not allocate AnimationList.");
        return -1;
    }
    // The pointer table may have moved, so a copy of Ani from before the call is stale; the
    // animations it points to stay in place.
    Ani = static_cast<AnimationStruct**>(grown);
    auto* a = static_cast<AnimationStruct*>(GetChunkMemory(sizeof(AnimationStruct)));
    if (!a) {
        Error("Could not allocate Animation.");
        return -1;
    }
    if (nf < 1) {
        Error("nframes <= 0 in MallocAnimation()");
        return -1;
    }
    // Leaves the system pointers null when there are no systems, as the block below is then
    // skipped.
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    size_t systems = static_cast<size_t>(nf) * static_cast<size_t>(ns > 0 ? ns : 0);
    if (systems > 0) {
        a->pSystemProjects = static_cast<uint16_t*>(GetChunkMemory(systems * sizeof(uint16_t)));
        a->pSystemAnchors = static_cast<ShortVertexStruct*>(GetChunkMemory(systems * sizeof(ShortVertexStruct)));
        a->pSystemDofs = static_cast<ShortVertexStruct*>(GetChunkMemory(systems * sizeof(ShortVertexStruct)));
        a->pSystemUps = static_cast<ShortVertexStruct*>(GetChunkMemory(systems * sizeof(ShortVertexStruct)));
        if (!a->pSystemProjects || !a->pSystemAnchors || !a->pSystemDofs || !a->pSystemUps) {
            Error("Could not allocate systems for animation.");
            return -1;
        }
    }
    a->pAnchors = static_cast<ShortVertexStruct*>(GetChunkMemory(static_cast<size_t>(nf) * sizeof(ShortVertexStruct)));
    if (!a->pAnchors) {
        Error("Could not allocate anchors for animation.");
        return -1;
    }
    a->nFrames = nf;
    a->nSystems = ns;
    a->nVertices = nv;
    a->Flags = 0;
    a->Radius = 0.0f;
    a->pAnimVertices = nullptr;
    Ani[AMax] = a;
    return AMax++;
}

// Appends the animation to the project's list; its position there is the slot Morph takes. Adding
// the same animation twice fills two slots.
void AddAnimationToProject(int projectIndex, int animationIndex) {
    OrgProjectStruct* p = Pro[projectIndex];
    const AnimationStruct* a = Ani[animationIndex];
    if (a->nVertices > 0) {
        GetObjects(projectIndex);
        if (!p->Large) {
            std::printf("Not instantiated project in AddAnimation. Pro[%d] di=%d\n", projectIndex, p->DataIndex);
            Error("Not instantiated project in AddAnimation.");
            return;
        }
        // Morph writes one position per animation vertex into Large without comparing the counts
        // again, so they have to agree here.
        if (p->Large->nVertices != a->nVertices) {
            std::printf("Animation does not fit project di=%d nv=%d nanimvers=%d\n", p->DataIndex,
                        p->Large->nVertices, a->nVertices);
            Error("Animation does not fit project.");
            return;
        }
    }
    if (p->nAnimations >= MAX_PROJECT_ANIMATIONS) {
        Error("AddAnimationToProject() Pro[%d] cannot hold more than %d animations", projectIndex,
              MAX_PROJECT_ANIMATIONS);
        return;
    }
    // For the first animation pAnimations is expected to be null, which makes realloc act as
    // malloc. The old block stays with the project if this fails.
    void* grown = std::realloc(p->pAnimations, (p->nAnimations + 1) * sizeof(int));
    if (!grown) {
        Error("Could not add animation.");
        return;
    }
    p->pAnimations = static_cast<int*>(grown);
    p->pAnimations[p->nAnimations] = animationIndex;
    ++p->nAnimations;
    // The radius only grows, so it covers the farthest vertex of each animation added.
    if (p->RadiusR < a->Radius) p->OrgRadiusR = p->RadiusR = a->Radius;
}

// Poses the project at position dT of the animation in the given slot, where 0 is the start and 1
// the end. FractionOfNew is the weight of the new pose against the present one; 1 or more replaces
// it. A slot the project does not have is ignored.
void Morph(int projectIndex, int slot, float dT, float FractionOfNew) {
    OrgProjectStruct* p = Pro[projectIndex];
    if (slot < 0 || slot >= p->nAnimations) return;
    const AnimationStruct* a = Ani[p->pAnimations[slot]];
    if (a->nVertices > MAX_MORPH_VERS) {
        Error("Morph() MAX_MORPH_VERS set to low");
        return;
    }
    // Taken at full size once, which is why the vertex count was compared with MAX_MORPH_VERS
    // first.
    if (!morphVertices) {
        morphVertices = static_cast<float*>(std::malloc(MAX_MORPH_VERS * 3 * sizeof(float)));
        if (!morphVertices) {
            Error("morph out of mem");
            return;
        }
    }

    // The end of an animation that does not loop shows its last frame; other
    // positions wrap into 0..1.
    bool looping = a->Flags & ANIM_LOOPING;
    // A loop has one more step, from the last frame back to the first. With 10 frames and dT 0.95,
    // a loop gets 9.5, halfway between frames 9 and 0; otherwise 8.55 lies between frames 8 and 9.
    float span = static_cast<float>(looping ? a->nFrames : a->nFrames - 1);
    if (!looping && dT >= 1.0f && dT < 2.0f) {
        dT = 1.0f;
    } else {
        // Keeps the fraction: 2.3 becomes 0.3 and -0.25 becomes 0.75.
        dT -= std::trunc(dT);
        if (dT < 0.0f) dT += 1.0f;
    }
    // Written as a negation so that a dT that is not a number is caught too; an infinite dT has
    // become one in the subtraction above.
    if (!(dT >= 0.0f)) {
        Error("dT < 0.");
        return;
    }
    if (dT > 1.0f) {
        Error("dT > 1.");
        return;
    }
    float f = span * dT;
    int whole = static_cast<int>(f);
    // The remainder matters when dT is exactly 1 in a loop, as a tiny negative dT can round to:
    // whole equals nFrames and wraps to frame 0. At the end of an animation that does not loop, f2
    // also wraps to 0 but has no weight, since t is 0.
    int f1 = whole % a->nFrames;
    int f2 = (f1 + 1) % a->nFrames;
    float t = f - static_cast<float>(whole);

    bool collisionMoved = false;
    int nv = a->nVertices;
    if (nv > 0) {
        for (int i = 0; i < nv; ++i) {
            float* out = &morphVertices[i * 3];
            AnimVertex(a, f1, i, out);
            if (t != 0.0f) {
                float next[3];
                AnimVertex(a, f2, i, next);
                for (int c = 0; c < 3; ++c) out[c] = (1.0f - t) * out[c] + t * next[c];
            }
        }
        // The three detail meshes share one vertex block: posing Large poses them all.
        if (p->Current && p->Large) PoseMesh(p->Large, nv, FractionOfNew);
        // A collision mesh with another vertex count has no matching positions and keeps its
        // shape.
        if (p->Detect && p->Detect->nVertices == nv) {
            PoseMesh(p->Detect, nv, FractionOfNew);
            collisionMoved = true;
        }
    }
    // System s drives child s; surplus systems or children are left out.
    for (int s = 0; s < a->nSystems && s < p->nChilds; ++s) {
        if (!p->pChilds[s]) continue;
        PoseChild(p, p->pChilds[s], a, s, f1, f2, t, FractionOfNew);
        collisionMoved = true;
    }
    // PoseChild resets the children; this makes the project's own collision mesh be transformed
    // again.
    if (collisionMoved) p->DetectRotated = 0;
}

// Writes the count and then one fixed-size record per load, little-endian: name at 0, start at 20,
// end at 24, id at 28, magnifier at 32, looping at 36. LoadAniList reads the same offsets, so the
// two must change together.
void SaveAniList(const char* path) {
    std::vector<uint8_t> image(4 + aniList.size() * ANI_RECORD_SIZE);
    PutLE32(image.data(), static_cast<uint32_t>(aniList.size()));
    uint8_t* p = image.data() + 4;
    for (const LoadAniInfo& info : aniList) {
        std::memcpy(p, info.AniName, ANI_NAME_SIZE);
        PutLE32(p + 20, static_cast<uint32_t>(info.start));
        PutLE32(p + 24, static_cast<uint32_t>(info.end));
        PutLE32(p + 28, static_cast<uint32_t>(info.id));
        PutLEFloat(p + 32, info.magnifier);
        PutLE32(p + 36, static_cast<uint32_t>(info.looping));
        p += ANI_RECORD_SIZE;
    }
    // A failed write keeps the old file; one that cannot be created at all is not written.
    fs_WriteResult written = gfReplaceFile(path, image);
    if (written != fs_WriteResult::Ok && written != fs_WriteResult::Open)
        std::printf("SaveAniList(%s) could not write the file\n", path);
}

// Replays a saved list through LoadAnimation. The saved ids are read but not used, as each load
// gets its index anew. Having no list file is no error.
void LoadAniList(const char* path) {
    std::printf("Preload Animations List:\n");
    FILE* fp = gfopen(path, "rb");
    if (!fp) return;
    std::vector<uint8_t> image;
    bool readError = !fs_ReadRest(fp, image);
    std::fclose(fp);

    // The whole list is checked before anything is loaded: a broken cache is not used.
    std::vector<LoadAniInfo> records;
    const char* broken = nullptr;
    // An image too short for the count yields -1 and is reported as unreadable below.
    int32_t count = image.size() >= 4 ? static_cast<int32_t>(GetLE32(image.data())) : -1;
    if (readError || image.size() < 4) {
        broken = "cannot be read";
    } else if (count < 0 || (image.size() - 4) % ANI_RECORD_SIZE != 0 ||
               static_cast<size_t>(count) != (image.size() - 4) / ANI_RECORD_SIZE) {
        broken = "count does not match the file size";
    } else {
        for (int32_t r = 0; r < count && !broken; ++r) {
            const uint8_t* p = &image[4 + static_cast<size_t>(r) * ANI_RECORD_SIZE];
            LoadAniInfo info{};
            std::memcpy(info.AniName, p, ANI_NAME_SIZE);
            info.start = static_cast<int32_t>(GetLE32(p + 20));
            info.end = static_cast<int32_t>(GetLE32(p + 24));
            info.id = static_cast<int32_t>(GetLE32(p + 28));
            info.magnifier = GetLEFloat(p + 32);
            info.looping = static_cast<int32_t>(GetLE32(p + 36));
            if (std::memchr(info.AniName, 0, ANI_NAME_SIZE) == nullptr || info.AniName[0] == 0)
                broken = "file name not terminated";
            else if (info.start < 0 || (info.end < info.start && info.end != ANIM_WHOLE_FILE))
                broken = "bad frame range";
            else if (!std::isfinite(info.magnifier))
                broken = "bad magnifier";
            // A bad record is pushed as well, but broken then ends the loop and the function
            // returns before records is used.
            records.push_back(info);
        }
    }
    if (broken) {
        std::printf("Preload Animations List: %s not used, %s\n", path, broken);
        return;
    }
    // Walks the local copy, not aniList, because LoadAnimation appends to aniList and may move its
    // elements.
    for (const LoadAniInfo& info : records) {
        // A record whose file is gone or no longer holds its frames is skipped:
        // the actor code loads what it needs.
        const char* stale = nullptr;
        AnimHeader h;
        int frames;
        // A range already loaded needs no file check; LoadAnimation will simply return its index.
        if (FindLoad(info.start, info.end, info.AniName, info.magnifier, info.looping) < 0) {
            if (!OpenAnimationFile(info.AniName))
                stale = "file not found";
            else if (!ReadHeader(&h))
                return;
            else if (!RangeFits(h, info.start, info.end, &frames))
                stale = "outside the file's frames";
        }
        std::printf("Preload Ani: %s %d %d", info.AniName, info.start, info.end);
        if (stale) {
            std::printf(" skipped: %s\n", stale);
            continue;
        }
        // The file checked above is still open under the same name, so this load does not open it
        // again.
        LoadAnimation(info.start, info.end, info.AniName, info.magnifier, info.looping);
    }
}

// Frees the vertex frames while Ani and AMax stay as they are, so animations loaded earlier must
// not be posed afterwards. The morphVertices buffer is kept for reuse.
void ResetAnimationsForTest() {
    aniList.clear();
    aniListCapacity = 0;
    CloseAnimationFile();
    totalAnimMem = 0;
    fixedFrames.clear();
    floatFrames.clear();
}
