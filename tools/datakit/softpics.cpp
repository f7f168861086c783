/*
 * Makes one 256-colour table for a set of pictures and converts the pictures to it.
 * WriteSoftwarePictures drives the work: it reads the TGA files, has SoftwarePalette build the
 * table from them, then passes each through ToSoftwarePicture and writes the bitmaps.
 * SoftwarePalette gathers shaded colours in a weighted histogram, cuts that into boxes and refines
 * the box means. Both stages pass texels through the same AsTexture reduction, so the table is
 * fitted to the very values looked up in it later. Entry 0 stays reserved for black throughout.
 */
#include "datakit/softpics.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace datakit {

namespace {

// Matches the ending whatever its ASCII case. A bare ".tga" is refused, so the stem left after
// cutting four characters is never empty.
bool EndsWithTga(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".tga";
}

// The cut lies at half: 127 is see-through, 128 is opaque.
bool SeeThrough(uint8_t alpha) { return alpha < 128; }

// A channel as the hardware device's 16-bit textures hold it: packed into
// `bits` bits the way the texture cache packs it (cut, not rounded), and
// widened again as the rasteriser reads it.
uint8_t AsTexture(uint8_t c, int bits) {
    // With 5 bits, 200 becomes 24 and widens to 197, while 255 becomes 31 and widens back to 255.
    // The cast to 32 unsigned bits comes before the shift because 200 << 24 does not fit a signed
    // int, and the product with max needs 64 bits.
    uint32_t max = (1u << bits) - 1;
    auto v = static_cast<uint32_t>((static_cast<uint64_t>((static_cast<uint32_t>(c) << 24) / 255u) * max) >> 24);
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// A texel's colour as the hardware device draws it: 5-6-5 for a picture
// without alpha, 4-4-4-4 for one with.
std::array<uint8_t, 3> AsTexture(uint8_t r, uint8_t g, uint8_t b, bool alpha) {
    if (alpha) return {AsTexture(r, 4), AsTexture(g, 4), AsTexture(b, 4)};
    return {AsTexture(r, 5), AsTexture(g, 6), AsTexture(b, 5)};
}

// The light a texel is seen in: from full down to the least light the demo's
// levels keep on a face at night (0.35 to 0.4 of full).
constexpr float kShades[] = {1.0f, 0.85f, 0.7f, 0.55f, 0.4f};

// Colours gathered in boxes of 8 x 8 x 8 levels: the weight and the weighted
// sums of the colours that fell in.
struct Bin {
    double w = 0, r = 0, g = 0, b = 0;
    // Divides by the weight, so it may be asked only of bins that something fell into. The bin
    // lists built in SoftwarePalette hold just those with w above 0.
    double Mean(int c) const { return (c == 0 ? r : c == 1 ? g : b) / w; }
};

// Five bits a channel, 32768 bins in all.
constexpr int kBins = 32 * 32 * 32;

struct Box {
    std::vector<int> bins;
    double w = 0, error = 0;  // weight, and the weighted squared distance from its mean
    double mean[3] = {};
};

// Works from the bins' means, so the spread of colours inside one bin is not seen. A box of a
// single bin therefore has an error of 0 and is not chosen for cutting.
void Measure(Box& box, const std::vector<Bin>& h) {
    box.w = 0;
    double s[3] = {};
    for (int i : box.bins) {
        box.w += h[i].w;
        s[0] += h[i].r;
        s[1] += h[i].g;
        s[2] += h[i].b;
    }
    for (int c = 0; c < 3; ++c) box.mean[c] = box.w > 0 ? s[c] / box.w : 0;
    box.error = 0;
    for (int i : box.bins)
        for (int c = 0; c < 3; ++c) {
            double d = h[i].Mean(c) - box.mean[c];
            box.error += h[i].w * d * d;
        }
}

// Cuts the box at the weighted median of the channel it spreads most along.
bool Split(Box& box, const std::vector<Bin>& h, Box* other) {
    if (box.bins.size() < 2) return false;
    int axis = 0;
    // The spread is taken between bin means and ignores weight; on a tie the earlier channel wins.
    double widest = -1;
    for (int c = 0; c < 3; ++c) {
        double lo = 1e9, hi = -1e9;
        for (int i : box.bins) {
            lo = std::min(lo, h[i].Mean(c));
            hi = std::max(hi, h[i].Mean(c));
        }
        if (hi - lo > widest) widest = hi - lo, axis = c;
    }
    // Bins with equal means keep their order, which makes the cut repeatable for the same input.
    std::stable_sort(box.bins.begin(), box.bins.end(),
                     [&](int a, int b) { return h[a].Mean(axis) < h[b].Mean(axis); });
    // Bins go to the lower part until it holds at least half the weight. With weights 1, 1 and 6
    // the half is 4: the sum reaches only 2 before the loop ends, so the cut is at 2 and the heavy
    // bin stands alone. The loop stops short of the last bin, so neither part is left empty.
    double half = box.w / 2, acc = 0;
    size_t cut = 1;
    for (size_t k = 0; k + 1 < box.bins.size(); ++k) {
        acc += h[box.bins[k]].w;
        cut = k + 1;
        if (acc >= half) break;
    }
    other->bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
    box.bins.resize(cut);
    Measure(box, h);
    Measure(*other, h);
    return true;
}

uint8_t Round(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// The nearest entry other than 0 of each colour asked for, remembered.
class Nearest {
public:
    // Keeps a reference, so the table must outlive this object and stay unchanged: remembered
    // answers are not worked out again.
    explicit Nearest(const SoftwareColours& colours) : colours_(colours) {}
    uint32_t operator()(uint8_t r, uint8_t g, uint8_t b) {
        uint32_t key = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
        auto known = found_.find(key);
        if (known != found_.end()) return known->second;
        uint32_t best = 1;
        // -1 marks that no entry has been measured yet. The comparison below is strict, so of two
        // entries equally near the lower index wins.
        int bestDistance = -1;
        for (size_t i = 1; i < colours_.size(); ++i) {
            int dr = colours_[i][0] - r, dg = colours_[i][1] - g, db = colours_[i][2] - b;
            int d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = static_cast<uint32_t>(i);
        }
        found_[key] = best;
        return best;
    }

private:
    const SoftwareColours& colours_;
    std::unordered_map<uint32_t, uint32_t> found_;
};

}  // namespace

// Runs in four stages: fill the histogram from pictures and blends, cut it into at most 255 boxes,
// move the box means towards the colours they serve, and write them out from entry 1 with a grey
// ramp behind.
SoftwareColours SoftwarePalette(const std::vector<TgaImage>& pictures, const std::vector<double>& weights,
                                const std::vector<SoftwareBlend>& blends) {
    std::vector<Bin> h(kBins);
    // A colour in every light, into its bin.
    auto add = [&](double r, double g, double b, double weight) {
        for (float s : kShades) {
            int sr = static_cast<int>(r * s), sg = static_cast<int>(g * s), sb = static_cast<int>(b * s);
            // The index packs the top five bits of each channel: (200, 100, 50) gives 25, 12 and
            // 6, hence bin 25990. The sums keep the uncut values, so a bin's mean is that of its
            // real colours and not the middle of its cell.
            Bin& bin = h[static_cast<size_t>((sr >> 3) << 10 | (sg >> 3) << 5 | (sb >> 3))];
            bin.w += weight;
            bin.r += weight * sr;
            bin.g += weight * sg;
            bin.b += weight * sb;
        }
    };
    for (size_t p = 0; p < pictures.size(); ++p) {
        const TgaImage& image = pictures[p];
        if (image.width <= 0 || image.height <= 0) continue;
        // Dividing by the area makes a large picture count no more than a small one of the same
        // weight. See-through texels are part of the area but add nothing, so a mostly see-through
        // picture has less say.
        double weight = (p < weights.size() ? weights[p] : 1.0) / (static_cast<double>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                auto [r0, g0, b0, a] = GetPixel(image, x, y);
                if (SeeThrough(a)) continue;
                auto [r, g, b] = AsTexture(r0, g0, b0, image.bits == 32);
                add(r, g, b, weight);
            }
    }
    for (const SoftwareBlend& blend : blends) {
        const TgaImage& over = *blend.over;
        const TgaImage& under = *blend.under;
        if (over.width <= 0 || over.height <= 0 || under.width <= 0 || under.height <= 0) continue;
        double weight = blend.weight / (static_cast<double>(over.width) * over.height);
        for (int y = 0; y < over.height; ++y)
            for (int x = 0; x < over.width; ++x) {
                auto [r0, g0, b0, a0] = GetPixel(over, x, y);
                // The lower picture repeats when it is smaller than the upper one. The texels' own
                // alpha is ignored in a blend; the mix comes from blend.alpha alone, so 200 over
                // 100 at 0.25 gives 125.
                auto [r1, g1, b1, a1] = GetPixel(under, x % under.width, y % under.height);
                auto top = AsTexture(r0, g0, b0, over.bits == 32);
                auto bottom = AsTexture(r1, g1, b1, under.bits == 32);
                double t = blend.alpha;
                add(top[0] * t + bottom[0] * (1 - t), top[1] * t + bottom[1] * (1 - t),
                    top[2] * t + bottom[2] * (1 - t), weight);
            }
    }
    constexpr int kMade = 255;  // every entry but black
    std::vector<Box> boxes(1);
    for (int i = 0; i < kBins; ++i)
        if (h[static_cast<size_t>(i)].w > 0) boxes[0].bins.push_back(i);
    Measure(boxes[0], h);
    // With no opaque texel there is no box to cut, and the whole table after entry 0 becomes the
    // ramp.
    if (boxes[0].bins.empty()) boxes.clear();
    while (!boxes.empty() && static_cast<int>(boxes.size()) < kMade) {
        // The box that strays most from its colour is cut next.
        size_t worst = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].error > boxes[worst].error) worst = i;
        // An error of 0 in the worst box means no box has any spread left, so the table can end up
        // with fewer than 255 colours of its own.
        if (boxes[worst].error <= 0) break;
        Box other;
        if (!Split(boxes[worst], h, &other)) break;
        boxes.push_back(std::move(other));
    }
    // Then each colour moves to the mean of the colours nearest to it, a few
    // times over: a colour that much of a picture has gets an entry of its own.
    std::vector<std::array<double, 3>> centres;
    for (const Box& box : boxes) centres.push_back({box.mean[0], box.mean[1], box.mean[2]});
    std::vector<int> used;
    for (int i = 0; i < kBins; ++i)
        if (h[static_cast<size_t>(i)].w > 0) used.push_back(i);
    // Each round assigns the used bins to their nearest centre, then moves the centres. The bin
    // sums are already weighted, so they are added as they are and divided once by the total
    // weight.
    for (int round = 0; round < 6 && !centres.empty(); ++round) {
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (int i : used) {
            const Bin& bin = h[static_cast<size_t>(i)];
            double c[3] = {bin.Mean(0), bin.Mean(1), bin.Mean(2)};
            size_t best = 0;
            double bestD = -1;
            for (size_t k = 0; k < centres.size(); ++k) {
                double dr = centres[k][0] - c[0], dg = centres[k][1] - c[1], db = centres[k][2] - c[2];
                double d = dr * dr + dg * dg + db * db;
                if (bestD < 0 || d < bestD) bestD = d, best = k;
            }
            sums[best] = {sums[best][0] + bin.r, sums[best][1] + bin.g, sums[best][2] + bin.b, sums[best][3] + bin.w};
        }
        // A centre that no bin chose stays where it is, which also avoids dividing by a weight of
        // 0.
        for (size_t k = 0; k < centres.size(); ++k)
            if (sums[k][3] > 0) centres[k] = {sums[k][0] / sums[k][3], sums[k][1] / sums[k][3], sums[k][2] / sums[k][3]};
    }
    SoftwareColours colours(256, {0, 0, 0});
    size_t next = 1;
    for (const auto& m : centres) {
        // A very dark mean such as (0.3, 0.3, 0.3) rounds to black here and is lifted by the next
        // step.
        std::array<uint8_t, 3> c = {Round(m[0]), Round(m[1]), Round(m[2])};
        if (c == std::array<uint8_t, 3>{0, 0, 0}) c = {2, 2, 2};  // black is entry 0's alone
        colours[next++] = c;
    }
    // Room left: a grey ramp.
    for (size_t i = next; i < colours.size(); ++i) {
        // The ramp climbs to 255 at the last entry: with three entries left it gives 85, 170 and
        // 255. When the table is full the loop does not run, so the divisor is never 0.
        auto v = static_cast<uint8_t>(1 + (i - next + 1) * 254 / (colours.size() - next));
        colours[i] = {v, v, v};
    }
    return colours;
}

BmpImage ToSoftwarePicture(const TgaImage& image, const SoftwareColours& colours) {
    BmpImage out;
    out.width = image.width;
    out.height = image.height;
    bool alpha = image.bits == 32;
    out.bits = alpha ? 32 : 8;
    // A 32-bit picture holds its colours in the pixels and gets no table.
    if (!alpha) out.colors = colours;
    out.pixels.resize(static_cast<size_t>(image.width) * image.height);
    Nearest nearest(colours);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            auto [r0, g0, b0, a] = GetPixel(image, x, y);
            auto [r, g, b] = AsTexture(r0, g0, b0, alpha);
            uint32_t& p = out.pixels[static_cast<size_t>(y) * image.width + x];
            // The test sees the reduced colour, so a dark texel such as (7, 3, 7), which 5-6-5
            // cuts to nothing, takes entry 0 as well.
            if (!alpha) {
                // Black in the 5-6-5 texture is the colour key.
                p = (r | g | b) == 0 ? 0 : nearest(r, g, b);
            } else if (SeeThrough(a)) {
                p = 0;
            } else {
                const auto& c = colours[nearest(r, g, b)];
                p = 0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
            }
        }
    return out;
}

bool WriteSoftwarePictures(const std::string& dir, const std::vector<std::string>& filling,
                           const std::vector<SoftwareBlendNames>& blends) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/8bits", ec);
    std::filesystem::create_directories(dir + "/PICS", ec);
    std::vector<std::string> names;
    // The iterator sets ec afresh, so the check after the loop is about opening 24bits and not
    // about making the two folders.
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/24bits", ec)) {
        std::string name = entry.path().filename().string();
        if (EndsWithTga(name)) names.push_back(name);
    }
    if (ec) return false;
    std::sort(names.begin(), names.end());  // the table does not depend on the folder's order
    std::vector<TgaImage> pictures(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (!ReadTga(dir + "/24bits/" + names[i], &pictures[i])) return false;
    std::vector<double> weights(names.size(), 1.0);
    // Names are compared exactly, case included, although the ending was matched in either case.
    for (size_t i = 0; i < names.size(); ++i)
        if (std::find(filling.begin(), filling.end(), names[i]) != filling.end()) weights[i] = kScreenFillingWeight;
    std::vector<SoftwareBlend> mixed;
    // Hands out pointers into pictures, which must not be resized until SoftwarePalette has used
    // the blends.
    auto picture = [&](const std::string& name) -> const TgaImage* {
        auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? nullptr : &pictures[static_cast<size_t>(at - names.begin())];
    };
    // A blend that names a picture not found in 24bits is skipped without an error.
    for (const SoftwareBlendNames& b : blends)
        if (picture(b.over) && picture(b.under))
            mixed.push_back({picture(b.over), picture(b.under), b.alpha, kScreenFillingWeight});
    SoftwareColours colours = SoftwarePalette(pictures, weights, mixed);
    // A single pixel is enough, since the picture is there to carry the colour table.
    BmpImage palette;
    palette.width = palette.height = 1;
    palette.colors = colours;
    palette.pixels = {0};
    if (!WriteBmp(dir + "/PICS/d3dpal.bmp", palette)) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string stem = names[i].substr(0, names[i].size() - 4);
        if (!WriteBmp(dir + "/8bits/" + stem + ".bmp", ToSoftwarePicture(pictures[i], colours))) return false;
    }
    return true;
}

}  // namespace datakit
