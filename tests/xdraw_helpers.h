// Shared by the drawing tests of the Mode X library: a fresh headless machine
// in a Mode X mode, whole-memory snapshots of the four planes, and a reading
// of the bus trace that pairs every video memory write with the Map Mask in
// force at the time.
#pragma once

#include "machine.h"
#include "modex.h"
#include "support.h"
#include "vga/vga.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace xdraw {

inline pc::Vga& vga() {
    return pc::Machine::get().vga();
}

inline void reset_machine() {
    pc::Machine::reset(kit_test::headless_settings());
}

// DAC colour i gets a triple that identifies i after the widening to 8 bits.
inline void load_identifying_palette() {
    for (int i = 0; i < 256; ++i)
        x_set_rgb(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63),
                  static_cast<uint8_t>(i >> 6), 0);
}

// The colour index behind a rendered pixel under that palette.
inline int colour_index(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF;
    const int g = (rgb >> 8) & 0xFF;
    return (r >> 2) | ((g >> 2) << 6);
}

// All four planes, plane p's byte o at p * 65536 + o.
using Planes = std::vector<uint8_t>;

inline size_t plane_index(int plane, uint16_t offset) {
    return static_cast<size_t>(plane) * 0x10000 + offset;
}

inline Planes snapshot() {
    Planes planes(4 * 0x10000);
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x10000; ++o)
            planes[plane_index(p, static_cast<uint16_t>(o))] =
                vga().plane_byte(p, static_cast<uint16_t>(o));
    return planes;
}

// Fills every byte of every plane with a value that differs between
// neighbouring pixels and planes, so that misplaced writes show.
inline Planes fill_background() {
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x10000; ++o)
            vga().set_plane_byte(p, static_cast<uint16_t>(o),
                                 static_cast<uint8_t>(0x80 | ((o * 7 + p * 3) & 0x7F)));
    return snapshot();
}

// Pixel (x, y) of an image with `row_bytes` bytes a row starting at `base`.
inline uint8_t& pixel(Planes& planes, uint16_t base, uint16_t row_bytes, int x, int y) {
    const auto offset = static_cast<uint16_t>(base + y * row_bytes + x / 4);
    return planes[plane_index(x & 3, offset)];
}

// Compares two snapshots; the message names the first differences.
inline ::testing::AssertionResult same_planes(const Planes& expected, const Planes& actual) {
    std::string diffs;
    size_t count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i])
            continue;
        if (++count <= 8)
            diffs += " plane " + std::to_string(i / 0x10000) + " offset " +
                     std::to_string(i % 0x10000) + ": expected " + std::to_string(expected[i]) +
                     " got " + std::to_string(actual[i]) + ";";
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " bytes differ:" << diffs;
}

struct MaskedWrite {
    uint16_t offset;
    uint8_t map_mask;
    uint8_t value;
    bool operator==(const MaskedWrite&) const = default;
};

struct TraceSummary {
    std::vector<MaskedWrite> writes;
    int reads = 0;
    int map_mask_writes = 0;
    int sequencer_index_writes = 0;
};

// Follows the Sequencer index and Map Mask through the trace; the Map Mask at
// the start is the one the adapter held when tracing began.
inline TraceSummary summarise(const std::vector<pc::BusEvent>& trace, uint8_t seq_index,
                              uint8_t map_mask) {
    TraceSummary s;
    for (const pc::BusEvent& e : trace) {
        switch (e.kind) {
        case pc::BusEvent::PortWrite:
            if (e.address == 0x3C4) {
                seq_index = e.value;
                ++s.sequencer_index_writes;
            } else if (e.address == 0x3C5 && seq_index == 0x02) {
                map_mask = e.value;
                ++s.map_mask_writes;
            }
            break;
        case pc::BusEvent::MemWrite:
            s.writes.push_back({e.address, map_mask, e.value});
            break;
        case pc::BusEvent::MemRead:
            ++s.reads;
            break;
        case pc::BusEvent::PortRead:
            break;
        }
    }
    return s;
}

// Starts a trace, remembering the Sequencer state it starts from.
struct Tracer {
    uint8_t seq_index;
    uint8_t map_mask;
    Tracer() {
        seq_index = vga().read_port(0x3C4);
        map_mask = vga().seq_reg(2);
        vga().clear_trace();
        vga().set_trace(true);
    }
    TraceSummary finish() {
        vga().set_trace(false);
        TraceSummary s = summarise(vga().trace(), seq_index, map_mask);
        vga().clear_trace();
        return s;
    }
};

} // namespace xdraw
