/*
 * Carries CPU reads and writes through the latches and the write modes to cells of four plane
 * bytes. route() turns the registers into ready-made masks, shifts and path flags, and the
 * accesses look only at those, so a register change has no effect until it runs again. Accesses
 * that meet none of the short-cut conditions end in read_routed() and write_routed(). Reads load
 * the latches that later writes may merge in, so the order of accesses matters.
 */
#include "vga_memory.h"
#include "vga_graphics.h"
#include "vga_sequencer.h"

namespace pc {

namespace {

// Each bit of a 4-bit plane set widened to a byte of its plane.
constexpr std::array<uint32_t, 16> make_plane_masks() {
    std::array<uint32_t, 16> masks{};
    for (int bits = 0; bits < 16; ++bits)
        for (int p = 0; p < 4; ++p)
            if (bits & (1 << p))
                masks[bits] |= 0xFFu << (8 * p);
    return masks;
}
constexpr std::array<uint32_t, 16> plane_masks = make_plane_masks();

constexpr uint32_t all_planes(uint8_t byte) {
    return byte * 0x01010101u;
}

uint8_t rotate_right(uint8_t value, int count) {
    // For a count of 0 both shifts are 0 and the value comes back unchanged; 81h by 1 gives C0h.
    return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}

uint32_t apply_function(uint32_t data, uint32_t latches, int function) {
    switch (function) {
    case 1:
        return data & latches;
    case 2:
        return data | latches;
    case 3:
        return data ^ latches;
    default:
        return data;
    }
}

} // namespace

void VideoMemory::route(const Sequencer& seq, const GraphicsController& gc, bool ram_enabled) {
    if (!ram_enabled || !gc.window_decoded()) {
        write_window_ = read_window_ = Window::Off;
    } else if (seq.chain4()) {
        // Chain-4 takes both windows, ahead of either odd/even setting, so chain4_ below holds for
        // reads and writes alike.
        write_window_ = read_window_ = Window::Chain4;
    } else {
        // Writes follow the Sequencer and reads the Graphics Controller, so the two windows can
        // differ.
        write_window_ = seq.odd_even() ? Window::OddEven : Window::Planar;
        read_window_ = gc.odd_even_read() ? Window::OddEven : Window::Planar;
    }
    read_shift_ = 8 * gc.read_map();
    colour_compare_ = gc.read_mode() == 1;
    compare_ = plane_masks[gc.colour_compare()];
    care_ = plane_masks[gc.colour_dont_care()];
    map_mask_ = seq.map_mask();
    // A Map Mask of 2 gives FFFF00FFh: all but plane 1 is kept.
    keep_ = ~plane_masks[map_mask_];
    write_mode_ = gc.write_mode();
    rotate_ = gc.rotate_count();
    function_ = gc.logical_function();
    set_reset_ = plane_masks[gc.set_reset()];
    enable_set_reset_ = plane_masks[gc.enable_set_reset()];
    bit_mask_ = gc.bit_mask();

    chain4_ = read_window_ == Window::Chain4;
    align_ = chain4_ ? 0xFFFC : 0xFFFF;
    plain_read_ = (read_window_ == Window::Planar || chain4_) && !colour_compare_;
    // These conditions make the full write path store the CPU byte unchanged, so write() can skip
    // it.
    plain_write_ = (write_window_ == Window::Planar || chain4_) && write_mode_ == 0 &&
                   rotate_ == 0 && function_ == 0 && enable_set_reset_ == 0 && bit_mask_ == 0xFF;
    // A Bit Mask of 0 takes every bit from the latches, which gives the same result as write mode
    // 1.
    latch_write_ = write_window_ == Window::Planar &&
                   (write_mode_ == 1 || ((write_mode_ == 0 || write_mode_ == 2) && bit_mask_ == 0));
}

uint8_t VideoMemory::read_routed(uint16_t offset) {
    int shift = read_shift_;
    uint16_t at = offset;
    switch (read_window_) {
    case Window::Off:
        return 0xFF;
    case Window::Chain4:
        shift = 8 * (offset & 3);
        at = static_cast<uint16_t>(offset & ~3);
        break;
    case Window::OddEven:
        // The offset's low bit replaces the low bit of Read Map Select: map 2 at an odd offset
        // gives 16 + 8, plane 3.
        shift = (read_shift_ & 16) | 8 * (offset & 1);
        at = static_cast<uint16_t>(offset & ~1);
        break;
    case Window::Planar:
        break;
    }
    // All four planes are latched, though the CPU gets one byte.
    latches_ = cells_[at];
    if (colour_compare_) {
        // A bit is 1 where every plane that counts matches the compare colour.
        uint32_t differ = (latches_ ^ compare_) & care_;
        // The two folds gather the differences of all planes in the low byte. With no plane cared
        // for, nothing differs and the read gives FFh.
        differ |= differ >> 16;
        differ |= differ >> 8;
        return static_cast<uint8_t>(~differ);
    }
    return static_cast<uint8_t>(latches_ >> shift);
}

void VideoMemory::write_routed(uint16_t offset, uint8_t value) {
    unsigned planes = map_mask_;
    uint16_t at = offset;
    switch (write_window_) {
    case Window::Off:
        return;
    case Window::Chain4:
        // Offset 6 picks plane 2 of cell 4, and the Map Mask can still block it.
        planes &= 1u << (offset & 3);
        at = static_cast<uint16_t>(offset & ~3);
        break;
    case Window::OddEven:
        planes &= (offset & 1) ? 0x0Au : 0x05u;
        at = static_cast<uint16_t>(offset & ~1);
        break;
    case Window::Planar:
        break;
    }
    if (planes == 0)
        return;

    uint32_t bit_mask = all_planes(bit_mask_);
    uint32_t data = 0;
    switch (write_mode_) {
    case 0:
        // Planes enabled for set/reset take its colour bit in place of the rotated byte.
        data = (all_planes(rotate_right(value, rotate_)) & ~enable_set_reset_) |
               (set_reset_ & enable_set_reset_);
        break;
    case 1: // the latches as they are
        data = latches_;
        bit_mask = 0xFFFFFFFFu;
        break;
    case 2:
        // Each low bit of the value fills its whole plane: 5 gives 00FF00FFh.
        data = plane_masks[value & 0x0F];
        break;
    default: // 3: the rotated data narrows the Bit Mask, set/reset gives the colour
        bit_mask &= all_planes(rotate_right(value, rotate_));
        data = set_reset_;
        break;
    }
    if (write_mode_ != 1)
        data = apply_function(data, latches_, function_);
    // Bits outside the mask come from the latches, not from the cell written, so they keep the
    // cell's contents only if that cell was read last.
    const uint32_t result = (data & bit_mask) | (latches_ & ~bit_mask);
    const uint32_t keep = ~plane_masks[planes];
    cells_[at] = (cells_[at] & keep) | (result & ~keep);
}

void VideoMemory::fill(uint16_t offset, uint8_t value, uint16_t count) {
    // Chain-4 is left out because there the plane changes with each offset.
    if (plain_write_ && !chain4_) {
        // Every cell of the run takes the same planes of the same byte.
        const uint32_t data = all_planes(value) & ~keep_;
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t& cell = cells_[static_cast<uint16_t>(offset + i)];
            cell = (cell & keep_) | data;
        }
        return;
    }
    for (uint16_t i = 0; i < count; ++i)
        write(static_cast<uint16_t>(offset + i), value);
}

void VideoMemory::copy(uint16_t to, uint16_t from, uint16_t count) {
    // Whole cells can move here because the write ignores the byte the read returned.
    if (plain_read_ && !chain4_ && latch_write_) {
        // Through the latches: each cell's enabled planes from its source,
        // one cell after another so that overlapping runs repeat as they do
        // on the card.
        for (uint16_t i = 0; i < count; ++i) {
            latches_ = cells_[static_cast<uint16_t>(from + i)];
            uint32_t& cell = cells_[static_cast<uint16_t>(to + i)];
            cell = (cell & keep_) | (latches_ & ~keep_);
        }
        return;
    }
    // Each read comes just before its write, which may merge the latches that read loaded.
    for (uint16_t i = 0; i < count; ++i)
        write(static_cast<uint16_t>(to + i), read(static_cast<uint16_t>(from + i)));
}

// Stores past the Map Mask, the write mode and the latches, and leaves the other three planes of
// the cell alone.
void VideoMemory::set_plane_byte(int plane, uint16_t offset, uint8_t value) {
    const int shift = 8 * (plane & 3);
    cells_[offset] = (cells_[offset] & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
}

} // namespace pc
