/*
 * Stores named 272-byte records in one in-memory image, then checks how that image is searched,
 * saved as a scrambled and packed file, and read back. The image lives in the globals pBuffer and
 * BufferNrBytes, so a test starts by discarding whatever an earlier one left. Saved files are read
 * with the separate decoder in stream_decode.h, and files made by datakit are fed to the reader,
 * so an error shared by the game's reader and writer would still show. Fatal paths run in child
 * processes, which leaves the parent's image intact while changes to files remain visible to both.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Kavlon/Kavlon.h"
#include "datakit/datakit.h"
#include "stream_decode.h"
#include "testutil.h"

using namespace streamtest;

namespace {

// The zeroed record pads a short name with NULs. A name of 16 or more characters fills the field
// and leaves no terminator, which the long-name check relies on.
KavlonStruct MakeRecord(const char* name, uint8_t fill) {
    KavlonStruct r{};
    std::memcpy(r.name, name, strnlen(name, 16));
    std::memset(r.data, fill, sizeof r.data);
    return r;
}

class InfoStreamTest : public testing::Test {
protected:
    // Discarding with no image open must be harmless, since this runs before anything has been
    // stored.
    void SetUp() override { discardAndCloseInfoStream(); }
    void TearDown() override { discardAndCloseInfoStream(); }
    // The stream functions get bare file names and the tests find the results under dir, so this
    // folder has to exist for the whole test.
    TempDir dir;
};

}  // namespace

// The phrases are indexed modulo 128 and 70. A shorter phrase would let the index reach its
// terminator or run past it, and a longer one would leave characters unused.
TEST(PassPhrases, ArePrintableSentencesOf128And70Characters) {
    EXPECT_EQ(std::strlen(cryptPassword1), 128u);
    EXPECT_EQ(std::strlen(cryptPassword2), 70u);
    for (const char* p : {cryptPassword1, cryptPassword2})
        for (const char* c = p; *c; ++c) EXPECT_TRUE(*c >= 32 && *c < 127);
}

TEST_F(InfoStreamTest, RecordsAreStoredAndFoundByNameIgnoringCase) {
    KavlonStruct a = MakeRecord("Alpha", 1), b = MakeRecord("Beta", 2);
    KavlonStruct probe = MakeRecord("alpha", 0);
    EXPECT_EQ(getInfoStreamChunk(&probe), 0);  // no image yet
    setInfoStreamChunk(&a);
    setInfoStreamChunk(&b);
    // Two records of 272 bytes: 16 for the name and 256 for the data.
    EXPECT_EQ(BufferNrBytes, 544u);
    KavlonStruct a2 = MakeRecord("ALPHA", 9);
    setInfoStreamChunk(&a2);  // replaces, in its place
    EXPECT_EQ(BufferNrBytes, 544u);
    EXPECT_EQ(Names(std::string(reinterpret_cast<char*>(pBuffer), BufferNrBytes)),
              (std::vector<std::string>{"ALPHA", "Beta"}));

    ASSERT_EQ(getInfoStreamChunk(&probe), 1);
    EXPECT_EQ(std::string(probe.name), "ALPHA");  // the whole record is copied, name included
    EXPECT_EQ(probe.data[255], 9);
    KavlonStruct missing = MakeRecord("Gamma", 7);
    EXPECT_EQ(getInfoStreamChunk(&missing), 0);
    // A failed search leaves the caller's record as it was, so defaults filled in beforehand
    // survive.
    EXPECT_EQ(missing.data[0], 7);

    // Names count with their first 15 characters; an appended record is terminated.
    KavlonStruct longName = MakeRecord("ABCDEFGHIJKLMNOP", 3);  // 16 characters, no NUL
    setInfoStreamChunk(&longName);
    // The third record starts at 2 * 272 = 544, and its byte 15, given as 'P', has become the
    // terminator.
    EXPECT_EQ(pBuffer[2 * 272 + 15], 0);
    // Differs from the stored name in letter case and in the 16th character, neither of which may
    // count.
    KavlonStruct search = MakeRecord("abcdefghijklmnoX", 0);
    ASSERT_EQ(getInfoStreamChunk(&search), 1);
    EXPECT_EQ(search.data[0], 3);
}

TEST_F(InfoStreamTest, TheFileIsTheImageScrambledPackedAndScrambled) {
    KavlonStruct r = MakeRecord("Known", 0);
    // Distinct data bytes make a shifted or swapped byte visible, which one repeated fill value
    // would hide.
    for (int i = 0; i < 256; ++i) r.data[i] = static_cast<uint8_t>(i);
    setInfoStreamChunk(&r);
    ASSERT_EQ(saveAndCloseInfoStream("known.dat"), 1);
    std::string file = ReadFile(dir / "known.dat");
    Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.imageSize, 272u);
    // The stored size counts the packed bytes alone, without the 8-byte header.
    EXPECT_EQ(d.storedSize, file.size() - 8);
    EXPECT_EQ(d.image, std::string(reinterpret_cast<const char*>(&r), 272));

    // Known answer of the outer layer: the packed stream's first two bytes are
    // zlib's default header 78 9C, each plus its pass-phrase byte.
    EXPECT_EQ(static_cast<uint8_t>(file[8]), static_cast<uint8_t>(0x78 + cryptPassword1[0]));
    EXPECT_EQ(static_cast<uint8_t>(file[9]), static_cast<uint8_t>(0x9C + cryptPassword1[1]));
    // And of the inner one: image byte i plus the second phrase's byte i mod 70.
    uLongf length = 272;
    std::string scrambled(272, '\0');
    std::string packed = file.substr(8);
    // Takes off the outer layer by hand and stops after unpacking, because Decode would remove the
    // inner layer as well.
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<char>(packed[i] - cryptPassword1[i % 128]);
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(scrambled.data()), &length,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(static_cast<uint8_t>(scrambled[0]), static_cast<uint8_t>('K' + cryptPassword2[0]));
    // Image byte 70 is data[70 - 16] = 54, and 70 mod 70 is 0, so the phrase starts over here.
    EXPECT_EQ(static_cast<uint8_t>(scrambled[70]), static_cast<uint8_t>(54 + cryptPassword2[0]));
    // The last byte is data[255], paired with phrase byte 271 mod 70 = 61; the sum wraps to 8
    // bits.
    EXPECT_EQ(static_cast<uint8_t>(scrambled[271]), static_cast<uint8_t>(255 + cryptPassword2[271 % 70]));

    // The image stays after the save.
    EXPECT_EQ(BufferNrBytes, 272u);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(pBuffer[0], 'K');
    EXPECT_FALSE(std::filesystem::exists(dir / "known.dat.tmp"));
}

TEST_F(InfoStreamTest, AFileOfAnotherWriterReadsBackByteForByte) {
    datakit::InfoRecord menu{"MenuState", std::vector<uint8_t>(256)};
    for (int i = 0; i < 256; ++i) menu.data[i] = static_cast<uint8_t>(255 - i);
    datakit::WriteInfoStream(dir / "menuinfo.dat", {menu, datakit::PlayInfoRecord()});
    ASSERT_EQ(openInfoStream("menuinfo.dat"), 1);
    EXPECT_EQ(BufferNrBytes, 544u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pBuffer), BufferNrBytes),
              datakit::InfoStreamImage({menu, datakit::PlayInfoRecord()}));
    // Written again by the game and read by the other side: the same image.
    ASSERT_EQ(saveAndCloseInfoStream("again.dat"), 1);
    EXPECT_EQ(Decode(ReadFile(dir / "again.dat")).image, datakit::InfoStreamImage({menu, datakit::PlayInfoRecord()}));
    // A missing file is an ordinary result, not a fatal one, but the image held from before is
    // still dropped.
    EXPECT_EQ(openInfoStream("nothing.dat"), 0);
    EXPECT_EQ(pBuffer, nullptr);
}

struct BrokenStream {
    const char* what;
    datakit::InfoStreamFaults faults;
    // A regular expression searched for in the child's error output, hence the escaped
    // parentheses.
    const char* message;
};

// GoogleTest prints a parameter through this overload; without it a failure would show the
// struct's raw bytes.
inline void PrintTo(const BrokenStream& c, std::ostream* os) { *os << c.what; }

class BrokenStreamTest : public InfoStreamTest, public testing::WithParamInterface<BrokenStream> {};

TEST_P(BrokenStreamTest, IsFatal) {
    // The file is written in the parent, so a failure to build it cannot pass for the expected
    // exit.
    datakit::WriteInfoStream(dir / "menuinfo.dat", {datakit::PlayInfoRecord(), datakit::LevelsDoneRecord()},
                             GetParam().faults);
    EXPECT_EXIT(openInfoStream("menuinfo.dat"), testing::ExitedWithCode(1), GetParam().message);
}

// Lets a table row set one fault and keep the defaults for the rest. The lambdas capture nothing,
// so they convert to a plain function pointer.
datakit::InfoStreamFaults Faults(void (*set)(datakit::InfoStreamFaults&)) {
    datakit::InfoStreamFaults f;
    set(f);
    return f;
}

// The sound image is two records, 544 bytes. Sizes 272 and 816 are whole records too, so they have
// to be caught by comparison with the unpacked length, while 10 extra bytes give 554, which is no
// multiple of 272. The impossible size, 4,080,000,000, is also a multiple and still fits 32 bits.
// Cutting at 5 ends inside the 8-byte header; cutting at 20 leaves 12 packed bytes.
INSTANTIATE_TEST_SUITE_P(
    Reader, BrokenStreamTest,
    testing::Values(
        BrokenStream{"ShortHeader", Faults([](auto& f) { f.truncateTo = 5; }),
                     "openInfoStream: Error in info stream while reading header \\(menuinfo.dat\\)"},
        BrokenStream{"ShortData", Faults([](auto& f) { f.truncateTo = 20; }),
                     "openInfoStream: Error in info stream while reading \\(menuinfo.dat\\)"},
        BrokenStream{"StoredSizeBeyondFile", Faults([](auto& f) { f.storedSize = 100000; }),
                     "openInfoStream: Error in info stream while reading \\(menuinfo.dat\\)"},
        BrokenStream{"ImageSizeOtherThanTheStream", Faults([](auto& f) { f.imageSize = 272; }),
                     "openInfoStream: Error while unpacking info stream \\(menuinfo.dat\\)"},
        BrokenStream{"ImageLargerThanTheStream", Faults([](auto& f) { f.imageSize = 816; }),
                     "openInfoStream: Error while unpacking info stream \\(menuinfo.dat\\)"},
        BrokenStream{"ImageNotWholeRecords", Faults([](auto& f) { f.extraImageBytes = 10; }),
                     "openInfoStream: Error while unpacking info stream \\(menuinfo.dat\\)"},
        BrokenStream{"ImpossibleImageSize", Faults([](auto& f) { f.imageSize = 272u * 15000000u; }),
                     "openInfoStream: Error while unpacking info stream \\(menuinfo.dat\\)"},
        BrokenStream{"CorruptStream", Faults([](auto& f) { f.corruptStream = true; }),
                     "openInfoStream: Error while unpacking info stream \\(menuinfo.dat\\)"},
        BrokenStream{"OtherPassPhrase", Faults([](auto& f) { f.phrase1 = std::string("another phrase"); }),
                     "openInfoStream: Error while unpacking info stream \\(menuinfo.dat\\)"}),
    NamedByWhat());

TEST_F(InfoStreamTest, AFailedSaveKeepsTheOldFile) {
    datakit::WriteInfoStream(dir / "menuinfo.dat", {datakit::PlayInfoRecord()});
    std::string old = ReadFile(dir / "menuinfo.dat");
    KavlonStruct r = MakeRecord("Other", 1);
    setInfoStreamChunk(&r);
    std::filesystem::create_directory(dir / "menuinfo.dat.tmp");  // the temporary file cannot be made
    // The exit happens in the child, so the record set above is still there for the later
    // attempts.
    EXPECT_EXIT(saveAndCloseInfoStream("menuinfo.dat"), testing::ExitedWithCode(1),
                "saveAndCloseInfoStream: Could not open file \\(menuinfo.dat\\)");
    EXPECT_EQ(ReadFile(dir / "menuinfo.dat"), old);
    // The disk is full when the file is finished.
    std::filesystem::remove(dir / "menuinfo.dat.tmp");
    // Opening succeeds through the link, but Linux's /dev/full refuses the data, so the error
    // comes while writing or closing.
    std::filesystem::create_symlink("/dev/full", dir / "menuinfo.dat.tmp");
    EXPECT_EXIT(saveAndCloseInfoStream("menuinfo.dat"), testing::ExitedWithCode(1),
                "saveAndCloseInfoStream: Error in info stream while writing data \\(menuinfo.dat\\)");
    EXPECT_EQ(ReadFile(dir / "menuinfo.dat"), old);
    // The name is taken by a folder.
    std::filesystem::create_directories(dir / "taken.dat/inside");
    EXPECT_EXIT(saveAndCloseInfoStream("taken.dat"), testing::ExitedWithCode(1),
                "saveAndCloseInfoStream: Could not replace the file \\(taken.dat\\)");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.dat/inside"));
    // A failed replacement must also clear away its temporary file.
    EXPECT_FALSE(std::filesystem::exists(dir / "taken.dat.tmp"));

    // Without this the image would still be open, and the save below would not reach the check for
    // an absent one.
    discardAndCloseInfoStream();
    EXPECT_EXIT(saveAndCloseInfoStream("menuinfo.dat"), testing::ExitedWithCode(1),
                "saveAndCloseInfoStream: no info is to be saved");
    EXPECT_EXIT(setInfoStreamChunk(nullptr), testing::ExitedWithCode(1),
                "setInfoStreamChunk: error in param pData == NULL");
    EXPECT_EXIT(getInfoStreamChunk(nullptr), testing::ExitedWithCode(1),
                "getInfoStreamChunk: error in param pData == NULL");
}
