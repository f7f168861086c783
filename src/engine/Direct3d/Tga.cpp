/*
 * Packs TGA pictures into one texture cache file and turns its records into DirectDraw surfaces or
 * into 16-bit texture chains in memory. The cache begins with a count and a fixed directory of
 * names and offsets, followed by records of a 10-byte image header and raw pixels. AddTGAToCache
 * decodes a picture and appends it; both loaders find it by name, check it, shrink it at low
 * detail and convert its pixels through channel masks. The open file and its entry count are
 * shared state. Further routines save and shrink RGB pictures.
 */
#include "engine/Direct3d/Tga.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/DDutil.h"
#include "engine/Kavlon/Options.h"
#include "system/Fatal.h"
#include "platform/ddraw.h"
#include "platform/bytes.h"
#include "platform/names.h"

// Entry i is 2 to the power i, and LoadFromTGACache uses the index as the number of halvings of a
// side, so the order and the gapless sequence matter.
const int ValidSize[VALID_SIZE_COUNT] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};

// Null while no cache is open. OpenCache sets it together with nFilesInCache, and only after the
// count has been checked against the slots.
FILE* TextureCacheFP = nullptr;
int nFilesInCache = 0;
// A value of 0 or more overrides the options menu's detail level in LoadFromTGACacheTo3DFX; -1
// leaves the choice to the menu.
int ChainDetailLevel = -1;

namespace {

constexpr int IMAGE_SPEC_BYTES = 10;
constexpr int TGA_HEADER_BYTES = 18;


// The fields are taken byte by byte in little-endian order, so neither struct padding nor the
// host's byte order matters. The same 10-byte layout serves the TGA header and the cache record.
ImageSpecStruct ParseImageSpec(const uint8_t* p) {
    ImageSpecStruct s;
    s.Xorigin = GetLE16(p);
    s.Yorigin = GetLE16(p + 2);
    s.Width = GetLE16(p + 4);
    s.Height = GetLE16(p + 6);
    s.PixelDepth = p[8];
    s.ImageDescriptor = p[9];
    return s;
}

void WriteImageSpec(uint8_t* p, const ImageSpecStruct& s) {
    PutLE16(p, s.Xorigin);
    PutLE16(p + 2, s.Yorigin);
    PutLE16(p + 4, s.Width);
    PutLE16(p + 6, s.Height);
    p[8] = s.PixelDepth;
    p[9] = s.ImageDescriptor;
}

bool IsValidSize(int side) {
    for (int v : ValidSize)
        if (v == side) return true;
    return false;
}

// Restores the read position, so it can be called between reads. Callers treat -1 as a file that
// is too short.
long FileSize(FILE* f) {
    long at = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return size;
}

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// A buffer of the given size, or the fatal "out of mem".
bool Allocate(std::vector<uint8_t>& buffer, size_t bytes, const char* text) {
    try {
        buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        Error("%s", text);
        return false;
    }
    return true;
}

// The image record of a cached texture: its image header and its pixels.
bool ReadCachedImage(const char* cacheName, const char* tgaName, ImageSpecStruct* image, std::vector<uint8_t>* pixels) {
    int offset = FindInCache(tgaName, cacheName);
    if (offset < 0) return false;
    long size = FileSize(TextureCacheFP);
    uint8_t raw[IMAGE_SPEC_BYTES];
    // The offset comes from the file and is checked before it is used: it may not point into the
    // directory, and 10 bytes must remain behind it. That also keeps the later size subtraction
    // from going negative.
    if (offset < TEXTURE_CACHE_DIRECTORY_BYTES || offset > size - IMAGE_SPEC_BYTES ||
        std::fseek(TextureCacheFP, offset, SEEK_SET) != 0 || std::fread(raw, 1, sizeof raw, TextureCacheFP) != sizeof raw) {
        Error("%s: the record of %s at offset %d lies outside the file", cacheName, tgaName, offset);
        return false;
    }
    *image = ParseImageSpec(raw);
    if (!IsValidSize(image->Width) || !IsValidSize(image->Height) || (image->PixelDepth != 24 && image->PixelDepth != 32)) {
        Error("%s: the record of %s at offset %d holds a %d x %d picture of %d bits", cacheName, tgaName, offset,
              image->Width, image->Height, image->PixelDepth);
        return false;
    }
    size_t bytes = static_cast<size_t>(image->Width) * image->Height * (image->PixelDepth / 8);
    if (static_cast<unsigned long>(size - offset - IMAGE_SPEC_BYTES) < bytes) {
        Error("%s: the record of %s at offset %d runs past the end of the file", cacheName, tgaName, offset);
        return false;
    }
    if (!Allocate(*pixels, bytes, "out of mem")) return false;
    if (std::fread(pixels->data(), 1, bytes, TextureCacheFP) != bytes) {
        Error("%s: the record of %s at offset %d runs past the end of the file", cacheName, tgaName, offset);
        return false;
    }
    return true;
}

// Halves a picture of W x H pixels of b bytes while it is wider than 128.
void ReduceToLowDetail(std::vector<uint8_t>& pixels, int* width, int* height, int b) {
    // Only the width decides: 512 x 256 becomes 256 x 128 and then 128 x 64, while 64 x 512 stays
    // as it is. The picture shrinks inside the same buffer, which keeps its old length.
    while (*width > 128) {
        CreateNextMIP_TGA(pixels.data(), *width, *height, b);
        *width = std::max(1, *width / 2);
        *height = std::max(1, *height / 2);
    }
}

// A source channel (0..255) in the field of a mask.
uint32_t Channel(uint32_t c, int shift, uint32_t max, uint32_t mask) {
    // c / 255 becomes a fraction with 24 binary places and is scaled by the field's maximum, so
    // 255 fills the field exactly. For c = 128, max 31 and shift 11 the value is 15.56, and the
    // mask cuts it to 15 in bits 11 to 15. The 64-bit type leaves room for wide fields.
    uint64_t v = static_cast<uint64_t>((c << 24) / 255u) * max;
    v = shift <= 24 ? v >> (24 - shift) : v << (shift - 24);
    return static_cast<uint32_t>(v) & mask;
}

// Turns source pixels into one destination format. The constructors work out shift and maximum per
// channel once, so that the call per pixel only scales and combines.
struct Converter {
    uint32_t mask[4];
    int shift[4];
    uint32_t max[4];
    explicit Converter(const DDPIXELFORMAT& pf, bool alpha) {
        mask[0] = pf.dwRBitMask;
        mask[1] = pf.dwGBitMask;
        mask[2] = pf.dwBBitMask;
        mask[3] = alpha ? pf.dwRGBAlphaBitMask : 0;
        for (int i = 0; i < 4; ++i) SetShiftAndMax(mask[i], &shift[i], &max[i]);
    }
    Converter(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        mask[0] = r;
        mask[1] = g;
        mask[2] = b;
        mask[3] = a;
        for (int i = 0; i < 4; ++i) SetShiftAndMax(mask[i], &shift[i], &max[i]);
    }
    // Source bytes blue, green, red (and alpha).
    uint32_t operator()(const uint8_t* p, int b) const {
        uint32_t v = Channel(p[2], shift[0], max[0], mask[0]) | Channel(p[1], shift[1], max[1], mask[1]) |
                     Channel(p[0], shift[2], max[2], mask[2]);
        if (b == 4) {
            uint32_t a = p[3];
            // In a one-bit field Channel yields 1 only for 255, as it rounds down. Raising
            // everything above 64 to 255 makes 65 opaque and leaves 64 transparent.
            if (max[3] == 1 && a > 64) a = 255;
            v |= Channel(a, shift[3], max[3], mask[3]);
        }
        return v;
    }
};

bool IsSingleLevelName(const char* name) {
    for (const char* n : {"gunshot.tga", "gunshot2.tga", "snoflake.tga"})
        if (NameEquals(name, n, 16)) return true;
    return false;
}

}  // namespace

// Resetting the pointer makes the next OpenCache open a file and read its count again; a second
// close does nothing.
void CloseTextureCache() {
    if (TextureCacheFP) std::fclose(TextureCacheFP);
    TextureCacheFP = nullptr;
    nFilesInCache = 0;
}

void OpenCache(const char* cacheName) {
    // The name is not compared: while one cache is open, every call works on that file, so
    // changing to another needs CloseTextureCache first.
    if (TextureCacheFP) return;
    // Probes for the file first, because mode "wb" would empty an existing cache.
    FILE* f = gfopen(cacheName, "rb");
    if (f) {
        std::fclose(f);
    } else {
        // A fresh cache: the count 0 and every directory slot empty.
        f = gfopen(cacheName, "wb");
        if (!f) {
            Error("texturecache disk error (%s)", cacheName);
            return;
        }
        std::vector<uint8_t> empty(static_cast<size_t>(TEXTURE_CACHE_DIRECTORY_BYTES), 0);
        bool ok = std::fwrite(empty.data(), 1, empty.size(), f) == empty.size();
        if (std::fclose(f) != 0) ok = false;
        if (!ok) {
            Error("texturecache disk error (%s)", cacheName);
            return;
        }
    }
    FILE* fp = gfopen(cacheName, "r+b");
    if (!fp) {
        Error("texturecache disk error (%s)", cacheName);
        return;
    }
    uint8_t raw[4];
    long size = FileSize(fp);
    if (size < TEXTURE_CACHE_DIRECTORY_BYTES || std::fread(raw, 1, 4, fp) != 4) {
        std::fclose(fp);
        Error("%s: the file is %ld bytes, shorter than its directory of %ld", cacheName, size,
              TEXTURE_CACHE_DIRECTORY_BYTES);
        return;
    }
    int32_t count = static_cast<int32_t>(GetLE32(raw));
    if (count < 0 || count > TEXTURE_CACHE_SLOTS) {
        std::fclose(fp);
        Error("%s: texture count %d outside 0..%d", cacheName, count, TEXTURE_CACHE_SLOTS);
        return;
    }
    TextureCacheFP = fp;
    nFilesInCache = count;
}

// Reserves the next directory slot for a record at the present end of the file and leaves the
// position there, so the caller must write the record next, without a seek in between. The entry
// holds the name, padded with zeros, and the offset.
void AddNameToCache(const char* name, const char* cacheName) {
    OpenCache(cacheName);
    if (!TextureCacheFP) return;
    if (nFilesInCache >= TEXTURE_CACHE_SLOTS) {
        Error("To many textures in cache file (%s)", cacheName);
        return;
    }
    uint8_t raw[17] = {};
    PutLE32(raw, static_cast<uint32_t>(nFilesInCache + 1));
    if (std::fseek(TextureCacheFP, 0, SEEK_SET) != 0 || std::fwrite(raw, 1, 4, TextureCacheFP) != 4 ||
        std::fseek(TextureCacheFP, 0, SEEK_END) != 0) {
        Error("texturecache disk error (%s)", cacheName);
        return;
    }
    ++nFilesInCache;
    long end = std::ftell(TextureCacheFP);
    std::memset(raw, 0, sizeof raw);
    std::strncpy(reinterpret_cast<char*>(raw), name, TEXTURE_NAME_SIZE - 1);
    PutLE32(raw + TEXTURE_NAME_SIZE, static_cast<uint32_t>(end));
    // Slot i starts at 4 + 17 * i, so the third name goes to byte 38. The offset is read back as a
    // signed 32-bit number, hence the upper bound.
    if (end < 0 || end > 0x7FFFFFFFL || std::fseek(TextureCacheFP, 4 + 17L * (nFilesInCache - 1), SEEK_SET) != 0 ||
        std::fwrite(raw, 1, 17, TextureCacheFP) != 17 || std::fseek(TextureCacheFP, 0, SEEK_END) != 0) {
        Error("texturecache disk error (%s)", cacheName);
        return;
    }
}

int AddTGAToCache(const char* cacheName, const char* tgaName) {
    ReadingFile ownNames(nullptr);  // every text here names its file
    if (std::strlen(tgaName) > TEXTURE_NAME_SIZE - 1) {
        std::printf("Error: %s: the name is longer than %d characters\n", tgaName, TEXTURE_NAME_SIZE - 1);
        return 0;
    }
    std::string path = std::string("24bits\\") + tgaName;
    errno = 0;
    FileCloser file{gfopen(path.c_str(), "rb")};
    if (!file.f) {
        std::fprintf(stderr, "%s: %s\n", tgaName, std::strerror(errno ? errno : ENOENT));
        return 0;
    }
    uint8_t raw[TGA_HEADER_BYTES];
    if (std::fread(raw, 1, sizeof raw, file.f) != sizeof raw) {
        std::printf("Error: %s: the file ends inside its header\n", tgaName);
        return 0;
    }
    TGAHeaderStruct header;
    header.IDLength = raw[0];
    header.CMAPType = raw[1];
    header.ImageType = raw[2];
    header.ColorMapSpec = {GetLE16(raw + 3), GetLE16(raw + 5), raw[7]};
    header.ImageSpec = ParseImageSpec(raw + 8);
    // Type 2 is uncompressed true colour and type 10 its run-length encoded form.
    if (header.ImageType != 2 && header.ImageType != 10) {
        std::printf("Error: Not a Run-length encoded, True-color TGA image!\n");
        return 0;
    }
    if (std::fseek(file.f, header.IDLength, SEEK_CUR) != 0) {
        std::printf("Error: %s: the file ends inside its image ID\n", tgaName);
        return 0;
    }
    const ImageSpecStruct& image = header.ImageSpec;
    if (!IsValidSize(image.Height)) {
        std::printf("TGAPath=%s Height=%d\n", tgaName, image.Height);
        Error("AddTGAToCache() not a valid picture size (%s)", path.c_str());
        return 0;
    }
    if (!IsValidSize(image.Width)) {
        std::printf("TGAPath=%s Width=%d\n", tgaName, image.Width);
        Error("AddTGAToCache() not a valid picture size (%s)", path.c_str());
        return 0;
    }
    if (image.PixelDepth != 24 && image.PixelDepth != 32) {
        std::printf("Error: %s: %d bits per pixel, only 24 and 32 are read\n", tgaName, image.PixelDepth);
        return 0;
    }
    int b = image.PixelDepth / 8;
    size_t count = static_cast<size_t>(image.Width) * image.Height;
    // The file must hold the pixels, or at least the packets that could make them.
    long left = FileSize(file.f) - std::ftell(file.f);
    // A packet covers at most 128 pixels and takes at least 1 + b bytes. For 256 x 256 at 24 bits
    // that is 512 packets of 4 bytes, so a run-length file needs at least 2048 bytes.
    size_t needed = header.ImageType == 2 ? count * b : (count + 127) / 128 * (1 + b);
    // A long image ID can put the position past the end of the file, since fseek allows that, and
    // left is then negative.
    if (left < 0 || static_cast<unsigned long>(left) < needed) {
        std::printf("Error: %s: the file ends inside its pixels\n", tgaName);
        return 0;
    }
    std::vector<uint8_t> pixels;
    if (!Allocate(pixels, count * b, "out of mem")) return 0;

    // The rows go to the buffer from its last row up; packets may run on across rows.
    auto at = [&](size_t i) {
        // In a 4 x 4 picture pixel 5 of the file is in its second row and lands in buffer row 2,
        // column 1.
        size_t row = image.Height - 1 - i / image.Width;
        return pixels.data() + (row * image.Width + i % image.Width) * b;
    };
    if (header.ImageType == 2) {
        for (size_t row = 0; row < image.Height; ++row)
            if (std::fread(at(row * image.Width), 1, static_cast<size_t>(image.Width) * b, file.f) !=
                static_cast<size_t>(image.Width) * b) {
                std::printf("Error: %s: the file ends inside its pixels\n", tgaName);
                return 0;
            }
    } else {
        size_t done = 0;
        while (done < count) {
            int h = std::fgetc(file.f);
            uint8_t pixel[4];
            if (h == EOF) {
                std::printf("Error: %s: the file ends inside its pixels\n", tgaName);
                return 0;
            }
            // The low seven bits hold the length less one: 0x83 is a run of 4 equal pixels, 0x02
            // is 3 pixels stored one after the other.
            size_t n = (static_cast<size_t>(h) & 0x7F) + 1;
            // done is below count here, so the difference cannot wrap; the check keeps at() from
            // computing a row outside the buffer.
            if (n > count - done) {
                std::printf("Error: %s: a run-length packet runs past the end of the picture\n", tgaName);
                return 0;
            }
            if (h & 0x80) {
                if (std::fread(pixel, 1, b, file.f) != static_cast<size_t>(b)) {
                    std::printf("Error: %s: the file ends inside its pixels\n", tgaName);
                    return 0;
                }
                for (size_t k = 0; k < n; ++k) std::memcpy(at(done + k), pixel, b);
            } else {
                // Read pixel by pixel, since a packet may cross a row end, where the target
                // address jumps.
                for (size_t k = 0; k < n; ++k)
                    if (std::fread(at(done + k), 1, b, file.f) != static_cast<size_t>(b)) {
                        std::printf("Error: %s: the file ends inside its pixels\n", tgaName);
                        return 0;
                    }
            }
            done += n;
        }
    }

    // Only a whole picture goes to the cache.
    AddNameToCache(tgaName, cacheName);
    if (!TextureCacheFP) return 0;
    uint8_t rawImage[IMAGE_SPEC_BYTES];
    WriteImageSpec(rawImage, image);
    // The position is still the end of the file, the offset that AddNameToCache has just put into
    // the slot. The flush hands the record to the system and permits reads on the stream
    // afterwards.
    if (std::fwrite(rawImage, 1, sizeof rawImage, TextureCacheFP) != sizeof rawImage ||
        std::fwrite(pixels.data(), 1, pixels.size(), TextureCacheFP) != pixels.size() || std::fflush(TextureCacheFP) != 0) {
        Error("texturecache disk error (%s)", cacheName);
        return 0;
    }
    return 1;
}

// Returns the byte offset of the record, or -1. The whole directory is read again on each call,
// and the first match wins, so a name added twice keeps leading to its first record.
int FindInCache(const char* name, const char* cacheName) {
    OpenCache(cacheName);
    if (!TextureCacheFP) return -1;
    std::vector<uint8_t> directory(17 * static_cast<size_t>(nFilesInCache));
    if (std::fseek(TextureCacheFP, 4, SEEK_SET) != 0 ||
        std::fread(directory.data(), 1, directory.size(), TextureCacheFP) != directory.size()) {
        Error("%s: the directory cannot be read", cacheName);
        return -1;
    }
    for (int i = 0; i < nFilesInCache; ++i) {
        const uint8_t* e = directory.data() + 17 * static_cast<size_t>(i);
        if (!std::memchr(e, 0, TEXTURE_NAME_SIZE)) continue;  // a name without terminator matches nothing
        TextureCache entry;
        std::memcpy(entry.name, e, TEXTURE_NAME_SIZE);
        entry.name[TEXTURE_NAME_SIZE - 1] = 0;
        entry.offset = static_cast<int32_t>(GetLE32(e + 13));
        if (NameEquals(entry.name, name, TEXTURE_NAME_SIZE) && std::strlen(name) < TEXTURE_NAME_SIZE) return entry.offset;
    }
    std::printf("Texture %s not found. nFiles=%d\n", name, nFilesInCache);
    return -1;
}

void SetShiftAndMax(uint32_t mask, int* shift, uint32_t* max) {
    // The search for the lowest set bit would not end on 0. With a maximum of 0 Channel yields 0
    // for such a field.
    if (mask == 0) {
        *shift = 31;
        *max = 0;
        return;
    }
    // 0xF800 gives shift 11 and maximum 31. The maximum is right only for a mask whose bits are
    // contiguous.
    int s = 0;
    while (!(mask & (1u << s))) ++s;
    *shift = s;
    *max = mask >> s;
}

// Creates a DirectDraw texture from a cached picture; levels counts the mipmap levels including
// the full picture, and 0 asks for a plain texture. The caller owns the returned surface and gets
// null on failure.
IDirectDrawSurface4* LoadFromTGACache(int* HaveAlphaMap, const char* cacheName, const char* tgaName, int levels) {
    ReadingFile ownNames(nullptr);  // every text here names its file
    if (IsSingleLevelName(tgaName)) levels = 1;
    *HaveAlphaMap = 0;
    if (!current.lpDD4) return nullptr;
    ImageSpecStruct image;
    std::vector<uint8_t> pixels;
    if (!ReadCachedImage(cacheName, tgaName, &image, &pixels)) return nullptr;
    int width = image.Width, height = image.Height, b = image.PixelDepth / 8;

    int k = VALID_SIZE_COUNT;
    // Finds the smaller side, whose index is its number of halvings: 256 x 64 stops at 64 with k =
    // 6, so 8 wanted levels become 6.
    for (int i = 0; i < VALID_SIZE_COUNT; ++i)
        if (ValidSize[i] == width || ValidSize[i] == height) {
            k = i;
            break;
        }
    if (levels > k) {
        std::printf("Wanted mipmaplevels = %d, capping to %d, since texture dimensions are %d,%d\n", levels, k, width,
                    height);
        levels = k;
    }
    if (OptionsMenu()->DetailLevel == 0 && width > 128) {
        ReduceToLowDetail(pixels, &width, &height, b);
        // The smaller picture allows fewer levels.
        int most = 1;
        // Counts the levels down to a side of 1: 512 x 256 has become 128 x 64, and 64 allows 7.
        for (int s = std::min(width, height); s > 1; s >>= 1) ++most;
        levels = std::min(levels, most);
    }

    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
    d.dwTextureStage = 0;
    d.dwWidth = static_cast<uint32_t>(width);
    d.dwHeight = static_cast<uint32_t>(height);
    if (levels > 0) {
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = static_cast<uint32_t>(levels);
        d.ddsCaps.dwCaps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    }
    if (b == 4) {
        d.ddpfPixelFormat = alphaDDSD.ddpfPixelFormat;
        *HaveAlphaMap = 1;
    } else {
        d.ddpfPixelFormat = normalDDSD.ddpfPixelFormat;
    }
    Converter convert(d.ddpfPixelFormat, b == 4);

    IDirectDrawSurface4* surface = nullptr;
    if (current.lpDD4->CreateSurface(&d, &surface, nullptr) != DD_OK) {
        std::printf("CreateSurface error\n");
        return nullptr;
    }
    DDSURFACEDESC2 locked;
    if (LockSurfaceWaiting(surface, &locked, DDLOCK_WAIT, false) != DD_OK) {
        surface->Release();
        Error("LockSurface error!");
        return nullptr;
    }
    int size = static_cast<int>(locked.ddpfPixelFormat.dwRGBBitCount / 8);
    auto* base = static_cast<uint8_t*>(locked.lpSurface);
    for (int y = 0; y < height; ++y) {
        // lPitch is the distance between rows in bytes and may exceed width * size, so each row
        // starts from it.
        uint8_t* row = base + static_cast<ptrdiff_t>(y) * locked.lPitch;
        const uint8_t* src = pixels.data() + static_cast<size_t>(y) * width * b;
        for (int x = 0; x < width; ++x, src += b) {
            uint32_t v = convert(src, b);
            if (size == 2) {
                uint16_t v16 = static_cast<uint16_t>(v);
                std::memcpy(row + 2 * x, &v16, 2);
            } else {
                std::memcpy(row + 4 * x, &v, 4);
            }
        }
    }
    // The surface must be unlocked here, because SampleMipMaps locks it again as the source of the
    // first smaller level.
    surface->Unlock(nullptr);
    if (levels != 0)
        SampleMipMaps(surface, levels, convert.shift[0], convert.shift[1], convert.shift[2], convert.shift[3]);
    return surface;
}

// Fills each smaller level from the one above it by averaging 2 x 2 pixels. The top level must
// hold its pixels already. The colour masks come from the locked surface, so only the alpha shift
// is used of the four.
void SampleMipMaps(IDirectDrawSurface4* surface, int levels, int, int, int, int alphaShift) {
    IDirectDrawSurface4* upper = surface;
    for (int level = 0; level < levels; ++level) {
        DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0};
        IDirectDrawSurface4* lower = nullptr;
        // The end of the chain is a normal exit: with 7 levels the first 6 rounds fill one each
        // and the seventh finds none attached.
        if (upper->GetAttachedSurface(&caps, &lower) != DD_OK || !lower) return;
        lower->Release();  // the level goes with its chain
        DDSURFACEDESC2 ld, ud;
        if (LockSurfaceWaiting(lower, &ld, DDLOCK_WAIT, false) != DD_OK) {
            Error("SampleMipMaps() can't lock surface");
            return;
        }
        if (LockSurfaceWaiting(upper, &ud, DDLOCK_WAIT, false) != DD_OK) {
            lower->Unlock(nullptr);
            Error("SampleMipMaps() can't lock surface");
            return;
        }
        const DDPIXELFORMAT& pf = ld.ddpfPixelFormat;
        int size = static_cast<int>(pf.dwRGBBitCount / 8);
        uint32_t masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
        uint32_t amask = (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0;
        int lw = static_cast<int>(ld.dwWidth), lh = static_cast<int>(ld.dwHeight);
        int uw = static_cast<int>(ud.dwWidth), uh = static_cast<int>(ud.dwHeight);
        auto read = [&](int x, int y) {
            // A level one pixel wide or high has no second column or row, so the clamp reads the
            // edge pixel twice.
            x = std::min(x, uw - 1);
            y = std::min(y, uh - 1);
            const uint8_t* p = static_cast<const uint8_t*>(ud.lpSurface) + static_cast<ptrdiff_t>(y) * ud.lPitch + x * size;
            uint32_t v = 0;
            if (size == 2) {
                uint16_t v16;
                std::memcpy(&v16, p, 2);
                v = v16;
            } else {
                std::memcpy(&v, p, 4);
            }
            return v;
        };
        for (int y = 0; y < lh; ++y) {
            uint8_t* row = static_cast<uint8_t*>(ld.lpSurface) + static_cast<ptrdiff_t>(y) * ld.lPitch;
            for (int x = 0; x < lw; ++x) {
                uint32_t p[4] = {read(2 * x, 2 * y), read(2 * x + 1, 2 * y), read(2 * x, 2 * y + 1),
                                 read(2 * x + 1, 2 * y + 1)};
                uint32_t out = 0;
                // Each colour is summed in place. 64 bits hold the sum of a field at the top of
                // the word, and the mask drops the fraction that the shift pushes into the field
                // below.
                for (uint32_t m : masks) {
                    uint64_t sum = 0;
                    for (uint32_t v : p) sum += v & m;
                    out |= static_cast<uint32_t>(sum >> 2) & m;
                }
                if (amask) {
                    uint32_t sum = 0;
                    // Alpha is brought down to bit 0 before adding, so the sum fits 32 bits. With
                    // one alpha bit at position 15, four set pixels give 4 << 13 = 0x8000, but
                    // three give 0x6000, which the mask clears.
                    for (uint32_t v : p) sum += (v & amask) >> alphaShift;
                    uint32_t a = alphaShift >= 2 ? sum << (alphaShift - 2) : sum >> (2 - alphaShift);
                    out |= a & amask;
                }
                if (size == 2) {
                    uint16_t v16 = static_cast<uint16_t>(out);
                    std::memcpy(row + 2 * x, &v16, 2);
                } else {
                    std::memcpy(row + 4 * x, &out, 4);
                }
            }
        }
        lower->Unlock(nullptr);
        upper->Unlock(nullptr);
        upper = lower;
    }
}

// Halves the picture inside its own buffer, each result the average of 2 x 2 pixels rounded down.
// Sides stop at 1, and the caller has to update its own width and height.
void CreateNextMIP_TGA(uint8_t* buffer, int width, int height, int b) {
    int w = std::max(1, width / 2), h = std::max(1, height / 2);
    std::vector<uint8_t> out;
    if (!Allocate(out, static_cast<size_t>(w) * h * b, "CreateNextMIP_TGA out of mem")) return;
    int channels = b > 3 ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
        for (int x = 0; x < w; ++x) {
            int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            const uint8_t* p[4] = {buffer + (static_cast<size_t>(y0) * width + x0) * b,
                                   buffer + (static_cast<size_t>(y0) * width + x1) * b,
                                   buffer + (static_cast<size_t>(y1) * width + x0) * b,
                                   buffer + (static_cast<size_t>(y1) * width + x1) * b};
            uint8_t* o = out.data() + (static_cast<size_t>(y) * w + x) * b;
            for (int c = 0; c < channels && c < b; ++c) o[c] = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2);
        }
    }
    std::memcpy(buffer, out.data(), out.size());
}

// Builds a square chain of 16-bit texels from the picture's width, at most 256, down to 8 x 8,
// largest level first and without gaps. Returns info, or null on failure; info->data comes from
// malloc and passes to the caller, to be released with free.
TextureInfoStruct* LoadFromTGACacheTo3DFX(TextureInfoStruct* info, const char* cacheName, const char* tgaName, int) {
    ReadingFile ownNames(nullptr);  // every text here names its file
    info->HaveAlphaMap = 0;
    ImageSpecStruct image;
    std::vector<uint8_t> pixels;
    if (!ReadCachedImage(cacheName, tgaName, &image, &pixels)) return nullptr;
    int width = image.Width, height = image.Height, b = image.PixelDepth / 8;
    if (width > 256) {
        Error("LoadFromTGACacgeTO3FXX() 256 (%s)", cacheName);
        return nullptr;
    }
    info->Width = static_cast<uint16_t>(width);
    info->Height = static_cast<uint16_t>(height);
    int detail = ChainDetailLevel >= 0 ? ChainDetailLevel : OptionsMenu()->DetailLevel;
    if (detail == 0 && width > 128) {
        // With the width limited to 256 one halving is enough to reach 128.
        ReduceToLowDetail(pixels, &width, &height, b);
        info->Width = info->Height = 128;
    }
    if (info->Width < 8) info->Width = info->Height = 8;
    // The chain is square: a picture of other proportions, or smaller than the
    // chain's first level, is sampled onto the square first.
    int s0 = info->Width;
    if (width != s0 || height != s0) {
        std::vector<uint8_t> square;
        if (!Allocate(square, static_cast<size_t>(s0) * s0 * b, "out of mem")) return nullptr;
        // Takes the nearest pixel, rounded down: a 128 x 64 picture on a 128 square uses its row
        // 50 for row 100.
        for (int y = 0; y < s0; ++y)
            for (int x = 0; x < s0; ++x)
                std::memcpy(square.data() + (static_cast<size_t>(y) * s0 + x) * b,
                            pixels.data() + (static_cast<size_t>(y * height / s0) * width + x * width / s0) * b, b);
        pixels.swap(square);
    }
    info->Height = info->Width;
    // Pictures with alpha get 4 bits per channel, the others 5, 6 and 5 bits without alpha.
    Converter convert = b == 4 ? Converter(0x0F00, 0x00F0, 0x000F, 0xF000) : Converter(0xF800, 0x07E0, 0x001F, 0);
    info->HaveAlphaMap = b == 4 ? 1 : 0;
    size_t total = 0;
    // From 256 this is 65536 + 16384 + 4096 + 1024 + 256 + 64 = 87360 texels, or 174720 bytes.
    for (int s = s0; s >= 8; s /= 2) total += static_cast<size_t>(s) * s;
    info->data = static_cast<uint16_t*>(std::malloc(total * 2));
    if (!info->data) {
        Error("pTexInfo->data out of mem");
        return nullptr;
    }
    uint16_t* out = info->data;
    for (int s = s0; s >= 8; s /= 2) {
        for (int i = 0; i < s * s; ++i) *out++ = static_cast<uint16_t>(convert(pixels.data() + static_cast<size_t>(i) * b, b));
        if (s > 8) CreateNextMIP_TGA(pixels.data(), s, s, b);
    }
    return info;
}

// Writes an uncompressed 24-bit TGA. The descriptor byte stays 0, which in TGA means that the
// first row of pixels is the bottom one.
void SaveTGA(const char* name, const PixelStruct* pixels, int width, int height) {
    std::vector<uint8_t> out(TGA_HEADER_BYTES + static_cast<size_t>(width) * height * 3, 0);
    out[2] = 2;
    PutLE16(&out[12], static_cast<uint16_t>(width));
    PutLE16(&out[14], static_cast<uint16_t>(height));
    out[16] = 24;
    uint8_t* p = out.data() + TGA_HEADER_BYTES;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        *p++ = pixels[i].B;
        *p++ = pixels[i].G;
        *p++ = pixels[i].R;
    }
    // Through a temporary beside it: a failed write keeps the old picture.
    if (gfReplaceFile(name, out) != fs_WriteResult::Ok) {
        std::printf("SaveTGA(%s) could not write the picture\n", name);
        std::fflush(stdout);
    }
}

// Halves the picture in place. Width and height change only on success, so after a failed
// allocation they still describe the pixels.
void HalfScalePic(PixelStruct* pixels, int* width, int* height) {
    int W = *width, H = *height;
    int w = std::max(1, W / 2), h = std::max(1, H / 2);
    std::vector<PixelStruct> out;
    try {
        out.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        Error("out of mem. HalfScalePic()");
        return;
    }
    for (int y = 0; y < h; ++y) {
        int y0 = std::min(2 * y, H - 1), y1 = std::min(2 * y + 1, H - 1);
        for (int x = 0; x < w; ++x) {
            int x0 = std::min(2 * x, W - 1), x1 = std::min(2 * x + 1, W - 1);
            const PixelStruct& a = pixels[static_cast<size_t>(y0) * W + x0];
            const PixelStruct& b = pixels[static_cast<size_t>(y0) * W + x1];
            const PixelStruct& c = pixels[static_cast<size_t>(y1) * W + x0];
            const PixelStruct& d = pixels[static_cast<size_t>(y1) * W + x1];
            out[static_cast<size_t>(y) * w + x] = {static_cast<uint8_t>((a.R + b.R + c.R + d.R) >> 2),
                                                   static_cast<uint8_t>((a.G + b.G + c.G + d.G) >> 2),
                                                   static_cast<uint8_t>((a.B + b.B + c.B + d.B) >> 2)};
        }
    }
    std::copy(out.begin(), out.end(), pixels);
    *width = w;
    *height = h;
}

// Halves at least once, even when the picture already fits, and then until both sides are within
// the target or the picture is 1 x 1. From 1024 x 768 with a target of 320 x 240 the result is 256
// x 192.
void ScalePic(PixelStruct* pixels, int* width, int* height, int targetWidth, int targetHeight) {
    do {
        HalfScalePic(pixels, width, height);
    } while ((*width > targetWidth || *height > targetHeight) && (*width > 1 || *height > 1));
}
