// ggrtoppm: a GGR picture as a PPM image on standard output, in the colours
// of a PGR palette, written through libnetpbm as the netpbm tools write.
#include "ggr.h"
#include "host_tool.h"
#include "palconv_formats.h"

#include <cstring>
#include <pam.h>
#include <string>
#include <vector>

static const char USAGE[] = "ggrtoppm [-exact] [-plain] ggrfile [pgrfile]";
static const char ABOUT[] =
    "Writes a GGR picture as a PPM image on standard output, in the colours of\n"
    "a PGR palette (default: the picture's name with .pgr). \"-\" reads the\n"
    "picture from standard input.\n"
    "  -exact   maxval 63: the DAC values themselves (default: maxval 255)\n"
    "  -plain   plain (text) PPM\n";

static const ToolOption OPTIONS[] = {{"exact", false}, {"plain", false}};

// The picture's codes are read as a stream, block by block (a pipe cannot
// seek); a count byte at the end of a block waits for the next one.
static void read_ggr(const std::string& path, uint8_t* picture) {
    // The header is compared whole, so one differing byte among its 30 is enough to refuse the
    // file. tool_fail does not return, so the decoding below is reached only with the magic
    // matched and the stream at offset 30.
    FILE* f = tool_open_input(path);
    uint8_t header[GGR_HEADER_SIZE];
    if (fread(header, 1, GGR_HEADER_SIZE, f) != GGR_HEADER_SIZE ||
        std::memcmp(header, GGR_MAGIC, GGR_HEADER_SIZE) != 0) {
        // A short fread can mean either a read error or a file under 30 bytes; only ferror tells
        // them apart, so it is asked first.
        if (ferror(f))
            tool_fail("cannot read %s", tool_input_label(path).c_str());
        tool_fail("%s is not a GGR picture", tool_input_label(path).c_str());
    }
    std::memset(picture, 0, PIC_SIZE); // what a short picture does not reach shows colour 0
    // The extra byte leaves room for the one carried over in front of a full 16384 new ones.
    uint8_t block[16384 + 1];
    size_t carried = 0, at = 0;
    while (at < PIC_SIZE) {
        size_t got = fread(block + carried, 1, sizeof block - carried, f);
        if (got == 0)
            break;
        size_t length = carried + got;
        // Take a block of 16385 bytes of which 16384 are used: carried becomes 1, block[16384]
        // moves to block[0], and the next fread fills from block + 1. Only one byte is moved, so
        // this depends on the decoder leaving at most one byte over while the picture is still
        // unfinished.
        size_t used = rle_decode(block, length, picture, at, PIC_SIZE);
        carried = length - used;
        if (carried)
            block[0] = block[used];
    }
    // The loop also stops on a failed read, which returns 0 just as the end of the stream does.
    if (ferror(f))
        tool_fail("cannot read %s", tool_input_label(path).c_str());
    if (f != stdin)
        fclose(f);
}

int main(int argc, char** argv) {
    tool_start("ggrtoppm", NETPBM_BUILT_ON);
    pm_init("ggrtoppm", 0);
    bool exact = false, plain = false;
    std::vector<std::string> names;
    for (const ToolWord& w : tool_words(argc, argv, OPTIONS, 2, USAGE, ABOUT)) {
        if (!w.is_option)
            names.push_back(w.value);
        else if (std::strcmp(w.option->name, "exact") == 0)
            exact = true;
        else
            plain = true;
    }
    if (names.empty() || names.size() > 2)
        tool_fail("needs a GGR picture and, if you like, its palette (usage: %s)", USAGE);
    const std::string& picture_name = names[0];
    std::string palette_name;
    if (names.size() == 2)
        palette_name = names[1];
    else if (picture_name == "-")
        tool_fail("the palette must be named when the picture comes from standard input");
    else
        palette_name = tool_find_like_dos(tool_replace_extension(picture_name, ".pgr"));
    // Standard input can be read through only once, so it can serve just one of the two files.
    if (picture_name == "-" && palette_name == "-")
        tool_fail("the picture and the palette cannot both come from standard input");

    // Both inputs are read and checked before anything goes out.
    std::vector<uint8_t> picture(PIC_SIZE);
    read_ggr(picture_name, picture.data());
    std::vector<uint8_t> pgr = tool_read_file(palette_name, 1 << 20);
    PalData pal;
    std::string error;
    if (!pal_read_pgr(pgr.data(), pgr.size(), pal, error))
        tool_fail("%s: %s", tool_input_label(palette_name).c_str(), error.c_str());

    // libnetpbm reads size and len to learn how much of the structure the caller has filled in;
    // len reaches to tuple_type, the last field set here. Width and depth must be set before
    // pnm_allocpamrow, which sizes the row by them.
    struct pam out;
    std::memset(&out, 0, sizeof out);
    out.size = sizeof out;
    out.len = PAM_STRUCT_SIZE(tuple_type);
    out.file = stdout;
    out.format = PPM_FORMAT;
    out.plainformat = plain;
    out.width = PIC_WIDTH;
    out.height = PIC_HEIGHT;
    out.depth = 3;
    out.maxval = exact ? 63 : 255;
    out.bytes_per_sample = 1;
    std::strcpy(out.tuple_type, PAM_PPM_TUPLETYPE);
    pnm_writepaminit(&out);
    tuple* row = pnm_allocpamrow(&out);
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        for (int x = 0; x < PIC_WIDTH; ++x) {
            // Three bytes a colour: pixel value 5 takes bytes 15 to 17, and the highest value,
            // 255, ends at byte 767.
            const uint8_t* c = &pal.rgb[picture[static_cast<size_t>(y) * PIC_WIDTH + x] * 3];
            for (int k = 0; k < 3; ++k)
                row[x][k] = exact ? c[k] : pal_to8(c[k]);
        }
        pnm_writepamrow(&out, row);
    }
    pnm_freepamrow(row);
    // Output is buffered, so a full disk may show only at this flush.
    if (fflush(stdout) != 0 || ferror(stdout))
        tool_fail("cannot write to standard output: %s", strerror(errno));
    return 0;
}
