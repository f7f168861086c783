// The bridge to the menu library "Menudll.dll": the main menu at start and the
// in-game menu on ESC, the library's result codes turned into actions, the
// restart of the executable for a new game or a match, the options applied at
// level start, the key file's mouse setting, the lobby started with the match
// settings, won levels marked, and the flag bases of other game types removed.
//
// The library and the game share "menuinfo.dat": the game writes it before an
// in-game menu, the library edits it, the game reads it back afterwards.
#pragma once

#include "platform/win32.h"

// The menu library's answers (and the modes of the command line "4711 %d").
enum : int {
    MENU_RESUME = 0,   // go on; at start, load the level of the settings
    MENU_QUIT = 1,
    MENU_NEWGAME = 2,  // in game: a new start of the executable
    MENU_HOST = 3,     // host a match
    MENU_JOIN = 4,     // join a match
    MENU_SAVE = 5,     // save the game in the settings' slot
    MENU_LOAD = 6,     // load the save game of the settings' slot
    MENU_AGAIN = 7,    // show the menu again (from the command line: load "temp.dat")
};

// Bits of MultiPlayer.
enum : int {
    MULTI_HOST = 1,
    MULTI_JOIN = 2,
    MULTI_IPV4 = 4,  // the host's address is the 4-byte IPNr
    MULTI_IPX = 8,   // the host's address is the 6-byte IPXAdress2
};

extern const char* MenuInfo;  // "menuinfo.dat"
// The code exchanged with the library: given before the call, its answer after it.
extern int MenuRetParam;
// The save game to load once the level is loaded: -1 none, 0 and up "sg%d.dat", -2 "temp.dat".
extern int CheckLoadGame;
// The match mode chosen by a host or join action (MULTI_ bits); 0 in single play.
extern int MultiPlayer;
// The match's game type, taken from the settings when a match starts.
extern int MultiplayType;
// 1 when the key file asks for an inverted vertical mouse look.
extern int InvertMouse;

// The library's two entries while a menu is shown (ordinals 2 and 1).
using MenuRunFunc = void (*)(HWND window, HINSTANCE instance, int* code);
extern MenuRunFunc pRunMenu;
extern WNDPROC pMenuWndProc;

// Shows the main menu (AtStart nonzero) or the in-game menu and carries out the
// answer; 0 when the player chose to quit, else 1. lpCmdLine is not used. An
// in-game menu asked for within a second of the last one closing shows nothing.
int Menu(int AtStart, const char* lpCmdLine);
// Loads the library, runs its menu with MenuRetParam and frees it, again while
// the answer is "show the menu again"; the answer is left in MenuRetParam. A
// missing library or entry is fatal.
void RunRTMenu();
// While the library's menu runs, the main window's messages go to the library.
LRESULT MenuMainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Carries out an answer from 2 to 7; anything else is fatal. Also the mode of the
// command line "4711 %d".
void DirectStartGame(int mode);
// The start mode of the command line "4711 <mode>", before any level runs: 0
// starts the level of the settings, 1 quits (false: the program ends at once),
// 2 to 7 go to DirectStartGame. A mode that cannot work is refused through the
// fatal path with a text that names it: an unknown one, a match over IPX, a
// load of a save game that is not there.
bool CommandLineStart(int mode);
// Releases everything and replaces the running process with a new start of the
// executable, "4711 <mode>". Does not return.
void RestartGameEXE(int mode);
// 1 when a save game waits to be loaded once the level is loaded.
int CheckIfLoadGame();
// Loads the waiting save game, if any, and forgets it.
void StartMenuClickedLoadGame();
// Marks the current level as won in the settings file.
void LevelDone();
// Starts the renderer and the sound engine from the options, at level start.
void SetOptions();
// Starts the lobby process for single play or with the match settings.
void StartMainLobby();
// After the world is loaded: the flag bases go unless the game is capture the flag.
void WorldLoaded();
// Reads InvertMouse from the key file "keyconf.dat"; no file keeps the setting.
void ReadInvertMouse();
// 1 when this machine joins another host's match.
int IsSlave();

// Tests: the bridge as a fresh process has it (no menu closed yet, no match,
// no pending save game).
void ResetMenuBridgeForTest();
