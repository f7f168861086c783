// Save games "sg%d.dat": the sections of a single-player game in a fixed order,
// each written and read by the module that owns it, and the load in place that
// brings every project and actor back at its saved index.
#pragma once

#include <cstdint>
#include <cstdio>

struct OrgProjectStruct;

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

