/*
 * Keeps the game's spoken lines in memory and feeds them, one at a time, to the text display and
 * the sound code. Loading turns "dialogue.dat" into a list of entries and gives each entry its
 * sound length; a request then copies an entry into a queue record, and the head of the queue is
 * the line being shown. The text handle follows the head's text page by page, and the sound
 * callback marks the head once its sound has arrived or failed. Entries, queue, free records and
 * text handle all live in gDlgDB, so removing the head must also repoint the text handle.
 */
#include "game/Tessary/shell/Dialogue.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Interface.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "system/System.h"

// Dlg holds the loaded entries, which own their texts. DDlg and LastDDlg are the two ends of the
// queue and are null together. FreeList holds returned queue records.
DialogueDB gDlgDB = {};

namespace {

constexpr int kQueueBlock = 32;
constexpr size_t kNameLineSize = 127;   // characters of a name line that are read
constexpr size_t kTextLineSize = 8191;  // characters of a text line that are read
// Labels are skipped by width alone; their letters are not compared.
constexpr size_t kNameLabel = 9;
constexpr size_t kTextLabel = 4;
// Text column for LangInx 1 to 5, counted from 0: LangInx 2 reads column 3, LangInx 4 reads column
// 1.
constexpr int kLanguages[5] = {0, 3, 2, 1, 4};

// For %x in the log only: the cast keeps the low 32 bits, so the value cannot be turned back into
// a 64-bit pointer.
unsigned PtrLog(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

const char* Text(const char* s) { return s ? s : ""; }

// The name part of a requested file name: up to the first ".", at most 31 characters.
void RequestName(const char* fileName, char* name) {
    // The name buffer must hold DLG_NAME_SIZE bytes; the limit leaves one for the terminator.
    // "abc.wav" becomes "abc".
    int n = 0;
    while (fileName[n] && fileName[n] != '.' && n < DLG_NAME_SIZE - 1) {
        name[n] = fileName[n];
        ++n;
    }
    name[n] = 0;
}

// Entries are put in front when loaded, so of two records with the same name the later one in the
// file is found.
_DialogueStruct* FindEntry(const char* name) {
    for (_DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next)
        if (NameEquals(e->Name, name, DLG_NAME_SIZE)) return e;
    return nullptr;
}

// ---- The queue's record pool ----

_DialogueStruct* TakeRecord() {
    return TakeFreeRecord<_DialogueStruct, &_DialogueStruct::Next, kQueueBlock>(gDlgDB.FreeList);
}

// A text is freed only under DLG_OWNSTEXT, since a record copied from an entry shares that entry's
// text. The flag has to be read before the record is wiped, and the wipe keeps an old name,
// speaker or flag from reaching the record's next user.
void ReturnRecord(_DialogueStruct* r) {
    if (r->Flag & DLG_OWNSTEXT) std::free(r->Str);
    std::memset(r, 0, sizeof *r);
    r->Next = gDlgDB.FreeList;
    gDlgDB.FreeList = r;
}

// Next is cleared first because a record copied from an entry still carries that entry's link;
// without this the queue would run on into the loaded list.
void Append(_DialogueStruct* r) {
    r->Next = nullptr;
    if (gDlgDB.LastDDlg) gDlgDB.LastDDlg->Next = r;
    else gDlgDB.DDlg = r;
    gDlgDB.LastDDlg = r;
}

// Removes the queued lines behind head for which drop() holds.
template <class F>
void DropBehind(_DialogueStruct* head, F drop) {
    // The head itself stays, as it is the line being shown.
    if (!head) return;
    _DialogueStruct* prev = head;
    while (prev->Next) {
        _DialogueStruct* q = prev->Next;
        if (!drop(q)) {
            prev = q;
            continue;
        }
        std::printf("Freed: Delinking=%s Dlg:%s\n", q->Name, Text(q->Str));
        prev->Next = q->Next;
        // The tail steps back when the last record goes; otherwise Append would link new lines
        // behind a record that is already in the free list.
        if (gDlgDB.LastDDlg == q) gDlgDB.LastDDlg = prev;
        // prev does not move after a removal, so neighbouring records can be dropped one after
        // another.
        ReturnRecord(q);
    }
}

// ---- "dialogue.dat" ----

// The lines of a text file, each with its line feed.
struct LineReader {
    // A reference, so the bytes must outlive the reader.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool Next(std::string* line) {
        if (at >= bytes.size()) return false;
        size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        // The line feed belongs to the line; a last line without one is returned as it is. "a\nb"
        // gives "a\n", then "b", then false.
        if (end < bytes.size()) ++end;
        line->assign(reinterpret_cast<const char*>(bytes.data()) + at, end - at);
        at = end;
        return true;
    }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A broken file logs its first complaints, then how many more there were, and
// a file of many lines lists only its first entries: the log stays small.
constexpr int kMaxComplaints = 20;
constexpr int kMaxListedEntries = 2000;
// Starts again at 0 with each file read.
int complaints = 0;
// Counts even the complaints it suppresses, so the total can be reported at the end: 27 complaints
// give 20 logged and "7 more".
bool Complain() { return ++complaints <= kMaxComplaints; }

// Skips a label of the given width (never past the line's end), then white space.
size_t AfterLabel(const std::string& line, size_t label) {
    size_t p = label < line.size() ? label : line.size();
    while (p < line.size() && IsBlank(line[p])) ++p;
    return p;
}

// The name word of a name line; false when it has none.
bool NameOfLine(std::string line, int record, char* name) {
    if (line.size() > kNameLineSize) line.resize(kNameLineSize);
    // Nine label characters followed by " K1A\r\n" put p at 10 and end at 13, which gives the word
    // "K1A".
    size_t p = AfterLabel(line, kNameLabel);
    size_t end = p;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != 0) ++end;
    std::string word = line.substr(p, end - p);
    if (word.empty()) {
        if (Complain()) std::printf("dialogue.dat: record %d has no name and is left out\n", record);
        return false;
    }
    // The name becomes part of a sound file's path: it may not name another folder.
    if (word.find_first_of("\\/:") != std::string::npos) {
        if (Complain())
            std::printf("dialogue.dat: name %s of record %d names a folder and is left out\n", word.c_str(), record);
        return false;
    }
    if (word.size() > DLG_NAME_SIZE - 1) {
        if (Complain()) std::printf("dialogue.dat: name %s cut to %d characters\n", word.c_str(), DLG_NAME_SIZE - 1);
        // RequestName cuts at the same length, so an overlong name without a dot can still be
        // requested in full.
        word.resize(DLG_NAME_SIZE - 1);
    }
    std::memset(name, 0, DLG_NAME_SIZE);
    std::memcpy(name, word.data(), word.size());
    return true;
}

// The cleaned text of a text line, in a zeroed buffer as long as the raw line.
char* TextOfLine(std::string line) {
    if (line.size() > kTextLineSize) line.resize(kTextLineSize);
    // Skipping the label and replacing characters one for one can only shorten the text, so this
    // size suffices and the zero fill terminates it. The caller takes ownership.
    char* text = static_cast<char*>(std::calloc(line.size() + 1, 1));
    if (!text) {
        Error("out of mem in GetDialogueDat()");
        return nullptr;
    }
    size_t n = 0;
    for (size_t p = AfterLabel(line, kTextLabel); p < line.size() && line[p] != 0; ++p) {
        char c = line[p];
        // The line's own ending turns into trailing spaces too: after a four-character label, '
        // "Hi"\r\n' becomes one space, Hi and three spaces, 6 characters in all.
        text[n++] = (c == '\t' || c == '\r' || c == '\n' || c == '"') ? ' ' : c;
    }
    return text;
}

// The second character of the name picks the picture, with case folded. The third counts only
// after a '1': "X10" gets DlgZadiz.tga, "X12" gets DlgGogg.tga. An empty name is not read past its
// terminator and gets the default.
const char* Portrait(const char* name) {
    auto second = static_cast<unsigned char>(FoldAscii(static_cast<unsigned char>(name[0] ? name[1] : 0)));
    switch (second) {
        case '1':
            return name[2] == '0' ? "DlgZadiz.tga" : "DlgGogg.tga";
        case '3': return "DlgPeas.tga";
        case '5': return "DlgPrie.tga";
        case '6': return "DlgScie.tga";
        case '7': return "DlgOldf.tga";
        case '8': return "DlgDrM.tga";
        case 'h':
        case 'p':
        case '4': return "DlgAOff.tga";
        case 'm': return "DlgMisc.tga";
        case 'o': return "DlgOff.tga";
        case 'r': return "DlgRed.tga";
        case 's': return "DlgStro.tga";
        case 't': return "DlgTsar.tga";
        default: return "DlgGuard.tga";
    }
}

// "Languages:%d" at the start of the first line.
bool LanguagesLine(const std::string& line, int* nLang) {
    // The label must match exactly, case included; sizeof less 1 leaves out the terminator.
    static const char kLabel[] = "Languages:";
    if (line.compare(0, sizeof kLabel - 1, kLabel) != 0) return false;
    const char* p = line.c_str() + sizeof kLabel - 1;
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    // end == p means that no digits were found. Text after the number is ignored, and on failure
    // *nLang stays as it was.
    if (end == p || n < 1 || n > 1000) return false;
    *nLang = static_cast<int>(n);
    return true;
}

// A record is one name line followed by nLang text lines, of which only the selected column is
// kept. An incomplete read is merely logged: whatever records the bytes held stay loaded.
void ReadDialogueFile(const std::vector<uint8_t>& bytes, bool wholeFile) {
    complaints = 0;
    LineReader reader{bytes};
    std::string line;
    int nLang = 0;
    if (!reader.Next(&line) || !LanguagesLine(line, &nLang)) {
        std::printf("dialogue.dat: the first line is not Languages:<columns>\n");
        return;
    }
    std::printf("nLang=%d\n", nLang);
    int column = LanguageColumn();
    if (column >= nLang) {
        std::printf("dialogue.dat has %d language columns, not column %d: column 0 is shown\n", nLang, column);
        column = 0;
    }
    for (int record = 0; reader.Next(&line); ++record) {
        char name[DLG_NAME_SIZE];
        bool named = NameOfLine(line, record, name);
        char* text = nullptr;
        for (int k = 0; k < nLang; ++k) {
            if (!reader.Next(&line)) {
                if (Complain()) std::printf("Line empty OR EOF\n");
                // A text already taken from this record is kept; the outer loop then ends as there
                // are no lines left.
                break;
            }
            if (k == column && named) text = TextOfLine(line);
        }
        // Skipped only after the record's text lines have been read, so that the next pass starts
        // at a name line.
        if (!named) continue;
        // A missing text becomes an empty string, never null: strlen below and the listing in
        // GetDialogueDat need a valid pointer.
        if (!text) text = static_cast<char*>(std::calloc(1, 1));
        auto* e = static_cast<_DialogueStruct*>(std::calloc(1, sizeof(_DialogueStruct)));
        if (!text || !e) {
            Error("out of mem in GetDialogueDat()");
            return;
        }
        e->Str = text;
        e->nChar = static_cast<int>(std::strlen(text));
        std::memcpy(e->Name, name, DLG_NAME_SIZE);
        e->pTex = CreateTextureFunc ? CreateTextureFunc(Portrait(e->Name), 1) : nullptr;
        e->STimePacket = 0;
        // Adding in front makes the list run in reverse file order. The lengths in "diacache.dat"
        // are stored in this list order.
        e->Next = gDlgDB.Dlg;
        gDlgDB.Dlg = e;
    }
    if (complaints > kMaxComplaints)
        std::printf("dialogue.dat: %d more complaints not logged\n", complaints - kMaxComplaints);
    if (!wholeFile) std::printf("Filename Error\n");
}

// The 16-bit sum of the names' characters, each a signed byte.
uint32_t DialogueChecksum() {
    int sum = 0;
    for (const _DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next)
        for (const char* c = e->Name; *c; ++c) sum += static_cast<signed char>(*c);
    // The mask also brings a negative sum into range: -1 becomes 65535. Texts do not enter the
    // sum, so editing only them keeps the cached sound lengths.
    return static_cast<uint32_t>(sum) & 0xFFFFu;
}

int EntryCount() {
    int n = 0;
    for (const _DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next) ++n;
    return n;
}

// The sound lengths from "diacache.dat" when it belongs to these names; false
// when it has to be rebuilt.
bool ReadDiaCache(uint32_t checksum) {
    // The file is the checksum in 4 bytes, then 4 bytes per entry in list order, all
    // little-endian: three entries make 16 bytes.
    FILE* fp = gfopen("diacache.dat", "rb");
    if (!fp) return false;
    std::vector<uint8_t> bytes;
    bool read = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    if (!read || bytes.size() < 4 || GetLE32(bytes.data()) != checksum) return false;
    size_t expected = 4 + 4 * static_cast<size_t>(EntryCount());
    if (bytes.size() != expected) {
        std::printf("diacache.dat holds %zu bytes, not %zu: rebuilt\n", bytes.size(), expected);
        return false;
    }
    // All lengths are checked before the first is stored, so a rejected file changes no entry.
    for (size_t at = 4; at < expected; at += 4)
        if (static_cast<int32_t>(GetLE32(bytes.data() + at)) < 0) {
            std::printf("diacache.dat holds a negative length: rebuilt\n");
            return false;
        }
    std::printf("Checksum match, read diacache.dat\n");
    size_t at = 4;
    for (_DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next, at += 4)
        e->STimePacket = static_cast<int32_t>(GetLE32(bytes.data() + at));
    return true;
}

// Measures each entry's sound file and writes the layout that ReadDiaCache expects, walking the
// list in the same order. The lengths are set in memory even if the file cannot be written; only
// the saving for the next start is lost.
void RebuildDiaCache(uint32_t checksum) {
    std::vector<uint8_t> image(4);
    PutLE32(image.data(), checksum);
    for (_DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next) {
        char path[128];
        DlgSoundPath(e, path, sizeof path);
        e->STimePacket = static_cast<int>(CheckWAVLength(path));
        uint8_t field[4];
        PutLE32(field, static_cast<uint32_t>(e->STimePacket));
        image.insert(image.end(), field, field + 4);
    }
    if (gfReplaceFile("diacache.dat", image) != fs_WriteResult::Ok) std::printf("diacache.dat could not be written\n");
}

}  // namespace

int LanguageColumn() {
    int inx = OptionsMenu()->LangInx;
    // LangInx 0, or one outside 1 to 5, selects column 0.
    return inx >= 1 && inx <= 5 ? kLanguages[inx - 1] : 0;
}

void DlgSoundPath(const _DialogueStruct* d, char* out, int size) {
    // With a name of 31 characters the path has 51, well within the callers' 128 bytes.
    std::snprintf(out, static_cast<size_t>(size), "SOUNDS\\DIALOGUE\\%s.WAV", d->Name);
}

void GetDialogueDat() {
    if (OptionsMenu()->LangInx) std::printf("Lang inx=%d\n", OptionsMenu()->LangInx);
    std::printf("Language Selected =%d\n", LanguageColumn());
    ReadingFile reading("dialogue.dat");
    FILE* fp = gfopen("dialogue.dat", "rb");
    if (!fp) {
        Error("Can't find Dialogue.dat\n");
        return;
    }
    double start = GetExactTime();
    std::vector<uint8_t> bytes;
    bool wholeFile = fs_ReadRest(fp, bytes);
    ReadDialogueFile(bytes, wholeFile);
    std::printf("Load dia took %f seconds\n", GetExactTime() - start);
    std::fclose(fp);
    // Without entries there is nothing to match a cache against, so "diacache.dat" is neither read
    // nor replaced.
    if (!gDlgDB.Dlg) {
        Error("GetDialogueDat()");
        return;
    }
    reading.End();
    uint32_t checksum = DialogueChecksum();
    std::printf("Loaded dialogue checksum: %d\n", static_cast<int>(checksum));
    if (!ReadDiaCache(checksum)) RebuildDiaCache(checksum);
    std::printf("All dialogues loaded ok\n");
    std::printf("DEBUG_VIEWER\n");
    int listed = 0, left = 0;
    for (const _DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next) {
        if (listed == kMaxListedEntries) {
            ++left;
            continue;
        }
        ++listed;
        std::printf("Filename:%s", e->Name);
        std::printf("Dlg:%s", e->Str);
        std::printf("Next:%x\n", PtrLog(e->Next));
    }
    if (left > 0) std::printf("... and %d more entries\n", left);
}

void InitDialogueSystem() {
    // An empty list is the only sign of "not loaded", so after a failed load the next request
    // tries the file again.
    if (!gDlgDB.Dlg) GetDialogueDat();
}

// Queues a line by its key. Null means that the key is null or unknown, that no record could be
// had, or that the same line is already queued, so a caller cannot take null as "no such line".
_DialogueStruct* GetTextDialogue(const char* fileName, OrgPlayerStruct* speaker) {
    static int requests = 0;
    std::printf("Dialogue wanted nr=%d Filename=%s\n", requests++, Text(fileName));
    if (!fileName) return nullptr;
    InitDialogueSystem();
    char name[DLG_NAME_SIZE];
    RequestName(fileName, name);
    _DialogueStruct* entry = FindEntry(name);
    if (!entry) {
        std::printf("ERROR:Didn't find Dialoge name=%s\n", name);
        return nullptr;
    }
    for (const _DialogueStruct* q = gDlgDB.DDlg; q; q = q->Next)
        if (NameEquals(q->Name, name, DLG_NAME_SIZE)) {
            std::printf("Dlg Equal to an entry in list, don't add\n");
            return nullptr;
        }
    _DialogueStruct* r = TakeRecord();
    if (!r) return nullptr;
    *r = *entry;
    // The record shares text and texture with its entry and must not outlive it. The speaker is
    // kept so that UpdateList can drop the line when he dies.
    r->Player = speaker;
    Append(r);
    return r;
}

// With no speaker, UpdateList leaves this line alone. Project is set to Pro[0], the tour's camera,
// and DLGSoundReady accepts the sound only if it was started on that same project. A line already
// queued is left untouched.
void SetUpDlgFromBriefing2(const char* fileName) {
    _DialogueStruct* d = GetTextDialogue(fileName, nullptr);
    if (!d) return;
    d->Intensity = 1.0f;
    d->HearDistance = 1.0f;
    d->Project = PMax > 0 ? Pro[0] : nullptr;
}

// Queues the given text itself, not a key, and without a check for duplicates. Format 1 turns
// tabs, line breaks and quotes into spaces; any other format copies the text as it is.
_DialogueStruct* SetUpADlgFromBriefing(const char* text, uint8_t format) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::calloc(n + 1, 1));
    if (!copy) {
        Error("out of mem in SetUpADlgFromBriefing()");
        return nullptr;
    }
    for (size_t k = 0; k < n; ++k) {
        char c = text[k];
        copy[k] = (format == 1 && (c == '\t' || c == '\r' || c == '\n' || c == '"')) ? ' ' : c;
    }
    _DialogueStruct* r = TakeRecord();
    if (!r) {
        // No record owns the copy yet, so it has to be freed here.
        std::free(copy);
        return nullptr;
    }
    r->Str = copy;
    r->nChar = static_cast<int>(n);
    // Makes ReturnRecord free the copy when the line leaves the queue.
    r->Flag = DLG_OWNSTEXT;
    std::printf("Setting up a Briefing dialogue (%x)nChars%d:%s \n", PtrLog(r), r->nChar, r->Str);
    Append(r);
    return r;
}

// The string belongs to the loaded entry: the caller must not free it. Nothing is queued.
char* GetTextStrFromDialogueDat(const char* fileName) {
    if (!fileName) return nullptr;
    InitDialogueSystem();
    char name[DLG_NAME_SIZE];
    RequestName(fileName, name);
    _DialogueStruct* e = FindEntry(name);
    return e ? e->Str : nullptr;
}

_DialogueStruct* GetDialogue() { return gDlgDB.DDlg; }

_DialogueStruct* GetNextDDlg() {
    _DialogueStruct* head = gDlgDB.DDlg;
    if (!head) return nullptr;
    // The head is unlinked before it is returned, because ReturnRecord overwrites its Next.
    gDlgDB.DDlg = head->Next;
    if (!gDlgDB.DDlg) gDlgDB.LastDDlg = nullptr;
    ReturnRecord(head);
    // Until this call the text handle may still point into a text that ReturnRecord has just
    // freed.
    UpdateNewDlgText(gDlgDB.TextHandle);
    if (gDlgDB.DDlg) std::printf("Next Briefing=(%s) %s\n", gDlgDB.DDlg->Name, Text(gDlgDB.DDlg->Str));
    return gDlgDB.DDlg;
}

void StopSnd(_DialogueStruct* d) {
    // A record without a name has no sound file to stop.
    if (!d || !d->Name[0]) return;
    char path[128];
    DlgSoundPath(d, path, sizeof path);
    std::printf("Stop Sound at path:%s\n", path);
    StopFX(path, d->Project);
}

void UpdateList(_DialogueStruct* head) {
    // Lines without a speaker stay, and so does the head, even if its speaker is dead.
    DropBehind(head, [](const _DialogueStruct* q) { return q->Player && q->Player->Health < 1; });
}

void CleanUpQueDlg(_DialogueStruct* head) {
    DropBehind(head, [](const _DialogueStruct*) { return true; });
}

// Empties the queue, head included, but leaves the text handle alone; ResetDialogueSystem clears
// that afterwards.
void CleanUpAllQuedDialogues() {
    while (gDlgDB.DDlg) {
        _DialogueStruct* next = gDlgDB.DDlg->Next;
        ReturnRecord(gDlgDB.DDlg);
        gDlgDB.DDlg = next;
    }
    gDlgDB.LastDDlg = nullptr;
}

void ResetDialogueSystem() {
    std::printf("Cleaning up dialogue and TextHandler\n");
    // Must come before the queue is emptied, since the sound is found by the head's name and
    // project.
    StopSnd(gDlgDB.DDlg);
    CleanUpAllQuedDialogues();
    if (gDlgDB.TextHandle) {
        std::printf("Clean up Dialogue TextHandler\n");
        // The handle is cleared, not freed. Its zero width and height then make TextHandler set it
        // up afresh for the next box it draws.
        std::memset(gDlgDB.TextHandle, 0, sizeof *gDlgDB.TextHandle);
    }
}

void TextHandler(int x, int y, int w, int h, const COLOR* col, int flag) {
    _DialogueStruct* head = gDlgDB.DDlg;
    if (!head) return;
    TextHandleStruct* th = gDlgDB.TextHandle;
    // A new box size lays the text out again from the head's beginning, whichever page was
    // showing.
    if (!th || th->w != w || th->h != h) {
        th = InitTextHandle(head->Str, head->nChar, w, h, 8, 14);
        if (!th) return;
        gDlgDB.TextHandle = th;
    }
    th->Flag = flag ? TEXT_LAYOUTONLY : 0;
    // NScrStr receives the start of the text that goes on the next page, or null when this page is
    // the last.
    th->NScrStr = DrawText2Screen(reinterpret_cast<const uint8_t*>(th->Str), x, y, th->nCpLine, th->nChar, th->nRow,
                                  th->Cw, th->Ch, col, th->Flag);
}

// Turns to the next page; 0 means there is none, which ends the intro pages in the briefing.
int SetUpNextScreenText(TextHandleStruct* th) {
    if (!th) {
        Error("SetUpNextScreenText: Texthandle Doesn't exist\n");
        return 0;
    }
    if (!th->NScrStr) return 0;
    th->Str = th->NScrStr;
    // The page after this one is known only once TextHandler has drawn it, so a second call before
    // that returns 0.
    th->NScrStr = nullptr;
    th->nChar = GetStrLength(th->Str);
    return 1;
}

// Points the handle at the new head's first page. TextHandler would not do so by itself, as it
// sets the handle up again only for another box size.
void UpdateNewDlgText(TextHandleStruct* th) {
    if (!th) return;
    _DialogueStruct* head = gDlgDB.DDlg;
    th->Str = head ? head->Str : nullptr;
    th->nChar = head ? head->nChar : 0;
    th->NScrStr = nullptr;
}

TextHandleStruct* GetTextHandleDlgDB() { return gDlgDB.TextHandle; }

// Gives the current page its share of half the sound's length: with STimePacket 600, a page
// measuring 30 and a text measuring 120, that is 600 / 120 * 30 * 0.5 = 75.
int GetTimeOfTextDlg(const _DialogueStruct* d, const TextHandleStruct* th) {
    if (!d || !th) return 0;
    int complete = 0;
    float a = CalcStrLines(th, th->Str, th->nChar, 0, &complete);
    float b = CalcStrLines(th, d->Str, d->nChar, 1, nullptr);
    // A line without visible characters shows for half its sound.
    if (b == 0.0f) return static_cast<int>(d->STimePacket * 0.5f);
    // Equal measures mean that the page holds the whole text. Short ones are raised to a quarter
    // line: with 40 characters a line, a measure of 4 counts as 10, and one of 20 as 25.
    if (a == b) {
        float least = th->nCpLine * 0.25f;
        a = a < least ? least : a + 5.0f;
    } else if (complete) {
        a += 10.0f;
    }
    return static_cast<int>(static_cast<float>(d->STimePacket) / b * a * 0.5f);
}

// Takes the result of loading a sound and matches it to the head of the queue, which may have
// changed meanwhile. A null pro means the load failed. DLG_SOUNDOK is set only if path, slot state
// and project all fit.
void DLGSoundReady(OrgProjectStruct* pro, const char* path) {
    std::printf("DLGSoundReady called Pro=%x Path=%s\n", PtrLog(pro), Text(path));
    int status = Intf ? Intf->Intf_Status : INTF_NONE;
    if (status == INTF_NONE) {
        if (pro && path) {
            std::printf("DlgSound stoped at a reseted state init or what ever (another loop) quit snd");
            StopFX(path, pro);
        }
        return;
    }
    if (status != INTF_INGAME && status != INTF_BRIEFING) {
        Error("DLGSoundReady Error undefined interface status=%d", status);
        return;
    }
    // The state is kept in the first item of the slot that belongs to the current screen; a slot
    // without items counts as state 0.
    _ItemDataList* first = Intf->Item[status == INTF_INGAME ? SLOT_DLG : SLOT_BRF].ItemData;
    int state = first ? first->Dummy : 0;
    _DialogueStruct* d = gDlgDB.DDlg;
    if (!pro) {
        std::printf("Sound error\n");
        if (d) d->Flag |= DLG_SOUNDFAIL;
        return;
    }
    if (d) {
        char own[128];
        DlgSoundPath(d, own, sizeof own);
        // Tested before the state, so a sound for another line marks the head as failed in
        // whichever state the slot is.
        if (!NameEquals(Text(path), own)) {
            std::printf("Strings not equal Loaded sound=%s , Current Dlg Sound=%s\n", Text(path), d->Name);
            d->Flag |= DLG_SOUNDFAIL;
            return;
        }
    }
    if (state != 2) {
        std::printf("Dlg state is not DLG_STATE_SNDOK => delete snd:%s\n", Text(path));
        StopFX(path, pro);
        return;
    }
    if (!d) {
        std::printf("Dlg==NULL force delete of snd=%s\n", Text(path));
        StopFX(path, pro);
        return;
    }
    if (d->Project) {
        std::printf("Dlg->Project=%x pPro=%x\n", PtrLog(d->Project), PtrLog(pro));
        // The path fits but the sound was started on another project, so it is stopped and the
        // head stays unmarked.
        if (d->Project != pro) {
            std::printf("Dlg have been deleted from que force delete of snd=%s\n", Text(path));
            StopFX(path, pro);
        } else {
            d->Flag |= DLG_SOUNDOK;
        }
    }
}

char* GetStr(int n) {
    // n counts bytes, terminator included, so GetStr(10) has room for 9 characters. Zero or less
    // still gives one byte, an empty string. The caller frees it.
    char* s = static_cast<char*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, 1));
    if (!s) Error("out of mem in GetStr()");
    return s;
}

// Index of the first match, or -1. Searching for the terminator itself also gives -1, since the
// loop ends there.
int FindStrChr(const char* s, char c) {
    for (int k = 0; s[k]; ++k)
        if (s[k] == c) return k;
    return -1;
}

// Frees the loaded entries with their texts, so strings from GetTextStrFromDialogueDat become
// invalid. The queue's records go back to the free list and stay allocated for reuse.
void ResetDialogueForTest() {
    CleanUpAllQuedDialogues();
    while (gDlgDB.Dlg) {
        _DialogueStruct* next = gDlgDB.Dlg->Next;
        std::free(gDlgDB.Dlg->Str);
        std::free(gDlgDB.Dlg);
        gDlgDB.Dlg = next;
    }
    std::free(gDlgDB.TextHandle);
    gDlgDB.TextHandle = nullptr;
}
