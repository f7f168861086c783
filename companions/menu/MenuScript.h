// The menu library's scripted mode: in place of a person, a text file gives the
// answer of each menu shown, and the settings to change before it is given.
//
//   # one line per menu shown, in order; '#' starts a comment, blank lines skip
//   0 SoundFXVolume=0                 resume (at start: play the chosen level)
//   2 Level=3 UUID="Two words"        a new game of level 3
//   1                                 quit
//
// A line is the answer code (any whole number: the game checks it) and fields
// "Name=value" of the settings records. Numbers are decimal (a leading '-' for
// the signed fields); IPNr is "a.b.c.d", IPXAdress2 six such numbers; UUID and
// PlayerName are text, quoted with '"' when they hold blanks; "LevelsDone<N>"
// (N from 1 to 256) is level N's byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/Tessary/Kv_tsy.h"

namespace menuscript {

struct Step {
    int line = 0;  // in the file, from 1
    int code = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The steps of a script; false and the reason (with the line) for the first bad line.
bool Parse(const std::string& text, std::vector<Step>* steps, std::string* error);

// Sets one field in the records; false and the reason for an unknown name or a
// value out of its field's range (the records are then unchanged).
bool ApplyField(const std::string& name, const std::string& value, KV_PlayInfo* play, KV_LevelsDone* levels,
                KV_OptionsMenu* options, std::string* error);

}  // namespace menuscript
