// Spoken dialogue: the lines of "dialogue.dat" in the chosen language, the
// queue of lines to play, the subtitle window and its page times, and the sound
// engine's answer to a line's sound.
//
// A line's sound is "SOUNDS\DIALOGUE\<name>.WAV"; the sound lengths are kept in
// "diacache.dat" behind a checksum of the names.
#pragma once

#include <cstdint>

#include "game/Tessary/shell/Font.h"

struct OrgProjectStruct;
struct OrgPlayerStruct;

constexpr int DLG_NAME_SIZE = 32;  // names hold at most 31 characters

// _DialogueStruct Flag bits.
enum : int {
    DLG_OWNSTEXT = 1,   // the record owns Str
    DLG_SOUNDOK = 4,    // the sound is loaded and playing
    DLG_SOUNDFAIL = 8,  // the sound could not be loaded
};

// One line: an entry of the database or of the queue (a queued copy shares the
// entry's text).
struct _DialogueStruct {
    int nChar;                    // length of Str
    char* Str;                    // subtitle text
    char Name[DLG_NAME_SIZE];
    OrgProjectStruct* Project;    // where the sound plays
    float HearDistance;
    float Intensity;
    OrgPlayerStruct* Player;      // the speaker, or NULL
    void* pTex;                   // the speaker's portrait
    int STimePacket;              // the sound's length in ticks
    int Flag;
    _DialogueStruct* Next;
};

struct DialogueDB {
    _DialogueStruct* Dlg;        // the database, in the reverse order of the file
    _DialogueStruct* DDlg;       // queue head: the line being played
    _DialogueStruct* LastDDlg;   // queue tail
    _DialogueStruct* FreeList;   // free queue records
    TextHandleStruct* TextHandle;  // the subtitle window, made on first draw
};

extern DialogueDB gDlgDB;

// The language column of the options' LangInx (0 none, 1..5 a language).
int LanguageColumn();
// "SOUNDS\DIALOGUE\<name>.WAV" of the line.
void DlgSoundPath(const _DialogueStruct* d, char* out, int size);

// Loads the database once.
void InitDialogueSystem();
void GetDialogueDat();

// Queues the line named by fileName (extension dropped) for the speaker; NULL
// when there is no such line or it is queued already.
_DialogueStruct* GetTextDialogue(const char* fileName, OrgPlayerStruct* speaker);
// A briefing line on the camera, at full loudness.
void SetUpDlgFromBriefing2(const char* fileName);
// Queues a text without sound; format 1 turns tabs, line ends and quotes into blanks.
_DialogueStruct* SetUpADlgFromBriefing(const char* text, uint8_t format);
// The text of the named line, or NULL.
char* GetTextStrFromDialogueDat(const char* fileName);

_DialogueStruct* GetDialogue();
// Drops the head and points the subtitle window at the new head.
_DialogueStruct* GetNextDDlg();
void StopSnd(_DialogueStruct* d);
// Removes the lines behind head whose speaker has died, or all of them.
void UpdateList(_DialogueStruct* head);
void CleanUpQueDlg(_DialogueStruct* head);
void CleanUpAllQuedDialogues();
// Stops the head's sound, empties the queue and clears the subtitle window.
void ResetDialogueSystem();

// Draws the head's current page in the subtitle window (w x h reference pixels);
// with flag set it only lays the page out.
void TextHandler(int x, int y, int w, int h, const COLOR* col, int flag);
// Moves the window to its next page; 0 when there is none.
int SetUpNextScreenText(TextHandleStruct* th);
// Points the window at the head's text and forgets the next page.
void UpdateNewDlgText(TextHandleStruct* th);
TextHandleStruct* GetTextHandleDlgDB();
// The current page's display time in ticks.
int GetTimeOfTextDlg(const _DialogueStruct* d, const TextHandleStruct* th);

// The sound engine's answer, on the main thread, to a sound asked for on a loader
// thread: pro is the project it was started on, or NULL when it could not be loaded.
void DLGSoundReady(OrgProjectStruct* pro, const char* path);

// A zeroed text of n bytes; the index of the first c in s, or -1.
char* GetStr(int n);
int FindStrChr(const char* s, char c);

// Frees the database, the queue and the subtitle window, as before the first load.
void ResetDialogueForTest();
