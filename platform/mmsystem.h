// The Windows multimedia stand-in: buffered RIFF file reading, the CD audio
// device behind the MCI command interface, and the mixer with its CD and wave
// faders. CD tracks are the WAVE files "CDAUDIO\trackNN.wav" of the data folder,
// mixed into the same output as the DirectSound buffers (platform/dsound.h); the
// faders are gains of that mixer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// ---- WAVE formats ----

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// A wave format. In a format block read from a file the cbSize extra bytes
// follow the cbSize field directly, at byte offset WAVEFORMATEX_BASE_SIZE.
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
constexpr size_t WAVEFORMATEX_BASE_SIZE = 18;

inline uint8_t* WaveFormatExtra(WAVEFORMATEX* format) {
    return reinterpret_cast<uint8_t*>(format) + WAVEFORMATEX_BASE_SIZE;
}

// ---- Multimedia file I/O (RIFF chunks) ----

using FOURCC = uint32_t;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

using HMMIO = struct MmioFile*;

// A chunk: its identifier, the size of its data, the form or list type of a
// "RIFF" or "LIST" chunk, and the file offset of its data (where a form type begins).
struct MMCKINFO {
    FOURCC ckid;
    uint32_t cksize;
    FOURCC fccType;
    uint32_t dwDataOffset;
    uint32_t dwFlags;
};

// The state of a file's I/O buffer, for reading straight out of it: bytes from
// pchNext up to pchEndRead are the file's bytes from lBufOffset + (pchNext - pchBuffer).
struct MMIOINFO {
    uint32_t dwFlags;
    MMRESULT wErrorRet;  // why mmioOpen failed
    int32_t cchBuffer;
    char* pchBuffer;
    char* pchNext;
    char* pchEndRead;
    int32_t lBufOffset;   // file offset of pchBuffer
    int32_t lDiskOffset;  // file offset just behind the buffer's data
    HMMIO hmmio;
};

constexpr uint32_t MMIO_READ = 0x00000000;
constexpr uint32_t MMIO_ALLOCBUF = 0x00010000;
constexpr uint32_t MMIO_FINDCHUNK = 0x0010;
constexpr uint32_t MMIO_FINDRIFF = 0x0020;
constexpr uint32_t MMIO_FINDLIST = 0x0040;
constexpr int32_t MMIO_DEFAULTBUFFER = 8192;

constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = 258;
constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;
constexpr MMRESULT MMIOERR_UNBUFFERED = 266;

// Opens a game path (platform/fs.h) for buffered reading; NULL on failure, with
// the reason in info->wErrorRet when info is given. Only reading is offered.
HMMIO mmioOpen(const char* fileName, MMIOINFO* info, uint32_t flags);
MMRESULT mmioClose(HMMIO file, uint32_t flags);
// Bytes read (0 at the end of the file), or -1.
int32_t mmioRead(HMMIO file, char* buffer, int32_t count);
// The new file offset, or -1. origin is SEEK_SET, SEEK_CUR or SEEK_END.
int32_t mmioSeek(HMMIO file, int32_t offset, int origin);
// Without flags: enters the chunk at the current position. MMIO_FINDCHUNK,
// MMIO_FINDRIFF and MMIO_FINDLIST search from the current position for the chunk
// named in chunk->ckid (or the form or list chunk of type chunk->fccType), up to
// the end of parent when given. Leaves the file at the chunk's data (behind the
// type of a "RIFF" or "LIST" chunk).
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags);
// Moves behind the chunk, past its pad byte when its size is odd.
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, uint32_t flags);
MMRESULT mmioGetInfo(HMMIO file, MMIOINFO* info, uint32_t flags);
MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, uint32_t flags);
// Refills the I/O buffer from info->pchNext on; at the end of the file it comes
// back empty (pchNext == pchEndRead).
MMRESULT mmioAdvance(HMMIO file, MMIOINFO* info, uint32_t flags);

// ---- MCI: the "cdaudio" device ----

using MCIDEVICEID = uint32_t;
using MCIERROR = uint32_t;

constexpr uint32_t MCI_OPEN = 0x0803;
constexpr uint32_t MCI_CLOSE = 0x0804;
constexpr uint32_t MCI_PLAY = 0x0806;
constexpr uint32_t MCI_STOP = 0x0808;
constexpr uint32_t MCI_SET = 0x080D;

constexpr uint32_t MCI_NOTIFY = 0x00000001;
constexpr uint32_t MCI_WAIT = 0x00000002;
constexpr uint32_t MCI_FROM = 0x00000004;
constexpr uint32_t MCI_TO = 0x00000008;
constexpr uint32_t MCI_OPEN_TYPE = 0x00002000;
constexpr uint32_t MCI_SET_TIME_FORMAT = 0x00000400;

constexpr uint32_t MCI_FORMAT_MSF = 2;
constexpr uint32_t MCI_FORMAT_TMSF = 10;

// The notification codes (wParam of MM_MCINOTIFY; lParam is the device identifier).
// MCI_NOTIFY_SUCCESSFUL is in platform/win32.h.
constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 2;
constexpr WPARAM MCI_NOTIFY_ABORTED = 4;
constexpr WPARAM MCI_NOTIFY_FAILURE = 8;

constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_HARDWARE = 262;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
constexpr MCIERROR MCIERR_DEVICE_OPEN = 265;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr MCIERROR MCIERR_DEVICE_NOT_READY = 276;
constexpr MCIERROR MCIERR_OUTOFRANGE = 282;
constexpr MCIERROR MCIERR_FLAGS_NOT_COMPATIBLE = 284;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = 293;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 417;

// Positions in the tracks/minutes/seconds/frames format (75 frames a second).
constexpr uint32_t MCI_MAKE_TMSF(uint32_t t, uint32_t m, uint32_t s, uint32_t f) {
    return (t & 0xFF) | ((m & 0xFF) << 8) | ((s & 0xFF) << 16) | ((f & 0xFF) << 24);
}
constexpr uint8_t MCI_TMSF_TRACK(uint32_t tmsf) { return static_cast<uint8_t>(tmsf); }
constexpr uint8_t MCI_TMSF_MINUTE(uint32_t tmsf) { return static_cast<uint8_t>(tmsf >> 8); }
constexpr uint8_t MCI_TMSF_SECOND(uint32_t tmsf) { return static_cast<uint8_t>(tmsf >> 16); }
constexpr uint8_t MCI_TMSF_FRAME(uint32_t tmsf) { return static_cast<uint8_t>(tmsf >> 24); }

// The window that gets MM_MCINOTIFY when a command given MCI_NOTIFY completes.
struct MCI_GENERIC_PARMS {
    HWND dwCallback;
};
struct MCI_OPEN_PARMS {
    HWND dwCallback;
    MCIDEVICEID wDeviceID;  // out
    const char* lpstrDeviceType;
    const char* lpstrElementName;
    const char* lpstrAlias;
};
struct MCI_SET_PARMS {
    HWND dwCallback;
    uint32_t dwTimeFormat;
    uint32_t dwAudio;
};
struct MCI_PLAY_PARMS {
    HWND dwCallback;
    uint32_t dwFrom;
    uint32_t dwTo;
};

// The one device type is "cdaudio"; one open at a time. Its disc is the folder
// "CDAUDIO" of the working directory (none: "no disc", the open fails with
// MCIERR_DEVICE_NOT_READY); track N is "CDAUDIO\trackNN.wav", the disc has as many
// tracks as the highest N found, and a track without a playable PCM file is a data
// track. A play needs MCI_FROM, takes positions in the TMSF format only and is
// never waited for (no MCI_WAIT); a play to the start of the track after the last
// one, or without MCI_TO, plays to the end of the disc. A play with MCI_NOTIFY
// posts MM_MCINOTIFY to its window when it ends (MCI_NOTIFY_SUCCESSFUL), is
// stopped or closed (MCI_NOTIFY_ABORTED) or replaced by another play
// (MCI_NOTIFY_SUPERSEDED). Main thread only.
MCIERROR mciSendCommand(MCIDEVICEID device, uint32_t message, uint32_t flags, void* params);

// ---- The mixer ----

using HMIXER = struct MixerHandle*;

constexpr uint32_t CALLBACK_WINDOW = 0x00010000;

struct MIXERCAPS {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint32_t fdwSupport;
    uint32_t cDestinations;
};

constexpr uint32_t MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr uint32_t MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
constexpr uint32_t MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x00000004;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x00001005;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x00001008;

struct MIXERLINE {
    uint32_t cbStruct;
    uint32_t dwDestination;
    uint32_t dwSource;
    uint32_t dwLineID;
    uint32_t fdwLine;
    uintptr_t dwUser;
    uint32_t dwComponentType;
    uint32_t cChannels;
    uint32_t cConnections;
    uint32_t cControls;
    char szShortName[16];
    char szName[64];
};

constexpr uint32_t MIXER_GETLINEINFOF_DESTINATION = 0x00000000;
constexpr uint32_t MIXER_GETLINEINFOF_SOURCE = 0x00000001;

constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
constexpr uint32_t MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

struct MIXERCONTROL {
    uint32_t cbStruct;
    uint32_t dwControlID;
    uint32_t dwControlType;
    uint32_t fdwControl;
    uint32_t cMultipleItems;
    char szShortName[16];
    char szName[64];
    struct {
        uint32_t dwMinimum;
        uint32_t dwMaximum;
    } Bounds;
    struct {
        uint32_t cSteps;
    } Metrics;
};

struct MIXERLINECONTROLS {
    uint32_t cbStruct;
    uint32_t dwLineID;
    uint32_t dwControlID;
    uint32_t cControls;
    uint32_t cbmxctrl;
    MIXERCONTROL* pamxctrl;
};
constexpr uint32_t MIXER_GETLINECONTROLSF_ALL = 0x00000000;

struct MIXERCONTROLDETAILS_UNSIGNED {
    uint32_t dwValue;
};
struct MIXERCONTROLDETAILS {
    uint32_t cbStruct;
    uint32_t dwControlID;
    uint32_t cChannels;  // 1: the faders are uniform
    uint32_t cMultipleItems;
    uint32_t cbDetails;
    void* paDetails;
};
constexpr uint32_t MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000;
constexpr uint32_t MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000;

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Mixer device 0 has one destination (the speakers) with two sources, the wave
// output (all DirectSound buffers) and the CD audio (the CD device), each with
// one uniform volume control from 0 to 65535 that scales its source linearly.
MMRESULT mixerOpen(HMIXER* mixer, uint32_t deviceIndex, HWND callbackWindow, uintptr_t instance,
                   uint32_t flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetDevCaps(HMIXER mixer, MIXERCAPS* caps, uint32_t size);
MMRESULT mixerGetLineInfo(HMIXER mixer, MIXERLINE* line, uint32_t flags);
MMRESULT mixerGetLineControls(HMIXER mixer, MIXERLINECONTROLS* controls, uint32_t flags);
MMRESULT mixerGetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, uint32_t flags);
MMRESULT mixerSetControlDetails(HMIXER mixer, const MIXERCONTROLDETAILS* details, uint32_t flags);

// ---- Seams for tests ----

// Steps of the file reader that can be made to fail, each with the result it answers.
enum MmioFailStep { MMIOFAIL_SEEK, MMIOFAIL_GETINFO, MMIOFAIL_SETINFO, MMIOFAIL_ADVANCE, MMIOFAIL_STEP_COUNT };
void MmioFailForTest(MmioFailStep step, MMRESULT result);

// The mixer as a machine may have it: none at all, or without one of its sources.
struct MixerSetup {
    bool noDevice = false;
    bool noCDLine = false;
    bool noWaveLine = false;
};
void MixerSetupForTest(const MixerSetup& setup);
// The volume control value of a source (MIXERLINE_COMPONENTTYPE_SRC_...).
uint32_t MixerVolumeForTest(uint32_t componentType);
// Open mixer handles and MCI devices.
int MMLiveObjectsForTest();
// Clears the failures, the mixer setup and its volumes (65535) and closes every
// MCI device without notifications.
void MMResetForTest();
