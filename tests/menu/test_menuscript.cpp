// The menu library's script files: what a line may say, and what a bad one is told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datakit/menuscript.h"
#include "menu/MenuScript.h"
#include "testutil.h"

namespace {

// Both halves of the reader are joined here: Parse turns the text into steps, and ApplyField then
// writes the steps' settings into the three structs the menu fills.
TEST(MenuScript, LinesGiveCodesAndSettings) {
    // The helper writes the first two steps; the rest is typed by hand to cover a blank line with
    // a carriage return, a comment on its own line, a comment after settings, and a last line with
    // no newline.
    std::string text = datakit::MenuScriptText({{2, {{"Level", "3"}, {"UUID", "Two words"}}}, {-7, {}}}) +
                       "\r\n   # only a comment\n4712 IPNr=192.168.0.9 IPXAdress2=1.2.3.4.5.6 LevelsDone256=255 "
                       "NrChannels=-3 LangInx=-2147483648 PlayerName=\"\"  # and a comment\n1";
    std::vector<menuscript::Step> steps;
    std::string error;
    ASSERT_TRUE(menuscript::Parse(text, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].code, 2);
    EXPECT_EQ(steps[1].code, -7);
    EXPECT_EQ(steps[2].code, 4712);
    EXPECT_EQ(steps[2].line, 6);
    EXPECT_EQ(steps[3].code, 1) << "a last line without its end counts";

    KV_PlayInfo play{};
    KV_LevelsDone levels{};
    KV_OptionsMenu options{};
    // The struct starts zeroed, so without this fill the empty-name checks below would pass even
    // if ApplyField wrote nothing.
    std::memset(play.PlayerName, 'x', sizeof play.PlayerName);
    for (const menuscript::Step& s : steps)
        for (const auto& [name, value] : s.fields)
            ASSERT_TRUE(menuscript::ApplyField(name, value, &play, &levels, &options, &error)) << error;
    EXPECT_EQ(play.Level, 3);
    EXPECT_STREQ(play.UUID, "Two words");
    EXPECT_EQ(play.IPNr[0], 192);
    EXPECT_EQ(play.IPNr[3], 9);
    EXPECT_EQ(play.IPXAdress2[5], 6);
    // The setting's number counts from 1 and the array from 0, so LevelsDone256 lands in the last
    // place checked, index 255.
    EXPECT_EQ(levels.LevelArr[255], 255);
    EXPECT_EQ(options.NrChannels, -3);
    // Copying the four bytes out by offset reads them as a signed number whatever the field's
    // alignment or declared type. The value is the lowest 32 bits can hold, so a parser that
    // negates after reading the digits would overflow on it.
    int32_t lang;
    std::memcpy(&lang, reinterpret_cast<const uint8_t*>(&options) + offsetof(KV_OptionsMenu, LangInx), 4);
    EXPECT_EQ(lang, INT32_MIN);
    EXPECT_EQ(play.PlayerName[0], 0) << "an empty text clears the field";
    // A name holds 19 characters, so index 19 is its terminator; it was 'x' before and must be
    // cleared too.
    EXPECT_EQ(play.PlayerName[19], 0);
}

TEST(MenuScript, ABadLineIsNamedWithTheReason) {
    struct Case {
        const char* what;
        const char* text;
        const char* error;
    } cases[] = {
        {"no_code", "Level=2\n", "line 1: \"Level=2\" is no answer code"},
        {"code_not_a_number", "0\n2x\n", "line 2: \"2x\" is no answer code"},
        {"code_too_big", "2147483648\n", "is no answer code"},
        {"field_without_value_sign", "2 Level\n", "\"Level\" is not Name=value"},
        {"field_without_name", "2 =3\n", "is not Name=value"},
        {"unknown_field", "2 Lvl=3\n", "no setting named \"Lvl\""},
        {"level_zero", "2 Level=0\n", "Level takes 1 to 255, not \"0\""},
        {"byte_too_big", "2 SoundFXVolume=256\n", "SoundFXVolume takes 0 to 255"},
        {"word_too_big", "2 ScreenResX=65536\n", "ScreenResX takes 0 to 65535"},
        {"signed_byte_too_small", "2 DriverAPI=-129\n", "DriverAPI takes -128 to 127"},
        {"not_a_number", "2 MusicVolume=loud\n", "MusicVolume takes 0 to 255"},
        {"short_address", "2 IPNr=1.2.3\n", "IPNr takes 4 numbers"},
        {"long_address", "2 IPNr=1.2.3.4.5\n", "IPNr takes 4 numbers"},
        {"address_part_too_big", "2 IPXAdress2=1.2.3.4.5.256\n", "IPXAdress2 takes 6 numbers"},
        {"empty_address_part", "2 IPNr=1..3.4\n", "IPNr takes 4 numbers"},
        {"text_too_long", "2 PlayerName=abcdefghijklmnopqrstu\n", "PlayerName holds at most 19 characters"},
        {"open_quote", "2 UUID=\"open\n", "a quote is not closed"},
        {"level_byte_zero", "2 LevelsDone0=1\n", "no level 1 to 256 in LevelsDone0"},
        {"level_byte_past_the_end", "2 LevelsDone257=1\n", "no level 1 to 256"},
        {"level_byte_value", "2 LevelsDone3=-1\n", "LevelsDone3 takes 0 to 255"},
    };
    for (const Case& c : cases) {
        std::vector<menuscript::Step> steps;
        std::string error;
        // Names and ranges must already fail in Parse, since ApplyField is not called here: "2
        // Level=0" is refused before any struct is touched.
        EXPECT_FALSE(menuscript::Parse(c.text, &steps, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // A NUL byte is part of the word it stands in; it ends nothing.
    std::vector<menuscript::Step> steps;
    std::string error;
    // The explicit length of 17 keeps the bytes after the NUL; built from the bare literal, the
    // string would stop at "2 Level=3", which is valid. The value is then "3" plus a NUL, so Level
    // is refused before the unknown Lvl is reached.
    EXPECT_FALSE(menuscript::Parse(std::string("2 Level=3\0 Lvl=1\n", 17), &steps, &error));
    EXPECT_NE(error.find("line 1: Level takes 1 to 255"), std::string::npos) << error;
}

}  // namespace
