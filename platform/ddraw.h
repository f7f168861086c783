// The DirectDraw 4 / Direct3D 3 stand-in (with the older DirectDraw and
// Direct3D 2 interfaces of the software path), and the GDI calls the renderer
// makes on surfaces. Result codes and constants carry the values of the
// DirectX 6 interface. Drawing goes to the software rasteriser (raster.h); each
// flip shows the front buffer in the window given to SetCooperativeLevel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

#ifndef GAME_HRESULT_DEFINED
#define GAME_HRESULT_DEFINED
using HRESULT = int32_t;
#endif

// Success is 0, and the failure codes below have their top bit set, so as signed 32-bit values
// they are negative. A test for a value below 0 and a test for a value other than DD_OK therefore
// agree on them.
constexpr HRESULT DD_OK = 0;

// DirectDraw: facility 0x876, plus the standard codes it reuses.
constexpr HRESULT DDERR_ALREADYINITIALIZED           = static_cast<HRESULT>(0x88760005u); //   5
// The low 16 bits hold the decimal code written at the end of the line: 0x000A is 10. Above them
// stand the facility and, in the top bit, the failure mark. The cast is needed because the
// unsigned literal does not fit a signed 32-bit type.
constexpr HRESULT DDERR_CANNOTATTACHSURFACE          = static_cast<HRESULT>(0x8876000Au); //  10
constexpr HRESULT DDERR_CANNOTDETACHSURFACE          = static_cast<HRESULT>(0x88760014u); //  20
constexpr HRESULT DDERR_CURRENTLYNOTAVAIL            = static_cast<HRESULT>(0x88760028u); //  40
constexpr HRESULT DDERR_EXCEPTION                    = static_cast<HRESULT>(0x88760037u); //  55
// The same number as E_FAIL, so the two cannot be told apart by value and cannot both be cases of
// one switch.
constexpr HRESULT DDERR_GENERIC                      = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DDERR_HEIGHTALIGN                  = static_cast<HRESULT>(0x8876005Au); //  90
constexpr HRESULT DDERR_INCOMPATIBLEPRIMARY          = static_cast<HRESULT>(0x8876005Fu); //  95
// Both CreateDevice calls answer this for a target surface made without DDSCAPS_3DDEVICE.
constexpr HRESULT DDERR_INVALIDCAPS                  = static_cast<HRESULT>(0x88760064u); // 100
constexpr HRESULT DDERR_INVALIDCLIPLIST              = static_cast<HRESULT>(0x8876006Eu); // 110
// SetDisplayMode answers this when no listed mode has exactly the width, height and depth asked
// for; it does not look for a near match.
constexpr HRESULT DDERR_INVALIDMODE                  = static_cast<HRESULT>(0x88760078u); // 120
constexpr HRESULT DDERR_INVALIDOBJECT                = static_cast<HRESULT>(0x88760082u); // 130
// The same number as E_INVALIDARG. Besides null pointers, SetCooperativeLevel uses it for flags
// that contradict each other, and EnumZBufferFormats for a GUID that leads to no hardware driver.
constexpr HRESULT DDERR_INVALIDPARAMS                = static_cast<HRESULT>(0x80070057u);
// The hardware CreateDevice answers this when the target is not 5-6-5. It checks the target's
// capabilities first, so a surface wrong in both ways gives DDERR_INVALIDCAPS.
constexpr HRESULT DDERR_INVALIDPIXELFORMAT           = static_cast<HRESULT>(0x88760091u); // 145
constexpr HRESULT DDERR_INVALIDRECT                  = static_cast<HRESULT>(0x88760096u); // 150
constexpr HRESULT DDERR_LOCKEDSURFACES               = static_cast<HRESULT>(0x887600A0u); // 160
constexpr HRESULT DDERR_NO3D                         = static_cast<HRESULT>(0x887600AAu); // 170
constexpr HRESULT DDERR_NOALPHAHW                    = static_cast<HRESULT>(0x887600B4u); // 180
constexpr HRESULT DDERR_NOCLIPLIST                   = static_cast<HRESULT>(0x887600CDu); // 205
constexpr HRESULT DDERR_NOCOLORCONVHW                = static_cast<HRESULT>(0x887600D2u); // 210
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET        = static_cast<HRESULT>(0x887600D4u); // 212
constexpr HRESULT DDERR_NOCOLORKEY                   = static_cast<HRESULT>(0x887600D7u); // 215
constexpr HRESULT DDERR_NOCOLORKEYHW                 = static_cast<HRESULT>(0x887600DCu); // 220
constexpr HRESULT DDERR_NODIRECTDRAWSUPPORT          = static_cast<HRESULT>(0x887600DEu); // 222
// SetDisplayMode answers this until SetCooperativeLevel has taken exclusive mode, and again after
// a later call has gone back to normal mode.
constexpr HRESULT DDERR_NOEXCLUSIVEMODE              = static_cast<HRESULT>(0x887600E1u); // 225
constexpr HRESULT DDERR_NOFLIPHW                     = static_cast<HRESULT>(0x887600E6u); // 230
constexpr HRESULT DDERR_NOGDI                        = static_cast<HRESULT>(0x887600F0u); // 240
constexpr HRESULT DDERR_NOMIRRORHW                   = static_cast<HRESULT>(0x887600FAu); // 250
constexpr HRESULT DDERR_NOTFOUND                     = static_cast<HRESULT>(0x887600FFu); // 255
constexpr HRESULT DDERR_NOOVERLAYHW                  = static_cast<HRESULT>(0x88760104u); // 260
constexpr HRESULT DDERR_NORASTEROPHW                 = static_cast<HRESULT>(0x88760118u); // 280
constexpr HRESULT DDERR_NOROTATIONHW                 = static_cast<HRESULT>(0x88760122u); // 290
constexpr HRESULT DDERR_NOSTRETCHHW                  = static_cast<HRESULT>(0x88760136u); // 310
constexpr HRESULT DDERR_NOT4BITCOLOR                 = static_cast<HRESULT>(0x8876013Cu); // 316
constexpr HRESULT DDERR_NOT4BITCOLORINDEX            = static_cast<HRESULT>(0x8876013Du); // 317
constexpr HRESULT DDERR_NOT8BITCOLOR                 = static_cast<HRESULT>(0x88760140u); // 320
constexpr HRESULT DDERR_NOTEXTUREHW                  = static_cast<HRESULT>(0x8876014Au); // 330
constexpr HRESULT DDERR_NOVSYNCHW                    = static_cast<HRESULT>(0x8876014Fu); // 335
constexpr HRESULT DDERR_NOZBUFFERHW                  = static_cast<HRESULT>(0x88760154u); // 340
constexpr HRESULT DDERR_NOZOVERLAYHW                 = static_cast<HRESULT>(0x8876015Eu); // 350
constexpr HRESULT DDERR_OUTOFCAPS                    = static_cast<HRESULT>(0x88760168u); // 360
// The same number as E_OUTOFMEMORY, and so not one of the facility 0x876 codes; it has no decimal
// code beside it for that reason.
constexpr HRESULT DDERR_OUTOFMEMORY                  = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY             = static_cast<HRESULT>(0x8876017Cu); // 380
constexpr HRESULT DDERR_OVERLAYCANTCLIP              = static_cast<HRESULT>(0x8876017Eu); // 382
constexpr HRESULT DDERR_OVERLAYCOLORKEYONLYONEACTIVE = static_cast<HRESULT>(0x88760180u); // 384
constexpr HRESULT DDERR_PALETTEBUSY                  = static_cast<HRESULT>(0x88760183u); // 387
constexpr HRESULT DDERR_COLORKEYNOTSET               = static_cast<HRESULT>(0x88760190u); // 400
constexpr HRESULT DDERR_SURFACEALREADYATTACHED       = static_cast<HRESULT>(0x8876019Au); // 410
constexpr HRESULT DDERR_SURFACEALREADYDEPENDENT      = static_cast<HRESULT>(0x887601A4u); // 420
constexpr HRESULT DDERR_SURFACEBUSY                  = static_cast<HRESULT>(0x887601AEu); // 430
constexpr HRESULT DDERR_CANTLOCKSURFACE              = static_cast<HRESULT>(0x887601B3u); // 435
constexpr HRESULT DDERR_SURFACEISOBSCURED            = static_cast<HRESULT>(0x887601B8u); // 440
constexpr HRESULT DDERR_SURFACELOST                  = static_cast<HRESULT>(0x887601C2u); // 450
constexpr HRESULT DDERR_SURFACENOTATTACHED           = static_cast<HRESULT>(0x887601CCu); // 460
constexpr HRESULT DDERR_TOOBIGHEIGHT                 = static_cast<HRESULT>(0x887601D6u); // 470
constexpr HRESULT DDERR_TOOBIGSIZE                   = static_cast<HRESULT>(0x887601E0u); // 480
constexpr HRESULT DDERR_TOOBIGWIDTH                  = static_cast<HRESULT>(0x887601EAu); // 490
// A standard COM value, outside facility 0x876. CreatePalette answers it when DDPCAPS_8BIT is
// missing from the flags.
constexpr HRESULT DDERR_UNSUPPORTED                  = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DDERR_UNSUPPORTEDFORMAT            = static_cast<HRESULT>(0x887601FEu); // 510
constexpr HRESULT DDERR_UNSUPPORTEDMASK              = static_cast<HRESULT>(0x88760208u); // 520
constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS      = static_cast<HRESULT>(0x88760219u); // 537
constexpr HRESULT DDERR_WASSTILLDRAWING              = static_cast<HRESULT>(0x8876021Cu); // 540
constexpr HRESULT DDERR_XALIGN                       = static_cast<HRESULT>(0x88760230u); // 560
// DirectDrawCreate answers this for a GUID that matches no adapter. A null GUID that finds no
// adapter gives DDERR_NODIRECTDRAWHW instead.
constexpr HRESULT DDERR_INVALIDDIRECTDRAWGUID        = static_cast<HRESULT>(0x88760231u); // 561
constexpr HRESULT DDERR_DIRECTDRAWALREADYCREATED     = static_cast<HRESULT>(0x88760232u); // 562
// Two cases of DirectDrawCreate share this code: no adapter without a GUID when null was passed,
// and an adapter that was found but is marked probeFails.
constexpr HRESULT DDERR_NODIRECTDRAWHW               = static_cast<HRESULT>(0x88760233u); // 563
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS  = static_cast<HRESULT>(0x88760234u); // 564
constexpr HRESULT DDERR_NOEMULATION                  = static_cast<HRESULT>(0x88760235u); // 565
constexpr HRESULT DDERR_REGIONTOOSMALL               = static_cast<HRESULT>(0x88760236u); // 566
constexpr HRESULT DDERR_CLIPPERISUSINGHWND           = static_cast<HRESULT>(0x88760237u); // 567
constexpr HRESULT DDERR_NOCLIPPERATTACHED            = static_cast<HRESULT>(0x88760238u); // 568
constexpr HRESULT DDERR_NOHWND                       = static_cast<HRESULT>(0x88760239u); // 569
constexpr HRESULT DDERR_HWNDSUBCLASSED               = static_cast<HRESULT>(0x8876023Au); // 570
constexpr HRESULT DDERR_HWNDALREADYSET               = static_cast<HRESULT>(0x8876023Bu); // 571
constexpr HRESULT DDERR_NOPALETTEATTACHED            = static_cast<HRESULT>(0x8876023Cu); // 572
constexpr HRESULT DDERR_NOPALETTEHW                  = static_cast<HRESULT>(0x8876023Du); // 573
constexpr HRESULT DDERR_BLTFASTCANTCLIP              = static_cast<HRESULT>(0x8876023Eu); // 574
constexpr HRESULT DDERR_NOBLTHW                      = static_cast<HRESULT>(0x8876023Fu); // 575
constexpr HRESULT DDERR_NODDROPSHW                   = static_cast<HRESULT>(0x88760240u); // 576
constexpr HRESULT DDERR_OVERLAYNOTVISIBLE            = static_cast<HRESULT>(0x88760241u); // 577
constexpr HRESULT DDERR_NOOVERLAYDEST                = static_cast<HRESULT>(0x88760242u); // 578
constexpr HRESULT DDERR_INVALIDPOSITION              = static_cast<HRESULT>(0x88760243u); // 579
constexpr HRESULT DDERR_NOTAOVERLAYSURFACE           = static_cast<HRESULT>(0x88760244u); // 580
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET      = static_cast<HRESULT>(0x88760245u); // 581
constexpr HRESULT DDERR_NOTFLIPPABLE                 = static_cast<HRESULT>(0x88760246u); // 582
constexpr HRESULT DDERR_CANTDUPLICATE                = static_cast<HRESULT>(0x88760247u); // 583
constexpr HRESULT DDERR_NOTLOCKED                    = static_cast<HRESULT>(0x88760248u); // 584
constexpr HRESULT DDERR_CANTCREATEDC                 = static_cast<HRESULT>(0x88760249u); // 585
constexpr HRESULT DDERR_NODC                         = static_cast<HRESULT>(0x8876024Au); // 586
constexpr HRESULT DDERR_WRONGMODE                    = static_cast<HRESULT>(0x8876024Bu); // 587
constexpr HRESULT DDERR_IMPLICITLYCREATED            = static_cast<HRESULT>(0x8876024Cu); // 588
constexpr HRESULT DDERR_NOTPALETTIZED                = static_cast<HRESULT>(0x8876024Du); // 589
constexpr HRESULT DDERR_UNSUPPORTEDMODE              = static_cast<HRESULT>(0x8876024Eu); // 590
constexpr HRESULT DDERR_NOMIPMAPHW                   = static_cast<HRESULT>(0x8876024Fu); // 591
constexpr HRESULT DDERR_INVALIDSURFACETYPE           = static_cast<HRESULT>(0x88760250u); // 592
constexpr HRESULT DDERR_DCALREADYCREATED             = static_cast<HRESULT>(0x8876026Cu); // 620
constexpr HRESULT DDERR_CANTPAGELOCK                 = static_cast<HRESULT>(0x88760280u); // 640
constexpr HRESULT DDERR_CANTPAGEUNLOCK               = static_cast<HRESULT>(0x88760294u); // 660
constexpr HRESULT DDERR_NOTPAGELOCKED                = static_cast<HRESULT>(0x887602A8u); // 680
constexpr HRESULT DDERR_NOTINITIALIZED               = static_cast<HRESULT>(0x800401F0u);

// Direct3D immediate mode: facility 0x876, 700 and up.
constexpr HRESULT D3DERR_BADMAJORVERSION             = static_cast<HRESULT>(0x887602BCu); // 700
// The codes continue in DirectDraw's own facility: 0x2BD is 701. The two families are kept apart
// by their numbers alone, so one HRESULT can be looked up in both lists without a clash.
constexpr HRESULT D3DERR_BADMINORVERSION             = static_cast<HRESULT>(0x887602BDu); // 701
// CreateDevice answers this for a class identifier other than the one its interface accepts, and
// also for the right one when the machine has no driver of that kind.
constexpr HRESULT D3DERR_INVALID_DEVICE              = static_cast<HRESULT>(0x887602C1u); // 705
constexpr HRESULT D3DERR_INITFAILED                  = static_cast<HRESULT>(0x887602C2u); // 706
constexpr HRESULT D3DERR_DEVICEAGGREGATED            = static_cast<HRESULT>(0x887602C3u); // 707
constexpr HRESULT D3DERR_EXECUTE_CREATE_FAILED       = static_cast<HRESULT>(0x887602C6u); // 710
constexpr HRESULT D3DERR_EXECUTE_DESTROY_FAILED      = static_cast<HRESULT>(0x887602C7u); // 711
constexpr HRESULT D3DERR_EXECUTE_LOCK_FAILED         = static_cast<HRESULT>(0x887602C8u); // 712
constexpr HRESULT D3DERR_EXECUTE_UNLOCK_FAILED       = static_cast<HRESULT>(0x887602C9u); // 713
constexpr HRESULT D3DERR_EXECUTE_LOCKED              = static_cast<HRESULT>(0x887602CAu); // 714
constexpr HRESULT D3DERR_EXECUTE_NOT_LOCKED          = static_cast<HRESULT>(0x887602CBu); // 715
constexpr HRESULT D3DERR_EXECUTE_FAILED              = static_cast<HRESULT>(0x887602CCu); // 716
constexpr HRESULT D3DERR_EXECUTE_CLIPPED_FAILED      = static_cast<HRESULT>(0x887602CDu); // 717
constexpr HRESULT D3DERR_TEXTURE_NO_SUPPORT          = static_cast<HRESULT>(0x887602D0u); // 720
constexpr HRESULT D3DERR_TEXTURE_CREATE_FAILED       = static_cast<HRESULT>(0x887602D1u); // 721
constexpr HRESULT D3DERR_TEXTURE_DESTROY_FAILED      = static_cast<HRESULT>(0x887602D2u); // 722
constexpr HRESULT D3DERR_TEXTURE_LOCK_FAILED         = static_cast<HRESULT>(0x887602D3u); // 723
constexpr HRESULT D3DERR_TEXTURE_UNLOCK_FAILED       = static_cast<HRESULT>(0x887602D4u); // 724
constexpr HRESULT D3DERR_TEXTURE_LOAD_FAILED         = static_cast<HRESULT>(0x887602D5u); // 725
constexpr HRESULT D3DERR_TEXTURE_SWAP_FAILED         = static_cast<HRESULT>(0x887602D6u); // 726
constexpr HRESULT D3DERR_TEXTURE_LOCKED              = static_cast<HRESULT>(0x887602D7u); // 727
constexpr HRESULT D3DERR_TEXTURE_NOT_LOCKED          = static_cast<HRESULT>(0x887602D8u); // 728
constexpr HRESULT D3DERR_TEXTURE_GETSURF_FAILED      = static_cast<HRESULT>(0x887602D9u); // 729
constexpr HRESULT D3DERR_MATRIX_CREATE_FAILED        = static_cast<HRESULT>(0x887602DAu); // 730
constexpr HRESULT D3DERR_MATRIX_DESTROY_FAILED       = static_cast<HRESULT>(0x887602DBu); // 731
constexpr HRESULT D3DERR_MATRIX_SETDATA_FAILED       = static_cast<HRESULT>(0x887602DCu); // 732
constexpr HRESULT D3DERR_MATRIX_GETDATA_FAILED       = static_cast<HRESULT>(0x887602DDu); // 733
constexpr HRESULT D3DERR_SETVIEWPORTDATA_FAILED      = static_cast<HRESULT>(0x887602DEu); // 734
constexpr HRESULT D3DERR_INVALIDPRIMITIVETYPE        = static_cast<HRESULT>(0x887602E0u); // 736
constexpr HRESULT D3DERR_INVALIDVERTEXTYPE           = static_cast<HRESULT>(0x887602E1u); // 737
constexpr HRESULT D3DERR_TEXTURE_BADSIZE             = static_cast<HRESULT>(0x887602E2u); // 738
constexpr HRESULT D3DERR_INVALIDRAMPTEXTURE          = static_cast<HRESULT>(0x887602E3u); // 739
constexpr HRESULT D3DERR_MATERIAL_CREATE_FAILED      = static_cast<HRESULT>(0x887602E4u); // 740
constexpr HRESULT D3DERR_MATERIAL_DESTROY_FAILED     = static_cast<HRESULT>(0x887602E5u); // 741
constexpr HRESULT D3DERR_MATERIAL_SETDATA_FAILED     = static_cast<HRESULT>(0x887602E6u); // 742
constexpr HRESULT D3DERR_MATERIAL_GETDATA_FAILED     = static_cast<HRESULT>(0x887602E7u); // 743
constexpr HRESULT D3DERR_INVALIDPALETTE              = static_cast<HRESULT>(0x887602E8u); // 744
constexpr HRESULT D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY    = static_cast<HRESULT>(0x887602E9u); // 745
constexpr HRESULT D3DERR_ZBUFF_NEEDS_VIDEOMEMORY     = static_cast<HRESULT>(0x887602EAu); // 746
constexpr HRESULT D3DERR_SURFACENOTINVIDMEM          = static_cast<HRESULT>(0x887602EBu); // 747
constexpr HRESULT D3DERR_LIGHT_SET_FAILED            = static_cast<HRESULT>(0x887602EEu); // 750
constexpr HRESULT D3DERR_LIGHTHASVIEWPORT            = static_cast<HRESULT>(0x887602EFu); // 751
constexpr HRESULT D3DERR_LIGHTNOTINTHISVIEWPORT      = static_cast<HRESULT>(0x887602F0u); // 752
constexpr HRESULT D3DERR_SCENE_IN_SCENE              = static_cast<HRESULT>(0x887602F8u); // 760
constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE          = static_cast<HRESULT>(0x887602F9u); // 761
constexpr HRESULT D3DERR_SCENE_BEGIN_FAILED          = static_cast<HRESULT>(0x887602FAu); // 762
constexpr HRESULT D3DERR_SCENE_END_FAILED            = static_cast<HRESULT>(0x887602FBu); // 763
constexpr HRESULT D3DERR_INBEGIN                     = static_cast<HRESULT>(0x88760302u); // 770
constexpr HRESULT D3DERR_NOTINBEGIN                  = static_cast<HRESULT>(0x88760303u); // 771
constexpr HRESULT D3DERR_NOVIEWPORTS                 = static_cast<HRESULT>(0x88760304u); // 772
constexpr HRESULT D3DERR_VIEWPORTDATANOTSET          = static_cast<HRESULT>(0x88760305u); // 773
constexpr HRESULT D3DERR_VIEWPORTHASNODEVICE         = static_cast<HRESULT>(0x88760306u); // 774
constexpr HRESULT D3DERR_NOCURRENTVIEWPORT           = static_cast<HRESULT>(0x88760307u); // 775

// Direct3D retained mode: facility 0x876, 781 to 793.
constexpr HRESULT D3DRMERR_BADOBJECT                 = static_cast<HRESULT>(0x8876030Du); // 781
// 0x30E is 782, directly after the immediate mode range in the same facility.
constexpr HRESULT D3DRMERR_BADTYPE                   = static_cast<HRESULT>(0x8876030Eu); // 782
constexpr HRESULT D3DRMERR_BADALLOC                  = static_cast<HRESULT>(0x8876030Fu); // 783
constexpr HRESULT D3DRMERR_FACEUSED                  = static_cast<HRESULT>(0x88760310u); // 784
constexpr HRESULT D3DRMERR_NOTFOUND                  = static_cast<HRESULT>(0x88760311u); // 785
constexpr HRESULT D3DRMERR_NOTDONEYET                = static_cast<HRESULT>(0x88760312u); // 786
constexpr HRESULT D3DRMERR_FILENOTFOUND              = static_cast<HRESULT>(0x88760313u); // 787
constexpr HRESULT D3DRMERR_BADFILE                   = static_cast<HRESULT>(0x88760314u); // 788
constexpr HRESULT D3DRMERR_BADDEVICE                 = static_cast<HRESULT>(0x88760315u); // 789
constexpr HRESULT D3DRMERR_BADVALUE                  = static_cast<HRESULT>(0x88760316u); // 790
constexpr HRESULT D3DRMERR_BADMAJORVERSION           = static_cast<HRESULT>(0x88760317u); // 791
constexpr HRESULT D3DRMERR_BADMINORVERSION           = static_cast<HRESULT>(0x88760318u); // 792
constexpr HRESULT D3DRMERR_UNABLETOEXECUTE           = static_cast<HRESULT>(0x88760319u); // 793

// DirectPlay: facility 0x877, plus the standard codes it reuses.
constexpr HRESULT DPERR_ALREADYINITIALIZED           = static_cast<HRESULT>(0x800401F1u);
// The facility is one higher than DirectDraw's, while the low codes overlap: 10 here is
// 0x8877000A, and 10 there is DDERR_CANNOTATTACHSURFACE, 0x8876000A. Compare whole values, not the
// low 16 bits.
constexpr HRESULT DPERR_ACCESSDENIED                 = static_cast<HRESULT>(0x8877000Au); //   10
constexpr HRESULT DPERR_ACTIVEPLAYERS                = static_cast<HRESULT>(0x88770014u); //   20
constexpr HRESULT DPERR_BUFFERTOOSMALL               = static_cast<HRESULT>(0x8877001Eu); //   30
constexpr HRESULT DPERR_CANTADDPLAYER                = static_cast<HRESULT>(0x88770028u); //   40
constexpr HRESULT DPERR_CANTCREATEGROUP              = static_cast<HRESULT>(0x88770032u); //   50
constexpr HRESULT DPERR_CANTCREATEPLAYER             = static_cast<HRESULT>(0x8877003Cu); //   60
constexpr HRESULT DPERR_CANTCREATESESSION            = static_cast<HRESULT>(0x88770046u); //   70
constexpr HRESULT DPERR_CAPSNOTAVAILABLEYET          = static_cast<HRESULT>(0x88770050u); //   80
constexpr HRESULT DPERR_EXCEPTION                    = static_cast<HRESULT>(0x8877005Au); //   90
constexpr HRESULT DPERR_INVALIDFLAGS                 = static_cast<HRESULT>(0x88770078u); //  120
constexpr HRESULT DPERR_INVALIDOBJECT                = static_cast<HRESULT>(0x88770082u); //  130
constexpr HRESULT DPERR_INVALIDPLAYER                = static_cast<HRESULT>(0x88770096u); //  150
constexpr HRESULT DPERR_NOCAPS                       = static_cast<HRESULT>(0x887700A0u); //  160
constexpr HRESULT DPERR_NOCONNECTION                 = static_cast<HRESULT>(0x887700AAu); //  170
constexpr HRESULT DPERR_NOMESSAGES                   = static_cast<HRESULT>(0x887700BEu); //  190
constexpr HRESULT DPERR_NONAMESERVERFOUND            = static_cast<HRESULT>(0x887700C8u); //  200
constexpr HRESULT DPERR_NOPLAYERS                    = static_cast<HRESULT>(0x887700D2u); //  210
constexpr HRESULT DPERR_NOSESSIONS                   = static_cast<HRESULT>(0x887700DCu); //  220
constexpr HRESULT DPERR_SENDTOOBIG                   = static_cast<HRESULT>(0x887700E6u); //  230
constexpr HRESULT DPERR_TIMEOUT                      = static_cast<HRESULT>(0x887700F0u); //  240
constexpr HRESULT DPERR_UNAVAILABLE                  = static_cast<HRESULT>(0x887700FAu); //  250
constexpr HRESULT DPERR_BUSY                         = static_cast<HRESULT>(0x8877010Eu); //  270
constexpr HRESULT DPERR_USERCANCEL                   = static_cast<HRESULT>(0x88770118u); //  280
// The same number as E_NOINTERFACE, which QueryInterface of the DirectDraw object answers for an
// identifier it does not know.
constexpr HRESULT DPERR_NOINTERFACE                  = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DPERR_PLAYERLOST                   = static_cast<HRESULT>(0x8877012Cu); //  300
constexpr HRESULT DPERR_SESSIONLOST                  = static_cast<HRESULT>(0x88770136u); //  310
// The codes jump from 310 to 1000 here: 0x3E8 is 1000, still in facility 0x877.
constexpr HRESULT DPERR_BUFFERTOOLARGE               = static_cast<HRESULT>(0x887703E8u); // 1000
constexpr HRESULT DPERR_CANTCREATEPROCESS            = static_cast<HRESULT>(0x887703F2u); // 1010
constexpr HRESULT DPERR_APPNOTSTARTED                = static_cast<HRESULT>(0x887703FCu); // 1020
constexpr HRESULT DPERR_INVALIDINTERFACE             = static_cast<HRESULT>(0x88770406u); // 1030
constexpr HRESULT DPERR_UNKNOWNAPPLICATION           = static_cast<HRESULT>(0x8877041Au); // 1050
constexpr HRESULT DPERR_NOTLOBBIED                   = static_cast<HRESULT>(0x8877042Eu); // 1070


// General COM results.
#ifndef GAME_COM_RESULTS_DEFINED
#define GAME_COM_RESULTS_DEFINED
// The macro around these lets another header supply the same names: whichever is included first
// defines them, and the other must test the same macro, because defining them twice in one
// translation unit is an error.
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
#endif
// A third name for 0 beside DD_OK and S_OK; results of the DirectDraw and Direct3D calls can be
// compared with whichever of them is at hand.
constexpr HRESULT D3D_OK = 0;

// ---- Identifiers ----

struct GUID {
    // The identifiers declared below differ in this field already, and it is the part the recorder
    // keeps when a GUID is an argument of a call.
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};
// Two GUIDs are equal when the eleven numbers they are made of agree; agreement in Data1 alone is
// not enough. No operator!= is written here, and the callers negate this one.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Interface and device-class identifiers of this stand-in.
inline constexpr GUID IID_IDirectDraw = {0x6a6d0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// The last bytes of Data4 repeat the low digits of Data1: 0x0004 ends in 4, and 0x0102 ends in 1,
// 2. These values stay below 0x6a6d1000, where the GUIDs made for enumerated drivers begin, so a
// fixed identifier does not collide with one of those.
inline constexpr GUID IID_IDirectDraw4 = {0x6a6d0004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
inline constexpr GUID IID_IDirectDrawSurface4 = {0x6a6d0014, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x14}};
inline constexpr GUID IID_IDirect3D2 = {0x6a6d0102, 0, 0, {0, 0, 0, 0, 0, 0, 1, 2}};
inline constexpr GUID IID_IDirect3D3 = {0x6a6d0103, 0, 0, {0, 0, 0, 0, 0, 0, 1, 3}};
inline constexpr GUID IID_IDirect3DTexture2 = {0x6a6d0202, 0, 0, {0, 0, 0, 0, 0, 0, 2, 2}};
// This names a class of device rather than one driver. Where a driver is looked up, it stands for
// the first hardware driver in the list, and it is the one class IDirect3D3's CreateDevice
// accepts.
inline constexpr GUID IID_IDirect3DHALDevice = {0x6a6d0301, 0, 0, {0, 0, 0, 0, 0, 0, 3, 1}};
// The software counterpart: it stands for the first driver that is not hardware, and it is the one
// class IDirect3D2's CreateDevice accepts.
inline constexpr GUID IID_IDirect3DRampDevice = {0x6a6d0302, 0, 0, {0, 0, 0, 0, 0, 0, 3, 2}};

// ---- DirectDraw records ----

constexpr uint32_t DDPF_ALPHAPIXELS = 0x00000001;
constexpr uint32_t DDPF_ALPHA = 0x00000002;
constexpr uint32_t DDPF_FOURCC = 0x00000004;
// Set together with DDPF_RGB on 8-bit surfaces, so a test for DDPF_RGB alone also lets palettised
// formats through. Test this flag first when the masks are going to be used.
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr uint32_t DDPF_RGB = 0x00000040;
// Marks a depth format. The unions of DDPIXELFORMAT are then read by their depth and stencil names
// instead of their colour names.
constexpr uint32_t DDPF_ZBUFFER = 0x00000400;
// Comes with DDPF_ZBUFFER when the format has stencil bits. Without it a depth format's stencil
// depth is 0.
constexpr uint32_t DDPF_STENCILBUFFER = 0x00004000;
constexpr uint32_t DDPF_LUMINANCE = 0x00020000;

// Describes one pixel layout, for colour or for depth. dwFlags has to be read first, because it
// decides which name of each union below carries a meaning.
struct DDPIXELFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    union {
        uint32_t dwRGBBitCount;
        uint32_t dwZBufferBitDepth;
    };
    // One storage for two readings: a depth format with 8 stencil bits, read as a colour format,
    // would seem to have the red mask 0x08. A comparison of formats must therefore compare the
    // flags as well as the numbers.
    union {
        uint32_t dwRBitMask;
        uint32_t dwStencilBitDepth;
    };
    union {
        uint32_t dwGBitMask;
        uint32_t dwZBitMask;
    };
    union {
        uint32_t dwBBitMask;
        uint32_t dwStencilBitMask;
    };
    // 0 for a format without alpha. The formats made by RgbFormat set DDPF_ALPHAPIXELS exactly
    // when this mask is not 0, and a format built by hand should keep to the same rule.
    uint32_t dwRGBAlphaBitMask;
};

// A range of raw pixel values in the surface's own format, not of COLORREF colours. Equal low and
// high values key out a single colour.
struct DDCOLORKEY {
    uint32_t dwColorSpaceLowValue;
    uint32_t dwColorSpaceHighValue;
};

constexpr uint32_t DDSCAPS_BACKBUFFER = 0x00000004;
constexpr uint32_t DDSCAPS_COMPLEX = 0x00000008;
constexpr uint32_t DDSCAPS_FLIP = 0x00000010;
constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr uint32_t DDSCAPS_TEXTURE = 0x00001000;
// Must be asked for when a surface is created that a device will draw on; CreateDevice refuses a
// target without it.
constexpr uint32_t DDSCAPS_3DDEVICE = 0x00002000;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x00020000;
constexpr uint32_t DDSCAPS_MIPMAP = 0x00400000;
// A bit of dwCaps2, not of dwCaps. The number is the same as that of DDSCAPS_FLIP, so placed in
// the wrong word it would ask for a flipping surface instead of a managed texture.
constexpr uint32_t DDSCAPS2_TEXTUREMANAGE = 0x00000010;

// One word of DDSCAPS_ bits. There is no place here for DDSCAPS2_ bits, so a managed texture can
// be asked for only with the newer description.
struct DDSCAPS {
    uint32_t dwCaps;
};
struct DDSCAPS2 {
    uint32_t dwCaps;
    uint32_t dwCaps2;
};

// The DDSD_ bits in dwFlags say which fields of a surface description are filled in. A field whose
// bit is missing holds nothing a reader may rely on, even when it is not 0.
constexpr uint32_t DDSD_CAPS = 0x00000001;
constexpr uint32_t DDSD_HEIGHT = 0x00000002;
constexpr uint32_t DDSD_WIDTH = 0x00000004;
constexpr uint32_t DDSD_PITCH = 0x00000008;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x00000020;
// Belongs to the older description, whose depth field shares its storage with the mip count and
// the refresh rate. This flag, DDSD_MIPMAPCOUNT and DDSD_REFRESHRATE each claim that storage, so a
// description should carry one of them at a time.
constexpr uint32_t DDSD_ZBUFFERBITDEPTH = 0x00000040;
constexpr uint32_t DDSD_LPSURFACE = 0x00000800;
constexpr uint32_t DDSD_PIXELFORMAT = 0x00001000;
constexpr uint32_t DDSD_CKSRCBLT = 0x00010000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x00020000;
// EnumDisplayModes sets this and reports 60 for each mode, in the field that otherwise holds the
// mip count.
constexpr uint32_t DDSD_REFRESHRATE = 0x00040000;
constexpr uint32_t DDSD_TEXTURESTAGE = 0x00100000;

// The surface description of the older interfaces.
struct DDSURFACEDESC {
    // The filler stores sizeof of the structure here, as EnumDisplayModes does. The two
    // descriptions have different layouts, so the size also tells them apart.
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    // The distance in bytes from one row to the next. Rows should be stepped by this and not by
    // width times pixel size, since a surface may pad its rows; the display modes report 1280 for
    // 640 pixels of 16 bits.
    int32_t lPitch;
    uint32_t dwBackBufferCount;
    // Three meanings for one number, told apart by dwFlags. A z-buffer request of 16 bits would
    // read as 16 mip levels, which is why CreateSurface takes the depth out and clears the count
    // after converting to the newer description.
    union {
        uint32_t dwMipMapCount;
        uint32_t dwZBufferBitDepth;
        uint32_t dwRefreshRate;
    };
    void* lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

// The newer description is not the older one with fields appended: the capabilities are two words
// instead of one. A pointer to one must not be cast to the other; the older form is converted
// field by field before a surface is made.
struct DDSURFACEDESC2 {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    int32_t lPitch;
    uint32_t dwBackBufferCount;
    // There is no depth field here. A z-buffer made through IDirectDraw4 has to give its depth in
    // ddpfPixelFormat, and CreateSurface passes 0 as the separate depth.
    union {
        uint32_t dwMipMapCount;
        uint32_t dwRefreshRate;
    };
    void* lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    uint32_t dwTextureStage;
};

// Red comes first in memory, as in COLORREF, while D3DCOLOR read as a little-endian word has blue
// first. Entries must be converted when they are turned into vertex or texture colours.
struct PALETTEENTRY {
    uint8_t peRed, peGreen, peBlue, peFlags;
};
// PC_RESERVED and the D3DPAL_ values are written into peFlags. In a palette made with
// DDPCAPS_ALPHA the same byte is an alpha, so 0x40 there is an alpha of 64 and not the read-only
// mark.
constexpr uint8_t PC_RESERVED = 0x01;
constexpr uint8_t D3DPAL_FREE = 0x00;
constexpr uint8_t D3DPAL_READONLY = 0x40;
constexpr uint8_t D3DPAL_RESERVED = 0x80;
// CreatePalette requires this bit and reads an array of 256 entries when it gets one; palettes of
// fewer entries are not offered.
constexpr uint32_t DDPCAPS_8BIT = 0x00000004;
// CreatePalette does not look at this bit: whether the entries are copied depends on the pointer
// being non-null.
constexpr uint32_t DDPCAPS_INITIALIZE = 0x00000008;
constexpr uint32_t DDPCAPS_ALLOW256 = 0x00000040;
// A texture's palette whose entries carry an alpha each, in peFlags.
constexpr uint32_t DDPCAPS_ALPHA = 0x00080000;

// Goes together with DDSCL_EXCLUSIVE. SetCooperativeLevel takes 0x11, the two joined, or 0x08,
// normal mode; 0x01 or 0x10 alone, or 0, gives DDERR_INVALIDPARAMS.
constexpr uint32_t DDSCL_FULLSCREEN = 0x00000001;
// SetCooperativeLevel does not test this bit, nor DDSCL_ALLOWMODEX and DDSCL_FPUSETUP, so adding
// them to an accepted combination changes neither the answer nor the mode.
constexpr uint32_t DDSCL_ALLOWREBOOT = 0x00000002;
constexpr uint32_t DDSCL_NORMAL = 0x00000008;
// Needs a window as well as DDSCL_FULLSCREEN, and is the condition for SetDisplayMode. Normal mode
// may come with a null window, which leaves the earlier one in place.
constexpr uint32_t DDSCL_EXCLUSIVE = 0x00000010;
constexpr uint32_t DDSCL_ALLOWMODEX = 0x00000040;
constexpr uint32_t DDSCL_FPUSETUP = 0x00000800;

// This is 0, so it cannot be tested as a bit; it merely spells out a lock without further wishes.
constexpr uint32_t DDLOCK_SURFACEMEMORYPTR = 0x00000000;
constexpr uint32_t DDLOCK_WAIT = 0x00000001;
constexpr uint32_t DDLOCK_READONLY = 0x00000010;
constexpr uint32_t DDLOCK_WRITEONLY = 0x00000020;

// The same number as DDLOCK_WAIT. The two belong to different calls, and neither means anything in
// the other's flags by name.
constexpr uint32_t DDFLIP_WAIT = 0x00000001;
constexpr uint32_t DDCKEY_SRCBLT = 0x00000008;

// A callback that returns 0 stops the enumeration. DD_OK is 0 too, so a callback that answers
// DD_OK to mean success gets just the first item.
constexpr int DDENUMRET_CANCEL = 0;
constexpr int DDENUMRET_OK = 1;

// ---- Direct3D records ----

using D3DVALUE = float;
using D3DCOLOR = uint32_t;  // ARGB 8888
using D3DTEXTUREHANDLE = uint32_t;
using D3DMATERIALHANDLE = uint32_t;

// The same trap as with DDENUMRET_CANCEL, and closer at hand, since these callbacks return an
// HRESULT: S_OK and D3D_OK both mean stop here, and 1 means go on.
constexpr HRESULT D3DENUMRET_CANCEL = 0;
constexpr HRESULT D3DENUMRET_OK = 1;

// These bits say which fields of D3DDEVICEDESC are filled in. EnumDevices sets the four together
// on the description that matches the driver's kind and none on the other.
constexpr uint32_t D3DDD_COLORMODEL = 0x00000001;
constexpr uint32_t D3DDD_DEVCAPS = 0x00000002;
constexpr uint32_t D3DDD_TRICAPS = 0x00000010;
constexpr uint32_t D3DDD_DEVICEZBUFFERBITDEPTH = 0x00000100;
// A bit of dwDevCaps, set for hardware drivers and left out for software ones.
constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x00080000;
constexpr uint32_t D3DPRASTERCAPS_ZTEST = 0x00000010;
// Tells whether D3DZB_USEW may be chosen for D3DRENDERSTATE_ZENABLE. Drivers report it by their
// wBuffer setting, and D3DPRASTERCAPS_ZTEST is reported regardless.
constexpr uint32_t D3DPRASTERCAPS_WBUFFER = 0x00040000;
// The bits run against the depths: 32 is the lowest, 0x100, and 16 is 0x400. The deepest buffer
// therefore cannot be found by taking the largest value; the bits have to be tested one by one.
constexpr uint32_t DDBD_32 = 0x00000100;
constexpr uint32_t DDBD_24 = 0x00000200;
constexpr uint32_t DDBD_16 = 0x00000400;
constexpr uint32_t DDBD_8 = 0x00000800;

struct D3DPRIMCAPS {
    uint32_t dwSize;
    uint32_t dwRasterCaps;
};

// A driver's capabilities. A hardware driver's hardware description carries
// D3DDD_DEVCAPS in its flags; its software description has flags 0 (and the
// other way round for a software driver).
struct D3DDEVICEDESC {
    // Filled in even in the empty description, so it cannot show which of the two descriptions is
    // the real one; dwFlags shows that.
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwDevCaps;
    D3DPRIMCAPS dpcTriCaps;
    uint32_t dwDeviceZBufferBitDepth;  // DDBD_ flags
    uint16_t wMaxSimultaneousTextures;
};

// Elements are named by row and column, and a row vector is multiplied from the left, so the
// bottom row carries the translation. In the usual perspective projection, with _34 = 1, the near
// plane is -_43 / _33: with _33 = 1.25 and _43 = -2.5 it lies at 2, and the far plane at 10.
struct D3DMATRIX {
    D3DVALUE _11, _12, _13, _14;
    D3DVALUE _21, _22, _23, _24;
    D3DVALUE _31, _32, _33, _34;
    D3DVALUE _41, _42, _43, _44;
};

// The integers give the rectangle on the target in pixels. The floats give the clip volume and the
// depth range, which are not in pixels.
struct D3DVIEWPORT2 {
    uint32_t dwSize;
    uint32_t dwX, dwY, dwWidth, dwHeight;
    D3DVALUE dvClipX, dvClipY, dvClipWidth, dvClipHeight;
    D3DVALUE dvMinZ, dvMaxZ;
};

// Two corners rather than a corner and a size. A D3DVIEWPORT2 at x 100 with width 200 has lX1 =
// 100 and lX2 = 300 here.
struct D3DRECT {
    int32_t lX1, lY1, lX2, lY2;
};

// One float per channel, 1 being full strength, where D3DCOLOR packs a byte per channel. Full red
// is 1, 0, 0, 1 here and 0xFFFF0000 there.
struct D3DCOLORVALUE {
    D3DVALUE r, g, b, a;
};

// Reaches the device by handle, not by pointer: IDirect3DMaterial2 takes the record in SetMaterial
// and names it through GetHandle.
struct D3DMATERIAL {
    uint32_t dwSize;
    D3DCOLORVALUE diffuse, ambient, specular, emissive;
    D3DVALUE dvPower;
    D3DTEXTUREHANDLE hTexture;
    uint32_t dwRampSize;
};

// Bits to be joined: 3 clears colour and depth in one call. A buffer whose bit is missing keeps
// its contents.
constexpr uint32_t D3DCLEAR_TARGET = 0x00000001;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x00000002;

// Render states (the values of the DirectX 6 interface).
enum D3DRENDERSTATETYPE : uint32_t {
    // Takes a handle from IDirect3DTexture2::GetHandle and serves the software device. The
    // hardware device is given its textures through SetTexture, by stage and interface pointer.
    D3DRENDERSTATE_TEXTUREHANDLE = 1,
    D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
    // Not a plain switch: besides off and on it takes D3DZB_USEW, so code that tests it for
    // equality with 1 misses the W-buffer.
    D3DRENDERSTATE_ZENABLE = 7,
    D3DRENDERSTATE_SHADEMODE = 9,
    // Separate from ZENABLE, so that translucent triangles can be tested against the depth buffer
    // without leaving their own depth in it.
    D3DRENDERSTATE_ZWRITEENABLE = 14,
    // Switches on the test that compares a pixel's alpha with ALPHAREF by the D3DCMP_ function in
    // ALPHAFUNC. The three have to be set as a group for the test to mean something.
    D3DRENDERSTATE_ALPHATESTENABLE = 15,
    D3DRENDERSTATE_TEXTUREMAG = 17,
    D3DRENDERSTATE_TEXTUREMIN = 18,
    D3DRENDERSTATE_SRCBLEND = 19,
    D3DRENDERSTATE_DESTBLEND = 20,
    D3DRENDERSTATE_TEXTUREMAPBLEND = 21,
    D3DRENDERSTATE_CULLMODE = 22,
    D3DRENDERSTATE_ZFUNC = 23,
    D3DRENDERSTATE_ALPHAREF = 24,
    D3DRENDERSTATE_ALPHAFUNC = 25,
    D3DRENDERSTATE_DITHERENABLE = 26,
    // Switches on the blend whose factors SRCBLEND and DESTBLEND hold; while it is off those two
    // have no effect.
    D3DRENDERSTATE_ALPHABLENDENABLE = 27,
    D3DRENDERSTATE_SPECULARENABLE = 29,
    D3DRENDERSTATE_ZVISIBLE = 30,
    D3DRENDERSTATE_SUBPIXEL = 31,
    // The key itself is a property of the texture surface, set with SetColorKey; this state
    // decides whether it is heeded in a draw.
    D3DRENDERSTATE_COLORKEYENABLE = 41,
};
// State numbers index arrays of this size in the draw records, so a number must be below 256. The
// highest named above is 41.
constexpr uint32_t D3D_RENDERSTATE_SLOTS = 256;

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    // A stage combines two arguments with an operation, for colour here and for alpha in the three
    // states from ALPHAOP on. The operations are D3DTOP_ values and the arguments D3DTA_ values.
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // Chooses which pair of texture coordinates the stage reads, so two stages can share one pair.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_MIPMAPLODBIAS = 19,  // a float, passed by its bits
};
// Must exceed the highest state number, 19, since a state number indexes an array of this size
// directly.
constexpr uint32_t D3D_STAGESTATE_SLOTS = 32;
// The interface's limit on stages. The draw records keep the first two stages, which is also the
// default number of textures a driver offers at once.
constexpr uint32_t D3D_MAX_STAGES = 8;

enum D3DTRANSFORMSTATETYPE : uint32_t {
    // The vertices drawn here are already transformed, so the world and view matrices do not move
    // them; the projection still matters for the W-buffer.
    D3DTRANSFORMSTATE_WORLD = 1,
    D3DTRANSFORMSTATE_VIEW = 2,
    D3DTRANSFORMSTATE_PROJECTION = 3,
};

// Takes a D3DMATERIALHANDLE, as the viewport's SetBackground does.
enum D3DLIGHTSTATETYPE : uint32_t { D3DLIGHTSTATE_MATERIAL = 1 };

// Three indices make one triangle and triangles share nothing implicitly: a quad takes six indices
// over four vertices.
enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLELIST = 4 };

// The older interfaces' vertex types; the software device draws transformed-and-lit ones.
enum D3DVERTEXTYPE : uint32_t { D3DVT_VERTEX = 1, D3DVT_LVERTEX = 2, D3DVT_TLVERTEX = 3 };

// A fixed layout of 32 bytes. A flexible vertex with the flags XYZRHW, DIFFUSE and TEX1 has no
// specular colour and takes 28, so arrays of the two kinds cannot stand in for each other.
struct D3DTLVERTEX {
    // rhw is 1/w, not w; perspective-correct texturing depends on it. A vertex at w = 4 carries
    // 0.25, and flat screen art commonly uses 1.
    D3DVALUE sx, sy, sz, rhw;
    D3DCOLOR color, specular;
    D3DVALUE tu, tv;
};

// Values of the render states.
constexpr uint32_t D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2;
// The numbers less one form a mask of accepted outcomes: 1 for less, 2 for equal, 4 for greater.
// LESSEQUAL is 4, and 4 - 1 = 3 accepts less and equal; ALWAYS is 8, and 8 - 1 = 7 accepts the
// three.
constexpr uint32_t D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
                   D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
// Ordinary transparency pairs SRCALPHA for the source with INVSRCALPHA for the target: at alpha
// 0.25 a quarter of the new colour is added to three quarters of the old. ONE with ONE adds light.
constexpr uint32_t D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6;
// Names the winding that is dropped, not the one that is kept, and the winding is judged on the
// screen.
constexpr uint32_t D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
constexpr uint32_t D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2;
constexpr uint32_t D3DFILTER_NEAREST = 1, D3DFILTER_LINEAR = 2;
// The software device's one stage: DECAL the texture alone, MODULATE the texture
// times the vertex colour, DECALALPHA the texture's colour with the vertex
// colour's alpha (the texture taken as opaque).
constexpr uint32_t D3DTBLEND_DECAL = 1, D3DTBLEND_MODULATE = 2, D3DTBLEND_DECALALPHA = 3;
// Texture stages.
constexpr uint32_t D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
                   D3DTOP_ADD = 7;
// CURRENT is the result of the stage before, which lets a second texture modulate what the first
// stage made.
constexpr uint32_t D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2;
constexpr uint32_t D3DTFG_POINT = 1, D3DTFG_LINEAR = 2;
constexpr uint32_t D3DTFN_POINT = 1, D3DTFN_LINEAR = 2;
// The mip filter has an extra NONE in front, so its numbers are shifted: 2 is LINEAR for the other
// two filters but POINT here. One variable must not be passed to the three of them.
constexpr uint32_t D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3;

// Vertices: screen x, y, z and 1/w, then the diffuse colour and texture
// coordinate pairs, each field present as its flag says.
constexpr uint32_t D3DFVF_XYZRHW = 0x004;
// The flags decide a vertex's size: XYZRHW takes 16 bytes, DIFFUSE 4, and a coordinate pair 8. The
// flags 0x144 thus describe 28 bytes.
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_TEX1 = 0x100;
// Stands for two pairs in total, 36 bytes with position and diffuse colour. The texture flags are
// a count and not separate bits: joining TEX1 and TEX2 would say three pairs.
constexpr uint32_t D3DFVF_TEX2 = 0x200;

constexpr uint32_t D3DDP_DONOTUPDATEEXTENTS = 0x00000008;
constexpr uint32_t D3DDP_DONOTLIGHT = 0x00000010;

// ---- Interfaces ----
// Each object counts its references across all of its interfaces; Release
// answers the count that remains and frees the object at 0. Surfaces created
// with their root (back buffers, mip levels) go with the root.

class IDirectDrawSurface;
class IDirectDrawSurface4;
class IDirectDrawPalette;
class IDirect3D2;
class IDirect3D3;
class IDirect3DDevice2;
class IDirect3DDevice3;
class IDirect3DViewport2;
class IDirect3DViewport3;
class IDirect3DTexture2;
class IDirect3DMaterial2;

using LPDDENUMCALLBACK = int (*)(GUID* guid, const char* description, const char* driverName, void* context);
using LPDDENUMMODESCALLBACK = HRESULT (*)(DDSURFACEDESC* mode, void* context);
using LPD3DENUMDEVICESCALLBACK = HRESULT (*)(GUID* guid, const char* description, const char* name,
                                             D3DDEVICEDESC* hardware, D3DDEVICEDESC* software, void* context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);
using LPD3DENUMTEXTUREFORMATSCALLBACK = HRESULT (*)(DDSURFACEDESC* format, void* context);

class IDirectDrawPalette {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT GetEntries(uint32_t flags, uint32_t base, uint32_t count, PALETTEENTRY* entries) = 0;
    virtual HRESULT SetEntries(uint32_t flags, uint32_t base, uint32_t count, const PALETTEENTRY* entries) = 0;

protected:
    // Protected and not virtual, here and in the interfaces below, so code that holds an interface
    // pointer cannot delete the object through it. Release is the way to let go.
    ~IDirectDrawPalette() = default;
};

// The older DirectDraw object: display modes, and on the software path the
// surfaces and the palette.
class IDirectDraw {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // IID_IDirectDraw4, IID_IDirect3D2.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    // The DirectDraw object here ignores flags and filter and reports the machine's whole list.
    // The description passed to the callback is gone when the callback returns.
    virtual HRESULT EnumDisplayModes(uint32_t flags, DDSURFACEDESC* filter, void* context,
                                     LPDDENUMMODESCALLBACK callback) = 0;
    // Once the arguments pass the null check, the out pointer is set to null, so a later failure
    // leaves null there and not an old value.
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer) = 0;
    // entries is either null or an array of 256, whatever the flags ask for.
    virtual HRESULT CreatePalette(uint32_t flags, PALETTEENTRY* entries, IDirectDrawPalette** out,
                                  void* outer) = 0;

protected:
    ~IDirectDraw() = default;
};

// The interface for taking the screen: SetCooperativeLevel comes first, then SetDisplayMode, then
// the surfaces, because a mode change marks video surfaces as lost.
class IDirectDraw4 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // IID_IDirect3D3, IID_IDirect3D2.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t flags) = 0;
    // refreshRate and flags do not take part in the choice; width, height and bpp have to match a
    // listed mode.
    virtual HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refreshRate,
                                   uint32_t flags) = 0;
    // Goes back to the desktop mode of the caps and loses surfaces as SetDisplayMode does. It does
    // not ask for exclusive mode.
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out, void* outer) = 0;
    // Takes the lost mark off the surfaces without redrawing them, so the caller has to load
    // textures and pictures anew.
    virtual HRESULT RestoreAllSurfaces() = 0;

protected:
    ~IDirectDraw4() = default;
};

class IDirectDrawSurface {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // IID_IDirectDrawSurface4 (the newer interface of the same surface).
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out) = 0;
    virtual HRESULT AddAttachedSurface(IDirectDrawSurface* surface) = 0;
    virtual HRESULT Flip(IDirectDrawSurface* target, uint32_t flags) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;

protected:
    ~IDirectDrawSurface() = default;
};

class IDirectDrawSurface4 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // IID_IDirect3DTexture2 (texture surfaces), IID_IDirectDrawSurface4.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    // DDSCAPS_BACKBUFFER from the primary, DDSCAPS_MIPMAP for the next mip
    // level, DDSCAPS_ZBUFFER for an attached z-buffer; adds a reference.
    virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface4** out) = 0;
    virtual HRESULT AddAttachedSurface(IDirectDrawSurface4* surface) = 0;
    // The whole surface when `rect` is empty. Z-buffers cannot be locked.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, uint32_t flags, HANDLE event) = 0;
    // Closes what Lock opened; the pointer and pitch that Lock gave are not to be used after it.
    virtual HRESULT Unlock(RECT* rect) = 0;
    virtual HRESULT Flip(IDirectDrawSurface4* target, uint32_t flags) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
    // DDCKEY_SRCBLT: texels in the range are transparent while colour keying is on.
    virtual HRESULT SetColorKey(uint32_t flags, DDCOLORKEY* key) = 0;
    // Pairs with ReleaseDC. DCs count among the live objects, so one that is not given back shows
    // up in DDLiveObjectsForTest.
    virtual HRESULT GetDC(struct PlatformDC** dc) = 0;
    virtual HRESULT ReleaseDC(struct PlatformDC* dc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;

protected:
    ~IDirectDrawSurface4() = default;
};

class IDirect3DTexture2 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Takes the older device, so the handle is for the software path, where it becomes the value
    // of D3DRENDERSTATE_TEXTUREHANDLE.
    virtual HRESULT GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* handle) = 0;

protected:
    ~IDirect3DTexture2() = default;
};

class IDirect3DMaterial2 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT SetMaterial(D3DMATERIAL* material) = 0;
    // The handle is what SetBackground and D3DLIGHTSTATE_MATERIAL take in place of the interface
    // pointer.
    virtual HRESULT GetHandle(IDirect3DDevice2* device, D3DMATERIALHANDLE* handle) = 0;

protected:
    ~IDirect3DMaterial2() = default;
};

class IDirect3D2 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Hands out GUIDs made from the driver's place in the list, with the filled description in the
    // hardware or the software argument by its kind.
    virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
    // IID_IDirect3DRampDevice on an 8-bit back buffer.
    virtual HRESULT CreateDevice(const GUID& deviceClass, IDirectDrawSurface* target, IDirect3DDevice2** out) = 0;
    virtual HRESULT CreateViewport(IDirect3DViewport2** out, void* outer) = 0;
    virtual HRESULT CreateMaterial(IDirect3DMaterial2** out, void* outer) = 0;

protected:
    ~IDirect3D2() = default;
};

class IDirect3D3 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
    // IID_IDirect3DHALDevice on a 16-bit back buffer.
    virtual HRESULT CreateDevice(const GUID& deviceClass, IDirectDrawSurface4* target, IDirect3DDevice3** out,
                                 void* outer) = 0;
    virtual HRESULT CreateViewport(IDirect3DViewport3** out, void* outer) = 0;
    // The depth formats of a driver named by its GUID from EnumDevices (or the
    // hardware device class); none for an empty or unknown GUID.
    virtual HRESULT EnumZBufferFormats(const GUID* driver, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                       void* context) = 0;
    // On the DirectDraw object here this is recorded and can be made to fail, but evicts nothing:
    // it answers DD_OK and the textures stay as they were.
    virtual HRESULT EvictManagedTextures() = 0;

protected:
    ~IDirect3D3() = default;
};

class IDirect3DViewport2 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT SetViewport2(D3DVIEWPORT2* data) = 0;
    // Colour to the background material's diffuse colour, depth to 1.
    virtual HRESULT Clear(uint32_t count, D3DRECT* rects, uint32_t flags) = 0;
    // Gives Clear its colour, so it must come before the first Clear that includes
    // D3DCLEAR_TARGET.
    virtual HRESULT SetBackground(D3DMATERIALHANDLE material) = 0;

protected:
    ~IDirect3DViewport2() = default;
};

class IDirect3DViewport3 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT SetViewport2(D3DVIEWPORT2* data) = 0;
    // Colour and depth are arguments here, so the newer viewport needs no background material. z
    // is the depth to fill with, 1 being the far end.
    virtual HRESULT Clear2(uint32_t count, D3DRECT* rects, uint32_t flags, D3DCOLOR color, D3DVALUE z,
                           uint32_t stencil) = 0;

protected:
    ~IDirect3DViewport3() = default;
};

// The software (RAMP) device. It draws with one texture, the one named by the
// TEXTUREHANDLE render state, modulated by the vertex colour as TEXTUREMAPBLEND
// says; on an 8-bit target it draws a 5-6-5 picture that becomes the nearest
// palette entries whenever the target's own pixels are read (lock, GDI, flip).
class IDirect3DDevice2 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context) = 0;
    // The viewport is added first and made current afterwards, which is the order Direct3D asks
    // for.
    virtual HRESULT AddViewport(IDirect3DViewport2* viewport) = 0;
    virtual HRESULT SetCurrentViewport(IDirect3DViewport2* viewport) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
    virtual HRESULT SetLightState(D3DLIGHTSTATETYPE state, uint32_t value) = 0;
    // Triangle lists of D3DVT_TLVERTEX vertices, inside a scene.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, void* vertices,
                                         uint32_t vertexCount, uint16_t* indices, uint32_t indexCount,
                                         uint32_t flags) = 0;

protected:
    ~IDirect3DDevice2() = default;
};

// The hardware device.
class IDirect3DDevice3 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
    virtual HRESULT AddViewport(IDirect3DViewport3* viewport) = 0;
    virtual HRESULT SetCurrentViewport(IDirect3DViewport3* viewport) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // The projection gives the W-buffer its range (its near and far planes).
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
    // The value is raw bits. A float such as the mip bias must be copied into the integer, not
    // converted: 1.0 goes in as 0x3F800000, not as 1.
    virtual HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) = 0;
    virtual HRESULT SetTexture(uint32_t stage, IDirect3DTexture2* texture) = 0;
    // Triangle lists of transformed-and-lit vertices, inside a scene.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t vertexType, void* vertices,
                                         uint32_t vertexCount, uint16_t* indices, uint32_t indexCount,
                                         uint32_t flags) = 0;

protected:
    ~IDirect3DDevice3() = default;
};

HRESULT DirectDrawEnumerate(LPDDENUMCALLBACK callback, void* context);
// An empty GUID means the primary display driver.
HRESULT DirectDrawCreate(GUID* adapter, IDirectDraw** out, void* outer);

// ---- GDI on surfaces ----

using HDC = struct PlatformDC*;
using HBITMAP = struct PlatformBitmap*;
using COLORREF = uint32_t;  // 0x00BBGGRR
// The top byte of a COLORREF is 0, so this value cannot be mistaken for a colour that was read.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
// Red goes into the lowest byte, the reverse of D3DCOLOR: RGB(255, 0, 0) is 0x000000FF, which as a
// D3DCOLOR would be blue with alpha 0.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// What GetObject fills in. Rows are bmWidthBytes apart, which can be more than the pixels need.
struct BITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

// Pixels of 16-bit surfaces follow the surface's masks; 24- and 32-bit pixels
// are written and read in GDI's own order (blue in the lowest byte) whatever
// the masks say; 8-bit surfaces take the nearest entry of their palette (or
// of the primary surface's).
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop);
bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop);
// Makes a memory DC to select a bitmap into, so that BitBlt or StretchBlt can read from it. It is
// ended with DeleteDC, while a DC from a surface goes back through ReleaseDC.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// Answers the bitmap selected before.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// In GDI the bitmap should be out of its DC first: select the one SelectObject answered back in,
// then delete.
bool DeleteObject(HBITMAP bitmap);
int GetObject(HBITMAP bitmap, int size, BITMAP* out);
// Uncompressed .bmp files (1, 4, 8, 24 or 32 bits) with LR_LOADFROMFILE; the
// program has no resources, so without it the answer is empty. Width and
// height 0 keep the file's size. The name must stay inside the working folder.
HBITMAP LoadImage(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags);

// ---- Seams for tests ----

// Every call that can be made to fail, by name (one name for all interface versions).
enum DDCall {
    DDCALL_DIRECTDRAWENUMERATE,
    DDCALL_DIRECTDRAWCREATE,
    DDCALL_QUERYINTERFACE,
    DDCALL_ENUMDISPLAYMODES,
    DDCALL_SETCOOPERATIVELEVEL,
    DDCALL_SETDISPLAYMODE,
    DDCALL_RESTOREDISPLAYMODE,
    // Shared by the older and the newer CreateSurface, so a failure set for it strikes whichever
    // of them is called next.
    DDCALL_CREATESURFACE,
    DDCALL_CREATEPALETTE,
    DDCALL_RESTOREALLSURFACES,
    DDCALL_GETATTACHEDSURFACE,
    DDCALL_ADDATTACHEDSURFACE,
    DDCALL_LOCK,
    DDCALL_UNLOCK,
    DDCALL_FLIP,
    DDCALL_GETSURFACEDESC,
    DDCALL_SETCOLORKEY,
    DDCALL_GETDC,
    DDCALL_RELEASEDC,
    DDCALL_ISLOST,
    DDCALL_RESTORE,
    DDCALL_SETPALETTE,
    DDCALL_GETENTRIES,
    DDCALL_SETENTRIES,
    DDCALL_ENUMDEVICES,
    DDCALL_CREATEDEVICE,
    DDCALL_CREATEVIEWPORT,
    DDCALL_CREATEMATERIAL,
    DDCALL_ENUMZBUFFERFORMATS,
    DDCALL_EVICTMANAGEDTEXTURES,
    DDCALL_ENUMTEXTUREFORMATS,
    DDCALL_ADDVIEWPORT,
    DDCALL_SETCURRENTVIEWPORT,
    DDCALL_BEGINSCENE,
    DDCALL_ENDSCENE,
    DDCALL_SETTRANSFORM,
    DDCALL_SETRENDERSTATE,
    DDCALL_SETTEXTURESTAGESTATE,
    DDCALL_SETTEXTURE,
    DDCALL_SETLIGHTSTATE,
    DDCALL_DRAWINDEXEDPRIMITIVE,
    DDCALL_SETVIEWPORT2,
    DDCALL_CLEAR,
    DDCALL_SETBACKGROUND,
    DDCALL_GETHANDLE,
    DDCALL_SETMATERIAL,
    // Stays last: its value is the number of calls above and sizes the table of waiting failures,
    // which is indexed by these values.
    DDCALL_COUNT
};
const char* DDCallName(DDCall call);

// The call answers `result` (doing nothing) `times` times, after `after` calls that work.
void DDFailForTest(DDCall call, HRESULT result, int times = 1, int after = 0);

// What the machine offers, as enumeration reports it.
struct DDTestAdapter {
    std::string description, driverName;
    bool hasGuid = true;  // the primary display driver is enumerated without one
    bool probeFails = false;  // DirectDrawCreate on it fails
};
struct DDTestMode {
    int width, height, bpp;  // 8 (palettised) or 16 (5-6-5)
};
struct DDTestDriver {
    // description and name are passed to the EnumDevices callback as pointers into this record, so
    // a callback that keeps them should copy the text.
    std::string description, name;
    bool hardware = true;
    bool wBuffer = false;
    int maxTextures = 2;
    // 0x700, three depths at once. EnumDevices reports these bits, while EnumZBufferFormats goes
    // by zBufferFormats; a test that changes one should change the other to match.
    uint32_t zBufferDepths = DDBD_16 | DDBD_24 | DDBD_32;
};
struct DDTestCaps {
    std::vector<DDTestAdapter> adapters;
    // The complete list of what SetDisplayMode accepts, in the order EnumDisplayModes reports it.
    std::vector<DDTestMode> modes;
    // The mode in force before a first SetDisplayMode and after RestoreDisplayMode. Its width must
    // not be 0, because 0 marks a mode that has not been set.
    DDTestMode desktop{640, 480, 16};
    // The order matters: a driver's GUID is made from its index, and a device class picks the
    // first driver of its kind.
    std::vector<DDTestDriver> drivers;
    // One list for the hardware drivers together; a software driver's GUID is refused before the
    // list is read.
    std::vector<DDPIXELFORMAT> zBufferFormats;       // of hardware drivers
    std::vector<DDPIXELFORMAT> textureFormats;       // of the hardware device
    std::vector<DDPIXELFORMAT> rampTextureFormats;   // of the software device
};
// The machine the layer offers unless a test says otherwise: one primary
// display, 8- and 16-bit modes from 640 x 480 to 1280 x 1024, a software and a
// hardware driver (two textures at once, no W-buffer), depth formats 16, 24
// with stencil, 24 and 32, and 16-bit texture formats 5-5-5, 5-6-5, 1-5-5-5 and
// 4-4-4-4 plus 8-8-8-8.
DDTestCaps DDDefaultCapsForTest();
void DDSetCapsForTest(const DDTestCaps& caps);
// Default machine, no failures waiting, recorder off and empty. Live objects stay.
void DDResetForTest();
// DirectDraw objects, surfaces, palettes, devices, viewports, materials and DCs alive.
int DDLiveObjectsForTest();
// Every video-memory surface reports itself lost, as when another program takes the screen.
void DDLoseSurfacesForTest();
// Pictures presented by flips so far.
int DDPresentCountForTest();
// The depth buffer value of a z-buffer surface (0 near .. 1 far); -1 when not one.
float DDReadDepthForTest(IDirectDrawSurface4* zbuffer, int x, int y);

// The recorder: every call above (with its main arguments) and, for each
// draw, the states in force and the vertices drawn.
struct DDRecordedCall {
    DDCall call;
    const void* object;
    // The meaning depends on the call: SetDisplayMode stores width, height and depth,
    // CreateSurface the capability bits, width and height, and QueryInterface the identifier's
    // Data1 in a.
    uint32_t a, b, c;
    float f;
    int draw;  // index into the draws, -1 for other calls
};
// Wide enough for both vertex kinds: the second coordinate pair has no source in a D3DTLVERTEX.
struct DDRecordedVertex {
    float sx, sy, sz, rhw;
    uint32_t color;
    float tu, tv, tu2, tv2;
};
// Holds its states, vertices and indices by value, so state changes after the draw do not alter
// the record. The device and the textures are bare pointers, good for comparing but not for
// keeping the objects alive.
struct DDDrawRecord {
    const void* device;
    uint32_t primitive, vertexType, flags;
    std::vector<DDRecordedVertex> vertices;
    std::vector<uint16_t> indices;
    std::array<uint32_t, D3D_RENDERSTATE_SLOTS> renderState;
    // Indexed by stage, then by state number, and limited to stages 0 and 1.
    std::array<std::array<uint32_t, D3D_STAGESTATE_SLOTS>, 2> stageState;
    std::array<const IDirect3DTexture2*, 2> texture;
    D3DMATRIX projection;
};
void DDRecordForTest(bool on);
void DDClearRecordForTest();
const std::vector<DDRecordedCall>& DDRecordedCallsForTest();
const std::vector<DDDrawRecord>& DDRecordedDrawsForTest();
// One line per call: the call's name and arguments, render and stage states by name.
std::string DDRecordTextForTest();
