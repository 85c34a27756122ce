// ppmtoggr: a 320 x 200 netpbm image (any PNM or PAM, read through
// libnetpbm) as a GGR picture and, beside it, its PGR palette.
#include "ggr.h"
#include "host_tool.h"
#include "palconv_formats.h"

#include <cstring>
#include <pam.h>
#include <string>
#include <vector>

// Turns each pixel into a 6-bit colour and looks it up in one table, entry_of, which gives its
// palette entry. With -palette the table is filled beforehand and a colour absent from it is an
// error; otherwise it starts empty and each new colour takes the next free entry. The finished
// picture is then encoded, and both outputs are staged before the one commit.
static const char USAGE[] = "ppmtoggr [-palette pgrfile] [ppmfile] ggrfile";
static const char ABOUT[] =
    "Reads a 320 x 200 image (standard input when no file is named, or \"-\")\n"
    "and writes the GGR picture ggrfile (.ggr added when it has no extension)\n"
    "and beside it its palette, the same name with .pgr.\n"
    "  -palette pgrfile   keep this palette: each pixel takes the entry of\n"
    "                     exactly its colour\n";

static const ToolOption OPTIONS[] = {{"palette", true}};

constexpr int COLOUR_KEYS = 64 * 64 * 64;

// Packs three 6-bit components into an 18-bit index for entry_of: 1,2,3 gives 4096 + 128 + 3 =
// 4227. Each component must be 0-63; then the largest key is 262143, the table's last element.
static int colour_key(const uint8_t* c) {
    return c[0] << 12 | c[1] << 6 | c[2];
}

int main(int argc, char** argv) {
    tool_start("ppmtoggr", NETPBM_BUILT_ON);
    pm_init("ppmtoggr", 0);
    std::string palette_name;
    std::vector<std::string> names;
    for (const ToolWord& w : tool_words(argc, argv, OPTIONS, 1, USAGE, ABOUT)) {
        if (w.is_option)
            palette_name = w.value;
        else
            names.push_back(w.value);
    }
    if (names.empty() || names.size() > 2)
        tool_fail("needs the name of the GGR picture to write (usage: %s)", USAGE);
    // A single name is the output, so the image then comes from standard input.
    std::string image_name = names.size() == 2 ? names[0] : "-";
    std::string ggr_name = names.back();
    if (ggr_name == "-")
        tool_fail("the picture needs a file name, as its palette is written beside it");
    if (tool_extension(ggr_name).empty())
        ggr_name += ".ggr";
    std::string pgr_name = tool_replace_extension(ggr_name, ".pgr");
    // Happens when the picture was itself named with .pgr; one output would replace the other.
    if (pgr_name == ggr_name)
        tool_fail("'%s' would be both the picture and its palette", ggr_name.c_str());

    // Entry of each 6-bit colour, -1 for none.
    std::vector<int16_t> entry_of(COLOUR_KEYS, -1);
    // Entries that no colour takes stay zero, that is black.
    uint8_t palette[PAL_SIZE] = {};
    int colours = 0;
    if (!palette_name.empty()) {
        if (palette_name == "-" && image_name == "-")
            tool_fail("the image and the palette cannot both come from standard input");
        std::vector<uint8_t> pgr = tool_read_file(palette_name, 1 << 20);
        PalData pal;
        std::string error;
        if (!pal_read_pgr(pgr.data(), pgr.size(), pal, error))
            tool_fail("%s: %s", tool_input_label(palette_name).c_str(), error.c_str());
        std::memcpy(palette, pal.rgb, PAL_SIZE);
        for (int i = 255; i >= 0; --i) // the lowest entry of a repeated colour wins
            entry_of[colour_key(&palette[i * 3])] = static_cast<int16_t>(i);
    }

    FILE* f = tool_open_input(image_name);
    struct pam in;
    pnm_readpaminit(f, &in, PAM_STRUCT_SIZE(tuple_type));
    // The picture buffer and the loops below have fixed dimensions, so this must hold before any
    // row is read.
    if (in.width != PIC_WIDTH || in.height != PIC_HEIGHT)
        tool_fail("the image is %d x %d, a GGR picture is 320 x 200: make it that size "
                  "first with pamscale or pamcut",
                  in.width, in.height);
    // Samples to 6 bits as huegrab takes a PCX palette: 8-bit values shifted
    // right by two, other maxvals scaled to 0-255 first, maxval 63 as it is.
    std::vector<uint8_t> to6(in.maxval + 1);
    // One table entry for each possible sample, so the pixel loop does no division. Half of maxval
    // is added to round to nearest: with maxval 15, sample 7 gives (1785 + 7) / 15 = 119, which
    // becomes 29 at 6 bits.
    for (unsigned v = 0; v <= in.maxval; ++v) {
        if (in.maxval == 63)
            to6[v] = static_cast<uint8_t>(v);
        else
            to6[v] = pal_to6(static_cast<uint8_t>((v * 255 + in.maxval / 2) / in.maxval));
    }
    // Plane 0 then serves for all three components; a second plane is ignored, as is a fourth in a
    // colour image.
    bool grey = in.depth < 3; // PBM, PGM and grey PAM
    std::vector<uint8_t> picture(PIC_SIZE);
    tuple* row = pnm_allocpamrow(&in);
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        pnm_readpamrow(&in, row);
        for (int x = 0; x < PIC_WIDTH; ++x) {
            uint8_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = to6[row[x][grey ? 0 : k]];
            // A reference, so that the number given to a new colour below lands in the table and
            // later pixels find it.
            int16_t& entry = entry_of[colour_key(c)];
            if (entry < 0) {
                if (!palette_name.empty())
                    tool_fail("the colour %d,%d,%d (6-bit) of the pixel at column %d, row %d is "
                              "not in the palette %s",
                              c[0], c[1], c[2], x, y, tool_input_label(palette_name).c_str());
                // Tested before the store: the 256th colour fills bytes 765-767, the last of the
                // palette.
                if (colours == 256)
                    tool_fail("the image has more than 256 colours at 6 bits a component; "
                              "reduce them first with 'pnmquant 256', or map them to a "
                              "palette with 'pnmremap'");
                // Entries are numbered in order of first appearance, left to right from the top
                // row.
                std::memcpy(&palette[colours * 3], c, 3);
                entry = static_cast<int16_t>(colours++);
            }
            picture[static_cast<size_t>(y) * PIC_WIDTH + x] = static_cast<uint8_t>(entry);
        }
    }
    pnm_freepamrow(row);
    if (f != stdin)
        fclose(f);

    std::vector<uint8_t> file(GGR_HEADER_SIZE + GGR_MAX_STREAM);
    std::memcpy(file.data(), GGR_MAGIC, GGR_HEADER_SIZE);
    // The encoder runs before the resize, while the buffer still has its full room, and its result
    // then cuts the file to length.
    file.resize(GGR_HEADER_SIZE + ggr_encode(picture.data(), file.data() + GGR_HEADER_SIZE));
    // Both complete on disk before either replaces a file; the palette first.
    tool_stage(pgr_name, palette, PAL_SIZE);
    tool_stage(ggr_name, file.data(), file.size());
    tool_commit();
    return 0;
}
