// DirectX error texts: the text layout, the code table and the bounded buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/Direct3d/Comerr.h"
#include "platform/ddraw.h"

namespace {

// Returns the whole message for a code. The '#' fill means that the text and its terminator must
// come from the call and not from a buffer that happened to be zero.
std::string Format(int32_t code, const char* file = nullptr, int line = 0,
                   const char* expression = nullptr) {
    char buffer[4096];
    std::memset(buffer, '#', sizeof buffer);
    // The result is 0 here for known and unknown codes alike, so it does not tell whether the code
    // was found.
    EXPECT_EQ(sprintCOMErrorMsg(buffer, sizeof buffer, code, file, line, expression), 0);
    return buffer;
}

// The text is the complete expected message and is compared exactly, line breaks included.
struct CodeCase {
    const char* label;
    int32_t code;
    const char* text;
};

// A known code adds three lines after the value and ends with an empty line. An unknown one stops
// right after the value, without a line break. Values are printed as unsigned hex without leading
// zeros, so -1 becomes ffffffff and 0 stays 0. 0x88760006 sits next to a known code to show that
// the lookup needs an exact match.
const CodeCase kCodeCases[] = {
    {"direct draw", static_cast<int32_t>(0x88760005u),
     "\n  Error in COM returnvalue:\n    ErrorValue: 88760005"
     "\n  Parsed as a Direct Draw COM Error...\n    ErrorCode: DDERR_ALREADYINITIALIZED"
     "\n    ErrorDesc: The object has already been initialized.\n\n"},
    {"general", -1,
     "\n  Error in COM returnvalue:\n    ErrorValue: ffffffff"
     "\n  Parsed as a General COM Error...\n    ErrorCode: -1"
     "\n    ErrorDesc: General Failure or Breakpoint.\n\n"},
    {"unknown zero", 0, "\n  Error in COM returnvalue:\n    ErrorValue: 0"},
    {"unknown between known codes", static_cast<int32_t>(0x88760006u),
     "\n  Error in COM returnvalue:\n    ErrorValue: 88760006"},
    {"direct 3d names itself twice", D3DERR_INVALID_DEVICE,
     "\n  Error in COM returnvalue:\n    ErrorValue: 887602c1"
     "\n  Parsed as a Direct 3D COM Error...\n    ErrorCode: D3DERR_INVALID_DEVICE"
     "\n    ErrorDesc: D3DERR_INVALID_DEVICE\n\n"},
    {"standard code value", static_cast<int32_t>(0x80004005u),
     "\n  Error in COM returnvalue:\n    ErrorValue: 80004005"
     "\n  Parsed as a Direct Draw COM Error...\n    ErrorCode: DDERR_GENERIC"
     "\n    ErrorDesc: An undefined error condition occurred.\n\n"},
    {"retained mode", static_cast<int32_t>(0x88760312u),
     "\n  Error in COM returnvalue:\n    ErrorValue: 88760312"
     "\n  Parsed as a Direct 3D Retained mode COM Error...\n    ErrorCode: D3DRMERR_NOTDONEYET"
     "\n    ErrorDesc: Unimplemented.\n\n"},
};

TEST(ComErrText, CodesAreParsedByTheTable) {
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Format(c.code), c.text);
    }
}

// Each searched text runs up to the closing line breaks, so a description cut short at its end
// would not be found.
TEST(ComErrText, QuotedDescriptionsAppearWhole) {
    const std::string lost = Format(DDERR_SURFACELOST);
    EXPECT_NE(lost.find("\n    ErrorDesc: Access to the surface is refused because the surface memory is "
                        "gone. The DirectDrawSurface object representing this surface should have the "
                        "IDirectDrawSurface2::Restore method called on it.\n\n"),
              std::string::npos);
    EXPECT_NE(Format(DDERR_OUTOFVIDEOMEMORY)
                  .find("DirectDraw does not have enough display memory to perform the operation.\n\n"),
              std::string::npos);
    EXPECT_NE(Format(DDERR_WASSTILLDRAWING)
                  .find("The previous blit operation that is transferring information to or from this "
                        "surface is incomplete.\n\n"),
              std::string::npos);
    EXPECT_NE(Format(D3DRMERR_UNABLETOEXECUTE).find("ErrorDesc: Unable to carry out procedure.\n\n"),
              std::string::npos);
}

// These cases use code 0, which is not in the table, so the expected text ends at the value and
// shows just the source part.
struct SourceCase {
    const char* label;
    const char* file;
    int line;
    const char* expression;
    const char* text;
};

// Percent signs prove that outside text is never used as a format.
const SourceCase kSourceCases[] = {
    {"file and line", "d3dmain.cpp", 412, nullptr,
     "\n  Error in COM returnvalue:\n    File: d3dmain.cpp\n    Line: 412\n    ErrorValue: 0"},
    {"expression only", nullptr, 99, "lpDD->Flip()",
     "\n  Error in COM returnvalue:\n    Expression: lpDD->Flip()\n    ErrorValue: 0"},
    {"both, with percent signs", "100%s.cpp", -3, "x %n %d",
     "\n  Error in COM returnvalue:\n    File: 100%s.cpp\n    Line: -3"
     "\n    Expression: x %n %d\n    ErrorValue: 0"},
};

TEST(ComErrText, FileLineAndExpressionPrecedeTheValue) {
    for (const SourceCase& c : kSourceCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Format(0, c.file, c.line, c.expression), c.text);
    }
    // The same source lines in front of a known code, showing that the parsed part still follows
    // the value.
    EXPECT_EQ(Format(DDERR_NOTFOUND, "a.cpp", 7, "Lock()"),
              "\n  Error in COM returnvalue:\n    File: a.cpp\n    Line: 7\n    Expression: Lock()"
              "\n    ErrorValue: 887600ff\n  Parsed as a Direct Draw COM Error..."
              "\n    ErrorCode: DDERR_NOTFOUND\n    ErrorDesc: The requested item was not found.\n\n");
}

TEST(ComErrText, SmallBufferIsCutAndTerminated) {
    // The long name pushes the message past 700 characters, so the sizes below can cut it in the
    // header, near the file name and at the very end.
    const std::string longFile(600, 'f');
    const std::string full = Format(DDERR_SURFACELOST, longFile.c_str(), 1, "Blt");
    ASSERT_GT(full.size(), 700u);

    // The header with its line break is 28 characters, so size 28 loses the colon. Size 40 keeps
    // 39 characters, which ends right after "File: " and before the name. Size 650 ends right
    // after "Line:". full.size() loses the last line break, and full.size() + 1 is the first size
    // that holds everything.
    const size_t sizes[] = {1, 2, 20, 28, 40, 650, full.size(), full.size() + 1, full.size() + 50};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // The 16 extra bytes lie behind the size passed to the call and must keep their '#'.
        std::vector<char> buffer(size + 16, '#');
        EXPECT_EQ(sprintCOMErrorMsg(buffer.data(), size, DDERR_SURFACELOST, longFile.c_str(), 1, "Blt"), 0);
        // One byte of the size belongs to the terminator, so size - 1 characters remain. For size
        // 1 that is an empty string.
        EXPECT_EQ(std::string(buffer.data()), full.substr(0, size - 1));
        for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "written past " << size;
    }

    char untouched = '#';
    // With size 0 there is no room even for a terminator, so nothing at all may be written, and
    // the call still returns 0.
    EXPECT_EQ(sprintCOMErrorMsg(&untouched, 0, -1, nullptr, 0, nullptr), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(ComErrTable, FamiliesHoldTheirRows) {
    // The family names carry a leading space because they are placed directly after "Parsed as a"
    // in the message. The counts add up to 200, the number of distinct codes and names checked
    // below.
    const std::map<std::string, int> expected = {{" General", 1},
                                                 {" Direct Draw", 100},
                                                 {" Direct 3D", 53},
                                                 {" Direct 3D Retained mode", 13},
                                                 {" Direct Play", 33}};
    const std::map<std::string, std::string> prefix = {{" Direct Draw", "DDERR_"},
                                                       {" Direct 3D", "D3DERR_"},
                                                       {" Direct 3D Retained mode", "D3DRMERR_"},
                                                       {" Direct Play", "DPERR_"}};
    std::map<std::string, int> counts;
    std::set<int32_t> codes;
    std::set<std::string> names;
    std::vector<std::string> withBreak;
    for (const ComErrorRow& row : ComErrorRows()) {
        SCOPED_TRACE(row.name);
        counts[row.family] += 1;
        codes.insert(row.code);
        names.insert(row.name);
        // Comparing addresses asks for more than an equal row: the lookup has to point into this
        // same table, and no earlier row may have the same code. A new row that reuses a code
        // fails here.
        EXPECT_EQ(FindComError(row.code), &row);
        const std::string desc = row.description;
        EXPECT_FALSE(desc.empty());
        EXPECT_LE(desc.size(), 235u);
        if (desc.find('\n') != std::string::npos) withBreak.push_back(row.name);
        // Rows of this family have no wording of their own, which is why their messages show the
        // name twice.
        if (std::string(row.family) == " Direct 3D") {
            EXPECT_EQ(desc, row.name);
        }
        // The General row has no entry in the prefix map because its name is the plain text "-1".
        // For the others, rfind from position 0 tests whether the name starts with the prefix.
        if (prefix.count(row.family)) {
            EXPECT_EQ(std::string(row.name).rfind(prefix.at(row.family), 0), 0u);
        }
    }
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(ComErrorRows().size(), static_cast<size_t>(ComErrorRowCount));
    EXPECT_EQ(codes.size(), 200u);
    EXPECT_EQ(names.size(), 200u);
    // The names were collected in table order, so moving one of these rows past another changes
    // the result too.
    EXPECT_EQ(withBreak, (std::vector<std::string>{"DPERR_ACTIVEPLAYERS", "DPERR_CAPSNOTAVAILABLEYET",
                                                   "DPERR_NOCAPS", "DPERR_NONAMESERVERFOUND",
                                                   "DPERR_NOTLOBBIED", "DPERR_SENDTOOBIG",
                                                   "DPERR_USERCANCEL"}));
}

// The codes are written as numbers, so a changed constant in a header cannot pass by agreeing with
// itself.
TEST(ComErrTable, CodesKeepTheirInterfaceValues) {
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {static_cast<int32_t>(0x80070057u), "DDERR_INVALIDPARAMS"},
        {static_cast<int32_t>(0x8007000Eu), "DDERR_OUTOFMEMORY"},
        {static_cast<int32_t>(0x80004001u), "DDERR_UNSUPPORTED"},
        {static_cast<int32_t>(0x800401F0u), "DDERR_NOTINITIALIZED"},
        {static_cast<int32_t>(0x887601C2u), "DDERR_SURFACELOST"},
        {static_cast<int32_t>(0x887602BCu), "D3DERR_BADMAJORVERSION"},
        {static_cast<int32_t>(0x88760307u), "D3DERR_NOCURRENTVIEWPORT"},
        {static_cast<int32_t>(0x8876030Du), "D3DRMERR_BADOBJECT"},
        {static_cast<int32_t>(0x88760319u), "D3DRMERR_UNABLETOEXECUTE"},
        {static_cast<int32_t>(0x800401F1u), "DPERR_ALREADYINITIALIZED"},
        {static_cast<int32_t>(0x80004002u), "DPERR_NOINTERFACE"},
        {static_cast<int32_t>(0x8877000Au), "DPERR_ACCESSDENIED"},
        {static_cast<int32_t>(0x8877042Eu), "DPERR_NOTLOBBIED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ComErrorRow* row = FindComError(c.code);
        // An assertion, because the next line reads through the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
    }
    // Success has no row, which is why code 0 gives a message without a parsed part.
    EXPECT_EQ(FindComError(DD_OK), nullptr);
}

}  // namespace
