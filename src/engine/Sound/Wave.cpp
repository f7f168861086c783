/*
 * Reads RIFF WAVE files in three steps: WaveOpenFile checks the form and builds the format block,
 * WaveStartDataRead enters the "data" chunk, and WaveReadFile copies bytes out of the I/O buffer.
 * The order is fixed, because the second step searches inside the RIFF chunk that the first one
 * filled in. WaveLoadFile runs all three, while LoadWaveInfo stops after the second and reports
 * the chunk's size. Both close the file on every path and free the format block on failure.
 */
#include "engine/Sound/Wave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/bytes.h"

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr uint32_t kHeaderSize = 16;  // the format header as stored


bool ReadExactly(HMMIO file, void* to, int32_t count) {
    return mmioRead(file, static_cast<char*>(to), count) == count;
}

// The formats the game plays.
bool FormatIsSound(uint16_t channels, uint16_t bits, uint32_t rate, uint16_t blockAlign) {
    // The block alignment must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4.
    return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 100 &&
           rate <= 100000 && blockAlign == channels * bits / 8;
}

}  // namespace

int WaveOpenFile(const char* fileName, HMMIO* fileOut, WAVEFORMATEX** formatOut, MMCKINFO* riff) {
    *formatOut = nullptr;
    *fileOut = nullptr;
    // These stand before the first goto because C++ forbids jumping forward past an initialisation
    // into its scope. The failed label frees and closes whatever they hold by then.
    WAVEFORMATEX* format = nullptr;
    HMMIO file = nullptr;
    int error = WAVE_OK;
    MMCKINFO fmt;
    uint8_t header[kHeaderSize];
    uint16_t extraCount = 0;

    // Sound names come from data files: they stay inside the data folder.
    if (!fileName || !fs_IsConfined(fileName) ||
        !(file = mmioOpen(fileName, nullptr, MMIO_ALLOCBUF | MMIO_READ))) {
        error = WAVERR_CANNOTOPEN;
        goto failed;
    }
    if (mmioDescend(file, riff, nullptr, 0) != 0 || riff->ckid != FOURCC_RIFF || riff->fccType != kWave) {
        error = WAVERR_NOTWAVE;
        goto failed;
    }
    fmt.ckid = kFmt;
    if ((error = static_cast<int>(mmioDescend(file, &fmt, riff, MMIO_FINDCHUNK))) != 0) goto failed;
    if (fmt.cksize < kHeaderSize) {
        error = WAVERR_NOTWAVE;
        goto failed;
    }
    if (!ReadExactly(file, header, kHeaderSize)) {
        error = WAVERR_CANNOTREAD;
        goto failed;
    }
    // The stored header is little-endian: channels at byte 2, rate at 4, block alignment at 12,
    // bits at 14.
    if (!FormatIsSound(GetLE16(header + 2), GetLE16(header + 14), GetLE32(header + 4), GetLE16(header + 12))) {
        error = WAVERR_NOTWAVE;
        goto failed;
    }
    // PCM needs no extra format bytes, so extraCount stays 0 for it even when the chunk is longer
    // than 16 bytes.
    if (GetLE16(header) != WAVE_FORMAT_PCM) {
        // The count of extra bytes, and the bytes themselves, lie inside the chunk.
        uint8_t count[2];
        if (fmt.cksize < kHeaderSize + 2 || !ReadExactly(file, count, 2)) {
            error = WAVERR_CANNOTREAD;
            goto failed;
        }
        extraCount = GetLE16(count);
        // The check above ensures cksize is at least 18, so this cannot wrap below zero. A chunk
        // of 50 bytes leaves room for 32 extra bytes, and a count of 33 is refused.
        if (extraCount > fmt.cksize - kHeaderSize - 2) {
            error = WAVERR_NOTWAVE;
            goto failed;
        }
    }
    {
        // The braces keep size out of scope at the label. The block is never smaller than the
        // whole struct, so every field can be used even without extra bytes.
        size_t size = WAVEFORMATEX_BASE_SIZE + extraCount;
        format = static_cast<WAVEFORMATEX*>(std::calloc(1, size < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : size));
    }
    if (!format) {
        error = WAVERR_NOMEMORY;
        goto failed;
    }
    format->wFormatTag = GetLE16(header);
    format->nChannels = GetLE16(header + 2);
    format->nSamplesPerSec = GetLE32(header + 4);
    format->nAvgBytesPerSec = GetLE32(header + 8);
    format->nBlockAlign = GetLE16(header + 12);
    format->wBitsPerSample = GetLE16(header + 14);
    format->cbSize = extraCount;
    if (extraCount && !ReadExactly(file, WaveFormatExtra(format), extraCount)) {
        error = WAVERR_NOTWAVE;
        goto failed;
    }
    // Leaves the chunk at its end, however many of its bytes were read.
    if ((error = static_cast<int>(mmioAscend(file, &fmt, 0))) != 0) goto failed;
    *formatOut = format;
    *fileOut = file;
    return WAVE_OK;

failed:
    // Reached from every stage: free accepts null, and the file is closed only if it was opened.
    std::free(format);
    if (file) mmioClose(file, 0);
    return error;
}

int WaveStartDataRead(HMMIO* file, MMCKINFO* dataChunk, MMCKINFO* riff) {
    // The RIFF chunk's data begins with the four-byte form type, so + 4 lands on the first inner
    // chunk. With the form at the start of the file that is 8 + 4 = 12. Searching from there finds
    // "data" even when it comes before "fmt ".
    if (mmioSeek(*file, static_cast<int32_t>(riff->dwDataOffset + 4), SEEK_SET) == -1) return WAVERR_SEEK;
    dataChunk->ckid = kData;
    return static_cast<int>(mmioDescend(*file, dataChunk, riff, MMIO_FINDCHUNK));
}

int WaveReadFile(HMMIO file, uint32_t count, uint8_t* destination, MMCKINFO* dataChunk,
                 uint32_t* bytesRead) {
    *bytesRead = 0;
    MMIOINFO info;
    if (mmioGetInfo(file, &info, 0) != 0) return WAVERR_BUFFERSTATE;
    if (count > dataChunk->cksize) count = dataChunk->cksize;
    // From here on cksize counts the bytes still unread, so repeated calls carry on where the last
    // one stopped. It is lowered before the copy, and so also when the copy fails.
    dataChunk->cksize -= count;
    for (uint32_t i = 0; i < count; ++i) {
        // The buffer is used up and must be refilled; if it is still empty after that, the file
        // has ended.
        if (info.pchNext == info.pchEndRead) {
            if (MMRESULT error = mmioAdvance(file, &info, MMIO_READ)) return static_cast<int>(error);
            if (info.pchNext == info.pchEndRead) return WAVERR_TRUNCATED;
        }
        destination[i] = static_cast<uint8_t>(*info.pchNext++);
    }
    // Hands the moved read pointer back, without which the next read would start at the old
    // position.
    if (MMRESULT error = mmioSetInfo(file, &info, 0)) return static_cast<int>(error);
    *bytesRead = count;
    return WAVE_OK;
}

int WaveLoadFile(const char* fileName, uint32_t* byteCount, uint32_t* sampleCount,
                 WAVEFORMATEX** format, uint8_t** data) {
    *byteCount = 0;
    *sampleCount = 0;
    *format = nullptr;
    *data = nullptr;
    HMMIO file = nullptr;
    MMCKINFO riff, dataChunk;
    int error = WaveOpenFile(fileName, &file, format, &riff);
    if (error == WAVE_OK) error = WaveStartDataRead(&file, &dataChunk, &riff);
    if (error == WAVE_OK) {
        // The size comes from the file: what the file does not hold is not allocated.
        int32_t here = mmioSeek(file, 0, SEEK_CUR);
        // Measures what is left by going to the end and back: with here at 44 and end at 1044, a
        // chunk of up to 1000 bytes is accepted.
        int32_t end = mmioSeek(file, 0, SEEK_END);
        if (here < 0 || end < 0 || mmioSeek(file, here, SEEK_SET) != here)
            error = WAVERR_SEEK;
        else if (dataChunk.cksize > static_cast<uint32_t>(end - here))
            error = WAVERR_TRUNCATED;
    }
    // An empty chunk still gets one byte, since malloc(0) may return null and would look like lack
    // of memory.
    if (error == WAVE_OK) {
        *data = static_cast<uint8_t*>(std::malloc(dataChunk.cksize ? dataChunk.cksize : 1));
        if (!*data) error = WAVERR_NOMEMORY;
    }
    uint32_t read = 0;
    if (error == WAVE_OK) error = WaveReadFile(file, dataChunk.cksize, *data, &dataChunk, &read);
    if (error == WAVE_OK) {
        *byteCount = read;
    } else {
        std::free(*data);
        *data = nullptr;
        std::free(*format);
        *format = nullptr;
    }
    if (file) mmioClose(file, 0);
    return error;
}

int LoadWaveInfo(const char* fileName, uint32_t* dataSize, WAVEFORMATEX** format) {
    *dataSize = 0;
    *format = nullptr;
    HMMIO file = nullptr;
    MMCKINFO riff, dataChunk;
    int error = WaveOpenFile(fileName, &file, format, &riff);
    if (error == WAVE_OK) error = WaveStartDataRead(&file, &dataChunk, &riff);
    if (error == WAVE_OK) {
        *dataSize = dataChunk.cksize;
    } else {
        std::free(*format);
        *format = nullptr;
    }
    if (file) mmioClose(file, 0);
    return error;
}
