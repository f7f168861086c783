#include "Network/MultiPlayer.h"

#include "Tessary/shell/Fatal.h"
#include "platform/crt.h"
#include "system/System.h"

int gPacketCounter = 0;
int DorvCounter = 0;

OrgPlayerStruct** pPlayers = nullptr;
int nPlayers = 0;
int localPlayer = 0;
int RespawnPlayersOn = 0;

void DP_SendMessage(int toPlayer, int Type, const uint8_t* mess, int Size) {
    if (Size >= 200) {
        Error("DP_SendMessage, out of message size");
        return;
    }
    uint8_t buffer[5 + 200];
    buffer[0] = 0;
    buffer[1] = static_cast<uint8_t>(toPlayer);
    buffer[2] = static_cast<uint8_t>(Type);
    buffer[3] = static_cast<uint8_t>(Size & 0xFF);
    buffer[4] = static_cast<uint8_t>((Size >> 8) & 0xFF);
    int n = 5;
    for (int i = 0; i < Size; ++i) buffer[n++] = mess[i];
    // Header and payload go out in one write, so that the lobby never sees half a message.
    crt_write(Client_hpipe[1], buffer, static_cast<unsigned>(n));
}

void SendToLobbyProcessHandle(uint32_t handle) {
    uint8_t data[4] = {static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                       static_cast<uint8_t>(handle >> 16), static_cast<uint8_t>(handle >> 24)};
    DP_SendMessage(0, DP_PROCESSHANDLE, data, 4);
}

void RebirthItem(OrgProjectStruct*) {
    // Items come back only under the multiplayer rules of the tick loop; in single
    // play a taken item stays taken.
}
