/*
 * Exercises the wave loader end to end: images are built in memory, written under a temporary
 * folder, then loaded by bare file name, so a TempDir has to be alive before a load. Load and
 * Loaded wrap WaveLoadFile and release its buffers, while some tests call the lower steps,
 * LoadWaveInfo or CheckWAVLength directly. Failures come from malformed images or from faults
 * armed with MmioFailForTest. That armed fault and the count of live multimedia objects outlast a
 * single call, so a fault is cleared with MMResetForTest before normal loads go on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/Sound/Sound.h"
#include "engine/Sound/Wave.h"
#include "datakit/wavfile.h"
#include "platform/mmsystem.h"
#include "testutil.h"

using namespace std::string_literals;
using datakit::RiffChunk;
using datakit::WavFormat;
using datakit::WavImage;
using datakit::WavLayout;

namespace {

// Leaves the tag, block alignment and extra bytes at their WavFormat defaults, which give plain
// PCM; tests that need another format or a bad field overwrite those afterwards.
WavFormat Format(uint16_t channels, uint16_t bits, uint32_t rate) {
    WavFormat f;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    return f;
}

// Every out of a load, and what stayed open.
struct Loaded {
    int code = -99;
    uint32_t bytes = 0;
    WAVEFORMATEX* format = nullptr;
    uint8_t* data = nullptr;
    ~Loaded() {
        std::free(format);
        std::free(data);
    }
};

void Load(const char* name, Loaded* l) {
    // Starts at a nonzero value so the check below shows that the loader writes zero here, on
    // failure as well as on success.
    uint32_t samples = 7;
    l->code = WaveLoadFile(name, &l->bytes, &samples, &l->format, &l->data);
    EXPECT_EQ(samples, 0u);
}

// Wraps hand-made chunks in a RIFF header, for images whose chunks are missing, short or cut off.
std::string Form(const std::string& chunks) {
    std::string form = "WAVE" + chunks;
    std::string size(4, '\0');
    // The size is little-endian and counts "WAVE" plus the chunks, but not the eight header bytes
    // before it. Twelve bytes of chunks give 16, stored as 10 00 00 00.
    for (int i = 0; i < 4; ++i) size[i] = static_cast<char>((form.size() >> (8 * i)) & 0xFF);
    return "RIFF" + size + form;
}

}  // namespace

TEST(WaveFiles, BrokenFilesGiveTheirCodesAndLeaveNothingOpen) {
    TempDir dir;
    WavFormat pcm = Format(1, 8, 11025);
    std::string samples(100, '\x80');
    WavFormat threeChannels = Format(3, 8, 11025);
    WavFormat twelveBits = Format(1, 12, 11025);
    WavFormat slow = Format(1, 8, 99);
    WavFormat fast = Format(2, 16, 100001);
    WavFormat misaligned = Format(2, 16, 22050);
    // Two channels of 16 bits need 4 bytes per block, so 2 contradicts the other fields.
    misaligned.blockAlign = 2;
    WavFormat adpcmShort = Format(1, 16, 22050);
    adpcmShort.tag = 2;
    adpcmShort.extra = "abcd";
    std::string fmtNoCount = datakit::FmtPayload(Format(1, 16, 22050));
    fmtNoCount[0] = 2;  // not PCM, and no count of extra bytes
    std::string extraPastChunk = datakit::FmtPayload(adpcmShort);
    // Byte 16 is the low byte of the extra count, right after the 16 bytes of common fields; only
    // the 4 bytes "abcd" follow it.
    extraPastChunk[16] = 9;  // counts more extra bytes than the chunk holds
    WavLayout truncated;
    // The header promises 5000 bytes while only the 100 sample bytes are in the file.
    truncated.declaredDataSize = 5000;
    WavLayout noData;
    noData.noData = true;

    // Literals with zero bytes need the s suffix, or the string would end at the first zero. "AVI
    // " is a separate literal because its A would otherwise be read as another digit of the hex
    // escape.
    struct Case {
        const char* what;
        std::string image;
        int code;
    } cases[] = {
        {"empty", "", WAVERR_NOTWAVE},
        {"not riff", "JUNK\x04\x00\x00\x00WAVEfmt "s, WAVERR_NOTWAVE},
        {"another form", "RIFF\x04\x00\x00\x00" "AVI "s, WAVERR_NOTWAVE},
        {"no fmt", Form(RiffChunk("data", samples)), static_cast<int>(MMIOERR_CHUNKNOTFOUND)},
        {"short fmt", Form(RiffChunk("fmt ", datakit::FmtPayload(pcm).substr(0, 14)) + RiffChunk("data", samples)),
         WAVERR_NOTWAVE},
        {"fmt cut by the end", Form("fmt \x10\x00\x00\x00\x01\x00\x01\x00"s), WAVERR_CANNOTREAD},
        {"three channels", WavImage(threeChannels, samples), WAVERR_NOTWAVE},
        {"twelve bits", WavImage(twelveBits, samples), WAVERR_NOTWAVE},
        {"rate below 100", WavImage(slow, samples), WAVERR_NOTWAVE},
        {"rate above 100000", WavImage(fast, samples), WAVERR_NOTWAVE},
        {"block alignment", WavImage(misaligned, samples), WAVERR_NOTWAVE},
        {"no extra count", Form(RiffChunk("fmt ", fmtNoCount) + RiffChunk("data", samples)), WAVERR_CANNOTREAD},
        {"extra past the chunk", Form(RiffChunk("fmt ", extraPastChunk) + RiffChunk("data", samples)),
         WAVERR_NOTWAVE},
        {"no data", WavImage(pcm, samples, noData), static_cast<int>(MMIOERR_CHUNKNOTFOUND)},
        {"truncated data", WavImage(pcm, samples, truncated), WAVERR_TRUNCATED},
    };
    // Taken as a baseline, so the checks measure what the loads add and not what was already open.
    int open = MMLiveObjectsForTest();
    for (const Case& c : cases) {
        WriteFile(dir / "s.wav", c.image);
        Loaded l;
        Load("s.wav", &l);
        EXPECT_EQ(l.code, c.code) << c.what;
        EXPECT_EQ(l.format, nullptr) << c.what;
        EXPECT_EQ(l.data, nullptr) << c.what;
        EXPECT_EQ(l.bytes, 0u) << c.what;
        uint32_t size = 1;
        // Any non-null pointer will do: it shows that a failing call resets the out value to null.
        // It points at a local, so it must not be freed, and only the successful branch frees.
        WAVEFORMATEX* format = reinterpret_cast<WAVEFORMATEX*>(&size);
        int info = LoadWaveInfo("s.wav", &size, &format);
        if (c.code == WAVERR_TRUNCATED) {
            EXPECT_EQ(info, WAVE_OK) << c.what;  // the header alone is sound
            EXPECT_EQ(size, 5000u);
            std::free(format);
        } else {
            EXPECT_EQ(info, c.code) << c.what;
            EXPECT_EQ(format, nullptr) << c.what;
        }
        EXPECT_EQ(MMLiveObjectsForTest(), open) << c.what;
    }

    // Names that cannot be opened: missing, a folder, or outside the data folder.
    std::filesystem::create_directories(dir / "folder.wav");
    // A sound s.wav is in place, so a loader that dropped the path from the last two names would
    // succeed and be caught.
    WriteFile(dir / "s.wav", WavImage(pcm, samples));
    for (const char* name : {"missing.wav", "folder.wav", "/tmp/../etc/passwd", "..\\s.wav", "c:\\s.wav"}) {
        Loaded l;
        Load(name, &l);
        EXPECT_EQ(l.code, WAVERR_CANNOTOPEN) << name;
    }
    EXPECT_EQ(MMLiveObjectsForTest(), open);
}

// Odd sizes matter here, because RIFF pads chunks to an even length without counting the pad byte.
// The 1001-byte case must report 1001, and skipping the 7-byte LIST chunk must step over 8 bytes
// to reach fmt.
TEST(WaveFiles, LoadsFormatsChunksAndPadding) {
    TempDir dir;
    struct Case {
        const char* what;
        WavFormat format;
        size_t bytes;
        WavLayout layout;
    } cases[] = {
        {"8-bit mono", Format(1, 8, 11025), 1001, {}},
        {"16-bit stereo", Format(2, 16, 44100), 4000, {}},
        {"chunks around fmt", Format(1, 16, 22050), 600,
         {{{"LIST", "INFOodd"}}, {{"junk", "123"}, {"fact", "\x2c\x01\x00\x00"s}}, -1, false}},
    };
    for (const Case& c : cases) {
        std::string samples;
        // Since 7 shares no factor with 256, the pattern repeats only after 256 bytes, so data
        // shifted by a few bytes would not compare equal.
        for (size_t i = 0; i < c.bytes; ++i) samples += static_cast<char>(i * 7);
        // Stored and requested names differ in case on purpose: the lookup has to ignore case.
        WriteFile(dir / "Sound.WAV", WavImage(c.format, samples, c.layout));
        Loaded l;
        Load("sound.wav", &l);
        // Asserts rather than expects, because the lines below dereference the format and the
        // data.
        ASSERT_EQ(l.code, WAVE_OK) << c.what;
        ASSERT_EQ(l.bytes, c.bytes) << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(l.data), l.bytes), samples) << c.what;
        EXPECT_EQ(l.format->wFormatTag, 1);
        EXPECT_EQ(l.format->nChannels, c.format.channels);
        EXPECT_EQ(l.format->wBitsPerSample, c.format.bits);
        EXPECT_EQ(l.format->nSamplesPerSec, c.format.rate);
        EXPECT_EQ(l.format->nBlockAlign, c.format.Align());
        EXPECT_EQ(l.format->nAvgBytesPerSec, c.format.ByteRate());
        EXPECT_EQ(l.format->cbSize, 0);
    }

    // A format that is not PCM comes with its extra bytes.
    WavFormat adpcm = Format(2, 16, 22050);
    adpcm.tag = 0x11;
    adpcm.extra = std::string("\x01\x02\x03\x04\x05", 5);
    WriteFile(dir / "x.wav", WavImage(adpcm, std::string(64, 'a')));
    Loaded l;
    Load("x.wav", &l);
    ASSERT_EQ(l.code, WAVE_OK);
    EXPECT_EQ(l.format->wFormatTag, 0x11);
    ASSERT_EQ(l.format->cbSize, 5);
    EXPECT_EQ(std::memcmp(WaveFormatExtra(l.format), adpcm.extra.data(), 5), 0);
    EXPECT_EQ(l.bytes, 64u);
}

TEST(WaveFiles, ReaderStepsFailWithTheirCodes) {
    TempDir dir;
    WriteFile(dir / "s.wav", WavImage(Format(1, 8, 8000), std::string(20000, 'x')));
    // A failing get-info step is reported as the loader's own code, while the results of the
    // advance and set-info steps pass through unchanged.
    struct Case {
        MmioFailStep step;
        MMRESULT result;
        int code;
    } cases[] = {
        {MMIOFAIL_GETINFO, MMSYSERR_ERROR, WAVERR_BUFFERSTATE},
        {MMIOFAIL_ADVANCE, MMIOERR_CANNOTREAD, static_cast<int>(MMIOERR_CANNOTREAD)},
        {MMIOFAIL_SETINFO, MMSYSERR_INVALPARAM, static_cast<int>(MMSYSERR_INVALPARAM)},
    };
    for (const Case& c : cases) {
        MmioFailForTest(c.step, c.result);
        Loaded l;
        Load("s.wav", &l);
        // Disarms the fault before the next case arms its own.
        MMResetForTest();
        EXPECT_EQ(l.code, c.code) << c.step;
        EXPECT_EQ(l.data, nullptr);
        EXPECT_EQ(l.format, nullptr);
    }

    // The seek back to the form's chunks.
    HMMIO file = nullptr;
    WAVEFORMATEX* format = nullptr;
    // The riff chunk filled in by the open is what the data start seeks back to, and the data
    // chunk it fills then bounds the reads; keep the calls in that order.
    MMCKINFO riff, data;
    ASSERT_EQ(WaveOpenFile("s.wav", &file, &format, &riff), WAVE_OK);
    MmioFailForTest(MMIOFAIL_SEEK, 1);
    EXPECT_EQ(WaveStartDataRead(&file, &data, &riff), WAVERR_SEEK);
    MMResetForTest();
    // The same handle is used again, so a failed seek must leave the file open and able to start
    // over.
    ASSERT_EQ(WaveStartDataRead(&file, &data, &riff), WAVE_OK);
    // Reads stop at the end of the chunk.
    std::vector<uint8_t> to(30000);
    uint32_t got = 0;
    ASSERT_EQ(WaveReadFile(file, 15000, to.data(), &data, &got), WAVE_OK);
    EXPECT_EQ(got, 15000u);
    // Asking for more than remains is no error: of 20000 bytes 15000 are gone, so the call
    // succeeds and reports 5000.
    ASSERT_EQ(WaveReadFile(file, 15000, to.data(), &data, &got), WAVE_OK);
    EXPECT_EQ(got, 5000u);
    EXPECT_EQ(to[4999], 'x');
    std::free(format);
    mmioClose(file, 0);
}

TEST(WaveFiles, LoadersRunOnSeveralThreadsAtOnce) {
    TempDir dir;
    for (int i = 0; i < 4; ++i)
        WriteFile(dir / ("s" + std::to_string(i) + ".wav"),
                  WavImage(Format(1, 16, 22050), std::string(40000 + i * 2, static_cast<char>('a' + i))));
    // One slot per thread, sized before they start, so the counts need no lock. Checks run on the
    // main thread after the joins.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 10; ++k) {
                // Threads four apart start on the same file, so the loads overlap on shared files
                // as well as on different ones.
                int i = (t + k) % 4;
                std::string name = "s" + std::to_string(i) + ".wav";
                uint32_t bytes = 0, samples = 0;
                WAVEFORMATEX* format = nullptr;
                uint8_t* data = nullptr;
                // The order of the tests matters: the last byte is read only once the load has
                // succeeded and the size matches. File 3, for example, must give 40006 bytes
                // ending in 'd'.
                if (WaveLoadFile(name.c_str(), &bytes, &samples, &format, &data) != WAVE_OK ||
                    bytes != 40000u + i * 2 || data[bytes - 1] != 'a' + i)
                    ++failures[t];
                std::free(format);
                std::free(data);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(WaveLength, TicksFromTheByteRate) {
    TempDir dir;
    // Ticks follow from data bytes divided by bytes per second: 22050 bytes of 8-bit stereo at
    // 22050 last half a second, giving 18. The ten-second case expects 364, not 360, so the
    // fraction of a tick per second must survive until the end.
    struct Case {
        WavFormat format;
        size_t bytes;
        uint32_t ticks;
    } cases[] = {
        {Format(1, 8, 11025), 11025, 36},   // one second
        {Format(1, 16, 11025), 22050, 36},  // the same second in 16 bits
        {Format(2, 16, 44100), 176400, 36},
        {Format(2, 8, 22050), 22050, 18},
        {Format(1, 8, 8000), 0, 0},
        {Format(1, 16, 22050), 441000, 364},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "s.wav", WavImage(c.format, std::string(c.bytes, '\0')));
        EXPECT_EQ(CheckWAVLength("s.wav"), c.ticks) << c.format.channels << "x" << c.format.bits << " " << c.bytes;
    }
    // Unreadable and missing files count as zero length instead of raising an error.
    WriteFile(dir / "s.wav", "RIFF");
    EXPECT_EQ(CheckWAVLength("s.wav"), 0u);
    EXPECT_EQ(CheckWAVLength("gone.wav"), 0u);
    std::string longName(100, 'a');
    // The longest accepted name: it passes the length check and gives 0 because no such file
    // exists. One character more ends the process with code 1, which is why the next check uses a
    // death test.
    EXPECT_EQ(CheckWAVLength(std::string(95, 'a').append(".wav").c_str()), 0u);  // 99 characters
    EXPECT_EXIT(CheckWAVLength(longName.c_str()), testing::ExitedWithCode(1),
                "CheckWAVLength\\(\\) filename too long!");
}
