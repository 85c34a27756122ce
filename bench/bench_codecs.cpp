// Speed of the picture codecs and tools. Every figure is also given as a
// ratio to a reference measured in the same run: memcpy of the picture's
// 64,000 bytes for the codecs, starting /bin/true for whole processes. The
// codecs also report processor cycles per code byte and per pixel, which do
// not move with the memcpy from one machine to the next (the time-stamp
// counter's cycles: the nominal clock, whatever the core runs at).
#include "cycles.h"
#include "ggr.h"
#include "pc.h"
#include "pcx.h"
#include "rle.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Bytes& sample_pcx() {
    static const Bytes bytes = read_all(fs::path(KIT_SOURCE_DIR) / "sample/SUNSET.PCX");
    return bytes;
}

Bytes decode_sample() {
    Bytes picture(PIC_SIZE);
    FILE* f = fmemopen(const_cast<uint8_t*>(sample_pcx().data()), sample_pcx().size(), "rb");
    if (!f || !pcx_read_picture(f, picture.data()))
        throw std::runtime_error("the sample does not decode");
    fclose(f);
    return picture;
}

// Every pixel a value of 192 or more that differs from its neighbour: the
// longest code stream there is.
Bytes worst_picture() {
    Bytes picture(PIC_SIZE);
    for (size_t i = 0; i < PIC_SIZE; ++i)
        picture[i] = static_cast<uint8_t>(192 + (i & 1));
    return picture;
}

Bytes encode(const Bytes& picture) {
    Bytes stream(GGR_MAX_STREAM);
    stream.resize(ggr_encode(picture.data(), stream.data()));
    return stream;
}

// A 320 x 200 PCX of one plane of 8-bit pixels, rows of 320 bytes.
Bytes pcx_of(const Bytes& picture) {
    Bytes file(PCX_HEADER_SIZE);
    pcx_put_header(PCX_PICTURE_HEADER, file.data());
    Bytes codes = encode(picture);
    file.insert(file.end(), codes.begin(), codes.end());
    file.push_back(PCX_PALETTE_MARKER);
    file.resize(file.size() + PAL_SIZE, 0);
    return file;
}

Bytes ggr_of(const Bytes& picture) {
    Bytes file(GGR_MAGIC, GGR_MAGIC + GGR_HEADER_SIZE);
    Bytes codes = encode(picture);
    file.insert(file.end(), codes.begin(), codes.end());
    return file;
}

// Seconds one memcpy of `bytes` takes, the best of several rounds.
double memcpy_seconds(size_t bytes) {
    static std::vector<uint8_t> from(bytes, 1), to(bytes);
    from.resize(bytes, 1);
    to.resize(bytes);
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const int reps = 200;
        auto start = Clock::now();
        for (int i = 0; i < reps; ++i) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
    }
    return best;
}

// The codec path a benchmark runs: the best one the CPU has, or the one a
// word (an SSE2 vector) at a time, to show the difference in the same run.
struct Path {
    explicit Path(bool words) { rle_force_level(words ? RLE_WORDS : rle_best_level()); }
    ~Path() { rle_force_level(rle_best_level()); }
};

// Runs `body` for the benchmark and reports its time per iteration as a
// multiple of `reference` seconds; with `code_bytes`, also the cycles per
// code byte and per pixel of the picture.
template <typename Body>
void timed(benchmark::State& state, double reference, const char* counter, Body body,
           size_t code_bytes = 0) {
    auto start = Clock::now();
    const uint64_t first_cycle = cycles_now();
    int64_t n = 0;
    for (auto _ : state) {
        body();
        ++n;
    }
    const double cycles = double(cycles_now() - first_cycle) / double(n);
    double per = std::chrono::duration<double>(Clock::now() - start).count() / double(n);
    state.counters[counter] = per / reference;
    state.counters["us"] = per * 1e6;
    if (code_bytes > 0 && cycles > 0) {
        state.counters["cyc_per_code"] = cycles / double(code_bytes);
        state.counters["cyc_per_px"] = cycles / double(PIC_SIZE);
    }
}

// From a file, as the converter reads it: rows are read a block at a time
// and the unused rest given back to the stream.
void BM_PcxDecode(benchmark::State& state, bool worst, bool words) {
    Path path(words);
    Bytes file = worst ? pcx_of(worst_picture()) : sample_pcx();
    fs::path dir = fs::temp_directory_path() / ("bench-pcx-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "P.PCX", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    FILE* f = dos_fopen((dir / "P.PCX").c_str(), "rb");
    // A bad header would end the program in pcx_read_picture.
    if (!f || !pcx_header_ok(f)) {
        if (f)
            fclose(f);
        fs::remove_all(dir);
        state.SkipWithError("the file does not pass the header test");
        return;
    }
    Bytes picture(PIC_SIZE);
    double reference = memcpy_seconds(PIC_SIZE);
    // The image data: between the header and the palette's marker and colours.
    const size_t code_bytes = file.size() - PCX_HEADER_SIZE - 1 - PAL_SIZE;
    timed(
        state, reference, "x_memcpy",
        [&] {
            rewind(f);
            benchmark::DoNotOptimize(pcx_read_picture(f, picture.data()));
        },
        code_bytes);
    fclose(f);
    fs::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PIC_SIZE));
}

void BM_GgrEncode(benchmark::State& state, bool worst, bool words) {
    Path path(words);
    Bytes picture = worst ? worst_picture() : decode_sample();
    Bytes stream(GGR_MAX_STREAM);
    const size_t code_bytes = ggr_encode(picture.data(), stream.data());
    double reference = memcpy_seconds(PIC_SIZE);
    timed(
        state, reference, "x_memcpy",
        [&] {
            benchmark::DoNotOptimize(ggr_encode(picture.data(), stream.data()));
            benchmark::ClobberMemory();
        },
        code_bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PIC_SIZE));
}

void BM_GgrDecode(benchmark::State& state, bool worst, bool words) {
    Path path(words);
    Bytes file = ggr_of(worst ? worst_picture() : decode_sample());
    Bytes picture(PIC_SIZE);
    FILE* f = fmemopen(file.data(), file.size(), "rb");
    double reference = memcpy_seconds(PIC_SIZE);
    timed(
        state, reference, "x_memcpy",
        [&] {
            ggr_decode(f, picture.data());
            benchmark::ClobberMemory();
        },
        file.size() - GGR_HEADER_SIZE);
    fclose(f);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PIC_SIZE));
}

// Whole files through the DOS file layer: create, write, make durable and
// rename; then open and decode.
void BM_GgrFileWriteRead(benchmark::State& state) {
    Bytes picture = decode_sample();
    Bytes back(PIC_SIZE);
    fs::path dir = fs::temp_directory_path() / ("bench-codecs-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "SUNSET.GGR").string();
    double reference = memcpy_seconds(PIC_SIZE);
    timed(state, reference, "x_memcpy", [&] {
        if (!ggr_save(path.c_str(), picture.data()) || ggr_load(path.c_str(), back.data()) != 1)
            state.SkipWithError("write or read failed");
    });
    fs::remove_all(dir);
}

fs::path bin_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

double run_process(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// pixpack or huegrab on the sample, start to end, against starting a
// process that does nothing.
void BM_Process(benchmark::State& state, const char* program) {
    fs::path dir = fs::temp_directory_path() / ("bench-process-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "SUNSET.PCX", std::ios::binary);
        out.write(reinterpret_cast<const char*>(sample_pcx().data()),
                  static_cast<std::streamsize>(sample_pcx().size()));
    }
    double reference = 1e9;
    for (int i = 0; i < 20; ++i)
        reference = std::min(reference, run_process({"/bin/true"}, dir));
    std::string exe = (bin_dir() / program).string();
    timed(state, reference, "x_true", [&] { run_process({exe, "SUNSET"}, dir); });
    fs::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_PcxDecode, sample, false, false);
BENCHMARK_CAPTURE(BM_PcxDecode, worst, true, false);
BENCHMARK_CAPTURE(BM_PcxDecode, sample_words, false, true);
BENCHMARK_CAPTURE(BM_PcxDecode, worst_words, true, true);
BENCHMARK_CAPTURE(BM_GgrEncode, sample, false, false);
BENCHMARK_CAPTURE(BM_GgrEncode, worst, true, false);
BENCHMARK_CAPTURE(BM_GgrEncode, sample_words, false, true);
BENCHMARK_CAPTURE(BM_GgrEncode, worst_words, true, true);
BENCHMARK_CAPTURE(BM_GgrDecode, sample, false, false);
BENCHMARK_CAPTURE(BM_GgrDecode, worst, true, false);
BENCHMARK_CAPTURE(BM_GgrDecode, sample_words, false, true);
BENCHMARK_CAPTURE(BM_GgrDecode, worst_words, true, true);
BENCHMARK(BM_GgrFileWriteRead);
BENCHMARK_CAPTURE(BM_Process, pixpack, "pixpack");
BENCHMARK_CAPTURE(BM_Process, huegrab, "huegrab");

} // namespace

BENCHMARK_MAIN();
