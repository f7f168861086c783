// Windows-style paths of the data onto the POSIX file system: "\" becomes "/",
// a drive prefix ("c:\") means the working directory, and every component is
// matched ignoring letter case ("LEVEL1" and "level1" name the same folder).
#pragma once

#include <cstdio>
#include <string>

// The POSIX path for a game path. Existing components are matched ignoring case;
// a component that does not exist is kept as spelt (so a new file can be created).
std::string fs_Resolve(const char* gamePath);

// True when a name taken from a data file stays inside the working directory:
// not absolute, no drive prefix, no ".." component.
bool fs_IsConfined(const char* gamePath);

// fopen on a game path.
FILE* fs_fopen(const char* gamePath, const char* mode);
// fopen on a name that came from a data file: NULL when it is not confined.
FILE* fs_fopen_data(const char* gamePath, const char* mode);

bool fs_Exists(const char* gamePath);
int fs_remove(const char* gamePath);
// Renames over an existing file (for writing through a temporary file).
int fs_rename(const char* fromGamePath, const char* toGamePath);
bool fs_MakeDir(const char* gamePath);
