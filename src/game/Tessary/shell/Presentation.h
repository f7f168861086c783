// The items that present spoken dialogue and the mission texts: the in-game
// dialogue window (slot 6), the briefing dialogue window (slot 7), the
// mission-text screen with its six-tile picture and stamp (slot 8) and the
// blinking prompt line (slot 9); the flags the briefing tour follows, and the
// reaction to subtitles being switched off.
//
// Slots 6 and 7 play the dialogue queue line by line: ask for the sound, wait for
// the sound engine's answer, fade the subtitles in, show each page for its time,
// go on to the next line, fade out. The state is the Dummy of the slot's first
// element, the page time its Val.
#pragma once

#include <cstdint>

#include "game/Tessary/shell/Interface.h"

// Dialogue states of slots 6 and 7.
enum : int {
    DLG_STATE_IDLE = 0,
    DLG_STATE_START = 1,
    DLG_STATE_SNDOK = 2,  // waiting for the sound engine's answer
    DLG_STATE_FIRSTPAGE = 3,
    DLG_STATE_NEXTPAGE = 4,
    DLG_STATE_SHOWING = 5,
    DLG_STATE_FADEOUT = 6,
    DLG_STATE_WAITFADE = 7,
};

extern uint8_t PlayingBriefFlag;          // the briefing dialogue is active
extern uint8_t ContiunueBriefFlag;        // the briefing tour may go on to its next stop
extern uint8_t CanSetContiunueBriefFlag;
extern int OldSubTitleStatus;             // bUseSubtitles as last seen
extern uint8_t OldBrief;                  // ShowEndBrief of the previous frame
extern int GameState;                     // prompt mode: 0 introduction, 1 briefing, 2 failure, 3 success

// The prompt lines' names in the dialogue database, by 2 x GameState + alternative.
extern const char* const SwpTxt[8];

// The items' update functions.
void ItemFuncDlg(InterfaceItem_* item);
void ItemFuncBrf(InterfaceItem_* item);
void ItemFuncPreBrf(InterfaceItem_* item);
void ItemFuncSpaceTxt(InterfaceItem_* item);

void InitBriefing();
void InitPreBriefData();
void InitSpaceTxt();
// Per frame during the briefing tour: slots 7 and 9.
void BriefingHandler();
// Per frame of the mission-text screen: slots 9 and 8.
void PreBriefHandler();
// The picture name (tiles "<name>0.tga" .. "<name>5.tga") and the screen's items;
// no name frees the tiles.
void ShowBriefGraphics(const char* name, int x, int y);
// The mission-text screen, while ShowEndBrief is set.
void ShowEndBriefing();

void UpdateBriefingInfo();
uint8_t GetContiunueBriefFlag();
void ResetContiunueBriefFlag();
uint8_t GetPlayingBriefFlag();
void SetBriefFlags(uint8_t playing, uint8_t cont);
void BriefingForceFadeOut();
void InGameDlgForceFadeOut();
int CheckCurrentDlgSystem();
int GetDlgStateVal(int slot);
void ResetInterfaceItemDlgSystem(InterfaceItem_* item);
void ResetAllDlgStateSystems();
void InitSubTitleCheck();
// Empties the dialogue when subtitles have just been switched off.
void SubtitlesCheck();
// 1 when the subtitle window shows its last page.
int GetPageInfo();

// Forgets the flags, the stamps and the picture, as at start.
void ResetPresentationForTest();
