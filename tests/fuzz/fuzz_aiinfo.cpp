// The AI table "aiinfo.dat", read as the first actor of a run reads it. Whatever
// it holds, a table that loads has at most 256 rows of terminated names and
// known armour classes, and every row applies to an actor and its AI.
#include <cstring>

#include "aifixtures.h"
#include "platform/names.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("aiinfo", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("aiinfo.dat", data, size);
    ResetAITempParametersForTest();
    if (!fuzz::Survives([] { PreLoadAITempParameters(); })) return 0;
    if (nTempAIs < 0 || nTempAIs > AI_MAX_TEMP_ROWS) fuzz::Broken("%d rows", nTempAIs);
    for (int i = 0; i < nTempAIs; ++i) {
        const TempAIStruct& row = TempAIParams[i];
        if (::strnlen(row.Name, AI_TEMP_NAME_SIZE) >= AI_TEMP_NAME_SIZE) fuzz::Broken("row %d: no terminated name", i);
        if (row.ArmorType > ARMOR_NONE) fuzz::Broken("row %d: armour class %d", i, row.ArmorType);
        // The first row of the name is the one that applies.
        int first = 0;
        while (!NameEquals(TempAIParams[first].Name, row.Name)) ++first;
        OrgPlayerStruct actor{};
        actor.ArmorType = 7;
        AIStruct ai{};
        LoadAITempParameters(row.Name, &ai, &actor);
        if (actor.ArmorType != TempAIParams[first].ArmorType || actor.Health != static_cast<int16_t>(TempAIParams[first].Health))
            fuzz::Broken("row %d (%s) does not apply", i, row.Name);
    }
    return 0;
}
