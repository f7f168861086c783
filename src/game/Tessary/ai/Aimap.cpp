/*
 * Builds, loads and saves a grid of one bit per cell that tells where the landscape can be walked.
 * LoadAIMap must come first: it sets the sizes, allocates the bits as walkable and either reads a
 * saved grid or fits origin and scale to the landscape. WriteAIMapFiles then draws the landscape
 * and the other objects through DrawAIMap, which turns faces into triangles, gives each a slope
 * value and clears the cells under the steep ones. Drawing only ever clears bits, so the order of
 * objects does not matter. The grid, its scale and the change counter are globals shared by all
 * these steps.
 */
#include "game/Tessary/ai/Aimap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/Misc/Land.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/fs.h"

// While both sizes are 0, the bounds tests in GetIntPixelInAIMap and SetIntPixelInAIMap turn away
// every cell, so neither touches pMap before a load.
int32_t sX = 0, sY = 0;
uint8_t* pMap = nullptr;
uint32_t AIMapChanges = 0;
float orgX = 0.0f, orgY = 0.0f;
float sclX = 0.0f, sclY = 0.0f;
uint8_t bitBoundary = 224;
std::string aiMapName;
float bboxMinX = 1.0e8f, bboxMinY = 1.0e8f, bboxMaxX = -1.0e8f, bboxMaxY = -1.0e8f;

namespace {

// Two 32-bit sizes and four floats: 2 * 4 + 4 * 4 = 24.
constexpr int kHeaderBytes = 24;
constexpr int kMaxRow = 8192;  // the byte form is read and written a row at a time

// Owns the bits that pMap points into. It must not be resized while pMap is set, or the pointer
// would dangle.
std::vector<uint8_t> gridBits;
// Per row of the triangle being drawn: its leftmost and rightmost column.
std::vector<int32_t> minMaxRenderVals;

constexpr int kFarCell = AIMAP_FAR_CELL;
int CellOf(double c) { return AIMapCellOf(c); }

// Cell coordinates as fractions: the cell of a point is their whole part.
double CellX(float x) { return static_cast<double>((x - orgX) * sclX) + 0.5; }
// The added half makes the later cut to a whole number round to the nearest cell. With orgY -100
// and sclY 0.5, z = -90 gives 5.5 and so row 5, and AIMapToWorldY(5) gives -90 back.
double CellY(float z) { return static_cast<double>((z - orgY) * sclY) + 0.5; }

std::string FileName(const char* suffix) { return aiMapName + suffix; }

void ResetExtent() {
    // The extent starts inside out, so the first vertex replaces both the minimum and the maximum.
    bboxMinX = bboxMinY = 1.0e8f;
    bboxMaxX = bboxMaxY = -1.0e8f;
}

// The extent of the landscape, and the origin and scale that lay the grid over it.
// False after a fatal error.
bool FitGridToLandscape() {
    ResetExtent();
    OrgProjectStruct* land = gLandScape >= 0 && gLandScape < PMax ? Pro[gLandScape] : nullptr;
    // Called for a null land too: it reports the error itself. It also chooses land->Current,
    // which the next line tests.
    SetAIMapBBoxFromObject(land);
    if (!land || !land->Current) return false;
    float width = bboxMaxX - bboxMinX, depth = bboxMaxY - bboxMinY;
    orgX = bboxMinX;
    orgY = bboxMinY;
    // Cells per world unit: 1024 cells over a width of 4096 give 0.25.
    sclX = static_cast<float>(sX) / width;
    sclY = static_cast<float>(sY) / depth;
    // Written as !(width > 0) so that a NaN fails as well as zero or a negative extent. The scale
    // is tested too, since a tiny width can make it infinite.
    if (!(width > 0.0f) || !(depth > 0.0f) || !std::isfinite(sclX) || !std::isfinite(sclY)) {
        Error("AIMap: the landscape has no extent in X or Z (%f x %f)", width, depth);
        return false;
    }
    return true;
}

void LogGrid(const char* title) {
    std::printf("%s\n", title);
    std::printf("org: %f %f\n", orgX, orgY);
    std::printf("scl: %f %f\n", sclX, sclY);
    std::printf("size: %d %d\n", sX, sY);
}

// No bounds test here: the caller must have a grid and keep x and y inside it. Cell 13 of a row is
// bit 5 of byte 1.
bool GridCell(int x, int y) { return (pMap[y * (sX / 8) + x / 8] >> (x & 7)) & 1; }

void SetGridCell(int x, int y, bool walkable) {
    ++AIMapChanges;
    uint8_t& byte = pMap[y * (sX / 8) + x / 8];
    auto mask = static_cast<uint8_t>(1u << (x & 7));
    byte = walkable ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Blocks cells x0..x1 of a row.
void ClearRow(int y, int x0, int x1) {
    // Counts one change for the whole run, where SetGridCell counts one for each cell.
    ++AIMapChanges;
    uint8_t* row = pMap + static_cast<size_t>(y) * (sX / 8);
    for (int x = x0; x <= x1;) {
        // A byte whose eight cells all lie in the run is cleared at once. For x0 = 5 and x1 = 18,
        // cells 5 to 7 go singly, 8 to 15 as one byte, and 16 to 18 singly.
        if ((x & 7) == 0 && x + 7 <= x1) {
            row[x / 8] = 0;
            x += 8;
        } else {
            row[x / 8] &= static_cast<uint8_t>(~(1u << (x & 7)));
            ++x;
        }
    }
}

// The edge tracer: widens the spans of the rows the edge passes, from its start
// on, its end left to the next edge. An edge that runs up and to the left draws
// nothing; its reversed twin covers it.
void DrawLineInAIMapRenderLine(double x0, double y0, double x1, double y1) {
    double dx = x1 - x0, dy = y1 - y0;
    // About a hundred samples per cell along the larger of the signed differences. From (2, 3) to
    // (4.5, 4) that is 250 steps of 0.01 and 0.004, which widen row 3 to columns 2 to 4. The
    // caller has already cut far corners, which bounds the step count and keeps the casts below in
    // range.
    auto steps = static_cast<int>(std::max(dx, dy) * 100.0);
    // Also keeps the divisions below from dividing by zero.
    if (steps < 1) return;
    double ix = dx / steps, iy = dy / steps;
    for (int k = 0; k < steps; ++k) {
        auto row = static_cast<int>(y0 + iy * k);
        if (row < 0 || row >= sY) continue;
        // The column may lie outside the grid; DrawTriangleInAIMap limits the span before any cell
        // is cleared.
        auto column = static_cast<int>(x0 + ix * k);
        int32_t* span = &minMaxRenderVals[2 * row];
        span[0] = std::min(span[0], column);
        span[1] = std::max(span[1], column);
    }
}

// A polygon in cell coordinates, cut to the half-plane where coordinate axis
// (0 x, 1 y) is at least (sign 1) or at most (sign -1) the limit.
struct CellPoint {
    double x, y;
};

// Walks the edges in order, keeping inside corners and adding a point where an edge crosses the
// limit. Corner order is kept, so the result can go straight into the next cut. Empty input gives
// empty output.
std::vector<CellPoint> ClipPolygon(const std::vector<CellPoint>& in, int axis, int sign, double limit) {
    std::vector<CellPoint> out;
    auto inside = [&](const CellPoint& p) { return sign * ((axis ? p.y : p.x) - limit) >= 0.0; };
    for (size_t i = 0; i < in.size(); ++i) {
        const CellPoint& a = in[i];
        const CellPoint& b = in[(i + 1) % in.size()];
        bool ina = inside(a), inb = inside(b);
        if (ina) out.push_back(a);
        if (ina != inb) {
            double va = axis ? a.y : a.x, vb = axis ? b.y : b.x;
            // The divisor is not zero, because a and b lie on different sides of the limit. With
            // limit -64, a at -100 and b at 20, t is 36 / 120 = 0.3.
            double t = (limit - va) / (vb - va);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

}  // namespace

// The inverse of WorldToAIMapX up to rounding. The scale must have been set, by a loaded file or
// by FitGridToLandscape.
float AIMapToWorldX(int column) { return static_cast<float>(column) / sclX + orgX; }
float AIMapToWorldY(int row) { return static_cast<float>(row) / sclY + orgY; }

int GetIntPixelInAIMap(int x, int y) {
    if (x < 0 || x >= sX || y < 0 || y >= sY) return 0;
    return GridCell(x, y) ? 1 : 4;
}

// Turns each vertex by the project's three axes and adds its position. The results are stored in
// the mesh's own vertices, so they hold only until that mesh is projected again; callers set
// Current first and read the results straight afterwards.
void ProjectToWorldSpace(OrgProjectStruct* p) {
    OrgObjectStruct* mesh = p->Current;
    if (!mesh) {
        Error("Object NULL in ProjectToWorldSpace().");
        return;
    }
    const VertexStruct &r = p->Right, &u = p->Up, &d = p->Dof, &at = p->Position;
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        v->PX = r.RX * v->RX + u.RX * v->RY + d.RX * v->RZ + at.RX;
        v->PY = r.RY * v->RX + u.RY * v->RY + d.RY * v->RZ + at.RY;
        v->PZ = r.RZ * v->RX + u.RZ * v->RY + d.RZ * v->RZ + at.RZ;
    }
}

// Widens the current extent without resetting it, so a caller wanting this object alone calls
// ResetExtent first. Only vertices used by a face count, and the Y of the bbox names is world Z.
void SetAIMapBBoxFromObject(OrgProjectStruct* p) {
    if (!p) {
        Error("No project in SetAIMapBBoxFromObject()");
        return;
    }
    p->Current = p->Detect && p->Detect->nFaces > 0 ? p->Detect : p->Large;
    ProjectToWorldSpace(p);
    OrgObjectStruct* mesh = p->Current;
    // ProjectToWorldSpace has already reported the missing mesh.
    if (!mesh) return;
    std::printf("SetAIMapBBoxFromObject %d\n", mesh->nFaces);
    for (int f = 0; f < mesh->nFaces; ++f) {
        const OrgFaceStruct* face = mesh->OrgpFaces[f];
        for (int k = 0; k < face->nVertices; ++k) {
            const VertexStruct* v = face->pVertices[k];
            bboxMinX = std::min(bboxMinX, v->PX);
            bboxMaxX = std::max(bboxMaxX, v->PX);
            bboxMinY = std::min(bboxMinY, v->PZ);
            bboxMaxY = std::max(bboxMaxY, v->PZ);
        }
    }
}

void LoadAIMap(const char* name, int sizeX, int sizeY, uint8_t boundary) {
    // A grid that is set up stays as it is, even for another name or size, until ResetAIMapForTest
    // clears pMap.
    if (pMap) return;
    ++AIMapChanges;
    if (!name) {
        Error("Error in chacheName param: SetupAIMap");
        return;
    }
    ReadingFile reading(name);
    // The width must be a multiple of 8 because a row takes exactly sX / 8 bytes, with no spare
    // bits.
    if (sizeX <= 0 || sizeY <= 0 || sizeX % 8 != 0 || sizeX > kMaxRow || sizeY > kMaxRow) {
        Error("LoadAIMap: bad size %d x %d", sizeX, sizeY);
        return;
    }
    sX = sizeX;
    sY = sizeY;
    aiMapName = name;
    ResetExtent();
    bitBoundary = boundary;
    try {
        // All bits set means all walkable. DrawAIMap relies on this start, since it never sets a
        // bit.
        gridBits.assign(static_cast<size_t>(sX / 8) * sY, 0xFF);
        minMaxRenderVals.assign(2 * static_cast<size_t>(sY), 0);
    } catch (const std::bad_alloc&) {
        Error("Out of memory");
        return;
    }
    pMap = gridBits.data();

    std::string file = FileName(".raw");
    FILE* fp = gfopen(file.c_str(), "rb");
    if (!fp) {
        if (FitGridToLandscape()) LogGrid("-- SetupAIMap --");
        return;
    }
    std::vector<uint8_t> bytes;
    bool read = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    // The two sizes must be there before they can be compared, so that a file of another size gets
    // its own message below.
    if (bytes.size() < 8) {
        Error("Could not load aimap dat file (%.200s)", file.c_str());
        return;
    }
    if (static_cast<int32_t>(GetLE32(&bytes[0])) != sX || static_cast<int32_t>(GetLE32(&bytes[4])) != sY) {
        Error("Error: AiMap Size (%.200s)", file.c_str());
        return;
    }
    std::printf("size: %d %d\n", sX, sY);
    size_t body = gridBits.size();
    // For 1024 x 1024 the bits take 131072 bytes, so the file needs at least 131096. Bytes beyond
    // that are ignored.
    if (!read || bytes.size() < kHeaderBytes + body) {
        Error("Could not load aimap dat file (%.200s)", file.c_str());
        return;
    }
    sclX = GetLEFloat(&bytes[8]);
    sclY = GetLEFloat(&bytes[12]);
    orgX = GetLEFloat(&bytes[16]);
    orgY = GetLEFloat(&bytes[20]);
    if (!(sclX > 0.0f) || !(sclY > 0.0f) || !std::isfinite(sclX) || !std::isfinite(sclY) || !std::isfinite(orgX) ||
        !std::isfinite(orgY)) {
        Error("%.200s: bad scale (%f %f) or origin (%f %f)", file.c_str(), sclX, sclY, orgX, orgY);
        return;
    }
    // Copied only once every check has passed, so a rejected file leaves the bits all walkable.
    std::memcpy(pMap, &bytes[kHeaderBytes], body);
    LogGrid("-- LoadAIMap --");
    // Must come after the copy, because it overwrites every cell. Without that file it returns 0
    // and the bits just loaded stand.
    Load8BitMap(FileName("_8bit.raw").c_str());
}

// Needs a grid: GridCell reads pMap without a test. The file has no header, just sX * sY bytes in
// row order.
void Save8BitMap(const char* fileName) {
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(sX) * sY);
    } catch (const std::bad_alloc&) {
        Error("out of mem");
        return;
    }
    for (int y = 0; y < sY; ++y)
        for (int x = 0; x < sX; ++x) bytes[static_cast<size_t>(y) * sX + x] = GridCell(x, y) ? 255 : 0;
    if (fs_ReplaceFile(fileName, bytes) != fs_WriteResult::Ok) Error("could not write ai map 8-bit map");
}

int Load8BitMap(const char* fileName) {
    ReadingFile reading(fileName);
    FILE* fp = gfopen(fileName, "rb");
    if (!fp) return 0;
    std::vector<uint8_t> bytes;
    bool read = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    // With no header to compare, only the length is tested. A short file is reported and leaves
    // the grid untouched.
    if (!read || bytes.size() < static_cast<size_t>(sX) * sY) {
        Error("8bit aimap size does not fit the 1-bit version (%s)", fileName);
        return 0;
    }
    for (int y = 0; y < sY; ++y)
        for (int x = 0; x < sX; ++x) SetGridCell(x, y, bytes[static_cast<size_t>(y) * sX + x] != 0);
    return 1;
}

void SetIntPixelInAIMap(int x, int y, uint8_t value, int /*isObject*/) {
    // Values above bitBoundary mean ground level enough to walk on, so they change nothing.
    if (x < 1 || x >= sX - 1 || y < 1 || y >= sY - 1 || value > bitBoundary) return;
    // The 3 x 3 cells around, within the border, which never changes.
    int x0 = std::max(x - 1, 1), x1 = std::min(x + 1, sX - 2);
    for (int row = std::max(y - 1, 1); row <= std::min(y + 1, sY - 2); ++row) ClearRow(row, x0, x1);
}

void DrawTriangleInAIMap(uint8_t value, int /*isObject*/, float x0, float z0, float x1, float z1, float x2, float z2) {
    if (value > bitBoundary || !pMap) return;
    std::vector<CellPoint> corners = {{CellX(x0), CellY(z0)}, {CellX(x1), CellY(z1)}, {CellX(x2), CellY(z2)}};
    for (const CellPoint& c : corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return;

    // Corners far outside the grid: the triangle is cut to a frame round the grid
    // (which changes no cell of it) so that the tracer's walks stay short.
    constexpr double kFrame = 64.0;
    bool far = false;
    for (const CellPoint& c : corners)
        far = far || c.x < -kFrame || c.y < -kFrame || c.x > sX + kFrame || c.y > sY + kFrame;
    // Four cuts, one for each side of the frame. Each can add a corner, so the polygon may come
    // out with more than three, or with none when it misses the frame.
    if (far) {
        corners = ClipPolygon(corners, 0, 1, -kFrame);
        corners = ClipPolygon(corners, 0, -1, sX + kFrame);
        corners = ClipPolygon(corners, 1, 1, -kFrame);
        corners = ClipPolygon(corners, 1, -1, sY + kFrame);
        if (corners.size() < 3) return;
    }

    int top = kFarCell, bottom = -kFarCell;
    for (const CellPoint& c : corners) {
        top = std::min(top, CellOf(c.y));
        bottom = std::max(bottom, CellOf(c.y));
    }
    bottom = std::min(bottom, sY - 1);
    top = std::max(top, 0);
    if (top > bottom) return;
    for (int row = top; row <= bottom; ++row) {
        // An inside-out span: a row that no sample reaches keeps left above right and is skipped
        // when the cells are cleared.
        minMaxRenderVals[2 * row] = 10000000;
        minMaxRenderVals[2 * row + 1] = -10000000;
    }

    size_t n = corners.size();
    if (n == 3) {
        const CellPoint &a = corners[0], &b = corners[1], &c = corners[2];
        // Each edge is traced both ways, because the tracer takes its step count from signed
        // differences and leaves out the end point.
        DrawLineInAIMapRenderLine(a.x, a.y, b.x, b.y);
        DrawLineInAIMapRenderLine(b.x, b.y, c.x, c.y);
        DrawLineInAIMapRenderLine(c.x, c.y, a.x, a.y);
        DrawLineInAIMapRenderLine(b.x, b.y, a.x, a.y);
        DrawLineInAIMapRenderLine(c.x, c.y, b.x, b.y);
        DrawLineInAIMapRenderLine(a.x, a.y, c.x, c.y);
    } else {
        for (size_t i = 0; i < n; ++i) {
            const CellPoint &a = corners[i], &b = corners[(i + 1) % n];
            DrawLineInAIMapRenderLine(a.x, a.y, b.x, b.y);
            DrawLineInAIMapRenderLine(b.x, b.y, a.x, a.y);
        }
    }

    // Every cell of a row's span and the ring around it: the centres lie inside
    // the border, the cells cleared too.
    for (int row = std::max(top, 1); row <= std::min(bottom, sY - 2); ++row) {
        int left = std::max(minMaxRenderVals[2 * row], 1), right = std::min(minMaxRenderVals[2 * row + 1], sX - 2);
        if (left > right) continue;
        // One cell is added on every side. A span of 10 to 12 in row 5 clears columns 9 to 13 in
        // rows 4 to 6, as far as the border allows.
        int x0 = std::max(left - 1, 1), x1 = std::min(right + 1, sX - 2);
        for (int r = std::max(row - 1, 1); r <= std::min(row + 1, sY - 2); ++r) ClearRow(r, x0, x1);
    }
}

// Splits each face into triangles and draws them with their slope value. With isObject 0, as for
// the landscape, every face counts; otherwise faces are first picked by their height above the
// object's base.
void AddObjectToAIMap(OrgProjectStruct* p, int isObject) {
    if (!p) {
        Error("No project in AddObjectToAIMap()");
        return;
    }
    OrgObjectStruct* mesh = p->Detect && p->Detect->nFaces > 0 ? p->Detect : p->Large;
    if (!mesh || mesh->nVertices <= 0 || mesh->nFaces <= 0) return;
    p->Current = mesh;
    ProjectToWorldSpace(p);

    // Y points down: the object's base is its largest Y.
    float bottom = -1.0e30f;
    if (isObject)
        for (int i = 0; i < mesh->nVertices; ++i) bottom = std::max(bottom, mesh->pVertices[i]->PY);

    for (int f = 0; f < mesh->nFaces; ++f) {
        const OrgFaceStruct* face = mesh->OrgpFaces[f];
        int n = face->nVertices;
        if (n < 3) continue;
        if (isObject) {
            // Only walls that rise from the base: not floors, roofs or raised parts.
            float lowest = -1.0e30f, highest = 1.0e30f;
            for (int k = 0; k < n; ++k) {
                lowest = std::max(lowest, face->pVertices[k]->PY);
                highest = std::min(highest, face->pVertices[k]->PY);
            }
            // With the base at Y 100, a wall from 100 up to 20 passes (0 and 80). A roof at 20
            // fails the first test (80 is over 30), and a face no higher than 98 fails the second
            // (2 is under 3).
            if (!(bottom - lowest <= 30.0f && bottom - highest >= 3.0f)) continue;
        }
        // The face is cut into a fan of triangles that share its first corner: n corners give n -
        // 2 triangles.
        const VertexStruct* p0 = face->pVertices[0];
        for (int k = 0; k + 2 < n; ++k) {
            const VertexStruct* p1 = face->pVertices[k + 1];
            const VertexStruct* p2 = face->pVertices[k + 2];
            float e1x = p1->PX - p0->PX, e1y = p1->PY - p0->PY, e1z = p1->PZ - p0->PZ;
            float e2x = p2->PX - p1->PX, e2y = p2->PY - p1->PY, e2z = p2->PZ - p1->PZ;
            float nx = e2z * e1y - e2y * e1z, ny = e2x * e1z - e2z * e1x, nz = e2y * e1x - e2x * e1y;
            float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            // A triangle without area keeps ny at 0, so it gets value 0 and is drawn like a wall.
            if (length > 0.0f) ny /= length;
            // 255 for a level floor facing up, 0 for a wall or a face turned down.
            float slope = -255.0f * ny;
            // A 45 degree slope gives 255 * 0.707, cut to 180, and is blocked at the default
            // boundary of 224. A 20 degree slope gives 239 and stays walkable.
            uint8_t value = slope >= 255.0f ? 255 : slope > 0.0f ? static_cast<uint8_t>(slope) : 0;
            DrawTriangleInAIMap(value, isObject, p0->PX, p0->PZ, p1->PX, p1->PZ, p2->PX, p2->PZ);
        }
    }
}

void DrawAIMap() {
    // Must come before any drawing: CellX and CellY place the triangles by the origin and scale
    // set here.
    if (!FitGridToLandscape()) return;
    LogGrid("-- MakeAIMap --");
    AddObjectToAIMap(Pro[gLandScape], 0);
    for (int i = 0; i < PMax; ++i) {
        if (i == gLandScape || i == gLandView) continue;
        OrgProjectStruct* p = Pro[i];
        // Leaves out projects with PRO_MOVES or PRO_NOIMPULSE set, and those without PRO_VISIBLE,
        // so they leave no mark in the saved grid.
        if (!p || (p->Flag & (PRO_MOVES | PRO_NOIMPULSE)) || !(p->Flag & PRO_VISIBLE)) continue;
        if (!p->Detect || p->Detect->nVertices <= 0 || p->Player) continue;
        AddObjectToAIMap(p, 1);
    }
}

AIMapWrite WriteAIMapFiles() {
    if (gLandScape == -1) {
        Error("Landscape not loaded");
        return AIMapWrite::Failed;
    }
    if (!pMap) {
        Error("MakeAIMap: no AIMap set up");
        return AIMapWrite::Failed;
    }
    std::printf("Check if i can load the map\n");
    std::string file = FileName(".raw");
    // An existing grid file is never overwritten; it has to be removed before a new one can be
    // built.
    if (FILE* fp = gfopen(file.c_str(), "rb")) {
        std::fclose(fp);
        std::printf("Check if i can load the map...passed the test\n");
        return AIMapWrite::Exists;
    }
    // The grid file goes through a temporary renamed over it; when it cannot be
    // written the run goes on with the grid in memory.
    fs_ReplacingFile out;
    // Opened before DrawAIMap, so a failure here returns with the grid, origin and scale
    // unchanged.
    if (!out.Open(file.c_str())) return AIMapWrite::Failed;
    DrawAIMap();
    uint8_t header[kHeaderBytes];
    // Filled in after DrawAIMap, which sets the scale and origin. The offsets must match those
    // LoadAIMap reads.
    PutLE32(&header[0], static_cast<uint32_t>(sX));
    PutLE32(&header[4], static_cast<uint32_t>(sY));
    PutLEFloat(&header[8], sclX);
    PutLEFloat(&header[12], sclY);
    PutLEFloat(&header[16], orgX);
    PutLEFloat(&header[20], orgY);
    out.Write(header, sizeof header);
    out.Write(pMap, gridBits.size());
    if (out.Commit() != fs_WriteResult::Ok) return AIMapWrite::Failed;
    Save8BitMap(FileName("_8bit.raw").c_str());
    return AIMapWrite::Written;
}

void MakeAIMap() {
    // Error is used here to stop the program after success; Exists and Failed return without a
    // message from this function.
    if (WriteAIMapFiles() == AIMapWrite::Written) Error("Generated a new AIMap, please restart.");
}

void ResetAIMapForTest() {
    // Counted up, not set back to 0, so that answers remembered under an earlier count do not
    // match the next grid.
    ++AIMapChanges;
    gridBits.clear();
    gridBits.shrink_to_fit();
    minMaxRenderVals.clear();
    // Needed both because the bits are gone and because LoadAIMap does nothing while pMap is set.
    pMap = nullptr;
    sX = sY = 0;
    orgX = orgY = sclX = sclY = 0.0f;
    bitBoundary = 224;
    aiMapName.clear();
    ResetExtent();
}
