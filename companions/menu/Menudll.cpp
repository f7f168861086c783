// The menu library the game loads for every menu ("Menudll.dll"). Entry 2 runs a
// menu until it closes and leaves the answer code in *code; entry 1 is its window
// procedure, which the game's main window hands every message while the menu
// runs. It works on the game's own window layer and settings code, which the
// game's executable exports to it: it loads "menuinfo.dat", lets the player edit
// it, and saves it before it returns.
//
// The code given in is 1 for the main menu at start, 0 for the menu in a level
// and 7 when it is shown again. Answers: 0 resume (at start: play the level of
// the settings), 1 quit, 2 new game (of the level chosen), 3 host, 4 join,
// 5 save, 6 load (both of the slot in the settings' LoadSaveIndx), 7 show the
// menu again.
//
// The keyboard menu: Up and Down choose (stopping at the first and the last
// line), Return takes, Left and Right change an option, ESC goes back to the
// first page, onto the line that opened the page. On the first page ESC resumes
// in a level; at start it puts the cursor on QUIT, which Return takes: quitting
// is always a line chosen. Its save and load pages list the save-game slots with the level each
// holds and show the chosen slot's thumbnail; the slot taken goes to the
// settings' LoadSaveIndx (saving is offered only in a level, and an empty slot
// cannot be loaded). It is drawn in the game's window; without a display nothing is drawn,
// keys still come from the scripted event feed, and once no key can come any
// more the menu closes as ESC would.
//
// The scripted mode (menu/MenuScript.h): MENU_SCRIPT names a file whose lines
// answer the menus one after another. MENU_SCRIPT_STEP counts the lines used; it
// is kept in the environment, so it carries over to the next load of the library
// and to a restarted game. Once the file is used up the keyboard menu runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/Tessary/Kv_tsy.h"
#include "system/Fatal.h"
#include "menu/MenuFont.h"
#include "menu/MenuScript.h"
#include "menu/MenuSlots.h"
#include "platform/fs.h"
#include "platform/win32.h"

#define MENU_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kSettingsFile = "menuinfo.dat";
constexpr const char* kScriptVariable = "MENU_SCRIPT";
constexpr const char* kStepVariable = "MENU_SCRIPT_STEP";

// Scan codes of the keys the menu reads.
constexpr int kEscape = 1, kReturn = 28, kUp = 200, kDown = 208, kLeft = 203, kRight = 205;

constexpr int kCodeResume = 0, kCodeQuit = 1, kCodeNewGame = 2, kCodeSave = 5, kCodeLoad = 6;

constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kMaxLevels = 128;  // levels the menu offers
constexpr int kLevelRows = 10;   // levels shown at once

enum Page { PAGE_MAIN, PAGE_LEVELS, PAGE_OPTIONS, PAGE_SAVE, PAGE_LOAD };
enum MainItem { MAIN_RESUME, MAIN_NEWGAME, MAIN_OPTIONS, MAIN_SAVE, MAIN_LOAD, MAIN_QUIT };
enum OptionItem { OPT_SOUND, OPT_MUSIC, OPT_DETAIL, OPT_EFFECTS, OPT_RENDERER, OPT_SCREEN, OPT_SUBTITLES, OPT_BACK,
                  OPT_COUNT };

struct ScreenMode {
    uint16_t w, h;
};
constexpr ScreenMode kScreenModes[] = {{640, 480}, {800, 600}, {1024, 768}};

// The menu while entry 2 runs.
struct MenuState {
    bool atStart = false;
    Page page = PAGE_MAIN;
    int cursor = 0;
    int firstRow = 0;  // of the level list
    bool closed = false;
    int answer = kCodeResume;
    std::vector<int> levels;  // the levels that can be chosen
    std::vector<int> mainItems;     // MainItem, in the order shown
    int slotLevels[menuslots::kSlots] = {};  // the level each slot holds, -1 empty
    int thumbSlot = -1;             // the slot whose thumbnail is read, -1 none yet
    bool haveThumb = false;
    menuslots::Thumbnail thumb;
    std::vector<uint16_t> picture = std::vector<uint16_t>(kScreenW * kScreenH);
};
MenuState* menu = nullptr;

void Log(const std::string& text) {
    std::printf("Menu: %s\n", text.c_str());
    std::fflush(stdout);
}

// The answer ESC gives on the first page.
int EscapeAnswer(bool atStart) { return atStart ? kCodeQuit : kCodeResume; }

// ---- The scripted mode ----

// Answers from the script; false when there is none, or it is used up.
bool ScriptedAnswer(int* code) {
    const char* path = std::getenv(kScriptVariable);
    if (!path || !*path) return false;
    // The file's name goes to the log only: the player sees what was refused.
    // A script is a few lines of text.
    constexpr size_t kMaxScriptBytes = 1 << 20;
    std::vector<uint8_t> bytes;
    fs_ReadResult read = fs_ReadFileUpTo(path, false, kMaxScriptBytes, bytes);
    if (read != fs_ReadResult::Ok) {
        Log(std::string("the script ") + path + " " + fs_ReadRefusal(read, kMaxScriptBytes));
        Error("The game's start choices cannot be read");
    }
    std::string text(bytes.begin(), bytes.end());
    std::vector<menuscript::Step> steps;
    std::string why;
    if (!menuscript::Parse(text, &steps, &why)) {
        Log(std::string("the script ") + path + " is refused");
        Error("The game's start choices are refused: %s", why.c_str());
    }
    long used = 0;
    if (const char* step = std::getenv(kStepVariable)) used = std::strtol(step, nullptr, 10);
    if (used < 0 || static_cast<size_t>(used) >= steps.size()) {
        Log("the script is used up");
        return false;
    }
    const menuscript::Step& step = steps[static_cast<size_t>(used)];
    for (const auto& [name, value] : step.fields)
        menuscript::ApplyField(name, value, PlayInfo(), LevelsDone(), OptionsMenu(), nullptr);
    setenv(kStepVariable, std::to_string(used + 1).c_str(), 1);
    Log("script line " + std::to_string(step.line) + " answers " + std::to_string(step.code));
    *code = step.code;
    return true;
}

// ---- The keyboard menu ----

// The level a slot's save game holds (its first four bytes), -1 when there is none.
int SlotLevel(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "sg%d.dat", slot);
    FILE* fp = fs_fopen(name, "rb");
    if (!fp) return -1;
    uint8_t b[4];
    int level = std::fread(b, 1, 4, fp) == 4 ? static_cast<int>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24) : -1;
    std::fclose(fp);
    return level >= 1 && level <= 255 ? level : -1;
}

int ItemCount() {
    switch (menu->page) {
    case PAGE_MAIN: return static_cast<int>(menu->mainItems.size());
    case PAGE_LEVELS: return static_cast<int>(menu->levels.size());
    case PAGE_SAVE:
    case PAGE_LOAD: return menuslots::kSlots;
    default: return OPT_COUNT;
    }
}

void Open(Page page) {
    menu->page = page;
    menu->cursor = 0;
    menu->firstRow = 0;
    if (page == PAGE_LEVELS) {
        // A level can be chosen once it is opened (level 1 always is) and when
        // its folder is there; with no level folder at all, level 1 is offered.
        menu->levels.clear();
        for (int level = 1; level <= kMaxLevels; ++level) {
            char folder[16];
            std::snprintf(folder, sizeof folder, "LEVEL%d", level);
            if ((level == 1 || LevelsDone()->LevelArr[level - 1] != 0) && fs_Exists(folder))
                menu->levels.push_back(level);
        }
        if (menu->levels.empty()) menu->levels.push_back(1);
        for (size_t i = 0; i < menu->levels.size(); ++i)
            if (menu->levels[i] == PlayInfo()->Level) menu->cursor = static_cast<int>(i);
    }
    if (page == PAGE_SAVE || page == PAGE_LOAD) {
        for (int slot = 0; slot < menuslots::kSlots; ++slot) menu->slotLevels[slot] = SlotLevel(slot);
        if (PlayInfo()->LoadSaveIndx < menuslots::kSlots) menu->cursor = PlayInfo()->LoadSaveIndx;
        menu->thumbSlot = -1;
    }
}

// Back to the first page, the cursor on the line that opened the page left.
void BackToMain() {
    int from = menu->page == PAGE_LEVELS    ? MAIN_NEWGAME
               : menu->page == PAGE_OPTIONS ? MAIN_OPTIONS
               : menu->page == PAGE_SAVE    ? MAIN_SAVE
               : menu->page == PAGE_LOAD    ? MAIN_LOAD
                                            : MAIN_RESUME;
    Open(PAGE_MAIN);
    for (size_t i = 0; i < menu->mainItems.size(); ++i)
        if (menu->mainItems[i] == from) menu->cursor = static_cast<int>(i);
}

// The line of a main item, or -1.
int MainLineOf(int item) {
    for (size_t i = 0; i < menu->mainItems.size(); ++i)
        if (menu->mainItems[i] == item) return static_cast<int>(i);
    return -1;
}

void Close(int answer, const char* why) {
    menu->closed = true;
    menu->answer = answer;
    Log(std::string(why) + ", answer " + std::to_string(answer));
}

// Steps a byte setting through its usual values.
uint8_t StepLevel(uint8_t value, int direction, int step) {
    int v = value + direction * step;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
}

int ScreenModeIndex() {
    for (int i = 0; i < static_cast<int>(std::size(kScreenModes)); ++i)
        if (kScreenModes[i].w == OptionsMenu()->ScreenResX && kScreenModes[i].h == OptionsMenu()->ScreenResY) return i;
    return 0;
}

void ChangeOption(int item, int direction) {
    KV_OptionsMenu* o = OptionsMenu();
    switch (item) {
    case OPT_SOUND: o->SoundFXVolume = StepLevel(o->SoundFXVolume, direction, 32); break;
    case OPT_MUSIC: o->MusicVolume = StepLevel(o->MusicVolume, direction, 32); break;
    case OPT_DETAIL: o->DetailLevel = StepLevel(o->DetailLevel, direction, 64); break;
    case OPT_EFFECTS: o->FXLevel = StepLevel(o->FXLevel, direction, 64); break;
    // 0 Glide, 1 Direct3D hardware, 2 Direct3D software.
    case OPT_RENDERER: {
        int api = o->DriverAPI < 0 || o->DriverAPI > 2 ? 1 : o->DriverAPI;
        o->DriverAPI = static_cast<int8_t>((api + direction + 3) % 3);
        break;
    }
    case OPT_SCREEN: {
        int n = static_cast<int>(std::size(kScreenModes));
        int i = (ScreenModeIndex() + direction + n) % n;
        o->ScreenResX = kScreenModes[i].w;
        o->ScreenResY = kScreenModes[i].h;
        break;
    }
    case OPT_SUBTITLES: o->bUseSubtitles = o->bUseSubtitles ? 0 : 1; break;
    default: break;
    }
}

void Take() {
    switch (menu->page) {
    case PAGE_MAIN:
        switch (menu->mainItems[static_cast<size_t>(menu->cursor)]) {
        case MAIN_RESUME: Close(kCodeResume, menu->atStart ? "continue" : "resume"); break;
        case MAIN_NEWGAME: Open(PAGE_LEVELS); break;
        case MAIN_OPTIONS: Open(PAGE_OPTIONS); break;
        case MAIN_SAVE: Open(PAGE_SAVE); break;
        case MAIN_LOAD: Open(PAGE_LOAD); break;
        default: Close(kCodeQuit, "quit"); break;
        }
        break;
    case PAGE_SAVE:
        PlayInfo()->LoadSaveIndx = static_cast<uint16_t>(menu->cursor);
        Close(kCodeSave, ("save to slot " + std::to_string(menu->cursor)).c_str());
        break;
    case PAGE_LOAD:
        if (menu->slotLevels[menu->cursor] < 0) {
            Log("slot " + std::to_string(menu->cursor) + " is empty");
            break;
        }
        PlayInfo()->LoadSaveIndx = static_cast<uint16_t>(menu->cursor);
        Close(kCodeLoad, ("load slot " + std::to_string(menu->cursor)).c_str());
        break;
    case PAGE_LEVELS:
        PlayInfo()->Level = static_cast<uint8_t>(menu->levels[static_cast<size_t>(menu->cursor)]);
        Close(kCodeNewGame, ("new game of level " + std::to_string(PlayInfo()->Level)).c_str());
        break;
    case PAGE_OPTIONS:
        if (menu->cursor == OPT_BACK)
            BackToMain();
        else
            ChangeOption(menu->cursor, 1);
        break;
    }
}

void Key(int scan) {
    int count = ItemCount();
    switch (scan) {
    case kEscape:
        if (menu->page != PAGE_MAIN)
            BackToMain();
        else if (!menu->atStart)
            Close(kCodeResume, "ESC");
        else if (menu->cursor != MainLineOf(MAIN_QUIT)) {
            menu->cursor = MainLineOf(MAIN_QUIT);
            Log("ESC: the cursor on quit");
        }
        break;
    case kUp:
        if (menu->cursor > 0) --menu->cursor;
        break;
    case kDown:
        if (menu->cursor < count - 1) ++menu->cursor;
        break;
    case kLeft:
    case kRight:
        if (menu->page == PAGE_OPTIONS) ChangeOption(menu->cursor, scan == kLeft ? -1 : 1);
        break;
    case kReturn: Take(); break;
    default: break;
    }
    if (menu->page == PAGE_LEVELS) {
        if (menu->cursor < menu->firstRow) menu->firstRow = menu->cursor;
        if (menu->cursor >= menu->firstRow + kLevelRows) menu->firstRow = menu->cursor - kLevelRows + 1;
    }
}

// ---- Drawing ----

constexpr uint16_t kBackground = 0x0841, kText = 0xBDF7, kChosen = 0xFFE0, kTitle = 0xFFFF;

void Text(int x, int y, const std::string& text, uint16_t colour, int scale = 3) {
    for (char c : text) {
        const uint8_t* rows = menufont::Glyph(c);
        for (int row = 0; row < menufont::kHeight; ++row)
            for (int col = 0; col < menufont::kWidth; ++col) {
                if (!(rows[row] & (0x10 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        int px = x + col * scale + dx, py = y + row * scale + dy;
                        if (px >= 0 && px < kScreenW && py >= 0 && py < kScreenH)
                            menu->picture[static_cast<size_t>(py * kScreenW + px)] = colour;
                    }
            }
        x += (menufont::kWidth + 1) * scale;
    }
}

std::string OptionLine(int item) {
    const KV_OptionsMenu* o = OptionsMenu();
    switch (item) {
    case OPT_SOUND: return "EFFECTS VOLUME " + std::to_string(o->SoundFXVolume);
    case OPT_MUSIC: return "MUSIC VOLUME " + std::to_string(o->MusicVolume);
    case OPT_DETAIL: return "DETAIL " + std::to_string(o->DetailLevel);
    case OPT_EFFECTS: return "EFFECTS LEVEL " + std::to_string(o->FXLevel);
    case OPT_RENDERER:
        return std::string("RENDERER ") + (o->DriverAPI == 0 ? "GLIDE" : o->DriverAPI == 2 ? "SOFTWARE" : "HARDWARE");
    case OPT_SCREEN: return "SCREEN " + std::to_string(o->ScreenResX) + "X" + std::to_string(o->ScreenResY);
    case OPT_SUBTITLES: return std::string("SUBTITLES ") + (o->bUseSubtitles ? "ON" : "OFF");
    default: return "BACK";
    }
}

std::string SlotLine(int slot) {
    int level = menu->slotLevels[slot];
    return "SLOT " + std::to_string(slot) + (level < 0 ? "  EMPTY" : "  LEVEL " + std::to_string(level));
}

// The chosen slot's thumbnail, read once the cursor comes to it, drawn twice its
// size at the right.
void DrawThumbnail() {
    if (menu->thumbSlot != menu->cursor) {
        menu->thumbSlot = menu->cursor;
        menu->haveThumb = false;
        char name[48];
        std::snprintf(name, sizeof name, "MENU\\sg_sg%d.tga", menu->cursor);
        std::vector<uint8_t> bytes;
        std::string why;
        if (fs_Exists(name) && fs_ReadWholeFile(name, bytes)) {
            menu->haveThumb = menuslots::ReadThumbnail(bytes, &menu->thumb, &why);
            if (!menu->haveThumb) Log(std::string(name) + " is no thumbnail: " + why);
        }
    }
    if (!menu->haveThumb) return;
    const int scale = 2, left = kScreenW - 40 - menu->thumb.width * scale, top = 120;
    for (int y = 0; y < menu->thumb.height * scale; ++y)
        for (int x = 0; x < menu->thumb.width * scale; ++x) {
            int px = left + x, py = top + y;
            if (px < 0 || px >= kScreenW || py >= kScreenH) continue;
            menu->picture[static_cast<size_t>(py * kScreenW + px)] =
                menu->thumb.pixels[static_cast<size_t>((y / scale) * menu->thumb.width + x / scale)];
        }
}

std::string MainLine(int item) {
    switch (item) {
    case MAIN_RESUME: return menu->atStart ? "CONTINUE LEVEL " + std::to_string(PlayInfo()->Level) : "RESUME";
    case MAIN_NEWGAME: return "NEW GAME";
    case MAIN_OPTIONS: return "OPTIONS";
    case MAIN_SAVE: return "SAVE GAME";
    case MAIN_LOAD: return "LOAD GAME";
    default: return "QUIT";
    }
}

void Draw(HWND window) {
    if (!GetSDLWindow(window)) return;  // no display: nothing is drawn
    std::fill(menu->picture.begin(), menu->picture.end(), kBackground);
    std::vector<std::string> lines;
    int first = 0;
    switch (menu->page) {
    case PAGE_MAIN:
        Text(60, 40, "MENU", kTitle, 5);
        for (int item : menu->mainItems) lines.push_back(MainLine(item));
        break;
    case PAGE_LEVELS:
        Text(60, 40, "CHOOSE A LEVEL", kTitle, 5);
        for (int level : menu->levels)
            lines.push_back("LEVEL " + std::to_string(level) + (LevelsDone()->LevelArr[level - 1] == 0xFF ? " *" : ""));
        first = menu->firstRow;
        break;
    case PAGE_OPTIONS:
        Text(60, 40, "OPTIONS", kTitle, 5);
        for (int i = 0; i < OPT_COUNT; ++i) lines.push_back(OptionLine(i));
        break;
    case PAGE_SAVE:
    case PAGE_LOAD:
        Text(60, 40, menu->page == PAGE_SAVE ? "SAVE GAME" : "LOAD GAME", kTitle, 5);
        for (int slot = 0; slot < menuslots::kSlots; ++slot) lines.push_back(SlotLine(slot));
        DrawThumbnail();
        break;
    }
    int y = 120;
    for (int i = first; i < static_cast<int>(lines.size()) && i < first + kLevelRows; ++i, y += 32)
        Text(80, y, (i == menu->cursor ? "> " : "  ") + lines[static_cast<size_t>(i)],
             i == menu->cursor ? kChosen : kText);
    ShowPicture(window, menu->picture.data(), kScreenW, kScreenH, kScreenW);
}

void RunKeyboardMenu(HWND window) {
    // Saving needs a running level.
    if (menu->atStart)
        menu->mainItems = {MAIN_RESUME, MAIN_NEWGAME, MAIN_OPTIONS, MAIN_LOAD, MAIN_QUIT};
    else
        menu->mainItems = {MAIN_RESUME, MAIN_NEWGAME, MAIN_OPTIONS, MAIN_SAVE, MAIN_LOAD, MAIN_QUIT};
    Open(PAGE_MAIN);
    if (menu->atStart) menu->cursor = MAIN_RESUME;
    Log(menu->atStart ? "main menu" : "in-game menu");
    while (!menu->closed) {
        MSG msg;
        bool any = false;
        while (!menu->closed && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the game's own loop
                Close(kCodeQuit, "the program is asked to end");
                break;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (menu->closed) break;
        if (!IsWindow(window)) {
            Close(kCodeQuit, "the window is gone");
            break;
        }
        Draw(window);
        // Without a display keys come only from the event feed: once it has
        // nothing more to give, nobody can answer.
        if (!any && IsHeadless() && (!HasEventFeed() || EventFeedFinished())) {
            Close(EscapeAnswer(menu->atStart), "no display and no more keys, closed as ESC");
            break;
        }
        Sleep(10);
    }
}

}  // namespace

MENU_ENTRY void ordinal_2(HWND window, HINSTANCE, int* code) {
    if (!code) return;
    KV_LoadInfoDat(kSettingsFile);
    MenuState state;
    state.atStart = *code != 0;
    menu = &state;
    Log("shown with code " + std::to_string(*code));
    int answer;
    if (ScriptedAnswer(&answer)) {
        *code = answer;
    } else {
        RunKeyboardMenu(window);
        *code = state.answer;
    }
    menu = nullptr;
    KV_SaveInfoDat(kSettingsFile);
}

MENU_ENTRY LRESULT ordinal_1(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!menu) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_KEYDOWN:
        if (!menu->closed) Key(static_cast<int>(wParam));
        return 0;
    case WM_CLOSE:
        if (!menu->closed) Close(kCodeQuit, "the window is closed");
        return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}
