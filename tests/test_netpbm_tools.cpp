// ggrtoppm and ppmtoggr run as processes and held against the real netpbm
// tools: pcxtoppm, pnmquant, ppmtopcx, pamfile and friends.
#include "ggr.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <png.h>
#include <sys/stat.h>

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;

#ifdef KIT_HAVE_NETPBM
// With a constant in place of an #ifdef around the tests, they compile in both builds, and one
// without libnetpbm reports them as skipped instead of dropping them.
constexpr bool kBuilt = true;
#else
constexpr bool kBuilt = false;
#endif

// A tool of the netpbm package, found where Debian puts it.
std::string netpbm(const std::string& name) {
    return "/usr/bin/" + name;
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, ahead
// of the first program run; inside a helper it would leave just the helper. The list may be empty,
// in which case the build alone is checked.
#define NEED_TOOLS(...)                                                                            \
    do {                                                                                           \
        if (!kBuilt)                                                                               \
            GTEST_SKIP() << "built without libnetpbm";                                             \
        for (const char* t : std::initializer_list<const char*>{__VA_ARGS__})                      \
            if (!fs::exists(netpbm(t)))                                                            \
                GTEST_SKIP() << t << " is not installed";                                          \
    } while (0)

std::string text(const Bytes& b) {
    return {b.begin(), b.end()};
}

// Runs a program that must succeed, and gives its standard output.
std::string must_run(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& cwd, const std::string& input = "") {
    // A failed status is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The caller therefore goes on with whatever output there was, and later
    // checks may fail as a consequence.
    RunResult r = run_program(program, args, cwd, {}, input);
    EXPECT_EQ(r.status, 0) << program << ": " << r.errors;
    return r.output;
}

// A raw or plain PPM/PGM (as netpbm writes them): its size, maxval and
// samples, three a pixel.
struct Pnm {
    int width = 0, height = 0;
    unsigned maxval = 0;
    // Row by row from the top, unscaled, so a value means nothing without maxval. A grey sample is
    // stored three times, which lets grey and colour images be compared index by index.
    std::vector<unsigned> rgb;
};

// Works through the text with one cursor, `at`, that starts behind the two-byte magic and is
// shared with the lambda. Data not starting with 'P' gives a 0 x 0 image, which the size checks of
// the callers report. Raw samples are taken as one byte each, so a raw image must have a maxval of
// at most 255.
Pnm parse_pnm(const std::string& data) {
    Pnm p;
    size_t at = 2;
    auto number = [&]() {
        // Blanks and '#' comments may alternate before a number. A comment without a line end sets
        // `at` to npos, which is past the data and ends both loops.
        while (at < data.size() &&
               (isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
            if (data[at] == '#')
                at = data.find('\n', at);
            else
                ++at;
        }
        // Stays 0 if no digit follows. The cursor stops on the character after the last digit
        // without consuming it, and the raw branch depends on that for finding its first sample.
        unsigned v = 0;
        while (at < data.size() && isdigit(static_cast<unsigned char>(data[at])))
            v = v * 10 + static_cast<unsigned>(data[at++] - '0');
        return v;
    };
    if (data.size() < 2 || data[0] != 'P')
        return p;
    char kind = data[1];
    p.width = static_cast<int>(number());
    p.height = static_cast<int>(number());
    p.maxval = number();
    // Exactly one byte is stepped over. Skipping blanks in general would eat samples, because a
    // first sample of 0x20 or 0x0A looks like white space. For a plain image the step does no
    // harm, since number() skips blanks anyway.
    ++at; // the one blank after the header of a raw image
    // P2 and P5 are the plain and raw forms of PGM, with one sample a pixel instead of three.
    bool grey = kind == '2' || kind == '5';
    size_t samples = static_cast<size_t>(p.width) * p.height;
    for (size_t i = 0; i < samples; ++i)
        for (int k = 0; k < (grey ? 1 : 3); ++k) {
            unsigned v;
            // The cast keeps bytes from 0x80 up positive where char is signed; without it 0xFF
            // would become a huge unsigned value.
            if (kind == '6' || kind == '5')
                v = static_cast<unsigned char>(data[at++]);
            else
                v = number();
            p.rgb.push_back(v);
            if (grey) {
                p.rgb.push_back(v);
                p.rgb.push_back(v);
            }
        }
    return p;
}

// The two images hold the same colour on every pixel at 6 bits a component.
void expect_same_at_6_bits(const Pnm& a, const Pnm& b) {
    // A failed ASSERT leaves this helper but not the test that called it. The size checks come
    // first because the loop indexes both sample lists with the same i.
    ASSERT_EQ(a.width, PIC_WIDTH);
    ASSERT_EQ(a.height, PIC_HEIGHT);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    // Samples of any maxval but 63 are taken as 8-bit and lose their low two bits. A DAC value
    // widened to 8 bits comes back whole: 33 becomes 134, and 134 >> 2 is 33.
    auto six = [](const Pnm& p, unsigned v) { return p.maxval == 63 ? v : v >> 2; };
    int wrong = 0;
    // The first five differences are printed and the rest merely counted, so a wholly wrong
    // picture does not flood the log. Index 1925 is component 2 of pixel 641, which is column 1,
    // row 2.
    for (size_t i = 0; i < a.rgb.size(); ++i)
        if (six(a, a.rgb[i]) != six(b, b.rgb[i]) && wrong++ < 5)
            ADD_FAILURE() << "pixel " << i / 3 % PIC_WIDTH << "," << i / 3 / PIC_WIDTH
                          << " component " << i % 3 << ": " << a.rgb[i] << " against " << b.rgb[i];
    EXPECT_EQ(wrong, 0);
}

// A 320 x 200 raw PPM of maxval 255 from a colour function.
template <class F> std::string make_ppm(F colour) {
    // The size is spelled out here while the loops use PIC_WIDTH and PIC_HEIGHT; the two must
    // agree or the header lies about the data.
    std::string s = "P6\n320 200\n255\n";
    for (int y = 0; y < PIC_HEIGHT; ++y)
        for (int x = 0; x < PIC_WIDTH; ++x) {
            uint32_t c = colour(x, y);
            // The colour is 0xRRGGBB. Each cast to char keeps the low byte, so no masking is
            // needed after the shifts.
            s += static_cast<char>(c >> 16);
            s += static_cast<char>(c >> 8);
            s += static_cast<char>(c);
        }
    return s;
}

// 256 colours, all different at 6 bits, each 8-bit value a multiple of 4.
uint32_t distinct_colour(int i) {
    // The index is split into 3, 3 and 2 bits, and the factors 9, 9 and 21 spread each part over 0
    // to 63. Entry 77 gives 45, 9 and 21, which times 4 is 0xB42454. The index must lie in 0 to
    // 255, because the top part is not masked.
    uint32_t r = static_cast<uint32_t>(i & 7) * 9, g = static_cast<uint32_t>(i >> 3 & 7) * 9,
             b = static_cast<uint32_t>(i >> 6) * 21;
    return (r * 4) << 16 | (g * 4) << 8 | b * 4;
}

// Returns an empty vector when the file is missing or is no readable PNG; the size check in
// lookpic_screen turns that into a test failure.
std::vector<uint8_t> png_rgb(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return {};
    // Must come after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which works out the buffer from the format set here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    return rgb;
}

// What lookpic shows of a picture and a palette.
std::vector<uint8_t> lookpic_screen(const fs::path& dir, const std::vector<std::string>& args) {
    fs::path shot = dir / "shot.png";
    // A test may call this twice in one folder. Without the removal, a second run that wrote no
    // snapshot would be judged by the first one's image.
    fs::remove(shot);
    RunResult r = run_program("lookpic", args, dir, {{"PC_SNAPSHOT", shot.string()}}, " ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    std::vector<uint8_t> rgb = png_rgb(shot);
    EXPECT_EQ(rgb.size(), PIC_SIZE * 3);
    return rgb;
}

// The shape of a refusal: status 1, nothing on standard output, and a single line on standard
// error that starts with the program's name and contains each of the given words.
void expect_failure(const RunResult& r, const std::string& program,
                    const std::vector<std::string>& words) {
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.output, "");
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test.
    EXPECT_EQ(r.errors.rfind(program + ": ", 0), 0u) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    for (const std::string& w : words)
        EXPECT_NE(r.errors.find(w), std::string::npos) << "'" << w << "' not in " << r.errors;
}

// GoogleTest builds a new fixture object for each test, so files made by one test are not seen by
// the next. Some tests compare the whole folder listing and count on SUNSET.PCX being the one file
// SetUp puts there.
class Netpbm : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "SUNSET.PCX", read_file(source("sample/SUNSET.PCX")));
    }
    // The sample through pixpack and huegrab.
    void pack_sample() {
        // Together the two runs leave SUNSET.ggr and SUNSET.pgr beside the PCX file. Tests that
        // need neither leave this call out.
        must_run("pixpack", {"SUNSET"}, dir.path());
        must_run("huegrab", {"SUNSET"}, dir.path());
    }
    TempDir dir;
};

// ---- ggrtoppm -----------------------------------------------------------------------

TEST_F(Netpbm, GgrtoppmEqualsPcxtoppmAtSixBits) {
    NEED_TOOLS("pcxtoppm", "pamfile");
    pack_sample();
    Pnm reference = parse_pnm(must_run(netpbm("pcxtoppm"), {"SUNSET.PCX"}, dir.path()));

    std::string ppm = must_run("ggrtoppm", {"SUNSET.ggr", "SUNSET.pgr"}, dir.path());
    Pnm out = parse_pnm(ppm);
    EXPECT_EQ(out.maxval, 255u);
    expect_same_at_6_bits(out, reference);
    write_text(dir / "out.ppm", ppm);
    EXPECT_EQ(must_run(netpbm("pamfile"), {"out.ppm"}, dir.path()),
              "out.ppm:\tPPM raw, 320 by 200  maxval 255\n");

    // -exact gives the DAC values, maxval 63; the 8-bit ones widen them.
    std::string exact = must_run("ggrtoppm", {"-exact", "SUNSET.ggr", "SUNSET.pgr"}, dir.path());
    Pnm six = parse_pnm(exact);
    EXPECT_EQ(six.maxval, 63u);
    expect_same_at_6_bits(six, reference);
    // Widening repeats the top two bits at the bottom, so that 63 becomes 255 and not 252, while
    // 32 becomes 130.
    for (size_t i = 0; i < six.rgb.size(); ++i)
        ASSERT_EQ(out.rgb[i], (six.rgb[i] << 2 | six.rgb[i] >> 4)) << i;

    // The default palette is the picture's name with .pgr, found without
    // regard to case; "-" reads a pipe.
    fs::rename(dir / "SUNSET.pgr", dir / "sunset.PGR");
    EXPECT_EQ(must_run("ggrtoppm", {"SUNSET.ggr"}, dir.path()), ppm);
    std::string ggr = text(read_file(dir / "SUNSET.ggr"));
    // A pipe has no name from which a palette's name could be formed, so the palette is given
    // here, under the spelling it was just renamed to.
    EXPECT_EQ(must_run("ggrtoppm", {"-", "sunset.PGR"}, dir.path(), ggr), ppm);
    // Options take one or two dashes and shorten; -plain writes plain PPM.
    std::string plain = must_run("ggrtoppm", {"--pl", "--ex", "SUNSET.ggr"}, dir.path());
    EXPECT_EQ(plain.substr(0, 3), "P3\n");
    Pnm plain_six = parse_pnm(plain);
    EXPECT_EQ(plain_six.rgb, six.rgb);
}

TEST_F(Netpbm, GgrtoppmRefusesBadInputAndWritesNothing) {
    // No tool is named because the test runs just the project's own programs; the build check
    // still applies.
    NEED_TOOLS();
    pack_sample();
    write_text(dir / "short.pgr", std::string(700, '\x01'));
    Bytes wide(PAL_SIZE, 1);
    // Byte 100 is the green component of entry 33 (100 / 3 = 33, remainder 1), the entry the
    // message must name. 64 is the smallest value that does not fit in 6 bits.
    wide[100] = 64;
    write_file(dir / "wide.pgr", wide);
    write_text(dir / "notggr.ggr", "Vorna team Picture file v1.0\x1a\x01 and so on");
    fs::create_directory(dir / "folder.ggr");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> words;
        std::string input;
    };
    const Case cases[] = {
        {{"missing.ggr"}, {"cannot open 'missing.ggr'"}, ""},
        {{"SUNSET.ggr", "missing.pgr"}, {"cannot open 'missing.pgr'"}, ""},
        {{"notggr.ggr", "SUNSET.pgr"}, {"'notggr.ggr' is not a GGR picture"}, ""},
        {{"folder.ggr", "SUNSET.pgr"}, {"'folder.ggr' is a folder"}, ""},
        {{"-", "SUNSET.pgr"}, {"standard input is not a GGR picture"}, "P6\n320 200\n255\n"},
        {{"SUNSET.ggr", "short.pgr"}, {"'short.pgr'", "768", "700"}, ""},
        {{"SUNSET.ggr", "wide.pgr"}, {"'wide.pgr'", "entry 33", "above 63"}, ""},
        {{"-"}, {"palette must be named"}, "x"},
        {{"-", "-"}, {"cannot both come from standard input"}, "x"},
        {{}, {"usage", "ggrfile"}, ""},
        {{"a", "b", "c"}, {"usage"}, ""},
        {{"-frobnicate", "SUNSET.ggr"}, {"unrecognized option '-frobnicate'", "-help"}, ""},
    };
    for (const Case& c : cases) {
        // One case has no arguments at all, so args[0] may be read only after the empty check.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        expect_failure(run_program("ggrtoppm", c.args, dir.path(), {}, c.input), "ggrtoppm",
                       c.words);
    }
    // A short picture shows colour 0 where its codes end, as lookpic does.
    Bytes ggr(GGR_HEADER_SIZE + 2);
    std::memcpy(ggr.data(), GGR_MAGIC, GGR_HEADER_SIZE);
    ggr[GGR_HEADER_SIZE] = 0xC3; // three pixels of entry 5
    ggr[GGR_HEADER_SIZE + 1] = 0x05;
    write_file(dir / "cut.ggr", ggr);
    Pnm cut = parse_pnm(must_run("ggrtoppm", {"-exact", "cut.ggr", "SUNSET.pgr"}, dir.path()));
    Bytes pgr = read_file(dir / "SUNSET.pgr");
    // The picture must come out at full size although its codes cover three pixels; the loop below
    // also relies on this.
    ASSERT_EQ(cut.rgb.size(), PIC_SIZE * 3);
    // Five pixels straddle the end of the codes: 0 to 2 must show entry 5, and 3 and 4 entry 0.
    // For x = 4 and k = 1 the expected byte is pgr[1].
    for (int x = 0; x < 5; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cut.rgb[x * 3 + k], pgr[(x < 3 ? 5 : 0) * 3 + k]) << x;
}

TEST(NetpbmConventions, HelpAndVersion) {
    if (!kBuilt)
        GTEST_SKIP() << "built without libnetpbm";
    TempDir dir;
    for (const char* program : {"ggrtoppm", "ppmtoggr"}) {
        for (const char* help : {"-help", "--help"}) {
            RunResult r = run_program(program, {help}, dir.path());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output.rfind(std::string("usage: ") + program + " ", 0), 0u) << r.output;
            EXPECT_EQ(r.errors, "");
        }
        RunResult r = run_program(program, {"-version"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.output.find(program), std::string::npos);
        EXPECT_NE(r.output.find("libnetpbm"), std::string::npos);
    }
    // No fixture is used, so the folder starts empty and any file written by the help or version
    // options would show up here.
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// ---- ppmtoggr -----------------------------------------------------------------------

TEST_F(Netpbm, PcxThroughPpmtoggrShowsTheSameScreen) {
    NEED_TOOLS("pcxtoppm");
    pack_sample();
    std::string ppm = must_run(netpbm("pcxtoppm"), {"SUNSET.PCX"}, dir.path());
    RunResult r =
        run_program("ppmtoggr", {"-palette", "SUNSET.pgr", "-", "OUT"}, dir.path(), {}, ppm);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output + r.errors, "");
    // The screens are compared as RGB, not as indexes, because the two pictures may use different
    // entries for the same colour.
    EXPECT_EQ(lookpic_screen(dir.path(), {"OUT", "SUNSET"}),
              lookpic_screen(dir.path(), {"SUNSET"}));
    // The palette beside it is the one given, kept as it is.
    EXPECT_EQ(read_file(dir / "OUT.pgr"), read_file(dir / "SUNSET.pgr"));

    // The sample repeats 6-bit colours: a pixel takes the lowest entry of its
    // colour, so indexes differ exactly where an earlier entry is equal.
    Bytes pgr = read_file(dir / "SUNSET.pgr");
    Bytes mine(PIC_SIZE), packed(PIC_SIZE);
    ASSERT_EQ(ggr_load((dir / "OUT.ggr").c_str(), mine.data()), 1);
    ASSERT_EQ(ggr_load((dir / "SUNSET.ggr").c_str(), packed.data()), 1);
    int differ = 0;
    for (size_t i = 0; i < PIC_SIZE; ++i) {
        int lowest = 0;
        // Ends at packed[i] at the latest, since that entry equals itself. If entries 4 and 9 held
        // the same colour and the packed pixel were 9, the search would give 4, and OUT must hold
        // 4 there.
        while (std::memcmp(&pgr[lowest * 3], &pgr[packed[i] * 3], 3) != 0)
            ++lowest;
        ASSERT_EQ(mine[i], lowest) << i;
        differ += mine[i] != packed[i];
    }
    // Guards the test itself: if no index differed, the sample would have no repeated colours in
    // use and the rule of the lowest entry would go unproved.
    EXPECT_GT(differ, 0);
}

// When no colour occurs twice in the palette, each pixel has one possible index, so ppmtoggr must
// arrive at the same bytes as pixpack. The pattern uses all 256 colours: 7 is odd, so the first
// 256 pixels of the top row already take each value once.
TEST_F(Netpbm, DistinctPaletteGivesPixpacksPictureByteForByte) {
    NEED_TOOLS("ppmtopcx", "pcxtoppm");
    // A picture of 256 colours that stay distinct at 6 bits, through ppmtopcx.
    std::string ppm = make_ppm([](int x, int y) { return distinct_colour((x * 7 + y * 3) & 255); });
    write_text(dir / "d.ppm", ppm);
    std::string pcx = must_run(netpbm("ppmtopcx"), {"-8bit", "d.ppm"}, dir.path());
    write_text(dir / "D.PCX", pcx);
    must_run("pixpack", {"D"}, dir.path());
    must_run("huegrab", {"D"}, dir.path());
    Bytes pgr = read_file(dir / "D.pgr");
    // Checks the premise of the test over all 32640 pairs, since the colours have passed through
    // ppmtopcx and huegrab before reaching this palette.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < i; ++j)
            ASSERT_NE(std::memcmp(&pgr[i * 3], &pgr[j * 3], 3), 0) << i << " repeats " << j;

    std::string back = must_run(netpbm("pcxtoppm"), {"D.PCX"}, dir.path());
    // With a single file argument, that argument is the output and the image comes from standard
    // input.
    RunResult r = run_program("ppmtoggr", {"--palette=D.pgr", "OUT.GGR"}, dir.path(), {}, back);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(read_file(dir / "OUT.GGR"), read_file(dir / "D.ggr"));
    EXPECT_EQ(read_file(dir / "OUT.pgr"), pgr);
}

TEST_F(Netpbm, QuantisedPictureRoundTripsAtSixBits) {
    NEED_TOOLS("pnmquant");
    // Far more than 256 colours: refused, naming the fix.
    std::string rich = make_ppm([](int x, int y) {
        // Red and green run from 0 to 255 across the width and height (319 * 255 / 319 = 255),
        // while blue wraps along the diagonals.
        return static_cast<uint32_t>(x * 255 / 319) << 16 |
               static_cast<uint32_t>(y * 255 / 199) << 8 | static_cast<uint32_t>((x + y) & 255);
    });
    expect_failure(run_program("ppmtoggr", {"X"}, dir.path(), {}, rich), "ppmtoggr",
                   {"more than 256 colours", "pnmquant 256", "pnmremap"});
    // The sample is not packed in this test, so the listing proves that the refused run left
    // neither X.ggr nor X.pgr.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"SUNSET.PCX"});

    std::string quantised = must_run(netpbm("pnmquant"), {"256"}, dir.path(), rich);
    RunResult r = run_program("ppmtoggr", {"-", "X"}, dir.path(), {}, quantised);
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string out = must_run("ggrtoppm", {"-exact", "X.ggr", "X.pgr"}, dir.path());
    expect_same_at_6_bits(parse_pnm(out), parse_pnm(quantised));

    // Entries in the order of first appearance, the rest black.
    Bytes pgr = read_file(dir / "X.pgr");
    Pnm q = parse_pnm(quantised);
    // The top left pixel is the first one met, so its colour, brought down to 6 bits, must be
    // entry 0.
    int first[3] = {static_cast<int>(q.rgb[0] >> 2), static_cast<int>(q.rgb[1] >> 2),
                    static_cast<int>(q.rgb[2] >> 2)};
    EXPECT_EQ(pgr[0], first[0]);
    EXPECT_EQ(pgr[1], first[1]);
    EXPECT_EQ(pgr[2], first[2]);
}

TEST_F(Netpbm, EveryNetpbmVariantIsRead) {
    NEED_TOOLS("pcxtoppm", "pnmtopnm", "pamtopam", "pamdepth", "ppmtopgm", "pamtopnm");
    pack_sample();
    std::string ppm = must_run(netpbm("pcxtoppm"), {"SUNSET.PCX"}, dir.path());
    must_run("ppmtoggr", {"-palette", "SUNSET.pgr", "-", "REF"}, dir.path(), ppm);
    // The yardstick is ppmtoggr's own result and not SUNSET.ggr, whose indexes differ where the
    // palette repeats a colour.
    Bytes reference = read_file(dir / "REF.ggr");
    write_text(dir / "s.ppm", ppm);

    // command[0] is the netpbm tool and the rest its arguments.
    struct Variant {
        const char* name;
        std::vector<std::string> command;
    };
    // A maxval above 255 makes raw samples two bytes wide, which the 1000 case covers. At 65535 an
    // 8-bit 134 becomes 34438, and it must still find the same palette entry.
    const Variant variants[] = {
        {"plain PPM", {"pnmtopnm", "-plain", "s.ppm"}},
        {"PAM", {"pamtopam"}},
        {"maxval 1000", {"pamdepth", "1000", "s.ppm"}},
        {"maxval 65535, plain", {"pamdepth", "-plain", "65535", "s.ppm"}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> args(v.command.begin() + 1, v.command.end());
        // pamtopam reads only standard input; the others get it too, unread.
        std::string image = must_run(netpbm(v.command[0]), args, dir.path(), ppm);
        write_text(dir / "v.pnm", image);
        RunResult r = run_program("ppmtoggr", {"-palette", "SUNSET.pgr", "v.pnm", "V"}, dir.path());
        // V is written again in each round, so a run that failed could leave the matching file of
        // the round before; the status check catches that.
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(read_file(dir / "V.ggr"), reference);
    }

    // Grey images: PGM and a grey PAM give the same picture, in grey entries.
    std::string pgm = must_run(netpbm("ppmtopgm"), {"s.ppm"}, dir.path());
    std::string grey_pam = must_run(netpbm("pamtopam"), {}, dir.path(), pgm);
    must_run("ppmtoggr", {"-", "G1"}, dir.path(), pgm);
    must_run("ppmtoggr", {"-", "G2"}, dir.path(), grey_pam);
    EXPECT_EQ(read_file(dir / "G1.ggr"), read_file(dir / "G2.ggr"));
    Bytes grey = read_file(dir / "G1.pgr");
    for (size_t i = 0; i < PAL_SIZE; i += 3) {
        EXPECT_EQ(grey[i], grey[i + 1]);
        EXPECT_EQ(grey[i], grey[i + 2]);
    }
    Pnm back = parse_pnm(must_run("ggrtoppm", {"G1.ggr"}, dir.path()));
    // Works for a PGM because parse_pnm triples its samples, matching the three equal components
    // ggrtoppm writes.
    expect_same_at_6_bits(back, parse_pnm(pgm));

    // maxval 63 is taken as it is: the exact output reads back unchanged.
    std::string exact = must_run("ggrtoppm", {"-exact", "REF.ggr", "SUNSET.pgr"}, dir.path());
    must_run("ppmtoggr", {"-palette", "SUNSET.pgr", "-", "E"}, dir.path(), exact);
    EXPECT_EQ(read_file(dir / "E.ggr"), reference);
}

TEST_F(Netpbm, PpmtoggrRefusesAndLeavesTheOldFiles) {
    NEED_TOOLS("pcxtoppm");
    pack_sample();
    std::string ppm = must_run(netpbm("pcxtoppm"), {"SUNSET.PCX"}, dir.path());
    // Contents that no run could produce, so even a partial write to either file is noticed.
    write_text(dir / "OLD.ggr", "old picture");
    write_text(dir / "OLD.pgr", "old palette");
    Bytes other(PAL_SIZE, 0); // a palette without the sample's colours
    write_file(dir / "black.pgr", other);
    write_text(dir / "short.pgr", "abc");
    // The first pixel of the sample whose colour black.pgr lacks.
    Pnm p = parse_pnm(ppm);
    size_t first = 0;
    // A colour with all components below 4 is black at 6 bits and so is found in black.pgr. The
    // loop stops at the first pixel with a brighter component, and counts on the sample having
    // one. Pixel 1285 would be reported as column 5, row 4.
    while (p.rgb[first * 3] < 4 && p.rgb[first * 3 + 1] < 4 && p.rgb[first * 3 + 2] < 4)
        ++first;
    std::string where = "column " + std::to_string(first % PIC_WIDTH) + ", row " +
                        std::to_string(first / PIC_WIDTH);

    std::string small = "P6\n10 10\n255\n" + std::string(300, '\x10');
    // One row too many but with all its data present, so the size is the sole reason to refuse it.
    std::string tall = "P6\n320 201\n255\n" + std::string(320 * 201 * 3, '\x10');
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {{"OLD"}, small, {"10 x 10", "320 x 200", "pamscale", "pamcut"}},
        {{"-", "OLD"}, tall, {"320 x 201", "pamscale", "pamcut"}},
        {{"-palette", "black.pgr", "OLD"}, ppm, {"not in the palette 'black.pgr'", where}},
        {{"-palette", "short.pgr", "OLD"}, ppm, {"'short.pgr'", "768"}},
        {{"-palette", "missing.pgr", "OLD"}, ppm, {"cannot open 'missing.pgr'"}},
        {{"missing.ppm", "OLD"}, "", {"cannot open 'missing.ppm'"}},
        {{"OLD"}, "P6\n320 200\n255\n" + std::string(1000, 'x'), {}}, // cut short
        {{"OLD"}, "this is no image", {}},
        {{"-"}, ppm, {"needs a file name"}},
        {{"x.pgr"}, ppm, {"both the picture and its palette"}},
        {{"-palette"}, ppm, {"'-palette' needs a value"}},
        {{"--palette=", "OLD"}, ppm, {"needs a value"}},
        {{}, ppm, {"usage"}},
    };
    for (const Case& c : cases) {
        // Named by the last argument, which is the output name in many of the cases; the empty
        // list is again handled apart.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        RunResult r = run_program("ppmtoggr", c.args, dir.path(), {}, c.input);
        EXPECT_EQ(r.status, 1) << r.errors;
        EXPECT_EQ(r.errors.rfind("ppmtoggr: ", 0), 0u) << r.errors;
        for (const std::string& w : c.words)
            EXPECT_NE(r.errors.find(w), std::string::npos) << w << " not in " << r.errors;
        // Checked after each case, so a run that damaged the old pair is named by the trace and
        // not hidden by later ones.
        EXPECT_EQ(text(read_file(dir / "OLD.ggr")), "old picture");
        EXPECT_EQ(text(read_file(dir / "OLD.pgr")), "old palette");
    }
    // The exact listing also shows that no half-written output and no file called "-" or "x.pgr"
    // was left. Capitals sort before small letters here.
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"OLD.ggr", "OLD.pgr", "SUNSET.PCX", "SUNSET.ggr",
                                        "SUNSET.pgr", "black.pgr", "short.pgr"}));

    // A picture that cannot be replaced leaves its old palette too: both
    // outputs are complete before either is renamed into place.
    write_text(dir / "s.ppm", ppm);
    chmod(dir.path().c_str(), 0777);
    chmod((dir / "OLD.pgr").c_str(), 0666);
    // Renaming over a file needs write permission on the folder, not on the file, so the read-only
    // mode alone would not stop a rename; the program has to refuse by itself. The folder is
    // opened to all so that the unprivileged user can create files in it.
    chmod((dir / "OLD.ggr").c_str(), 0444);
    // Run without privileges because root may write to a file whatever its mode. If the call gives
    // no result, these checks are passed over.
    if (auto r = run_unprivileged("ppmtoggr", {"s.ppm", "OLD"}, dir.path())) {
        EXPECT_EQ(r->status, 1);
        EXPECT_NE(r->errors.find("cannot write 'OLD.ggr'"), std::string::npos) << r->errors;
        EXPECT_EQ(text(read_file(dir / "OLD.ggr")), "old picture");
        EXPECT_EQ(text(read_file(dir / "OLD.pgr")), "old palette");
        // The seven files listed above and s.ppm.
        EXPECT_EQ(folder_entries(dir.path()).size(), 8u); // no file left behind
    }
}

} // namespace
