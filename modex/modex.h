// The Mode X library: unchained 256-colour VGA modes, pages, palettes,
// rectangles, text, hardware detection and a mouse cursor. State lives in
// the module-level variables declared here; callers read them freely.
#pragma once

#include <cstdint>

// ---- xmain: modes and screen geometry ----------------------------------------

// Screen state, cleared as one block by x_set_mode.
extern uint16_t CurrXMode;
extern uint8_t InGraphics;
extern uint16_t ScrnPhysicalByteWidth;
extern uint16_t ScrnPhysicalPixelWidth;
extern uint16_t ScrnPhysicalHeight;
extern uint8_t ErrorValue;
extern uint8_t SplitScrnActive;
extern uint16_t DoubleBufferActive;
extern uint16_t SplitScrnScanLine;
extern uint16_t SplitScrnVisibleHeight;
extern uint16_t SplitScrnOffs;
extern uint16_t Page0_Offs;
extern uint16_t Page1_Offs;
extern uint16_t NonVisual_Offs;
extern uint16_t ScrnLogicalByteWidth;
extern uint16_t ScrnLogicalPixelWidth;
extern uint16_t ScrnLogicalHeight;
extern int16_t MaxScrollX;
extern int16_t MaxScrollY;
extern uint16_t VisiblePageIdx;
extern uint16_t PageAddrTable[2]; // VisiblePageOffs, HiddenPageOffs
inline uint16_t& VisiblePageOffs = PageAddrTable[0];
inline uint16_t& HiddenPageOffs = PageAddrTable[1];
extern int16_t TopClip;
extern int16_t BottomClip;
extern int16_t LeftClip;
extern int16_t RightClip;
extern uint16_t PhysicalStartByteX;
extern uint16_t PhysicalStartPixelX;
extern uint16_t PhysicalStartY;

int16_t x_set_mode(int16_t mode, int16_t logicalscrwidth);
void x_select_default_plane(uint8_t Plane);
void x_text_mode();
void x_set_cliprect(int16_t left, int16_t top, int16_t right, int16_t bottom);
void x_wait_vsync();

// Pages, panning and split screen.
void x_set_splitscreen(int16_t Line);
void x_hide_splitscreen();
void x_show_splitscreen();
void x_adjust_splitscreen(int16_t ScanLine);
int16_t x_set_doublebuffer(int16_t PageHeight);
void x_page_flip(int16_t x, int16_t y);
void x_set_start_addr(int16_t x, int16_t y);

// ---- xpal: palettes ----------------------------------------------------------------

struct _palstruc {
    uint8_t r, g, b;
};
typedef _palstruc* PAL_STRUC;

// Struc buffers: first colour, count, then the entries. Raw buffers: entries only.
void x_get_pal_struc(void* PalBuff, uint16_t NumColors, uint16_t StartColor);
void x_get_pal_raw(void* PalBuff, uint16_t NumColors, uint16_t StartColor);
void x_put_pal_struc(const void* CompPalBuff);
void x_transpose_pal_struc(void* CompPalBuff, uint16_t StartColor);
void x_put_pal_raw(const void* PalBuff, uint16_t NumColors, uint16_t StartColor);
void x_set_rgb(uint8_t ColorIndex, uint8_t R, uint8_t G, uint8_t B);
void x_rot_pal_struc(void* PalBuff, int16_t Direction);
void x_rot_pal_raw(void* PalBuff, int16_t Direction, uint16_t NumColors);
uint16_t x_cpcontrast_pal_struc(const void* PalSrcBuff, void* PalDestBuff, uint8_t Intensity);
void x_put_contrast_pal_struc(const void* CompPalBuff, uint8_t Intensity);

// ---- xrect: rectangles ---------------------------------------------------------------

void x_rect_fill(int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY, uint16_t PageBase,
                 uint16_t Color);
void x_rect_pattern(int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY, uint16_t PageBase,
                    const uint8_t* Pattern);
void x_cp_vid_rect(int16_t SrcStartX, int16_t SrcStartY, int16_t SrcEndX, int16_t SrcEndY,
                   int16_t DestStartX, int16_t DestStartY, uint16_t SrcPageBase,
                   uint16_t DestPageBase, int16_t SrcBitmapW, int16_t DestBitmapW);
void x_shift_rect(int16_t SrcLeft, int16_t SrcTop, int16_t SrcRight, int16_t SrcBottom,
                  int16_t DestLeft, int16_t DestTop, uint16_t ScreenOffs);

// ---- xtext, xprintf: bitmap text ---------------------------------------------------------

extern uint8_t FontDriverActive;
extern uint8_t CharHeight;
extern uint8_t CharWidth;
extern const uint8_t* FontPtr;
extern uint8_t FirstChar;
extern const uint8_t* UserFontPtr;
extern uint8_t UserChHeight;
extern uint8_t UserChWidth;
extern uint8_t UserFirstCh;
extern const uint8_t* F8x8Ptr;
extern const uint8_t* F8x14Ptr;

void x_text_init();
void x_set_font(uint16_t FontID);
// FontBytes: length of the font data, header included, so that codes past its
// last glyph draw nothing; 0 when the caller does not know it (then every code
// from the first one up to 255 is taken to have a glyph).
void x_register_userfont(const uint8_t* FontToRegister, uint16_t FontBytes = 0);
uint8_t x_get_char_width(uint8_t Chr);
uint8_t x_char_put(uint8_t Chr, int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t Color);
void x_printf(int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t Color, const char* Format, ...)
    __attribute__((format(printf, 5, 6)));
void x_bgprintf(int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t FgColor, uint16_t BgColor,
                const char* Format, ...) __attribute__((format(printf, 6, 7)));

// ---- xdetect: hardware detection -----------------------------------------------------------

extern uint16_t MouseButtonCount;
extern uint16_t MouseVersion;
extern uint8_t MouseType;
extern uint8_t MouseIRQ;

uint16_t x_graphics_card();
uint16_t x_processor();
uint16_t x_coprocessor();
uint16_t x_mousedriver();

// ---- xmouse: the library's mouse cursor ------------------------------------------------------

extern uint16_t MouseInstalled;
extern uint16_t MouseHidden;
extern volatile uint16_t MouseButtonStatus;
extern volatile int16_t MouseX;
extern volatile int16_t MouseY;
extern uint8_t MouseFrozen;
extern uint8_t MouseColor;

uint16_t x_mouse_init();
void x_define_mouse_cursor(const uint8_t* MouseDef, uint8_t MouseColor);
void x_show_mouse();
void x_hide_mouse();
void x_update_mouse();
void x_position_mouse(int16_t X, int16_t Y);
void x_mouse_remove();
void x_put_cursor(int16_t X, int16_t Y, int16_t TopClip, int16_t BottomClip, uint16_t ScrnOffs);
