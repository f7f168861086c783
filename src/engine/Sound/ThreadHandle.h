// Short-lived worker threads (the sound loaders). Every thread started is kept
// until it has been joined, so whoever releases what the threads use can first
// wait for them. Called from the main thread only.
#pragma once

using ThreadFunction = void (*)(void* argument);

// Runs function(argument) on a new thread; false when no thread could be made.
bool StartThread(ThreadFunction function, void* argument);
// Waits until every thread started has ended.
void JoinAllThreads();
// Threads started and not yet joined (finished ones are joined as new ones start).
int ThreadsKept();
