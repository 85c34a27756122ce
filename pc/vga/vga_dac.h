// DAC: 256 colours of three 6-bit values, a write index (3C8h) and a read
// index (3C7h) that each advance after the third value through 3C9h, and the
// pel mask (3C6h).
#pragma once

#include <cstdint>

namespace pc {

class Dac {
  public:
    void set_write_index(uint8_t index);
    void set_read_index(uint8_t index);
    uint8_t write_index() const { return write_index_; }
    // 3C7h read: 00h after a write index was set, 03h after a read index.
    uint8_t state() const { return reading_ ? 0x03 : 0x00; }
    void write_data(uint8_t value);
    uint8_t read_data();

    uint8_t pel_mask() const { return pel_mask_; }
    void set_pel_mask(uint8_t value) { pel_mask_ = value; }

    uint8_t value(int colour, int component) const;
    void set_colour(int colour, uint8_t red, uint8_t green, uint8_t blue);
    // 0x00RRGGBB per pixel value, the 6-bit values widened to 8 bits and the
    // pel mask applied.
    void colour_table(uint32_t (&table)[256]) const;

  private:
    uint8_t colours_[256][3] = {};
    uint8_t write_index_ = 0;
    uint8_t read_index_ = 0;
    int write_component_ = 0;
    int read_component_ = 0;
    uint8_t pending_[3] = {};
    bool reading_ = false;
    uint8_t pel_mask_ = 0xFF;
};

} // namespace pc
