/*
 * Takes colours in and hands them out one component at a time, and builds the scan-out's colour
 * table from them. Reading and writing keep separate indexes and component counts, so neither
 * sequence disturbs the other. Stored values stay within 6 bits, which the widening to 8 bits
 * relies on.
 */
#include "vga_dac.h"

namespace pc {

void Dac::set_write_index(uint8_t index) {
    write_index_ = index;
    // The values of an unfinished colour are abandoned here.
    write_component_ = 0;
    reading_ = false;
}

void Dac::set_read_index(uint8_t index) {
    read_index_ = index;
    read_component_ = 0;
    reading_ = true;
}

void Dac::write_data(uint8_t value) {
    // The colour changes once all three values are in, as on the card.
    pending_[write_component_++] = value & 0x3F;
    if (write_component_ == 3) {
        set_colour(write_index_, pending_[0], pending_[1], pending_[2]);
        write_component_ = 0;
        // The 8-bit index wraps from 255 to 0.
        ++write_index_;
    }
}

uint8_t Dac::read_data() {
    const uint8_t value = colours_[read_index_][read_component_++];
    if (read_component_ == 3) {
        read_component_ = 0;
        ++read_index_;
    }
    return value;
}

uint8_t Dac::value(int colour, int component) const {
    if (colour < 0 || colour > 255 || component < 0 || component > 2)
        return 0;
    return colours_[colour][component];
}

void Dac::set_colour(int colour, uint8_t red, uint8_t green, uint8_t blue) {
    if (colour < 0 || colour > 255)
        return;
    colours_[colour][0] = red & 0x3F;
    colours_[colour][1] = green & 0x3F;
    colours_[colour][2] = blue & 0x3F;
}

void Dac::colour_table(uint32_t (&table)[256]) const {
    // Repeating the top two bits at the bottom makes 3Fh reach FFh; 2Ah becomes AAh.
    auto widen = [](uint8_t v) { return static_cast<uint32_t>(v << 2 | v >> 4); };
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = colours_[i & pel_mask_];
        table[i] = widen(c[0]) << 16 | widen(c[1]) << 8 | widen(c[2]);
    }
}

} // namespace pc
