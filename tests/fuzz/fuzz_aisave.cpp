// The AI's record in a save game, read for a guard of three parts. Whatever the
// record holds, one that loads has its counts and indices within what the actor
// and its routes have, a terminated name and no closest actor, and saves back
// to the same record.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "aifixtures.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("aisave", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzai::Fresh();
    OrgPlayerStruct* guard = FetchNextpNotUsedPlayers(0);  // the roster's, whatever happens
    if (!fuzz::Survives([&] { CreatePlayer(guard, 6, 0, 0, 0); })) fuzz::Broken("the guard cannot be made");
    fuzz::WriteInput("save.dat", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("save.dat", "rb"), std::fclose);
    if (!file) fuzz::Broken("cannot open the input");
    if (!fuzz::Survives([&] { LoadAIPlayerInfo(guard, file.get()); })) return 0;

    const AIStruct* ai = AIList;
    if (!ai || ai->pPlayer != guard || ai->Next) fuzz::Broken("the record is not the guard's AI");
    if (::strnlen(ai->ScriptName, AI_NAME_SIZE) >= AI_NAME_SIZE) fuzz::Broken("no terminated name");
    if (ai->nRoutes < 2 || ai->CurrentRoute < 0 || ai->CurrentRoute >= ai->nRoutes || ai->CurrentPathNode < 0 ||
        ai->CurrentPathNode >= AI_PATH_POINTS || ai->PipeIndex < 0 || ai->PipeIndex >= guard->nProjects)
        fuzz::Broken("an index out of range");
    if (ai->ClosestPlayer) fuzz::Broken("a closest actor");

    // Saved again, the record is the input with the references, the pad bytes and
    // the watched actor's counter (no actor is watched now) as the game writes them.
    long used = std::ftell(file.get());
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen("again.dat", "w+b"), std::fclose);
    if (!out) fuzz::Broken("cannot write the record again");
    SaveAIPlayerInfo(guard, out.get());
    std::vector<uint8_t> again(static_cast<size_t>(used));
    std::rewind(out.get());
    if (std::fread(again.data(), 1, again.size(), out.get()) != again.size() ||
        std::fgetc(out.get()) != EOF)
        fuzz::Broken("the record saves to another length");
    std::vector<uint8_t> expected(data, data + used);
    for (int at : {0, 28, 1248, 1332}) std::memset(&expected[static_cast<size_t>(at)], 0, 4);
    expected[4 + AI_NAME_SIZE - 1] = 0;
    std::memset(&expected[1321], 0, 3);
    auto vertexPad = [&](size_t vertexAt) { expected[vertexAt + AI_SAVE_VERTEX_SIZE - 1] = 0; };
    for (size_t at : {size_t{40}, size_t{80}, size_t{1256}}) vertexPad(at);
    for (int i = 0; i < AI_PATH_POINTS; ++i) vertexPad(120 + static_cast<size_t>(i) * AI_SAVE_VERTEX_SIZE);
    for (int i = 0; i < ai->nRoutes; ++i) vertexPad(AI_SAVE_RECORD_SIZE + static_cast<size_t>(i) * AI_SAVE_VERTEX_SIZE);
    std::memset(&expected[static_cast<size_t>(used) - 8], 0xFF, 4);
    if (again != expected) fuzz::Broken("the record saves back differently");
    return 0;
}
