// Reading RIFF WAVE files: the format and, when asked, all sample bytes. The
// readers keep no state of their own, so loader threads may call them at once.
// Format and data blocks handed out are allocated with malloc; the caller frees
// them with free.
#pragma once

#include <cstdint>

#include "platform/mmsystem.h"

// Result codes; 0 is success. Any other value is a file I/O error passed on
// (MMIOERR_CHUNKNOTFOUND when a chunk is missing, and the like).
enum : int {
    WAVE_OK = 0,
    WAVERR_NOMEMORY = 57344,
    WAVERR_CANNOTOPEN = 57600,
    // Not a RIFF WAVE file, a "fmt " chunk shorter than 16 bytes, missing extra
    // format bytes, or a format that is not 1 or 2 channels of 8 or 16 bits at 100
    // to 100000 samples per second with a block alignment of channels x bits / 8.
    WAVERR_NOTWAVE = 57601,
    WAVERR_CANNOTREAD = 57602,  // the format header or its extra-size field is cut short
    WAVERR_TRUNCATED = 57603,   // the data ends before the "data" chunk's size
    WAVERR_BUFFERSTATE = 1,     // the I/O buffer state cannot be taken
    WAVERR_SEEK = -1,           // the seek back to the form's chunks failed
};

// Opens the file, checks it and reads its format; the file is left open behind
// the "fmt " chunk. On failure nothing stays allocated or open.
int WaveOpenFile(const char* fileName, HMMIO* file, WAVEFORMATEX** format, MMCKINFO* riffChunk);
// Finds the "data" chunk of the form.
int WaveStartDataRead(HMMIO* file, MMCKINFO* dataChunk, MMCKINFO* riffChunk);
// Copies up to count sample bytes (no more than are left in the chunk).
int WaveReadFile(HMMIO file, uint32_t count, uint8_t* destination, MMCKINFO* dataChunk,
                 uint32_t* bytesRead);
// The whole file at once. sampleCount is only emptied.
int WaveLoadFile(const char* fileName, uint32_t* byteCount, uint32_t* sampleCount,
                 WAVEFORMATEX** format, uint8_t** data);
// The format and the size of the "data" chunk, as its header gives it.
int LoadWaveInfo(const char* fileName, uint32_t* dataSize, WAVEFORMATEX** format);
