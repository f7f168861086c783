// A copy of the live input that the game's companion processes can read: the
// key state, the focus and the mouse, kept in a file mapped into memory, named
// by the game's process id, in a folder only the user can write (the user's
// runtime folder, else one made for the user under /tmp). The game makes the
// file afresh for itself alone; the lobby reads only a file of the same user.
// The game writes it whenever the input changes; the lobby reads it once per
// tick to build the local player's input frame.
#pragma once

#include <cstdint>
#include <string>

struct InputSnapshot {
    uint8_t keys[256] = {};  // by DirectInput scan code, 0x80 down
    bool focus = true;       // the game's window has the focus
    // The mouse's travel since the game started, in pixels. The program putting
    // the cursor somewhere is no travel.
    int32_t mouseX = 0, mouseY = 0;
    uint32_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    // How often each key and button went down since the game started (wrapping
    // counts): a reader that sees a count change knows of a press, however short.
    uint8_t keyPresses[256] = {};
    uint8_t buttonPresses[3] = {};  // left, right, middle
};

// The file of a process id ("<folder>/game-input-<pid>"); empty when there is no
// folder that only this user can write.
std::string InputShareName(uint32_t pid);

// The writing side, in the game: copies the snapshot into this process's shared
// memory, creating it on first use (it is removed when the process ends). When
// the memory cannot be made, sharing stays off and the game goes on.
void InputSharePublish(const InputSnapshot& snapshot);

// The reading side.
struct InputShareReader {
    uint32_t pid = 0;
    const void* map = nullptr;
};
// Opens the memory of the process pid; false while it does not exist yet, or
// when the file there is not this user's.
bool InputShareOpen(InputShareReader* reader, uint32_t pid);
// A consistent copy of the last snapshot written; false when none can be had
// (not open, or not written by this version of the game).
bool InputShareRead(const InputShareReader& reader, InputSnapshot* out);
void InputShareClose(InputShareReader* reader);
