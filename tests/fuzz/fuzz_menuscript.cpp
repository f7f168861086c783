// The menu library's script files: whatever the text, a script read whole gives
// steps whose fields all apply, and a refused one says which line and why.
#include <string>
#include <vector>

#include "fuzzrig.h"
#include "menu/MenuScript.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("menuscript", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<menuscript::Step> steps;
    std::string error;
    if (!menuscript::Parse(text, &steps, &error)) {
        if (error.rfind("line ", 0) != 0) fuzz::Broken("a refusal names no line: %s", error.c_str());
        return 0;
    }
    KV_PlayInfo play{};
    KV_LevelsDone levels{};
    KV_OptionsMenu options{};
    for (const menuscript::Step& step : steps) {
        if (step.line < 1) fuzz::Broken("a step on line %d", step.line);
        for (const auto& [name, value] : step.fields)
            if (!menuscript::ApplyField(name, value, &play, &levels, &options, &error))
                fuzz::Broken("field %s of line %d was taken but does not apply: %s", name.c_str(), step.line,
                             error.c_str());
    }
    if (play.UUID[sizeof play.UUID - 1] != 0 || play.PlayerName[sizeof play.PlayerName - 1] != 0)
        fuzz::Broken("a text field is left without its end");
    return 0;
}
