#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "testutil.h"

TEST(FsResolve, MatchesEveryComponentIgnoringCase) {
    TempDir dir;
    std::filesystem::create_directories("LEVEL1/Sub");
    WriteFile("LEVEL1/Sub/World.DAT", "x");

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
    FILE* f = fs_fopen("options.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(ReadFile("Options.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists("options.dat"));
}

TEST(FsConfinement, NamesFromDataStayInsideTheWorkingDirectory) {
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

TEST(FsListFolder, ListsEntriesOfAFolderFoundIgnoringCase) {
    TempDir dir;
    std::filesystem::create_directories("LEVEL1/Sub");
    WriteFile("LEVEL1/b.scr", "x");
    WriteFile("LEVEL1/A.SCR", "x");
    WriteFile("top.dat", "x");

    std::vector<std::string> names;
    ASSERT_TRUE(fs_ListFolder("level1", names));
    EXPECT_EQ(names, (std::vector<std::string>{"A.SCR", "Sub", "b.scr"}));
    // The empty path is the working directory, not the root.
    ASSERT_TRUE(fs_ListFolder("", names));
    EXPECT_EQ(names, (std::vector<std::string>{"LEVEL1", "top.dat"}));
    names.push_back("stale");
    EXPECT_FALSE(fs_ListFolder("GLOBAL", names));
    EXPECT_TRUE(names.empty());
}
