// PCX files as people have them: layouts the reader cannot decode are
// refused by pixpack and huegrab alike, padded rows are decoded, and the
// README's recipes for netpbm, ImageMagick and Pillow make files that pass.
#include "ggr.h"
#include "pc.h"
#include "pcx.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Both programs are compared with this text exactly, so it carries no newline at the end. pixpack
// prints a line of its own before it and huegrab does not.
const std::string kNotPcx = "FILE isn't PCX FILE or PCX(320*200)!!";

// Stores the word low byte first, as the PCX header keeps its words: 639 is 027Fh and goes in as
// 7F 02. Both `at` and `at + 1` must lie inside `bytes`, since nothing here makes it grow.
void put_word(Bytes& bytes, size_t at, unsigned word) {
    bytes[at] = static_cast<uint8_t>(word);
    bytes[at + 1] = static_cast<uint8_t>(word >> 8);
}

// Reads the file anew on each call, so a test may change its copy without touching another case.
Bytes sample() {
    return read_file(source("sample/SUNSET.PCX"));
}

// The expected picture comes from the reader itself, run on the unpadded sample. EXPECT is used
// here and not ASSERT, because gtest's ASSERT macros can only stand in functions that return void.
Bytes sample_picture() {
    FILE* f = dos_fopen(source("sample/SUNSET.PCX").c_str(), "rb");
    EXPECT_NE(f, nullptr);
    Bytes picture(PIC_SIZE);
    EXPECT_TRUE(pcx_read_picture(f, picture.data()));
    fclose(f);
    return picture;
}

// ggr_load returns 1 only for a file that it opened and whose header it accepted; a missing file
// gives 0 and a wrong header -1.
Bytes decoded_ggr(const fs::path& file) {
    Bytes picture(PIC_SIZE);
    EXPECT_EQ(ggr_load(file.c_str(), picture.data()), 1) << file;
    return picture;
}

// pixpack and huegrab on X.PCX in `dir`; both must refuse it, leaving no
// output file.
void expect_refused(const fs::path& dir) {
    // The exit status is 0 even for a refusal, so the printed text is what tells a refusal from a
    // success.
    RunResult pix = run_program("pixpack", {"X"}, dir);
    EXPECT_EQ(pix.status, 0);
    EXPECT_EQ(pix.output, "processing\n" + kNotPcx);
    RunResult hue = run_program("huegrab", {"X"}, dir);
    EXPECT_EQ(hue.status, 0);
    EXPECT_EQ(hue.output, kNotPcx);
    // The listing must hold the input and nothing else. Callers therefore have to clear away their
    // other files before they call this.
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"X.PCX"});
}

TEST(PcxLayouts, UndecodableLayoutsAreRefused) {
    // `value` replaces the byte at offset `at`, or the two bytes from there on when `word` is set.
    struct Case {
        const char* what;
        size_t at;
        unsigned value;
        bool word;
    };
    // Each case changes one header field of a sample that is otherwise accepted, so a refusal can
    // only come from that field. The window words hold the last column and row, not a size: 639
    // stands for 640 columns when the window starts at 0.
    const Case cases[] = {
        {"uncompressed", 2, 0, false},
        {"1 bit per pixel", 3, 1, false},
        {"4 bits per pixel", 3, 4, false},
        {"three planes (24-bit)", 65, 3, false},
        {"four planes (16 colours)", 65, 4, false},
        {"window 640 wide", 8, 639, true},
        {"window 480 high", 10, 479, true},
        {"rows of 319 bytes", 66, 319, true},
        {"resolution words 300", 12, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = sample();
        if (c.word)
            put_word(file, c.at, c.value);
        else
            file[c.at] = static_cast<uint8_t>(c.value);
        TempDir dir;
        write_file(dir / "X.PCX", file);
        expect_refused(dir.path());
    }
}

// The sample with every row padded to `line_bytes`: the GGR holds the sample's
// picture, the padding gone.
TEST(PcxLayouts, PaddedRowsAreDecoded) {
    // This is the yardstick for all three widths: padding must not change a single pixel.
    const Bytes picture = sample_picture();
    const Bytes original = sample();
    for (unsigned line_bytes : {321u, 322u, 640u}) {
        SCOPED_TRACE(line_bytes);
        Bytes file(original.begin(), original.begin() + PCX_HEADER_SIZE);
        // Offset 66 holds the bytes per line. The window stays 320 wide, so the decoder can learn
        // of the padding from this word alone.
        put_word(file, 66, line_bytes);
        for (int y = 0; y < PIC_HEIGHT; ++y) {
            for (int x = 0; x < PIC_WIDTH; ++x) {
                uint8_t v = picture[static_cast<size_t>(y) * PIC_WIDTH + x];
                // A byte of C0h or more would be read as a run count, so such a pixel needs a run
                // of one: C8 is written as C1 C8. Lower values stand for themselves.
                if (v >= 0xC0)
                    file.push_back(0xC1);
                file.push_back(v);
            }
            // Padding in runs, the last one longer than what is left of it.
            unsigned left = line_bytes - PIC_WIDTH;
            // Stopping at 60 or less leaves room for the 3 added below, as a count has six bits
            // and ends at 63. For 640 bytes a line, 320 bytes of padding become five runs of 60
            // and a rest of 20.
            for (; left > 60; left -= 60)
                file.insert(file.end(), {0xC0 + 60, 0xEE});
            // The last run goes 3 pixels past the padded row: a rest of 20 is coded as D7 EE, a
            // run of 23. A decoder that carried the surplus over would start the next row with
            // three EE pixels and shift the rest.
            file.insert(file.end(), {static_cast<uint8_t>(0xC0 + left + 3), 0xEE});
        }
        // The tail is the sample's palette with the marker byte before it.
        file.insert(file.end(), original.end() - PAL_SIZE - 1, original.end());
        TempDir dir;
        write_file(dir / "X.PCX", file);
        RunResult r = run_program("pixpack", {"X"}, dir.path());
        EXPECT_EQ(r.output, "processing\nSucceed.\n");
        EXPECT_EQ(decoded_ggr(dir / "X.ggr"), picture);
    }
}

// ---- The README's recipes ----------------------------------------------------------------

// A 320 x 200 picture of 160 colours (or 200 greys): blocks of 20 x 25.
struct Source {
    bool grey;
    Bytes samples; // 3 or 1 bytes a pixel
    unsigned channels() const { return grey ? 1 : 3; }
};

// Both pictures fit a palette of 256 without loss, which the exact comparison later relies on. The
// colour one has 16 by 8 blocks, and its third component follows from the first two, so there are
// at most 128 colours. The grey one peaks at 199 + 48 = 247, so it stays within a byte.
Source source_picture(bool grey) {
    Source s{grey, {}};
    for (int y = 0; y < PIC_HEIGHT; ++y)
        for (int x = 0; x < PIC_WIDTH; ++x) {
            if (grey) {
                s.samples.push_back(static_cast<uint8_t>(x * 200 / PIC_WIDTH + y % 7 * 8));
            } else {
                s.samples.push_back(static_cast<uint8_t>(x / 20 * 16));
                s.samples.push_back(static_cast<uint8_t>(y / 25 * 32));
                s.samples.push_back(static_cast<uint8_t>((x / 20 + y / 25) % 4 * 80));
            }
        }
    return s;
}

// Binary netpbm: P5 has one byte a pixel, P6 three. The samples must follow the single newline
// after 255 directly.
void write_pnm(const fs::path& file, const Source& s) {
    std::ofstream out(file, std::ios::binary);
    out << (s.grey ? "P5" : "P6") << "\n" << PIC_WIDTH << " " << PIC_HEIGHT << "\n255\n";
    out.write(reinterpret_cast<const char*>(s.samples.data()),
              static_cast<std::streamsize>(s.samples.size()));
}

bool have(const std::string& command) {
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The command runs only if the cd succeeds. The result is what std::system returns, so callers
// should compare it with 0 and not read it as an exit code.
int shell(const fs::path& dir, const std::string& command) {
    return std::system(("cd '" + dir.string() + "' && " + command).c_str());
}

// pixpack and huegrab accept OUT.PCX, and every pixel of the GGR in the
// colours of the PGR is the source's colour in 6 bits.
void expect_same_picture(const fs::path& dir, const Source& s) {
    // Both programs have to run first: pixpack makes the GGR and huegrab the PGR that are read
    // below.
    ASSERT_EQ(run_program("pixpack", {"OUT"}, dir).output, "processing\nSucceed.\n");
    ASSERT_EQ(run_program("huegrab", {"OUT"}, dir).output, "Succeed !!!\n");
    const Bytes picture = decoded_ggr(dir / "OUT.ggr");
    const Bytes palette = read_file(dir / "OUT.pgr");
    // Must hold before the loop, which indexes the palette up to 255 * 3 + 2 = 767.
    ASSERT_EQ(palette.size(), PAL_SIZE);
    // Mismatches are counted, so a bad picture gives one failure and not up to 192000.
    size_t wrong = 0;
    for (size_t i = 0; i < PIC_SIZE; ++i)
        for (unsigned c = 0; c < 3; ++c) {
            // Colours are compared and not pixel values, since each converter may number its
            // palette as it likes. A sample of 240 must come back as 60; a grey one is expected in
            // all three components.
            uint8_t want = s.samples[i * s.channels() + (s.grey ? 0 : c)] >> 2;
            wrong += palette[picture[i] * 3u + c] != want;
        }
    EXPECT_EQ(wrong, 0u);
}

TEST(PcxRecipes, Netpbm) {
    if (!have("ppmtopcx"))
        GTEST_SKIP() << "netpbm is not installed";
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        TempDir dir;
        const Source s = source_picture(grey);
        write_pnm(dir / "IN.PNM", s);
        ASSERT_EQ(shell(dir.path(), "ppmtopcx -8bit IN.PNM >OUT.PCX 2>/dev/null"), 0);
        expect_same_picture(dir.path(), s);
    }
}

const char* const kImageMagick = "/usr/bin/convert";

TEST(PcxRecipes, ImageMagick) {
    if (!fs::exists(kImageMagick))
        GTEST_SKIP() << "ImageMagick is not installed";
    // The density supplies the 320 and 200 that the header test wants in its resolution words.
    const std::string convert = std::string(kImageMagick) +
                                " IN.PNM -colors 256 -density 320x200 -units PixelsPerInch OUT.PCX";
    {
        TempDir dir;
        const Source s = source_picture(false);
        write_pnm(dir / "IN.PNM", s);
        ASSERT_EQ(shell(dir.path(), convert), 0);
        expect_same_picture(dir.path(), s);
    }
    // Grey pictures come out as three planes whatever the options.
    TempDir dir;
    write_pnm(dir / "IN.PNM", source_picture(true));
    // expect_refused works on X.PCX and allows no other file beside it, hence the renaming and the
    // removal.
    ASSERT_EQ(shell(dir.path(), convert + " && mv OUT.PCX X.PCX && rm IN.PNM"), 0);
    // Makes sure that the file has the three planes the refusal is meant to be about.
    ASSERT_EQ(read_file(dir / "X.PCX").at(65), 3);
    expect_refused(dir.path());
}

const char* const kPython = "/usr/bin/python3";

TEST(PcxRecipes, Pillow) {
    if (!fs::exists(kPython) ||
        std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "Pillow is not installed";
    // As in the README: save, then set the words at offsets 12 and 14.
    const std::string save = "import sys\n"
                             "from PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "if im.mode in ('I', 'I;16'):\n"
                             "    im = im.point(lambda v: v / 256).convert('L')\n"
                             "elif im.mode not in ('L', 'RGB'):\n"
                             "    im = im.convert('L' if im.mode in ('1', 'LA') else 'RGB')\n"
                             "if im.mode != 'L':\n"
                             "    im = im.convert('P', palette=Image.ADAPTIVE, colors=256)\n"
                             "im.save('OUT.PCX', dpi=(320, 200))\n";
    // Opening with r+b keeps the rest of the file. The four bytes written are 40 01 C8 00.
    const std::string patch =
        "with open('OUT.PCX', 'r+b') as f:\n"
        "    f.seek(12)\n"
        "    f.write((320).to_bytes(2, 'little') + (200).to_bytes(2, 'little'))\n";
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        TempDir dir;
        const Source s = source_picture(grey);
        write_pnm(dir / "IN.PNM", s);
        write_text(dir / "save.py", save);
        write_text(dir / "patch.py", patch);
        ASSERT_EQ(shell(dir.path(), std::string(kPython) + " save.py IN.PNM"), 0);
        // Whether this Pillow writes the dpi into the header: the test is
        // held to what the file says.
        const Bytes saved = read_file(dir / "OUT.PCX");
        const bool dpi_written = saved.at(12) == 0x40 && saved.at(13) == 0x01 &&
                                 saved.at(14) == 0xC8 && saved.at(15) == 0x00;
        // Without the right words the file must be refused, which shows that the patch step is
        // needed. Where they are already there, patching writes the same bytes again.
        if (!dpi_written) {
            RunResult r = run_program("pixpack", {"OUT"}, dir.path());
            EXPECT_EQ(r.output, "processing\n" + kNotPcx);
        }
        ASSERT_EQ(shell(dir.path(), std::string(kPython) + " patch.py"), 0);
        fs::remove(dir / "save.py");
        fs::remove(dir / "patch.py");
        expect_same_picture(dir.path(), s);
    }
    // PNGs of 16-bit grey, 1 bit, grey with alpha and colour with alpha go
    // through the same recipe (Pillow's quantiser takes only L and RGB).
    for (const char* mode : {"I;16", "1", "LA", "RGBA"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        // For 16-bit grey, v * 257 spreads 0 to 255 over 0 to 65535, and the recipe's division by
        // 256 brings it back to the 8-bit range.
        write_text(dir / "make.py",
                   std::string("from PIL import Image\n"
                               "im = Image.new('RGB', (320, 200))\n"
                               "im.putdata([((x * 7) % 256, y, (x + y) % 256) for y in range(200)"
                               " for x in range(320)])\n"
                               "mode = '") +
                       mode +
                       "'\n"
                       "if mode == 'I;16':\n"
                       "    im = im.convert('L').point(lambda v: v * 257).convert('I')\n"
                       "else:\n"
                       "    im = im.convert(mode)\n"
                       "im.save('IN.PNG')\n");
        write_text(dir / "save.py", save);
        write_text(dir / "patch.py", patch);
        ASSERT_EQ(shell(dir.path(), std::string(kPython) + " make.py"), 0);
        ASSERT_EQ(shell(dir.path(), std::string(kPython) + " save.py IN.PNG"), 0);
        ASSERT_EQ(shell(dir.path(), std::string(kPython) + " patch.py"), 0);
        // Only acceptance is tested here: the picture made above has far more than 256 colours, so
        // its pixels could not all come back exactly.
        const RunResult r = run_program("pixpack", {"OUT"}, dir.path());
        EXPECT_EQ(r.output, "processing\nSucceed.\n");
    }
}

} // namespace
