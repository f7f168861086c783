// The sound engine: sounds loaded by name into the sound table and played on
// projects through virtual channels. Once per frame the channel update works out
// every channel's loudness, pan and rate from its project and the camera (project
// 0), and lets the loudest channels play, each on its own duplicate of the
// sound's buffer. Spoken lines are loaded on loader threads and answered to the
// dialogue on the main thread at the next update.
//
// Without a sound device every call does nothing, except that asynchronous
// requests are still answered.
#pragma once

#include <cstdint>
#include <cstdio>

struct OrgProjectStruct;
class DirectSound;
class DirectSoundBuffer;

// Load flags of a sound, and the flags of PlayFX.
enum : uint8_t {
    FX_LOOP = 0x1,         // plays until stopped
    FX_ASYNC = 0x2,        // loaded on a loader thread; freed when its last channel ends
    FX_ENGINEPITCH = 0x4,  // the rate follows the project's speed and throttle
};

// One entry of the sound table; free while Buffer is empty.
struct SoundStruct {
    char Name[64];               // as given to LoadFX, at most 63 characters
    uint8_t NrChannelsPlaying;   // channels of it chosen in the current update
    uint8_t Flags;               // load flags
    uint8_t BytesPerSample;      // bits per sample / 8, of one channel of the file
    uint8_t BlockAlign;          // bytes of one sample frame (all channels)
    uint32_t Samples;            // bytes of sample data
    DirectSoundBuffer* Buffer;   // the whole sound
};

// Channel Playing bits.
enum : uint8_t {
    CHANNEL_PLAYS = 0x1,   // its duplicate buffer plays
    CHANNEL_CHOSEN = 0x2,  // chosen to play in the current update
};

// One virtual channel: a sound on a project.
struct ChannelStruct {
    OrgProjectStruct* Project;
    SoundStruct* Sound;
    float HearDistance;          // audible up to 8000 x HearDistance
    float Volume;                // 0 to 1
    float Intensity;             // loudness factor given to PlayFX
    float Panning;               // 0 left, 0.5 centre, 1 right
    uint32_t Frequency;          // playback rate, samples per second
    uint32_t SamplesPlayed;      // bytes played, whole frames; 1 for a looping sound
    double LastTime;             // clock time the play position was last advanced to
    uint8_t Playing;             // CHANNEL_PLAYS | CHANNEL_CHOSEN
    DirectSoundBuffer* DupBuffer;
    ChannelStruct* Prev;
    ChannelStruct* Next;
};

// What became of an asynchronous load.
enum LoadOutcome : uint8_t {
    LOAD_PENDING,
    LOAD_LOADED,
    LOAD_FAILED,    // no such sound, or an unreadable file
    LOAD_NODEVICE,  // there is no sound device
    LOAD_FATAL,     // the load met a fatal error; the main thread reports it
};

// One asynchronous request, handed back to the main thread with its outcome.
struct LoadAsyncStruct {
    char Name[128];
    uint8_t Flags;
    int ProInx;
    float Intensity, HearDistance;
    LoadAsyncStruct* Next;
    LoadOutcome Outcome;
    char FatalText[256];
};

extern uint8_t FoundSound;           // 1 while there is a sound device
extern DirectSound* lpDirectSound;
extern DirectSoundBuffer* PrimaryBuffer;
extern SoundStruct** Sounds;         // the sound table
extern int SMax;
extern ChannelStruct* VCha;          // head of the channel list
extern int MaxFXChannels;            // channels that may play at once
extern LoadAsyncStruct* PlayAsync;   // finished loads waiting for the main thread
extern int InhibitAsync;             // while set, PlayFX loads even spoken lines at once
extern int DoNotPlayAnySounds;       // while set, the channel update does nothing

// Opens the device: Stereo output channels, nBits, Frequency; nChannels sounds
// may play at once. 1 when sound is available.
uint8_t InitFX(int Stereo, int nBits, int Frequency, int nChannels);
// Exclusive cooperative level when HighLevel is not 0, else the normal one.
void SetSoundCoopLevel(int HighLevel);
// Waits for the loader threads, then releases every channel, sound and the
// device; sound is off afterwards.
void RestoreFX();

// The table index of the sound, loaded now or found; -1 when it cannot be.
int LoadFX(const char* fileName, uint32_t flags);
void PlayFX(const char* fileName, OrgProjectStruct* project, float Intensity, float HearDistance,
            uint8_t Flags);
// Removes the project's channels of every sound of that name; with NULL every
// channel of the project.
void StopFX(const char* fileName, OrgProjectStruct* project);
// Stops every sound playing on the project.
void StopProjectSounds(OrgProjectStruct* project);

// Channels.
ChannelStruct* AddVCha(SoundStruct* sound, OrgProjectStruct* project, float Intensity,
                       float HearDistance);
void RemoveVCha(ChannelStruct* channel);
// Starts a loader thread on the request.
void AsyncLoadFX(const char* fileName, OrgProjectStruct* project, float Intensity,
                 float HearDistance, uint8_t Flags);
// Answers every finished asynchronous load (the start of each update).
void AnswerAsyncLoads();

// The preload list "LEVEL%d\scache.dat": every loaded sound's name and flags.
void SaveFXList(const char* path);
void LoadFXList(const char* path);

// The length of a sound file in ticks (36.4 a second), from its header only;
// 0 when the file cannot be read.
uint32_t CheckWAVLength(const char* fileName);

// The looping-sounds section of a save game; fileName names the file in the
// texts of a broken section.
void SaveAllLoopingSounds(FILE* fp);
void LoadAllLoopingSounds(FILE* fp, const char* fileName);

// ---- The channel update, once per frame ----

void UpdateFX();
// Mutes every playing channel until the next update.
void SilenceGame();
// Work out Volume, Panning and Frequency; 1 when the value changed.
uint8_t UpdateVolume(ChannelStruct* channel);
uint8_t UpdatePanning(ChannelStruct* channel);
uint8_t UpdateDoppler(ChannelStruct* channel);
void UpdateSamplesPlayed(ChannelStruct* channel);
// A loudness 0..1 in hundredths of a decibel (1 gives 0, each halving -1000).
int32_t RealVolume(float volume);
// A pan 0..1 in hundredths of a decibel (0.5 gives 0, the sides about -+997).
int32_t RealPan(float pan);
// 1 when a goes before b in the channel list.
uint8_t ChannelPriority(ChannelStruct* a, ChannelStruct* b);
void SortVCha();
