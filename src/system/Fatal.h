// The single fatal-error path of the game and its normal end from anywhere.
#pragma once

// Logs "Error:<text>", releases everything, shows the text and ends the process
// with exit code 1. A call made while one is under way returns at once, so code
// after it must leave its work in a safe state.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The normal end of the program from wherever it is (the lobby ended the game):
// logs the text, releases everything as the end of play does and ends the
// process with exit code 0, with no box. While a fatal hook is set it calls the
// hook as Error does.
void ExitGame(const char* text);

// Fuzzers: while a hook is set, Error logs its text and calls the hook in place
// of releasing everything and ending the process. The hook does not return: it
// unwinds to whoever installed it (by throwing). NULL removes it.
void SetFatalHook(void (*hook)(const char* text));
