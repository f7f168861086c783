// The menu library's save-game thumbnails: whatever the file, a picture read is
// as large as its header says and within a thumbnail's size, and a refused one
// says why.
#include <string>
#include <vector>

#include "fuzzrig.h"
#include "menu/MenuSlots.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("thumbnail", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    menuslots::Thumbnail t;
    std::string why;
    if (!menuslots::ReadThumbnail(bytes, &t, &why)) {
        if (why.empty()) fuzz::Broken("a refusal says nothing");
        return 0;
    }
    if (t.width < 1 || t.height < 1 || t.width > menuslots::kMaxThumbSide || t.height > menuslots::kMaxThumbSide)
        fuzz::Broken("a picture of %d x %d", t.width, t.height);
    if (t.pixels.size() != static_cast<size_t>(t.width) * static_cast<size_t>(t.height))
        fuzz::Broken("%zu pixels for %d x %d", t.pixels.size(), t.width, t.height);
    return 0;
}
