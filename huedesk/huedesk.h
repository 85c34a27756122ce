// HUEDESK, the palette utility: finds and reads a palette file, shows its 256
// entries as a 16 x 16 grid of numbered cells on a 376 x 564 Mode X screen,
// sorts and rearranges them, and writes the rearranged palette with a file of
// the differences. All state is module-level, as the screen loop and the file
// routines share it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace huedesk {

constexpr int16_t ENTRIES = 256;
constexpr uint16_t PALETTE_BYTES = 768;

// ---- Files ---------------------------------------------------------------------

// Names are held whole, however long the command line makes them.
extern std::string filenamewild; // the file pattern, ".PAL" added when it has no extension
extern std::string filenamein;   // the palette file read
extern std::string filenameout;  // the new palette file
extern std::string filenamedif;  // the difference file
extern std::string drive;        // "D:" or empty
extern std::string dir;          // with its trailing separator, or empty
extern std::string name;         // base name of the file found
extern std::string ext;          // with its dot: of the pattern, then of the file found
extern std::string newname;      // base name of both output files

extern uint8_t* p;             // the whole palette file; the loaded palette is its first 768 bytes
extern int16_t index[ENTRIES]; // index[k]: entry number shown in cell k, written at position k
extern const char* intro[9];   // help text lines, ended by null pointers
extern const uint8_t* newfnt;  // the registered user font

// Prints the usage text and ends the program with status 0.
[[noreturn]] void syntax();

// Staged copies through a 100-byte buffer; size * n is taken in 16 bits.
void farfread(void* destptr, uint16_t size, uint16_t n, FILE* fp);
void farfwrite(const void* srcptr, uint16_t size, uint16_t n, FILE* fp);

// Fills drive, dir, name, ext and the three file names from filenamewild
// (adding ".PAL" to it when it has no extension). -1 when no ordinary file
// matches, 0 otherwise.
int16_t make_filenames();

// Reads filenamein into a fresh heap buffer: the whole file when it is shorter
// than 32768 bytes, else its first 768 bytes. Null when the file cannot be
// opened, is shorter than 768 bytes or the buffer cannot be had.
uint8_t* read_palfile();

// index[k] = k: the loaded order.
void reset_index();

// Writes the new palette (filenameout) and the difference file (filenamedif)
// from p and index, so that the two on disk always agree. Silent on failure.
void write_outfiles();

// Registers the embedded font with the text routines and selects it.
void load_user_fonts();

// ---- Screen and commands ------------------------------------------------------------

extern int32_t brightness[ENTRIES];   // red^2 + green^2 + blue^2
extern int32_t color_order[ENTRIES];  // red * 65536 + green * 256 + blue
extern uint8_t reverse_text[ENTRIES]; // 1: number drawn in the dark colour
extern uint16_t currvalue;
extern uint16_t minpal;
extern int16_t minpalid; // darkest entry: the background
extern uint16_t maxpal;
extern int16_t maxpalid; // brightest entry: text and cursor

// Sort keys, extreme entries and text colours of the loaded palette at p.
void compute_keys();

// Comparisons for qsort over index: the entry that a names first when negative.
int brightcompare(const void* a, const void* b);
int ordercompare(const void* a, const void* b);

// Grid cell (0-255) at a screen position, or -1 outside the grid.
int16_t which_cell(int16_t x, int16_t y);

// Acts on the upper-case form of a command character (B, C, O, W; anything
// else leaves index as it is) and returns that upper-case form.
uint8_t apply_command(uint8_t ch);

void draw_grid();
void draw_screen();

// The whole program: command line, files, screen, command loop, exit.
int run(int argc, char** argv);

} // namespace huedesk
