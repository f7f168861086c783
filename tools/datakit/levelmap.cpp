/*
 * Writes the level map's matrix and objectives, and paints its tiles, labels and marker picture in
 * memory. The matrix leads from world to map, and MapTile inverts it to find the world point under
 * each pixel, so the tiles fit the matrix file only when both are made from the same matrix.
 * MarkObjectiveLabel paints exactly the rectangle that ObjectiveLabelRect returns, which lets a
 * caller list that rectangle as the objective's.
 */
#include "datakit/levelmap.h"

#include <algorithm>
#include <cmath>

#include "datakit/binary.h"
#include "datakit/fontpics.h"

namespace datakit {

MapMatrix DefaultMapMatrix() { return {0.01f, 0.0f, 320.0f, 0.0f, -0.01f, 240.0f, 0.0f, 0.0f, 1.0f}; }

// For a half size of 1000, k is 0.256: X from -1000 to 1000 maps to 0..512, and Z = 1000 to 0, the
// top, because of -k. The half size must not be 0.
MapMatrix SquareWorldMatrix(float halfSize) {
    float k = 256.0f / halfSize;
    return {k, 0.0f, 256.0f, 0.0f, -k, 256.0f, 0.0f, 0.0f, 1.0f};
}

std::string BuildMapMatrix(const MapMatrix& m, std::optional<size_t> truncateTo) {
    std::string out;
    for (float v : m) PutF32(out, v);
    // This can only shorten: a value of 36 or more leaves all nine floats.
    if (truncateTo && *truncateTo < out.size()) out.resize(*truncateTo);
    return out;
}

bool WriteMapMatrix(const std::string& path, const MapMatrix& m, std::optional<size_t> truncateTo) {
    return WriteBytes(path, BuildMapMatrix(m, truncateTo));
}

std::string BuildMapObjectives(const MapObjectivesFile& file) {
    std::string out;
    // The test is on the optional and not on its value, so tile 0 is written too.
    if (file.replacedMap) out += std::to_string(*file.replacedMap) + file.eol;
    for (const auto& o : file.objectives)
        out += std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]) + "," +
               std::to_string(o[3]) + file.eol;
    return out + file.tail;
}

bool WriteMapObjectives(const std::string& path, const MapObjectivesFile& file) {
    return WriteBytes(path, BuildMapObjectives(file));
}

TgaImage MapTile(const std::function<float(float x, float z)>& height, const MapMatrix& m, int tile) {
    TgaImage image = SolidImage(256, 256, 24, 20, 20, 20);
    // With a determinant of 0 the matrix has no inverse; the tile then stays plain dark grey, as
    // it does without a height function.
    float det = m[0] * m[4] - m[1] * m[3];
    if (det == 0.0f || !height) return image;
    int ox = (tile % 2) * 256, oy = (tile / 2) * 256;
    auto world = [&](float mx, float my, float* x, float* z) {
        // Takes off the offset, then solves the two equations by Cramer's rule.
        float a = mx - m[2], b = my - m[5];
        *x = (m[4] * a - m[1] * b) / det;
        *z = (m[0] * b - m[3] * a) / det;
    };
    for (int py = 0; py < 256; ++py) {
        for (int px = 0; px < 256; ++px) {
            float x, z;
            // The half puts the sample at the pixel's centre.
            world(ox + px + 0.5f, oy + py + 0.5f, &x, &z);
            float h = height(x, z);
            // The neighbour to the right: a contour line crosses between them.
            float x2, z2;
            world(ox + px + 1.5f, oy + py + 0.5f, &x2, &z2);
            float h2 = height(x2, z2);
            // The heights are sorted into bands of 20: 19 and 21 lie in bands 0 and 1 and give a
            // line, 21 and 39 do not. floor puts -5 in band -1, so the shore at 0 gets a line too.
            bool contour = std::floor(h / 20.0f) != std::floor(h2 / 20.0f);
            uint8_t r, g, b;
            if (h > 0.0f) {
                // Under water: deeper is darker.
                float depth = std::min(h, 100.0f) / 100.0f;
                // At a depth of 50 the colour is 27, 65, 155; beyond 100 it gets no darker.
                r = static_cast<uint8_t>(40 - 25 * depth);
                g = static_cast<uint8_t>(90 - 50 * depth);
                b = static_cast<uint8_t>(190 - 70 * depth);
            } else {
                // Land: green low down, brown higher up.
                float up = std::min(-h, 150.0f) / 150.0f;
                // At 75 above the water the colour is 115, 125, 65; beyond 150 it no longer
                // changes.
                r = static_cast<uint8_t>(70 + 90 * up);
                g = static_cast<uint8_t>(140 - 30 * up);
                b = static_cast<uint8_t>(60 + 10 * up);
            }
            if (contour) r = static_cast<uint8_t>(r * 3 / 5), g = static_cast<uint8_t>(g * 3 / 5), b = static_cast<uint8_t>(b * 3 / 5);
            SetPixel(image, px, py, r, g, b);
        }
    }
    return image;
}

std::array<int, 4> ObjectiveLabelRect(int x, int y, const std::string& label, int scale) {
    // The width allows two more glyph cells of 6 dots, for the tick and its gap, and a margin of
    // 2: "OK" at scale 1 is 26 wide, and its words start at 14.
    return {x, y, 6 * scale * (static_cast<int>(label.size()) + 2) + 2 * scale, 9 * scale};
}

void MarkObjectiveLabel(TgaImage& tile, int x, int y, const std::string& label, int scale) {
    std::array<int, 4> r = ObjectiveLabelRect(x, y, label, scale);
    FillRect(tile, r[0], r[1], r[2], r[3], 20, 40, 20);
    FrameRect(tile, r[0], r[1], r[2], r[3], 255, 255, 255);
    DrawGlyph(tile, 2, x + 2 * scale, y + scale, scale, 80, 255, 80);  // the met objective's tick
    DrawString(tile, label, x + 14 * scale, y + scale, scale, 255, 255, 255);
}

namespace {

// A marker cell: column and row of 16 pixels.
struct Cell {
    // In pixels: the cell's top left corner, already multiplied by 16.
    int x, y;
};

void Plane(TgaImage& image, Cell c, uint8_t r, uint8_t g, uint8_t b) {
    FillRect(image, c.x + 7, c.y + 2, 2, 12, r, g, b);   // body
    FillRect(image, c.x + 2, c.y + 6, 12, 2, r, g, b);   // wings
    FillRect(image, c.x + 5, c.y + 12, 6, 1, r, g, b);   // tail
}

void Tank(TgaImage& image, Cell c, uint8_t r, uint8_t g, uint8_t b) {
    FillRect(image, c.x + 3, c.y + 5, 10, 8, r, g, b);   // hull
    FillRect(image, c.x + 7, c.y + 1, 2, 6, r, g, b);    // gun
}

void Car(TgaImage& image, Cell c, uint8_t r, uint8_t g, uint8_t b) {
    FillRect(image, c.x + 4, c.y + 3, 8, 10, r, g, b);
    FillRect(image, c.x + 5, c.y + 5, 6, 3, 30, 30, 30);  // windscreen
}

}  // namespace

TgaImage MarkerPicture() {
    // The map draws its markers with colour keying off, blended by the picture's
    // alpha: round the signs the picture is clear.
    TgaImage image = SolidImage(64, 64, 32, 0, 0, 0, 0);
    auto at = [](int column, int row) { return Cell{column * 16, row * 16}; };
    // Type 1, the player's position: a yellow arrow pointing to the picture's top.
    Cell p = at(0, 0);
    // Each row is 2 wider and starts 1 further left: 2 pixels at x = 7 on top, 14 at x = 1 in the
    // last. The next fill is the shaft.
    for (int k = 0; k < 7; ++k) FillRect(image, p.x + 7 - k, p.y + 2 + k, 2 + 2 * k, 1, 255, 230, 0);
    FillRect(image, p.x + 6, p.y + 9, 4, 5, 255, 230, 0);
    Plane(image, at(1, 1), 60, 220, 60);   // 2 friendly plane
    Plane(image, at(0, 1), 230, 40, 40);   // 3 enemy plane
    Tank(image, at(3, 1), 60, 220, 60);    // 4 friendly tank
    Tank(image, at(2, 1), 230, 40, 40);    // 5 enemy tank
    Car(image, at(1, 2), 60, 220, 60);     // 6 friendly car
    Car(image, at(0, 2), 230, 40, 40);     // 7 enemy car
    // 14, bomb this: a red cross in a ring.
    Cell bomb = at(1, 0);
    FrameRect(image, bomb.x + 2, bomb.y + 2, 12, 12, 230, 40, 40);
    FillRect(image, bomb.x + 7, bomb.y + 1, 2, 14, 230, 40, 40);
    FillRect(image, bomb.x + 1, bomb.y + 7, 14, 2, 230, 40, 40);
    Cell info = at(2, 0);  // 15, something of interest
    DrawGlyph(image, '?', info.x + 3, info.y + 1, 2, 80, 160, 255);
    Cell beware = at(3, 0);  // 16, beware
    // The halving is in integers, so the left side moves out every second row; the last row starts
    // at x = 2 and is 13 wide.
    for (int k = 0; k < 12; ++k) FillRect(image, beware.x + 7 - k / 2, beware.y + 2 + k, 2 + k, 1, 255, 140, 0);
    Cell transport = at(2, 2);  // 17, transport
    DrawGlyph(image, 'T', transport.x + 3, transport.y + 1, 2, 80, 160, 255);
    // 18, the exit: a filled green square with a white frame.
    Cell exit = at(3, 2);
    // White goes first; the smaller green square over it leaves a frame 2 pixels wide.
    FillRect(image, exit.x + 1, exit.y + 1, 14, 14, 255, 255, 255);
    FillRect(image, exit.x + 3, exit.y + 3, 10, 10, 0, 230, 0);
    return image;
}

}  // namespace datakit
