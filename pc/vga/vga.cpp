// The adapter's ports and memory window, wired to its units.
#include "vga.h"
#include "vga_impl.h"
#include "vga_scanout.h"

namespace pc {

// Every register 0 and the memory clear until the BIOS sets a mode.
Vga::Vga(Clock clock) : impl_(std::make_unique<Impl>(clock)), mem_(impl_->mem) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Vga::~Vga() = default;

// A port that no case claims reads as 0xFF. The bus matters only for Input Status 1.
uint8_t Vga::Impl::in(uint16_t port, Bus bus) {
    uint8_t value = 0xFF;
    switch (port) {
    case 0x3C0:
        value = ac.read_index();
        break;
    case 0x3C1:
        value = ac.read_data();
        break;
    case 0x3C2: // Input Status 0: switch sense set, no vertical interrupt
        value = 0x10;
        break;
    case 0x3C4:
        value = seq.read_index();
        break;
    case 0x3C5:
        value = seq.read_data();
        break;
    case 0x3C6:
        value = dac.pel_mask();
        break;
    case 0x3C7:
        value = dac.state();
        break;
    case 0x3C8:
        value = dac.write_index();
        break;
    case 0x3C9:
        value = dac.read_data();
        break;
    case 0x3CA: // feature control
        value = 0x00;
        break;
    case 0x3CC:
        value = misc;
        break;
    case 0x3CE:
        value = gc.read_index();
        break;
    case 0x3CF:
        value = gc.read_data();
        break;
    default:
        if (crtc_port(port, 0x3D4))
            value = crtc.read_index();
        else if (crtc_port(port, 0x3D5))
            value = crtc.read_data();
        else if (crtc_port(port, 0x3DA)) {
            // The program's read goes through poll(), the firmware's through status(), which
            // leaves the frame clock where it is. Both reset the Attribute Controller's flip-flop,
            // so the next write to 3C0h is taken as an index.
            value = bus == Bus::Program ? clock.poll() : clock.status();
            ac.reset_flip_flop();
        }
        break;
    }
    return value;
}

// reroute() runs after the new value is stored, and only for Miscellaneous Output and the
// Sequencer and Graphics Controller data ports; writing an index alone does not call it.
void Vga::Impl::out(uint16_t port, uint8_t value, Bus bus) {
    switch (port) {
    case 0x3C0:
        ac.write(value);
        break;
    case 0x3C2:
        misc = value;
        reroute();
        break;
    case 0x3C4:
        seq.write_index(value);
        break;
    case 0x3C5:
        seq.write_data(value);
        reroute();
        break;
    case 0x3C6:
        dac.set_pel_mask(value);
        break;
    case 0x3C7:
        dac.set_read_index(value);
        break;
    case 0x3C8:
        dac.set_write_index(value);
        break;
    case 0x3C9:
        dac.write_data(value);
        break;
    case 0x3CE:
        gc.write_index(value);
        break;
    case 0x3CF:
        gc.write_data(value);
        reroute();
        break;
    default:
        if (crtc_port(port, 0x3D4)) {
            crtc.write_index(value);
        } else if (crtc_port(port, 0x3D5)) {
            // Retraces that passed before this write took over the old start.
            const bool start = crtc.start_address_register(crtc.read_index());
            // Must come before write_data: once the register has changed, the old start could no
            // longer be latched for those retraces.
            if (start)
                latch_start();
            crtc.write_data(value);
            // Read back after the write, so it includes the new byte. A program's write skips this
            // and shows only from a later retrace.
            if (start && bus == Bus::Firmware)
                latched_start = crtc.start_address();
        }
        break;
    }
}

// Recorded after the access, since the value is not known before it.
uint8_t Vga::read_port(uint16_t port) {
    const uint8_t value = impl_->in(port, Impl::Bus::Program);
    if (tracing_) [[unlikely]]
        impl_->record(BusEvent::PortRead, port, value);
    return value;
}

// Counts every write, even one that changes nothing visible: a needless redraw is harmless, a
// missed one is not.
void Vga::write_port(uint16_t port, uint8_t value) {
    ++writes_;
    if (tracing_) [[unlikely]]
        impl_->record(BusEvent::PortWrite, port, value);
    impl_->out(port, value, Impl::Bus::Program);
}

uint8_t Vga::read_mem_traced(uint16_t offset) {
    const uint8_t value = mem_.read(offset);
    impl_->record(BusEvent::MemRead, offset, value);
    return value;
}

// Does not count the write, because write_mem has already done so before coming here.
void Vga::write_mem_traced(uint16_t offset, uint8_t value) {
    impl_->record(BusEvent::MemWrite, offset, value);
    mem_.write(offset, value);
}

// With the trace on, each byte goes through write_mem, which records and counts it, hence the
// return before the count is added. The cast wraps at the end of the window: offset 0xFFFE with
// count 4 touches FFFE, FFFF, 0 and 1.
void Vga::fill_mem(uint16_t offset, uint8_t value, uint16_t count) {
    if (tracing_) {
        for (uint16_t i = 0; i < count; ++i)
            write_mem(static_cast<uint16_t>(offset + i), value);
        return;
    }
    writes_ += count;
    mem_.fill(offset, value, count);
}

// The traced path alternates one read and one write, so the trace shows the pairs in order and,
// when the ranges overlap, a later read can meet a byte written earlier in the run.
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

void Vga::firmware_write_port(uint16_t port, uint8_t value) {
    ++writes_;
    impl_->out(port, value, Impl::Bus::Firmware);
}

uint8_t Vga::firmware_read_mem(uint16_t offset) {
    return mem_.read(offset);
}

// Goes to the memory directly to stay out of the trace, but still counts, as the picture may
// change.
void Vga::firmware_write_mem(uint16_t offset, uint8_t value) {
    ++writes_;
    mem_.write(offset, value);
}

bool Vga::graphics_mode() const {
    return impl_->ac.graphics();
}

// Differs from render_scanlines only in the flag: true gives one line per character row line,
// false every scan line.
void Vga::render(Frame& out) const {
    scan_out(impl_->scanout_source(), true, out);
}

void Vga::render_scanlines(Frame& out) const {
    scan_out(impl_->scanout_source(), false, out);
}

uint64_t Vga::retraces() const {
    return impl_->clock.retraces();
}

// Not enough alone to tell a still picture: a start address is counted when written but shown at a
// later retrace, so compare display_start() as well.
uint64_t Vga::writes() const {
    return writes_;
}

// These read-backs ask the units directly, without selecting an index through a port or adding to
// the trace.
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

// Bypasses the memory window but must count, or a caller comparing writes() would keep the old
// picture.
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

// The start on show, which can lag behind the one in the CRTC registers until a retrace.
uint16_t Vga::display_start() const {
    return impl_->shown_start();
}

// Switching keeps the events recorded so far; only clear_trace() empties the list.
void Vga::set_trace(bool on) {
    tracing_ = on;
}
// A reference to the live list, so later events and clear_trace() change what the caller sees.
const std::vector<BusEvent>& Vga::trace() const {
    return impl_->trace;
}
void Vga::clear_trace() {
    impl_->trace.clear();
}

} // namespace pc
