// Info streams: a small container of named 272-byte records, kept in memory as one
// image and stored compressed with zlib and scrambled with two pass phrases. The
// menu library reads and writes the same files, so the layout and the phrases are
// shared with it.
#pragma once

#include <cstdint>

constexpr int KAVLON_NAME_SIZE = 16;    // only the first 15 characters count
constexpr int KAVLON_DATA_SIZE = 256;
constexpr int KAVLON_RECORD_SIZE = 272;

struct KavlonStruct {
    char name[KAVLON_NAME_SIZE];
    uint8_t data[KAVLON_DATA_SIZE];
};
static_assert(sizeof(KavlonStruct) == KAVLON_RECORD_SIZE);

// The two pass phrases, used without their NUL: the stored bytes are the image
// scrambled with the second, compressed, then scrambled with the first.
inline constexpr char cryptPassword1[] =
    "The old lighthouse keeper climbed the winding stairs each night to light the lamp that guided the fishing "
    "boats home in the fog.";
inline constexpr char cryptPassword2[] = "Snow fell softly on the quiet harbour while the ferry waited for dawn.";
constexpr int cryptPassword1Length = sizeof cryptPassword1 - 1;
constexpr int cryptPassword2Length = sizeof cryptPassword2 - 1;
static_assert(cryptPassword1Length == 128 && cryptPassword2Length == 70);

// The image: whole records one after another, in the order first stored.
extern uint8_t* pBuffer;
extern uint32_t BufferNrBytes;

// Discards the image and reads the file into a new one; 0 when there is no file.
// A damaged file is fatal, the text naming the file.
int openInfoStream(const char* fileName);
// The same, with a damaged file answered -1 (the image discarded, the fatal text
// of openInfoStream, without the file's name, in *why).
int readInfoStream(const char* fileName, const char** why);
void discardAndCloseInfoStream();
// Writes the image to the file (through a temporary file renamed over it). The
// image stays, so that a later save keeps every record it holds.
// A file that cannot be written is fatal, the text naming the file; the old file stays.
int saveAndCloseInfoStream(const char* fileName);
// The same, with a file that cannot be written (opened, written, finished or put in
// place) answered 0, the old file kept and the fatal text of saveAndCloseInfoStream,
// without the file's name, in *why.
int writeInfoStream(const char* fileName, const char** why);
// Stores a copy of the record, replacing the one of the same name or appending it.
void setInfoStreamChunk(const KavlonStruct* pData);
// Copies the image's record of pData's name over pData; 0 when there is none.
int getInfoStreamChunk(KavlonStruct* pData);
