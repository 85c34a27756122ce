/*
 * Connects the program and the firmware to the adapter's units, which sit together in the Impl.
 * Port accesses from both go through the same in and out, with a Bus argument for the few places
 * where they differ; memory accesses go to the shared VideoMemory. The program's accesses are
 * recorded while the trace is on, the firmware's are not. Writes from either side raise writes_,
 * by which a caller can tell that the picture may have changed. Rendering passes the units and the
 * display start to scan_out.
 */
#include "vga.h"
#include "vga_impl.h"
#include "vga_scanout.h"

namespace pc {

// Every register 0 and the memory clear until the BIOS sets a mode.
Vga::Vga(Clock clock) : impl_(std::make_unique<Impl>(clock)), mem_(impl_->mem) {}

// Defined here, where Impl is complete; the header only declares it, and unique_ptr needs the full
// type to delete it.
Vga::~Vga() = default;

uint8_t Vga::Impl::in(uint16_t port, Bus bus) {
    Impl& v = *this;
    // What a port without a case below reads as.
    uint8_t value = 0xFF;
    switch (port) {
    case 0x3C0:
        value = v.ac.read_index();
        break;
    case 0x3C1:
        value = v.ac.read_data();
        break;
    case 0x3C2: // Input Status 0: switch sense set, no vertical interrupt
        value = 0x10;
        break;
    case 0x3C4:
        value = v.seq.read_index();
        break;
    case 0x3C5:
        value = v.seq.read_data();
        break;
    case 0x3C6:
        value = v.dac.pel_mask();
        break;
    case 0x3C7:
        value = v.dac.state();
        break;
    case 0x3C8:
        value = v.dac.write_index();
        break;
    case 0x3C9:
        value = v.dac.read_data();
        break;
    case 0x3CA: // feature control
        value = 0x00;
        break;
    case 0x3CC:
        value = v.misc;
        break;
    case 0x3CE:
        value = v.gc.read_index();
        break;
    case 0x3CF:
        value = v.gc.read_data();
        break;
    default:
        if (v.crtc_port(port, 0x3D4))
            value = v.crtc.read_index();
        else if (v.crtc_port(port, 0x3D5))
            value = v.crtc.read_data();
        else if (v.crtc_port(port, 0x3DA)) {
            // Only a read by the program moves the clock on, so firmware polling does not shift
            // the timing the program sees. The flip-flop is reset for both, making the next write
            // to 3C0h an index.
            value = bus == Bus::Program ? v.clock.poll() : v.clock.status();
            v.ac.reset_flip_flop();
        }
        break;
    }
    return value;
}

void Vga::Impl::out(uint16_t port, uint8_t value, Bus bus) {
    Impl& v = *this;
    switch (port) {
    case 0x3C0:
        v.ac.write(value);
        break;
    // Written here but read back at 3CCh; a read of 3C2h gives Input Status 0 instead.
    case 0x3C2:
        v.misc = value;
        v.reroute();
        break;
    case 0x3C4:
        v.seq.write_index(value);
        break;
    case 0x3C5:
        v.seq.write_data(value);
        v.reroute();
        break;
    case 0x3C6:
        v.dac.set_pel_mask(value);
        break;
    // Writing sets the DAC read index, while reading this port gives the DAC state.
    case 0x3C7:
        v.dac.set_read_index(value);
        break;
    case 0x3C8:
        v.dac.set_write_index(value);
        break;
    case 0x3C9:
        v.dac.write_data(value);
        break;
    case 0x3CE:
        v.gc.write_index(value);
        break;
    case 0x3CF:
        v.gc.write_data(value);
        v.reroute();
        break;
    default:
        if (v.crtc_port(port, 0x3D4)) {
            v.crtc.write_index(value);
        } else if (v.crtc_port(port, 0x3D5)) {
            // Retraces that passed before this write took over the old start.
            const bool start = v.crtc.start_address_register(v.crtc.read_index());
            // This must come before write_data, which replaces the old start address.
            if (start)
                v.latch_start();
            v.crtc.write_data(value);
            // Firmware shows the new start at once; for the program latched_start is left as it is
            // here.
            if (start && bus == Bus::Firmware)
                v.latched_start = v.crtc.start_address();
        }
        break;
    }
}

uint8_t Vga::read_port(uint16_t port) {
    Impl& v = *impl_;
    const uint8_t value = v.in(port, Impl::Bus::Program);
    // Recorded after the access, since the value is known only then.
    if (tracing_) [[unlikely]]
        v.record(BusEvent::PortRead, port, value);
    return value;
}

void Vga::write_port(uint16_t port, uint8_t value) {
    Impl& v = *impl_;
    ++writes_;
    if (tracing_) [[unlikely]]
        v.record(BusEvent::PortWrite, port, value);
    v.out(port, value, Impl::Bus::Program);
}

uint8_t Vga::read_mem_traced(uint16_t offset) {
    const uint8_t value = mem_.read(offset);
    impl_->record(BusEvent::MemRead, offset, value);
    return value;
}

// Does not raise writes_, because write_mem has already done so before calling this.
void Vga::write_mem_traced(uint16_t offset, uint8_t value) {
    impl_->record(BusEvent::MemWrite, offset, value);
    mem_.write(offset, value);
}

// Both paths raise writes_ by count, the traced one through write_mem. There the offset wraps
// within 16 bits: after FFFFh comes 0000h.
void Vga::fill_mem(uint16_t offset, uint8_t value, uint16_t count) {
    if (tracing_) {
        for (uint16_t i = 0; i < count; ++i)
            write_mem(static_cast<uint16_t>(offset + i), value);
        return;
    }
    writes_ += count;
    mem_.fill(offset, value, count);
}

// The traced path reads and writes one byte at a time, going upwards. With to = from + 1, each
// read after the first therefore comes from the address just written. Only the writes are counted.
void Vga::copy_mem(uint16_t to, uint16_t from, uint16_t count) {
    if (tracing_) {
        for (uint16_t i = 0; i < count; ++i)
            write_mem(static_cast<uint16_t>(to + i), read_mem(static_cast<uint16_t>(from + i)));
        return;
    }
    writes_ += count;
    mem_.copy(to, from, count);
}

uint8_t Vga::firmware_read_port(uint16_t port) {
    return impl_->in(port, Impl::Bus::Firmware);
}

// Untraced, but still counted, or a caller that compares writes() would miss a change made by the
// firmware.
void Vga::firmware_write_port(uint16_t port, uint8_t value) {
    ++writes_;
    impl_->out(port, value, Impl::Bus::Firmware);
}

uint8_t Vga::firmware_read_mem(uint16_t offset) {
    return mem_.read(offset);
}

void Vga::firmware_write_mem(uint16_t offset, uint8_t value) {
    ++writes_;
    mem_.write(offset, value);
}

bool Vga::graphics_mode() const {
    return impl_->ac.graphics();
}

void Vga::render(Frame& out) const {
    const Impl& v = *impl_;
    // Uses the same start that display_start reports, not the CRTC registers directly, so a start
    // address still waiting for a retrace is not shown early.
    scan_out({v.seq, v.crtc, v.ac, v.dac, v.mem, v.shown_start()}, true, out);
}

void Vga::render_scanlines(Frame& out) const {
    const Impl& v = *impl_;
    scan_out({v.seq, v.crtc, v.ac, v.dac, v.mem, v.shown_start()}, false, out);
}

uint64_t Vga::retraces() const {
    return impl_->clock.retraces();
}

uint64_t Vga::writes() const {
    return writes_;
}

uint8_t Vga::seq_reg(int index) const {
    return impl_->seq.reg(index);
}
uint8_t Vga::crtc_reg(int index) const {
    return impl_->crtc.reg(index);
}
uint8_t Vga::gc_reg(int index) const {
    return impl_->gc.reg(index);
}
uint8_t Vga::ac_reg(int index) const {
    return impl_->ac.reg(index);
}
uint8_t Vga::misc_output() const {
    return impl_->misc;
}

uint8_t Vga::plane_byte(int plane, uint16_t offset) const {
    return impl_->mem.plane_byte(plane, offset);
}

// Goes straight to one plane, past the trace, but counts as a write because the picture may
// change.
void Vga::set_plane_byte(int plane, uint16_t offset, uint8_t value) {
    ++writes_;
    impl_->mem.set_plane_byte(plane, offset, value);
}

uint8_t Vga::latch(int plane) const {
    return impl_->mem.latch(plane);
}

uint8_t Vga::dac_value(int colour, int component) const {
    return impl_->dac.value(colour, component);
}

uint16_t Vga::display_start() const {
    return impl_->shown_start();
}

// Switching leaves the recorded events alone; clear_trace is what empties them.
void Vga::set_trace(bool on) {
    tracing_ = on;
}
// The reference is to the live list, so it grows with further traced accesses and is emptied by
// clear_trace.
const std::vector<BusEvent>& Vga::trace() const {
    return impl_->trace;
}
void Vga::clear_trace() {
    impl_->trace.clear();
}

} // namespace pc
