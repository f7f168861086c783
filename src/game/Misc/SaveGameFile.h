// Save games "sg%d.dat": the sections of a single-player game in a fixed order,
// each written and read by the module that owns it, and the load in place that
// brings every project and actor back at its saved index.
#pragma once

#include <cstdint>
#include <cstdio>

struct OrgProjectStruct;
struct VertexStruct;

// The last tick a save game may hold: play goes on from it for as long again
// (a year of play at 36.4 ticks a second) before the tick counter could overflow.
constexpr int32_t LAST_SAVED_TICK = 0x3FFFFFFF;

// The numbers of a save game are ones the game runs with: a float is finite and
// at most SAVED_FLOAT_LIMIT in size (positions, axes, speeds, radii, factors); a
// count or a tick stays within its range. One out of range is refused through
// the fatal path, naming the file (GameFPName) and the field.
constexpr float SAVED_FLOAT_LIMIT = 1.0e7f;
bool SavedFloatFits(float f);
// The refusal: "LoadGame() <file>: <what> is <value>, out of range".
void RefuseSavedNumber(const char* what, double value);
// value when it lies in low..high, else refused.
int32_t SavedInRange(int32_t value, int32_t low, int32_t high, const char* what);
// Each of the floats, else refused (what names them, index the first).
void CheckSavedFloats(const float* f, int n, const char* what);
// The eight floats of a vertex.
void CheckSavedVertex(const VertexStruct& v, const char* what);

// The open save game while a save or a load runs.
extern FILE* GameFP;
// The name of that file, for the texts of a broken save.
extern const char* GameFPName;

// Saves are refused in a match (a load on one machine would end it for all).
bool SaveGameAllowed();

// Writes the save game; false when nothing was written (dead player, a match, a
// failed write: then the old file stays).
bool SaveGame(const char* FileName);
// The level stored in the file; when it is the running level the whole world is
// first replaced by the file's.
int LoadGame(const char* FileName);

// By slot, for the menus: "sg<slot>.dat", and after a written save the thumbnail
// "MENU\sg_sg<slot>.tga". LoadGame(slot) returns the stored level as above, or -1
// in a match.
bool SaveGame(int slot);
int LoadGame(int slot);
// The slot's thumbnail from the frame on screen (nothing without a renderer).
void SaveGameThumbnail(int slot);
// The names of a slot's files.
void SaveGameName(char* out, size_t size, int slot);
void SaveGameThumbnailName(char* out, size_t size, int slot);
// The level a slot's save game holds without loading it; -1 when there is none.
int SaveGameLevel(int slot);

// The projects section.
void SaveProjects();
void LoadProjects();
void GameSaveProject(OrgProjectStruct* project);
OrgProjectStruct* GameLoadNextProject(uint16_t* savedIndex);
// The mother-child bindings and every project's smoke record.
void SaveAllBindings();
void LoadAllBindings();

// The in-use list again, from the highest in-use index down to the lowest.
void RecalcProjectEnumeration();
// "LoadGameInit" of the camera's script, when it has one.
void CallLoadGameInitScript();
// The actors after a load: every part theirs and in use, hands their own.
void CheckCorrectPlayers();
// The library name of a data index, or "".
const char* GetPrintStringIndex(int dataIndex);

// Reads exactly size bytes of the save game; a file ending early is fatal,
// naming the file and the section.
void ReadSaveGame(FILE* fp, void* data, size_t size, const char* section);

