/*
 * Keeps fixed-size records in one heap block, pBuffer of BufferNrBytes bytes, and moves that block
 * to and from a packed file. Reading replaces the block, the chunk functions look records up in it
 * by name, overwrite them or append, and writing packs a copy, so the block outlives a save.
 * Reading undoes the two scrambles and the compression in the reverse order of writing. The read
 * and write functions hand file failures back as text, which the open and save wrappers pass to
 * Error.
 */
#include "engine/Kavlon/Kavlon.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "system/Fatal.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/bytes.h"

uint8_t* pBuffer = nullptr;
uint32_t BufferNrBytes = 0;

namespace {

FILE* fp = nullptr;

// Deflate never packs more than 1032 bytes into one.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;

// Adds the phrase to the bytes, starting over at its end: with a length of 128, byte 130 uses
// phrase[2]. Sums wrap at 256, so 250 + 10 is stored as 4 and Unscramble gets 250 back from 4 -
// 10.
void Scramble(uint8_t* bytes, size_t n, const char* phrase, int length) {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + static_cast<uint8_t>(phrase[i % length]));
}

void Unscramble(uint8_t* bytes, size_t n, const char* phrase, int length) {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] - static_cast<uint8_t>(phrase[i % length]));
}

// The result points into pBuffer and is good only until the image is reallocated or discarded.
// With no image the size is 0, the loop never starts and the null buffer is not touched.
KavlonStruct* FindRecord(const char* name) {
    for (uint32_t at = 0; at + KAVLON_RECORD_SIZE <= BufferNrBytes; at += KAVLON_RECORD_SIZE) {
        auto* record = reinterpret_cast<KavlonStruct*>(pBuffer + at);
        if (NameEquals(record->name, name, KAVLON_NAME_SIZE - 1)) return record;
    }
    return nullptr;
}

void CloseStream() {
    // Also reached when the open itself failed, hence the null test.
    if (fp) std::fclose(fp);
    fp = nullptr;
}

// A failed save leaves the old file in place.
void AbandonSave(fs_ReplacingFile& file, const char* message) {
    file.Abandon();
    Error("%s", message);
}

}  // namespace

void discardAndCloseInfoStream() {
    // Pointer and size are reset together: FindRecord trusts the size alone, and a later append
    // starts from null and 0.
    std::free(pBuffer);
    pBuffer = nullptr;
    BufferNrBytes = 0;
}

int readInfoStream(const char* fileName, const char** why) {
    // The old image goes before the file is even looked for, so a read that fails leaves no image
    // at all.
    discardAndCloseInfoStream();
    fp = gfopen(fileName, "rb");
    auto damaged = [why](const char* reason) {
        CloseStream();
        *why = reason;
        return -1;
    };
    if (!fp) {
        // There, but no file that can be read (a folder, a device, a named pipe,
        // which is never waited on): as damaged as one that cannot be unpacked.
        if (fs_Exists(fileName)) return damaged("openInfoStream: not a file that can be read");
        return 0;
    }
    uint8_t header[8];
    if (std::fread(header, 1, 8, fp) != 8) return damaged("openInfoStream: Error in info stream while reading header");
    uint32_t imageSize = GetLE32(header);
    uint32_t storedSize = GetLE32(header + 4);
    long fileEnd = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0) fileEnd = std::ftell(fp);
    // The eight header bytes were read, so fileEnd - 8 cannot be negative once ftell has
    // succeeded. Bytes after the stored data are tolerated.
    if (fileEnd < 0 || std::fseek(fp, 8, SEEK_SET) != 0 || storedSize > static_cast<uint64_t>(fileEnd - 8))
        return damaged("openInfoStream: Error in info stream while reading");
    // Checks the claimed size before allocating for it. For 10 stored bytes the limit is 10 * 1032
    // + 64 = 10384, so 38 records (10336 bytes) pass and 39 (10608) do not. The 64-bit product
    // cannot wrap.
    if (imageSize % KAVLON_RECORD_SIZE != 0 || imageSize > static_cast<uint64_t>(storedSize) * MAX_DEFLATE_RATIO + 64)
        return damaged("openInfoStream: Error while unpacking info stream");
    // An empty image still gets one byte, so null can only mean that the allocation failed.
    auto* image = static_cast<uint8_t*>(std::malloc(imageSize > 0 ? imageSize : 1));
    auto* work = static_cast<uint8_t*>(std::malloc(storedSize > 0 ? storedSize : 1));
    if (!image || !work) {
        std::free(image);
        std::free(work);
        CloseStream();
        Error("openInfoStream: out of memory error");
        return 0;
    }
    if (std::fread(work, 1, storedSize, fp) != storedSize) {
        std::free(image);
        std::free(work);
        return damaged("openInfoStream: Error in info stream while reading");
    }
    CloseStream();
    Unscramble(work, storedSize, cryptPassword1, cryptPassword1Length);
    // Goes in as the room in image and comes back as the bytes unpacked; a stream that yields
    // fewer than the header promised is rejected below.
    uLongf length = imageSize;
    int result = uncompress(image, &length, work, storedSize);
    std::free(work);
    if (result != Z_OK || length != imageSize) {
        std::free(image);
        return damaged("openInfoStream: Error while unpacking info stream");
    }
    Unscramble(image, imageSize, cryptPassword2, cryptPassword2Length);
    // Ownership passes to pBuffer only here, after every check, so callers never see a half-read
    // image.
    pBuffer = image;
    BufferNrBytes = imageSize;
    return 1;
}

int openInfoStream(const char* fileName) {
    const char* why = nullptr;
    int read = readInfoStream(fileName, &why);
    if (read >= 0) return read;
    Error("%s (%s)", why, fileName);
    return 0;
}

int writeInfoStream(const char* fileName, const char** why) {
    // Leaves *why unset because the error is reported here; saveAndCloseInfoStream relies on that
    // to avoid a second report.
    if (!pBuffer) {
        Error("saveAndCloseInfoStream: no info is to be saved");
        return 0;
    }
    fs_ReplacingFile file;
    if (!gfreplace(file, fileName)) {
        *why = "saveAndCloseInfoStream: Could not open file";
        return 0;
    }
    // The worst-case packed size, so compress2 cannot run out of room; packedSize then shrinks to
    // the real length.
    uLong bound = compressBound(BufferNrBytes);
    std::vector<uint8_t> packed, scrambled;
    try {
        packed.resize(bound);
        // Scrambling works in place, so it gets a copy and the records in pBuffer stay readable.
        scrambled.assign(pBuffer, pBuffer + BufferNrBytes);
    } catch (const std::bad_alloc&) {
        AbandonSave(file, "saveAndCloseInfoStream: out of memory error");
        return 0;
    }
    Scramble(scrambled.data(), scrambled.size(), cryptPassword2, cryptPassword2Length);
    uLongf packedSize = bound;
    if (compress2(packed.data(), &packedSize, scrambled.data(), BufferNrBytes, Z_DEFAULT_COMPRESSION) != Z_OK) {
        AbandonSave(file, "saveAndCloseInfoStream: Error while packing info stream");
        return 0;
    }
    uint8_t header[8];
    // The header stays unscrambled: the reader needs both sizes before it can unpack anything.
    PutLE32(header, BufferNrBytes);
    PutLE32(header + 4, static_cast<uint32_t>(packedSize));
    if (!file.Write(header, 8)) {
        file.Abandon();
        *why = "saveAndCloseInfoStream: Error in info stream while writing header";
        return 0;
    }
    Scramble(packed.data(), packedSize, cryptPassword1, cryptPassword1Length);
    if (!file.Write(packed.data(), packedSize)) {
        file.Abandon();
        *why = "saveAndCloseInfoStream: Error in info stream while writing data";
        return 0;
    }
    switch (file.Commit()) {
        case fs_WriteResult::Ok:
            return 1;
        case fs_WriteResult::Rename:
            *why = "saveAndCloseInfoStream: Could not replace the file";
            return 0;
        default:
            *why = "saveAndCloseInfoStream: Error in info stream while writing data";
            return 0;
    }
}

int saveAndCloseInfoStream(const char* fileName) {
    const char* why = nullptr;
    if (writeInfoStream(fileName, &why)) return 1;
    if (why) Error("%s (%s)", why, fileName);
    return 0;
}

void setInfoStreamChunk(const KavlonStruct* pData) {
    if (!pData) {
        Error("setInfoStreamChunk: error in param pData == NULL");
        return;
    }
    // A known name is overwritten where it stands, so the order of the records and the image size
    // do not change.
    if (KavlonStruct* record = FindRecord(pData->name)) {
        std::memcpy(static_cast<void*>(record), pData, KAVLON_RECORD_SIZE);
        return;
    }
    // The result is held apart from pBuffer because a failed realloc leaves the old block valid.
    // Success may move the block, which ends the life of earlier record pointers.
    void* grown = std::realloc(pBuffer, BufferNrBytes + KAVLON_RECORD_SIZE);
    if (!grown) {
        Error("setInfoStreamChunk: out of memory error");
        return;
    }
    pBuffer = static_cast<uint8_t*>(grown);
    auto* record = reinterpret_cast<KavlonStruct*>(pBuffer + BufferNrBytes);
    std::memcpy(static_cast<void*>(record), pData, KAVLON_RECORD_SIZE);
    // The caller's name may fill all 16 bytes; the stored one is cut to 15 and a terminator.
    record->name[KAVLON_NAME_SIZE - 1] = 0;
    BufferNrBytes += KAVLON_RECORD_SIZE;
}

int getInfoStreamChunk(KavlonStruct* pData) {
    if (!pData) {
        Error("getInfoStreamChunk: error in param pData == NULL");
        return 0;
    }
    if (!pBuffer) return 0;
    // The name in pData is the search key on entry; on success the whole structure is overwritten,
    // otherwise it is untouched.
    KavlonStruct* record = FindRecord(pData->name);
    if (!record) return 0;
    std::memcpy(static_cast<void*>(pData), record, KAVLON_RECORD_SIZE);
    return 1;
}
