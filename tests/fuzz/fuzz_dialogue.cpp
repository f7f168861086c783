// The dialogue table "dialogue.dat" in the language the options choose, with
// its sound-length cache rebuilt from the sounds: every line whole, queued and
// paged. A missing "Languages:" line or a table without lines is fatal.
#include "game/Tessary/Kv_tsy.h"
#include "dialoguefuzz.h"
#include "fixtures.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("dialogue", argc, argv);
    for (const auto& [name, bytes] : fuzzfix::DialogueSounds()) fuzz::WriteFixture(name, bytes);
    fuzz::FreshEngine();
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetDialogueForTest();
    fuzz::RemoveFile("diacache.dat");
    OptionsMenu()->LangInx = static_cast<int32_t>(size % 6);
    fuzz::WriteInput("dialogue.dat", data, size);
    if (!fuzz::Survives([] { InitDialogueSystem(); })) return 0;
    fuzz::CheckDialogueDatabase();
    return 0;
}
