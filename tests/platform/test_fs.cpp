/*
 * Checks the file layer that lets game-style names, with backslashes, drive letters and any letter
 * case, reach files on a case-sensitive disk. The tests work with real files: a TempDir comes
 * first, and the relative names after it rely on its folder being the working directory. Names are
 * resolved to the spelling on disk before a file is opened, replaced, read or listed, while names
 * taken from data must also pass a confinement check. NameCompare is tested here too, on plain
 * strings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/names.h"
#include "testutil.h"

TEST(FsResolve, MatchesEveryComponentIgnoringCase) {
    TempDir dir;
    std::filesystem::create_directories("LEVEL1/Sub");
    WriteFile("LEVEL1/Sub/World.DAT", "x");

    // The drive and the root are dropped, so "c:\\error.log" becomes "error.log" in the working
    // directory; "." components vanish as well.
    struct Case {
        const char* game;
        const char* posix;
    } cases[] = {
        {"level1\\sub\\world.dat", "LEVEL1/Sub/World.DAT"},
        {"LEVEL1/SUB/WORLD.dat", "LEVEL1/Sub/World.DAT"},
        {"c:\\Level1\\sub\\World.dat", "LEVEL1/Sub/World.DAT"},
        {"C:/level1/SUB/world.DAT", "LEVEL1/Sub/World.DAT"},
        {".\\level1\\.\\sub\\world.dat", "LEVEL1/Sub/World.DAT"},
        // A file that does not exist yet keeps its spelling, in the folder that does.
        {"level1\\sub\\New.txt", "LEVEL1/Sub/New.txt"},
        {"c:\\error.log", "error.log"},
        {"missing\\a.dat", "missing/a.dat"},
    };
    for (const Case& c : cases) EXPECT_EQ(fs_Resolve(c.game), c.posix) << c.game;

    FILE* f = fs_fopen("LeVeL1\\sUb\\wOrLd.DaT", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST(FsResolve, WritingAnExistingFileUsesItsSpelling) {
    TempDir dir;
    WriteFile("Options.DAT", "old");
    // If the name were not resolved first, "wb" would create a second file beside Options.DAT and
    // leave the old text in place.
    FILE* f = fs_fopen("options.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(ReadFile("Options.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists("options.dat"));
}

TEST(FsConfinement, NamesFromDataStayInsideTheWorkingDirectory) {
    // The name alone decides, no file need exist. A ".." component is refused even where the path
    // would end up inside again, as in "level1\\..\\x", but dots within a component are fine.
    // Drives and roots, which fs_Resolve accepts and strips, are refused here.
    struct Case {
        const char* name;
        bool confined;
    } cases[] = {
        {"textures.dat", true},      {"24bits\\wall.tga", true},   {"a/b/c.dat", true},
        {"..\\secret", false},       {"a/../../b", false},         {"level1\\..\\x", false},
        {"/etc/passwd", false},      {"\\windows\\x", false},      {"c:\\autoexec.bat", false},
        {"", false},                 {"dots..in.name", true},
    };
    for (const Case& c : cases) EXPECT_EQ(fs_IsConfined(c.name), c.confined) << c.name;

    TempDir dir;
    EXPECT_EQ(fs_fopen_data("../outside.dat", "wb"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/../outside.dat"));
}

TEST(NameCompare, FoldsAsciiLettersOnlyWithinTheBound) {
    // The largest size_t, a bound no string here reaches.
    constexpr size_t kAll = static_cast<size_t>(-1);
    struct Case {
        const char* a;
        const char* b;
        size_t max;
        int sign;
    } cases[] = {
        {"Track2.WAV", "track2.wav", kAll, 0},
        {"abc", "ABD", kAll, -1},
        {"B", "a", kAll, 1},
        {"abc", "abcd", kAll, -1},
        {"abc", "abcd", 3, 0},
        {"LEVEL1x", "level1Y", 6, 0},
        {"x", "y", 0, 0},
        // Only A to Z fold: neither the neighbours of the letters nor bytes above 127.
        {"[", "{", kAll, -1},
        {"@", "`", kAll, -1},
        {"\xC4", "\xE4", kAll, -1},
        {"\xE4", "\xC4", kAll, 1},
    };
    // Only the sign of the result counts, so any negative value passes for -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(NameCompare(c.a, c.b, c.max)), c.sign) << c.a << " / " << c.b << " max " << c.max;
        EXPECT_EQ(NameEquals(c.a, c.b, c.max), c.sign == 0) << c.a << " / " << c.b;
    }
    // Null sorts before the empty string rather than being equal to it.
    EXPECT_LT(NameCompare(nullptr, ""), 0);
    EXPECT_GT(NameCompare("", nullptr), 0);
    EXPECT_TRUE(NameEquals(nullptr, nullptr));
}

// A replaced file is either the old one or the whole new one, never a part, and
// no temporary is left behind.
TEST(FsReplacingFile, KeepsTheOldFileUnlessTheNewOneIsWholeOnDisk) {
    TempDir dir;
    std::filesystem::create_directories("Level1");
    WriteFile("Level1/Cache.DAT", "old");

    EXPECT_EQ(fs_ReplaceFile("level1\\cache.dat", std::vector<uint8_t>{'n', 'e', 'w'}), fs_WriteResult::Ok);
    EXPECT_EQ(ReadFile("Level1/Cache.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists("Level1/Cache.DAT.tmp"));
    EXPECT_FALSE(std::filesystem::exists("Level1/cache.dat.tmp"));

    // The disk fills up: the flush fails, the old file stays.
    std::filesystem::create_symlink("/dev/full", "full.dat.tmp");
    // Each write that reaches /dev/full fails for lack of space. The link stands at the
    // temporary's name, the target plus ".tmp", so Open succeeds and the failure comes later.
    WriteFile("full.dat", "old");
    {
        fs_ReplacingFile file;
        ASSERT_TRUE(file.Open("full.dat"));
        // True here means only that the bytes were accepted; Commit's result is what tells whether
        // they were written.
        EXPECT_TRUE(file.Write("new", 3));  // buffered
        EXPECT_EQ(file.Commit(), fs_WriteResult::Write);
    }
    EXPECT_EQ(ReadFile("full.dat"), "old");
    // exists() would follow the link to the device; is_symlink() looks at the link itself.
    EXPECT_FALSE(std::filesystem::is_symlink("full.dat.tmp"));

    // A write too large for the buffer fails at once, and later writes are skipped.
    std::filesystem::create_symlink("/dev/full", "full.dat.tmp");
    {
        fs_ReplacingFile file;
        ASSERT_TRUE(file.Open("full.dat"));
        std::vector<uint8_t> big(1 << 20, 'x');
        EXPECT_FALSE(file.Write(big.data(), big.size()));
        EXPECT_TRUE(file.Failed());
        // One byte would fit the buffer, but the first failure sticks, so a file with a gap cannot
        // be committed.
        EXPECT_FALSE(file.Write("y", 1));
        EXPECT_EQ(file.Commit(), fs_WriteResult::Write);
    }
    EXPECT_EQ(ReadFile("full.dat"), "old");

    // The name is taken by a folder: the rename fails and the temporary goes.
    std::filesystem::create_directories("taken/inside");
    // The temporary is written in full before the rename, hence Rename and not Write as the
    // result.
    EXPECT_EQ(fs_ReplaceFile("taken", std::vector<uint8_t>{1}), fs_WriteResult::Rename);
    EXPECT_TRUE(std::filesystem::is_directory("taken/inside"));
    EXPECT_FALSE(std::filesystem::exists("taken.tmp"));

    // No folder to write in; a data name that leaves the working directory.
    EXPECT_EQ(fs_ReplaceFile("nofolder\\x.dat", std::vector<uint8_t>{1}), fs_WriteResult::Open);
    // The last argument asks for the confinement check, which refuses the name before a temporary
    // is created.
    EXPECT_EQ(fs_ReplaceFile("..\\outside.dat", std::vector<uint8_t>{1}, true), fs_WriteResult::Open);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/../outside.dat.tmp"));

    // A write given up half-way leaves the old file.
    {
        // Leaving the scope without Commit is what discards the temporary, so the checks must come
        // after the closing brace.
        fs_ReplacingFile file;
        ASSERT_TRUE(file.Open("level1\\cache.dat"));
        file.Write("half", 4);
    }
    EXPECT_EQ(ReadFile("Level1/Cache.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists("Level1/Cache.DAT.tmp"));
    EXPECT_FALSE(std::filesystem::exists("Level1/cache.dat.tmp"));
}

TEST(FsReadWholeFile, ReadsEveryByteOrSaysWhyNot) {
    TempDir dir;
    std::string bytes(70000, '\0');
    // As 7 is odd, the bytes run through all 256 values, NUL and line ends included, before
    // repeating.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteFile("Big.BIN", bytes);
    std::vector<uint8_t> read{1, 2, 3};
    ASSERT_TRUE(fs_ReadWholeFile("big.bin", read));
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);

    // The vector still holds the 70000 bytes from before; a failed read must empty it.
    EXPECT_FALSE(fs_ReadWholeFile("missing.bin", read));
    EXPECT_TRUE(read.empty());
    std::filesystem::create_directory("folder");
    EXPECT_FALSE(fs_ReadWholeFile("folder", read));
    // From inside the folder, "..\\big.bin" names the file above: allowed by default, refused once
    // confinement is asked for.
    std::filesystem::current_path("folder");
    EXPECT_TRUE(fs_ReadWholeFile("..\\big.bin", read));
    EXPECT_FALSE(fs_ReadWholeFile("..\\big.bin", read, true));
    std::filesystem::current_path(dir.path());
}

TEST(FsListFolder, ListsEntriesOfAFolderFoundIgnoringCase) {
    TempDir dir;
    std::filesystem::create_directories("LEVEL1/Sub");
    WriteFile("LEVEL1/b.scr", "x");
    WriteFile("LEVEL1/A.SCR", "x");
    WriteFile("top.dat", "x");

    std::vector<std::string> names;
    ASSERT_TRUE(fs_ListFolder("level1", names));
    // Sorted by byte value, so capitals come first: "Sub" stands before "b.scr". Folders are
    // listed along with files.
    EXPECT_EQ(names, (std::vector<std::string>{"A.SCR", "Sub", "b.scr"}));
    // The empty path is the working directory, not the root.
    ASSERT_TRUE(fs_ListFolder("", names));
    EXPECT_EQ(names, (std::vector<std::string>{"LEVEL1", "top.dat"}));
    names.push_back("stale");
    EXPECT_FALSE(fs_ListFolder("GLOBAL", names));
    EXPECT_TRUE(names.empty());
}
