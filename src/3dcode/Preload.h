// The level's preload caches: the object cache fills the project and mesh pools
// to the sizes a level reached, so that no library reads or copies happen in play;
// the face cache gives the projects that stand on the landscape their land face.
#pragma once

constexpr int OBJECT_CACHE_VERSION = 11;
constexpr int MAX_PRELOAD_COUNT = 16384;  // projects or triples of one entry

// Writes the object cache: per library entry its projects and detail triples.
void SaveProjectList(const char* path);
// Fills the pools from the object cache; a missing or broken cache preloads nothing.
void LoadProjectList(const char* path);
