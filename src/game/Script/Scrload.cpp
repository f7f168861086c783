/*
 * Turns compiled script files into arena records linked into ScriptList. LoadScript finds the file
 * and passes its bytes to LoadScriptImage, which walks them once in file order: variable size,
 * function count and records, line count and lines. A script is linked after its last check, so a
 * rejected file never shows up in ScriptList. Whether a name exists is answered from a hash index
 * of both folders, read at the first lookup and then kept, so SetScriptPath has to come before
 * that lookup. The preload list is written from ScriptList and read back to load the same names
 * ahead of binding.
 */
#include "game/Script/Scrload.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Scrmem.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "system/System.h"

ScriptStruct* ScriptList = nullptr;
char ScriptPath[128] = "";

namespace {

// ---- The index of script file names in the level folder and "GLOBAL" ----

constexpr int FILE_BUCKETS = 128;
constexpr int MAX_LISTED_NAME = 32;   // a preload-list name with its NUL

// The same name can be listed in both folders; this tag keeps the two records apart within one
// chain.
enum : uint8_t { IN_LEVEL = 0, IN_GLOBAL = 1 };

// One listed file in the chain of its bucket. The records all sit in the single FileBucketMemory
// array, so Next points into that array and one free drops every chain; the heads in FileBuckets
// must be cleared along with it.
struct FileBucketStruct {
    char Filename[MAX_SCRIPT_FILENAME + 1];
    uint8_t Folder;
    FileBucketStruct* Next;
};

FileBucketStruct* FileBuckets[FILE_BUCKETS];
FileBucketStruct* FileBucketMemory = nullptr;
// Records in use. 0 also stands for "not read yet" and makes the next FindListed read the folders.
int nFileBuckets = 0;

// The mask equals a remainder only while FILE_BUCKETS is a power of two: a hash of 300 gives 300 &
// 127 = 44.
int BucketOf(const char* name) { return GetHashNrFromStr(name) & (FILE_BUCKETS - 1); }

// Lists the level folder, then "GLOBAL". A level folder that cannot be listed
// leaves the index empty. Names too long for a record are left out, so that
// they do not exist rather than exist under a cut name.
void ReadFileBuckets() {
    std::vector<std::string> level, global;
    if (!fs_ListFolder(ScriptPath, level)) return;
    // The result is not looked at: without a "GLOBAL" folder the index simply holds the level's
    // names.
    fs_ListFolder("GLOBAL", global);
    size_t count = level.size() + global.size();
    if (count == 0) return;
    // Sized for all names, the ones skipped below included, so add cannot run past the end.
    auto* memory = static_cast<FileBucketStruct*>(std::calloc(count, sizeof(FileBucketStruct)));
    if (!memory) {
        Error("ReadFileBuckets() out of mem");
        return;
    }
    // The old index goes only after the new memory is there; a failed allocation leaves it usable.
    std::free(FileBucketMemory);
    FileBucketMemory = memory;
    nFileBuckets = 0;
    for (int b = 0; b < FILE_BUCKETS; ++b) FileBuckets[b] = nullptr;
    auto add = [](const std::vector<std::string>& names, uint8_t folder) {
        for (const std::string& name : names) {
            if (name.empty() || name[0] == '.' || name.find('\\') != std::string::npos ||
                name.size() > MAX_SCRIPT_FILENAME)
                continue;
            FileBucketStruct* record = &FileBucketMemory[nFileBuckets++];
            std::memcpy(record->Filename, name.c_str(), name.size() + 1);
            record->Folder = folder;
            int b = BucketOf(record->Filename);
            // New records go to the head of the chain, so global ones end up before level ones.
            // That does not decide which file wins, because FindListed compares the folder too.
            record->Next = FileBuckets[b];
            FileBuckets[b] = record;
        }
    };
    add(level, IN_LEVEL);
    add(global, IN_GLOBAL);
}

// The listed record of the name in that folder, or NULL.
const FileBucketStruct* FindListed(const char* name, uint8_t folder) {
    // A longer name cannot be in the index, since ReadFileBuckets leaves such names out.
    if (!name || !name[0] || std::strlen(name) > MAX_SCRIPT_FILENAME) return nullptr;
    if (nFileBuckets == 0) ReadFileBuckets();
    for (const FileBucketStruct* b = FileBuckets[BucketOf(name)]; b; b = b->Next)
        if (b->Folder == folder && NameEquals(b->Filename, name, MAX_SCRIPT_FILENAME + 1)) return b;
    return nullptr;
}

// ---- Reading a script file ----

// The fatal error of a broken file, naming it.
[[gnu::format(printf, 2, 3)]] void Broken(const char* file, const char* format, ...) {
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    Error("Script %s: %s", file, what);
}

// A cursor over bytes it does not own. Take compares before it subtracts, so left cannot wrap
// below 0, and a Take that fails moves nothing. The pointers it returns live as long as the
// caller's buffer; whatever a script keeps has to be copied into the arena.
struct Reader {
    const unsigned char* at;
    size_t left;

    const unsigned char* Take(size_t n) {
        if (n > left) return nullptr;
        const unsigned char* p = at;
        at += n;
        left -= n;
        return p;
    }
    bool Int32(int32_t* v) {
        const unsigned char* p = Take(4);
        if (p) *v = static_cast<int32_t>(GetLE32(p));
        return p != nullptr;
    }
};

// A count of the header: an i32 that must fit 16 bits.
bool ReadCount(Reader& in, const char* file, const char* what, uint16_t* count) {
    int32_t v;
    if (!in.Int32(&v)) {
        Broken(file, "the file ends before the %s", what);
        return false;
    }
    // Checked before the cast, which would otherwise cut the value silently: 70000 would become
    // 4464.
    if (v < 0 || v > 65535) {
        Broken(file, "the %s %d is outside 0..65535", what, static_cast<int>(v));
        return false;
    }
    *count = static_cast<uint16_t>(v);
    return true;
}

// The memory is not cleared and no constructor runs. For n = 0 the result is NULL, so callers must
// look at the count before they take NULL for a failure.
template <class T>
T* ArenaArray(int n) {
    return static_cast<T*>(AllocateScriptMem(n * static_cast<int>(sizeof(T))));
}

// The operand bytes an opcode needs (the texts' NUL is checked apart).
int OperandSize(uint8_t opcode) {
    switch (opcode) {
        case OP_VARIABLE:
        case OP_JUMP:
        case OP_JUMPZERO:
        case OP_JUMPPOSITIVE:
            return 2;
        case OP_NUMBER:
            return 4;
        case OP_TEXT:
        case OP_CALL:
            return 1;
        default:
            return 0;
    }
}

// A record is 40 bytes: the name at 0, the start line at 32, the parameter count at 34. The 16-bit
// variable numbers of its parameters follow directly, before the next record. StartLine stays
// unchecked here because the line count comes later in the file; LoadScriptImage checks it at the
// end.
bool ReadFunctions(Reader& in, const char* file, ScriptStruct* script) {
    int nVars = script->TotalVarSize / 4;
    for (int f = 0; f < script->nFunctions; ++f) {
        FuncInfoStruct* function = &script->FuncInfo[f];
        const unsigned char* record = in.Take(40);
        if (!record) {
            Broken(file, "function %d: the file ends inside the record", f);
            return false;
        }
        // Must come before the copy is used as a string, as the messages below and
        // FindFunction-style lookups by name rely on the NUL.
        if (!std::memchr(record, 0, sizeof function->name)) {
            Broken(file, "function %d: the name has no NUL", f);
            return false;
        }
        std::memcpy(function->name, record, sizeof function->name);
        function->StartLine = GetLE16(record + 32);
        function->nParams = GetLE16(record + 34);
        function->Params = nullptr;  // bytes 36-39 held a pointer
        if (function->nParams == 0) continue;
        function->Params = ArenaArray<uint16_t>(function->nParams);
        if (!function->Params) return false;
        const unsigned char* params = in.Take(2u * function->nParams);
        if (!params) {
            Broken(file, "function %d (%s): the file ends inside the parameters", f, function->name);
            return false;
        }
        for (int k = 0; k < function->nParams; ++k) {
            function->Params[k] = GetLE16(params + 2 * k);
            // The numbers count from the instance's first variable. With a TotalVarSize of 12
            // there are 3 variables, and 0 to 2 pass.
            if (function->Params[k] >= nVars) {
                Broken(file, "function %d (%s): parameter %d is variable %d, not below %d", f, function->name, k,
                       function->Params[k], nVars);
                return false;
            }
        }
    }
    return true;
}

// A line is an opcode byte, a 16-bit operand size and that many operand bytes. The operand is
// checked and decoded here, so the script's nLines and TotalVarSize must already be set. A false
// return ends the whole load.
bool ReadLine(Reader& in, const char* file, ScriptStruct* script, int n) {
    InstructionStruct* line = &script->Instructions[n];
    const unsigned char* head = in.Take(3);
    if (!head) {
        Broken(file, "line %d: the file ends inside the line", n);
        return false;
    }
    line->OpCode = head[0];
    line->Size = GetLE16(head + 1);
    // Arena memory is not cleared, so opcodes without an operand need these defaults.
    line->Value.Index = 0;
    line->Data = nullptr;
    if (line->Size > MAX_OPERAND_SIZE) {
        Broken(file, "line %d: operand size %d above %d", n, line->Size, MAX_OPERAND_SIZE);
        return false;
    }
    // For a size of 0 this returns the current position, so NULL means only that the bytes ran
    // out.
    const unsigned char* data = in.Take(line->Size);
    if (!data) {
        Broken(file, "line %d: the file ends inside the operand", n);
        return false;
    }
    int needed = OperandSize(line->OpCode);
    // This is a minimum: extra operand bytes are accepted and kept in Data.
    if (line->Size < needed) {
        Broken(file, "line %d: opcode %d needs %d operand bytes, has %d", n, line->OpCode, needed, line->Size);
        return false;
    }
    switch (line->OpCode) {
        case OP_VARIABLE:
            line->Value.Index = GetLE16(data);
            if (line->Value.Index >= script->TotalVarSize / 4) {
                Broken(file, "line %d: variable %d is not below %d", n, line->Value.Index, script->TotalVarSize / 4);
                return false;
            }
            break;
        case OP_JUMP:
        case OP_JUMPZERO:
        case OP_JUMPPOSITIVE:
            line->Value.Index = GetLE16(data);
            if (line->Value.Index >= script->nLines) {
                Broken(file, "line %d: jump target %d is not below %d lines", n, line->Value.Index, script->nLines);
                return false;
            }
            break;
        case OP_NUMBER:
            line->Value.Number = GetLEFloat(data);
            break;
        case OP_TEXT:
        case OP_CALL:
            // The NUL has to lie inside this operand; otherwise reading the text would run on into
            // the next line's bytes.
            if (!std::memchr(data, 0, line->Size)) {
                Broken(file, "line %d: the %s has no NUL", n, line->OpCode == OP_TEXT ? "text" : "built-in name");
                return false;
            }
            break;
        default:
            break;
    }
    // Function shares its storage with Data. Returning here keeps the copy step below from
    // overwriting the bound function, and the name itself is not needed once it is matched.
    if (line->OpCode == OP_CALL) {
        const char* name = reinterpret_cast<const char*>(data);
        line->Function = MatchLUMFunction(name);
        if (!line->Function) {
            std::printf("LUMFunction %s not found!\n", name);
            Error("Error in script %s", file);
            return false;
        }
        return true;
    }
    if (line->Size > 0) {
        // data points into the file buffer, which LoadScript frees when it returns, so the operand
        // needs its own copy.
        auto* copy = static_cast<unsigned char*>(AllocateScriptMem(line->Size));
        if (!copy) return false;
        std::memcpy(copy, data, line->Size);
        line->Data = copy;
    }
    return true;
}

}  // namespace

void SetScriptPath(const char* NewPath) {
    size_t length = NewPath ? std::strlen(NewPath) + 1 : 0;
    // length counts the NUL: an empty path has 1 and is accepted, NULL has 0 and is refused, and
    // the longest path has 126 characters.
    if (length < 1 || length > 127) {
        Error("SetScriptPath()");
        return;
    }
    std::memcpy(ScriptPath, NewPath, length);
}

int CheckIfScriptExists(const char* Filename) {
    return FindListed(Filename, IN_LEVEL) || FindListed(Filename, IN_GLOBAL) ? 1 : 0;
}

// The search starts at the newest script, so of two with the same name the one loaded last is
// found.
ScriptStruct* FindScript(const char* Scriptname) {
    for (ScriptStruct* s = ScriptList; s; s = s->Next)
        if (NameEquals(s->ScriptName, Scriptname)) return s;
    return nullptr;
}

// Does not ask whether the script is already loaded: a second call links a second copy. Callers
// try FindScript first, as LoadScriptList does.
ScriptStruct* LoadScript(const char* Filename) {
    // The level folder first, then the global one; the names come from data, and
    // the opener keeps them inside the game's folder.
    if (!Filename || !Filename[0]) {
        Error("LoadScript() should not come here");
        return nullptr;
    }
    ReadingFile reading(Filename);
    // An empty ScriptPath must not leave a leading backslash, so the bare name is used for the
    // working folder.
    std::string path = ScriptPath[0] ? std::string(ScriptPath) + "\\" + Filename : std::string(Filename);
    FILE* fp = gfopen(path.c_str(), "rb");
    if (!fp) fp = gfopen(("GLOBAL\\" + std::string(Filename)).c_str(), "rb");
    if (!fp) {
        Error("LoadScript() should not come here");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    bool read = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    if (!read) {
        Error("Script %s: the file could not be read", Filename);
        return nullptr;
    }
    return LoadScriptImage(Filename, bytes.data(), bytes.size());
}

// The bytes are needed only during the call. On a failure the result is NULL and the pieces
// already taken stay in the arena, which cannot give back single ones.
ScriptStruct* LoadScriptImage(const char* Filename, const unsigned char* bytes, size_t size) {
    ReadingFile reading(Filename);
    Reader in{bytes, size};
    uint16_t totalVarSize, nFunctions, nLines;
    if (!ReadCount(in, Filename, "variable size", &totalVarSize)) return nullptr;
    // A variable takes 4 bytes: 12 means 3 variables, while 10 is refused.
    if (totalVarSize % 4 != 0) {
        Broken(Filename, "the variable size %d is not a multiple of 4", totalVarSize);
        return nullptr;
    }
    if (!ReadCount(in, Filename, "function count", &nFunctions)) return nullptr;

    auto* script = static_cast<ScriptStruct*>(AllocateScriptMem(sizeof(ScriptStruct)));
    if (!script) return nullptr;
    // Clears the fields not filled below, such as StartupRowSet, which must start as 0.
    std::memset(static_cast<void*>(script), 0, sizeof *script);
    size_t nameLength = std::strlen(Filename) + 1;
    // The name is copied because Filename may point into a buffer that goes away, as the list
    // bytes in LoadScriptList do.
    auto* name = static_cast<char*>(AllocateScriptMem(static_cast<int>(nameLength)));
    if (!name) return nullptr;
    std::memcpy(name, Filename, nameLength);
    script->ScriptName = name;
    script->TotalVarSize = totalVarSize;
    script->nFunctions = nFunctions;
    script->FuncInfo = ArenaArray<FuncInfoStruct>(nFunctions);
    if (nFunctions > 0 && !script->FuncInfo) return nullptr;
    if (!ReadFunctions(in, Filename, script)) return nullptr;

    if (!ReadCount(in, Filename, "line count", &nLines)) return nullptr;
    // Set before the lines are read, because ReadLine checks jump targets against it.
    script->nLines = nLines;
    script->Instructions = ArenaArray<InstructionStruct>(nLines);
    if (nLines > 0 && !script->Instructions) return nullptr;
    for (int n = 0; n < nLines; ++n)
        if (!ReadLine(in, Filename, script, n)) return nullptr;
    // Only now is the line count known, so the start lines read earlier can be checked.
    for (int f = 0; f < nFunctions; ++f) {
        const FuncInfoStruct& function = script->FuncInfo[f];
        if (function.StartLine >= nLines) {
            Broken(Filename, "function %d (%s): start line %d is not below %d lines", f, function.name,
                   function.StartLine, nLines);
            return nullptr;
        }
    }
    // Linking comes last, so FindScript cannot return a half-read script.
    script->Next = ScriptList;
    ScriptList = script;
    return script;
}

// ---- The preload list ----

void LoadScriptList(const char* Path) {
    if (ScriptList) {
        Error("LoadScriptList() scripts found");
        return;
    }
    double start = GetExactTime();
    std::vector<uint8_t> bytes;
    if (fs_ReadWholeFile(Path, bytes)) {
        // A broken list ends the preload; what it did not load loads when bound.
        Reader in{bytes.data(), bytes.size()};
        int32_t count = 0;
        const char* fault = nullptr;
        int record = 0;
        if (!in.Int32(&count))
            fault = "no count";
        else if (count < 0)
            fault = "bad count";
        // Stops at the first fault, with record left at the number to report; scripts loaded
        // before it stay loaded.
        for (; !fault && record < count; ++record) {
            const unsigned char* length = in.Take(1);
            if (!length) {
                fault = "the list is cut";
                break;
            }
            // The length counts the NUL, so a name of 3 characters is stored with 4.
            if (*length < 1 || *length > MAX_LISTED_NAME) {
                fault = "bad name length";
                break;
            }
            const unsigned char* name = in.Take(*length);
            if (!name) {
                fault = "the list is cut";
                break;
            }
            if (name[*length - 1] != 0) {
                fault = "the name has no NUL";
                break;
            }
            const char* scriptName = reinterpret_cast<const char*>(name);
            // Repeated names are skipped, and so are names without a file, which LoadScript would
            // report as an error.
            if (!FindScript(scriptName) && CheckIfScriptExists(scriptName)) LoadScript(scriptName);
        }
        if (fault) std::printf("LoadScriptList() %s: record %d: %s; the rest load when bound\n", Path, record, fault);
    }
    std::printf("Scriptcache took %f seconds to load!\n", GetExactTime() - start);
}

// Writes a 32-bit count, then a length byte and the name with its NUL for each script. The names
// go out newest first, so loading the list gives a ScriptList in the opposite order.
void SaveScriptList(const char* Path) {
    // Room for the count, filled in at the end because names too long for the list are left out of
    // it.
    std::vector<uint8_t> image(4);
    int32_t count = 0;
    for (const ScriptStruct* s = ScriptList; s; s = s->Next) {
        size_t length = std::strlen(s->ScriptName) + 1;
        if (length > MAX_LISTED_NAME) continue;
        image.push_back(static_cast<uint8_t>(length));
        image.insert(image.end(), s->ScriptName, s->ScriptName + length);
        ++count;
    }
    PutLE32(image.data(), static_cast<uint32_t>(count));
    if (fs_ReplaceFile(Path, image) != fs_WriteResult::Ok) std::printf("SaveScriptList() could not write %s\n", Path);
}

// With "12,7" and ',' the first call from 0 gives "12" and 3, the next gives "7" and 4, the end;
// further calls give "" and stay at 4. A position outside the text gives "" and is left as it is.
int CopyUntilSymbol(const char* In, char* Out, char Symbol, int8_t* Offset) {
    constexpr int LAST_POSITION = 127;
    int position = *Offset;
    // Stopping at 127 keeps the text and its NUL within the 128 bytes of Out and the position
    // within an int8_t.
    int end = static_cast<int>(strnlen(In, LAST_POSITION));
    int n = 0;
    if (position >= 0 && position <= end) {
        while (position < end && In[position] != Symbol) Out[n++] = In[position++];
        if (position < end) ++position;  // past the Symbol
    }
    Out[n] = 0;
    *Offset = static_cast<int8_t>(position);
    return position;
}

// The scripts themselves lie in the arena and are not freed here; ResetScriptMemoryForTest does
// that, and ScriptList must not be followed afterwards.
void ResetScriptFilesForTest() {
    ScriptList = nullptr;
    ScriptPath[0] = 0;
    std::free(FileBucketMemory);
    FileBucketMemory = nullptr;
    nFileBuckets = 0;
    for (int b = 0; b < FILE_BUCKETS; ++b) FileBuckets[b] = nullptr;
}
