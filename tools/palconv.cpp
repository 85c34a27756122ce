// palconv: a palette from one format to another, between the kit's PGR files
// and the palette files of GIMP, Aseprite, Paint Shop Pro, Photoshop and
// Lospec.
#include "host_tool.h"
#include "palconv_formats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

static const char USAGE[] = "palconv [-f FORMAT] [-strip] infile outfile";

// The help text, its lists of formats from the table.
static std::string about() {
    // Gathers the labels of the formats that have no writer, so the sentence on input-only formats
    // follows the table. With the table as it stands it reads "it may also be a 256-colour PCX
    // image".
    std::string inputs;
    for (const PalFormatInfo& f : pal_formats)
        if (!f.write)
            inputs += std::string(inputs.empty() ? "" : ", ") + f.label;
    return "Converts a palette. The input's format is recognised by its content, or\n"
           "by its extension where that says nothing; it may also be a " +
           inputs +
           ".\n"
           "The output's format is chosen by its extension (" +
           pal_writable_extensions() +
           ")\n"
           "or by -f. \"-\" is standard input or output.\n"
           "  -f FORMAT   " +
           pal_writable_names() +
           "\n"
           "  -strip      a PNG of 1 pixel a colour in one row, instead of a swatch\n"
           "Values are kept as they are between 8-bit formats, with the colour names\n"
           "and column count of a GIMP palette where the output holds them; to and from\n"
           "the kit's 6-bit PGR, 8-bit values are shifted right by two and 6-bit values\n"
           "widened as the VGA display widens them. Up to 256 colours; the kit's\n"
           "palettes fill the rest with black.\n";
}

// main tells only "strip" apart by name and takes the value of any other option as the format, so
// a new option needs its own branch there. The number of rows is passed to tool_words by hand and
// must be kept in step.
static const ToolOption OPTIONS[] = {{"f", true}, {"format", true}, {"strip", false}};

// The input, read only as far as its format allows: the first block tells
// the format, and with it the most bytes that format may hold, so that no
// input, not even an endless one, is held beyond that.
static std::vector<uint8_t> read_input(const std::string& name, const std::string& ext) {
    constexpr size_t HEAD = 65536;
    FILE* f = tool_open_input(name);
    std::vector<uint8_t> data(HEAD);
    data.resize(fread(data.data(), 1, HEAD, f));
    // A short first block means the input has ended or failed, and ferror below tells which. Only
    // a full block can have more behind it.
    if (data.size() == HEAD) {
        // The mark of a PCX is looked for near the end of the data, which this block does not
        // normally reach, so here its extension has to tell it.
        PalFormat format = pal_detect(data.data(), data.size(), ext);
        size_t limit = format == PAL_NONE ? PAL_TEXT_MAX : pal_max_input(format);
        struct stat st;
        // Only a regular file has a size worth reserving for; a pipe just grows as it is read. The
        // limit caps the reservation too.
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode))
            data.reserve(std::min(static_cast<size_t>(st.st_size), limit) + 1);
        uint8_t block[65536];
        while (size_t got = fread(block, 1, sizeof block, f)) {
            // Written as a subtraction, which cannot wrap as long as each format's limit is at
            // least HEAD: the data starts at HEAD bytes and is never let past the limit.
            if (got > limit - data.size())
                tool_fail("%s is larger than palconv takes for a %s: over %zu MiB",
                          tool_input_label(name).c_str(),
                          format == PAL_NONE ? "palette" : pal_format_label(format), limit >> 20);
            data.insert(data.end(), block, block + got);
        }
    }
    // Both the first read and the loop end alike on an error and at the end of the input, so one
    // test here serves for both.
    if (ferror(f))
        tool_fail("cannot read %s: %s", tool_input_label(name).c_str(), strerror(errno));
    if (f != stdin)
        fclose(f);
    return data;
}

// The format to write: named by -f, or by the output's extension.
static PalFormat output_format(const std::string& format_name, const std::string& out_name) {
    // A name given with -f wins over the extension: "-f gpl" with out.png writes a GIMP palette
    // into out.png.
    PalFormat format;
    if (!format_name.empty()) {
        format = pal_format_named(format_name);
        if (format == PAL_NONE)
            tool_fail("unknown format '%s': %s", format_name.c_str(), pal_writable_names().c_str());
    } else if (out_name == "-") {
        tool_fail("-f must name the format of standard output");
    } else {
        format = pal_format_of_extension(tool_extension(out_name));
        if (format == PAL_NONE)
            tool_fail("cannot tell the format to write from the name '%s': give it one of "
                      "%s, or use -f",
                      out_name.c_str(), pal_writable_extensions().c_str());
    }
    // PCX gets this far, by name or by extension, since it has a row in the table but no writer.
    // PAL_NONE does not, as tool_fail never returns, so the index is a real row.
    if (!pal_formats[format].write)
        tool_fail("a %s is only read; write one of %s", pal_format_label(format),
                  pal_writable_names().c_str());
    return format;
}

// The whole command line, output format included, is checked before any input is read, so a
// mistake in it shows at once instead of after standard input has ended.
int main(int argc, char** argv) {
    tool_start("palconv");
    std::string format_name;
    bool strip = false;
    std::vector<std::string> names;
    const std::string help = about();
    for (const ToolWord& w : tool_words(argc, argv, OPTIONS, 3, USAGE, help.c_str())) {
        if (!w.is_option)
            names.push_back(w.value);
        else if (std::strcmp(w.option->name, "strip") == 0)
            strip = true;
        else
            format_name = w.value;
    }
    if (names.size() != 2)
        tool_fail("needs an input and an output palette (usage: %s)", USAGE);
    const std::string& in_name = names[0];
    const std::string& out_name = names[1];

    PalFormat out_format = output_format(format_name, out_name);
    if (strip && out_format != PAL_PNG)
        tool_fail("-strip is for PNG output only");

    // An empty extension matches no format, so standard input is recognised by its content alone.
    std::string in_ext = in_name == "-" ? "" : tool_extension(in_name);
    std::vector<uint8_t> data = read_input(in_name, in_ext);
    // Detected again, now on the whole input: the first guess in read_input only set the size
    // limit.
    PalFormat in_format = pal_detect(data.data(), data.size(), in_ext);
    if (in_format == PAL_NONE)
        tool_fail("%s: cannot tell what kind of palette it is, from its name or its content",
                  tool_input_label(in_name).c_str());
    PalData pal;
    std::string error;
    if (!pal_read(in_format, data.data(), data.size(), pal, error))
        tool_fail("%s, read as a %s: %s", tool_input_label(in_name).c_str(),
                  pal_format_label(in_format), error.c_str());
    // A palette without a name of its own takes that of the output: sunset.gpl gives "sunset". For
    // standard output it stays empty and write_gpl puts in a stock name.
    if (pal.name.empty() && out_name != "-")
        pal.name = pal_clean_name(tool_base_name(out_name, false));

    std::vector<uint8_t> out = pal_write(out_format, pal, strip);
    // The readers refuse a palette without colours, so no bytes here means that the writer failed,
    // not that there was nothing to write.
    if (out.empty())
        tool_fail("cannot make the %s", pal_format_label(out_format));
    if (out_name == "-") {
        tool_write_stdout(out.data(), out.size());
    } else {
        // The input is already held in memory and closed, and the target changes only at the
        // commit, so input and output may be the same file.
        tool_stage(out_name, out.data(), out.size());
        tool_commit();
    }
    return 0;
}
