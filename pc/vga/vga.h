// The VGA adapter: planes, latches, Sequencer, CRTC, Graphics Controller,
// Attribute Controller, Miscellaneous Output, DAC, Input Status 1 from a frame
// clock, and scan-out from the registers. The units live in their own files;
// this class wires them to the ports and the memory window.
#pragma once

#include <cstddef> // frame.h uses size_t

#include "frame.h"
#include "vga_clock.h"
#include "vga_memory.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

struct BusEvent {
    enum Kind : uint8_t { PortRead, PortWrite, MemRead, MemWrite } kind;
    uint16_t address; // port or window offset
    uint8_t value;
};

class Vga {
  public:
    explicit Vga(Clock clock);
    ~Vga();
    Vga(const Vga&) = delete;
    Vga& operator=(const Vga&) = delete;

    // The program's bus: ports and the A000h window. A memory access stays
    // in line unless the trace is on.
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);
    uint8_t read_mem(uint16_t offset) {
        if (tracing_) [[unlikely]]
            return read_mem_traced(offset);
        return mem_.read(offset);
    }
    void write_mem(uint16_t offset, uint8_t value) {
        ++writes_;
        if (tracing_) [[unlikely]]
            return write_mem_traced(offset, value);
        mem_.write(offset, value);
    }

    // Runs of memory accesses, as string instructions make them: each byte
    // is an access of its own, in order.
    void fill_mem(uint16_t offset, uint8_t value, uint16_t count);
    void copy_mem(uint16_t to, uint16_t from, uint16_t count);

    // The same ports and window as the machine's own firmware (the video
    // BIOS) reaches them. These are not the program's accesses: never traced,
    // a read of Input Status 1 leaves the frame clock where it is, and a
    // start address written here is shown at once (a mode set on the card
    // lasts longer than a frame).
    uint8_t firmware_read_port(uint16_t port);
    void firmware_write_port(uint16_t port, uint8_t value);
    uint8_t firmware_read_mem(uint16_t offset);
    void firmware_write_mem(uint16_t offset, uint8_t value);

    bool graphics_mode() const; // Attribute Controller mode control: graphics

    // Scan-out. `render` gives one pixel per character row line (the frame a
    // mode's width x height describes); `render_scanlines` every scan line.
    void render(Frame& out) const;
    void render_scanlines(Frame& out) const;

    // Counts the vertical retraces begun since power-on.
    uint64_t retraces() const;
    // Grows with every write that may change the picture (ports, memory,
    // planes, a mode set); the same count and display start mean the same
    // picture, so a still screen need not be scanned out again.
    uint64_t writes() const;

    // Register, plane and DAC read-back, for tests and tools.
    uint8_t seq_reg(int index) const;
    uint8_t crtc_reg(int index) const;
    uint8_t gc_reg(int index) const;
    uint8_t ac_reg(int index) const;
    uint8_t misc_output() const;
    uint8_t plane_byte(int plane, uint16_t offset) const;
    void set_plane_byte(int plane, uint16_t offset, uint8_t value);
    uint8_t latch(int plane) const;
    uint8_t dac_value(int colour, int component) const; // component 0 r, 1 g, 2 b
    uint16_t display_start() const;                     // start address latched at the last retrace

    // The bus trace, for tests: off until set_trace(true).
    void set_trace(bool on);
    const std::vector<BusEvent>& trace() const;
    void clear_trace();

  private:
    uint8_t read_mem_traced(uint16_t offset);
    void write_mem_traced(uint16_t offset, uint8_t value);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    // Out of the Impl, so that memory accesses can stay in line.
    VideoMemory& mem_;
    uint64_t writes_ = 0;
    bool tracing_ = false;
};

} // namespace pc
