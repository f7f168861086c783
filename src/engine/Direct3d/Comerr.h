// DirectX error texts: turns a failed call's result code into a readable
// multi-line text for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct ComErrorRow {
    int32_t code;
    const char* family;       // " General", " Direct Draw", ... (leading blank)
    const char* name;         // symbolic name, "-1" for the general row
    const char* description;  // one sentence
};

constexpr int ComErrorRowCount = 200;

// Formats the text for code into buffer (at most bufferSize bytes, always
// terminated when bufferSize > 0). file and expression may be null. Returns 0.
int sprintCOMErrorMsg(char* buffer, size_t bufferSize, int32_t code, const char* file, int line,
                      const char* expression);

// The row of code, or null when the code is not known.
const ComErrorRow* FindComError(int32_t code);

// All known rows, in table order.
std::span<const ComErrorRow> ComErrorRows();
