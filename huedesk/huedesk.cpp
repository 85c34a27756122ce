#include "huedesk.h"

#include "fontdat.h"
#include "modex.h"
#include "pc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace huedesk {

std::string filenamewild;
std::string filenamein;
std::string filenameout;
std::string filenamedif;
std::string drive;
std::string dir;
std::string name;
std::string ext;
std::string newname;

uint8_t* p = nullptr;
int16_t index[ENTRIES];
const uint8_t* newfnt = nullptr;

const char* intro[9] = {
    "This program is a simple palette manipulation and display program.\n",
    "As well a displaying the pallete it has several sort and move     \n",
    "Options for palette entries. Palette entries can be moved using   \n",
    "the mouse.. Just click and drag. A new palette may be written to  \n",
    "disk along with a \".DIF\" file which contains the differences in \n",
    "palette entries between the original and new file which could be  \n",
    "used to modify existing bitmaps.\n",
    nullptr,
    nullptr,
};

int32_t brightness[ENTRIES];
int32_t color_order[ENTRIES];
uint8_t reverse_text[ENTRIES];
uint16_t currvalue = 0;
uint16_t minpal = 32767;
int16_t minpalid = 0;
uint16_t maxpal = 0;
int16_t maxpalid = 0;

namespace {

constexpr uint16_t STAGE_BYTES = 100;
// Lengths from here on do not fit the 16-bit file length; such files are read
// only as far as the palette goes.
constexpr long LONGEST_WHOLE_FILE = 32767;

constexpr int16_t GRID_SIDE = 16;
constexpr int16_t CELL_PITCH_X = 23;
constexpr int16_t CELL_PITCH_Y = 29;
constexpr int16_t CELL_WIDTH = 22;
constexpr int16_t CELL_HEIGHT = 28;
constexpr int16_t GRID_TOP = 18;
constexpr int16_t GRID_RIGHT = GRID_SIDE * CELL_PITCH_X - 1;             // 367
constexpr int16_t GRID_BOTTOM = GRID_TOP + GRID_SIDE * CELL_PITCH_Y - 1; // 481

// Background rectangle (the last column and row keep colour 0), the band
// cleared before the grid is redrawn, and the two lines of commands.
constexpr int16_t BACKGROUND_RIGHT = 375;
constexpr int16_t BACKGROUND_BOTTOM = 563;
constexpr int16_t GRID_BAND_TOP = 16;
constexpr int16_t GRID_BAND_BOTTOM = 500;
constexpr int16_t COMMANDS_Y = 507;
constexpr int16_t MORE_COMMANDS_Y = 519;

constexpr int16_t SCREEN_MODE = 11; // 376 x 564
constexpr int16_t LOGICAL_WIDTH = 94;
constexpr uint16_t VISIBLE_PAGE = 0;
constexpr uint16_t ROM_FONT_8X14 = 1;
constexpr uint16_t USER_FONT = 2;
constexpr int16_t ROM_FONT_WIDTH = 8;

// What a finished drag puts into the command character: no command.
constexpr uint8_t NO_COMMAND = 0;

// fnsplit into strings; each part can be as long as the whole path.
void split_path(const std::string& path, std::string* drive_part, std::string* dir_part,
                std::string* name_part, std::string* ext_part) {
    const size_t room = path.size() + 1;
    std::vector<char> d(room), di(room), n(room), e(room);
    fnsplit(path.c_str(), d.data(), di.data(), n.data(), e.data());
    if (drive_part)
        *drive_part = d.data();
    if (dir_part)
        *dir_part = di.data();
    if (name_part)
        *name_part = n.data();
    if (ext_part)
        *ext_part = e.data();
}

std::string merge_path(const std::string& drive_part, const std::string& dir_part,
                       const std::string& name_part, const std::string& ext_part) {
    std::vector<char> path(drive_part.size() + dir_part.size() + name_part.size() +
                           ext_part.size() + 1);
    fnmerge(path.data(), drive_part.c_str(), dir_part.c_str(), name_part.c_str(), ext_part.c_str());
    return path.data();
}

uint16_t component_sum(int16_t entry) {
    const uint8_t* rgb = p + 3 * entry;
    return static_cast<uint16_t>(rgb[0] + rgb[1] + rgb[2]);
}

int16_t entry_named(const void* element) {
    return *static_cast<const int16_t*>(element);
}

void print_title() {
    // Cut at the right edge: text is not clipped and would run on into the
    // next lines of video memory.
    const std::string title = name + ext;
    const int fits = ScrnLogicalPixelWidth / ROM_FONT_WIDTH;
    x_printf(0, 0, VISIBLE_PAGE, static_cast<uint16_t>(maxpalid), "%.*s", fits, title.c_str());
}

} // namespace

[[noreturn]] void syntax() {
    std::fputs("\n HUEDESK <pal filespec> \n\n", stdout);
    for (int i = 0; i < 9 && intro[i] != nullptr; ++i)
        std::fputs(intro[i], stdout);
    std::exit(0);
}

void farfread(void* destptr, uint16_t size, uint16_t n, FILE* fp) {
    static uint8_t stage[STAGE_BYTES];
    uint8_t* dest = static_cast<uint8_t*>(destptr);
    uint16_t count = static_cast<uint16_t>(size * n);
    while (count >= STAGE_BYTES) {
        // Only what arrived is copied: a short read leaves the destination as
        // it was instead of repeating stale staging bytes.
        const size_t got = std::fread(stage, 1, STAGE_BYTES, fp);
        std::memcpy(dest, stage, got);
        dest += STAGE_BYTES;
        count = static_cast<uint16_t>(count - STAGE_BYTES);
    }
    if (count != 0) {
        const size_t got = std::fread(stage, 1, count, fp);
        std::memcpy(dest, stage, got);
    }
}

void farfwrite(const void* srcptr, uint16_t size, uint16_t n, FILE* fp) {
    static uint8_t stage[STAGE_BYTES];
    const uint8_t* src = static_cast<const uint8_t*>(srcptr);
    uint16_t count = static_cast<uint16_t>(size * n);
    while (count >= STAGE_BYTES) {
        std::memcpy(stage, src, STAGE_BYTES);
        std::fwrite(stage, STAGE_BYTES, 1, fp);
        src += STAGE_BYTES;
        count = static_cast<uint16_t>(count - STAGE_BYTES);
    }
    if (count != 0) {
        std::memcpy(stage, src, count);
        std::fwrite(stage, count, 1, fp);
    }
}

int16_t make_filenames() {
    split_path(filenamewild, &drive, &dir, nullptr, &ext);
    if (ext.empty())
        filenamewild += ".PAL";

    ffblk ffb;
    if (findfirst(filenamewild.c_str(), &ffb, 0) != 0)
        return -1;
    ffb.ff_name[sizeof ffb.ff_name - 1] = '\0';
    // The name found carries no path: split it at its last dot only, so that
    // a host name such as "a:b.pal" is not taken for a drive and a name.
    const std::string found = ffb.ff_name;
    const size_t dot = found.rfind('.');
    name = found.substr(0, dot);
    ext = dot == std::string::npos ? "" : found.substr(dot);

    newname = "NEWPAL";
    filenamein = merge_path(drive, dir, name, ext);
    filenameout = merge_path(drive, dir, newname, ext);
    filenamedif = merge_path(drive, dir, newname, ".dif");
    return 0;
}

uint8_t* read_palfile() {
    FILE* f = dos_fopen(filenamein.c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (length < PALETTE_BYTES) {
        std::fclose(f);
        return nullptr;
    }
    const int16_t infilesize =
        static_cast<int16_t>(length <= LONGEST_WHOLE_FILE ? length : PALETTE_BYTES);
    // Zeroed, so that a read that delivers less leaves defined bytes behind.
    uint8_t* buff = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(infilesize), 1));
    if (buff == nullptr) {
        std::fclose(f);
        return nullptr;
    }
    farfread(buff, static_cast<uint16_t>(infilesize), 1, f);
    std::fclose(f);
    return buff;
}

void reset_index() {
    for (int16_t k = 0; k < ENTRIES; ++k)
        index[k] = k;
}

namespace {

// Whether the difference file of the folder can be taken away: there is
// none, or it is not read-only.
bool old_difference_file_removable() {
    ffblk ffb;
    return findfirst(filenamedif.c_str(), &ffb, 0) != 0 || (ffb.ff_attrib & FA_RDONLY) == 0;
}

} // namespace

// The new palette and the difference file always describe one arrangement:
// the old difference file goes before the new palette lands, the new one
// after it, all under the lock on the difference file's name. At every
// moment the folder holds an agreeing pair, or a palette alone. The new
// palette is on disk before the old difference file goes, so a write that
// fails leaves the previous pair whole, or at worst the new palette alone.
void write_outfiles() {
    if (dos_lock(filenamedif.c_str()) != 0)
        return; // another write holds the pair: this one fails
    // A read-only difference file would stay beside a palette it does not
    // fit: then nothing is written.
    FILE* file = old_difference_file_removable() ? dos_fopen(filenameout.c_str(), "wb") : nullptr;
    if (file == nullptr) {
        dos_unlock(filenamedif.c_str());
        return;
    }
    for (int16_t k = 0; k < ENTRIES; ++k)
        farfwrite(p + 3 * index[k], 3, 1, file);
    // Written in full and committed to disk before anything is removed; a
    // failed write throws the new palette away as it closes.
    if (dos_commit(file) != 0 || std::ferror(file)) {
        std::fclose(file);
        dos_unlock(filenamedif.c_str());
        return;
    }
    dos_remove(filenamedif.c_str());
    // The file is in place only once it closes; without the new palette a
    // new difference file would describe an arrangement that is not there.
    if (std::fclose(file) == 0) {
        file = dos_fopen(filenamedif.c_str(), "wt");
        if (file != nullptr) {
            for (int16_t k = 0; k < ENTRIES; ++k)
                if (index[k] != k)
                    std::fprintf(file, "%d %d\n", k, index[k]);
            std::fclose(file);
        }
    }
    dos_unlock(filenamedif.c_str());
}

void load_user_fonts() {
    newfnt = fontdat.data();
    x_text_init();
    x_register_userfont(newfnt, FONTDAT_BYTES);
    x_set_font(USER_FONT);
}

void compute_keys() {
    minpal = 32767;
    minpalid = 0;
    maxpal = 0;
    maxpalid = 0;
    for (int16_t e = 0; e < ENTRIES; ++e) {
        const int32_t red = p[3 * e], green = p[3 * e + 1], blue = p[3 * e + 2];
        currvalue = component_sum(e);
        brightness[e] = red * red + green * green + blue * blue;
        color_order[e] = red * 65536 + green * 256 + blue;
        if (currvalue < minpal) {
            minpal = currvalue;
            minpalid = e;
        }
        if (currvalue > maxpal) {
            maxpal = currvalue;
            maxpalid = e;
        }
    }
    for (int16_t e = 0; e < ENTRIES; ++e) {
        currvalue = component_sum(e);
        reverse_text[e] = currvalue >= maxpal / 2 ? 1 : 0;
    }
}

int brightcompare(const void* a, const void* b) {
    return brightness[entry_named(b)] - brightness[entry_named(a)];
}

int ordercompare(const void* a, const void* b) {
    const int32_t key_a = color_order[entry_named(a)];
    const int32_t key_b = color_order[entry_named(b)];
    if (key_a > key_b)
        return -1;
    if (key_a < key_b)
        return 1;
    return 0;
}

int16_t which_cell(int16_t x, int16_t y) {
    if (x < 0 || x > GRID_RIGHT)
        return -1;
    if (y < GRID_TOP || y > GRID_BOTTOM)
        return -1;
    return static_cast<int16_t>(x / CELL_PITCH_X + GRID_SIDE * ((y - GRID_TOP) / CELL_PITCH_Y));
}

uint8_t apply_command(uint8_t ch) {
    const uint8_t command = static_cast<uint8_t>(std::toupper(ch));
    switch (command) {
    case 'B':
        std::qsort(index, ENTRIES, sizeof index[0], brightcompare);
        break;
    case 'C':
        std::qsort(index, ENTRIES, sizeof index[0], ordercompare);
        break;
    case 'O':
        reset_index();
        break;
    case 'W':
        write_outfiles();
        break;
    default:
        break;
    }
    return command;
}

void draw_grid() {
    for (int16_t r = 0; r < GRID_SIDE; ++r) {
        for (int16_t c = 0; c < GRID_SIDE; ++c) {
            const int16_t k = static_cast<int16_t>(GRID_SIDE * r + c);
            const int16_t x = static_cast<int16_t>(CELL_PITCH_X * c);
            const int16_t y = static_cast<int16_t>(CELL_PITCH_Y * r + GRID_TOP);
            const int16_t entry = index[k];
            x_rect_fill(x, y, static_cast<int16_t>(x + CELL_WIDTH),
                        static_cast<int16_t>(y + CELL_HEIGHT), VISIBLE_PAGE,
                        static_cast<uint16_t>(entry));
            const int16_t text = reverse_text[entry] == 1 ? minpalid : maxpalid;
            x_printf(x, y, VISIBLE_PAGE, static_cast<uint16_t>(text), "%d", entry);
        }
    }
}

void draw_screen() {
    x_rect_fill(0, 0, BACKGROUND_RIGHT, BACKGROUND_BOTTOM, VISIBLE_PAGE,
                static_cast<uint16_t>(minpalid));
    x_set_font(ROM_FONT_8X14);
    print_title();
    x_set_font(USER_FONT);
    draw_grid();
    x_set_font(ROM_FONT_8X14);
    x_printf(0, COMMANDS_Y, VISIBLE_PAGE, static_cast<uint16_t>(maxpalid),
             "Sort by B)rightness C)olor or O)riginal order");
    x_printf(0, MORE_COMMANDS_Y, VISIBLE_PAGE, static_cast<uint16_t>(maxpalid),
             "W)rite new pal and difference file Q)uit");
}

namespace {

bool left_button_down() {
    return (MouseButtonStatus & 1) != 0;
}

// Waits for a key or a left-button drag and returns the command character; a
// drag has already exchanged its two cells and returns NO_COMMAND.
uint8_t next_command() {
    // kbhit is the waiting point of this loop: whatever input arrives there
    // is seen by the button test right after it, so a drag starts where the
    // button went down.
    for (;;) {
        if (kbhit())
            return static_cast<uint8_t>(getch());
        if (left_button_down())
            break;
    }
    const int16_t x0 = MouseX, y0 = MouseY;
    while (left_button_down())
        idle();
    const int16_t x1 = MouseX, y1 = MouseY;
    const int16_t idx0 = which_cell(x0, y0);
    if (idx0 != -1) {
        const int16_t idx1 = which_cell(x1, y1);
        if (idx1 != -1) {
            const int16_t moved = index[idx0];
            index[idx0] = index[idx1];
            index[idx1] = moved;
        }
    }
    return NO_COMMAND;
}

void command_loop() {
    for (;;) {
        const uint8_t ch = next_command();
        x_hide_mouse();
        const uint8_t command = apply_command(ch);
        if (command == 'Q')
            return;
        if (command != 'W') {
            x_rect_fill(0, GRID_BAND_TOP, BACKGROUND_RIGHT, GRID_BAND_BOTTOM, VISIBLE_PAGE,
                        static_cast<uint16_t>(minpalid));
            x_set_font(USER_FONT);
            draw_grid();
        }
        x_show_mouse();
    }
}

void palette_screen(uint8_t* buff) {
    x_set_mode(SCREEN_MODE, LOGICAL_WIDTH);
    x_text_init();
    load_user_fonts();
    x_mouse_init();
    x_set_font(USER_FONT);
    x_put_pal_raw(buff, ENTRIES, 0);
    p = buff;
    compute_keys();
    draw_screen();
    // Set before the cursor is first drawn, so that it never shows in the
    // colour the mouse set-up chose, which this palette may hide.
    MouseColor = static_cast<uint8_t>(maxpalid);
    x_show_mouse();

    command_loop();

    x_mouse_remove();
    x_text_mode();
    std::free(p);
    p = nullptr;
}

} // namespace

int run(int argc, char** argv) {
    if (argc < 2)
        syntax();
    const char* spec = argv[1];
    if (std::strcmp(argv[1], "-g") == 0) {
        if (argc < 3)
            syntax();
        spec = argv[2];
    }
    filenamewild = spec;

    if (make_filenames() != 0)
        return 0;
    uint8_t* buff = read_palfile();
    if (buff == nullptr)
        return 0;
    reset_index();
    palette_screen(buff);
    return 0;
}

} // namespace huedesk
