// The adapter's units as the Vga class holds them; shared by the files that
// make up the class.
#pragma once

#include "vga.h"
#include "vga_attribute.h"
#include "vga_clock.h"
#include "vga_crtc.h"
#include "vga_dac.h"
#include "vga_graphics.h"
#include "vga_memory.h"
#include "vga_scanout.h"
#include "vga_sequencer.h"

namespace pc {

struct Vga::Impl {
    explicit Impl(Clock clock) : clock(clock) {}

    // Who makes a port access: the program on its bus, or the firmware.
    enum class Bus { Program, Firmware };
    uint8_t in(uint16_t port, Bus bus);
    void out(uint16_t port, uint8_t value, Bus bus);

    // The start address the display is showing. The card takes the CRTC's
    // start address over when a vertical retrace begins, so this is the
    // CRTC's value once a retrace has begun since the last write of a start
    // register; until then it is the value latched just before that write.
    uint16_t shown_start() const {
        return clock.retraces() != latched_at ? crtc.start_address() : latched_start;
    }
    void latch_start() {
        const uint64_t now = clock.retraces();
        if (now != latched_at)
            latched_start = crtc.start_address();
        latched_at = now;
    }

    // What the scan-out reads: the units and the start address on show.
    ScanoutSource scanout_source() const { return {seq, crtc, ac, dac, mem, shown_start()}; }

    // Misc Output bit 1 enables the CPU's access to video memory.
    void reroute() { mem.route(seq, gc, (misc & 0x02) != 0); }

    void record(BusEvent::Kind kind, uint16_t address, uint8_t value) {
        trace.push_back(BusEvent{kind, address, value});
    }

    bool crtc_port(uint16_t port, uint16_t colour_port) const {
        // Misc Output bit 0 moves the CRTC and Input Status 1 between 3Dxh and 3Bxh.
        return port == ((misc & 0x01) ? colour_port : static_cast<uint16_t>(colour_port - 0x20));
    }

    Sequencer seq;
    Crtc crtc;
    GraphicsController gc;
    AttributeController ac;
    Dac dac;
    VideoMemory mem;
    FrameClock clock;
    uint8_t misc = 0;
    uint16_t latched_start = 0;
    uint64_t latched_at = 0; // retraces begun when it was latched
    std::vector<BusEvent> trace;
};

} // namespace pc
