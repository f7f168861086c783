// The pipe link to the lobby process.
#pragma once

#include <cstdint>

// A 5-byte header (byte 0 unused, destination player, kind, 16-bit size) and the payload.
void DP_SendMessage(int toPlayer, int Type, const uint8_t* mess, int Size);

// Kind 69: the game's process handle, once, right after the lobby was started.
void SendToLobbyProcessHandle(uint32_t handle);

constexpr int DP_PROCESSHANDLE = 69;
