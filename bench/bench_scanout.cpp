// Scan-out and video memory speed of the adapter, each as a ratio to a
// memcpy of the same bytes measured in the same run ("x_memcpy" counter),
// and in processor cycles per pixel ("cyc_per_px", the time-stamp counter's
// cycles at the nominal clock), which do not move with the memcpy from one
// machine to the next.
#include "bios/video_bios.h"
#include "cycles.h"
#include "vga/vga.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Seconds per memcpy of `bytes`, measured now.
double memcpy_seconds(size_t bytes) {
    // `bytes` must not be zero, because the loop below takes the round number modulo it.
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    constexpr int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Changing one source byte each round keeps the copies from being identical; the two calls
        // after the copy make its result count as used, so the compiler cannot drop it.
        from[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Each benchmark's time and cycles over its iterations, and its pixels: a
// byte of video memory each.
void report_ratio(benchmark::State& state, double seconds, uint64_t cycles, size_t bytes) {
    const double per_iteration = seconds / static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = per_iteration / memcpy_seconds(bytes);
    state.counters["frames_per_s"] = 1.0 / per_iteration;
    if (cycles > 0)
        state.counters["cyc_per_px"] = static_cast<double>(cycles) /
                                       static_cast<double>(state.iterations()) /
                                       static_cast<double>(bytes);
}

// VGA register pairs take the index at `port` and the data at the next port, so the index has to
// go first.
void pair(pc::Vga& vga, uint16_t port, uint8_t index, uint8_t value) {
    vga.write_port(port, index);
    vga.write_port(static_cast<uint16_t>(port + 1), value);
}

// Mode 13h turned into an unchained mode through its CRTC registers.
void unchained(pc::Vga& vga, const std::vector<std::pair<uint8_t, uint8_t>>& crtc) {
    // The mode set comes first because it reloads the registers changed below. Sequencer register
    // 04h then turns chain-4 off.
    pc::bios_set_mode(vga, 0x13);
    pair(vga, 0x3C4, 0x04, 0x06);
    // Bit 7 of CRTC register 11h write-protects registers 00h-07h. 0Eh clears it, so this must
    // precede the list; a list that sets the bit again has to put 11h after those registers.
    pair(vga, 0x3D4, 0x11, 0x0E);
    for (auto [index, value] : crtc)
        pair(vga, 0x3D4, index, value);
    // Neighbouring pixels get consecutive colours, wrapping at 256: offset 65 in plane 2 is pixel
    // 262 and gets 6.
    for (uint32_t o = 0; o < 0x10000; ++o)
        for (int p = 0; p < 4; ++p)
            vga.set_plane_byte(p, static_cast<uint16_t>(o), static_cast<uint8_t>(o * 4 + p));
}

void render_frame(benchmark::State& state, pc::Vga& vga) {
    pc::Frame frame;
    vga.render(frame);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t first_cycle = cycles_now();
    for (auto _ : state) {
        vga.render(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    const uint64_t cycles = cycles_now() - first_cycle;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The frame's bytes of video memory: one byte per pixel.
    report_ratio(state, seconds, cycles, static_cast<size_t>(frame.width) * frame.height);
    state.SetLabel(std::to_string(frame.width) + "x" + std::to_string(frame.height));
}

void BM_Render320x240(benchmark::State& state) {
    pc::Vga vga{pc::Clock::Virtual};
    // Register 12h with its high bits from 07h gives 1DFh, or 480 scan lines; 09h shows each row
    // twice, hence 240 rows.
    unchained(vga, {{0x06, 0x0D},
                    {0x07, 0x3E},
                    {0x09, 0x41},
                    {0x10, 0xEA},
                    {0x11, 0xAC},
                    {0x12, 0xDF},
                    {0x14, 0x00},
                    {0x15, 0xE7},
                    {0x16, 0x06},
                    {0x17, 0xE3}});
    render_frame(state, vga);
}
BENCHMARK(BM_Render320x240);

void BM_Render376x564(benchmark::State& state) {
    pc::Vga vga{pc::Clock::Virtual};
    // 01h holds 5Dh, so 94 characters of 4 pixels make 376. 12h and 07h give 233h, or 564 lines,
    // each shown once.
    unchained(vga, {{0x00, 0x6E},
                    {0x01, 0x5D},
                    {0x02, 0x5E},
                    {0x03, 0x91},
                    {0x04, 0x62},
                    {0x05, 0x8F},
                    {0x06, 0x62},
                    {0x07, 0xF0},
                    {0x09, 0x60},
                    {0x0F, 0x31},
                    {0x10, 0x37},
                    {0x11, 0x89},
                    {0x12, 0x33},
                    {0x13, 0x2F},
                    {0x14, 0x00},
                    {0x15, 0x3C},
                    {0x16, 0x5C},
                    {0x17, 0xE3}});
    render_frame(state, vga);
}
BENCHMARK(BM_Render376x564);

void BM_Render13h(benchmark::State& state) {
    pc::Vga vga{pc::Clock::Virtual};
    pc::bios_set_mode(vga, 0x13);
    render_frame(state, vga);
}
BENCHMARK(BM_Render13h);

// 64,000 byte stores through the chained window (a mode 13h picture copy).
void BM_WriteWindow64000(benchmark::State& state) {
    pc::Vga vga{pc::Clock::Virtual};
    pc::bios_set_mode(vga, 0x13);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t first_cycle = cycles_now();
    for (auto _ : state) {
        for (uint32_t a = 0; a < 64000; ++a)
            vga.write_mem(static_cast<uint16_t>(a), static_cast<uint8_t>(a));
        benchmark::ClobberMemory();
    }
    const uint64_t cycles = cycles_now() - first_cycle;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_ratio(state, seconds, cycles, 64000);
}
BENCHMARK(BM_WriteWindow64000);

// A latch copy of 16,000 bytes (64,000 pixels): read, then write with Bit Mask 00h.
void BM_LatchCopy16000(benchmark::State& state) {
    pc::Vga vga{pc::Clock::Virtual};
    unchained(vga, {{0x14, 0x00}, {0x17, 0xE3}});
    pair(vga, 0x3CE, 0x08, 0x00);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t first_cycle = cycles_now();
    for (auto _ : state) {
        for (uint32_t a = 0; a < 16000; ++a) {
            vga.read_mem(static_cast<uint16_t>(a));
            vga.write_mem(static_cast<uint16_t>(a + 20000), 0);
        }
        benchmark::ClobberMemory();
    }
    const uint64_t cycles = cycles_now() - first_cycle;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_ratio(state, seconds, cycles, 64000);
}
BENCHMARK(BM_LatchCopy16000);

} // namespace

BENCHMARK_MAIN();
