/*
 * Loads and saves menuinfo.dat through KV_LoadInfoDat and KV_SaveInfoDat, and checks the settings
 * in memory, the bytes on disk and the messages in the log. Input files come from the datakit
 * writers and saved files are read back with Decode, so neither side of a check rests on the code
 * being tested. A load leaves an info stream behind on which later saves build, and the fixture
 * discards it around each test. The calls give a bare file name while the checks look in dir, so
 * the tests depend on the TempDir being the working directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "game/Tessary/Kv_tsy.h"
#include "datakit/datakit.h"
#include "stream_decode.h"
#include "testutil.h"

using namespace streamtest;

namespace {

class SettingsTest : public testing::Test {
protected:
    // The stream outlives a test, so records left by an earlier one could otherwise turn up in
    // this test's first save. The member dir is already constructed when SetUp runs and is
    // destroyed after TearDown.
    void SetUp() override { discardAndCloseInfoStream(); }
    void TearDown() override { discardAndCloseInfoStream(); }
    TempDir dir;
};

// Makes a record the settings code has no structure for. The step of 7 shares no factor with 256,
// so each byte value occurs exactly once and a shifted, cut or zeroed record cannot compare equal.
// The cast wraps: with seed 3, byte 37 is 262 and is stored as 6.
datakit::InfoRecord Foreign(const std::string& name, uint8_t seed) {
    datakit::InfoRecord r{name, std::vector<uint8_t>(256)};
    for (int i = 0; i < 256; ++i) r.data[i] = static_cast<uint8_t>(seed + i * 7);
    return r;
}

}  // namespace

TEST_F(SettingsTest, WithoutAFileTheDefaultsStandAndASaveWritesThreeRecords) {
    LogCapture log;
    KV_LoadInfoDat("menuinfo.dat");
    std::string text = log.Take();
    EXPECT_NE(text.find("Default LangInx==0\n"), std::string::npos);
    EXPECT_NE(text.find("Load LangInx==0\n"), std::string::npos);
    EXPECT_STREQ(InfPlayInfo.name, "PlayInfo");
    EXPECT_EQ(PlayInfo()->Level, 1);
    EXPECT_EQ(PlayInfo()->NrPlayers, 2);
    EXPECT_STREQ(PlayInfo()->UUID, "Unnamed");
    EXPECT_STREQ(PlayInfo()->PlayerName, "RED");
    EXPECT_EQ(PlayInfo()->Difficulty, 128);
    EXPECT_EQ(LevelsDone()->LevelArr[0], 0);
    EXPECT_EQ(OptionsMenu()->SoundFXVolume, 128);
    EXPECT_EQ(OptionsMenu()->NrChannels, 4);
    EXPECT_EQ(OptionsMenu()->DriverAPI, 1);
    EXPECT_EQ(OptionsMenu()->ScreenResX, 640);
    EXPECT_EQ(OptionsMenu()->ScreenResY, 480);
    EXPECT_EQ(OptionsMenu()->ScreenBPP, 16);

    LogCapture save;
    KV_SaveInfoDat("menuinfo.dat");
    EXPECT_NE(save.Take().find("Save LangInx==0\n"), std::string::npos);
    Decoded d = Decode(ReadFile(dir / "menuinfo.dat"));
    ASSERT_TRUE(d.ok);
    // Three records of 272 bytes each: 16 bytes ahead of the data and 256 bytes of data.
    EXPECT_EQ(d.imageSize, 816u);
    EXPECT_EQ(Names(d.image), (std::vector<std::string>{"PlayInfo", "LevelsDone", "OptionsMenu"}));
    // The records as another writer lays them out from the same defaults.
    EXPECT_EQ(d.image, datakit::InfoStreamImage({datakit::PlayInfoRecord(), datakit::LevelsDoneRecord(),
                                                 datakit::OptionsMenuRecord()}));
}

// The known records are spelled in lower and upper case and stand between foreign ones. They must
// be found whatever the case, and be written back in place with the spelling of the file;
// LevelsDone, which the file lacks, is appended at the end.
TEST_F(SettingsTest, OtherRecordsKeepTheirBytesAndOrderOverTwoSaves) {
    datakit::PlayInfoFields play;
    play.Level = 5;
    play.PlayerName = "Mika";
    // 513 is 2 * 256 + 1, so a load that takes one byte gives 1 or 2 and one that swaps the bytes
    // gives 258.
    play.LoadSaveIndx = 513;
    datakit::OptionsMenuFields options;
    options.LangInx = 3;
    options.ScreenResX = 1024;
    options.ScreenResY = 768;
    std::vector<datakit::InfoRecord> records = {Foreign("MenuLayout", 3), datakit::OptionsMenuRecord(options, "optionsmenu"),
                                                Foreign("Highlights", 90), datakit::PlayInfoRecord(play, "PLAYINFO")};
    datakit::WriteInfoStream(dir / "menuinfo.dat", records);

    KV_LoadInfoDat("menuinfo.dat");
    EXPECT_EQ(PlayInfo()->Level, 5);
    EXPECT_STREQ(PlayInfo()->PlayerName, "Mika");
    EXPECT_EQ(PlayInfo()->LoadSaveIndx, 513);
    EXPECT_EQ(OptionsMenu()->LangInx, 3);
    EXPECT_EQ(OptionsMenu()->ScreenResX, 1024);
    EXPECT_EQ(LevelsDone()->LevelArr[3], 0);  // not in the file: the default

    PlayInfo()->Level = 6;
    LevelsDone()->LevelArr[4] = 255;
    KV_SaveInfoDat("menuinfo.dat");
    // A change between the saves shows that the second writes the current settings and does not
    // repeat the first. The foreign records must still be held at that point, since no load has
    // brought them in again.
    OptionsMenu()->MusicVolume = 17;
    KV_SaveInfoDat("menuinfo.dat");  // a second save without a load in between

    Decoded d = Decode(ReadFile(dir / "menuinfo.dat"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Names(d.image),
              (std::vector<std::string>{"MenuLayout", "optionsmenu", "Highlights", "PLAYINFO", "LevelsDone"}));
    EXPECT_EQ(Record(d.image, 0), datakit::InfoStreamImage({Foreign("MenuLayout", 3)}));
    EXPECT_EQ(Record(d.image, 2), datakit::InfoStreamImage({Foreign("Highlights", 90)}));
    // Bringing the input fields up to the one change made in memory lets the whole record be
    // compared, so a save that disturbs another field, such as LoadSaveIndx, fails too.
    play.Level = 6;
    EXPECT_EQ(Record(d.image, 3), datakit::InfoStreamImage({datakit::PlayInfoRecord(play, "PLAYINFO")}));
    // The data starts at byte 16 of a record, so this is LevelArr[4]. The cast is needed because a
    // plain char may be signed and would then read 255 as -1. The next check finds MusicVolume at
    // data byte 1 in the same way.
    EXPECT_EQ(static_cast<uint8_t>(Record(d.image, 4)[16 + 4]), 255);
    EXPECT_EQ(static_cast<uint8_t>(Record(d.image, 1)[16 + 1]), 17);
}

TEST_F(SettingsTest, ValuesThatCannotBeUsedFallBackToTheirDefaults) {
    datakit::PlayInfoFields play;
    play.Level = 0;
    play.UUID = std::string(40, 'U');        // fills its field: no terminator
    play.PlayerName = std::string(20, 'P');
    datakit::OptionsMenuFields options;
    options.ScreenResX = 0;
    options.ScreenResY = 600;
    options.NrChannels = -3;
    options.LangInx = 9;
    options.DetailLevel = 3;
    datakit::WriteInfoStream(dir / "menuinfo.dat", {datakit::PlayInfoRecord(play), datakit::OptionsMenuRecord(options)});
    KV_LoadInfoDat("menuinfo.dat");
    EXPECT_EQ(PlayInfo()->Level, 1);
    // The last byte of a full field gives way to the terminator: 40 letters come back as 39, and
    // 20 as 19.
    EXPECT_EQ(std::string(PlayInfo()->UUID), std::string(39, 'U'));
    EXPECT_EQ(std::string(PlayInfo()->PlayerName), std::string(19, 'P'));
    EXPECT_EQ(OptionsMenu()->ScreenResX, 640);
    // The height of 600 in the file is not taken because the width beside it is 0: the two fall
    // back together, which avoids a mixed size such as 640 by 600.
    EXPECT_EQ(OptionsMenu()->ScreenResY, 480);
    EXPECT_EQ(OptionsMenu()->NrChannels, 4);
    EXPECT_EQ(OptionsMenu()->LangInx, 0);
    EXPECT_EQ(OptionsMenu()->DetailLevel, 3);  // not an index: kept as it is

    datakit::OptionsMenuFields tall;
    tall.ScreenResY = 9000;
    // These two show the accepting side of the checks above: 16 channels pass where -3 did not,
    // and language 5 passes where 9 did not.
    tall.NrChannels = 16;
    tall.LangInx = 5;
    datakit::WriteInfoStream(dir / "menuinfo.dat", {datakit::OptionsMenuRecord(tall)});
    KV_LoadInfoDat("menuinfo.dat");
    EXPECT_EQ(OptionsMenu()->ScreenResY, 480);
    EXPECT_EQ(OptionsMenu()->NrChannels, 16);
    EXPECT_EQ(OptionsMenu()->LangInx, 5);
}

// A damaged settings file is kept aside as "menuinfo.dat.bad", the player is told
// once, and the settings start from their defaults; the next save writes a sound
// file. A damaged file of any cut heals the same way.
TEST_F(SettingsTest, ADamagedFileIsKeptAsideAndTheDefaultsStand) {
    // Two kinds of damage: an image size of 272, which is one record where the two written make
    // 544, and a file cut to 5 bytes.
    datakit::InfoStreamFaults unpacked, cut;
    unpacked.imageSize = 272;
    cut.truncateTo = 5;
    for (const datakit::InfoStreamFaults& faults : {unpacked, cut}) {
        datakit::PlayInfoFields play;
        // Differs from the default of 1, so a value that leaks out of the damaged file shows up
        // below.
        play.Level = 7;
        datakit::WriteInfoStream(dir / "menuinfo.dat", {datakit::PlayInfoRecord(play), datakit::LevelsDoneRecord()},
                                 faults);
        // Read before the load, which moves the file away from this name.
        std::string damaged = ReadFile(dir / "menuinfo.dat");
        LogCapture log;
        KV_LoadInfoDat("menuinfo.dat");
        std::string text = log.Take();
        EXPECT_NE(text.find("MessageBox [Vantrel]: The settings file menuinfo.dat is damaged (openInfoStream: "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("the damaged file is kept as menuinfo.dat.bad"), std::string::npos) << text;
        // In the second round the .bad file of the first is still there, so this also checks that
        // the newer damaged file takes its place.
        EXPECT_EQ(ReadFile(dir / "menuinfo.dat.bad"), damaged);
        EXPECT_FALSE(std::filesystem::exists(dir / "menuinfo.dat"));
        EXPECT_EQ(PlayInfo()->Level, 1);  // the default
        EXPECT_EQ(OptionsMenu()->ScreenResX, 640);

        // Once: the next start finds no file, and its save writes the settings.
        LogCapture again;
        KV_LoadInfoDat("menuinfo.dat");
        EXPECT_EQ(again.Take().find("MessageBox"), std::string::npos);
        Logged([] { KV_SaveInfoDat("menuinfo.dat"); });
        Logged([] { KV_LoadInfoDat("menuinfo.dat"); });
        EXPECT_EQ(PlayInfo()->Level, 1);
        EXPECT_TRUE(std::filesystem::exists(dir / "menuinfo.dat"));
    }
}

// A settings file that is no file (a named pipe, which is never waited on; a
// folder) is as damaged: kept aside, and the game starts.
TEST_F(SettingsTest, ASettingsFileThatIsNoFileIsKeptAside) {
    for (bool pipe : {true, false}) {
        if (pipe)
            ASSERT_EQ(::mkfifo((dir / "menuinfo.dat").c_str(), 0600), 0);
        else
            std::filesystem::create_directory(dir / "menuinfo.dat");
        LogCapture log;
        KV_LoadInfoDat("menuinfo.dat");
        std::string text = log.Take();
        // The pipe's message is compared in full. For the folder the reason after openInfoStream
        // is left open and just the beginning is checked.
        EXPECT_NE(text.find(pipe ? "The settings file menuinfo.dat is damaged (openInfoStream: not a file that can be "
                                   "read). The game starts with the default settings; the damaged file is kept as "
                                   "menuinfo.dat.bad."
                                 : "The settings file menuinfo.dat is damaged (openInfoStream: "),
                  std::string::npos)
            << text;
        // status() asks for the type without opening, so it does not wait on the pipe. The type
        // also shows that the object itself was moved and not replaced by a copy of its contents.
        EXPECT_EQ(std::filesystem::status(dir / "menuinfo.dat.bad").type(),
                  pipe ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
        EXPECT_FALSE(std::filesystem::exists(dir / "menuinfo.dat"));
        // Clears the name for the second round; remove also takes an empty folder.
        std::filesystem::remove(dir / "menuinfo.dat.bad");
    }
}

// A settings file that cannot be written (the disk full when it is finished, its
// temporary file impossible) keeps the settings saved before, and the game goes
// on; the player is told once.
TEST_F(SettingsTest, AFileThatCannotBeWrittenKeepsTheOldOne) {
    Logged([] {
        KV_LoadInfoDat("menuinfo.dat");
        KV_SaveInfoDat("menuinfo.dat");
    });
    std::string old = ReadFile(dir / "menuinfo.dat");
    ASSERT_FALSE(old.empty());
    // Makes the settings differ from the saved file, so a save that got through would change its
    // bytes.
    PlayInfo()->Level = 9;
    // On Linux /dev/full can be opened but refuses written data with a disk-full error, so this
    // save fails after its temporary file has been opened.
    std::filesystem::create_symlink("/dev/full", dir / "menuinfo.dat.tmp");
    std::string first = Logged([] { KV_SaveInfoDat("menuinfo.dat"); });
    EXPECT_NE(first.find("MessageBox [Vantrel]: The settings could not be saved in menuinfo.dat "
                         "(saveAndCloseInfoStream: Error in info stream while writing data)"),
              std::string::npos)
        << first;
    EXPECT_EQ(ReadFile(dir / "menuinfo.dat"), old);
    // Removes the link and not the device it points to. The folder put in its place cannot be
    // opened for writing, so the next save fails one step earlier and logs another reason.
    std::filesystem::remove(dir / "menuinfo.dat.tmp");
    std::filesystem::create_directory(dir / "menuinfo.dat.tmp");
    std::string second = Logged([] { KV_SaveInfoDat("menuinfo.dat"); });
    EXPECT_NE(second.find("The settings could not be saved in menuinfo.dat (saveAndCloseInfoStream: Could not open file)"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("MessageBox"), std::string::npos) << second;  // told once
    EXPECT_EQ(ReadFile(dir / "menuinfo.dat"), old);
}
