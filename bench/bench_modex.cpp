// Speed of the library's drawing routines on the stand-in adapter. Each
// figure is a ratio to a memcpy of the same number of pixel bytes measured in
// this run ("x_memcpy"), plus the bus accesses of one call, which must match
// what the routine is meant to cost (one byte write per four pixels; a read
// and a write per four pixels for copies through the latches).

#include "machine.h"
#include "modex.h"
#include "vga/vga.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void reset_machine() {
    pc::Settings settings;
    settings.display = pc::DisplayKind::Headless;
    settings.timing = pc::TimingKind::Virtual;
    pc::Machine::reset(settings);
}

// Nanoseconds of one memcpy of `bytes`, the best of several rounds.
double memcpy_ns(size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        constexpr int reps = 200;
        const auto start = Clock::now();
        for (int i = 0; i < reps; ++i) {
            from[i % bytes] = static_cast<uint8_t>(i);
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        best = std::min(best, ns / reps);
    }
    return best;
}

struct Accesses {
    size_t mem_reads = 0, mem_writes = 0, port_writes = 0;
};

Accesses count_accesses(const std::function<void()>& call) {
    pc::Vga& vga = pc::Machine::get().vga();
    vga.clear_trace();
    vga.set_trace(true);
    call();
    vga.set_trace(false);
    Accesses a;
    for (const pc::BusEvent& e : vga.trace()) {
        a.mem_reads += e.kind == pc::BusEvent::MemRead;
        a.mem_writes += e.kind == pc::BusEvent::MemWrite;
        a.port_writes += e.kind == pc::BusEvent::PortWrite;
    }
    vga.clear_trace();
    return a;
}

// Times `call` under the benchmark loop and reports it against a memcpy of
// `pixels` bytes, with the bus accesses of one call.
void run(benchmark::State& state, size_t pixels, const std::function<void()>& call) {
    const Accesses a = count_accesses(call);
    const double reference = memcpy_ns(pixels);
    const auto start = Clock::now();
    for (auto _ : state)
        call();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = ns / reference;
    state.counters["mem_reads"] = static_cast<double>(a.mem_reads);
    state.counters["mem_writes"] = static_cast<double>(a.mem_writes);
    state.counters["port_writes"] = static_cast<double>(a.port_writes);
    state.counters["pixels"] = static_cast<double>(pixels);
}

void BM_RectFill320x240(benchmark::State& state) {
    reset_machine();
    x_set_mode(1, 320);
    uint16_t colour = 0;
    run(state, 320 * 240, [&] { x_rect_fill(0, 0, 320, 240, 0, ++colour); });
}
BENCHMARK(BM_RectFill320x240);

void BM_CopyPage320x240(benchmark::State& state) {
    reset_machine();
    x_set_mode(1, 320);
    const uint16_t page1 = 320 / 4 * 240;
    run(state, 320 * 240, [&] { x_cp_vid_rect(0, 0, 320, 240, 0, 0, 0, page1, 320, 320); });
}
BENCHMARK(BM_CopyPage320x240);

void BM_RectFill376x564(benchmark::State& state) {
    reset_machine();
    x_set_mode(11, 94);
    uint16_t colour = 0;
    run(state, 376 * 564, [&] { x_rect_fill(0, 0, 376, 564, 0, ++colour); });
}
BENCHMARK(BM_RectFill376x564);

// The upper half of the mode 11 screen onto the lower half.
void BM_CopyHalf376x564(benchmark::State& state) {
    reset_machine();
    x_set_mode(11, 94);
    run(state, 376 * 282, [&] { x_cp_vid_rect(0, 0, 376, 282, 0, 282, 0, 0, 376, 376); });
}
BENCHMARK(BM_CopyHalf376x564);

void BM_Printf40(benchmark::State& state) {
    reset_machine();
    x_set_mode(11, 94);
    x_text_init();
    x_set_font(1);
    run(state, 40 * 8 * 14,
        [&] { x_printf(4, 100, 0, 15, "%s", "The quick brown fox jumps over a lazy do"); });
}
BENCHMARK(BM_Printf40);

} // namespace

BENCHMARK_MAIN();
