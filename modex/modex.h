// The Mode X library: 256-colour VGA graphics in the unchained modes.
//
// It sets twelve modes, divides video memory into pages, a split screen and
// off-screen images, draws rectangles and text, loads and fades palettes,
// detects the hardware and draws its own mouse cursor. All its state is in
// the variables below, which programs read freely. The manual page modex(3)
// says the same at length.
//
// In every mode a byte offset of video memory holds four pixels, one in each
// of four planes: pixel (x, y) of a page at offset base lies at
// base + y * ScrnLogicalByteWidth + x / 4, in plane x % 4. Rectangles are
// half-open (the end column and row are the first ones past them). Colours
// are palette indexes; only their low 8 bits count. No routine checks
// coordinates, clip limits or font ranges, and the library prints nothing.
#pragma once

#include <cstdint>

// ---- xmain: modes and screen geometry ----------------------------------------

// Screen state. x_set_mode clears all of it and sets it anew; the page and
// split-screen routines keep it up to date. Offsets are byte offsets into
// each plane of the 64 KiB window at A000h.
extern uint16_t CurrXMode;              // mode now set, 0-11
extern uint8_t InGraphics;              // 1 after x_set_mode succeeded, 0 after it failed
extern uint16_t ScrnPhysicalByteWidth;  // bytes in a visible row
extern uint16_t ScrnPhysicalPixelWidth; // visible width in pixels
extern uint16_t ScrnPhysicalHeight;     // visible height in rows
extern uint8_t ErrorValue;      // 1 when a split-screen or page routine refused, 0 when it worked
extern uint8_t SplitScrnActive; // 1 once x_set_splitscreen has run
extern uint16_t DoubleBufferActive;     // 1 once x_set_doublebuffer has run
extern uint16_t SplitScrnScanLine;      // row at which the split screen was set up
extern uint16_t SplitScrnVisibleHeight; // rows of the split-screen area now shown
extern uint16_t SplitScrnOffs;          // where to draw the split-screen area: always 0
extern uint16_t Page0_Offs;             // page 0: 0, or behind the split-screen area
extern uint16_t Page1_Offs;             // page 1 under double buffering, else Page0_Offs
extern uint16_t NonVisual_Offs;         // first free byte past the pages, for off-screen images
extern uint16_t ScrnLogicalByteWidth;   // bytes in a row of every page
extern uint16_t ScrnLogicalPixelWidth;  // 4 * ScrnLogicalByteWidth
extern uint16_t ScrnLogicalHeight;      // rows of a page
extern int16_t MaxScrollX;              // largest column at which the display may start
extern int16_t MaxScrollY;              // largest row at which the display may start
extern uint16_t VisiblePageIdx;         // 0 or 1: the page now shown
extern uint16_t PageAddrTable[2];       // VisiblePageOffs, HiddenPageOffs
inline uint16_t& VisiblePageOffs = PageAddrTable[0]; // the page shown
inline uint16_t& HiddenPageOffs = PageAddrTable[1];  // the page to draw on when double buffering
// The clip rectangle. Only the mouse cursor looks at it.
extern int16_t TopClip;              // top row
extern int16_t BottomClip;           // bottom row: no cursor row is drawn below it
extern int16_t LeftClip;             // left byte column (four pixels each)
extern int16_t RightClip;            // right byte column
extern uint16_t PhysicalStartByteX;  // byte column at which the display starts
extern uint16_t PhysicalStartPixelX; // column given to the last x_page_flip, or 0
extern uint16_t PhysicalStartY;      // row given to the last x_page_flip, or 0

// Sets mode 0-11 (see modex(3) for the sizes) with a logical screen
// logicalscrwidth pixels wide and clears video memory. A width below the
// mode's gives the mode's, others are rounded down to a multiple of 8 and
// cut to the widest whose page is still as tall as the screen.
// Returns the width set, or -1 for a bad mode (nothing else changes then).
int16_t x_set_mode(int16_t mode, int16_t logicalscrwidth);
// Reads and writes go to plane Plane % 4 alone, until the next routine sets
// its own mask.
void x_select_default_plane(uint8_t Plane);
// Clears video memory and goes back to 80 x 25 text; the variables stay.
void x_text_mode();
// Stores the clip rectangle, swapping ends given the wrong way round.
void x_set_cliprect(int16_t left, int16_t top, int16_t right, int16_t bottom);
// Waits for the start of the next vertical retrace.
void x_wait_vsync();

// Pages, panning and the split screen. The routines that can refuse set
// ErrorValue to 1 when they do and to 0 when they work. x and y are not
// checked against MaxScrollX and MaxScrollY.

// Keeps the rows from Line down as a band that shows offset SplitScrnOffs
// (0) and moves page 0 behind it. Once per mode, before x_set_doublebuffer.
void x_set_splitscreen(int16_t Line);
// Moves the split line below the screen, so that page 0 fills it; modes 0-4.
void x_hide_splitscreen();
// Moves the split line back to SplitScrnScanLine; modes 0-4.
void x_show_splitscreen();
// Moves the split line to ScanLine, not above where it was set up; modes 0-4.
void x_adjust_splitscreen(int16_t ScanLine);
// Makes two pages of PageHeight rows (at most half of what is left) behind
// the split-screen area; page 0 is shown. Returns the height used, 0 when
// double buffering was on already.
int16_t x_set_doublebuffer(int16_t PageHeight);
// With double buffering shows the hidden page from column x, row y and
// swaps VisiblePageOffs and HiddenPageOffs; without, pans page 0.
void x_page_flip(int16_t x, int16_t y);
// Starts the display at column x, row y of the page shown (smooth panning).
void x_set_start_addr(int16_t x, int16_t y);

// ---- xpal: palettes ----------------------------------------------------------------

// A DAC colour: red, green and blue, each 0-63.
struct _palstruc {
    uint8_t r, g, b;
};
// A palette held through a pointer to its entries.
typedef _palstruc* PAL_STRUC;

// Raw buffers hold entries only. Struc buffers start with the first colour
// and the count (a byte each, so at most 255 entries), then the entries.
// Colours wrap from 255 to 0. Writes of more than one entry start in a
// vertical retrace; none of these routines reports anything.

// Reads NumColors colours from StartColor into a struc buffer, header too.
void x_get_pal_struc(void* PalBuff, uint16_t NumColors, uint16_t StartColor);
// Reads NumColors colours from StartColor into a raw buffer.
void x_get_pal_raw(void* PalBuff, uint16_t NumColors, uint16_t StartColor);
// Writes a struc buffer's colours from the first colour in its header.
void x_put_pal_struc(const void* CompPalBuff);
// Stores StartColor as the buffer's first colour, then writes it.
void x_transpose_pal_struc(void* CompPalBuff, uint16_t StartColor);
// Writes NumColors colours of a raw buffer from StartColor; 0 does nothing.
void x_put_pal_raw(const void* PalBuff, uint16_t NumColors, uint16_t StartColor);
// Sets one colour at once, without waiting for a retrace.
void x_set_rgb(uint8_t ColorIndex, uint8_t R, uint8_t G, uint8_t B);
// Rotates a struc buffer's entries in memory by one place. Direction 0:
// each entry moves to the next place and the last one to the first; any
// other value: each moves to the place before and the first one to the last.
void x_rot_pal_struc(void* PalBuff, int16_t Direction);
// The same for NumColors entries of a raw buffer.
void x_rot_pal_raw(void* PalBuff, int16_t Direction, uint16_t NumColors);
// Copies a struc buffer with every value lowered by 127 - Intensity % 128
// (not below 0): 127 leaves it as it is, 64 and less make it black. Returns
// 0 exactly when the copy is all black.
uint16_t x_cpcontrast_pal_struc(const void* PalSrcBuff, void* PalDestBuff, uint8_t Intensity);
// Writes a struc buffer to the DAC darkened in the same way; the buffer
// does not change. A fade is a loop over Intensity.
void x_put_contrast_pal_struc(const void* CompPalBuff, uint8_t Intensity);

// ---- xrect: rectangles ---------------------------------------------------------------

// Fills columns StartX to EndX - 1 and rows StartY to EndY - 1 of the page at
// PageBase. Empty or inverted rectangles draw nothing; nothing is clipped.
void x_rect_fill(int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY, uint16_t PageBase,
                 uint16_t Color);
// The same with a 4 x 4 tile of colours (16 bytes, row by row), anchored to
// the page: pixel (x, y) takes Pattern[4 * (y % 4) + x % 4]. Uses the last
// four bytes of video memory (FFFCh-FFFFh) as its scratch area.
void x_rect_pattern(int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY, uint16_t PageBase,
                    const uint8_t* Pattern);
// Copies a rectangle between two images in video memory, SrcBitmapW and
// DestBitmapW pixels wide (multiples of 4). Each pixel keeps its plane, so
// the copy lands at column DestStartX rounded down to a multiple of 4, plus
// SrcStartX % 4. Source and destination must not overlap.
void x_cp_vid_rect(int16_t SrcStartX, int16_t SrcStartY, int16_t SrcEndX, int16_t SrcEndY,
                   int16_t DestStartX, int16_t DestStartY, uint16_t SrcPageBase,
                   uint16_t DestPageBase, int16_t SrcBitmapW, int16_t DestBitmapW);
// Moves a rectangle within the page at ScreenOffs, overlap allowed. The
// edges are inclusive and widened to whole bytes (four columns).
void x_shift_rect(int16_t SrcLeft, int16_t SrcTop, int16_t SrcRight, int16_t SrcBottom,
                  int16_t DestLeft, int16_t DestTop, uint16_t ScreenOffs);

// ---- xtext, xprintf: bitmap text ---------------------------------------------------------

// The current font, copied from one of the three by x_set_font.
extern uint8_t FontDriverActive; // 1 after x_text_init
extern uint8_t CharHeight;       // rows of a glyph
extern uint8_t CharWidth;        // advance in pixels; 0 when each glyph has its own
extern const uint8_t* FontPtr;   // first glyph
extern uint8_t FirstChar;        // character code of the first glyph
// The registered user font.
extern const uint8_t* UserFontPtr; // first glyph: the font data + 4
extern uint8_t UserChHeight;       // rows of a glyph
extern uint8_t UserChWidth;        // advance in pixels; 0: proportional
extern uint8_t UserFirstCh;        // character code of the first glyph
// The adapter's fonts, 256 glyphs each.
extern const uint8_t* F8x8Ptr;  // 8 x 8, font 0
extern const uint8_t* F8x14Ptr; // 8 x 14, font 1

// Finds the adapter's 8 x 8 and 8 x 14 fonts and makes the 8 x 8 current.
// Comes before any other text routine, in any mode.
void x_text_init();
// 0: the 8 x 8 font, 1: the 8 x 14 font, 2: the registered user font, any
// other value: the 8 x 8 font.
void x_set_font(uint16_t FontID);
// Registers a font of the program's own: the first character code, an
// unused byte, the height, the width (0: proportional), then each glyph's
// rows (bit 0 leftmost) and, when proportional, its advance width. The
// library keeps the address, not a copy. FontBytes: length of the font data,
// header included, so that codes past its last glyph draw nothing; 0 when the
// caller does not know it (then every code from the first one up to 255 is
// taken to have a glyph). Becomes current with the next x_set_font(2).
void x_register_userfont(const uint8_t* FontToRegister, uint16_t FontBytes = 0);
// Advance width of Chr in the current font.
uint8_t x_get_char_width(uint8_t Chr);
// Draws Chr with its top left corner at (X, Y) of the page at ScrnOffs, its
// set pixels in Color and nothing else. Returns its advance width.
uint8_t x_char_put(uint8_t Chr, int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t Color);
// Formats as printf does (at most 99 characters) and draws the text left to
// right from (X, Y). No line breaks: a '\n' is drawn as a glyph.
void x_printf(int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t Color, const char* Format, ...)
    __attribute__((format(printf, 5, 6)));
// The same, each character's cell (advance width x CharHeight) filled with
// BgColor first.
void x_bgprintf(int16_t X, int16_t Y, uint16_t ScrnOffs, uint16_t FgColor, uint16_t BgColor,
                const char* Format, ...) __attribute__((format(printf, 6, 7)));

// ---- xdetect: hardware detection -----------------------------------------------------------

// Filled by x_mousedriver when it finds a driver.
extern uint16_t MouseButtonCount; // 0 until a driver is found
extern uint16_t MouseVersion;     // major version in the high byte
extern uint8_t MouseType;         // as the driver reports it
extern uint8_t MouseIRQ;          // the driver's interrupt line

// 0 none, 1 MDA, 2 CGA (and anything unknown), 3 EGA mono, 4 EGA colour,
// 5 VGA mono, 6 VGA colour, 7 MCGA mono, 8 MCGA colour.
uint16_t x_graphics_card();
// 0 8086/8088, 1 80186/80188, 2 80286, 3 80386 or later.
uint16_t x_processor();
// 1 when a numeric coprocessor is present.
uint16_t x_coprocessor();
// 1 when a mouse driver answers (it is reset); 0 otherwise.
uint16_t x_mousedriver();

// ---- xmouse: the library's mouse cursor ------------------------------------------------------

// The driver calls the library's handler at interrupt time; it stores the
// buttons and the position here and, while the cursor is shown and not
// frozen, moves the cursor at the next vertical retrace. While the program
// draws, the cursor is hidden or frozen: the handler reprograms the Map Mask
// and the Bit Mask and does not put them back. Hide it to draw where it is.
extern uint16_t MouseInstalled;             // 1 from x_mouse_init until x_mouse_remove
extern uint16_t MouseHidden;                // 1 while the cursor is off the screen
extern volatile uint16_t MouseButtonStatus; // bit 0 left, bit 1 right, bit 2 middle
extern volatile int16_t MouseX;             // cursor column, 0 to the screen width
extern volatile int16_t MouseY;             // cursor row, 0 to the screen height
extern uint8_t MouseFrozen; // set to 1 to keep the cursor still while tracking goes on
extern uint8_t MouseColor;  // the cursor's colour, taken at its next drawing

// Installs the handler and the default arrow (colour 15), hidden. Needs a
// mode set first: its 42-byte save area comes from NonVisual_Offs, which it
// moves on. Returns 1, or 0 when no mouse driver answers (then the cursor
// routines do nothing).
uint16_t x_mouse_init();
// A shape of 14 rows of 8 pixels, bit 0 leftmost, drawn in MouseColor.
void x_define_mouse_cursor(const uint8_t* MouseDef, uint8_t MouseColor);
// Shows the cursor where the mouse last was. Not counted: a second call
// does nothing, and one x_hide_mouse undoes any number of them.
void x_show_mouse();
// Takes the cursor off the screen, putting back what was under it.
void x_hide_mouse();
// Asks the driver where the mouse is and redraws the cursor on the page now
// visible: the call to make after x_page_flip, or the cursor stays on the
// page that was flipped away until the mouse moves.
void x_update_mouse();
// Moves the driver's idea of the position; MouseX and MouseY follow at its
// next report.
void x_position_mouse(int16_t X, int16_t Y);
// Hides the cursor and stops the handler.
void x_mouse_remove();
// Draws the shape at (X, Y) of the page at ScrnOffs, saving nothing. Rows
// above TopClip and below the BottomClip variable are left out.
void x_put_cursor(int16_t X, int16_t Y, int16_t TopClip, int16_t BottomClip, uint16_t ScrnOffs);
