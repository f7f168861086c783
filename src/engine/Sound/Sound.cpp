/*
 * Plays wave files as sound effects tied to projects in the 3D world, through DirectSound. Loaded
 * sounds are kept in a shared table, and each playing of one is a channel, a duplicate buffer in
 * the list VCha. Loads run on the main thread or, for FX_ASYNC sounds, on a loader thread that
 * hands its request back through PlayAsync. UpdateFX answers those requests, works out loudness
 * and position, sorts the channels and gives the limited playing places to the loudest. InitFX has
 * to succeed before a sound can be loaded, and RestoreFX joins the loader threads before it
 * releases the table and the device.
 */
#include "engine/Sound/Sound.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/GameHooks.h"
#include "engine/Sound/ThreadHandle.h"
#include "engine/Sound/Wave.h"
#include "system/Fatal.h"
#include "platform/dsound.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "system/System.h"
#include "platform/bytes.h"

// 1 from a successful InitFX until RestoreFX; lpDirectSound and PrimaryBuffer are valid exactly in
// that time.
uint8_t FoundSound = 0;
DirectSound* lpDirectSound = nullptr;
DirectSoundBuffer* PrimaryBuffer = nullptr;
// Array of SMax pointers. An entry whose Buffer is null is a free slot that the next load may take
// over.
SoundStruct** Sounds = nullptr;
int SMax = 0;
// Head of the doubly linked channel list. SortVCha puts the loudest first, while AddVCha pushes
// new channels in front, so the order holds only from a sort until the next addition.
ChannelStruct* VCha = nullptr;
int MaxFXChannels = 4;
LoadAsyncStruct* PlayAsync = nullptr;
// While nonzero, PlayFX loads an FX_ASYNC sound on the spot instead of starting a loader thread.
int InhibitAsync = 0;
// While nonzero, UpdateFX returns at once, so finished asynchronous loads also stay unanswered in
// PlayAsync. It starts at 1 and has to be cleared before anything is heard.
int DoNotPlayAnySounds = 1;

namespace {

// The sound lock. A load holds it from the table lookup until it returns, so
// loads never overlap; every other read or change of the table (Sounds, SMax, an
// entry's Buffer) and of the hand-over list PlayAsync holds it too. The fatal
// path is never taken while it is held: the release joins the loader threads,
// which may be waiting for it.
std::mutex MyEvent;

constexpr uint32_t kBufferCaps = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                 DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
// With its terminator a name fills 64 bytes, the size of the name field in a looping-sound record.
constexpr size_t kMaxNameLength = 63;
constexpr size_t kLoopRecordSize = 130;

// x limited to lo..hi; a NaN becomes nanValue.
float Limit(float x, float lo, float hi, float nanValue) {
    // This test has to come first: both comparisons below are false for a NaN, which would then be
    // returned unchanged.
    if (std::isnan(x)) return nanValue;
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

// How a load ended when it gave no sound.
struct LoadResult {
    LoadOutcome outcome = LOAD_PENDING;
    char fatal[sizeof(LoadAsyncStruct::FatalText)] = "";
};

// Returns -1 so that LoadSound can record the failure and leave in one statement. The text is cut
// to the size of the field.
int LoadFatal(LoadResult* result, const char* text) {
    result->outcome = LOAD_FATAL;
    std::snprintf(result->fatal, sizeof result->fatal, "%s", text);
    return -1;
}

// "Could not allocate sound for channel." with the file and the cause.
void NoSoundBuffer(char* text, size_t size, const char* name, const char* cause) {
    std::snprintf(text, size, "Could not allocate sound for channel. %s: %s.", name, cause);
}

// Why the device would not make the sound's buffer: what the file holds, when
// that is the reason, else the device's answer.
void RefusalCause(char* cause, size_t size, HRESULT r, uint32_t bytes, const WAVEFORMATEX& f) {
    // An empty chunk is also smaller than DSBSIZE_MIN, so it is tested first to get its own text.
    if (bytes == 0)
        std::snprintf(cause, size, "its data chunk is empty");
    else if (bytes < DSBSIZE_MIN)
        std::snprintf(cause, size, "its data chunk holds only %u bytes", static_cast<unsigned>(bytes));
    else if (f.wFormatTag != WAVE_FORMAT_PCM)
        std::snprintf(cause, size, "format tag %u is not PCM", static_cast<unsigned>(f.wFormatTag));
    else
        std::snprintf(cause, size, "DirectSound error 0x%08X", static_cast<unsigned>(r));
}

// The load itself, on the main thread or a loader thread. It never takes the
// fatal path: a fatal failure comes back in the result, for the main thread.
int LoadSound(const char* name, uint32_t flags, SoundStruct** found, LoadResult* result) {
    // Held through the file read as well. If two requests for the same sound run together, the
    // second waits here and then finds the finished entry instead of reading the file again.
    std::lock_guard<std::mutex> guard(MyEvent);
    if (!FoundSound) {
        result->outcome = LOAD_NODEVICE;
        return -1;
    }
    if (!name) {
        result->outcome = LOAD_FAILED;
        return -1;
    }
    // Only the low byte of the flags is kept and compared, so flags 0x01 and 0x101 share an entry.
    // The same file with different low bytes gets two entries.
    uint8_t lowFlags = static_cast<uint8_t>(flags & 0xFF);
    for (int i = 0; i < SMax; ++i) {
        SoundStruct* s = Sounds[i];
        if (s->Flags == lowFlags && s->Buffer && NameEquals(s->Name, name)) {
            if (found) *found = s;
            result->outcome = LOAD_LOADED;
            return i;
        }
    }

    std::printf("LoadFX(%s)\n", name);
    std::fflush(stdout);
    size_t length = std::strlen(name);
    if (length > kMaxNameLength) return LoadFatal(result, "LoadFX() filename too long!");

    uint32_t bytes = 0, samples = 0;
    WAVEFORMATEX* format = nullptr;
    uint8_t* data = nullptr;
    if (WaveLoadFile(name, &bytes, &samples, &format, &data) != WAVE_OK) {
        std::printf("Could not load sound: %s\n", name);
        result->outcome = LOAD_FAILED;
        return -1;
    }

    // A slot is looked for only after the file has been read, so an unreadable file does not use
    // up or change an entry.
    int inx = -1;
    for (int i = 0; i < SMax && inx < 0; ++i)
        if (!Sounds[i]->Buffer) inx = i;
    if (inx < 0) {
        // Only the array of pointers can move here. The entries are separate allocations, so the
        // SoundStruct pointers held by channels stay valid when the table grows.
        auto** grown = static_cast<SoundStruct**>(std::realloc(Sounds, (SMax + 1) * sizeof *Sounds));
        if (!grown) {
            std::free(data);
            std::free(format);
            return LoadFatal(result, "Could not allocate soundlist.");
        }
        Sounds = grown;
        auto* entry = static_cast<SoundStruct*>(std::calloc(1, sizeof(SoundStruct)));
        if (!entry) {
            std::free(data);
            std::free(format);
            return LoadFatal(result, "Could not allocate Sound.");
        }
        Sounds[SMax] = entry;
        inx = SMax++;
    }
    std::printf("Loaded FX:%s to Index:%d\n", name, inx);

    SoundStruct* s = Sounds[inx];
    std::memset(s->Name, 0, sizeof s->Name);
    std::memcpy(s->Name, name, length);
    s->Flags = lowFlags;
    s->NrChannelsPlaying = 0;
    // Despite its name, Samples holds the length of the data in bytes. SamplesPlayed counts bytes
    // too, and the two are compared directly.
    s->Samples = bytes;
    s->BytesPerSample = static_cast<uint8_t>(format->wBitsPerSample / 8);
    s->BlockAlign = static_cast<uint8_t>(format->nBlockAlign);

    // The whole sound in one buffer of its own format.
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = kBufferCaps;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    DirectSoundBuffer* buffer = nullptr;
    char failure[sizeof result->fatal] = "";
    char cause[96];
    if (HRESULT r = lpDirectSound->CreateSoundBuffer(&description, &buffer, nullptr); r != DS_OK) {
        std::printf("Could not create buffer.\n");
        RefusalCause(cause, sizeof cause, r, bytes, *format);
        NoSoundBuffer(failure, sizeof failure, name, cause);
    } else if (!buffer) {
        std::snprintf(failure, sizeof failure, "error");
    } else {
        void* part1 = nullptr;
        void* part2 = nullptr;
        uint32_t bytes1 = 0, bytes2 = 0;
        // DirectSound may hand out a locked range in two parts, the second starting where the
        // first ends in the sound data; hence the copy from data + bytes1 below.
        if (HRESULT r = buffer->Lock(0, bytes, &part1, &bytes1, &part2, &bytes2, 0); r != DS_OK) {
            std::printf("Could not lock buffer.\n");
            std::snprintf(cause, sizeof cause, "locking its buffer gave DirectSound error 0x%08X",
                          static_cast<unsigned>(r));
            NoSoundBuffer(failure, sizeof failure, name, cause);
        } else if (!part1) {
            std::snprintf(failure, sizeof failure, "Data NULL in LoadFX().");
        } else {
            std::memcpy(part1, data, bytes1);
            if (part2 && bytes2) std::memcpy(part2, data + bytes1, bytes2);
            if (HRESULT u = buffer->Unlock(part1, bytes1, part2, bytes2); u != DS_OK) {
                std::printf("Could not unlock buffer.\n");
                std::snprintf(cause, sizeof cause, "unlocking its buffer gave DirectSound error 0x%08X",
                              static_cast<unsigned>(u));
                NoSoundBuffer(failure, sizeof failure, name, cause);
            }
        }
    }
    // Both can go before the failure is looked at: the buffer has its own copy of the samples, and
    // any cause has already been written into failure as text.
    std::free(data);
    std::free(format);
    if (failure[0]) {
        // The entry stays in the table with a null Buffer, so the lookup passes over it and a
        // later load can reuse it.
        if (buffer) {
            buffer->Stop();
            buffer->Release();
        }
        return LoadFatal(result, failure);
    }
    // Set last, once the samples are in place, because a non-null Buffer is what marks the entry
    // as loaded.
    s->Buffer = buffer;
    std::printf("LoadFX(%s) ends\n", name);
    std::fflush(stdout);
    if (found) *found = s;
    result->outcome = LOAD_LOADED;
    return inx;
}

// Pushes in front, so PlayAsync runs from the newest result to the oldest. Ownership of the
// request passes to the list, and the caller must not touch it afterwards.
void HandBack(LoadAsyncStruct* request) {
    std::lock_guard<std::mutex> guard(MyEvent);
    request->Next = PlayAsync;
    PlayAsync = request;
}

// A loader thread: loads, and hands the request back with its outcome.
void LoaderThread(void* argument) {
    auto* request = static_cast<LoadAsyncStruct*>(argument);
    LoadResult result;
    // No pointer to the entry is kept. When the request is answered, the main thread finds the
    // sound again by name and flags, since the entry may have been emptied in between.
    LoadSound(request->Name, request->Flags, nullptr, &result);
    // A request is not handed back as pending; an unset outcome counts as a failed load.
    request->Outcome = result.outcome == LOAD_PENDING ? LOAD_FAILED : result.outcome;
    std::memcpy(request->FatalText, result.fatal, sizeof request->FatalText);
    HandBack(request);
}

void FreeRequests(LoadAsyncStruct* list) {
    while (list) {
        LoadAsyncStruct* next = list->Next;
        std::free(list);
        list = next;
    }
}

// Accepts null. It does not clear the caller's pointer, so a pointer that lives on has to be set
// to null by the caller.
void ReleaseBuffer(DirectSoundBuffer* buffer) {
    if (!buffer) return;
    buffer->Stop();
    buffer->Release();
}


}  // namespace

// ---- The device ----

uint8_t InitFX(int Stereo, int nBits, int Frequency, int nChannels) {
    if (FoundSound == 1) return 0;

    DirectSound* device = nullptr;
    HRESULT r = DirectSoundCreate(nullptr, &device, nullptr);
    if (r == DSERR_NODRIVER) return 0;
    if (r == DSERR_ALLOCATED) {
        Error("Sound device already allocated.\n");
        return 0;
    }
    if (r != DS_OK || !device) {
        if (device) device->Release();
        Error("Unknown sound device error.\n");
        return 0;
    }
    // Has to come before SetFormat below: DirectSound lets a program change the format of the
    // primary buffer only at a cooperative level above the normal one.
    device->SetCooperativeLevel(ghWndMain, DSSCL_EXCLUSIVE);

    DSBUFFERDESC description{};
    // The size and format fields stay zero, as DirectSound demands for a primary buffer; its
    // format is set separately afterwards.
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    DirectSoundBuffer* primary = nullptr;
    if (device->CreateSoundBuffer(&description, &primary, nullptr) != DS_OK || !primary) {
        if (primary) primary->Release();
        device->Release();
        Error("Could not create primary buffer.");
        return 0;
    }

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    // Stereo is used as the number of channels, 1 or 2, and not as a yes or no. With 2 channels,
    // 16 bits and 22050 Hz, a block is 16 / 8 * 2 = 4 bytes and a second is 88200 bytes.
    format.nChannels = static_cast<uint16_t>(Stereo);
    format.nSamplesPerSec = static_cast<uint32_t>(Frequency);
    format.wBitsPerSample = static_cast<uint16_t>(nBits);
    format.nBlockAlign = static_cast<uint16_t>(nBits / 8 * Stereo);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    if (primary->SetFormat(&format) != DS_OK) {
        // No sound; the device is let go so that a later start can have it.
        primary->Release();
        device->Release();
        return 0;
    }

    std::lock_guard<std::mutex> guard(MyEvent);
    lpDirectSound = device;
    PrimaryBuffer = primary;
    VCha = nullptr;
    // At least 1, because UpdateFX compares its count with this limit only after a channel may
    // have been taken. With a limit of 0 the count could step past it and never match.
    MaxFXChannels = nChannels < 1 ? 1 : nChannels;
    FoundSound = 1;
    return 1;
}

void SetSoundCoopLevel(int HighLevel) {
    if (!FoundSound) return;
    lpDirectSound->SetCooperativeLevel(ghWndMain, HighLevel ? DSSCL_EXCLUSIVE : DSSCL_NORMAL);
}

void RestoreFX() {
    // No loader may still be using the table or the device.
    JoinAllThreads();
    if (FoundSound != 1) return;
    // Channels go first, since they point to table entries and hold duplicates of their buffers.
    // The table, the primary buffer and at last the device follow. The lock is not needed here, as
    // the loader threads have been joined.
    while (VCha) {
        ChannelStruct* c = VCha;
        VCha = c->Next;
        ReleaseBuffer(c->DupBuffer);
        std::free(c);
    }
    for (int i = 0; i < SMax; ++i) {
        ReleaseBuffer(Sounds[i]->Buffer);
        std::free(Sounds[i]);
    }
    std::free(Sounds);
    Sounds = nullptr;
    SMax = 0;
    // Loads not yet answered refer to the table just released.
    FreeRequests(PlayAsync);
    PlayAsync = nullptr;
    ReleaseBuffer(PrimaryBuffer);
    PrimaryBuffer = nullptr;
    lpDirectSound->Release();
    lpDirectSound = nullptr;
    FoundSound = 0;
}

// ---- Sounds and channels ----

int LoadFX(const char* fileName, uint32_t flags) {
    LoadResult result;
    int inx = LoadSound(fileName, flags, nullptr, &result);
    if (result.outcome == LOAD_FATAL) {
        ReadingFile ownText(nullptr);  // a sound's text names its sound, not a file being read
        Error("%s", result.fatal);
        return -1;
    }
    return inx;
}

void PlayFX(const char* fileName, OrgProjectStruct* project, float Intensity, float HearDistance,
            uint8_t Flags) {
    if (!project) return;
    // Tested before FoundSound on purpose: without a device the request still runs, comes back as
    // LOAD_NODEVICE, and the game gets its SoundReady call.
    if (InhibitAsync == 0 && (Flags & FX_ASYNC)) {
        AsyncLoadFX(fileName, project, Intensity, HearDistance, Flags);
        return;
    }
    if (!FoundSound) return;
    SoundStruct* sound = nullptr;
    LoadResult result;
    int inx = LoadSound(fileName, Flags, &sound, &result);
    if (result.outcome == LOAD_FATAL) {
        ReadingFile ownText(nullptr);  // a sound's text names its sound, not a file being read
        Error("%s", result.fatal);
        return;
    }
    if (inx < 0) return;
    // Only the main thread empties an entry that is in use, so this read is safe.
    if (!sound->Buffer) {
        Error("Trying to play sound with empty buffer.");
        return;
    }
    // A loop that this project already plays at the same intensity is not started twice, so a
    // caller may ask for it again and again. A different intensity, say 0.8 beside 0.5, adds a
    // second channel; HearDistance is not compared.
    if (sound->Flags & FX_LOOP)
        for (ChannelStruct* c = VCha; c; c = c->Next)
            if (c->Project == project && c->Sound == sound && c->Intensity == Intensity) return;
    AddVCha(sound, project, Intensity, HearDistance);
}

// Puts a new channel at the front of VCha, silent and not yet playing. Nothing is heard until
// UpdateFX has worked out its loudness and chosen it.
ChannelStruct* AddVCha(SoundStruct* sound, OrgProjectStruct* project, float Intensity,
                       float HearDistance) {
    if (!sound || !sound->Buffer) {
        Error("Sound buffer NULL in AddVCha().");
        return nullptr;
    }
    auto* c = static_cast<ChannelStruct*>(std::calloc(1, sizeof(ChannelStruct)));
    if (!c) {
        Error("Could not allocate single soundchannel!");
        return nullptr;
    }
    c->Project = project;
    c->Sound = sound;
    c->HearDistance = HearDistance;
    c->Intensity = Intensity;
    c->Volume = 0.0f;
    // The centre, where a fresh buffer stands. UpdatePanning reports only changes, so the stored
    // value has to agree with the buffer from the start.
    c->Panning = 0.5f;
    c->Playing = 0;
    c->SamplesPlayed = 0;
    // The channel's play position runs from this moment, whether or not it is given a playing
    // place.
    c->LastTime = GetExactTime();
    // The duplicate shares the sample memory of the sound's buffer but has its own position,
    // volume, pan and frequency, so one sound can play on several channels at once.
    HRESULT r = lpDirectSound->DuplicateSoundBuffer(sound->Buffer, &c->DupBuffer);
    if (r != DS_OK || !c->DupBuffer) {
        if (r == DSERR_ALLOCATED) std::printf("VCha Error:1\n");
        else if (r == DSERR_INVALIDCALL) std::printf("VCha Error:2\n");
        else if (r == DSERR_INVALIDPARAM) std::printf("VCha Error:3\n");
        else if (r == DSERR_OUTOFMEMORY) std::printf("VCha Error:4\n");
        else if (r == DSERR_UNINITIALIZED) std::printf("5\n");
        ReleaseBuffer(c->DupBuffer);
        std::free(c);
        Error("Cannot allocate virtual channel.");
        return nullptr;
    }
    // Starts as the sound's own rate, for UpdateDoppler to compare with and for
    // UpdateSamplesPlayed to count by before the first change.
    c->Frequency = 0;
    sound->Buffer->GetFrequency(&c->Frequency);
    c->Prev = nullptr;
    c->Next = VCha;
    if (VCha) VCha->Prev = c;
    VCha = c;
    return c;
}

// Unlinks and frees the channel; null is ignored. A loop over VCha has to read c->Next before it
// calls this.
void RemoveVCha(ChannelStruct* c) {
    if (!c) return;
    if (c->Prev) c->Prev->Next = c->Next;
    else if (VCha == c) VCha = c->Next;
    if (c->Next) c->Next->Prev = c->Prev;
    ReleaseBuffer(c->DupBuffer);
    // Kept aside because c is freed before the sound is looked at.
    SoundStruct* s = c->Sound;
    std::free(c);
    // A spoken line is let go with its last channel; it is read again next time.
    if (s && (s->Flags & FX_ASYNC)) {
        for (ChannelStruct* o = VCha; o; o = o->Next)
            if (o->Sound == s) return;
        // Loader threads search the table by Buffer, so emptying an entry needs the lock. No
        // channel refers to the sound any more, so the slot can be taken over by another one.
        std::lock_guard<std::mutex> guard(MyEvent);
        ReleaseBuffer(s->Buffer);
        s->Buffer = nullptr;
    }
}

// Removes the project's channels that play the named sound, or all channels of the project when
// fileName is null. The sounds themselves stay loaded, apart from FX_ASYNC ones, which RemoveVCha
// lets go with their last channel.
void StopFX(const char* fileName, OrgProjectStruct* project) {
    if (!FoundSound) return;
    // Every entry of that name counts, whatever its flags.
    for (ChannelStruct* c = VCha; c;) {
        ChannelStruct* next = c->Next;
        if (c->Project == project && (!fileName || NameEquals(c->Sound->Name, fileName))) RemoveVCha(c);
        c = next;
    }
}

void StopProjectSounds(OrgProjectStruct* project) { StopFX(nullptr, project); }

// ---- Asynchronous loads ----

void AsyncLoadFX(const char* fileName, OrgProjectStruct* project, float Intensity,
                 float HearDistance, uint8_t Flags) {
    auto* request = static_cast<LoadAsyncStruct*>(std::calloc(1, sizeof(LoadAsyncStruct)));
    if (!request) {
        Error("AsyncLoadFX() out of memory");
        return;
    }
    std::snprintf(request->Name, sizeof request->Name, "%s", fileName ? fileName : "");
    request->Flags = Flags;
    // The project is kept by index and looked up again when the request is answered, since it may
    // be gone by then.
    request->ProInx = project->ProInx;
    request->Intensity = Intensity;
    request->HearDistance = HearDistance;
    request->Outcome = LOAD_PENDING;
    // Without a thread the request goes straight onto the list as failed, so the game still gets
    // its answer at the next AnswerAsyncLoads.
    if (!StartThread(LoaderThread, request)) {
        std::printf("AsyncLoadFX(%s): no loader thread\n", request->Name);
        request->Outcome = LOAD_FAILED;
        HandBack(request);
    }
}

namespace {
void SoundReady(OrgProjectStruct* project, const char* name) {
    // The hook is optional. A null project tells it that the sound was not played for a project.
    if (gGameHooks.SoundReady) gGameHooks.SoundReady(project, name);
}
}  // namespace

// Empties PlayAsync and answers each request in turn, on the main thread. A fatal load ends the
// round, and the requests behind it are freed without an answer.
void AnswerAsyncLoads() {
    LoadAsyncStruct* list;
    {
        std::lock_guard<std::mutex> guard(MyEvent);
        // The whole list is detached under the lock and worked through without it. PlayFX below
        // takes the same lock when it loads, and a std::mutex locked twice by one thread would
        // hang.
        list = PlayAsync;
        PlayAsync = nullptr;
    }
    // The most recently finished first.
    while (list) {
        LoadAsyncStruct* r = list;
        list = r->Next;
        // An index out of range gives a null project.
        OrgProjectStruct* pro = r->ProInx >= 0 && r->ProInx < PMax ? Pro[r->ProInx] : nullptr;
        switch (r->Outcome) {
            case LOAD_NODEVICE:
                SoundReady(pro, r->Name);
                break;
            case LOAD_LOADED:
                if (pro && (pro->Flag & PRO_INUSE)) {
                    // The request still carries FX_ASYNC. Without this, PlayFX would start another
                    // loader thread for it and the sound would go round for ever without being
                    // played.
                    InhibitAsync = 1;
                    PlayFX(r->Name, pro, r->Intensity, r->HearDistance, r->Flags);
                    InhibitAsync = 0;
                    SoundReady(pro, r->Name);
                } else {
                    SoundReady(nullptr, r->Name);
                }
                break;
            case LOAD_FATAL: {
                // The text is copied to the stack because the request that holds it is freed
                // before Error is called.
                char text[sizeof r->FatalText];
                std::memcpy(text, r->FatalText, sizeof text);
                text[sizeof text - 1] = 0;
                ReadingFile ownText(nullptr);  // a sound's text names its sound, not a file being read
                std::free(r);
                FreeRequests(list);
                Error("%s", text);
                return;
            }
            default:
                SoundReady(nullptr, r->Name);
                break;
        }
        std::free(r);
    }
}

// ---- The preload list ----

void SaveFXList(const char* path) {
    std::vector<uint8_t> image;
    {
        std::lock_guard<std::mutex> guard(MyEvent);
        for (int i = 0; i < SMax; ++i) {
            const SoundStruct* s = Sounds[i];
            if (!s->Buffer) continue;
            image.insert(image.end(), s->Name, s->Name + std::strlen(s->Name) + 1);
            uint8_t flags[4];
            PutLE32(flags, s->Flags);
            image.insert(image.end(), flags, flags + 4);
        }
    }
    fs_ReplaceFile(path, image);
}

// Reads the records that SaveFXList writes and loads each sound. A list that cannot be opened is
// passed over, as preloading is optional. The first bad record ends the reading: records vary in
// length, so the start of the next one could not be found.
void LoadFXList(const char* path) {
    std::printf("preloading sounds...\n");
    std::fflush(stdout);
    FILE* fp = fs_fopen(path, "rb");
    if (!fp) return;
    for (;;) {
        // Kept only for the message about a bad record.
        long at = std::ftell(fp);
        int c = std::fgetc(fp);
        if (c == EOF) break;  // the end of the list
        // The name with its terminator, at most 63 characters.
        char name[kMaxNameLength + 1];
        size_t n = 0;
        const char* bad = nullptr;
        for (;;) {
            if (c == EOF) {
                bad = "ends inside its name";
                break;
            }
            if (c == 0) break;
            // Reached only with another character in hand. A name of exactly 63 characters
            // followed by its terminator therefore passes, and n never goes beyond the last
            // element of name.
            if (n == kMaxNameLength) {
                bad = "has a name longer than 63 characters";
                break;
            }
            name[n++] = static_cast<char>(c);
            c = std::fgetc(fp);
        }
        name[n] = 0;
        uint32_t flags = 0;
        if (!bad && n == 0) bad = "has an empty name";
        // Each check runs only while bad is null, so the first fault found is the one reported,
        // and no flags are read after a broken name.
        if (!bad && !ReadLE32(fp, &flags)) bad = "ends inside its flags";
        // LoadSound keeps only the low byte, so higher bits would be lost without notice.
        if (!bad && flags > 0xFF) bad = "has flags above 0xff";
        if (bad) {
            std::printf("preload: %s: the record at offset %ld %s, preloading ends\n", path, at, bad);
            std::fflush(stdout);
            break;
        }
        std::printf("preload: %s flags=%x ... ", name, flags);
        std::fflush(stdout);
        LoadFX(name, flags);
        std::printf("ok\n");
        std::fflush(stdout);
    }
    std::fclose(fp);
}

// Returns the playing time in units of 1/36.4 second, rounded down, or 0 when the file cannot be
// measured. 88200 bytes at 44100 bytes per second last 2 seconds and give 72.
uint32_t CheckWAVLength(const char* fileName) {
    if (!fileName) return 0;
    if (std::strlen(fileName) > 99) {
        Error("CheckWAVLength() filename too long!");
        return 0;
    }
    uint32_t bytes = 0;
    WAVEFORMATEX* format = nullptr;
    if (LoadWaveInfo(fileName, &bytes, &format) != WAVE_OK) return 0;
    // Bytes over bytes per second: the same length whatever the sample size.
    uint32_t byteRate = format->nSamplesPerSec * format->nBlockAlign;
    std::free(format);
    if (byteRate == 0) return 0;
    return static_cast<uint32_t>(static_cast<double>(bytes) * 36.4 / byteRate);
}

// ---- The looping sounds of a save game ----

void SaveAllLoopingSounds(FILE* fp) {
    long start = std::ftell(fp);
    WriteLE32(fp, 0);
    uint32_t n = 0;
    for (ChannelStruct* c = VCha; c; c = c->Next) {
        const SoundStruct* s = c->Sound;
        if (!(s->Flags & FX_LOOP)) continue;
        // The reference slots of the record stay 0.
        uint8_t r[kLoopRecordSize] = {};
        // Little-endian fields at fixed offsets: the project index at 0, the name at 2 to 65, the
        // flags at 67, the reach at 86 and the intensity at 94. LoadAllLoopingSounds reads just
        // these five, so their places must not move.
        PutLE16(r + 0, static_cast<uint32_t>(c->Project->ProInx) & 0xFFFF);
        std::memcpy(r + 2, s->Name, sizeof s->Name);
        r[66] = s->NrChannelsPlaying;
        r[67] = s->Flags;
        r[68] = s->BytesPerSample;
        PutLE32(r + 70, s->Samples);
        PutLEFloat(r + 86, c->HearDistance);
        PutLEFloat(r + 90, c->Volume);
        PutLEFloat(r + 94, c->Intensity);
        PutLEFloat(r + 98, c->Panning);
        PutLE32(r + 102, c->Frequency);
        PutLE32(r + 106, c->SamplesPlayed);
        PutLEFloat(r + 110, static_cast<float>(c->LastTime));
        r[114] = c->Playing;
        std::fwrite(r, 1, sizeof r, fp);
        std::printf("SaveGame:Sound %s Pro[%d] %f,%f,%d\n", s->Name, c->Project->ProInx, c->Intensity,
                    c->HearDistance, s->Flags);
        ++n;
    }
    std::fseek(fp, start, SEEK_SET);
    WriteLE32(fp, n);
    std::fseek(fp, 0, SEEK_END);
    std::printf("SaveGame: Saved %d looping sounds!\n", static_cast<int>(n));
}

// Starts the saved loops again through PlayFX. Volume, panning and rate are not taken from the
// records; UpdateFX works them out afresh from where the projects stand.
void LoadAllLoopingSounds(FILE* fp, const char* fileName) {
    uint32_t count;
    if (!ReadLE32(fp, &count)) {
        Error("LoadAllLoopingSounds() %s ends before the looping sounds", fileName);
        return;
    }
    long here = std::ftell(fp);
    std::fseek(fp, 0, SEEK_END);
    long end = std::ftell(fp);
    std::fseek(fp, here, SEEK_SET);
    uint64_t left = end > here ? static_cast<uint64_t>(end - here) : 0;
    // Dividing the bytes left avoids an overflow that multiplying a damaged count could cause.
    // With 300 bytes left, at most 300 / 130 = 2 records are accepted.
    if (count > left / kLoopRecordSize) {
        Error("LoadAllLoopingSounds() %s: %u looping sounds do not fit in the %llu bytes left", fileName, count,
              static_cast<unsigned long long>(left));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t r[kLoopRecordSize];
        if (std::fread(r, 1, sizeof r, fp) != sizeof r) {
            Error("LoadAllLoopingSounds() %s ends inside looping sound %u", fileName, i);
            return;
        }
        int proInx = static_cast<int>(GetLE16(r + 0));
        char name[64];
        std::memcpy(name, r + 2, sizeof name);
        // The name is used as a C string from here on, so a terminator has to lie within its 64
        // bytes.
        if (!std::memchr(name, 0, sizeof name)) {
            Error("LoadAllLoopingSounds() the name of looping sound %u is not terminated (%s)", i, fileName);
            return;
        }
        uint8_t flags = r[67];
        float hearDistance = GetLEFloat(r + 86);
        float intensity = GetLEFloat(r + 94);
        std::printf("LoadGame:Sound %s Pro[%d] %f,%f,%d\n", name, proInx, intensity, hearDistance, flags);
        // The index comes from 16 unsigned bits and cannot be negative, so the upper bound is
        // enough. An empty project slot is harmless, as PlayFX ignores a null project.
        if (proInx >= PMax) {
            Error("LoadAllLoopingSounds() project index %d of looping sound %u out of range, PMax=%d (%s)",
                  proInx, i, PMax, fileName);
            return;
        }
        // Loudness and reach as a sound is played with: finite, and never beyond the world.
        for (float f : {intensity, hearDistance})
            if (!std::isfinite(f) || std::fabs(f) > 1.0e7f) {
                Error("LoadAllLoopingSounds() %s: looping sound %u (%s) has a loudness %g and reach %g, out of range",
                      fileName, i, name, intensity, hearDistance);
                return;
            }
        PlayFX(name, Pro[proInx], intensity, hearDistance, flags);
    }
    // Spoken lines are not taken over from a save game.
    for (ChannelStruct* c = VCha; c;) {
        ChannelStruct* next = c->Next;
        if (c->Sound->Flags & FX_ASYNC) RemoveVCha(c);
        c = next;
    }
}

// ---- The channel update ----

int32_t RealVolume(float volume) {
    // Written as a negated comparison so that a NaN also ends up silent. Just above the limit the
    // formula gives about -9965, so it stays above DSBVOLUME_MIN, which is -10000.
    if (!(volume > 0.001f)) return DSBVOLUME_MIN;
    // log2 directly, so that every halving is exactly 1000 (10 dB).
    return static_cast<int32_t>(1000.0 * std::log2(static_cast<double>(volume)));
}

// Turns a panning of 0 (left) to 1 (right) into DirectSound's hundredths of a decibel. 0.5 gives
// 0, 0.75 gives 415 and 0.25 gives -415. The limit of 0.499 holds the result within 997 either
// way, so the far side is damped by about 10 dB and not muted.
int32_t RealPan(float pan) {
    float x = Limit(pan - 0.5f, -0.499f, 0.499f, 0.0f);
    double r = x >= 0 ? -1000.0 * std::log2(1.0 - static_cast<double>(x))
                      : 1000.0 * std::log2(1.0 + static_cast<double>(x));
    return static_cast<int32_t>(r);
}

// Works out the loudness from the distance and returns 1 if it changed. It falls with the square
// of the remaining share of the range: HearDistance 2 gives a range of 16000, so at distance 8000
// the share is 0.5 and the loudness 0.25 times Intensity.
uint8_t UpdateVolume(ChannelStruct* c) {
    if (!c) {
        Error("Channel NULL in UpdateVolume().");
        return 0;
    }
    if (!c->Project) {
        Error("Project NULL in UpdateVolume().");
        return 0;
    }
    float range = c->HearDistance * 8000.0f;
    const VertexStruct& p = c->Project->Position;
    float x = p.PX, y = p.PY, z = p.PZ;
    float v;
    // A cheap test against a box, which spares the square root for sources that are far off.
    if (std::fabs(x) > range || std::fabs(z) > range || std::fabs(y) > range) {
        v = 0.0f;
    } else {
        float d = std::sqrt(x * x + y * y + z * z);
        v = (range - d) / range;
        // In the corners of the box the distance still exceeds the range. At 0.9 of the range on
        // all three axes the share is about -0.56, and squaring it would make the sound audible
        // again.
        if (v < 0.0f) v = 0.0f;
        else v = v * v * c->Intensity;
    }
    // An Intensity above 1 makes the sound stay at full loudness further out: with 4 it does so up
    // to half the range. A range of 0 with the source at distance 0 gives 0 / 0, a NaN, which
    // becomes silence.
    v = Limit(v, 0.0f, 1.0f, 0.0f);
    if (v != c->Volume) {
        c->Volume = v;
        return 1;
    }
    return 0;
}

// Takes the cosine between the direction to the source and the camera's Right vector and maps
// -1..1 to 0..1. A source 30 degrees to the right of straight ahead gives 0.5 and so a panning of
// 0.75. Returns 1 if the value changed.
uint8_t UpdatePanning(ChannelStruct* c) {
    if (!c) {
        Error("Channel NULL in UpdatePanning().");
        return 0;
    }
    if (!c->Project) {
        Error("Project NULL in UpdatePanning().");
        return 0;
    }
    const OrgProjectStruct* camera = Pro[0];
    float dx = c->Project->Position.RX - camera->Position.RX;
    float dy = c->Project->Position.RY - camera->Position.RY;
    float dz = c->Project->Position.RZ - camera->Position.RZ;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    float p = 0.5f;
    // A source exactly at the camera has no direction; it stays in the centre and the division is
    // avoided.
    if (length != 0.0f) {
        float s = dx / length * camera->Right.RX + dy / length * camera->Right.RY +
                  dz / length * camera->Right.RZ;
        s = Limit(s, -1.0f, 1.0f, 0.0f);
        p = (s + 1.0f) * 0.5f;
    }
    if (p != c->Panning) {
        c->Panning = p;
        return 1;
    }
    return 0;
}

// Works out the playing rate from the sound's own rate, the closing speed k and the engine factor
// q, and returns 1 if it changed. A sound of 22050 Hz with k = 0 and q = 1.75 gives 38587.
uint8_t UpdateDoppler(ChannelStruct* c) {
    if (!c) {
        Error("Channel NULL in UpdateDoppler().");
        return 0;
    }
    if (!c->Project) {
        Error("Project NULL in UpdateDoppler().");
        return 0;
    }
    const OrgProjectStruct* camera = Pro[0];
    const OrgProjectStruct* pro = c->Project;
    float dx = pro->Position.RX - camera->Position.RX;
    float dy = pro->Position.RY - camera->Position.RY;
    float dz = pro->Position.RZ - camera->Position.RZ;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    float k = 0.0f;
    if (length != 0.0f) {
        // Positive while camera and source come closer.
        float closing = (camera->Speed.RX - pro->Speed.RX) * dx + (camera->Speed.RY - pro->Speed.RY) * dy +
                        (camera->Speed.RZ - pro->Speed.RZ) * dz;
        // Dividing by the length leaves the part of the relative speed along the line between the
        // two. A closing speed of 10 raises the rate by about 6 percent.
        k = closing / length * 0.006066666666666666f;
        k = Limit(k, -1.0f, 1.0f, 0.0f);
    }
    float q = 1.0f;
    if ((c->Sound->Flags & FX_ENGINEPITCH) && pro->MaximumPower > 0.0f) {
        float speed = std::sqrt(pro->Speed.RX * pro->Speed.RX + pro->Speed.RY * pro->Speed.RY +
                                pro->Speed.RZ * pro->Speed.RZ);
        float s = Limit(speed / pro->MaximumPower * pro->DragInDof, 0.0f, 1.0f, 0.0f);
        // With s = 0.5 and PartOfPower = 0.5 the factor is 1.75; with both at 0 it is 1 and the
        // pitch stays as recorded.
        q = std::fabs(s + pro->PartOfPower) * 0.75f + 1.0f;
        if (std::isnan(q)) q = 1.0f;
    }
    if (!c->Sound->Buffer) {
        Error("Buffer NULL in UpdateDoppler().");
        return 0;
    }
    uint32_t base = 0;
    // Read from the sound's own buffer, whose rate is not changed here. Reading the duplicate's
    // rate would build each shift upon the last one.
    c->Sound->Buffer->GetFrequency(&base);
    float f = std::trunc((k + 1.0f) * static_cast<float>(base) * q);
    f = Limit(f, 2000.0f, 100000.0f, 2000.0f);
    uint32_t rate = static_cast<uint32_t>(f);
    if (rate != c->Frequency) {
        c->Frequency = rate;
        return 1;
    }
    return 0;
}

// Moves the channel's position on by the time passed, counted in bytes. It also runs for channels
// without a playing place, so such a channel later starts where it would have been by then.
void UpdateSamplesPlayed(ChannelStruct* c) {
    if (!c) {
        Error("Channel NULL in UpdateSamplesPlayed().");
        return;
    }
    if (c->Sound->Flags & FX_LOOP) {
        // A loop has no end to reach, so its position is not tracked.
        c->SamplesPlayed = 1;
        return;
    }
    // Whole sample frames at the current rate; the part of a frame left over is
    // counted at the next update.
    double now = GetExactTime();
    // If the clock went back, or no rate is known, counting starts afresh from now.
    if (now < c->LastTime || c->Frequency == 0) {
        c->LastTime = now;
        return;
    }
    // At 22050 Hz, 0.01 seconds are 220.5 frames, of which 220 are counted; with a BlockAlign of 2
    // that is 440 bytes. LastTime then moves on by 220 / 22050 seconds only, which leaves the half
    // frame for the next call.
    double frames = std::floor((now - c->LastTime) * c->Frequency);
    if (frames <= 0.0) return;
    uint32_t align = c->Sound->BlockAlign ? c->Sound->BlockAlign : 1;
    double bytes = static_cast<double>(c->SamplesPlayed) + frames * align;
    // Held at the length of the sound, which UpdateFX takes as the sign that it is over.
    c->SamplesPlayed = bytes >= c->Sound->Samples ? c->Sound->Samples : static_cast<uint32_t>(bytes);
    c->LastTime += frames / c->Frequency;
}

// Returns 1 if a goes before b: the louder one, or at equal loudness, when neither loops, the one
// that has played less. Equal channels give 0 both ways, which keeps SortVCha stable.
uint8_t ChannelPriority(ChannelStruct* a, ChannelStruct* b) {
    if (a->Volume > b->Volume) return 1;
    if (a->Volume == b->Volume && a->SamplesPlayed < b->SamplesPlayed && !(a->Sound->Flags & FX_LOOP) &&
        !(b->Sound->Flags & FX_LOOP))
        return 1;
    return 0;
}

void SortVCha() {
    if (!VCha) return;
    // Stable insertion: each channel moves in front of the run before it that it
    // goes before.
    for (ChannelStruct* c = VCha->Next; c;) {
        ChannelStruct* next = c->Next;
        if (!c->Project) {
            Error("Project NULL in SortVCha()");
            return;
        }
        ChannelStruct* target = nullptr;
        // Everything before c is already in order, so the walk back can stop at the first channel
        // that c does not go before. With loudness 0.8, 0.3, 0.5 the last one stops behind 0.8 and
        // is put in front of 0.3.
        for (ChannelStruct* p = c->Prev; p && ChannelPriority(c, p); p = p->Prev) target = p;
        if (target) {
            // c->Prev cannot be null here, since a target was found before c.
            c->Prev->Next = c->Next;
            if (c->Next) c->Next->Prev = c->Prev;
            c->Prev = target->Prev;
            c->Next = target;
            if (target->Prev) target->Prev->Next = c;
            else VCha = c;
            target->Prev = c;
        }
        c = next;
    }
}

// Mutes the buffers that are playing but leaves them running and c->Volume as it is. The next full
// UpdateFX sets their volume again, so the silence lasts only while those updates stay away.
void SilenceGame() {
    if (!FoundSound) return;
    for (ChannelStruct* c = VCha; c; c = c->Next)
        if ((c->Playing & CHANNEL_PLAYS) && c->DupBuffer->SetVolume(DSBVOLUME_MIN) != DS_OK) {
            Error("Volume in UpdateSoundChannels().");
            return;
        }
}

// One round of the channel update: answer finished loads, drop channels that are over, sort,
// choose who may play, then stop, start and adjust the buffers. The order matters, as each step
// relies on the values left by the one before.
void UpdateFX() {
    if (DoNotPlayAnySounds) return;
    AnswerAsyncLoads();
    if (!FoundSound) return;

    // Loudness; channels that are over go.
    for (ChannelStruct* c = VCha; c;) {
        // Read first, because c may be freed below.
        ChannelStruct* next = c->Next;
        if (!c->Sound || !c->Sound->Buffer) {
            Error("Channel->Sound has no Buffer in UpdateFX().");
            return;
        }
        UpdateVolume(c);
        bool loops = (c->Sound->Flags & FX_LOOP) != 0;
        // A one-shot sound out of earshot is dropped for good, even if its source comes closer
        // later. A loop stays in the list and can be heard again.
        if (!loops && c->Volume == 0.0f) {
            RemoveVCha(c);
        } else {
            UpdateSamplesPlayed(c);
            if (!loops && c->SamplesPlayed >= c->Sound->Samples) {
                RemoveVCha(c);
            } else if (!c->Project) {
                Error("VCha has no project in UpdateFX().");
                return;
            } else if (!(c->Project->Flag & PRO_INUSE)) {
                RemoveVCha(c);
            }
        }
        c = next;
    }

    SortVCha();
    for (ChannelStruct* c = VCha; c; c = c->Next) {
        // Both are counted afresh in each round. CHANNEL_PLAYS is left alone, as it tells which
        // buffers are running from the round before.
        c->Sound->NrChannelsPlaying = 0;
        c->Playing &= static_cast<uint8_t>(~CHANNEL_CHOSEN);
    }

    // Pass r takes the (r+1)-th loudest channel of every sound, until the
    // hardware channels are taken or a pass finds nothing.
    int chosen = 0;
    bool full = false;
    for (int r = 0; !full; ++r) {
        int before = chosen;
        for (ChannelStruct* c = VCha; c; c = c->Next) {
            // Taking a channel raises its sound's count to r + 1, so further channels of that
            // sound wait for the next pass. With two places and loudness A 0.9, A 0.8, B 0.5, the
            // choice is A 0.9 and B 0.5, so one sound cannot crowd out the others.
            if (c->Sound->NrChannelsPlaying == r && !(c->Playing & CHANNEL_CHOSEN) && c->Volume > 0.0f) {
                c->Playing |= CHANNEL_CHOSEN;
                ++c->Sound->NrChannelsPlaying;
                ++chosen;
            }
            if (chosen == MaxFXChannels) {
                full = true;
                break;
            }
        }
        // Without this the passes would go on for ever when there are fewer audible channels than
        // places.
        if (chosen == before) break;
    }

    for (ChannelStruct* c = VCha; c; c = c->Next) {
        // A channel that loses its place stays in the list and its position runs on, so it can
        // take up again at the right spot.
        if (!(c->Playing & CHANNEL_CHOSEN) && (c->Playing & CHANNEL_PLAYS)) {
            if (c->DupBuffer->Stop() != DS_OK) {
                Error("Could not stop channel.");
                return;
            }
            c->Playing &= static_cast<uint8_t>(~CHANNEL_PLAYS);
        } else if ((c->Playing & CHANNEL_CHOSEN) && !(c->Playing & CHANNEL_PLAYS) && c->Volume > 0.0f) {
            uint32_t looping = (c->Sound->Flags & FX_LOOP) ? DSBPLAY_LOOPING : 0;
            // SetCurrentPosition takes a byte offset, which is what SamplesPlayed holds.
            if (c->DupBuffer->SetCurrentPosition(c->SamplesPlayed) != DS_OK ||
                c->DupBuffer->Play(0, 0, looping) != DS_OK) {
                Error("Could not play channel.");
                return;
            }
            c->Playing |= CHANNEL_PLAYS;
        }
        if (c->Playing & CHANNEL_PLAYS) {
            if (c->DupBuffer->SetVolume(RealVolume(c->Volume)) != DS_OK) {
                Error("Volume in UpdateSoundChannels().");
                return;
            }
            // Rate and pan are sent only when they change. Both are worked out only for playing
            // channels, so the stored values keep matching what the duplicate buffer was last
            // given.
            if (UpdateDoppler(c) && c->DupBuffer->SetFrequency(c->Frequency) != DS_OK) {
                Error("Frequency in UpdateSoundChannels().");
                return;
            }
            if (UpdatePanning(c) && c->DupBuffer->SetPan(RealPan(c->Panning)) != DS_OK) {
                Error("Pan in UpdateSoundChannels().");
                return;
            }
        }
    }
}
