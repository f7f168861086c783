// The dialogue's sound-length cache "diacache.dat" behind a fixed table: kept
// when it belongs to the table's names and is whole, else rebuilt from the
// sounds and written whole. Never fatal.
#include <vector>

#include "dialoguefuzz.h"
#include "fixtures.h"
#include "fuzzrig.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("diacache", argc, argv);
    for (const auto& [name, bytes] : fuzzfix::DialogueSounds()) fuzz::WriteFixture(name, bytes);
    fuzz::WriteFixture("dialogue.dat", datakit::BuildDialogueDat(fuzzfix::DialogueLines()));
    fuzz::FreshEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetDialogueForTest();
    fuzz::WriteInput("diacache.dat", data, size);
    if (!fuzz::Survives([] { InitDialogueSystem(); })) fuzz::Broken("a sound-length cache was fatal");
    fuzz::CheckDialogueDatabase();
    std::vector<uint8_t> cache;
    if (!fs_ReadWholeFile("diacache.dat", cache)) fuzz::Broken("the cache is gone");
    std::string expected = datakit::DiacacheImage(datakit::DialogueChecksum(fuzzfix::DialogueNames()), {});
    size_t lines = fuzzfix::DialogueNames().size();
    if (cache.size() != 4 + 4 * lines || std::string(cache.begin(), cache.begin() + 4) != expected)
        fuzz::Broken("the cache left behind holds %zu bytes", cache.size());
    return 0;
}
