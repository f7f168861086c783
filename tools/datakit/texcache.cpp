/*
 * Writes and reads back the texture cache, and writes the plain list of texture names.
 * BuildTextureCache grows the directory and the records side by side, because each slot needs the
 * offset its record will have, and joins them at the end. ParseTextureCache takes such bytes apart
 * again and tolerates broken offsets and sizes by leaving fields of the entry at their defaults.
 */
#include "datakit/texcache.h"

#include <cstring>

#include "datakit/binary.h"

namespace datakit {

namespace {


}  // namespace

std::string BuildTextureCache(const TextureCacheFile& file) {
    std::string out;
    PutI32(out, file.count ? *file.count : static_cast<int32_t>(file.textures.size()));
    std::string records;
    std::string directory;
    for (const CachedTexture& t : file.textures) {
        // Taken before this record is appended, and counted from the start of the file: the first
        // record lies at 34820.
        size_t at = kTextureCacheDirectoryBytes + records.size();
        PutField(directory, t.name, 13);
        PutI32(directory, t.offset ? *t.offset : static_cast<int32_t>(at));
        const TgaImage& im = t.image;
        PutU16(records, 0);
        PutU16(records, 0);
        PutU16(records, t.width ? *t.width : static_cast<uint16_t>(im.width));
        PutU16(records, t.height ? *t.height : static_cast<uint16_t>(im.height));
        PutU8(records, t.pixelDepth ? *t.pixelDepth : static_cast<uint8_t>(im.bits));
        PutU8(records, im.bits == 32 ? 8 : 0);
        int bytes = im.bits / 8;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                auto p = GetPixel(im, x, y);
                // Colours are stored blue, green, red, the reverse of what GetPixel returns.
                PutU8(records, p[2]);
                PutU8(records, p[1]);
                PutU8(records, p[0]);
                if (bytes == 4) PutU8(records, p[3]);
            }
    }
    // Fills the unused slots with zeros so that the records start where the offsets say. Beyond
    // 2048 textures the extra slots are cut off, though their records are still written.
    directory.resize(17 * kTextureCacheSlots, '\0');
    out += directory;
    out += records;
    if (file.truncateTo && *file.truncateTo < out.size()) out.resize(*file.truncateTo);
    return out;
}

bool WriteTextureCache(const std::string& path, const TextureCacheFile& file) {
    return WriteBytes(path, BuildTextureCache(file));
}

bool ParseTextureCache(const std::string& s, int32_t* count, std::vector<CacheEntryView>* entries) {
    if (s.size() < kTextureCacheDirectoryBytes) return false;
    *count = GetI32(s, 0);
    entries->clear();
    // The count comes from the file and may be too large or negative; the size check above covers
    // the 2048 slots at most read here.
    for (int32_t i = 0; i < *count && i < kTextureCacheSlots; ++i) {
        size_t at = 4 + 17 * static_cast<size_t>(i);
        CacheEntryView e;
        e.name.assign(s.data() + at, strnlen(s.data() + at, 13));
        e.offset = GetI32(s, at + 13);
        size_t off = static_cast<uint32_t>(e.offset);
        if (e.offset >= 0 && off + 10 <= s.size()) {
            e.width = GetU16(s, off + 4);
            e.height = GetU16(s, off + 6);
            e.pixelDepth = static_cast<uint8_t>(s[off + 8]);
            e.descriptor = static_cast<uint8_t>(s[off + 9]);
            size_t n = static_cast<size_t>(e.width) * e.height * (e.pixelDepth / 8);
            // When the pixels run past the end, the header fields stay filled in and pixels stays
            // empty.
            if (off + 10 + n <= s.size()) e.pixels = s.substr(off + 10, n);
        }
        entries->push_back(std::move(e));
    }
    return true;
}

std::string BuildTextureList(const std::vector<std::string>& names, const std::string& extra) {
    std::string out;
    for (const std::string& n : names) PutField(out, n, 13);
    return out + extra;
}

bool WriteTextureList(const std::string& path, const std::vector<std::string>& names, const std::string& extra) {
    return WriteBytes(path, BuildTextureList(names, extra));
}

}  // namespace datakit
