// The scripted event feed (the file GAME_EVENT_FEED names): the text read, and
// every event it holds delivered to the main window.
#include "fuzzrig.h"
#include "platform/win32.h"
#include "system/System.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("feed", argc, argv);
    fuzz::OpenMainWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("feed.txt", data, size);
    SetTestClock(true, 0);
    fuzz::Survives([] {
        if (!LoadEventFeedFile("feed.txt")) return;
        AdvanceTestClock(1000000LL * 1000000000LL);  // a million seconds: every event is due
        HasEventFeed();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    });
    ClearEventFeed();
    return 0;
}
