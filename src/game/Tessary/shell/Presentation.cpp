/*
 * Runs the spoken dialogue windows, the mission-text screen with its picture and stamp, and the
 * prompt line as small state machines that take at most one step per update. The step state sits
 * in an item element's Dummy. The line being played comes from the dialogue queue, and its pages
 * from the shared text handle. ShowEndBriefing queues a text once and then calls the drawing path
 * every frame. That path runs the items, whose update functions move the states on. The Init
 * functions must run before a screen's items do, because they reset the prompt and stamp that
 * those updates continue from.
 */
#include "game/Tessary/shell/Presentation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Direct3d/RenderTable.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Dialogue.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Tessary.h"
#include "system/System.h"

uint8_t PlayingBriefFlag = 0;
uint8_t ContiunueBriefFlag = 1;
uint8_t CanSetContiunueBriefFlag = 0;
int OldSubTitleStatus = 0;
uint8_t OldBrief = 0;
int GameState = 0;

// Two texts per prompt mode: failure is GameState 2, so it uses entries 4 and 5.
const char* const SwpTxt[8] = {"PSPCNP", "PESCCO", "PSPCNB", "PESCSM", "PSPCRM", "PESCMM", "PSPCNM", "PESCMM"};

namespace {

constexpr double kTick = 0.027472527472527472;  // seconds of one tick
constexpr int kTiles = 6;

// When the current page of slot 6 or 7 began.
double PageStart[2] = {0.0, 0.0};

// The prompt line's text.
char SpaceText[128];

void* SuccesTex = nullptr;
void* FailTex = nullptr;
// Set before the stamps are loaded, so a failed load leaves a null picture and is not repeated
// every frame.
bool stampsLoaded = false;

// The mission-text screen's picture.
char PictureName[64];
bool pictureNamed = false;
void* Tiles[kTiles] = {};
// Remembers a failed load as well, so a missing tile is not asked for again until the picture's
// name changes.
bool tileTried[kTiles] = {};

// Set once the introduction's file has been read, so later frames do not queue its text again.
bool introQueued = false;

InterfaceItem_* Slot(int slot) { return Intf ? &Intf->Item[slot] : nullptr; }

// Alpha is the value to fade to and CAlpha the current one; the states that wait for a fade
// compare CAlpha.
void FadeIn(InterfaceItem_* item) {
    item->Alpha = 1.0f;
    item->Status |= ITEM_FADEIN;
}

void FadeOut(InterfaceItem_* item) {
    item->Alpha = 0.0f;
    item->Status |= ITEM_FADEOUT;
}

// Changes the state only; the next update of the item starts the fade and stops the sound. An item
// that is idle or already fading is left alone, so repeated calls do not restart the fade.
void ForceFadeOut(InterfaceItem_* item) {
    _ItemDataList* first = item ? item->ItemData : nullptr;
    if (!first) return;
    int state = first->Dummy;
    if (state == DLG_STATE_IDLE || state == DLG_STATE_FADEOUT || state == DLG_STATE_WAITFADE) return;
    first->Dummy = DLG_STATE_FADEOUT;
    first->Val = 0;
}

// The state step both dialogue windows share; the briefing window differs in the
// places marked.
void DialogueStep(InterfaceItem_* item, _ItemDataList* first, _DialogueStruct* d, bool inGame) {
    // d may be null in the idle and fade-out states only. Both callers make sure of this before
    // the call, since the states from START to SHOWING read d unchecked.
    int& state = first->Dummy;
    int& pageTime = first->Val;
    double& start = PageStart[inGame ? 0 : 1];
    TextHandleStruct* th = GetTextHandleDlgDB();
    switch (state) {
        case DLG_STATE_IDLE:
            if (d) state = DLG_STATE_START;
            else FadeOut(item);
            break;
        case DLG_STATE_START:
            // A briefing line with an empty Name asks for no sound, yet it still passes through
            // SNDOK and waits there until one of the two answer flags is set in d->Flag.
            if (inGame || d->Name[0]) {
                char path[128];
                DlgSoundPath(d, path, sizeof path);
                PlayFX(path, d->Project, d->Intensity, d->HearDistance, FX_ASYNC);
            }
            state = DLG_STATE_SNDOK;
            break;
        case DLG_STATE_SNDOK:
            // The answer flag is cleared once it is used, so it cannot be taken for the answer to
            // a later request. With subtitles off the window is not faded in, but the pages are
            // still timed, which keeps the queue moving.
            if (d->Flag & DLG_SOUNDOK) {
                UpdateNewDlgText(th);
                if (OptionsMenu()->bUseSubtitles) FadeIn(item);
                d->Flag &= ~DLG_SOUNDOK;
                if (!inGame) start = GetExactTime();
                state = DLG_STATE_FIRSTPAGE;
            } else if (d->Flag & DLG_SOUNDFAIL) {
                StopSnd(d);
                d->Flag &= ~DLG_SOUNDFAIL;
                state = DLG_STATE_FADEOUT;
            }
            break;
        case DLG_STATE_FIRSTPAGE:
        case DLG_STATE_NEXTPAGE:
            pageTime = GetTimeOfTextDlg(d, th);
            // The briefing starts its page one tick late, so a page of 91 ticks lasts about 2.53
            // seconds there and 2.5 in the game.
            start = GetExactTime() + (inGame ? 0.0 : kTick);
            state = DLG_STATE_SHOWING;
            break;
        case DLG_STATE_SHOWING: {
            bool nextLine = false;
            if (GetExactTime() - start >= pageTime * kTick) {
                pageTime = 0;
                // Further pages of the same line come first; the line is left only when no page
                // remains.
                if (SetUpNextScreenText(th)) {
                    state = DLG_STATE_NEXTPAGE;
                } else if (inGame) {
                    UpdateList(d);
                    nextLine = true;
                } else if (!d->Next) {
                    // The last briefing line stays at the head of the queue during the fade;
                    // WAITFADE takes it off.
                    state = DLG_STATE_FADEOUT;
                } else {
                    // The sound belongs to the line being left, so it is stopped before
                    // GetNextDDlg moves the queue on.
                    StopSnd(d);
                    GetNextDDlg();
                    state = DLG_STATE_START;
                }
            } else if (inGame && d->Player && d->Player->Health <= 0) {
                StopSnd(d);
                CleanUpQueDlg(d);
                nextLine = true;
            }
            if (nextLine) {
                if (d->Next) {
                    GetNextDDlg();
                    state = DLG_STATE_START;
                } else {
                    state = DLG_STATE_FADEOUT;
                }
            }
            break;
        }
        case DLG_STATE_FADEOUT:
            FadeOut(item);
            StopSnd(d);
            state = DLG_STATE_WAITFADE;
            break;
        case DLG_STATE_WAITFADE:
            // FadeOut has set Alpha to 0, so this waits until the window has gone before the line
            // leaves the queue. The idle state then starts whatever line is next.
            if (item->CAlpha <= item->Alpha) {
                GetNextDDlg();
                state = DLG_STATE_IDLE;
            }
            break;
        default:
            break;
    }
}

// Failure with alternative 1 reads SwpTxt[5]. A name missing from the database keeps the previous
// text, and a text longer than 127 characters is cut.
void CopyPrompt(int alternative) {
    const char* text = GetTextStrFromDialogueDat(SwpTxt[2 * GameState + alternative]);
    if (text) std::snprintf(SpaceText, sizeof SpaceText, "%s", text);
}

// Loads a tile at its first use, building the file name from PictureName, which must therefore be
// set beforehand.
void* Tile(int k) {
    if (k > kTiles - 1) {
        Error("to many texture in ShowBriefGraphics");
        return nullptr;
    }
    if (!Tiles[k] && !tileTried[k]) {
        tileTried[k] = true;
        char file[96];
        std::snprintf(file, sizeof file, "%s%d.tga", PictureName, k);
        Tiles[k] = CreateTextureFunc ? CreateTextureFunc(file, 0) : nullptr;
    }
    return Tiles[k];
}

// The picture of six 256-pixel tiles, three by two, over a 640 x 480 screen.
void ShowPicture(const char* name) {
    // No name while no picture is held also counts as the same, so closing twice frees nothing
    // twice.
    bool same = name ? (pictureNamed && std::strcmp(name, PictureName) == 0) : !pictureNamed;
    if (!same) {
        // The old tiles go before the name changes; otherwise Tile would keep returning pictures
        // of the previous name.
        for (int k = 0; k < kTiles; ++k) {
            if (Tiles[k]) FreeTexture(Tiles[k]);
            Tiles[k] = nullptr;
            tileTried[k] = false;
        }
        pictureNamed = name != nullptr;
        std::snprintf(PictureName, sizeof PictureName, "%s", name ? name : "");
    }
    if (!name) return;
    const int W = ScreenWidth, H = ScreenHeight;
    // The texture coordinates run from 1/256 to 255/256, one texel inside each edge of the tile.
    const float a = 1.0f / 256.0f, b = 0.99609375f;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            void* tile = Tile(3 * row + column);
            if (!tile || !Draw2DTexture) continue;
            // Neighbours compute their shared edge with the same formula, so rounding leaves no
            // gap. At a width of 800 the columns meet at 320 and 640, and the third ends at 960,
            // beyond the screen. The second row likewise overhangs the bottom.
            int x0 = W * 256 * column / 640, x1 = W * 256 * (column + 1) / 640;
            int y0 = H * 256 * row / 480, y1 = H * 256 * (row + 1) / 480;
            Draw2DStruct q = {};
            q.x[0] = x0, q.y[0] = y0, q.u[0] = a, q.v[0] = a;
            q.x[1] = x1, q.y[1] = y0, q.u[1] = b, q.v[1] = a;
            q.x[2] = x1, q.y[2] = y1, q.u[2] = b, q.v[2] = b;
            q.x[3] = x0, q.y[3] = y1, q.u[3] = a, q.v[3] = b;
            q.r = q.g = q.b = 1.0f;
            q.alpha = 1.0f;
            q.z = 1.0f;
            q.ColorKeyOn = 0;
            q.Type = 0;
            Draw2DTexture(tile, &q);
        }
    }
}

}  // namespace

// Handles a line that has lost its speaker or vanished from the queue before the shared step runs,
// because that step relies on a valid line.
void ItemFuncDlg(InterfaceItem_* item) {
    _ItemDataList* first = item->ItemData;
    if (!first) return;
    int& state = first->Dummy;
    _DialogueStruct* d = GetDialogue();
    // A line with neither a player nor a project has no source for its sound, so the whole
    // dialogue is reset and the step below sees an empty queue.
    if (d && !d->Player && !d->Project) {
        std::printf("Dialogue interface has no player clean up old stuff\n");
        ResetDialogueSystem();
        state = DLG_STATE_IDLE;
        first->Val = 0;
        d = nullptr;
    }
    // Covers a death before the page is showing; DialogueStep handles one during SHOWING itself,
    // where it can go straight on to the next line.
    if (d && d->Player && d->Player->Health <= 0 && state >= DLG_STATE_START && state <= DLG_STATE_NEXTPAGE) {
        std::printf("Item Func Dlg couldn't handle Player Death Properly at state:%d", state);
        state = DLG_STATE_FADEOUT;
    }
    // The line vanished in the middle of playing: the window returns to idle without a fade, and
    // the step is skipped because it would read the null line.
    if (!d && state >= DLG_STATE_START && state <= DLG_STATE_SHOWING) {
        int was = state;
        ResetDialogueSystem();
        state = DLG_STATE_IDLE;
        first->Val = 0;
        Error("Item Func Dlg Dlg Suddenly null at state:%d", was);
        return;
    }
    if (d) {
        _ItemDataList* portrait = ItemElement(item, 1);
        if (portrait) portrait->pTex = d->pTex;
    }
    DialogueStep(item, first, d, true);
}

void ItemFuncBrf(InterfaceItem_* item) {
    _ItemDataList* first = item->ItemData;
    if (!first) return;
    _DialogueStruct* d = GetDialogue();
    // A line taken away while it plays ends with the fade-out.
    if (!d && first->Dummy >= DLG_STATE_START && first->Dummy <= DLG_STATE_SHOWING) first->Dummy = DLG_STATE_FADEOUT;
    DialogueStep(item, first, d, false);
}

// Sets the stamp's picture and shrinks it onto the screen. From the scale of 20 given by
// InitPreBriefData it loses 0.5 per call, reaching 1 after 38 calls and turning by -0.38 in all.
// The speed follows the frame rate.
void ItemFuncPreBrf(InterfaceItem_* item) {
    if (!stampsLoaded) {
        stampsLoaded = true;
        FailTex = CreateTextureFunc ? CreateTextureFunc("fail.tga", 1) : nullptr;
        SuccesTex = CreateTextureFunc ? CreateTextureFunc("succes.tga", 1) : nullptr;
    }
    _ItemDataList* stamp = ItemElement(item, 1);
    if (!stamp) return;
    switch (ShowEndBrief) {
        case 0:
            // With no screen shown, the next success or failure counts as new and its text is
            // queued.
            OldBrief = 0;
            break;
        case 1:
        case 2:
            stamp->pTex = ShowEndBrief == 1 ? SuccesTex : FailTex;
            if (stamp->Scale > 1.0f) {
                stamp->Rotate -= 0.01f;
                stamp->Scale -= 0.5f;
            }
            if (!(stamp->Scale > 1.0f)) stamp->Scale = 1.0f;
            break;
        case 3:
            stamp->pTex = nullptr;
            break;
        default:
            break;
    }
}

// Blinks the prompt: 0 picks the mode, 1 fades in, 2 holds for two seconds, 3 fades out, 4 pauses
// for 0.2 seconds, 5 changes the text and returns to 1.
void ItemFuncSpaceTxt(InterfaceItem_* item) {
    if (!GetTextHandleDlgDB()) return;
    _ItemDataList* e = ItemElement(item, 1);
    if (!e) return;
    // The element points at the shared buffer, so CopyPrompt changes the shown text in place;
    // state 5 does so while the line is invisible.
    e->Ptr = SpaceText;
    double now = GetExactTime();
    switch (e->Dummy) {
        case 0:
            // The prompt mode is numbered differently from ShowEndBrief: 0 becomes 1, 1 becomes 3,
            // 2 stays 2 and 3 becomes 0.
            switch (ShowEndBrief) {
                case 0:
                    GameState = 1;
                    std::printf("------------BRIEF-------------------\n");
                    break;
                case 1:
                    GameState = 3;
                    std::printf("------------SUCCESS-------------------\n");
                    break;
                case 2:
                    GameState = 2;
                    std::printf("------------FAIL-------------------\n");
                    break;
                case 3:
                    GameState = 0;
                    std::printf("------------PRE BRIEF-------------------\n");
                    break;
                default:
                    Error("unknown Space text interface type");
                    return;
            }
            // An introduction that is already on its last page starts with the second text; all
            // other cases start with the first.
            e->Val = GameState == 0 && GetPageInfo() ? 1 : 0;
            CopyPrompt(e->Val);
            // The position is updated after MPos changes, so that it is worked out from the new
            // value.
            item->MPos.X = GameState == 1 ? 0 : -140;
            UpdatePosition(Intf);
            e->Dummy = 1;
            break;
        case 1:
            FadeIn(item);
            if (item->CAlpha >= 1.0f) {
                e->fVal = static_cast<float>(now);
                e->Dummy = 2;
            }
            break;
        case 2:
            if (now - e->fVal >= 2.0) e->Dummy = 3;
            break;
        case 3:
            FadeOut(item);
            if (item->CAlpha <= 0.0f) {
                e->fVal = static_cast<float>(now);
                e->Dummy = 4;
            }
            break;
        case 4:
            if (now - e->fVal >= 0.2) e->Dummy = 5;
            break;
        case 5:
            e->Val = e->Val ? 0 : 1;
            // The introduction's last page keeps the second text.
            if (GameState == 0 && GetPageInfo()) e->Val = 1;
            CopyPrompt(e->Val);
            // Returns to 1, not 0: the mode and position stay as chosen until InitSpaceTxt sets
            // the state to 0.
            e->Dummy = 1;
            break;
        default:
            break;
    }
}

void InitBriefing() {
    ResetDialogueSystem();
    if (GetTextHandleDlgDB()) InitTextHandle(nullptr, 0, 384, 64, 8, 14);
    if (!Intf) {
        Error("Interface at briefing init hasn't been started yet");
        return;
    }
    std::printf("Initing Briefing Status\n");
    Intf->Intf_Status = INTF_BRIEFING;
    InitSpaceTxt();
}

// Prepares the mission-text screen: the queue is emptied, the stamp made large again for its
// shrinking, and the prompt restarted.
void InitPreBriefData() {
    ResetDialogueSystem();
    if (!Intf) {
        Error("Interface not inited for Pre Briefing\n");
        return;
    }
    _ItemDataList* stamp = ItemElement(&Intf->Item[SLOT_PREBRF], 1);
    if (stamp) {
        stamp->Scale = 20.0f;
        stamp->Rotate = 0.0f;
    }
    InitSpaceTxt();
}

// Makes the prompt invisible at once and restarts it. Its next update reads ShowEndBrief to choose
// the mode, so that must be set by then.
void InitSpaceTxt() {
    InterfaceItem_* item = Slot(SLOT_SPACETXT);
    if (!item) return;
    item->Status = ITEM_ACTIVE | ITEM_HIDDEN;
    item->Alpha = item->CAlpha = 0.0f;
    _ItemDataList* e = ItemElement(item, 1);
    if (e) e->Dummy = 0;
}

void BriefingHandler() {
    // Comes before the items run, so dialogue dropped by switching subtitles off is not stepped in
    // the same frame.
    SubtitlesCheck();
    if (!Intf && !SetUpInterface()) return;
    RunInterfaceItem(&Intf->Item[SLOT_BRF]);
    RunInterfaceItem(&Intf->Item[SLOT_SPACETXT]);
}

void PreBriefHandler() {
    SubtitlesCheck();
    if (!Intf) {
        std::printf("initing at prebriefing\n");
        if (!SetUpInterface()) return;
    }
    RunInterfaceItem(&Intf->Item[SLOT_SPACETXT]);
    RunInterfaceItem(&Intf->Item[SLOT_PREBRF]);
}

void ShowBriefGraphics(const char* name, int, int) {
    ShowPicture(name);
    if (name) PreBriefHandler();
}

// For level 4 the name is "pb4m", which gives the tiles "pb4m0.tga" to "pb4m5.tga".
void ShowEndBriefing() {
    char name[32];
    std::snprintf(name, sizeof name, "pb%dm", RunningLevel);
    switch (ShowEndBrief) {
        case 1:
        case 2:
            // Only the first frame of a success or failure screen fetches the text. GetEndBrf also
            // writes beaten scores back, so calling it every frame would repeat that as well as
            // the queueing.
            if (OldBrief != ShowEndBrief) {
                std::printf("%s", ShowEndBrief == 1 ? "Succesful mission brief\n" : "Mission Fail\n");
                if (char* text = GetEndBrf()) {
                    SetUpADlgFromBriefing(text, 0);
                    std::free(text);
                }
            }
            ShowBriefGraphics(name, 0, 0);
            break;
        case 3:
            if (!introQueued) {
                char path[64];
                std::snprintf(path, sizeof path, "level%d\\mission.dat", RunningLevel);
                char* file = GetStrFromFile(path);
                // When the file cannot be read the flag stays clear: the picture is shown without
                // a text and the read is tried again next frame.
                if (file) {
                    introQueued = true;
                    char* text = GetLocalisedStr(file);
                    std::free(file);
                    // Without a section in the selected language the screen closes. Returning here
                    // keeps ShowBriefGraphics from loading the picture that SetEndBrief has just
                    // freed.
                    if (!text) {
                        SetEndBrief(0);
                        return;
                    }
                    SetUpADlgFromBriefing(text, 0);
                    std::free(text);
                }
            }
            ShowBriefGraphics(name, 0, 0);
            break;
        default:
            break;
    }
    OldBrief = ShowEndBrief;
}

// Must run between updates of slot 7: FADEOUT lasts a single step before WAITFADE, and a call that
// misses it would not release the tour.
void UpdateBriefingInfo() {
    InterfaceItem_* item = Slot(SLOT_BRF);
    if (!item || !item->ItemData) return;
    int state = item->ItemData->Dummy;
    if (state == DLG_STATE_IDLE) {
        PlayingBriefFlag = 0;
    } else if (state == DLG_STATE_FADEOUT) {
        PlayingBriefFlag = 1;
        if (CanSetContiunueBriefFlag) {
            ContiunueBriefFlag = 1;
            CanSetContiunueBriefFlag = 0;
        }
    } else {
        PlayingBriefFlag = 1;
    }
}

uint8_t GetContiunueBriefFlag() { return ContiunueBriefFlag; }

// Holds the tour and arms the flag, so that the next fade-out of the briefing dialogue lets it go
// on.
void ResetContiunueBriefFlag() {
    ContiunueBriefFlag = 0;
    CanSetContiunueBriefFlag = 1;
}

uint8_t GetPlayingBriefFlag() { return PlayingBriefFlag; }

void SetBriefFlags(uint8_t playing, uint8_t cont) {
    PlayingBriefFlag = playing;
    ContiunueBriefFlag = cont;
    // Disarmed, so a later fade-out does not override the value given here.
    CanSetContiunueBriefFlag = 0;
}

void BriefingForceFadeOut() { ForceFadeOut(Slot(SLOT_BRF)); }

void InGameDlgForceFadeOut() {
    std::printf("IngameDlgForceFadeOut\n");
    ForceFadeOut(Slot(SLOT_DLG));
    CleanUpQueDlg(GetDialogue());
}

int CheckCurrentDlgSystem() { return Intf ? Intf->Intf_Status : INTF_NONE; }

int GetDlgStateVal(int slot) {
    // Other slots use Dummy differently or not at all, so they report 0, the same as idle.
    if (slot != SLOT_DLG && slot != SLOT_BRF) return 0;
    InterfaceItem_* item = Slot(slot);
    return item && item->ItemData ? item->ItemData->Dummy : 0;
}

// Sets both alpha values to 0, so the window vanishes at once instead of fading.
void ResetInterfaceItemDlgSystem(InterfaceItem_* item) {
    if (item->ItemData) {
        item->ItemData->Dummy = DLG_STATE_IDLE;
        item->ItemData->Val = 0;
    }
    item->CAlpha = item->Alpha = 0.0f;
}

void ResetAllDlgStateSystems() {
    TextHandleStruct* th = GetTextHandleDlgDB();
    if (!Intf || !th) return;
    CleanUpAllQuedDialogues();
    // The page pointers are cleared along with the queue, so no page of a removed line stays set
    // up; GetPageInfo then returns 1.
    th->Str = nullptr;
    th->NScrStr = nullptr;
    th->nChar = 0;
    ResetInterfaceItemDlgSystem(&Intf->Item[SLOT_DLG]);
    ResetInterfaceItemDlgSystem(&Intf->Item[SLOT_BRF]);
}

// Takes the current setting as the last seen one, so the first SubtitlesCheck does not mistake it
// for a change.
void InitSubTitleCheck() { OldSubTitleStatus = OptionsMenu()->bUseSubtitles; }

void SubtitlesCheck() {
    int now = OptionsMenu()->bUseSubtitles;
    // Reacts to the change from on to off only; subtitles that stay off do not empty the dialogue
    // every frame.
    if (OldSubTitleStatus && !now) ResetAllDlgStateSystems();
    OldSubTitleStatus = now;
}

int GetPageInfo() {
    TextHandleStruct* th = GetTextHandleDlgDB();
    if (!th) {
        Error("No TextHAndler Avalieble\n");
        return 0;
    }
    // NScrStr is the text still to come after this page. It is also null when no text is set,
    // which counts as the last page too.
    return th->NScrStr ? 0 : 1;
}

// Texture pointers are dropped without being freed, unlike in ShowPicture, so the next use loads
// them again.
void ResetPresentationForTest() {
    PlayingBriefFlag = 0;
    ContiunueBriefFlag = 1;
    CanSetContiunueBriefFlag = 0;
    OldSubTitleStatus = 0;
    OldBrief = 0;
    GameState = 0;
    PageStart[0] = PageStart[1] = 0.0;
    std::memset(SpaceText, 0, sizeof SpaceText);
    SuccesTex = FailTex = nullptr;
    stampsLoaded = false;
    std::memset(PictureName, 0, sizeof PictureName);
    pictureNamed = false;
    for (int k = 0; k < kTiles; ++k) Tiles[k] = nullptr, tileTried[k] = false;
    introQueued = false;
}
