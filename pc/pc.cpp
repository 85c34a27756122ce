// The kit's view of the machine: each call is an interrupt point of the
// one machine, then the access itself.
#include "pc.h"

#include "cpu.h"
#include "dos/console.h"
#include "dos/mouse_driver.h"
#include "machine.h"
#include "screen.h"
#include "vga/vga.h"

using pc::Machine;

namespace {

Machine& at_interrupt_point() {
    Machine& machine = Machine::get();
    machine.interrupt_point();
    return machine;
}

// The adapter, when the interrupt points of `points` port or memory
// accesses have nothing to do but count themselves (no display to pump, no
// mouse event queued), which is nearly always; null when they have more to
// do. Only an interrupt point's own work could change that in between.
[[gnu::always_inline]] inline pc::Vga* quiet_bus(uint64_t points = 1) {
    const Machine* machine = Machine::built();
    if (!machine) [[unlikely]]
        return nullptr;
    const Machine::BusView& bus = machine->bus_view();
    if (bus.screen->interactive() || bus.mouse->event_pending()) [[unlikely]]
        return nullptr;
    *bus.points += points;
    return bus.vga;
}

pc::Vga& bus_point() {
    if (pc::Vga* vga = quiet_bus()) [[likely]]
        return *vga;
    return at_interrupt_point().vga();
}

// The memory accesses out of line, for the points with work to do; the
// accesses themselves then keep no state across a call.
[[gnu::noinline]] uint8_t vmem_read_at_point(uint16_t offset) {
    return at_interrupt_point().vga().read_mem(offset);
}

[[gnu::noinline]] void vmem_write_at_point(uint16_t offset, uint8_t value) {
    at_interrupt_point().vga().write_mem(offset, value);
}

} // namespace

uint8_t inp(uint16_t port) {
    return bus_point().read_port(port);
}

void outp(uint16_t port, uint8_t value) {
    bus_point().write_port(port, value);
}

uint16_t inpw(uint16_t port) {
    pc::Vga& vga = bus_point();
    uint8_t low = vga.read_port(port);
    uint8_t high = vga.read_port(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

void outpw(uint16_t port, uint16_t value) {
    pc::Vga& vga = bus_point();
    vga.write_port(port, static_cast<uint8_t>(value));
    vga.write_port(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t vmem_read(uint16_t offset) {
    if (pc::Vga* vga = quiet_bus()) [[likely]]
        return vga->read_mem(offset);
    return vmem_read_at_point(offset);
}

void vmem_write(uint16_t offset, uint8_t value) {
    if (pc::Vga* vga = quiet_bus()) [[likely]]
        return vga->write_mem(offset, value);
    vmem_write_at_point(offset, value);
}

void vmem_fill(uint16_t offset, uint8_t value, uint16_t count) {
    if (pc::Vga* vga = quiet_bus(count)) [[likely]]
        return vga->fill_mem(offset, value, count);
    for (uint16_t i = 0; i < count; ++i)
        vmem_write(static_cast<uint16_t>(offset + i), value);
}

void vmem_copy(uint16_t to, uint16_t from, uint16_t count) {
    if (pc::Vga* vga = quiet_bus(2u * count)) [[likely]]
        return vga->copy_mem(to, from, count);
    for (uint16_t i = 0; i < count; ++i)
        vmem_write(static_cast<uint16_t>(to + i), vmem_read(static_cast<uint16_t>(from + i)));
}

void vmem_write_word(uint16_t offset, uint16_t value) {
    pc::Vga& vga = bus_point();
    vga.write_mem(offset, static_cast<uint8_t>(value));
    vga.write_mem(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void int86(int intno, REGS* in, REGS* out) {
    SREGS segs{nullptr, nullptr};
    int86x(intno, in, out, &segs);
}

void int86x(int intno, REGS* in, REGS* out, SREGS* segs) {
    Machine& machine = at_interrupt_point();
    REGS regs = *in;
    SREGS local{nullptr, nullptr};
    machine.software_interrupt(intno, regs, segs ? *segs : local);
    *out = regs;
}

void disable_interrupts() {
    at_interrupt_point().set_interrupts_enabled(false);
}

void enable_interrupts() {
    Machine& machine = Machine::get();
    machine.set_interrupts_enabled(true);
    // What queued while they were off comes in at once, as on the processor.
    machine.interrupt_point();
}

int kbhit() {
    Machine& machine = at_interrupt_point();
    if (!machine.console().key_waiting())
        machine.waiting_for_input();
    return machine.console().key_waiting() ? 1 : 0;
}

int getch() {
    Machine& machine = at_interrupt_point();
    while (!machine.console().key_waiting())
        machine.waiting_for_input();
    return machine.console().read_key();
}

void idle() {
    at_interrupt_point().waiting_for_input();
}

uint16_t cpu_read_flags() {
    return at_interrupt_point().cpu().read_flags();
}

void cpu_write_flags(uint16_t flags) {
    at_interrupt_point().cpu().write_flags(flags);
}

uint16_t cpu_shl(uint16_t value, uint8_t count) {
    return at_interrupt_point().cpu().shl(value, count);
}

void fpu_init() {
    at_interrupt_point().cpu().fpu_init();
}

void fpu_store_control_word(uint16_t* word) {
    at_interrupt_point().cpu().fpu_store_control_word(word);
}
