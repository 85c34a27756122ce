/*
 * Carries out reads and writes of the four planes. Each access turns the offset into a cell and
 * its planes, by chain-4, odd/even or plain addressing, then handles the four planes side by side
 * in one 32-bit word. A read also loads the latches, and a later write blends them into its
 * result, so the order of accesses matters.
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

// A count of 0 gives the value back; 0x81 rotated by 1 becomes 0xC0.
uint8_t rotate_right(uint8_t value, int count) {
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

uint8_t VideoMemory::read(uint16_t offset, const Sequencer& seq, const GraphicsController& gc) {
    if (!gc.window_decoded())
        return 0xFF;
    int plane = gc.read_map();
    uint16_t at = offset;
    if (seq.chain4()) {
        // The low two bits pick the plane: offset 0x1236 is plane 2 of cell 0x1234.
        plane = offset & 3;
        at = static_cast<uint16_t>(offset & ~3);
    } else if (gc.odd_even_read()) {
        // The read map chooses between planes 0/1 and 2/3; the address then picks the even or odd
        // one.
        plane = (plane & 2) | (offset & 1);
        at = static_cast<uint16_t>(offset & ~1);
    }
    // Both read modes latch all four planes, since a later write may need them.
    latches_ = cells_[at];
    if (gc.read_mode() == 1) {
        // Colour compare: a bit is 1 where every plane that counts matches.
        const uint32_t care = plane_masks[gc.colour_dont_care()];
        uint32_t differ = (latches_ ^ plane_masks[gc.colour_compare()]) & care;
        // Folds the four plane bytes into the low one, so a mismatch in any plane clears that bit
        // of the result.
        differ |= differ >> 16;
        differ |= differ >> 8;
        return static_cast<uint8_t>(~differ);
    }
    return static_cast<uint8_t>(latches_ >> (8 * plane));
}

void VideoMemory::write(uint16_t offset, uint8_t value, const Sequencer& seq,
                        const GraphicsController& gc) {
    if (!gc.window_decoded())
        return;
    unsigned planes = seq.map_mask();
    uint16_t at = offset;
    if (seq.chain4()) {
        planes &= 1u << (offset & 3);
        at = static_cast<uint16_t>(offset & ~3);
    } else if (seq.odd_even()) {
        planes &= (offset & 1) ? 0x0Au : 0x05u;
        at = static_cast<uint16_t>(offset & ~1);
    }
    if (planes == 0)
        return;

    uint32_t bit_mask = all_planes(gc.bit_mask());
    uint32_t data = 0;
    switch (gc.write_mode()) {
    case 0: {
        const uint32_t set_reset = plane_masks[gc.enable_set_reset()];
        data = (all_planes(rotate_right(value, gc.rotate_count())) & ~set_reset) |
               (plane_masks[gc.set_reset()] & set_reset);
        break;
    }
    case 1: // the latches as they are
        data = latches_;
        bit_mask = 0xFFFFFFFFu;
        break;
    case 2:
        data = plane_masks[value & 0x0F];
        break;
    default: // 3: the rotated data narrows the Bit Mask, set/reset gives the colour
        bit_mask &= all_planes(rotate_right(value, gc.rotate_count()));
        data = plane_masks[gc.set_reset()];
        break;
    }
    if (gc.write_mode() != 1)
        data = apply_function(data, latches_, gc.logical_function());
    // Masked-off bits come from the latches, not from the cell, so preserving them takes a read of
    // the same offset first. With bit mask 0xF0, data 0xA5 and latch 0x3C, the plane gets 0xAC.
    const uint32_t result = (data & bit_mask) | (latches_ & ~bit_mask);
    const uint32_t keep = ~plane_masks[planes];
    cells_[at] = (cells_[at] & keep) | (result & ~keep);
}

void VideoMemory::set_plane_byte(int plane, uint16_t offset, uint8_t value) {
    const int shift = 8 * (plane & 3);
    cells_[offset] = (cells_[offset] & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
}

void VideoMemory::fill(uint32_t cell_value) {
    cells_.fill(cell_value);
}

} // namespace pc
