/*
 * Serialises three kinds of preload cache into binary strings, field by field in file order. Each
 * Build function writes its header and records and passes the whole string through Cut as its last
 * step, so a cut can fall inside a field. The Write functions save what their Build functions
 * return.
 */
#include "datakit/caches.h"

#include "datakit/binary.h"

namespace datakit {

namespace {

// Shortens only: a limit at or beyond the size leaves the data whole.
std::string Cut(std::string out, std::optional<size_t> truncateTo) {
    if (truncateTo && *truncateTo < out.size()) out.resize(*truncateTo);
    return out;
}

}  // namespace

std::string BuildAniCache(const AniCache& cache) {
    std::string out;
    PutI32(out, cache.count ? *cache.count : static_cast<int32_t>(cache.loads.size()));
    for (const AniLoad& a : cache.loads) {
        // Records have a fixed size of 20 + 5 x 4 = 40 bytes, so two loads make a file of 4 + 80 =
        // 84 bytes.
        PutField(out, a.name, 20);
        PutI32(out, a.start);
        PutI32(out, a.end);
        PutI32(out, a.id);
        PutF32(out, a.magnifier);
        PutI32(out, a.looping);
    }
    return Cut(out, cache.truncateTo);
}

std::string BuildObjectCache(const ObjectCache& cache) {
    std::string out;
    PutI32(out, cache.version);
    PutI32(out, cache.count ? *cache.count : static_cast<int32_t>(cache.entries.size()));
    for (const ObjCacheEntry& e : cache.entries) {
        // The length counts the closing zero: "box" is stored as 4. One byte holds at most 255, so
        // names of up to 254 characters fit.
        PutU8(out, e.nameLength ? *e.nameLength : static_cast<uint8_t>(e.name.size() + 1));
        out += e.name;
        out.push_back('\0');
        PutI32(out, e.projects);
        // Present only for entries with projects, so a reader must look at the project count to
        // find the next entry.
        if (e.projects != 0) PutI32(out, e.plainScriptNotFound);
    }
    // The triples form their own block after all entries, exactly one per entry: surplus values
    // are dropped.
    for (size_t i = 0; i < cache.entries.size(); ++i) PutI32(out, i < cache.triples.size() ? cache.triples[i] : 0);
    PutI32(out, cache.pMax);
    PutI32(out, cache.oMax);
    return Cut(out, cache.truncateTo);
}

std::string BuildFaceCache(const FaceCache& cache) {
    std::string out;
    // No record count is written: the header is pMax alone, and the 12-byte records simply run to
    // the end of the data.
    PutI32(out, cache.pMax);
    for (const FaceCacheRecord& r : cache.records) {
        PutI32(out, r.project);
        PutI32(out, r.face);
        PutI32(out, r.dataIndex);
    }
    return Cut(out, cache.truncateTo);
}

bool WriteAniCache(const std::string& path, const AniCache& cache) { return WriteBytes(path, BuildAniCache(cache)); }
bool WriteObjectCache(const std::string& path, const ObjectCache& cache) {
    return WriteBytes(path, BuildObjectCache(cache));
}
bool WriteFaceCache(const std::string& path, const FaceCache& cache) {
    return WriteBytes(path, BuildFaceCache(cache));
}

}  // namespace datakit
