// The dialogue windows played through their states with the real sound engine,
// the prompt line, the stamp, the picture tiles, the briefing flags, and the
// mission texts by language.
#include <cmath>
#include <string>
#include <vector>

#include "engine/Sound/Sound.h"
#include "engine/Sound/ThreadHandle.h"
#include "Sound/sound_fixture.h"
#include "rig/display.h"
#include "shell_fixture.h"

namespace {

using shelltest::Advance;
using shelltest::GlyphQuads;
using shelltest::GlyphText;
using shelltest::Quads;

// A text that wraps into five lines of a 48-cell window: two pages.
std::string TwoPages() {
    // Thirty words of eight cells, six to a row. The first page takes 192 characters, or 24 words,
    // so the second one opens with word 24, the y's.
    std::string s;
    for (int k = 0; k < 30; ++k) s += std::string(7, static_cast<char>('a' + k % 26)) + " ";
    return s;
}

// Runs the dialogue windows frame by frame on a controlled clock, with no sound device opened. The
// lines or01, rr01 and gg01 and the eight prompts are the texts available; a test queues them and
// follows the state number of a window's slot.
class PresentationTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        speaker.Health = 100;
        speaker.nProjects = 1;
        speaker.pProjects[0] = 0;
        table[0] = &speaker;
        pPlayers = table;
        nPlayers = 1;
        localPlayer = 0;
        DoNotPlayAnySounds = 0;  // the sound update answers the loads
        std::vector<std::pair<std::string, std::string>> lines = {
            {"or01", TwoPages()}, {"rr01", "Understood."}, {"gg01", "Halt!"}};
        // Each prompt's text contains its own key, so the prompt test can tell from the glyphs
        // which one is shown.
        for (int k = 0; k < 8; ++k) lines.push_back({SwpTxt[k], std::string("prompt ") + SwpTxt[k]});
        LoadLines(shelltest::Lines(lines));
    }
    void TearDown() override {
        // Loader threads must finish first, then their answers are taken while the dialogue data
        // still exists. Only after that may the sounds be switched off and the base fixture torn
        // down.
        JoinAllThreads();
        {
            LogCapture quiet;
            AnswerAsyncLoads();
            quiet.Take();
        }
        DoNotPlayAnySounds = 1;
        ShellTest::TearDown();
    }

    // One frame: the display, then the sound update, then the clock.
    void Frame(void (*handler)(), double seconds = 0.01) {
        // The order matters. Joining the loader threads before the sound update means a sound
        // requested by the handler is answered in the same frame, which keeps frame counts exact.
        // The clock moves last, so the frame that starts a page sees it at time zero.
        Quads().clear();
        handler();
        JoinAllThreads();
        UpdateFX();
        Advance(seconds);
    }
    int State(int slot) { return GetDlgStateVal(slot); }

    // Runs frames until the slot's state changes; the frames it took.
    int Until(void (*handler)(), int slot, int state, int most = 2000) {
        // The state is checked after a frame, so at least one runs even if the slot is already in
        // that state, and a result of 1 means the very next frame. A timeout is recorded as a
        // failure and returns -1, but the test goes on.
        for (int n = 1; n <= most; ++n) {
            Frame(handler);
            if (State(slot) == state) return n;
        }
        ADD_FAILURE() << "state " << state << " never reached, at " << State(slot);
        return -1;
    }

    // Takes a line from the text database for this speaker and gives it what its sound needs: a
    // project to sound from, an intensity and a hearing distance. An unknown name passes through
    // as null.
    _DialogueStruct* Queue(const char* name, OrgPlayerStruct* who) {
        _DialogueStruct* d = GetTextDialogue(name, who);
        if (d) {
            d->Project = Pro[0];
            d->Intensity = 1.0f;
            d->HearDistance = 1.0f;
        }
        return d;
    }

    void StartInGame() {
        // An ASSERT in a helper leaves the helper and not the test that called it.
        ASSERT_NE(SetUpInterface(), nullptr);
        InitInGameInterface();
    }

    OrgPlayerStruct speaker{};
    OrgPlayerStruct* table[1] = {};
};

TEST_F(PresentationTest, AnInGameLinePlaysItsPagesForTheirTimesAndFadesOut) {
    StartInGame();
    _DialogueStruct* d = Queue("or01", &speaker);
    ASSERT_NE(d, nullptr);
    // 242 visible characters (the line end became two blanks): pages of 192 and 50.
    d->STimePacket = 480;
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_START), 1);
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_SNDOK), 1);
    // Answered at the sound update of the same frame, without a device.
    EXPECT_TRUE(d->Flag & DLG_SOUNDOK);
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_FIRSTPAGE), 1);
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_SHOWING), 1);
    // The time is shared out by characters: 480 / 242 * 192 * 0.5 is 190.4, cut to 190.
    EXPECT_EQ(Intf->Item[SLOT_DLG].ItemData->Val, static_cast<int>(480.0f / 242 * 192 * 0.5f));  // 190
    EXPECT_EQ(shelltest::TextureNames()[ItemElement(&Intf->Item[SLOT_DLG], 1)->pTex], "DlgRed.tga");
    // The fade-in takes ten frames, after which the alpha checked below is full.
    for (int n = 0; n < 10; ++n) Frame(InterfaceHandler);
    // The first page, faded in, from its first word.
    EXPECT_EQ(GlyphText().substr(0, 8), "aaaaaaa ");
    EXPECT_FLOAT_EQ(GlyphQuads().front().q.alpha, 1.0f);

    // 190 ticks are 5.22 s: 522 frames of 10 ms from the page's start.
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_NEXTPAGE), 522 - 10);
    EXPECT_EQ(GlyphText().substr(0, 8), "yyyyyyy ");  // the second page, drawn in the same frame
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_SHOWING), 1);
    // The last page: 50 characters, plus 10.
    EXPECT_EQ(Intf->Item[SLOT_DLG].ItemData->Val, static_cast<int>(480.0f / 242 * 60 * 0.5f));  // 59
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_FADEOUT), 163);  // 59 ticks are 1.621 s
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_WAITFADE), 1);
    // Ten frames of fading from the fade-out's own, then the line leaves the queue.
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_IDLE), 10);
    EXPECT_EQ(GetDialogue(), nullptr);
    // Once the line is gone the window must be hidden as well, not just transparent.
    EXPECT_TRUE(Intf->Item[SLOT_DLG].Status & ITEM_HIDDEN);
}

TEST_F(PresentationTest, ALineWhoseSoundFailsIsSkippedUnseenAndTheNextOnePlays) {
    StartInGame();
    Queue("rr01", &speaker);
    Queue("gg01", &speaker);
    Frame(InterfaceHandler);  // to state 1
    Quads().clear();
    // The handler is run without the rest of Frame, because Frame would let the sound update
    // answer the request before the failure can be put in its place.
    InterfaceHandler();  // asks for the sound: state 2
    ASSERT_EQ(State(SLOT_DLG), DLG_STATE_SNDOK);
    JoinAllThreads();
    {
        LogCapture quiet;
        AnswerAsyncLoads();  // the device's answer is replaced by a failure
        quiet.Take();
    }
    // Clears what the real answer set, then reports the same file with no sound, which is how a
    // failed load arrives.
    GetDialogue()->Flag = 0;
    DLGSoundReady(nullptr, "SOUNDS\\DIALOGUE\\rr01.WAV");
    float brightest = 0.0f;
    // Runs until the line has left the head of the queue, with 40 frames as a limit, and keeps the
    // highest glyph alpha on the way. Zero at the end means no part of the text was ever visible.
    for (int n = 0; n < 40 && (GetDialogue() && std::string(GetDialogue()->Name) == "rr01"); ++n) {
        Frame(InterfaceHandler);
        for (const auto& q : GlyphQuads()) brightest = std::max(brightest, q.q.alpha);
        if (n == 0) {
            EXPECT_EQ(State(SLOT_DLG), DLG_STATE_FADEOUT);  // from 2 straight to 6
        }
    }
    EXPECT_EQ(brightest, 0.0f);
    ASSERT_NE(GetDialogue(), nullptr);
    EXPECT_STREQ(GetDialogue()->Name, "gg01");
}

TEST_F(PresentationTest, WithSubtitlesOffTheLineStillSoundsAndPagesUnseen) {
    // The option is set before InitSubTitleCheck takes note of it, so the window starts with
    // subtitles off and does not see a switch, which would empty the queue.
    OptionsMenu()->bUseSubtitles = 0;
    InitSubTitleCheck();
    StartInGame();
    Frame(InterfaceHandler);  // nothing to say: the window fades out and hides
    ASSERT_TRUE(Intf->Item[SLOT_DLG].Status & ITEM_HIDDEN);
    _DialogueStruct* d = Queue("or01", &speaker);
    d->STimePacket = 480;
    LogCapture log;
    size_t glyphs = 0;
    int frames = 0;
    // The limit of 1000 frames keeps a window that never turns the page from looping forever; the
    // state check after the loop then reports it.
    while (State(SLOT_DLG) != DLG_STATE_NEXTPAGE && frames < 1000) {
        Frame(InterfaceHandler);
        glyphs += GlyphQuads().size();
        ++frames;
    }
    // The page was timed and laid out, so the window knew where the next began.
    EXPECT_EQ(State(SLOT_DLG), DLG_STATE_NEXTPAGE);
    // The first page takes 522 frames when it is visible, so more than 500 shows that the timing
    // does not depend on the subtitles.
    EXPECT_GT(frames, 500);
    // The text handle has moved on by one full page of 192 characters.
    EXPECT_EQ(GetTextHandleDlgDB()->Str, d->Str + 192);
    // The last page also keeps its time of about 163 frames.
    EXPECT_GT(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_FADEOUT), 150);
    std::string text = log.Take();
    EXPECT_NE(text.find("DLGSoundReady called"), std::string::npos);  // the sound was asked for
    EXPECT_EQ(glyphs, 0u);
    EXPECT_EQ(Intf->Item[SLOT_DLG].CAlpha, 0.0f);
}

TEST_F(PresentationTest, SwitchingSubtitlesOffMidLineEmptiesTheQueueAndResetsBothWindows) {
    StartInGame();
    Queue("or01", &speaker)->STimePacket = 480;
    Queue("rr01", &speaker);
    Until(InterfaceHandler, SLOT_DLG, DLG_STATE_SHOWING);
    // Notes subtitles as on, so that the next frame finds the option changed. The other order
    // would hide the switch.
    InitSubTitleCheck();
    OptionsMenu()->bUseSubtitles = 0;
    Frame(InterfaceHandler);
    EXPECT_EQ(GetDialogue(), nullptr);
    EXPECT_EQ(State(SLOT_DLG), DLG_STATE_IDLE);
    // The briefing window is reset too, although the line was playing in the in-game one.
    EXPECT_EQ(State(SLOT_BRF), DLG_STATE_IDLE);
    EXPECT_EQ(GetTextHandleDlgDB()->Str, nullptr);
}

TEST_F(PresentationTest, ASpeakerWhoDiesEndsHisLineAtOnceAndLosesTheLinesBehindIt) {
    StartInGame();
    // The last line belongs to a second, living speaker, to show that it is dropped as well when
    // the current one dies.
    OrgPlayerStruct other{};
    other.Health = 50;
    Queue("or01", &speaker)->STimePacket = 480;
    Queue("rr01", &speaker);
    Queue("gg01", &other);
    Until(InterfaceHandler, SLOT_DLG, DLG_STATE_SHOWING);
    // Goes past the ten frames of fade-in, so the death falls in the middle of the showing.
    for (int n = 0; n < 15; ++n) Frame(InterfaceHandler);
    ASSERT_EQ(State(SLOT_DLG), DLG_STATE_SHOWING);
    speaker.Health = 0;
    Frame(InterfaceHandler);
    EXPECT_EQ(State(SLOT_DLG), DLG_STATE_FADEOUT);
    // The dying line stays at the head while it fades, but nothing is left behind it.
    EXPECT_EQ(GetDialogue()->Next, nullptr);
    EXPECT_EQ(Until(InterfaceHandler, SLOT_DLG, DLG_STATE_IDLE), 11);
    EXPECT_EQ(GetDialogue(), nullptr);

    // Dying before the subtitle shows goes straight to the fade-out.
    speaker.Health = 100;
    Queue("rr01", &speaker);
    Until(InterfaceHandler, SLOT_DLG, DLG_STATE_SNDOK);
    // A health below zero counts as dead just as zero does. In state 2 the window logs the message
    // and reaches the waiting state within the same frame.
    speaker.Health = -5;
    LogCapture log;
    Frame(InterfaceHandler);
    EXPECT_NE(log.Take().find("couldn't handle Player Death Properly at state:2"), std::string::npos);
    EXPECT_EQ(State(SLOT_DLG), DLG_STATE_WAITFADE);
}

TEST_F(PresentationTest, ALineTakenAwayWhilePlayingIsFatalInGame) {
    StartInGame();
    Queue("rr01", &speaker);
    Frame(InterfaceHandler);
    // Empties the queue behind the window's back while it is in state 1 and expects a line. That
    // cannot happen in a sound run, so the handler stops the game.
    CleanUpAllQuedDialogues();
    EXPECT_FATAL(InterfaceHandler(), "Item Func Dlg Dlg Suddenly null at state:1");
    // A line with neither speaker nor project is dropped.
    _DialogueStruct* d = GetTextDialogue("rr01", nullptr);
    ASSERT_NE(d, nullptr);
    // The fatal call left the window in state 1, so it is put back to idle by hand before it can
    // take a new line.
    Intf->Item[SLOT_DLG].ItemData->Dummy = DLG_STATE_IDLE;
    Frame(InterfaceHandler);
    EXPECT_EQ(GetDialogue(), nullptr);
}

// The same fixture with the real sound engine started on a sink that captures its output. Use it
// for tests that need channels to exist, since PresentationTest has no device.
class DeviceTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        ASSERT_TRUE(rig::OpenMainWindow());
        DSResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        // The sound file must exist before the line is played; it lasts one second.
        shelltest::WriteLineSound(dir.path(), "rr01", 1.0);
        LogCapture quiet;
        ASSERT_EQ(InitFX(2, 16, 16000, 4), 1);
        quiet.Take();
    }
    void TearDown() override {
        LogCapture quiet;
        // The engine is shut down while the projects its channels may refer to still exist, so
        // before the base class tears down.
        RestoreFX();
        quiet.Take();
        PresentationTest::TearDown();
        DSResetForTest();
    }
};

TEST_F(DeviceTest, ASoundThatArrivesAfterItsLineWasDroppedIsStoppedAtOnce) {
    StartInGame();
    Queue("rr01", &speaker);
    Frame(InterfaceHandler);
    Quads().clear();
    InterfaceHandler();  // asks for the sound
    // Forces the fade-out between request and answer. The sound then arrives in a window that is
    // no longer in the state that waits for one.
    InGameDlgForceFadeOut();
    EXPECT_EQ(State(SLOT_DLG), DLG_STATE_FADEOUT);
    LogCapture log;
    // Joining first makes sure that the load is complete when UpdateFX hands out its answer.
    JoinAllThreads();
    UpdateFX();  // the loaded sound starts and is stopped again
    std::string text = log.Take();
    EXPECT_NE(text.find("Dlg state is not DLG_STATE_SNDOK => delete snd:SOUNDS\\DIALOGUE\\rr01.WAV"),
              std::string::npos)
        << text;
    EXPECT_TRUE(soundtest::ChannelsOf(Pro[0]).empty());

    // Played through, the sound runs on the line's project.
    Until(InterfaceHandler, SLOT_DLG, DLG_STATE_IDLE);
    Queue("rr01", &speaker);
    // The channel is found under Pro[0] because Queue made that the line's project.
    Until(InterfaceHandler, SLOT_DLG, DLG_STATE_FIRSTPAGE);
    EXPECT_EQ(soundtest::ChannelsOf(Pro[0]).size(), 1u);
    Until(InterfaceHandler, SLOT_DLG, DLG_STATE_WAITFADE);
    EXPECT_TRUE(soundtest::ChannelsOf(Pro[0]).empty());  // stopped with the fade-out
}

// Plays two short briefing lines in a row and records each change of state, along with the line
// that was current when the continue flag rose.
TEST_F(PresentationTest, TheBriefingGoesOnWithoutSoundAndRaisesTheContinueFlagOnce) {
    // Sound off in the options: the engine was never started.
    OptionsMenu()->SoundFXVolume = 0;
    ASSERT_NE(SetUpInterface(), nullptr);
    InitBriefing();
    EXPECT_EQ(CheckCurrentDlgSystem(), INTF_BRIEFING);
    SetUpDlgFromBriefing2("rr01");
    SetUpDlgFromBriefing2("gg01");
    GetDialogue()->STimePacket = 36;
    GetDialogue()->Next->STimePacket = 36;
    ResetContiunueBriefFlag();
    EXPECT_EQ(GetContiunueBriefFlag(), 0);
    std::vector<std::string> raisedWith;
    std::vector<int> states;
    for (int n = 0; n < 400; ++n) {
        // Taken before the frame, so the rise itself is caught, together with the line at the head
        // of the queue at that moment.
        uint8_t before = GetContiunueBriefFlag();
        Frame(BriefingHandler);
        UpdateBriefingInfo();
        if (states.empty() || states.back() != State(SLOT_BRF)) states.push_back(State(SLOT_BRF));
        if (!before && GetContiunueBriefFlag()) raisedWith.push_back(GetDialogue() ? GetDialogue()->Name : "");
    }
    // Each line sounds, shows and goes; between them the window does not fade.
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 5, 1, 2, 3, 5, 6, 7, 0}));
    // The flag rises once and with the last line, not at the change from one line to the next.
    EXPECT_EQ(raisedWith, (std::vector<std::string>{"gg01"}));
    EXPECT_EQ(GetPlayingBriefFlag(), 0);
    SetBriefFlags(1, 0);
    Intf->Item[SLOT_BRF].ItemData->Dummy = DLG_STATE_FADEOUT;
    UpdateBriefingInfo();
    EXPECT_EQ(GetContiunueBriefFlag(), 0);  // only after a reset can it rise again
}

TEST_F(PresentationTest, TheBriefingWindowWaitsAPageOneTickLonger) {
    ASSERT_NE(SetUpInterface(), nullptr);
    InitBriefing();
    SetUpDlgFromBriefing2("gg01");
    GetDialogue()->STimePacket = 200;  // "Halt!  ": 7 of 48 cells, raised to 12: 171 ticks
    Until(BriefingHandler, SLOT_BRF, DLG_STATE_SHOWING);
    // 200 / 7 * 12 * 0.5 is 171.4, cut to 171. Without the raise to 12 cells such a short line
    // would have just 100 ticks.
    EXPECT_EQ(Intf->Item[SLOT_BRF].ItemData->Val, 171);
    // 171 ticks and one more are 4.725 s.
    EXPECT_EQ(Until(BriefingHandler, SLOT_BRF, DLG_STATE_FADEOUT), 473);
    // Forcing a fade-out that is already under way leaves the state as it is.
    BriefingForceFadeOut();
    EXPECT_EQ(State(SLOT_BRF), DLG_STATE_FADEOUT);
}

TEST_F(PresentationTest, ThePromptFadesInForTenFramesShowsTwoSecondsFadesOutAndPauses) {
    ASSERT_NE(SetUpInterface(), nullptr);
    InitBriefing();
    gDlgDB.TextHandle = InitTextHandle(nullptr, 0, 384, 64, 8, 14);
    InterfaceItem_* item = &Intf->Item[SLOT_SPACETXT];
    // The prompt keeps its state in its element 1, not in the item data that State reads for the
    // dialogue slots.
    auto state = [&] { return ItemElement(item, 1)->Dummy; };
    // A sixteenth of a second adds up without rounding, so the pause of exactly 2 s is met after
    // 32 frames and not one later.
    const double dt = 0.0625;  // whole binary fractions of a second
    struct Span {
        int state;
        int frames;
    };
    std::vector<Span> spans;
    std::vector<std::string> texts;
    // One round takes 11 + 32 + 11 + 4 + 1 = 59 frames, so 160 frames hold two full rounds and the
    // start of a third.
    for (int n = 0; n < 160; ++n) {
        Frame(BriefingHandler, dt);
        if (spans.empty() || spans.back().state != state()) spans.push_back({state(), 0});
        ++spans.back().frames;
        std::string shown = GlyphText();
        // Frames without glyphs are skipped and repeats dropped, which leaves the texts in the
        // order they appeared.
        if (!shown.empty() && (texts.empty() || texts.back() != shown)) texts.push_back(shown);
    }
    ASSERT_GE(spans.size(), 7u);
    EXPECT_EQ(spans[0].state, 1);
    EXPECT_EQ(spans[0].frames, 11);  // ten frames of fading, then the full alpha is seen
    EXPECT_EQ(spans[1].state, 2);
    EXPECT_EQ(spans[1].frames, 32);  // 2 s
    EXPECT_EQ(spans[2].state, 3);
    EXPECT_EQ(spans[2].frames, 11);
    EXPECT_EQ(spans[3].state, 4);
    EXPECT_EQ(spans[3].frames, 4);   // 0.2 s, the first whole frame after
    // 0.2 / 0.0625 is 3.2, which makes four whole frames.
    EXPECT_EQ(spans[4].state, 5);    // the other text
    EXPECT_EQ(spans[4].frames, 1);
    EXPECT_EQ(spans[5].state, 1);
    ASSERT_GE(texts.size(), 2u);
    // The two blanks at the end come from the line end of the text.
    EXPECT_EQ(texts[0], "prompt PSPCNB  ");
    EXPECT_EQ(texts[1], "prompt PESCSM  ");
    EXPECT_EQ(item->Pos.X, 320);

    // Any other screen moves the line left; an unknown screen is fatal.
    for (int screen : {1, 2, 3}) {
        // Started anew for each screen, so the position checked is the one this screen sets and
        // not a leftover.
        InitSpaceTxt();
        ShowEndBrief = static_cast<uint8_t>(screen);
        Frame(PreBriefHandler, dt);
        EXPECT_EQ(item->Pos.X, 180) << screen;
    }
    InitSpaceTxt();
    ShowEndBrief = 4;
    EXPECT_FATAL(PreBriefHandler(), "unknown Space text interface type");
}

TEST_F(PresentationTest, TheStampZoomsInOverThirtyEightFrames) {
    ASSERT_NE(SetUpInterface(), nullptr);
    InitPreBriefData();
    _ItemDataList* stamp = ItemElement(&Intf->Item[SLOT_PREBRF], 1);
    // Opening a screen also raises the map flag, and closing it with 0 lowers it again.
    SetEndBrief(2);
    EXPECT_EQ(ShowMapOnscreen, 1);
    for (int n = 1; n <= 40; ++n) {
        Frame(PreBriefHandler);
        // The scale is still above 1 in frame 37 and has reached it in frame 38. Frames 39 and 40
        // show that it then stays there.
        EXPECT_EQ(stamp->Scale > 1.0f, n < 38) << n;
    }
    EXPECT_EQ(stamp->Scale, 1.0f);
    EXPECT_NEAR(stamp->Rotate, -0.38f, 1e-5f);
    // The stamp follows the screen number: 2 gives the failure picture, 1 the success picture, and
    // 3 carries no stamp.
    EXPECT_EQ(shelltest::TextureNames()[stamp->pTex], "fail.tga");
    SetEndBrief(1);
    Frame(PreBriefHandler);
    EXPECT_EQ(shelltest::TextureNames()[stamp->pTex], "succes.tga");
    SetEndBrief(3);
    Frame(PreBriefHandler);
    EXPECT_EQ(stamp->pTex, nullptr);
    SetEndBrief(0);
    EXPECT_EQ(ShowMapOnscreen, 0);
    EXPECT_EQ(CheckEndBrief(), 0);
}

TEST_F(PresentationTest, TheOverlayRunsTheScreenOrTheItemsTheGameIsIn) {
    struct Case {
        const char* what;
        int respawn, endBrief, briefing, map, players, health;
        bool tiles, briefingLine, gameLine, gauges;
    };
    const Case cases[] = {
        {"the mission-text screen", 0, 3, 1, 0, 1, 100, true, false, false, false},
        {"the briefing", 0, 0, 1, 0, 1, 100, false, true, false, false},
        {"playing", 0, 0, 0, 0, 1, 100, false, false, true, true},
        {"a match", 1, 3, 1, 0, 1, 100, false, false, false, true},
        {"the level map", 0, 0, 0, 1, 1, 100, false, false, false, false},
        {"no players yet", 0, 0, 0, 0, 0, 100, false, false, false, false},
        {"a dead player", 0, 0, 0, 0, 1, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Window states and queued lines of the previous case must go, otherwise a window already
        // started would look as if this case had run it.
        shelltest::ResetDisplayModules();
        ASSERT_NE(SetUpInterface(), nullptr);
        // One waiting line serves both windows. Whichever handler DrawDisplay runs takes its
        // window to the start state in that single frame, so the two states tell which handler
        // ran, or that neither did.
        SetUpDlgFromBriefing2("rr01");
        RespawnPlayersOn = c.respawn;
        ShowEndBrief = static_cast<uint8_t>(c.endBrief);
        BriefingRunning = c.briefing;
        ShowMapOnscreen = c.map;
        nPlayers = c.players;
        speaker.Health = static_cast<int16_t>(c.health);
        Quads().clear();
        DrawDisplay();
        bool tiles = false, gauges = false;
        for (const auto& q : Quads()) {
            // One tile is enough to recognise the picture; its full layout is checked in the tile
            // test.
            tiles |= q.tex == "pb1m0.tga";
            gauges |= q.tex == "interfc1.tga";
        }
        EXPECT_EQ(tiles, c.tiles) << c.what;
        EXPECT_EQ(State(SLOT_BRF) == DLG_STATE_START, c.briefingLine) << c.what;
        EXPECT_EQ(State(SLOT_DLG) == DLG_STATE_START, c.gameLine) << c.what;
        EXPECT_EQ(gauges, c.gauges) << c.what;
    }
}

TEST_F(PresentationTest, ThePictureIsSixTilesOf256ReferencePixels) {
    ASSERT_NE(SetUpInterface(), nullptr);
    // The free function is a plain pointer, so the lambda cannot capture, and a static list is
    // what it can reach. Being static it survives a repeat of the test, hence the clear.
    static std::vector<void*> freed;
    freed.clear();
    FreeTextureFunc = [](void* t) { freed.push_back(t); };
    ShowBriefGraphics("pb1m", 0, 0);
    std::vector<shelltest::Quad> tiles;
    for (const auto& q : Quads())
        if (q.tex.rfind("pb1m", 0) == 0) tiles.push_back(q);
    ASSERT_EQ(tiles.size(), 6u);
    // Tiles are numbered row by row, three to a row: tile 4 has its corner at (256, 256). Together
    // they cover 768 by 512.
    for (int k = 0; k < 6; ++k) {
        const auto& t = tiles[k];
        EXPECT_EQ(t.tex, "pb1m" + std::to_string(k) + ".tga");
        EXPECT_EQ(t.q.x[0], 256 * (k % 3)) << k;
        EXPECT_EQ(t.q.y[0], 256 * (k / 3)) << k;
        EXPECT_EQ(t.q.x[1], 256 * (k % 3) + 256) << k;  // top-right second
        EXPECT_EQ(t.q.y[2], 256 * (k / 3) + 256) << k;
        EXPECT_EQ(t.q.z, 1.0f);
        // The texture coordinates stay one texel inside the 256-texel tile at either side.
        EXPECT_FLOAT_EQ(t.q.u[0], 1.0f / 256);
        EXPECT_FLOAT_EQ(t.q.u[1], 255.0f / 256);
    }
    for (const auto& r : enginetest::TextureRequests())
        if (r.name.rfind("pb1m", 0) == 0) {
            // The picture is opaque, so its tiles must be requested without a colour key.
            EXPECT_EQ(r.colorKey, 0);
        }
    // A tile that cannot be loaded is left out; another picture frees the tiles.
    shelltest::MissingTextures() = {"pb2m4.tga"};
    Quads().clear();
    ShowBriefGraphics("pb2m", 0, 0);
    // The six tiles of the first picture are freed when the second is loaded. Closing the screen
    // adds the five that did load, making 11; the tile without a texture is not passed to the free
    // function.
    EXPECT_EQ(freed.size(), 6u);
    int drawn = 0;
    for (const auto& q : Quads()) drawn += q.tex.rfind("pb2m", 0) == 0;
    EXPECT_EQ(drawn, 5);
    SetEndBrief(0);  // closing the screen frees the picture
    EXPECT_EQ(freed.size(), 11u);
}

TEST_F(PresentationTest, TheIntroductionIsReadOnceInTheChosenLanguage) {
    ASSERT_NE(SetUpInterface(), nullptr);
    InitPreBriefData();
    SetEndBrief(3);
    // Unreadable: nothing is queued and the screen tries again.
    ShowEndBriefing();
    EXPECT_EQ(GetDialogue(), nullptr);
    datakit::LanguageTexts texts;
    texts.sections = {"Intro one", "Intro two"};
    std::filesystem::create_directories(dir / "LEVEL1");
    ASSERT_TRUE(datakit::WriteLanguageTexts(dir / "LEVEL1/mission.dat", texts));
    ShowEndBriefing();
    ASSERT_NE(GetDialogue(), nullptr);
    // The section comes back with a line end added.
    EXPECT_EQ(std::string(GetDialogue()->Str), "Intro one\r\n");
    ShowEndBriefing();
    EXPECT_EQ(GetDialogue()->Next, nullptr);  // once
    EXPECT_EQ(ShowEndBrief, 3);
    EXPECT_EQ(OldBrief, 3);

    // No text in the chosen language closes the screen.
    ResetPresentationForTest();
    CleanUpAllQuedDialogues();
    // The file has two sections, columns 0 and 1, so column 2 finds none.
    OptionsMenu()->LangInx = 3;  // column 2
    ShowEndBriefing();
    EXPECT_EQ(ShowEndBrief, 0);
    EXPECT_EQ(ShowMapOnscreen, 0);
    EXPECT_EQ(GetDialogue(), nullptr);
}

TEST_F(PresentationTest, LanguageSectionsFollowTheirMarkerLines) {
    struct Case {
        const char* what;
        std::string text;
        // The index is not the position in the file: 0 reads the first section, but 2 reads the
        // fourth and 3 the third.
        int langInx;
        const char* section;  // nullptr: none
    };
    // A section runs from the line after its marker to the next line that starts with two slashes.
    // It needs that closing line: left open or empty, it counts as not there. Slashes further
    // along a line do not end it.
    const std::vector<Case> cases = {
        {"the first", "//English\nOne\n//German\nTwo\n//\n", 0, "One\n"},
        {"the fourth column", "//a\n0\n//b\n1\n//c\n2\n//d\n3\n//\n", 2, "3\n"},
        {"a last section left open", "//a\n0\n//b\n1\n", 4, nullptr},
        {"fewer sections", "//a\n0\n//\n", 3, nullptr},
        {"an empty section", "//a\n//b\n1\n//\n", 0, nullptr},
        {"a marker line without its end", "//a", 0, nullptr},
        {"slashes inside a line", "//a\nsee http://x\n//\n", 0, "see http://x\n"},
        {"nothing", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        OptionsMenu()->LangInx = c.langInx;
        char* got = GetLocalisedStr(c.text.c_str());
        if (!c.section) {
            EXPECT_EQ(got, nullptr) << c.what;
        } else {
            ASSERT_NE(got, nullptr) << c.what;
            EXPECT_STREQ(got, c.section) << c.what;
        }
        // The text is allocated for the caller, who has to free it. Freeing null does nothing, so
        // the cases without a section need no branch.
        std::free(got);
    }
    // A whole file, its last byte dropped; an empty file is an empty text.
    WriteFile(dir / "t.dat", "abc\n");
    char* text = GetStrFromFile("t.dat");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    std::free(text);
    WriteFile(dir / "empty.dat", "");
    // An empty file gives an allocated empty text, which still has to be freed, while a file that
    // does not exist gives null. Callers can tell the two apart.
    text = GetStrFromFile("empty.dat");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
    EXPECT_EQ(GetStrFromFile("missing.dat"), nullptr);
}

}  // namespace
