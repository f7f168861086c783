// The software renderer's pictures: every texture as a bitmap "8bits\<name>.bmp"
// on one shared colour table, and that table as the palette picture
// "PICS\d3dpal.bmp" the software device takes its screen palette from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bmp.h"
#include "datakit/tga.h"

namespace datakit {

using SoftwareColours = std::vector<std::array<uint8_t, 3>>;

// Texels count as the hardware device's 16-bit textures hold them (5-6-5, and
// 4-4-4-4 for pictures with alpha), so that both devices show one colour.
//
// The shared colour table of 256 entries, made for the pictures it is to show:
// entry 0 black (the colour key, and the see-through texels of pictures with
// alpha), the others the colours the pictures' opaque texels take in the light
// of a scene, from full to dim, cut into boxes of like colours; no other entry
// is black. Every picture counts alike, times its weight (1 unless given):
// pictures that fill much of the screen get more of the table. Entries the
// pictures leave over make a grey ramp.
// A picture drawn see-through over another (the water over the ground): their
// mixed colours count as a picture of their own, of the weight given.
struct SoftwareBlend {
    const TgaImage* over;
    const TgaImage* under;
    double alpha;  // of `over`, 0 to 1
    double weight;
};
SoftwareColours SoftwarePalette(const std::vector<TgaImage>& pictures, const std::vector<double>& weights = {},
                                const std::vector<SoftwareBlend>& blends = {});
// A true-colour picture on that table, each texel its nearest entry. A picture
// without alpha becomes an 8-bit bitmap whose texels that the 5-6-5 texture
// makes black (the hardware device's colour key) take entry 0; one with alpha a
// 32-bit bitmap whose see-through texels (alpha below half) are black with
// alpha 0, and whose opaque ones are the colours of entries other than 0.
BmpImage ToSoftwarePicture(const TgaImage& image, const SoftwareColours& colours);
// How much more a picture that fills much of the screen (the landscape's
// ground, water, detail and sky) counts in the table.
constexpr double kScreenFillingWeight = 8.0;
// A picture of 24bits drawn see-through over another, by their file names.
struct SoftwareBlendNames {
    std::string over, under;
    double alpha;
};
// Writes "<dir>/8bits/<name>.bmp" for every "<dir>/24bits/<name>.tga" and the
// palette picture "<dir>/PICS/d3dpal.bmp" made for them, the pictures named in
// `filling` (file names in 24bits) and the blends counting kScreenFillingWeight times.
bool WriteSoftwarePictures(const std::string& dir, const std::vector<std::string>& filling = {},
                           const std::vector<SoftwareBlendNames>& blends = {});

}  // namespace datakit
