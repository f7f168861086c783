/*
 * Serves the Windows multimedia calls on top of audiomix: buffered RIFF file reading, a CD player
 * whose tracks are WAV files, and a volume mixer. The CD part reads through the mmio part: opening
 * the device scans the track headers, playing loads the wanted samples into segments, and the
 * voice mixes them until it raises a flag that CdPump turns into a window message. Once the voice
 * is added to audiomix, its state is touched only under audiomix::Lock(). A caller must open the
 * device and set the TMSF time format before it can play. Volumes set through the mixer calls
 * become group gains and outlive the mixer handle.
 */
#include "platform/mmsystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/audiomix.h"
#include "platform/fs.h"
#include "platform/bytes.h"
#include "platform/names.h"

namespace {

// Open files, mixer handles and the CD device together; each open adds one and each close takes
// one away, so a test can find a leak.
std::atomic<int> liveObjects{0};


// The error each step is to report, indexed by MmioFailStep. Zero, the starting value, lets the
// step run as usual.
std::atomic<MMRESULT> mmioFailures[MMIOFAIL_STEP_COUNT];

}  // namespace

// ---- Multimedia file I/O ----

// A file read through a buffer: the buffer holds `valid` bytes of the file from
// bufferOffset on, and the read position is bufferOffset + next.
struct MmioFile {
    // Owned: opened by mmioOpen and closed by mmioClose, which also deletes this object.
    FILE* file = nullptr;
    // Sized once in mmioOpen and not resized afterwards, because callers of mmioGetInfo hold raw
    // pointers into it.
    std::vector<char> buffer;
    int64_t bufferOffset = 0;
    int32_t valid = 0;
    // Stays within 0 to valid. When it equals valid the buffer is used up and the next read has to
    // refill it.
    int32_t next = 0;
    // Taken when the file is opened; seeks from the end count from it.
    int64_t fileSize = 0;

    // Holds for an empty buffer too: after a seek outside the buffer, valid and next are 0 and
    // bufferOffset alone is the position.
    int64_t Position() const { return bufferOffset + next; }
    // Replaces the buffer with the bytes from `at` on. The state is set before the file is
    // touched, so a failure leaves an empty buffer whose Position() is still `at`. The end of the
    // file is no failure: it returns true with valid at 0.
    bool Fill(int64_t at) {
        bufferOffset = at;
        next = 0;
        valid = 0;
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return false;
        size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        if (std::ferror(file)) return false;
        valid = static_cast<int32_t>(n);
        return true;
    }
    // Describes the buffer to a caller that reads from it directly. With bufferOffset 8192, valid
    // 4096 and next 100, pchNext is 100 bytes in, lBufOffset is 8192 and lDiskOffset, where the
    // next bytes come from, is 12288.
    void FillInfo(MMIOINFO* info) {
        std::memset(info, 0, sizeof *info);
        info->cchBuffer = static_cast<int32_t>(buffer.size());
        info->pchBuffer = buffer.data();
        info->pchNext = buffer.data() + next;
        info->pchEndRead = buffer.data() + valid;
        info->lBufOffset = static_cast<int32_t>(bufferOffset);
        info->lDiskOffset = static_cast<int32_t>(bufferOffset + valid);
        info->hmmio = this;
    }
    // Takes the read position from a caller's copy of the buffer state.
    bool TakeNext(const MMIOINFO* info) {
        // The pointer must lie in the valid bytes; one exactly at their end is accepted, as that
        // is where a caller stands who has read everything. A refused state leaves the read
        // position as it was.
        if (info->pchBuffer != buffer.data() || info->pchNext < buffer.data() ||
            info->pchNext > buffer.data() + valid)
            return false;
        next = static_cast<int32_t>(info->pchNext - buffer.data());
        return true;
    }
};

// Opens a file for reading only; any flag beyond MMIO_READ and MMIO_ALLOCBUF is refused. The
// reason for a failure goes to info->wErrorRet when the caller passed an info, which may be null.
HMMIO mmioOpen(const char* fileName, MMIOINFO* info, uint32_t flags) {
    auto fail = [&](MMRESULT why) -> HMMIO {
        if (info) info->wErrorRet = why;
        return nullptr;
    };
    if (!fileName || (flags & ~MMIO_ALLOCBUF) != MMIO_READ) return fail(MMSYSERR_INVALFLAG);
    FILE* f = fs_fopen(fileName, "rb");
    // errno is read straight after the open, before another call can change it.
    if (!f) return fail(errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
    struct stat st;
    // A directory can be opened for reading on some systems, so the kind of file is checked on the
    // open handle.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return fail(MMIOERR_CANNOTOPEN);
    }
    auto* h = new MmioFile;
    h->file = f;
    h->fileSize = st.st_size;
    // The caller's buffer size counts only when positive; zero or less falls back to the default,
    // so the buffer is never empty. Fill needs that, since reading into an empty buffer would look
    // like the end of the file.
    int32_t size = info && info->cchBuffer > 0 ? info->cchBuffer : MMIO_DEFAULTBUFFER;
    h->buffer.resize(static_cast<size_t>(size));
    if (info) info->wErrorRet = MMSYSERR_NOERROR;
    ++liveObjects;
    return h;
}

// Frees the handle, so it and any buffer pointers got from mmioGetInfo are dead afterwards.
MMRESULT mmioClose(HMMIO h, uint32_t) {
    if (!h) return MMSYSERR_INVALHANDLE;
    std::fclose(h->file);
    delete h;
    --liveObjects;
    return MMSYSERR_NOERROR;
}

// Copies up to count bytes, refilling the buffer as often as needed. Returns fewer at the end of
// the file and 0 when already there. A read error gives -1 even if earlier bytes were copied to
// out.
int32_t mmioRead(HMMIO h, char* out, int32_t count) {
    if (!h || count < 0 || (count > 0 && !out)) return -1;
    int32_t done = 0;
    while (done < count) {
        // With a 4096-byte buffer and next at 4000, a read of 200 takes 96 bytes, refills from the
        // position just reached, then takes 104 more.
        if (h->next == h->valid) {
            if (!h->Fill(h->Position())) return -1;
            if (h->valid == 0) break;
        }
        int32_t n = std::min(count - done, h->valid - h->next);
        std::memcpy(out + done, h->buffer.data() + h->next, static_cast<size_t>(n));
        h->next += n;
        done += n;
    }
    return done;
}

// Returns the new position, or -1 with the old position kept. Positions above INT32_MAX are
// refused because the result is a signed 32-bit number.
int32_t mmioSeek(HMMIO h, int32_t offset, int origin) {
    if (!h) return -1;
    if (mmioFailures[MMIOFAIL_SEEK]) return -1;
    // An unknown origin yields -1, which the next line refuses; the three real bases are never
    // negative.
    int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? h->Position() : origin == SEEK_END ? h->fileSize : -1;
    if (base < 0) return -1;
    int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    // A target inside the buffer, or just at its end, only moves next and keeps the bytes already
    // read.
    if (target >= h->bufferOffset && target <= h->bufferOffset + h->valid) {
        h->next = static_cast<int32_t>(target - h->bufferOffset);
    } else {
        // Otherwise the buffer is only marked empty at the target and the file is not touched
        // until the next read. A target past the end of the file is therefore accepted here, and
        // reading there returns 0 bytes.
        h->bufferOffset = target;
        h->valid = 0;
        h->next = 0;
    }
    return static_cast<int32_t>(target);
}

namespace {

// Reads a chunk header at the current position, and the type of a form or list.
bool ReadChunkHeader(HMMIO h, MMCKINFO* chunk) {
    char header[8];
    if (mmioRead(h, header, 8) != 8) return false;
    chunk->ckid = GetLE32(header);
    chunk->cksize = GetLE32(header + 4);
    // Taken before the form type is read, so for RIFF and LIST the data, like cksize, includes the
    // four type bytes. A RIFF header at 0 gives 8 here and leaves the position at 12, on the first
    // inner chunk.
    chunk->dwDataOffset = static_cast<uint32_t>(h->Position());
    chunk->fccType = 0;
    chunk->dwFlags = 0;
    if (chunk->ckid == FOURCC_RIFF || chunk->ckid == FOURCC_LIST) {
        char type[4];
        if (mmioRead(h, type, 4) != 4) return false;
        chunk->fccType = GetLE32(type);
    }
    return true;
}

// Where the next chunk starts: RIFF pads odd-sized data with one byte that cksize does not count.
// Data at 20 ends at 36 for size 16, and at 26 for size 5. The sum is 64-bit so that a huge size
// cannot wrap round to an earlier place.
int64_t ChunkEnd(const MMCKINFO& chunk) {
    return static_cast<int64_t>(chunk.dwDataOffset) + chunk.cksize + (chunk.cksize & 1);
}

}  // namespace

// With flags 0, reads whatever header is at the current position. Otherwise it walks forward,
// chunk by chunk, to the one wanted; the caller puts the wanted ckid, or the fccType for a RIFF or
// LIST search, in *chunk beforehand. On success the position is at the chunk's data, past the type
// for RIFF and LIST. A failed search leaves the position where it stopped.
MMRESULT mmioDescend(HMMIO h, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags) {
    if (!h || !chunk) return MMSYSERR_INVALPARAM;
    if (flags == 0) return ReadChunkHeader(h, chunk) ? MMSYSERR_NOERROR : MMIOERR_CHUNKNOTFOUND;
    FOURCC wantId = (flags & MMIO_FINDRIFF) ? FOURCC_RIFF : (flags & MMIO_FINDLIST) ? FOURCC_LIST : chunk->ckid;
    // The wanted values are copied out first, since *chunk is both the request and the result.
    FOURCC wantType = chunk->fccType;
    bool byType = (flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    // The parent's data end bounds the search, so that a chunk following the parent is not taken
    // for one of its children. Without a parent only the end of the file stops it.
    int64_t limit = parent ? static_cast<int64_t>(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    for (;;) {
        // A header takes 8 bytes; fewer left in the parent means no further chunk.
        if (h->Position() + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found;
        if (!ReadChunkHeader(h, &found)) return MMIOERR_CHUNKNOTFOUND;
        if (found.ckid == wantId && (!byType || found.fccType == wantType)) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        // The jump is counted from the chunk's own header, so the type bytes already read for a
        // RIFF or LIST do not matter. Its children are skipped, not searched.
        int64_t next = ChunkEnd(found);
        if (next > INT32_MAX || mmioSeek(h, static_cast<int32_t>(next), SEEK_SET) == -1)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

// Moves to just past the chunk, pad byte included, from wherever the position is; *chunk must be
// as mmioDescend filled it.
MMRESULT mmioAscend(HMMIO h, MMCKINFO* chunk, uint32_t) {
    if (!h || !chunk) return MMSYSERR_INVALPARAM;
    int64_t end = ChunkEnd(*chunk);
    if (end > INT32_MAX || mmioSeek(h, static_cast<int32_t>(end), SEEK_SET) == -1) return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

// Starts direct reading of the buffer. The caller moves pchNext itself, calls mmioAdvance when it
// reaches pchEndRead, and hands the final state back with mmioSetInfo; until then the handle does
// not know how far it has read.
MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, uint32_t) {
    if (!h || !info) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = mmioFailures[MMIOFAIL_GETINFO]) return r;
    h->FillInfo(info);
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, uint32_t) {
    if (!h || !info) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = mmioFailures[MMIOFAIL_SETINFO]) return r;
    return h->TakeNext(info) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

// Refills the buffer from the caller's position. Bytes between pchNext and pchEndRead are not
// lost, as they are read again from the file. At its end the call still succeeds, with pchNext
// equal to pchEndRead, which is how a caller sees that nothing is left.
MMRESULT mmioAdvance(HMMIO h, MMIOINFO* info, uint32_t flags) {
    if (!h || flags != MMIO_READ) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = mmioFailures[MMIOFAIL_ADVANCE]) return r;
    // The caller's progress must be taken over before the refill, because Position() depends on
    // it.
    if (info && !h->TakeNext(info)) return MMSYSERR_INVALPARAM;
    if (!h->Fill(h->Position())) return MMIOERR_CANNOTREAD;
    if (info) h->FillInfo(info);
    return MMSYSERR_NOERROR;
}

// Makes a step fail with result until MMSYSERR_NOERROR is set for it. A seek failure also reaches
// mmioDescend, mmioAscend and the CD track reading, which all go through mmioSeek; it shows there
// as -1, whatever the code.
void MmioFailForTest(MmioFailStep step, MMRESULT result) {
    if (step >= 0 && step < MMIOFAIL_STEP_COUNT) mmioFailures[step] = result;
}

// ---- The CD audio device ----

namespace {

// A track's audio: the sample bytes of its file from a start frame.
struct CdTrack {
    // False for a number without a file and for a file whose header cannot be used; playing cannot
    // start on such a track and passes over it later on.
    bool audio = false;
    std::string path;
    audiomix::PcmFormat format;
    uint32_t dataOffset = 0;
    // Sample frames, one sample for each channel, not the 75ths of a second that a TMSF position
    // counts.
    uint32_t frames = 0;
};

// A stretch of one track held in memory, so that mixing reads no files. It keeps its own format,
// as tracks may differ in rate.
struct CdSegment {
    std::vector<uint8_t> data;
    audiomix::PcmFormat format;
    uint32_t frames = 0;
};

// The disc playing from one position to another, segment after segment.
struct CdVoice : audiomix::Voice {
    std::vector<CdSegment> segments;
    // Below segments.size() whenever playing is true; Mix relies on that when it indexes.
    size_t current = 0;
    audiomix::Cursor cursor;
    bool playing = false;
    // Raised by Mix at the natural end of a play and lowered by CdPump when it has taken notice. A
    // stop does not raise it.
    bool ended = false;

    // Fills the output from the current segment and carries on into the next one within the same
    // call, so tracks follow each other without a gap.
    void Mix(float* out, int frames, uint32_t outRate, float gain) override {
        while (playing && frames > 0) {
            CdSegment& s = segments[current];
            int n = audiomix::MixPcm(s.data.data(), s.frames, s.format, s.format.rate, false, cursor,
                                     gain, gain, out, frames, outRate);
            // The output is interleaved stereo, so n frames are 2 * n floats.
            out += 2 * n;
            frames -= n;
            // The cursor holds whole frames in its upper 32 bits and the fraction below: a segment
            // of 3 frames ends at 3 << 32. Short of that, the output is what ran out, and the next
            // call goes on from here.
            if (cursor.position < (static_cast<uint64_t>(s.frames) << 32)) break;
            cursor.position = 0;
            if (++current == segments.size()) {
                playing = false;
                ended = true;
            }
        }
    }
};

struct CdDevice {
    MCIDEVICEID id = 0;
    // CdPlay accepts only TMSF, so MCI_SET has to change this before the first play.
    uint32_t timeFormat = MCI_FORMAT_MSF;
    std::vector<CdTrack> tracks;  // tracks[0] is track 1
    CdVoice voice;
    bool notifyPending = false;
    // Meaningful only while notifyPending is set.
    HWND notifyWindow = nullptr;
};

std::unique_ptr<CdDevice> cd;
// Counts up with each open, so the id of a closed device does not match one opened later.
MCIDEVICEID nextDeviceId = 1;

void Notify(HWND window, WPARAM code, MCIDEVICEID id) {
    if (window) PostMessage(window, MM_MCINOTIFY, code, static_cast<LPARAM>(id));
}

// Posts the end of a play that the mixer finished. Main thread.
void CdPump() {
    if (!cd) return;
    bool ended;
    {
        // The flag is taken and cleared in one locked step, so an end is reported once. The
        // message is posted after the lock is released.
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        ended = cd->voice.ended;
        cd->voice.ended = false;
    }
    if (ended && cd->notifyPending) {
        cd->notifyPending = false;
        Notify(cd->notifyWindow, MCI_NOTIFY_SUCCESSFUL, cd->id);
    }
}

// Reads a track file's format and where its sample bytes are.
bool ReadTrackHeader(CdTrack* track) {
    HMMIO h = mmioOpen(track->path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!h) return false;
    bool ok = false;
    MMCKINFO riff, fmt, data;
    char header[16];
    // The loop runs once; it lets every failed check break out to the single mmioClose below.
    do {
        if (mmioDescend(h, &riff, nullptr, 0) || riff.ckid != FOURCC_RIFF ||
            riff.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
            break;
        fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
        // Only the 16 bytes common to all WAV formats are read; a longer chunk is fine, a shorter
        // one is not.
        if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) || fmt.cksize < 16) break;
        if (mmioRead(h, header, 16) != 16) break;
        WAVEFORMATEX f{};
        f.wFormatTag = GetLE16(header);
        f.nChannels = GetLE16(header + 2);
        f.nSamplesPerSec = GetLE32(header + 4);
        f.nAvgBytesPerSec = GetLE32(header + 8);
        f.nBlockAlign = GetLE16(header + 12);
        f.wBitsPerSample = GetLE16(header + 14);
        if (!audiomix::IsPlayableFormat(f)) break;
        // Back to the first chunk after the form type, 12 in a file that starts with its RIFF
        // header, so the data chunk is found even when it stands before the format.
        if (mmioSeek(h, static_cast<int32_t>(riff.dwDataOffset + 4), SEEK_SET) == -1) break;
        data.ckid = mmioFOURCC('d', 'a', 't', 'a');
        if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK)) break;
        // A header may promise more data than the file holds; the smaller size counts. The
        // division below then drops an incomplete last frame: 1003 bytes of 4-byte frames make
        // 250.
        int64_t present = std::max<int64_t>(0, h->fileSize - data.dwDataOffset);
        int64_t bytes = std::min<int64_t>(data.cksize, present);
        track->format = audiomix::FromWaveFormat(f);
        track->dataOffset = data.dwDataOffset;
        track->frames = static_cast<uint32_t>(bytes / track->format.blockAlign());
        ok = true;
    } while (false);
    mmioClose(h, 0);
    return ok;
}

// Loads the frames from `from` up to but not including `to`, which must not be smaller. It is all
// or nothing: a short read is a failure.
bool ReadTrackFrames(const CdTrack& track, uint32_t from, uint32_t to, CdSegment* segment) {
    HMMIO h = mmioOpen(track.path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!h) return false;
    int frameBytes = track.format.blockAlign();
    segment->format = track.format;
    segment->frames = to - from;
    segment->data.resize(static_cast<size_t>(segment->frames) * frameBytes);
    int64_t at = static_cast<int64_t>(track.dataOffset) + static_cast<int64_t>(from) * frameBytes;
    bool ok = at <= INT32_MAX && mmioSeek(h, static_cast<int32_t>(at), SEEK_SET) != -1 &&
              mmioRead(h, reinterpret_cast<char*>(segment->data.data()),
                       static_cast<int32_t>(segment->data.size())) == static_cast<int32_t>(segment->data.size());
    mmioClose(h, 0);
    return ok;
}

// A TMSF position as a track number and a frame offset into that track's samples.
struct DiscPlace {
    uint32_t track;
    uint32_t frame;
};

// For track 2 at 1:02:00 and 44100 Hz the frame is 62 * 44100 = 2734200. A track number not on the
// disc gets rate 0 and so frame 0, which keeps the lookup in bounds; refusing the number is left
// to CdPlay.
DiscPlace FromTmsf(const CdDevice& d, uint32_t tmsf) {
    uint32_t t = MCI_TMSF_TRACK(tmsf);
    double seconds = MCI_TMSF_MINUTE(tmsf) * 60.0 + MCI_TMSF_SECOND(tmsf) + MCI_TMSF_FRAME(tmsf) / 75.0;
    uint32_t rate = t >= 1 && t <= d.tracks.size() ? d.tracks[t - 1].format.rate : 0;
    return {t, static_cast<uint32_t>(seconds * rate)};
}

// Only one CD device can be open at a time. The CDAUDIO folder stands for the disc: without it the
// drive is not ready, while an empty folder opens as a disc with no tracks.
MCIERROR CdOpen(uint32_t flags, MCI_OPEN_PARMS* p) {
    if (!p || !(flags & MCI_OPEN_TYPE) || !p->lpstrDeviceType) return MCIERR_MISSING_PARAMETER;
    if (!NameEquals(p->lpstrDeviceType, "cdaudio")) return MCIERR_INVALID_DEVICE_NAME;
    if (cd) return MCIERR_DEVICE_OPEN;
    struct stat st;
    if (::stat(fs_Resolve("CDAUDIO").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return MCIERR_DEVICE_NOT_READY;
    auto d = std::make_unique<CdDevice>();
    d->voice.group = audiomix::GROUP_CD;
    for (int n = 1; n <= 99; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "CDAUDIO\\track%02d.wav", n);
        // Gaps in the numbering are allowed. With only track02.wav and track05.wav, tracks has
        // five entries, and 1, 3 and 4 stay without audio, so the index always remains the track
        // number less one.
        if (!fs_Exists(name)) continue;
        d->tracks.resize(static_cast<size_t>(n));
        CdTrack& t = d->tracks[static_cast<size_t>(n - 1)];
        t.path = name;
        t.audio = ReadTrackHeader(&t);
    }
    d->id = nextDeviceId++;
    p->wDeviceID = d->id;
    cd = std::move(d);
    ++liveObjects;
    audiomix::SetMainThreadHook(CdPump);
    audiomix::OpenOutput();
    {
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        // audiomix gets a pointer into the device, so the voice is added once cd owns it and must
        // be removed before cd is reset.
        audiomix::AddVoice(&cd->voice);
    }
    if (flags & MCI_NOTIFY) Notify(p->dwCallback, MCI_NOTIFY_SUCCESSFUL, cd->id);
    return 0;
}

// Stops the play; a pending notification is answered as aborted unless quiet.
void CdStop(bool quiet) {
    {
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        audiomix::SyncLocked();
        // Set under the lock, so Mix is not in the middle of a segment. Clearing ended as well
        // keeps a play that has just finished from being reported after the stop.
        cd->voice.playing = false;
        cd->voice.ended = false;
    }
    if (cd->notifyPending && !quiet) Notify(cd->notifyWindow, MCI_NOTIFY_ABORTED, cd->id);
    cd->notifyPending = false;
}

// The order matters: the stop answers a pending notification while the device still exists, and
// the voice leaves audiomix before its memory is freed.
void CdClose(bool quiet) {
    CdStop(quiet);
    {
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        audiomix::RemoveVoice(&cd->voice);
    }
    cd.reset();
    --liveObjects;
    audiomix::CloseOutput();
}

// Checks the whole request and loads all its samples before it touches the current play, so a
// refused or failed request leaves that one running. Needs an open device, which mciSendCommand
// has checked.
MCIERROR CdPlay(uint32_t flags, MCI_PLAY_PARMS* p) {
    if (flags & MCI_WAIT) return MCIERR_UNSUPPORTED_FUNCTION;
    if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && !p) return MCIERR_MISSING_PARAMETER;
    if (!(flags & MCI_FROM)) return MCIERR_MISSING_PARAMETER;
    if (cd->timeFormat != MCI_FORMAT_TMSF) return MCIERR_UNSUPPORTED_FUNCTION;
    const uint32_t count = static_cast<uint32_t>(cd->tracks.size());
    DiscPlace from = FromTmsf(*cd, p->dwFrom);
    // Without MCI_TO the play runs to the end of the disc, written as the start of the track after
    // the last.
    DiscPlace to = (flags & MCI_TO) ? FromTmsf(*cd, p->dwTo) : DiscPlace{count + 1, 0};
    if (from.track < 1 || from.track > count) return MCIERR_OUTOFRANGE;
    const CdTrack& first = cd->tracks[from.track - 1];
    if (!first.audio) return MCIERR_HARDWARE;  // a data track
    if (from.frame >= first.frames) return MCIERR_OUTOFRANGE;
    // The minute, second and frame parts of the end position. They are tested as given, because
    // FromTmsf turns any time in the track after the last into frame 0.
    uint32_t toWithinTrack = (flags & MCI_TO) ? (p->dwTo >> 8) : 0;
    if (to.track < 1 || to.track > count + 1 || (to.track == count + 1 && toWithinTrack != 0))
        return MCIERR_OUTOFRANGE;
    // An end equal to the track's length is allowed, since the end frame itself is not played.
    if (to.track <= count && to.frame > cd->tracks[to.track - 1].frames) return MCIERR_OUTOFRANGE;
    if (to.track < from.track || (to.track == from.track && to.frame <= from.frame)) return MCIERR_OUTOFRANGE;

    std::vector<CdSegment> segments;
    // From track 2 frame 1000 to track 4 frame 500 gives three segments: the rest of 2, all of 3,
    // and frames 0 to 499 of 4. An end at frame 0 adds nothing for its track.
    for (uint32_t t = from.track; t <= std::min(to.track, count); ++t) {
        const CdTrack& track = cd->tracks[t - 1];
        if (!track.audio) continue;
        uint32_t start = t == from.track ? from.frame : 0;
        uint32_t end = t == to.track ? to.frame : track.frames;
        if (end <= start) continue;
        CdSegment s;
        if (!ReadTrackFrames(track, start, end, &s)) return MCIERR_HARDWARE;
        segments.push_back(std::move(s));
    }
    // The earlier play's window is told before its notification is overwritten by the new one.
    if (cd->notifyPending) Notify(cd->notifyWindow, MCI_NOTIFY_SUPERSEDED, cd->id);
    cd->notifyPending = (flags & MCI_NOTIFY) != 0;
    cd->notifyWindow = cd->notifyPending ? p->dwCallback : nullptr;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    cd->voice.segments = std::move(segments);
    cd->voice.current = 0;
    cd->voice.cursor.position = 0;
    cd->voice.ended = false;
    cd->voice.playing = !cd->voice.segments.empty();
    if (!cd->voice.playing) cd->voice.ended = true;
    return 0;
}

}  // namespace

MCIERROR mciSendCommand(MCIDEVICEID device, uint32_t message, uint32_t flags, void* params) {
    // A play that has already ended is reported first, as successful, so that the stop, close or
    // new play handled below does not report it as aborted or superseded.
    CdPump();
    if (message == MCI_OPEN) return CdOpen(flags, static_cast<MCI_OPEN_PARMS*>(params));
    if (!cd || device != cd->id) return MCIERR_INVALID_DEVICE_ID;
    // Copied now because MCI_CLOSE destroys the device before the notification at the end is
    // posted.
    MCIDEVICEID id = cd->id;
    // The parameter structures are read through their common first part, which holds the callback
    // window.
    HWND callback = params ? static_cast<MCI_GENERIC_PARMS*>(params)->dwCallback : nullptr;
    switch (message) {
    case MCI_PLAY:
        // Returns directly, as the notification of a play is due at its end and not when the
        // command is accepted.
        return CdPlay(flags, static_cast<MCI_PLAY_PARMS*>(params));
    case MCI_SET: {
        if (flags & MCI_SET_TIME_FORMAT) {
            auto* p = static_cast<MCI_SET_PARMS*>(params);
            if (!p) return MCIERR_MISSING_PARAMETER;
            if (p->dwTimeFormat != MCI_FORMAT_TMSF && p->dwTimeFormat != MCI_FORMAT_MSF)
                return MCIERR_BAD_TIME_FORMAT;
            cd->timeFormat = p->dwTimeFormat;
        } else if (flags & ~(MCI_NOTIFY | MCI_WAIT)) {
            return MCIERR_UNSUPPORTED_FUNCTION;
        }
        break;
    }
    case MCI_STOP:
        CdStop(false);
        break;
    case MCI_CLOSE:
        CdClose(false);
        break;
    default:
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    if (flags & MCI_NOTIFY) Notify(callback, MCI_NOTIFY_SUCCESSFUL, id);
    return 0;
}

// ---- The mixer ----

struct MixerHandle {
    int unused = 0;
};

namespace {

// The ids are what callers use to find a line and its volume control again; the group is what the
// volume acts on in audiomix.
struct SourceLine {
    uint32_t componentType;
    uint32_t lineId;
    uint32_t controlId;
    const char* name;
    audiomix::Group group;
};
// The order is shared with volumes and VisibleSources: entry 0 is wave, entry 1 is CD.
constexpr SourceLine kSources[] = {
    {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 1, 101, "Wave", audiomix::GROUP_WAVE},
    {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 2, 102, "CD Audio", audiomix::GROUP_CD},
};
constexpr uint32_t kSpeakersLineId = 0xFFFF0000u;
constexpr uint32_t kVolumeMax = 65535;

// The open handles. Calls look a handle up here before anything else, so a null or closed one is
// refused without being dereferenced.
std::set<MixerHandle*> mixers;
MixerSetup mixerSetup;
// One volume for each entry of kSources, shared by all handles and kept when they close.
uint32_t volumes[2] = {kVolumeMax, kVolumeMax};

std::vector<const SourceLine*> VisibleSources() {
    std::vector<const SourceLine*> lines;
    if (!mixerSetup.noWaveLine) lines.push_back(&kSources[0]);
    if (!mixerSetup.noCDLine) lines.push_back(&kSources[1]);
    return lines;
}

// Gives the index in kSources, not in the visible list. With the wave line hidden, CD is source 0
// to mixerGetLineInfo but its volume is still volumes[1]. A hidden line's control counts as
// unknown.
int SourceIndexByControl(uint32_t controlId) {
    for (const SourceLine* s : VisibleSources())
        if (s->controlId == controlId) return static_cast<int>(s - kSources);
    return -1;
}

void CopyName(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from);
}

}  // namespace

MMRESULT mixerOpen(HMIXER* mixer, uint32_t deviceIndex, HWND, uintptr_t, uint32_t) {
    if (!mixer) return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    if (mixerSetup.noDevice) return MMSYSERR_NODRIVER;
    if (deviceIndex != 0) return MMSYSERR_BADDEVICEID;
    auto* h = new MixerHandle;
    mixers.insert(h);
    ++liveObjects;
    *mixer = h;
    return MMSYSERR_NOERROR;
}

// A second close of the same handle finds nothing to erase and fails, so the handle is not deleted
// twice.
MMRESULT mixerClose(HMIXER mixer) {
    if (!mixers.erase(mixer)) return MMSYSERR_INVALHANDLE;
    delete mixer;
    --liveObjects;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCaps(HMIXER mixer, MIXERCAPS* caps, uint32_t size) {
    if (!mixers.count(mixer)) return MMSYSERR_INVALHANDLE;
    if (!caps || size < sizeof *caps) return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof *caps);
    CopyName(caps->szPname, sizeof caps->szPname, "Software mixer");
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

// Describes the speakers, the only destination, or one of the sources feeding them. Callers ask
// for the destination first, learn the number of sources from cConnections, and then ask for 0 up
// to that number less one.
MMRESULT mixerGetLineInfo(HMIXER mixer, MIXERLINE* line, uint32_t flags) {
    if (!mixers.count(mixer)) return MMSYSERR_INVALHANDLE;
    if (!line || line->cbStruct != sizeof *line) return MMSYSERR_INVALPARAM;
    if (flags != MIXER_GETLINEINFOF_DESTINATION && flags != MIXER_GETLINEINFOF_SOURCE) return MMSYSERR_INVALFLAG;
    if (line->dwDestination != 0) return MIXERR_INVALLINE;
    std::vector<const SourceLine*> sources = VisibleSources();
    // The request lies in the structure that is about to be cleared, so it is saved first.
    uint32_t destination = line->dwDestination, source = line->dwSource;
    std::memset(line, 0, sizeof *line);
    line->cbStruct = sizeof *line;
    line->dwDestination = destination;
    line->cChannels = 2;
    if (flags == MIXER_GETLINEINFOF_DESTINATION) {
        line->dwLineID = kSpeakersLineId;
        line->fdwLine = MIXERLINE_LINEF_ACTIVE;
        line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        line->cConnections = static_cast<uint32_t>(sources.size());
        CopyName(line->szShortName, sizeof line->szShortName, "Speakers");
        CopyName(line->szName, sizeof line->szName, "Speakers");
        return MMSYSERR_NOERROR;
    }
    if (source >= sources.size()) return MIXERR_INVALLINE;
    const SourceLine& s = *sources[source];
    line->dwSource = source;
    line->dwLineID = s.lineId;
    line->fdwLine = MIXERLINE_LINEF_ACTIVE | MIXERLINE_LINEF_SOURCE;
    line->dwComponentType = s.componentType;
    line->cControls = 1;
    CopyName(line->szShortName, sizeof line->szShortName, s.name);
    CopyName(line->szName, sizeof line->szName, s.name);
    return MMSYSERR_NOERROR;
}

// Each source line has exactly one control, its volume. The speakers line has none and is refused
// as an invalid line.
MMRESULT mixerGetLineControls(HMIXER mixer, MIXERLINECONTROLS* controls, uint32_t flags) {
    if (!mixers.count(mixer)) return MMSYSERR_INVALHANDLE;
    if (!controls || controls->cbStruct != sizeof *controls) return MMSYSERR_INVALPARAM;
    if (flags != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALFLAG;
    const SourceLine* line = nullptr;
    for (const SourceLine* s : VisibleSources())
        if (s->lineId == controls->dwLineID) line = s;
    if (!line) return MIXERR_INVALLINE;
    if (controls->cControls != 1 || controls->cbmxctrl < sizeof(MIXERCONTROL) || !controls->pamxctrl)
        return MMSYSERR_INVALPARAM;
    MIXERCONTROL& c = controls->pamxctrl[0];
    std::memset(&c, 0, sizeof c);
    c.cbStruct = sizeof c;
    c.dwControlID = line->controlId;
    c.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // Uniform means one value for all channels, which is why the detail calls accept only
    // cChannels 1.
    c.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    CopyName(c.szShortName, sizeof c.szShortName, "Volume");
    CopyName(c.szName, sizeof c.szName, "Volume");
    c.Bounds.dwMinimum = 0;
    c.Bounds.dwMaximum = kVolumeMax;
    // Both bounds count, so 0 to 65535 makes 65536 steps.
    c.Metrics.cSteps = kVolumeMax + 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, uint32_t flags) {
    if (!mixers.count(mixer)) return MMSYSERR_INVALHANDLE;
    if (!details || details->cbStruct != sizeof *details) return MMSYSERR_INVALPARAM;
    if (flags != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    int source = SourceIndexByControl(details->dwControlID);
    if (source < 0) return MIXERR_INVALCONTROL;
    if (details->cChannels != 1 || details->cMultipleItems != 0 ||
        details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED) || !details->paDetails)
        return MMSYSERR_INVALPARAM;
    static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue = volumes[source];
    return MMSYSERR_NOERROR;
}

// Stores the volume and applies it at once to every voice of the line's group. A refused value
// changes neither.
MMRESULT mixerSetControlDetails(HMIXER mixer, const MIXERCONTROLDETAILS* details, uint32_t flags) {
    if (!mixers.count(mixer)) return MMSYSERR_INVALHANDLE;
    if (!details || details->cbStruct != sizeof *details) return MMSYSERR_INVALPARAM;
    if (flags != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    int source = SourceIndexByControl(details->dwControlID);
    if (source < 0) return MIXERR_INVALCONTROL;
    if (details->cChannels != 1 || details->cMultipleItems != 0 ||
        details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED) || !details->paDetails)
        return MMSYSERR_INVALPARAM;
    uint32_t value = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue;
    if (value > kVolumeMax) return MIXERR_INVALVALUE;
    volumes[source] = value;
    // Linear: 65535 gives a gain of 1, 32768 about 0.5, and 0 silence.
    audiomix::SetGroupGain(kSources[source].group, static_cast<float>(value) / kVolumeMax);
    return MMSYSERR_NOERROR;
}

// ---- Seams for tests ----

void MixerSetupForTest(const MixerSetup& setup) { mixerSetup = setup; }

// Looks through all lines, so it also answers for one that the test setup has hidden; an unknown
// type gives 0.
uint32_t MixerVolumeForTest(uint32_t componentType) {
    for (const SourceLine& s : kSources)
        if (s.componentType == componentType) return volumes[&s - kSources];
    return 0;
}

int MMLiveObjectsForTest() { return liveObjects; }

// Restores failures, setup and volumes and closes the CD device without posting an abort. Files
// and mixer handles still open are left to their owners and stay in the live count.
void MMResetForTest() {
    for (auto& f : mmioFailures) f = MMSYSERR_NOERROR;
    mixerSetup = MixerSetup{};
    for (const SourceLine& s : kSources) {
        volumes[&s - kSources] = kVolumeMax;
        audiomix::SetGroupGain(s.group, 1.0f);
    }
    if (cd) CdClose(true);
}
