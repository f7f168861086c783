/*
 * Plays one CD track over and over through the Windows MCI commands. PlayCDTrack opens the device
 * and starts the track with a request for notification; when that message comes,
 * GotMM_MCINOTIFYmessage starts the same track again, until StopCDTrack closes the device.
 * CDRunning allows one track at a time, and a failed start sets CDError, which blocks later
 * starts.
 */
#include "engine/Sound/CDplayer.h"

#include <cstdio>

#include "system/System.h"

int CDRunning = 0;
int CDError = 0;
MCIDEVICEID CD_wDeviceID = 0;
uint8_t currentTrack = 0;
HWND currenthWndNotify = nullptr;

namespace {

// Plays from the start of the track to the start of the next one.
MCIERROR PlayTrack(uint8_t track, HWND notify) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = notify;
    play.dwFrom = MCI_MAKE_TMSF(track, 0, 0, 0);
    play.dwTo = MCI_MAKE_TMSF(static_cast<uint8_t>(track + 1), 0, 0, 0);
    return mciSendCommand(CD_wDeviceID, MCI_PLAY, MCI_FROM | MCI_TO | MCI_NOTIFY, &play);
}

void CloseDevice() {
    mciSendCommand(CD_wDeviceID, MCI_CLOSE, 0, nullptr);
    CD_wDeviceID = 0;  // closed once only
}

}  // namespace

void PlayCDTrack(uint8_t track) {
    if (CDRunning == 1 || CDError == 1) return;

    MCI_OPEN_PARMS open{};
    open.lpstrDeviceType = "cdaudio";
    if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, &open) != 0) {
        CDError = 1;
        std::printf("Error open cd\n");
        return;
    }
    CD_wDeviceID = open.wDeviceID;

    MCI_SET_PARMS set{};
    // The positions in PlayTrack are packed as track, minute, second and frame, so this format
    // must be set before playing.
    set.dwTimeFormat = MCI_FORMAT_TMSF;
    if (mciSendCommand(CD_wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, &set) != 0) {
        CloseDevice();
        std::printf("Error cd 2\n");
        CDError = 1;
        return;
    }

    if (PlayTrack(track, ghWndMain) != 0) {
        CloseDevice();
        CDError = 1;
        std::printf("Error cd 3\n");
        return;
    }
    currentTrack = track;
    currenthWndNotify = ghWndMain;
    CDRunning = 1;
}

void GotMM_MCINOTIFYmessage(LPARAM deviceID) {
    // A late message, after StopCDTrack or for another device, must not restart the music.
    if (CDRunning != 1 || CD_wDeviceID == 0 || deviceID != static_cast<LPARAM>(CD_wDeviceID)) return;
    if (PlayTrack(currentTrack, currenthWndNotify) != 0) {
        // Music stays off until the track is stopped.
        CloseDevice();
        // CDRunning stays 1 here, so PlayCDTrack does nothing until StopCDTrack resets it.
        std::printf("Error cd 3\n");
    }
}

void StopCDTrack() {
    if (CDRunning != 1) return;
    if (CD_wDeviceID != 0) {
        mciSendCommand(CD_wDeviceID, MCI_STOP, 0, nullptr);
        CloseDevice();
    }
    currentTrack = 0;
    CDRunning = 0;
}
