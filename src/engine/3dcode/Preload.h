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

// Writes the face cache: the land face under every placed project that stands on
// the landscape.
void SaveFace_Cache(const char* path);
// Gives the listed projects their land face. Returns the project count the cache
// was written with, or 0 for a missing, broken or stale cache (a stale one is
// deleted).
int LoadFace_Cache(const char* path);
