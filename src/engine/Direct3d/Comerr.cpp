// DirectX error texts.
#include "engine/Direct3d/Comerr.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/ddraw.h"

namespace {

// Each family text starts with a blank because the report's format joins it straight to the
// article: "Parsed as a%s COM Error" becomes "Parsed as a Direct Draw COM Error". Code that prints
// a family alone gets the blank as well.
constexpr const char* kGeneral = " General";
constexpr const char* kDirectDraw = " Direct Draw";
constexpr const char* kDirect3D = " Direct 3D";
constexpr const char* kRetained = " Direct 3D Retained mode";
constexpr const char* kDirectPlay = " Direct Play";

// The bare name expands to the numeric code, while #name keeps the symbol as written, since the
// preprocessor does not expand an argument that follows #. Passing the name on through another
// macro would expand it first and put the value's text into the table.
#define DD_ROW(name, desc) {name, kDirectDraw, #name, desc}
// Direct 3D rows have no sentence of their own, so the symbol fills both text fields. For
// D3DERR_SCENE_IN_SCENE the report shows that same word after ErrorCode and after ErrorDesc.
#define D3D_ROW(name) {name, kDirect3D, #name, #name}
#define RM_ROW(name, desc) {name, kRetained, #name, desc}
// Some DirectPlay descriptions hold a line break, which is copied through as it stands, so the
// rest of the sentence begins at the left edge of the report. Generic codes that DirectPlay shares
// with DirectDraw, such as DPERR_GENERIC, which equals DDERR_GENERIC, have no row here, because a
// value can have only one row; they come out under Direct Draw.
#define DP_ROW(name, desc) {name, kDirectPlay, #name, desc}

// The table is built at compile time and lives as long as the program, so pointers to its rows and
// texts may be kept and need no freeing. Lookup goes by value, so the order of rows matters only
// to code that walks them through ComErrorRows. A new row needs an unused code that fits int32_t,
// a description of at most 235 bytes and a matching change to ComErrorRowCount, or the build
// stops.
constexpr ComErrorRow kRows[] = {
    {-1, kGeneral, "-1", "General Failure or Breakpoint."},

    DD_ROW(DDERR_ALREADYINITIALIZED, "The object has already been initialized."),
    DD_ROW(DDERR_BLTFASTCANTCLIP, "BltFast cannot clip, and a clipper is attached to the source surface passed to it."),
    DD_ROW(DDERR_CANNOTATTACHSURFACE, "The surface cannot be attached to the requested surface."),
    DD_ROW(DDERR_CANNOTDETACHSURFACE, "The surface cannot be detached from the requested surface."),
    DD_ROW(DDERR_CANTCREATEDC, "The system cannot create any further device contexts."),
    DD_ROW(DDERR_CANTDUPLICATE, "Primary surfaces, flipping surfaces and implicitly created surfaces cannot be duplicated."),
    DD_ROW(DDERR_CANTLOCKSURFACE, "The surface cannot be locked because access to its memory is not permitted."),
    DD_ROW(DDERR_CANTPAGELOCK, "The surface memory could not be page locked."),
    DD_ROW(DDERR_CANTPAGEUNLOCK, "The surface memory could not be page unlocked."),
    DD_ROW(DDERR_CLIPPERISUSINGHWND, "A clip list cannot be set on a clipper that already follows a window handle."),
    DD_ROW(DDERR_COLORKEYNOTSET, "No source colour key has been set for the operation."),
    DD_ROW(DDERR_CURRENTLYNOTAVAIL, "The requested support is not available at this time."),
    DD_ROW(DDERR_DCALREADYCREATED, "A device context has already been handed out for this surface."),
    DD_ROW(DDERR_DIRECTDRAWALREADYCREATED, "This process has already created a DirectDraw object for this display device."),
    DD_ROW(DDERR_EXCEPTION, "An exception occurred while the requested operation was being carried out."),
    DD_ROW(DDERR_EXCLUSIVEMODEALREADYSET, "Exclusive mode cannot be set because another object already holds it."),
    DD_ROW(DDERR_GENERIC, "An undefined error condition occurred."),
    DD_ROW(DDERR_HEIGHTALIGN, "The height of the rectangle does not meet the alignment the hardware requires."),
    DD_ROW(DDERR_HWNDALREADYSET, "The cooperative level window cannot be changed while surfaces or palettes exist."),
    DD_ROW(DDERR_HWNDSUBCLASSED, "The window state cannot be restored because the cooperative level window has been subclassed."),
    DD_ROW(DDERR_IMPLICITLYCREATED, "The surface cannot be restored on its own because it was created implicitly with another surface."),
    DD_ROW(DDERR_INCOMPATIBLEPRIMARY, "The requested primary surface does not match the primary surface that already exists."),
    DD_ROW(DDERR_INVALIDCAPS, "One or more of the capability bits passed to the method are not valid."),
    DD_ROW(DDERR_INVALIDCLIPLIST, "The clip list given is not supported."),
    DD_ROW(DDERR_INVALIDDIRECTDRAWGUID, "The GUID passed when creating the DirectDraw object does not identify a known driver."),
    DD_ROW(DDERR_INVALIDMODE, "The requested display mode is not supported."),
    DD_ROW(DDERR_INVALIDOBJECT, "The object passed to the method is not a valid DirectDraw object."),
    DD_ROW(DDERR_INVALIDPARAMS, "One or more of the parameters passed to the method are not valid."),
    DD_ROW(DDERR_INVALIDPIXELFORMAT, "The pixel format given is not valid."),
    DD_ROW(DDERR_INVALIDPOSITION, "The overlay position given is not valid for the destination surface."),
    DD_ROW(DDERR_INVALIDRECT, "The rectangle given is not valid."),
    DD_ROW(DDERR_INVALIDSURFACETYPE, "The surface is of a type the requested operation cannot work on."),
    DD_ROW(DDERR_LOCKEDSURFACES, "The operation cannot proceed while one or more surfaces are locked."),
    DD_ROW(DDERR_NO3D, "No 3D hardware or emulation is present."),
    DD_ROW(DDERR_NOALPHAHW, "No alpha acceleration hardware is present or available."),
    DD_ROW(DDERR_NOBLTHW, "No blitter hardware is present."),
    DD_ROW(DDERR_NOCLIPLIST, "No clip list is available."),
    DD_ROW(DDERR_NOCLIPPERATTACHED, "No clipper object is attached to the surface."),
    DD_ROW(DDERR_NOCOLORCONVHW, "No colour conversion hardware is present or available."),
    DD_ROW(DDERR_NOCOLORKEY, "The surface has no colour key set."),
    DD_ROW(DDERR_NOCOLORKEYHW, "No hardware support is present for the destination colour key."),
    DD_ROW(DDERR_NOCOOPERATIVELEVELSET, "The method was called before a cooperative level was set."),
    DD_ROW(DDERR_NODC, "No device context exists for the surface."),
    DD_ROW(DDERR_NODDROPSHW, "No DirectDraw raster operation hardware is present."),
    DD_ROW(DDERR_NODIRECTDRAWHW, "A hardware-only DirectDraw object cannot be created because the driver has no hardware support."),
    DD_ROW(DDERR_NODIRECTDRAWSUPPORT, "The current display driver does not support DirectDraw."),
    DD_ROW(DDERR_NOEMULATION, "Software emulation is not available for the requested operation."),
    DD_ROW(DDERR_NOEXCLUSIVEMODE, "The operation needs exclusive mode, which the application does not hold."),
    DD_ROW(DDERR_NOFLIPHW, "The hardware does not support flipping visible surfaces."),
    DD_ROW(DDERR_NOGDI, "No GDI is present."),
    DD_ROW(DDERR_NOHWND, "No window handle has been set, although the cooperative level or the clipper needs one."),
    DD_ROW(DDERR_NOMIPMAPHW, "No mipmap texture mapping hardware is present or available."),
    DD_ROW(DDERR_NOMIRRORHW, "No mirroring hardware is present or available."),
    DD_ROW(DDERR_NOOVERLAYDEST, "The overlay has no destination yet, because it has not been positioned with UpdateOverlay."),
    DD_ROW(DDERR_NOOVERLAYHW, "No overlay hardware is present or available."),
    DD_ROW(DDERR_NOPALETTEATTACHED, "No palette object is attached to the surface."),
    DD_ROW(DDERR_NOPALETTEHW, "No hardware support is present for 16-colour or 256-colour palettes."),
    DD_ROW(DDERR_NORASTEROPHW, "No suitable raster operation hardware is present or available."),
    DD_ROW(DDERR_NOROTATIONHW, "No rotation hardware is present or available."),
    DD_ROW(DDERR_NOSTRETCHHW, "No hardware support is present for stretching."),
    DD_ROW(DDERR_NOT4BITCOLOR, "The operation needs a 4-bit palette, and the surface does not use one."),
    DD_ROW(DDERR_NOT4BITCOLORINDEX, "The operation needs a 4-bit colour index palette, and the surface does not use one."),
    DD_ROW(DDERR_NOT8BITCOLOR, "The operation needs an 8-bit colour palette, and the surface does not use one."),
    DD_ROW(DDERR_NOTAOVERLAYSURFACE, "An overlay method was called on a surface that is not an overlay."),
    DD_ROW(DDERR_NOTEXTUREHW, "No texture mapping hardware is present or available."),
    DD_ROW(DDERR_NOTFLIPPABLE, "The surface cannot be flipped because it is not part of a flipping chain."),
    DD_ROW(DDERR_NOTFOUND, "The requested item was not found."),
    DD_ROW(DDERR_NOTINITIALIZED, "A method was called on an object that has not been initialized yet."),
    DD_ROW(DDERR_NOTLOCKED, "The surface cannot be unlocked because it is not locked."),
    DD_ROW(DDERR_NOTPAGELOCKED, "The surface memory cannot be page unlocked because it was not page locked."),
    DD_ROW(DDERR_NOTPALETTIZED, "The surface is not palette-based."),
    DD_ROW(DDERR_NOVSYNCHW, "No hardware support is present for synchronising with the vertical blank."),
    DD_ROW(DDERR_NOZBUFFERHW, "No hardware support is present for depth buffers."),
    DD_ROW(DDERR_NOZOVERLAYHW, "The hardware does not support ordering overlays by depth."),
    DD_ROW(DDERR_OUTOFCAPS, "The hardware the operation needs has already been allocated."),
    DD_ROW(DDERR_OUTOFMEMORY, "There is not enough memory to carry out the operation."),
    DD_ROW(DDERR_OUTOFVIDEOMEMORY, "DirectDraw does not have enough display memory to perform the operation."),
    DD_ROW(DDERR_OVERLAYCANTCLIP, "The hardware cannot clip overlays."),
    DD_ROW(DDERR_OVERLAYCOLORKEYONLYONEACTIVE, "Only one colour key at a time can be active on an overlay."),
    DD_ROW(DDERR_OVERLAYNOTVISIBLE, "The position of an overlay was asked for while the overlay is hidden."),
    DD_ROW(DDERR_PALETTEBUSY, "Access to the palette is refused because another thread has it locked."),
    DD_ROW(DDERR_PRIMARYSURFACEALREADYEXISTS, "This process has already created a primary surface."),
    DD_ROW(DDERR_REGIONTOOSMALL, "The region passed to the clipper is too small."),
    DD_ROW(DDERR_SURFACEALREADYATTACHED, "The surface is already attached to the surface it was to be attached to."),
    DD_ROW(DDERR_SURFACEALREADYDEPENDENT, "The surface already depends on the surface it was to be made dependent on."),
    DD_ROW(DDERR_SURFACEBUSY, "Access to the surface is refused because another thread has it locked."),
    DD_ROW(DDERR_SURFACEISOBSCURED, "Access to the surface is refused because other windows cover it."),
    DD_ROW(DDERR_SURFACELOST, "Access to the surface is refused because the surface memory is gone. The DirectDrawSurface object representing this surface should have the IDirectDrawSurface2::Restore method called on it."),
    DD_ROW(DDERR_SURFACENOTATTACHED, "The requested surface is not attached."),
    DD_ROW(DDERR_TOOBIGHEIGHT, "The requested height is more than the hardware can handle."),
    DD_ROW(DDERR_TOOBIGSIZE, "The requested size is more than the hardware can handle, even where width and height are each acceptable."),
    DD_ROW(DDERR_TOOBIGWIDTH, "The requested width is more than the hardware can handle."),
    DD_ROW(DDERR_UNSUPPORTED, "The operation is not supported."),
    DD_ROW(DDERR_UNSUPPORTEDFORMAT, "DirectDraw does not support the requested pixel format."),
    DD_ROW(DDERR_UNSUPPORTEDMASK, "DirectDraw does not support the colour mask given for the pixel format."),
    DD_ROW(DDERR_UNSUPPORTEDMODE, "The display is in a mode the operation does not support."),
    DD_ROW(DDERR_VERTICALBLANKINPROGRESS, "A vertical blank is in progress."),
    DD_ROW(DDERR_WASSTILLDRAWING, "The previous blit operation that is transferring information to or from this surface is incomplete."),
    DD_ROW(DDERR_WRONGMODE, "The surface was created in another display mode and cannot be restored in this one."),
    DD_ROW(DDERR_XALIGN, "The rectangle given is not horizontally aligned on the boundary the hardware requires."),

    D3D_ROW(D3DERR_BADMAJORVERSION),
    D3D_ROW(D3DERR_BADMINORVERSION),
    D3D_ROW(D3DERR_EXECUTE_CLIPPED_FAILED),
    D3D_ROW(D3DERR_EXECUTE_CREATE_FAILED),
    D3D_ROW(D3DERR_EXECUTE_DESTROY_FAILED),
    D3D_ROW(D3DERR_EXECUTE_FAILED),
    D3D_ROW(D3DERR_EXECUTE_LOCK_FAILED),
    D3D_ROW(D3DERR_EXECUTE_LOCKED),
    D3D_ROW(D3DERR_EXECUTE_NOT_LOCKED),
    D3D_ROW(D3DERR_EXECUTE_UNLOCK_FAILED),
    D3D_ROW(D3DERR_LIGHT_SET_FAILED),
    D3D_ROW(D3DERR_MATERIAL_CREATE_FAILED),
    D3D_ROW(D3DERR_MATERIAL_DESTROY_FAILED),
    D3D_ROW(D3DERR_MATERIAL_GETDATA_FAILED),
    D3D_ROW(D3DERR_MATERIAL_SETDATA_FAILED),
    D3D_ROW(D3DERR_MATRIX_CREATE_FAILED),
    D3D_ROW(D3DERR_MATRIX_DESTROY_FAILED),
    D3D_ROW(D3DERR_MATRIX_GETDATA_FAILED),
    D3D_ROW(D3DERR_MATRIX_SETDATA_FAILED),
    D3D_ROW(D3DERR_SCENE_BEGIN_FAILED),
    D3D_ROW(D3DERR_SCENE_END_FAILED),
    D3D_ROW(D3DERR_SCENE_IN_SCENE),
    D3D_ROW(D3DERR_SCENE_NOT_IN_SCENE),
    D3D_ROW(D3DERR_SETVIEWPORTDATA_FAILED),
    D3D_ROW(D3DERR_TEXTURE_CREATE_FAILED),
    D3D_ROW(D3DERR_TEXTURE_DESTROY_FAILED),
    D3D_ROW(D3DERR_TEXTURE_GETSURF_FAILED),
    D3D_ROW(D3DERR_TEXTURE_LOAD_FAILED),
    D3D_ROW(D3DERR_TEXTURE_LOCK_FAILED),
    D3D_ROW(D3DERR_TEXTURE_LOCKED),
    D3D_ROW(D3DERR_TEXTURE_NO_SUPPORT),
    D3D_ROW(D3DERR_TEXTURE_NOT_LOCKED),
    D3D_ROW(D3DERR_TEXTURE_SWAP_FAILED),
    D3D_ROW(D3DERR_TEXTURE_UNLOCK_FAILED),
    D3D_ROW(D3DERR_DEVICEAGGREGATED),
    D3D_ROW(D3DERR_INITFAILED),
    D3D_ROW(D3DERR_INBEGIN),
    D3D_ROW(D3DERR_INVALID_DEVICE),
    D3D_ROW(D3DERR_INVALIDPALETTE),
    D3D_ROW(D3DERR_INVALIDPRIMITIVETYPE),
    D3D_ROW(D3DERR_INVALIDRAMPTEXTURE),
    D3D_ROW(D3DERR_INVALIDVERTEXTYPE),
    D3D_ROW(D3DERR_LIGHTHASVIEWPORT),
    D3D_ROW(D3DERR_LIGHTNOTINTHISVIEWPORT),
    D3D_ROW(D3DERR_NOCURRENTVIEWPORT),
    D3D_ROW(D3DERR_NOTINBEGIN),
    D3D_ROW(D3DERR_NOVIEWPORTS),
    D3D_ROW(D3DERR_SURFACENOTINVIDMEM),
    D3D_ROW(D3DERR_TEXTURE_BADSIZE),
    D3D_ROW(D3DERR_VIEWPORTDATANOTSET),
    D3D_ROW(D3DERR_VIEWPORTHASNODEVICE),
    D3D_ROW(D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY),
    D3D_ROW(D3DERR_ZBUFF_NEEDS_VIDEOMEMORY),

    RM_ROW(D3DRMERR_BADALLOC, "Memory could not be allocated."),
    RM_ROW(D3DRMERR_BADDEVICE, "The device is not the one the operation requires."),
    RM_ROW(D3DRMERR_BADFILE, "The data file is damaged or in a format that cannot be read."),
    RM_ROW(D3DRMERR_BADMAJORVERSION, "The major version of the requested interface is not supported."),
    RM_ROW(D3DRMERR_BADMINORVERSION, "The minor version of the requested interface is not supported."),
    RM_ROW(D3DRMERR_BADOBJECT, "The object given is not the object that was expected."),
    RM_ROW(D3DRMERR_BADTYPE, "The object is not of the type that was expected."),
    RM_ROW(D3DRMERR_BADVALUE, "A parameter has a value that is not valid."),
    RM_ROW(D3DRMERR_FACEUSED, "The face is already in use in a mesh."),
    RM_ROW(D3DRMERR_FILENOTFOUND, "The file could not be found."),
    RM_ROW(D3DRMERR_NOTDONEYET, "Unimplemented."),
    RM_ROW(D3DRMERR_NOTFOUND, "The object could not be found."),
    RM_ROW(D3DRMERR_UNABLETOEXECUTE, "Unable to carry out procedure."),

    DP_ROW(DPERR_ACCESSDENIED, "The session is not open to new players, or the password given does not match."),
    DP_ROW(DPERR_ACTIVEPLAYERS, "The operation cannot be carried out while\nplayers are still active in the session."),
    DP_ROW(DPERR_ALREADYINITIALIZED, "The DirectPlay object has already been initialized."),
    DP_ROW(DPERR_APPNOTSTARTED, "The application named to the lobby could not be started."),
    DP_ROW(DPERR_BUFFERTOOLARGE, "The data buffer passed to the method is larger than allowed."),
    DP_ROW(DPERR_BUFFERTOOSMALL, "The buffer passed is too small for the data, and the size it needs has been stored in its size field."),
    DP_ROW(DPERR_BUSY, "The message cannot be sent because the transmission medium is busy."),
    DP_ROW(DPERR_CANTADDPLAYER, "The player could not be added to the session."),
    DP_ROW(DPERR_CANTCREATEGROUP, "A new group could not be created."),
    DP_ROW(DPERR_CANTCREATEPLAYER, "A new player could not be created."),
    DP_ROW(DPERR_CANTCREATEPROCESS, "The process for the lobbied application could not be created."),
    DP_ROW(DPERR_CANTCREATESESSION, "A new session could not be created."),
    DP_ROW(DPERR_CAPSNOTAVAILABLEYET, "The capabilities of the object are not known yet\nbecause no connection has been made."),
    DP_ROW(DPERR_EXCEPTION, "An exception occurred while the message was being processed."),
    DP_ROW(DPERR_INVALIDFLAGS, "The flags passed to the method are not valid."),
    DP_ROW(DPERR_INVALIDINTERFACE, "The interface passed to the method is not valid or not supported."),
    DP_ROW(DPERR_INVALIDOBJECT, "The DirectPlay object given is not valid."),
    DP_ROW(DPERR_INVALIDPLAYER, "The player identifier given does not name a valid player."),
    DP_ROW(DPERR_NOCAPS, "The communication link beneath DirectPlay\ncannot carry out the requested operation."),
    DP_ROW(DPERR_NOCONNECTION, "No communication link could be established."),
    DP_ROW(DPERR_NOINTERFACE, "The requested interface is not supported."),
    DP_ROW(DPERR_NOMESSAGES, "No messages are waiting in the receive queue."),
    DP_ROW(DPERR_NONAMESERVERFOUND, "No name server (host) could be found or created,\nand a host must exist before a player can be created."),
    DP_ROW(DPERR_NOPLAYERS, "There are no active players in the session."),
    DP_ROW(DPERR_NOSESSIONS, "There are no existing sessions for this game."),
    DP_ROW(DPERR_NOTLOBBIED, "The application was not started by a lobby,\nso no connection settings are available."),
    DP_ROW(DPERR_PLAYERLOST, "A player has lost the connection to the session."),
    DP_ROW(DPERR_SENDTOOBIG, "The message is larger than the largest message\nthe service provider can send."),
    DP_ROW(DPERR_SESSIONLOST, "The connection to the session has been lost."),
    DP_ROW(DPERR_TIMEOUT, "The operation could not be completed in the time allowed."),
    DP_ROW(DPERR_UNAVAILABLE, "The requested function is not available at this time."),
    DP_ROW(DPERR_UNKNOWNAPPLICATION, "The GUID given for the application does not name a registered application."),
    DP_ROW(DPERR_USERCANCEL, "The user cancelled the connection dialog\nor the search for sessions."),
};

#undef DD_ROW
#undef D3D_ROW
#undef RM_ROW
#undef DP_ROW

// Build-time checks of the table's shape.
constexpr bool CodesUnique() {
    // Compares each row with those after it, so each pair is met once: 200 rows give 200 * 199 / 2
    // = 19900 comparisons, all made by the compiler when the static_assert below evaluates the
    // function.
    for (size_t i = 0; i < std::size(kRows); ++i)
        for (size_t j = i + 1; j < std::size(kRows); ++j)
            if (kRows[i].code == kRows[j].code) return false;
    return true;
}

// Keeps the descriptions below the 300 characters that the report's %.300s lets through, so none
// is cut by that precision. The limit is inclusive and leaves out the terminating zero: 235 bytes
// pass, 236 fail.
constexpr bool DescriptionsFit() {
    for (const ComErrorRow& row : kRows)
        if (std::string_view(row.description).size() > 235) return false;
    return true;
}

// ComErrorRowCount is a plain constant in the header, so code that includes it can size arrays
// without seeing the table. This check ties the two together: adding or removing a row without
// changing the constant does not compile.
static_assert(std::size(kRows) == ComErrorRowCount);
// FindComError returns the first match, so with a repeated code the later row could never be
// found. Two symbols defined as the same number collide here even though their texts differ.
static_assert(CodesUnique());
static_assert(DescriptionsFit());

// Appends formatted text at *used; stops cleanly once the buffer is full.
[[gnu::format(printf, 4, 5)]]
void Append(char* buffer, size_t bufferSize, size_t* used, const char* format, ...) {
    // Keeps the rule that *used stays at most bufferSize - 1, the place of the terminator. With
    // bufferSize 64 and *used 63 there is room for the zero alone, so the call leaves the buffer
    // as it is.
    if (*used + 1 >= bufferSize) return;
    va_list args;
    va_start(args, format);
    // The first new character overwrites the old terminator, and vsnprintf writes a new one within
    // the bound. It returns the length the whole text would have had, not what it stored, so n can
    // exceed the space that was left.
    int n = vsnprintf(buffer + *used, bufferSize - *used, format, args);
    va_end(args);
    // On a formatting error *used keeps its value, so the next piece starts at the same place and
    // overwrites whatever was left there. The argument list has already been ended at this point.
    if (n < 0) return;
    // The characters that fit besides the terminator. With bufferSize 64 and *used 60 the room is
    // 3: a ten-character text gives n = 10, three characters are stored and *used becomes 63,
    // after which later calls return at once. Adding n itself would put *used at 70, outside the
    // buffer.
    size_t room = bufferSize - *used - 1;
    *used += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

}  // namespace

// Scans the rows from the top and compares the 32-bit values exactly; there is no matching by
// facility or severity. The result points into the static table, so the caller must not free it
// and may keep it.
const ComErrorRow* FindComError(int32_t code) {
    // The loop variable has to be a reference: &row is then the address of the table's own
    // element, while the address of a copy would dangle after the return.
    for (const ComErrorRow& row : kRows)
        if (row.code == code) return &row;
    // Codes outside the table end here, among them 0, the success value. Callers must test for
    // null before reading a field, as sprintCOMErrorMsg does.
    return nullptr;
}

// The array converts to a span that views it without copying, and the const elements keep callers
// from changing the table. The first element is the general row for -1.
std::span<const ComErrorRow> ComErrorRows() { return kRows; }

// Builds the report as a chain of Append calls that share one write position: heading, then place
// and expression when given, then the number, then the table's texts when the code is known. When
// the buffer runs out, the later pieces are cut or dropped, so its size has to allow for the file
// path and the expression, which come before the error value.
int sprintCOMErrorMsg(char* buffer, size_t bufferSize, int32_t code, const char* file, int line,
                      const char* expression) {
    if (buffer == nullptr || bufferSize == 0) return 0;
    // Terminates the buffer before the first Append, since Append returns without writing when
    // bufferSize is 1. In that case the caller gets an empty string instead of the old contents.
    buffer[0] = '\0';
    size_t used = 0;

    // Each piece starts with its line break, so leaving out an optional one leaves no empty line.
    // The report therefore begins with a line break.
    Append(buffer, bufferSize, &used, "\n  Error in COM returnvalue:");
    // The line number is printed only with a file; with a null file the value of line is ignored.
    // The null tests are needed because %s requires a valid string.
    if (file != nullptr) Append(buffer, bufferSize, &used, "\n    File: %s\n    Line: %d", file, line);
    if (expression != nullptr) Append(buffer, bufferSize, &used, "\n    Expression: %s", expression);
    // The cast gives %x the unsigned argument it expects and shows the 32-bit pattern instead of a
    // negative number: -1 prints as ffffffff, and DDERR_GENERIC as 80004005. There is no 0x prefix
    // or padding.
    Append(buffer, bufferSize, &used, "\n    ErrorValue: %x", static_cast<unsigned>(code));

    // An unknown code skips this part, so the report stops after the hexadecimal value, without
    // the two closing line breaks that a known code gets.
    if (const ComErrorRow* row = FindComError(code)) {
        // For -1 this gives "Parsed as a General COM Error...", then -1 as the code and the
        // sentence of the general row. The %.300s limits the characters taken from each text,
        // separately from the bound that Append keeps on the whole buffer.
        Append(buffer, bufferSize, &used,
               "\n  Parsed as a%s COM Error...\n    ErrorCode: %.300s\n    ErrorDesc: %.300s\n\n",
               row->family, row->name, row->description);
    }
    // The result is the same for a cut text, an unknown code and a missing buffer. A caller that
    // needs to know whether the code was recognised has to ask FindComError.
    return 0;
}
