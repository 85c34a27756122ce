// Peak memory of the programs on inputs built to make them hold too much:
// each case runs in a child of its own, which runs the program and reports
// the program's peak resident size (getrusage of its children), held
// against a bound per case.
#include "pcx.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace kit_test;

namespace {

// What the sanitizers add to any process: shadow memory, red zones and the
// quarantine of freed blocks (measured at 10 to 35 MB over the plain build).
#ifdef KIT_SANITIZED
constexpr long SANITIZER_ALLOWANCE_MB = 96;
#else
constexpr long SANITIZER_ALLOWANCE_MB = 0;
#endif

struct Measured {
    int status = -1;
    long peak_kb = 0;
    std::string errors;
};

// Runs the program from a child of this process, so that the child's
// RUSAGE_CHILDREN holds the program alone. Standard input is the file
// `input` (or /dev/null), standard error goes to a file in `dir`; this
// process holds no input, since a child starts with its parent's pages.
Measured measure(const std::string& program, const std::vector<std::string>& args,
                 const fs::path& dir, const std::map<std::string, std::string>& env,
                 const std::string& input) {
    const fs::path exe = bin(program);
    const fs::path errors = dir / ".errors";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        pid_t child = fork();
        if (child == 0) {
            setenv("PC_DISPLAY", "headless", 1);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
            int out = open("/dev/null", O_WRONLY);
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
                _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> words{exe.string()};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            _exit(255);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        // The peak in MiB as the exit status would lose too much: a file.
        FILE* f = fopen((dir / ".peak").c_str(), "w");
        if (!f)
            _exit(255);
        fprintf(f, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                usage.ru_maxrss);
        fclose(f);
        _exit(0);
    }
    int status = 0;
    Measured m;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return m;
    FILE* f = fopen((dir / ".peak").c_str(), "r");
    if (f) {
        if (fscanf(f, "%d %ld", &m.status, &m.peak_kb) != 2)
            m.peak_kb = 0;
        fclose(f);
    }
    std::vector<uint8_t> text = read_file(errors);
    m.errors.assign(text.begin(), text.end());
    return m;
}

// ---- Fixtures ------------------------------------------------------------------------

void write_big(const fs::path& file, const std::string& head, size_t size, char fill) {
    std::ofstream out(file, std::ios::binary);
    out << head;
    std::string block(1 << 20, fill);
    for (size_t left = size; left > 0;) {
        size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void put_be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>(v >> shift & 0xFF);
}

// A PNG chunk with its CRC.
std::string png_chunk(const char* type, const std::string& data) {
    std::string chunk;
    put_be32(chunk, static_cast<uint32_t>(data.size()));
    std::string body = type + data;
    chunk += body;
    put_be32(chunk, static_cast<uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return chunk;
}

std::string png_head(uint32_t width, uint32_t height, int colour_type, int interlace) {
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr += std::string{8, static_cast<char>(colour_type), 0, 0, static_cast<char>(interlace)};
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr);
}

// 44 bytes: a header, then a chunk that claims almost 2 GiB and ends at once.
std::string png_claiming(const char* type) {
    std::string s = png_head(16, 16, 3, 0);
    put_be32(s, 0x7ffffff0);
    return s + type + "abc";
}

// A header of a 320 x 200, 256-colour PCX with `line_bytes` to a row.
std::string pcx_header(uint16_t line_bytes) {
    PcxHeader h = PCX_PICTURE_HEADER;
    h.bytes_per_line = line_bytes;
    uint8_t bytes[PCX_HEADER_SIZE];
    pcx_put_header(h, bytes);
    return std::string(bytes, bytes + PCX_HEADER_SIZE);
}

struct Case {
    std::string what;
    const char* program;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> make; // the input files, in the run's folder
    long bound_mb;
    int status = 1; // the exit status expected; -1 for any
    std::map<std::string, std::string> env = {};
    const char* input = nullptr; // a file made by `make`, for standard input
};

constexpr size_t MiB = 1u << 20;

TEST(MemoryBounds, EachProgramStaysWithinItsBoundOnInputsMadeToExceedIt) {
    std::vector<Case> cases = {
        // An interlaced image of the largest size taken, its data cut short:
        // only what is decoded is held.
        {"PNG 4096 x 4096 interlaced, no data",
         "palconv",
         {"big.png", "out.pgr"},
         [](const fs::path& d) {
             std::string rows(4096, '\0');
             std::string idat(compressBound(rows.size()), '\0');
             uLongf size = idat.size();
             compress(reinterpret_cast<Bytef*>(idat.data()), &size,
                      reinterpret_cast<const Bytef*>(rows.data()), rows.size());
             idat.resize(size);
             write_text(d / "big.png", png_head(4096, 4096, 2, 1) + png_chunk("IDAT", idat) +
                                           png_chunk("IEND", ""));
         },
         24},
        // Text palettes of 64 MiB of blank lines, and an endless input.
        {"GIMP palette of 64 MiB",
         "palconv",
         {"big.gpl", "out.pgr"},
         [](const fs::path& d) { write_big(d / "big.gpl", "GIMP Palette\n", 64 * MiB, '\n'); },
         24},
        {"JASC palette of 64 MiB",
         "palconv",
         {"big.pal", "out.pgr"},
         [](const fs::path& d) { write_big(d / "big.pal", "JASC-PAL\n0100\n1\n", 64 * MiB, '\n'); },
         24},
        {"hex list of 64 MiB",
         "palconv",
         {"big.hex", "out.pgr"},
         [](const fs::path& d) { write_big(d / "big.hex", "", 64 * MiB, '\n'); },
         24},
        {"hex list of 64 MiB on standard input",
         "palconv",
         {"-f", "hex", "-", "-"},
         [](const fs::path& d) { write_big(d / "big.hex", "", 64 * MiB, '\n'); },
         24,
         1,
         {},
         "big.hex"},
        {"/dev/zero", "palconv", {"/dev/zero", "out.pgr"}, [](const fs::path&) {}, 24},
        // A PCX palette: the file is held up to 32 MiB.
        {"palconv, PCX of 16 MiB",
         "palconv",
         {"big.pcx", "out.pgr"},
         [](const fs::path& d) {
             write_big(d / "big.pcx", pcx_header(320), 16 * MiB, 7);
             std::ofstream(d / "big.pcx", std::ios::app) << '\x0c' << std::string(768, '\x20');
         },
         24,
         0},
        {"palconv, PCX of 64 MiB",
         "palconv",
         {"big.pcx", "out.pgr"},
         [](const fs::path& d) { write_big(d / "big.pcx", pcx_header(320), 64 * MiB, 7); },
         40},
        // The PCX readers: rows as long as the header allows, 64 MiB of them.
        {"pixpack, PCX of 64 MiB with the longest rows",
         "pixpack",
         {"BIG", "OUT"},
         [](const fs::path& d) { write_big(d / "BIG.PCX", pcx_header(65535), 64 * MiB, 7); },
         24,
         0},
        // huedesk reads at most 32767 bytes of a palette file.
        {"huedesk, palette file of 64 MiB",
         "huedesk",
         {"BIG.PAL"},
         [](const fs::path& d) {
             write_big(d / "BIG.PAL", "", 64 * MiB, 7);
             write_text(d / "quit.txt", "key q\n");
         },
         24,
         0,
         {{"PC_SCRIPT", "quit.txt"}}},
        {"huegrab, PCX of 64 MiB",
         "huegrab",
         {"BIG", "OUT"},
         [](const fs::path& d) { write_big(d / "BIG.PCX", pcx_header(320), 64 * MiB, 7); },
         24,
         0},
        // The input script, read as every program starts: a type line is
        // held as its text (here 16 MiB, once read and once parsed), and a
        // script past its bounds is refused as it is read.
        {"pixpack, PC_SCRIPT of one type line of 16 MiB",
         "pixpack",
         {},
         [](const fs::path& d) { write_big(d / "s.txt", "type ", 16 * MiB - 6, 'x'); },
         40,
         0,
         {{"PC_SCRIPT", "s.txt"}}},
        {"pixpack, PC_SCRIPT of 16 MiB of keys",
         "pixpack",
         {},
         [](const fs::path& d) {
             std::ofstream out(d / "s.txt", std::ios::binary);
             for (size_t i = 0; i < 16 * MiB / 6; ++i)
                 out << "key a\n";
         },
         32,
         2,
         {{"PC_SCRIPT", "s.txt"}}},
        {"pixpack, PC_SCRIPT of 64 MiB",
         "pixpack",
         {},
         [](const fs::path& d) { write_big(d / "s.txt", "", 64 * MiB, '\n'); },
         8,
         2,
         {{"PC_SCRIPT", "s.txt"}}},
    };
    // palconv: a PNG chunk claiming almost 2 GiB, of each kind libpng would
    // otherwise allocate for.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"})
        cases.push_back(
            {std::string("PNG ") + type + " of 2 GiB",
             "palconv",
             {"big.png", "out.pgr"},
             [type](const fs::path& d) { write_text(d / "big.png", png_claiming(type)); },
             24});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir.path());
        Measured m =
            measure(c.program, c.args, dir.path(), c.env, c.input ? (dir / c.input).string() : "");
        ASSERT_GT(m.peak_kb, 0) << "not measured";
        if (c.status >= 0) {
            EXPECT_EQ(m.status, c.status) << m.errors;
        }
        if (m.status == 1 || m.status == 2) { // one line saying why
            EXPECT_EQ(std::count(m.errors.begin(), m.errors.end(), '\n'), 1) << m.errors;
        }
        printf("%-48s %6ld KB\n", c.what.c_str(), m.peak_kb);
        EXPECT_LE(m.peak_kb, (c.bound_mb + SANITIZER_ALLOWANCE_MB) * 1024)
            << c.program << " peaked at " << m.peak_kb / 1024 << " MB";
    }
}

} // namespace
