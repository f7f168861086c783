// The dialogue database: "dialogue.dat" in the chosen language, portraits, the
// sound-length cache, the queue, page times and the sound engine's answer.
#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace {

using shelltest::Lines;

// Writes small dialogue tables with the datakit, loads them and checks the list of lines, the log
// and the cache file that result. Reload is the usual way in: it drops the previous database,
// loads the given table and keeps the log text for the test to search. The loaded lines form a
// linked list at gDlgDB.Dlg; queued lines form a second one from gDlgDB.DDlg to gDlgDB.LastDDlg,
// which share the database's text. The later tests queue lines by name, drop them again, compute
// page times and feed in the sound engine's answers. All of this is global state, so a test that
// loads twice has to reset in between.
class DialogueTest : public shelltest::ShellTest {
protected:
    // A name that isn't in the database gives "(none)", which keeps it apart from a line that was
    // loaded with an empty text.
    std::string Text(const char* name) {
        const char* t = GetTextStrFromDialogueDat(name);
        return t ? t : "(none)";
    }
    // The reset comes first so that lines, textures and lengths of an earlier table can't answer
    // for the new one. The log replaces the previous one, so a search sees this load only.
    void Reload(const datakit::DialogueFile& file) {
        ResetDialogueForTest();
        log = LoadLines(file);
    }
    // Walks the database list and gives the line's length in ticks, or -1 when no line has that
    // name, so a missing line can't pass for one of length 0.
    static int Length(const char* name) {
        for (const _DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next)
            if (std::string(e->Name) == name) return e->STimePacket;
        return -1;
    }
    std::string log;
};

TEST_F(DialogueTest, TheLanguageIndexPicksItsColumnAndAMissingColumnFallsBackToTheFirst) {
    datakit::DialogueFile file;
    file.languages = 5;
    file.records.push_back({"aa01", {"c0", "c1", "c2", "c3", "c4"}});
    // Indexed by LangInx: 0 and 1 both show column 0, 2 and 4 are crossed over to columns 3 and 1,
    // 3 shows column 2 and 5 shows column 4. The two blanks at the end of each text are what
    // remains of the line end; the one-character line end used in the next test leaves a single
    // blank.
    const char* expected[6] = {"c0  ", "c0  ", "c3  ", "c2  ", "c1  ", "c4  "};
    for (int inx = 0; inx <= 5; ++inx) {
        OptionsMenu()->LangInx = inx;
        Reload(file);
        EXPECT_EQ(Text("aa01"), expected[inx]) << "LangInx " << inx;
    }
    file.languages = 2;
    file.records[0].texts = {"first", "second"};
    OptionsMenu()->LangInx = 2;  // column 3
    Reload(file);
    EXPECT_EQ(Text("aa01"), "first  ");
    EXPECT_NE(log.find("column 0 is shown"), std::string::npos) << log;
}

TEST_F(DialogueTest, LinesLoadInReverseOrderWithCleanedTextsAndCheckedNames) {
    datakit::DialogueFile file;
    file.records.push_back({"first", {"say \"hi\"\tnow"}});
    // Its labels differ from those of the other records, so the loader can't depend on one fixed
    // label text. The name ends at its first blank, giving "second", and the blanks before "two"
    // are dropped.
    datakit::DialogueRecord spaced{"second extra", {"  two"}, "NAME_____", "Txt:", " "};
    file.records.push_back(spaced);
    file.records.push_back({"", {"no name"}, "Nm", "Text", ""});  // shorter than its label
    file.records.push_back({std::string(40, 'L'), {"long"}});
    file.records.push_back({"..\\up", {"a folder"}});
    file.records.push_back({"last", {""}, "Dialogue:", "T", ""});  // a text line shorter than its label
    Reload(file);
    // Six records give four lines: the one without a name and the one naming a folder are left
    // out. Each line goes in front of those before it, so the last record is the head, and the
    // name of 40 letters keeps 31.
    EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"last", std::string(31, 'L'), "second", "first"}));
    EXPECT_EQ(Text("first"), "say  hi  now  ");
    EXPECT_EQ(Text("second"), "two  ");
    EXPECT_EQ(Text("last"), "");
    // The head is "last", the record with the empty text. It stays in the list with a count of 0
    // instead of being left out.
    EXPECT_EQ(gDlgDB.Dlg->nChar, 0);
    EXPECT_NE(log.find("cut to 31 characters"), std::string::npos) << log;
    EXPECT_NE(log.find("has no name"), std::string::npos) << log;
    EXPECT_NE(log.find("names a folder"), std::string::npos) << log;

    // Unix line ends, and a last record whose text lines are missing.
    file = Lines({{"one", "first text"}, {"two", "second text"}});
    // The header now promises two texts for each record, but only the first record is given a
    // second one. The file therefore ends where the second text of "two" is expected, and the line
    // must still load with its first.
    file.languages = 2;
    file.eol = "\n";
    file.records[0].texts.push_back("other");
    Reload(file);
    EXPECT_EQ(Text("one"), "first text ");
    EXPECT_EQ(Text("two"), "second text ");
    EXPECT_NE(log.find("Line empty OR EOF\n"), std::string::npos) << log;
}

// A file of thousands of bad records logs its first complaints and a count of
// the rest, and the list of entries stops after its first ones: the log of a
// bad or huge file stays small.
TEST_F(DialogueTest, TheLogOfAHugeOrBrokenFileStaysSmall) {
    datakit::DialogueFile file;
    // The numbers follow from the limits. Of 3000 nameless records 20 are logged and 2980 only
    // counted; of the 2500 good ones 2000 are listed and 500 only counted.
    for (int i = 0; i < 3000; ++i) file.records.push_back({"", {"no name"}});
    for (int i = 0; i < 2500; ++i) file.records.push_back({"n" + std::to_string(i), {"text"}});
    Reload(file);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("has no name and is left out"), 20u);
    EXPECT_NE(log.find("dialogue.dat: 2980 more complaints not logged\n"), std::string::npos);
    EXPECT_EQ(count("Filename:"), 2000u);
    EXPECT_NE(log.find("... and 500 more entries\n"), std::string::npos);
    // Leaving out 3000 records doesn't stop the load: the first good record comes right after them
    // and is found with its text.
    EXPECT_EQ(Text("n0"), "text  ");
    EXPECT_LT(log.size(), 200000u);
}

TEST_F(DialogueTest, PortraitsFollowTheNamesSecondCharacter) {
    struct Case {
        const char* name;
        const char* portrait;
    };
    // The digit 1 is where the second character alone doesn't decide: "x10a" and "x1b" get
    // different portraits. "x" has no second character, and "x9" and the byte 0xD2 have no
    // portrait of their own, so all three fall back to the guard. 0xD2 is negative where char is
    // signed.
    const Case cases[] = {
        {"x10a", "DlgZadiz.tga"}, {"x1b", "DlgGogg.tga"}, {"x3", "DlgPeas.tga"}, {"x5", "DlgPrie.tga"},
        {"x6", "DlgScie.tga"},    {"x7", "DlgOldf.tga"},  {"x8", "DlgDrM.tga"},  {"xH", "DlgAOff.tga"},
        {"xp", "DlgAOff.tga"},    {"x4", "DlgAOff.tga"},  {"xm", "DlgMisc.tga"}, {"xO", "DlgOff.tga"},
        {"xr", "DlgRed.tga"},     {"xs", "DlgStro.tga"},  {"xT", "DlgTsar.tga"}, {"x", "DlgGuard.tga"},
        {"x9", "DlgGuard.tga"},   {"x\xD2", "DlgGuard.tga"},
    };
    for (const Case& c : cases) {
        // Cleared before the load, so that the single request counted below belongs to this line.
        enginetest::TextureRequests().clear();
        Reload(Lines({{c.name, "text"}}));
        ASSERT_EQ(enginetest::TextureRequests().size(), 1u) << c.name;
        EXPECT_EQ(enginetest::TextureRequests()[0].name, c.portrait) << c.name;
        EXPECT_EQ(enginetest::TextureRequests()[0].colorKey, 1);
        EXPECT_EQ(shelltest::TextureNames()[gDlgDB.Dlg->pTex], c.portrait);
    }
}

TEST_F(DialogueTest, TheSoundLengthCacheIsKeptOnlyForTheSameNamesAndAWholeFile) {
    shelltest::WriteLineSound(dir.path(), "a1", 1.0);
    shelltest::WriteLineSound(dir.path(), "b2", 2.0);
    datakit::DialogueFile file = Lines({{"a1", "first"}, {"b2", "second"}});
    // The names stand in list order, the last record first. The lengths in the cache have the same
    // order, so in {72, 36} the 72 belongs to "b2".
    uint32_t sum = datakit::DialogueChecksum({"b2", "a1"});

    // No cache: the lengths come from the sounds, and the cache is written whole.
    Reload(file);
    EXPECT_EQ(Length("a1"), 36);  // 1 s at 36.4 ticks a second
    // 2 x 36.4 is 72.8, and the fraction is dropped, not rounded.
    EXPECT_EQ(Length("b2"), 72);
    EXPECT_EQ(ReadFile(dir / "diacache.dat"), datakit::DiacacheImage(sum, {72, 36}));
    EXPECT_FALSE(std::filesystem::exists(dir / "diacache.dat.tmp"));

    struct Case {
        const char* what;
        std::string cache;
        datakit::DialogueFile lines;
        bool kept;
    };
    datakit::DialogueFile retexted = Lines({{"a1", "other words"}, {"b2", "more"}});
    datakit::DialogueFile renamed = Lines({{"a1", "first"}, {"b3", "second"}});
    // The cached lengths 500 and 600 are far from the 36 and 72 of the sounds, so a length shows
    // where it came from. "a1" is second in the list, so a cache that is kept gives it 600. Only
    // the names decide, which is why other texts keep the cache. A wrong count of lengths, a cut
    // checksum or a negative length rejects the cache as a whole.
    const std::vector<Case> cases = {
        {"the same names", datakit::DiacacheImage(sum, {500, 600}), file, true},
        {"other texts", datakit::DiacacheImage(sum, {500, 600}), retexted, true},
        {"a changed name", datakit::DiacacheImage(sum, {500, 600}), renamed, false},
        {"a short cache", datakit::DiacacheImage(sum, {500}), file, false},
        {"a long cache", datakit::DiacacheImage(sum, {500, 600, 700}), file, false},
        {"three bytes", datakit::DiacacheImage(sum, {}).substr(0, 3), file, false},
        {"a negative length", datakit::DiacacheImage(sum, {500, -600}), file, false},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "diacache.dat", c.cache);
        Reload(c.lines);
        EXPECT_EQ(Length("a1"), c.kept ? 600 : 36) << c.what;
        EXPECT_EQ(log.find("Checksum match") != std::string::npos, c.kept) << c.what;
        // A rejected cache is replaced during the same load: four bytes of checksum for the
        // current names, then four for each line. With two lines that makes 12 bytes, where the
        // long cache had 16.
        if (!c.kept) {
            std::vector<std::string> names = DatabaseNames();
            EXPECT_EQ(ReadFile(dir / "diacache.dat").substr(0, 4),
                      datakit::DiacacheImage(datakit::DialogueChecksum(names), {}))
                << c.what;
            EXPECT_EQ(ReadFile(dir / "diacache.dat").size(), 4u + 4u * names.size()) << c.what;
        }
    }
    // A name with bytes above 127 counts them as negative, the sum kept in 16 bits.
    EXPECT_EQ(datakit::DialogueChecksum({"\xFF\xFF"}), 0xFFFEu);
}

TEST_F(DialogueTest, AMissingOrEmptyTableIsFatal) {
    // No table has been written yet, so this is the missing file. The cases after it have a file
    // that yields no usable lines: no languages line, no records, or zero languages. They share
    // another message. The expected texts are regular expressions, hence the escaped parentheses.
    EXPECT_FATAL(InitDialogueSystem(), "Can't find Dialogue.dat");
    datakit::DialogueFile noHeader = Lines({{"aa", "text"}});
    noHeader.languagesLine = false;
    ASSERT_TRUE(datakit::WriteDialogueDat(dir / "dialogue.dat", noHeader));
    EXPECT_FATAL(InitDialogueSystem(), "GetDialogueDat\\(\\) \\(dialogue.dat\\)");
    datakit::DialogueFile none;
    ASSERT_TRUE(datakit::WriteDialogueDat(dir / "dialogue.dat", none));
    EXPECT_FATAL(InitDialogueSystem(), "GetDialogueDat\\(\\) \\(dialogue.dat\\)");
    datakit::DialogueFile zero = Lines({{"aa", "text"}});
    zero.languages = 0;
    ASSERT_TRUE(datakit::WriteDialogueDat(dir / "dialogue.dat", zero));
    EXPECT_FATAL(InitDialogueSystem(), "GetDialogueDat\\(\\) \\(dialogue.dat\\)");
}

TEST_F(DialogueTest, LinesAreQueuedByFileNameOnceAndTakeASecondBlockOfRecords) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (int k = 0; k < 34; ++k) lines.push_back({"line" + std::to_string(k), "text " + std::to_string(k)});
    LoadLines(Lines(lines));
    OrgPlayerStruct speaker{};
    LogCapture log;
    // The lookup ignores case and the ".wav" ending. The same line under another spelling is
    // therefore a duplicate: it is refused with a null pointer and the queue stays as it was.
    _DialogueStruct* d = GetTextDialogue("LINE3.wav", &speaker);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->Name, "line3");
    EXPECT_EQ(d->Player, &speaker);
    EXPECT_EQ(d->Str, GetTextStrFromDialogueDat("line3"));  // shared with the database
    EXPECT_EQ(GetTextDialogue("line3.WAV", nullptr), nullptr);
    EXPECT_EQ(GetTextDialogue("nothing", nullptr), nullptr);
    std::string text = log.Take();
    EXPECT_NE(text.find("Dlg Equal to an entry in list, don't add\n"), std::string::npos);
    EXPECT_NE(text.find("ERROR:Didn't find Dialoge name=nothing\n"), std::string::npos);

    std::vector<std::string> expected = {"line3"};
    // "line3" is in the queue already and is passed over, since asking for it again would return
    // null. The loop ends at 33 entries, after "line32", so "line33" is never asked for.
    for (int k = 0; k < 34 && expected.size() < 33; ++k)
        if (k != 3 && GetTextDialogue(("line" + std::to_string(k)).c_str(), nullptr)) expected.push_back("line" + std::to_string(k));
    EXPECT_EQ(QueueNames(), expected);
    // Walks to the real end of the queue, which LastDDlg has to match even after the records have
    // gone into a second block.
    EXPECT_EQ(gDlgDB.LastDDlg, [] {
        _DialogueStruct* e = gDlgDB.DDlg;
        while (e->Next) e = e->Next;
        return e;
    }());
    // Played off the head, the window following it.
    gDlgDB.TextHandle = static_cast<TextHandleStruct*>(std::calloc(1, sizeof(TextHandleStruct)));
    // Takes "line3" off the head and returns the new head. The text window has to move along with
    // it, or it would go on showing the text of a line that has left the queue.
    _DialogueStruct* next = GetNextDDlg();
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->Name, "line0");
    EXPECT_EQ(gDlgDB.TextHandle->Str, next->Str);
    EXPECT_EQ(gDlgDB.TextHandle->nChar, next->nChar);
    CleanUpAllQuedDialogues();
    EXPECT_EQ(GetDialogue(), nullptr);
    // Emptying the queue has to clear the tail as well as the head, or the next line would be hung
    // behind a record that is gone.
    EXPECT_EQ(gDlgDB.LastDDlg, nullptr);
}

TEST_F(DialogueTest, CleanUpsDropTheLinesBehindTheHeadAllOrThoseOfDeadSpeakers) {
    LoadLines(Lines({{"H", "h"}, {"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}));
    OrgPlayerStruct alive{}, dead{};
    alive.Health = 20;
    dead.Health = 0;
    // "B" and "C" are dead speakers next to each other, which catches a loop that steps over the
    // entry following a removed one. "D" has no speaker at all and must not count as dead. The
    // queue is emptied first, as names still in it would be refused.
    auto queue = [&] {
        CleanUpAllQuedDialogues();
        GetTextDialogue("H", &dead);  // the head itself stays
        GetTextDialogue("A", &alive);
        GetTextDialogue("B", &dead);
        GetTextDialogue("C", &dead);
        GetTextDialogue("D", nullptr);
    };
    queue();
    UpdateList(GetDialogue());
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"H", "A", "D"}));
    // "B" can be queued again because its first entry was removed. It lands behind "D" only if
    // LastDDlg was still right after two entries were cut out of the middle.
    GetTextDialogue("B", &alive);
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"H", "A", "D", "B"}));  // the tail was kept right
    queue();
    // Drops everything behind the head whether the speaker lives or not, and the head becomes the
    // tail too.
    CleanUpQueDlg(GetDialogue());
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"H"}));
    EXPECT_EQ(gDlgDB.LastDDlg, GetDialogue());
}

TEST_F(DialogueTest, TextOnlyLinesOwnACopyCleanedOnRequest) {
    std::string text = "one\ttwo\r\n\"three\"";
    _DialogueStruct* raw = SetUpADlgFromBriefing(text.c_str(), 0);
    // Cleaning replaces characters one for one and so keeps the length: the tab becomes a blank,
    // the carriage return, line feed and opening quote become the three blanks before "three", and
    // the closing quote the one after it.
    _DialogueStruct* clean = SetUpADlgFromBriefing(text.c_str(), 1);
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(std::string(raw->Str), text);
    EXPECT_EQ(std::string(clean->Str), "one two   three ");
    EXPECT_NE(raw->Str, text.c_str());
    EXPECT_EQ(raw->nChar, static_cast<int>(text.size()));
    EXPECT_EQ(raw->Name[0], 0);
    // A null text queues nothing, so "raw" is still the head and "clean" the line behind it.
    EXPECT_EQ(SetUpADlgFromBriefing(nullptr, 0), nullptr);
    GetNextDDlg();  // frees its own text
    EXPECT_EQ(GetDialogue(), clean);
}

TEST_F(DialogueTest, PageTimesShareTheSoundOutOverThePagesByVisibleCharacters) {
    // 30 words of 8 characters, 240 in all, the blanks counted as visible. A window of 48 x 4
    // cells shows 192 of them, so the second page starts at offset 192 and holds the other 48.
    std::string fivelines;
    for (int k = 0; k < 30; ++k) fivelines += std::string(7, static_cast<char>('a' + k)) + " ";
    struct Case {
        const char* what;
        std::string text;
        int offset;  // where the page starts
        int ticks;
        int time;
    };
    // Each time is ticks / all visible characters x the page's characters x 0.5. Eight characters
    // count as 12, a quarter of a 48-cell line. The page of 20 counts as 25, giving 62.5, cut to
    // 62. The last page of 48 counts as 58. Without visible characters there is nothing to divide
    // by, and the result is half of the ticks.
    const std::vector<Case> cases = {
        {"8 characters raised to a quarter line", "abcdefgh", 0, 100, 100 * 12 / 8 / 2},  // 75
        {"a page of 20 characters, plus 5", std::string(20, 'x'), 0, 100, 62},           // 100 / 20 x 25 x 0.5
        {"the first of two pages", fivelines, 0, 480, 192},                              // 480 / 240 x 192 x 0.5
        {"the last page, plus 10", fivelines, 192, 480, 58},                             // 480 / 240 x 58 x 0.5
        {"no visible characters", "\"\"\r\n", 0, 100, 50},
        {"a carriage return takes no cell", "abcd\refgh", 0, 100, 75},
    };
    for (const Case& c : cases) {
        _DialogueStruct d{};
        std::string text = c.text;
        d.Str = text.data();
        d.nChar = static_cast<int>(text.size());
        d.STimePacket = c.ticks;
        TextHandleStruct th{};
        // 384 x 64 pixels with cells of 8 x 14 make 48 columns and 4 rows. The window starts at
        // the page's offset while the line keeps its whole text, so the share is the page's part
        // of the full line.
        InitTextWindow(&th, text.data() + c.offset, d.nChar - c.offset, 384, 64, 8, 14, 0);
        EXPECT_EQ(GetTimeOfTextDlg(&d, &th), c.time) << c.what;
        EXPECT_EQ(GetTimeOfTextDlg(nullptr, &th), 0);
        EXPECT_EQ(GetTimeOfTextDlg(&d, nullptr), 0);
    }
}

TEST_F(DialogueTest, TheSoundEngineAnswerMarksTheHeadOrStopsTheSound) {
    LoadLines(Lines({{"or01", "text"}}));
    ASSERT_NE(SetUpInterface(), nullptr);
    // The queued line belongs to project 0. A fresh project stands for a sound that was started
    // for a line no longer at the head.
    OrgProjectStruct* camera = Pro[0];
    OrgProjectStruct* other = enginetest::FreshProject();
    const std::string own = "SOUNDS\\DIALOGUE\\or01.WAV";
    struct Case {
        const char* what;
        int status, state;
        bool queued;
        OrgProjectStruct* pro;
        std::string path;
        int flag;
        const char* logged;
    };
    // State 2 is the one that waits for the sound, and 5 is any other. Flag 0 means that the head
    // was left unmarked: the answer came too late or for something else. A null project reports a
    // failed load. The path is compared with the head's name without regard to case.
    const std::vector<Case> cases = {
        {"no dialogue interface", INTF_NONE, 2, true, camera, own, 0, "DlgSound stoped at a reseted state"},
        {"a failed load", INTF_INGAME, 2, true, nullptr, own, DLG_SOUNDFAIL, "Sound error\n"},
        {"another line's sound", INTF_INGAME, 2, true, camera, "SOUNDS\\DIALOGUE\\xx.WAV", DLG_SOUNDFAIL,
         "Strings not equal Loaded sound=SOUNDS\\DIALOGUE\\xx.WAV , Current Dlg Sound=or01\n"},
        {"not waiting for it", INTF_INGAME, 5, true, camera, own, 0, "Dlg state is not DLG_STATE_SNDOK"},
        {"an empty queue", INTF_INGAME, 2, false, camera, own, 0, "Dlg==NULL force delete of snd="},
        {"another project", INTF_INGAME, 2, true, other, own, 0, "Dlg have been deleted from que"},
        {"the line's own", INTF_INGAME, 2, true, camera, own, DLG_SOUNDOK, "Dlg->Project="},
        {"the briefing's own, any case", INTF_BRIEFING, 2, true, camera, "sounds\\dialogue\\OR01.wav", DLG_SOUNDOK,
         "Dlg->Project="},
    };
    for (const Case& c : cases) {
        // A fresh queue for each case, so that no flag of the previous case is left on the head.
        CleanUpAllQuedDialogues();
        if (c.queued) SetUpDlgFromBriefing2("or01");
        Intf->Intf_Status = c.status;
        // The dialogue state is kept in the Dummy field of the slot's first element, and the
        // interface status decides which slot counts. The other slot gets 0, so reading the wrong
        // one would fail the case.
        Intf->Item[SLOT_DLG].ItemData->Dummy = c.status == INTF_INGAME ? c.state : 0;
        Intf->Item[SLOT_BRF].ItemData->Dummy = c.status == INTF_BRIEFING ? c.state : 0;
        LogCapture log;
        DLGSoundReady(c.pro, c.path.c_str());
        std::string text = log.Take();
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
        if (c.queued) {
            EXPECT_EQ(GetDialogue()->Flag, c.flag) << c.what;
        }
    }
    // 3 is none of the known interface statuses, and the answer must stop the program instead of
    // picking a slot.
    Intf->Intf_Status = 3;
    EXPECT_FATAL(DLGSoundReady(camera, own.c_str()), "DLGSoundReady Error undefined interface status=3");
}

}  // namespace
