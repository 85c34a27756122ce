// The picture tool chain run as processes in a temporary folder: the sample
// through pixpack, huegrab and lookpic, the command-line rules, and bad
// input of every kind.
#include "ggr.h"
#include "pc.h"
#include "pcx.h"
#include "support.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include <optional>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The tests compare program output as whole strings, so the blanks and the closing newline in
// these texts count. UsageWithoutArguments expects each one on standard output with exit status 0.
const std::string kPixpackUsage = "USAGE : PIXPACK pcxfile[.PCX] <filename[.GGR]>\n";
const std::string kHuegrabUsage = "USAGE : HUEGRAB pcxfile[.PCX] <palfile[.PGR]>\n";
const std::string kLookpicUsage = "USAGE : LOOKPIC ggrfile[.GGR] pgrfile[.PGR]\n";
// Unlike the usage lines this message has no newline at its end. Pixpack prints it after its
// "processing" line, huegrab prints it alone, and the tests build both forms from this one string.
const std::string kNotPcx = "FILE isn't PCX FILE or PCX(320*200)!!";

Bytes sample() {
    return read_file(source("sample/SUNSET.PCX"));
}

// What the converter must write for the sample: its decoded picture, coded.
Bytes expected_ggr(const fs::path& pcx) {
    // The expectation is computed in the test process with the project's own decoder and encoder.
    // It shows that the written file agrees with those functions, not with a stored reference
    // file.
    FILE* f = dos_fopen(pcx.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    Bytes picture(PIC_SIZE);
    EXPECT_TRUE(pcx_read_picture(f, picture.data()));
    fclose(f);
    // The buffer first gets room for the header and GGR_MAX_STREAM bytes, because the coded length
    // is known only after encoding. The resize below then cuts it to the header plus the length
    // ggr_encode returns, so the later comparison also checks the file size.
    Bytes file(GGR_HEADER_SIZE + GGR_MAX_STREAM);
    std::copy(GGR_MAGIC, GGR_MAGIC + GGR_HEADER_SIZE, file.begin());
    file.resize(GGR_HEADER_SIZE + ggr_encode(picture.data(), file.data() + GGR_HEADER_SIZE));
    return file;
}

Bytes expected_pgr(const Bytes& pcx) {
    // The palette is taken from the very end of the file, without looking at what precedes it, so
    // the input must hold at least PAL_SIZE bytes.
    Bytes palette(pcx.end() - static_cast<long>(PAL_SIZE), pcx.end());
    // Each component goes from 8 bits to 6 by dropping the two lowest bits: 255 becomes 63, 200
    // becomes 50, and 3 becomes 0.
    for (auto& b : palette)
        b = static_cast<uint8_t>(b >> 2);
    return palette;
}

// A decoded screen shot with three bytes per pixel, rows packed without padding. Width and height
// stay 0 until a read has fully succeeded, which is how a failed read shows itself to
// expect_screen.
struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Packs a pixel as 0xRRGGBB, the same layout expect_screen builds for the wanted colour. The
    // coordinates are not checked here; the caller must have compared the size first.
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

Png read_png(const fs::path& file) {
    png_image image{};
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call, and refuses the image otherwise.
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return png;
    // The format has to be chosen before PNG_IMAGE_SIZE is used, since the size depends on the
    // bytes per pixel. Whatever colour type the file has, libpng then delivers plain 8-bit RGB,
    // and the row stride of 0 passed below means tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return png;
    }
    // The size is filled in last, so both early returns hand back a 0 by 0 picture and the size
    // check in expect_screen fails before any pixel is read.
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    return png;
}

// Spreads a 6-bit component over 8 bits by repeating its top two bits at the bottom, so both ends
// of the range are met: 0 stays 0, 32 becomes 130 and 63 becomes 255. The value must be at most
// 63; 64 would already give 256 and spill into the neighbouring channel in expect_screen.
uint32_t widen(uint8_t v) {
    return static_cast<uint32_t>(v << 2 | v >> 4);
}

// Every pixel of the screen shot shows the picture's colour in the palette.
void expect_screen(const Png& png, const Bytes& picture, const Bytes& palette) {
    // These are ASSERTs because Png::at would index outside its buffer on a smaller image. They
    // end this function, not the test that called it.
    ASSERT_EQ(png.width, PIC_WIDTH);
    ASSERT_EQ(png.height, PIC_HEIGHT);
    int wrong = 0;
    for (int y = 0; y < PIC_HEIGHT; ++y)
        for (int x = 0; x < PIC_WIDTH; ++x) {
            // A picture byte is a colour number and its palette entry starts at three times that
            // number, so colour 10 uses bytes 30 to 32. Colour 255 reaches byte 767, so callers
            // must pass a full palette even when the file under test is shorter.
            const uint8_t* c = &palette[picture[static_cast<size_t>(y) * PIC_WIDTH + x] * 3];
            uint32_t want = widen(c[0]) << 16 | widen(c[1]) << 8 | widen(c[2]);
            // The counter moves on for every wrong pixel, but only the first five are printed, so
            // a completely wrong screen does not flood the log. The total is reported by the check
            // after the loops.
            if (png.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << png.at(x, y)
                              << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
}

Bytes decode_ggr(const fs::path& file) {
    Bytes picture(PIC_SIZE);
    // A result of 1 is expected even for a stream that was cut short, as with HALF.GGR further
    // down. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(ggr_load(file.c_str(), picture.data()), 1);
    return picture;
}

// ---- The chain on the sample -------------------------------------------------------

TEST(ToolChain, SampleThroughAllThree) {
    TempDir dir;
    write_file(dir / "SUNSET.PCX", sample());

    // The name is given without an extension. The error texts below show that ".pcx" is appended
    // in small letters, so finding SUNSET.PCX also proves that the lookup ignores case, while the
    // output keeps the typed name and gets a small ".ggr".
    RunResult r = run_program("pixpack", {"SUNSET"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "processing\nSucceed.\n");
    EXPECT_EQ(r.errors, "");
    ASSERT_TRUE(fs::exists(dir / "SUNSET.ggr"));
    EXPECT_EQ(read_file(dir / "SUNSET.ggr"), expected_ggr(dir / "SUNSET.PCX"));

    // The palette comes from the PCX again, not from the .ggr file. Both outputs must exist before
    // lookpic runs, which fixes the order of the steps in this test.
    r = run_program("huegrab", {"SUNSET"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Succeed !!!\n");
    ASSERT_TRUE(fs::exists(dir / "SUNSET.pgr"));
    EXPECT_EQ(read_file(dir / "SUNSET.pgr"), expected_pgr(sample()));

    // With a key waiting the viewer returns to text mode and says so.
    fs::path shot = dir / "screen.png";
    // PC_SNAPSHOT names the PNG that receives the screen, and the final argument is the program's
    // standard input, here a single space as the waiting key.
    r = run_program("lookpic", {"SUNSET"}, dir.path(), {{"PC_SNAPSHOT", shot.string()}}, " ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    expect_screen(read_png(shot), decode_ggr(dir / "SUNSET.ggr"), read_file(dir / "SUNSET.pgr"));

    // Without any input it still ends, and the screen is still written.
    fs::remove(shot);
    r = run_program("lookpic", {"SUNSET"}, dir.path(), {{"PC_SNAPSHOT", shot.string()}});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows the loading line is left open when no key arrives.
    EXPECT_EQ(r.output.rfind("loading !!!\n", 0), 0u) << r.output;
    expect_screen(read_png(shot), decode_ggr(dir / "SUNSET.ggr"), read_file(dir / "SUNSET.pgr"));
}

TEST(ToolChain, UsageWithoutArguments) {
    TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"pixpack", kPixpackUsage}, {"huegrab", kHuegrabUsage}, {"lookpic", kLookpicUsage}};
    for (const auto& [program, usage] : cases) {
        RunResult r = run_program(program, {}, dir.path());
        EXPECT_EQ(r.status, 0) << program;
        EXPECT_EQ(r.output, usage) << program;
        EXPECT_EQ(r.errors, "") << program;
    }
    // Printing the usage must not create any file, in any of the three programs that were run in
    // this one folder.
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// ---- Command-line rules -------------------------------------------------------------

struct NameCase {
    const char* program;
    std::vector<std::string> args;
    std::string output;
    std::vector<std::string> files_after; // the folder's entries afterwards
};

TEST(ToolChain, OutputNamesFromTheCommandLine) {
    const std::string ok_pix = "processing\nSucceed.\n", ok_hue = "Succeed !!!\n";
    // The rows fix the naming rules. The last argument names the output, so SKY in front of OUT
    // has no effect; its extension is replaced, and everything from the first dot of the file name
    // is cut, so OUT.A.B gives OUT.ggr. An input with an extension of its own is looked up as
    // typed, which is why SUNSET.PIC is not found.
    const NameCase cases[] = {
        {"pixpack", {"SUNSET"}, ok_pix, {"SUNSET.PCX", "SUNSET.ggr"}},
        {"pixpack", {"SUNSET.PCX"}, ok_pix, {"SUNSET.PCX", "SUNSET.ggr"}},
        {"pixpack", {"sunset.pcx"}, ok_pix, {"SUNSET.PCX", "sunset.ggr"}},
        {"pixpack", {"SUNSET", "OUT.PIC"}, ok_pix, {"OUT.ggr", "SUNSET.PCX"}},
        {"pixpack", {"SUNSET", "SKY", "OUT"}, ok_pix, {"OUT.ggr", "SUNSET.PCX"}},
        {"pixpack", {"SUNSET", "OUT.A.B"}, ok_pix, {"OUT.ggr", "SUNSET.PCX"}},
        {"huegrab", {"SUNSET"}, ok_hue, {"SUNSET.PCX", "SUNSET.pgr"}},
        {"huegrab", {"SUNSET.PCX", "SKY.PAL"}, ok_hue, {"SKY.pgr", "SUNSET.PCX"}},
        {"huegrab", {"SUNSET", "SKY", "OUT"}, ok_hue, {"OUT.pgr", "SUNSET.PCX"}},
        {"pixpack", {"SUNSET.PIC"}, "processing\nPCX file not found!!!", {"SUNSET.PCX"}},
        {"huegrab", {"SUNSET.PIC"}, "PCX File not found : 'SUNSET.PIC'\n", {"SUNSET.PCX"}},
        {"huegrab", {"NOFILE"}, "PCX File not found : 'NOFILE.pcx'\n", {"SUNSET.PCX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << testing::PrintToString(c.args));
        // Every row gets a fresh folder, so an output left by one row can neither satisfy nor
        // disturb the list expected by the next.
        TempDir dir;
        write_file(dir / "SUNSET.PCX", sample());
        RunResult r = run_program(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(folder_entries(dir.path()), c.files_after);
    }
}

TEST(ToolChain, DotInADirectoryPart) {
    // Only the last part of a path has an extension: a '.' in a folder
    // name, "." or ".." is none, and the output goes beside the input.
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string output;
        const char* written; // relative to the folder run in
    };
    // The first two rows differ in their separators and lead to different places. With backslashes
    // ".." cannot climb above the folder run in, so the output lands in run/pics.v2; with forward
    // slashes it climbs as on the host and reaches the pics.v2 beside run.
    const Case cases[] = {
        // Written the DOS way, ".." stays at the root of the current drive.
        {"pixpack", {"..\\PICS.V2\\SUNSET.PCX"}, "processing\nSucceed.\n", "pics.v2/SUNSET.ggr"},
        {"pixpack", {"../pics.v2/SUNSET"}, "processing\nSucceed.\n", "../pics.v2/SUNSET.ggr"},
        {"pixpack", {"./SUNSET.PCX"}, "processing\nSucceed.\n", "SUNSET.ggr"},
        {"pixpack", {"./SUNSET"}, "processing\nSucceed.\n", "SUNSET.ggr"},
        {"huegrab", {"pics.v2/SUNSET.PCX"}, "Succeed !!!\n", "pics.v2/SUNSET.pgr"},
        {"huegrab", {"SUNSET", "pics.v2/SKY"}, "Succeed !!!\n", "pics.v2/SKY.pgr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << testing::PrintToString(c.args));
        TempDir dir;
        // Both readings of ".." find a folder and an input picture, so a wrong choice would not
        // show as a missing file. Only the place of the output tells them apart.
        fs::create_directories(dir / "run" / "pics.v2");
        fs::create_directories(dir / "pics.v2");
        write_file(dir / "pics.v2" / "SUNSET.PCX", sample());
        write_file(dir / "run" / "pics.v2" / "SUNSET.PCX", sample());
        write_file(dir / "run" / "SUNSET.PCX", sample());
        // This is the name that results if "pics.v2/SUNSET" is cut at its first dot and ".ggr" is
        // added. The text is 17 bytes long, and the check after the run compares that size.
        write_text(dir / "run" / "pics.ggr", "not to be touched");
        RunResult r = run_program(c.program, c.args, dir / "run");
        EXPECT_EQ(r.output, c.output);
        EXPECT_TRUE(fs::exists(dir / "run" / c.written));
        EXPECT_EQ(read_file(dir / "run" / "pics.ggr").size(), 17u);
        // Cutting "./SUNSET" or "../pics.v2/SUNSET" at the first dot leaves an empty name, and the
        // output would then be called just ".ggr".
        EXPECT_FALSE(fs::exists(dir / "run" / ".ggr"));
        EXPECT_FALSE(fs::exists(dir / ".ggr"));
    }

    // The viewer appends its extensions to the last part too.
    TempDir dir;
    fs::create_directories(dir / "run");
    write_file(dir / "SUNSET.PCX", sample());
    ASSERT_EQ(run_program("pixpack", {"SUNSET"}, dir.path()).status, 0);
    ASSERT_EQ(run_program("huegrab", {"SUNSET"}, dir.path()).status, 0);
    RunResult r = run_program("lookpic", {"../SUNSET"}, dir / "run", {}, " ");
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ToolChain, DriveLetters) {
    TempDir dir;
    fs::create_directories(dir / "drive" / "pics");
    fs::create_directories(dir / "run");
    write_file(dir / "drive" / "pics" / "SUNSET.PCX", sample());
    // PC_DRIVE_D makes a host folder stand for drive D:, so the DOS names below resolve inside the
    // temporary folder. The snapshot path is a plain host path.
    const std::map<std::string, std::string> env{{"PC_DRIVE_D", (dir / "drive").string()},
                                                 {"PC_SNAPSHOT", (dir / "shot.png").string()}};
    EXPECT_EQ(run_program("pixpack", {"D:\\PICS\\SUNSET"}, dir / "run", env).output,
              "processing\nSucceed.\n");
    // The two arguments spell the drive and the folders differently, and the second has no
    // backslash after the colon. Both must end in drive/pics, where the viewer's files are read
    // back below.
    EXPECT_EQ(
        run_program("huegrab", {"d:\\pics\\sunset.pcx", "D:PICS\\SUNSET"}, dir / "run", env).output,
        "Succeed !!!\n");
    // ".." at the root of D: stays at that root, so this names the same files as D:\PICS\SUNSET.
    EXPECT_EQ(run_program("lookpic", {"D:\\..\\PICS\\SUNSET"}, dir / "run", env, " ").output,
              "loading !!!\nSucceed\n");
    expect_screen(read_png(dir / "shot.png"), decode_ggr(dir / "drive" / "pics" / "SUNSET.ggr"),
                  read_file(dir / "drive" / "pics" / "SUNSET.pgr"));
    // Nothing may have been written to the working folder while all names were on D:. This has to
    // be checked before SUNSET.PCX is placed there for the last part of the test.
    EXPECT_TRUE(fs::is_empty(dir / "run"));
    // A drive that is not mapped holds nothing.
    EXPECT_EQ(run_program("pixpack", {"E:\\PICS\\SUNSET"}, dir / "run", env).output,
              "processing\nPCX file not found!!!");

    // A name rooted with '\\' is on the current drive, C:, never the host's
    // root: the current folder, or the folder PC_DRIVE_C names.
    write_file(dir / "run" / "SUNSET.PCX", sample());
    // No drive is mapped in this call, so \ZZ resolves to the folder the program runs in and
    // ZZ.pgr appears there. The next call maps C: and the same kind of name goes to the mapped
    // folder instead.
    EXPECT_EQ(run_program("huegrab", {"SUNSET", "\\ZZ"}, dir / "run").output, "Succeed !!!\n");
    EXPECT_TRUE(fs::exists(dir / "run" / "ZZ.pgr"));
    EXPECT_EQ(run_program("huegrab", {"\\PICS\\SUNSET", "\\PICS\\ZX"}, dir / "run",
                          {{"PC_DRIVE_C", (dir / "drive").string()}})
                  .output,
              "Succeed !!!\n");
    EXPECT_TRUE(fs::exists(dir / "drive" / "pics" / "ZX.pgr"));
    EXPECT_FALSE(fs::exists("/ZZ.pgr"));
}

TEST(ToolChain, ViewerNameRules) {
    TempDir dir;
    write_file(dir / "SUNSET.PCX", sample());
    ASSERT_EQ(run_program("pixpack", {"SUNSET"}, dir.path()).status, 0);
    ASSERT_EQ(run_program("huegrab", {"SUNSET"}, dir.path()).status, 0);
    // The copies give the picture an unusual extension and the palette a name of its own, so the
    // viewer can find them only by following the two arguments separately.
    fs::copy(dir / "SUNSET.ggr", dir / "SUNSET.PIC");
    fs::copy(dir / "SUNSET.pgr", dir / "SKY.PGR");
    fs::path shot = dir / "shot.png";
    std::map<std::string, std::string> env{{"PC_SNAPSHOT", shot.string()}};

    // Picture from SUNSET.PIC, palette from SKY.PGR.
    RunResult r = run_program("lookpic", {"SUNSET.PIC", "SKY"}, dir.path(), env, " ");
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    expect_screen(read_png(shot), decode_ggr(dir / "SUNSET.PIC"), read_file(dir / "SKY.PGR"));

    // With a single argument the palette is that name with .PGR for its
    // extension, never the picture file itself.
    fs::copy(dir / "SUNSET.pgr", dir / "a.b.PGR");
    fs::copy(dir / "SUNSET.ggr", dir / "a.b.GGR");
    for (const char* name : {"SUNSET.GGR", "SUNSET.PIC", "a.b.GGR"}) {
        SCOPED_TRACE(name);
        r = run_program("lookpic", {name}, dir.path(), env, " ");
        EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
        expect_screen(read_png(shot), decode_ggr(dir / name), read_file(dir / "SUNSET.pgr"));
    }
    r = run_program("lookpic", {"SUNSET.PIC", "SUNSET.PIC"}, dir.path(), env, " ");
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n"); // the picture as its palette, when asked

    r = run_program("lookpic", {"NOFILE"}, dir.path(), env, " ");
    EXPECT_EQ(r.output, "loading !!!\nGGR File not found : 'NOFILE.GGR'\n");
    // The picture is found, so the message is about the palette, with .PGR appended to the typed
    // name. The third argument changes nothing.
    r = run_program("lookpic", {"SUNSET", "NOPAL", "IGNORED"}, dir.path(), env, " ");
    EXPECT_EQ(r.output, "loading !!!\nPGR File not found : 'NOPAL.PGR'\n");
}

TEST(ToolChain, ShortPaletteLeavesEntriesBlackAndShortPictureIsShown) {
    TempDir dir;
    write_file(dir / "SUNSET.PCX", sample());
    ASSERT_EQ(run_program("pixpack", {"SUNSET"}, dir.path()).status, 0);
    Bytes ggr = read_file(dir / "SUNSET.ggr");
    // A stream cut short: what it does not reach shows colour 0.
    write_file(dir / "HALF.GGR", Bytes(ggr.begin(), ggr.begin() + 5000));
    // The expected palette keeps its full size with zeros at the end, while the file gets just the
    // first 300 bytes, which is 100 entries. Colours 100 to 255 must therefore appear black.
    Bytes palette(PAL_SIZE, 0);
    // The remainder keeps each component within the 6 bits that widen accepts. Entry 21, for
    // example, covers bytes 63 to 65 and gets the values 63, 0 and 1.
    for (size_t i = 0; i < 300; ++i)
        palette[i] = static_cast<uint8_t>(i % 64);
    write_file(dir / "HALF.PGR", Bytes(palette.begin(), palette.begin() + 300));
    fs::path shot = dir / "shot.png";
    RunResult r =
        run_program("lookpic", {"HALF"}, dir.path(), {{"PC_SNAPSHOT", shot.string()}}, " ");
    EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    expect_screen(read_png(shot), decode_ggr(dir / "HALF.GGR"), palette);
}

// ---- Bad input -----------------------------------------------------------------------------

// The kinds of broken input file, made from the sample.
enum class Input {
    Missing,
    Empty,
    OneByte,
    ShortHeader,
    ShortData,
    NoPalette,
    WrongMagic,
    Directory,
    Fifo,   // a named pipe no one writes to
    Device, // a link to /dev/zero, which never ends
    Oversized
};

const char* name_of(Input kind) {
    switch (kind) {
    case Input::Missing:
        return "missing";
    case Input::Empty:
        return "empty";
    case Input::OneByte:
        return "one byte";
    case Input::ShortHeader:
        return "truncated header";
    case Input::ShortData:
        return "truncated data";
    case Input::NoPalette:
        return "too short for a palette";
    case Input::WrongMagic:
        return "wrong magic";
    case Input::Directory:
        return "directory";
    case Input::Fifo:
        return "named pipe";
    case Input::Device:
        return "device";
    case Input::Oversized:
        return "oversized";
    }
    return "";
}

// Creates the input for one case from a good file of the format under test. That file must be at
// least as long as the cut asked for, 20000 bytes for ShortData, as the ranges are not checked.
void make_input(const fs::path& file, Input kind, const Bytes& good) {
    switch (kind) {
    case Input::Missing:
        return;
    case Input::Empty:
        write_file(file, {});
        return;
    case Input::OneByte:
        write_file(file, {good[0]});
        return;
    case Input::ShortHeader:
        write_file(file, Bytes(good.begin(), good.begin() + 20));
        return;
    case Input::ShortData:
        write_file(file, Bytes(good.begin(), good.begin() + 20000));
        return;
    // 500 bytes are fewer than the 768 of a palette, so no palette can be taken from the end of
    // this file.
    case Input::NoPalette:
        write_file(file, Bytes(good.begin(), good.begin() + 500));
        return;
    case Input::WrongMagic: {
        Bytes bad = good;
        // Flipping one bit guarantees a first byte different from the right one, whatever that is,
        // while the rest of the file stays valid.
        bad[0] ^= 0x01;
        write_file(file, bad);
        return;
    }
    // On Linux fopen can open a directory for reading and only the read fails, so a program has to
    // notice the kind of file to report it as not found.
    case Input::Directory:
        fs::create_directory(file);
        return;
    // Opening a pipe for reading normally waits until a writer appears, so a program that just
    // opened this file would hang.
    case Input::Fifo:
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        return;
    case Input::Device:
        fs::create_symlink("/dev/zero", file);
        return;
    case Input::Oversized: {
        // In PCX data a byte with its two top bits set starts a run, so pairs of 0xC5 read as five
        // pixels of colour 0xC5. They are also what huegrab finds at the end of the file in place
        // of the real palette.
        Bytes big = good;
        big.resize(good.size() + (4 << 20), 0xC5); // 4 MiB of runs behind the real data
        write_file(file, big);
        return;
    }
    }
}

struct BadCase {
    Input kind;
    std::string output; // with X standing for nothing: exact text
    bool writes;        // whether the output file is (re)written
};

// Each bad input gets its message and leaves an existing output file as it
// was; nothing goes to standard error and nothing crashes.
void run_bad_inputs(const char* program, const std::string& input_name,
                    const std::string& output_name, const Bytes& good,
                    const std::vector<BadCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << program << ": " << name_of(c.kind));
        TempDir dir;
        make_input(dir / input_name, c.kind, good);
        // The old text stands at the output name before the run, so a program that empties its
        // output before checking its input is caught. When a case does write, only the message is
        // checked here, not the new contents.
        write_text(dir / output_name, "old output");
        RunResult r = run_program(program, {"X"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.errors, "");
        if (!c.writes) {
            auto bytes = read_file(dir / output_name);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old output");
        }
        // A name starting with a dot is taken as a temporary file that the program failed to
        // remove.
        for (const auto& name : folder_entries(dir.path()))
            EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
}

TEST(BadInput, Pixpack) {
    const std::string damaged = "processing\nPCX file is damaged : 'X.pcx'\n";
    const std::string not_pcx = "processing\n" + kNotPcx;
    // Pixpack decodes the picture, so a file cut to 20000 or 500 bytes is damaged for it, while
    // surplus bytes behind complete data do no harm.
    run_bad_inputs("pixpack", "X.pcx", "X.ggr", sample(),
                   {
                       {Input::Missing, "processing\nPCX file not found!!!", false},
                       {Input::Empty, not_pcx, false},
                       {Input::OneByte, not_pcx, false},
                       // The fields past byte 20 read as zero: no plane.
                       {Input::ShortHeader, not_pcx, false},
                       {Input::ShortData, damaged, false},
                       {Input::NoPalette, damaged, false},
                       {Input::WrongMagic, not_pcx, false},
                       {Input::Directory, "processing\nPCX file not found!!!", false},
                       {Input::Fifo, "processing\nPCX file not found!!!", false},
                       {Input::Device, "processing\nPCX file not found!!!", false},
                       {Input::Oversized, "processing\nSucceed.\n", true},
                   });
}

TEST(BadInput, Huegrab) {
    const std::string damaged = "PCX file is damaged : 'X.pcx'\n";
    // Huegrab needs a valid header and the last 768 bytes and does not decode the picture. The
    // file cut to 20000 bytes is thus damaged for pixpack but yields a palette here.
    run_bad_inputs("huegrab", "X.pcx", "X.pgr", sample(),
                   {
                       {Input::Missing, "PCX File not found : 'X.pcx'\n", false},
                       {Input::Empty, kNotPcx, false},
                       {Input::OneByte, kNotPcx, false},
                       {Input::ShortHeader, kNotPcx, false},
                       // The palette is the last 768 bytes, whatever they are.
                       {Input::ShortData, "Succeed !!!\n", true},
                       {Input::NoPalette, damaged, false},
                       {Input::WrongMagic, kNotPcx, false},
                       {Input::Directory, "PCX File not found : 'X.pcx'\n", false},
                       {Input::Fifo, "PCX File not found : 'X.pcx'\n", false},
                       {Input::Device, "PCX File not found : 'X.pcx'\n", false},
                       {Input::Oversized, "Succeed !!!\n", true},
                   });
}

// The good file is made by pixpack once and then broken in each way. ShortData is not among the
// cases because a cut stream counts as a valid picture for the viewer.
TEST(BadInput, Lookpic) {
    TempDir work;
    write_file(work / "SUNSET.PCX", sample());
    ASSERT_EQ(run_program("pixpack", {"SUNSET"}, work.path()).status, 0);
    Bytes ggr = read_file(work / "SUNSET.ggr");
    const std::string not_ggr = "loading !!!\nFile is not GGR-file !!!\n";
    const std::string not_found = "loading !!!\nGGR File not found : 'X.GGR'\n";
    // The viewer writes nothing; "X.PGR" stands for the palette it needs.
    for (const auto& c : std::vector<BadCase>{
             {Input::Missing, not_found, false},
             {Input::Empty, not_ggr, false},
             {Input::OneByte, not_ggr, false},
             {Input::ShortHeader, not_ggr, false},
             {Input::WrongMagic, not_ggr, false},
             {Input::Directory, not_found, false},
             {Input::Fifo, not_found, false},
             {Input::Device, not_found, false},
             {Input::Oversized, "loading !!!\nSucceed\n", false},
         }) {
        SCOPED_TRACE(name_of(c.kind));
        TempDir dir;
        make_input(dir / "X.GGR", c.kind, ggr);
        // A complete palette keeps the outcome dependent on the picture alone; without it the
        // oversized case could not end in "Succeed".
        write_file(dir / "X.PGR", Bytes(PAL_SIZE, 1));
        RunResult r = run_program("lookpic", {"X"}, dir.path(), {}, " ");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.errors, "");
    }
    // A palette that is missing, a directory, a pipe or a device is named
    // before the screen changes.
    for (Input kind : {Input::Missing, Input::Directory, Input::Fifo, Input::Device}) {
        SCOPED_TRACE(name_of(kind));
        TempDir dir;
        write_file(dir / "X.GGR", ggr);
        make_input(dir / "X.PGR", kind, ggr);
        RunResult r = run_program("lookpic", {"X"}, dir.path(), {}, " ");
        EXPECT_EQ(r.output, "loading !!!\nPGR File not found : 'X.PGR'\n");
    }
}

TEST(BadInput, UnusualNames) {
    TempDir dir;
    const std::string long_name(200, 'L');
    // A blank, a long name that still fits with its extension, a UTF-8 letter and a leading
    // hyphen, which must be taken as a file name and not as an option.
    const std::string names[] = {"my sunset", long_name, "s\xc3\xb6nne", "-x"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        write_file(dir / (name + ".pcx"), sample());
        RunResult r = run_program("pixpack", {name}, dir.path());
        EXPECT_EQ(r.output, "processing\nSucceed.\n");
        EXPECT_TRUE(fs::exists(dir / (name + ".ggr")));
        r = run_program("huegrab", {name}, dir.path());
        EXPECT_EQ(r.output, "Succeed !!!\n");
        r = run_program("lookpic", {name}, dir.path(), {}, " ");
        EXPECT_EQ(r.output, "loading !!!\nSucceed\n");
    }
    // Names longer than the file system allows are simply not found.
    const std::string too_long(300, 'T');
    EXPECT_EQ(run_program("pixpack", {too_long}, dir.path()).output,
              "processing\nPCX file not found!!!");
    EXPECT_EQ(run_program("huegrab", {too_long}, dir.path()).output,
              "PCX File not found : '" + too_long + ".pcx'\n");
    EXPECT_EQ(run_program("lookpic", {too_long}, dir.path()).output,
              "loading !!!\nGGR File not found : '" + too_long + ".GGR'\n");
    // An output name too long to create.
    EXPECT_EQ(run_program("pixpack", {"my sunset", too_long}, dir.path()).output,
              "processing\nCannot write file : '" + too_long + ".ggr'\n");
}

TEST(BadInput, UnreadableFile) {
    TempDir dir;
    // Other users must be able to enter the folder, or the programs would fail on the folder and
    // the mode of the files would not be tested.
    fs::permissions(dir.path(), fs::perms(0755));
    write_file(dir / "X.pcx", sample());
    fs::permissions(dir / "X.pcx", fs::perms::none);
    write_file(dir / "X.GGR", Bytes(GGR_MAGIC, GGR_MAGIC + GGR_HEADER_SIZE));
    fs::permissions(dir / "X.GGR", fs::perms::none);
    // Root reads files whatever their mode, so the programs have to run as an ordinary user. An
    // empty result means this is impossible here; the later calls are dereferenced without a check
    // and rely on this first one.
    auto pix = run_unprivileged("pixpack", {"X"}, dir.path());
    if (!pix)
        GTEST_SKIP() << "no way to run as an ordinary user";
    EXPECT_EQ(pix->output, "processing\nPCX file not found!!!");
    EXPECT_EQ(run_unprivileged("huegrab", {"X"}, dir.path())->output,
              "PCX File not found : 'X.pcx'\n");
    EXPECT_EQ(run_unprivileged("lookpic", {"X"}, dir.path())->output,
              "loading !!!\nGGR File not found : 'X.GGR'\n");
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"X.GGR", "X.pcx"}));
}

// ---- Write faults ----------------------------------------------------------------------------

TEST(WriteFault, OutputThatCannotBeWrittenKeepsTheOldFile) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        // The shell counts in blocks of 512 bytes. One block is less than the 768 bytes of a
        // palette, and eight blocks, 4096 bytes, are less than the coded sample, from which
        // another test takes 5000 bytes.
        const char* limit; // ulimit -f, in blocks; empty for none
        std::string output;
    };
    const Case cases[] = {
        {"pixpack", {"SUNSET"}, "8", "processing\nCannot write file : 'SUNSET.ggr'\n"},
        {"huegrab", {"SUNSET"}, "1", "Cannot write file : 'SUNSET.pgr'\n"},
        {"pixpack", {"SUNSET", "OUT"}, "", "processing\nCannot write file : 'OUT.ggr'\n"},
        {"huegrab", {"SUNSET", "NODIR\\OUT"}, "", "Cannot write file : 'NODIR\\OUT.pgr'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "SUNSET.PCX", sample());
        write_text(dir / "SUNSET.ggr", "old picture");
        write_text(dir / "SUNSET.pgr", "old palette");
        fs::create_directory(dir / "OUT.ggr"); // a folder where the output should go
        // The limit is set in the shell and inherited across exec, which also makes the exit
        // status the program's own. Passing the limit raises SIGXFSZ, which by default kills the
        // process, so status 0 shows that the program survives it. The single quotes keep the
        // backslash in NODIR\OUT from the shell; an argument must not contain one itself.
        std::string command = "ulimit -f " + std::string(*c.limit ? c.limit : "unlimited") +
                              " && exec '" + bin(c.program).string() + "'";
        for (const auto& a : c.args)
            command += " '" + a + "'";
        RunResult r = run_program("/bin/sh", {"-c", command}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.output);
        auto text = [&](const char* name) {
            auto b = read_file(dir / name);
            return std::string(b.begin(), b.end());
        };
        EXPECT_EQ(text("SUNSET.ggr"), "old picture");
        EXPECT_EQ(text("SUNSET.pgr"), "old palette");
        // The exact list shows that no partly written or temporary file stays behind. OUT.ggr is
        // in it for each case because the folder is created for all of them.
        EXPECT_EQ(folder_entries(dir.path()),
                  (std::vector<std::string>{"OUT.ggr", "SUNSET.PCX", "SUNSET.ggr", "SUNSET.pgr"}));
    }
}

TEST(WriteFault, ReadOnlyFolder) {
    TempDir dir;
    write_file(dir / "SUNSET.PCX", sample());
    write_text(dir / "SUNSET.ggr", "old picture");
    // Without write permission on the folder no file can be created or renamed in it, so pixpack
    // cannot replace its old output and huegrab cannot create a new one. Root would not be stopped
    // by this, hence the unprivileged runs.
    fs::permissions(dir.path(), fs::perms(0555));
    auto r = run_unprivileged("pixpack", {"SUNSET"}, dir.path());
    if (!r)
        GTEST_SKIP() << "no way to run as an ordinary user";
    EXPECT_EQ(r->output, "processing\nCannot write file : 'SUNSET.ggr'\n");
    r = run_unprivileged("huegrab", {"SUNSET"}, dir.path());
    EXPECT_EQ(r->output, "Cannot write file : 'SUNSET.pgr'\n");
    auto old = read_file(dir / "SUNSET.ggr");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old picture");
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"SUNSET.PCX", "SUNSET.ggr"}));
}

// What stands at the output name decides: a file or a link to one is
// written (through the link), anything else is left as it is.
TEST(WriteFault, TheTargetsNature) {
    const std::string cannot = "processing\nCannot write file : 'SUNSET.ggr'\n";
    const std::string ok = "processing\nSucceed.\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string output;
        const char* receives; // the file that gets the picture; none: nothing written
    };
    const Case cases[] = {
        {"a named pipe",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "SUNSET.ggr").c_str(), 0644), 0); }, cannot,
         nullptr},
        {"a read-only file",
         [](const fs::path& d) {
             write_text(d / "SUNSET.ggr", "old");
             // The folder itself stays writable, so a replacement by renaming would succeed in
             // spite of this mode, and root could open the file anyway. The refusal expected here
             // has to come from the program looking at the file.
             fs::permissions(d / "SUNSET.ggr", fs::perms(0444));
         },
         cannot, nullptr},
        {"a link to a file",
         [](const fs::path& d) {
             fs::create_directory(d / "keep");
             write_text(d / "keep" / "pic.ggr", "old");
             // A relative link target is resolved from the folder holding the link, so this leads
             // to keep/pic.ggr beside it.
             fs::create_symlink("keep/pic.ggr", d / "SUNSET.ggr");
         },
         ok, "keep/pic.ggr"},
        {"a dangling link",
         [](const fs::path& d) {
             fs::create_directory(d / "keep");
             fs::create_symlink("keep/new.ggr", d / "SUNSET.ggr");
         },
         ok, "keep/new.ggr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "SUNSET.PCX", sample());
        c.make(dir.path());
        // Taken after the target has been prepared, so the later comparison shows only what the
        // program changed. A file created through the dangling link appears inside keep and not in
        // this list.
        const auto before = folder_entries(dir.path());
        RunResult r = run_program("pixpack", {"SUNSET"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(folder_entries(dir.path()), before);
        if (c.receives) {
            // The link must survive as a link; replacing it by a regular file would leave the
            // right picture at the wrong place.
            EXPECT_TRUE(fs::is_symlink(dir / "SUNSET.ggr"));
            EXPECT_EQ(read_file(dir / c.receives), expected_ggr(dir / "SUNSET.PCX"));
        } else if (fs::is_regular_file(dir / "SUNSET.ggr")) {
            // This covers the read-only file. The named pipe is skipped by the condition above, as
            // reading it would wait for a writer.
            EXPECT_EQ(read_file(dir / "SUNSET.ggr"), Bytes({'o', 'l', 'd'}));
        }
    }

    // Root replacing another user's file keeps its owner, group and mode.
    if (geteuid() == 0) {
        TempDir dir;
        write_file(dir / "SUNSET.PCX", sample());
        write_text(dir / "SUNSET.pgr", "old");
        ASSERT_EQ(chown((dir / "SUNSET.pgr").c_str(), 65534, 65534), 0);
        fs::permissions(dir / "SUNSET.pgr", fs::perms(0664));
        EXPECT_EQ(run_program("huegrab", {"SUNSET"}, dir.path()).output, "Succeed !!!\n");
        struct stat st;
        ASSERT_EQ(stat((dir / "SUNSET.pgr").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
        EXPECT_EQ(read_file(dir / "SUNSET.pgr"), expected_pgr(sample()));
    }
}

TEST(WriteFault, ExistingOutputIsReplacedWhole) {
    TempDir dir;
    write_file(dir / "SUNSET.PCX", sample());
    // Besides its length, the spelling matters: the program's own name would be SUNSET.ggr, so a
    // lookup that respected case would leave two files in the folder.
    write_file(dir / "SUNSET.GGR", Bytes(200000, 0x33)); // longer than any new one
    RunResult r = run_program("pixpack", {"SUNSET"}, dir.path());
    EXPECT_EQ(r.output, "processing\nSucceed.\n");
    // The existing file of another spelling is the one replaced.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"SUNSET.GGR", "SUNSET.PCX"}));
    EXPECT_EQ(read_file(dir / "SUNSET.GGR"), expected_ggr(dir / "SUNSET.PCX"));

    // The same for the palette: the old 5000 bytes exceed the new 768, so an overwrite without
    // truncation would leave a tail and fail the comparison.
    write_file(dir / "SUNSET.PGR", Bytes(5000, 0x33));
    r = run_program("huegrab", {"SUNSET"}, dir.path());
    EXPECT_EQ(r.output, "Succeed !!!\n");
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"SUNSET.GGR", "SUNSET.PCX", "SUNSET.PGR"}));
    EXPECT_EQ(read_file(dir / "SUNSET.PGR"), expected_pgr(sample()));
}

} // namespace
