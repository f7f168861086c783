// The work behind the player, vehicle, AI and item built-ins that other code may
// call too.
#pragma once

#include <cstdint>

// The number of the human player owning the project: the player whose top actor
// (the body followed up its Mother links) holds the project among its parts, so
// that a rider owns every part of the vehicle it sits in; -1 for none.
int GetPlayerNr(int ProInx);

// A script value bound for a 16-bit field: truncated toward zero and held inside
// the int16 range (NaN gives 0).
int16_t ClampScriptInt16(double value);
