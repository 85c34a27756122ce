// Palettes: DAC reads and writes in the raw and struc layouts, single
// entries, rotation in memory and darkened (contrast) copies. Writes start
// in a vertical retrace and recheck it every few dozen entries, so that a
// long load does not show snow on the screen.

#include "modex.h"
#include "pc.h"
#include "xregs.h"

#include <cstddef>
#include <cstring>

namespace {

using namespace xregs;

// Entries written between two retrace checks.
constexpr uint16_t PLAIN_GROUP = 61;
constexpr uint16_t DARKENED_GROUP = 41;

// Struc buffers: first colour, count, then the entries.
constexpr int STRUC_HEADER = 2;

void read_dac(uint8_t* entries, uint16_t count, uint16_t first) {
    wait_retrace_start();
    outp(DAC_READ_INDEX, static_cast<uint8_t>(first));
    for (uint32_t i = 0; i < 3u * count; ++i) {
        entries[i] = inp(DAC_DATA);
    }
}

// Darkening by `d` (0-127): v - d in 8 bits, 0 when that has bit 7 set.
uint8_t darken(uint8_t v, uint8_t d) {
    const uint8_t r = static_cast<uint8_t>(v - d);
    return (r & 0x80) ? 0 : r;
}

uint8_t darkening_for(uint8_t Intensity) {
    return static_cast<uint8_t>((255 - Intensity) & 0x7F);
}

// Writes `count` entries from colour `first` (wrapping past 255), optionally
// darkened, rechecking the retrace after every `group` entries.
void write_dac(const uint8_t* entries, uint16_t count, uint8_t first, uint16_t group, bool darkened,
               uint8_t d) {
    if (count == 0) {
        return;
    }
    wait_retrace_start();
    uint8_t colour = first;
    for (uint16_t k = 0; k < count; ++k) {
        outp(DAC_WRITE_INDEX, colour);
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = entries[3 * k + c];
            outp(DAC_DATA, darkened ? darken(v, d) : v);
        }
        colour = static_cast<uint8_t>(colour + 1);
        if ((k + 1) % group == 0) {
            wait_status_set(VSYNC_BIT); // still in the retrace, or the next one
        }
    }
}

// Moves whole three-byte entries by one place: towards the front when
// `Direction` is not 0 (the first goes last), towards the back otherwise.
void rotate_entries(uint8_t* entries, int16_t Direction, uint16_t count) {
    if (count == 0) {
        return;
    }
    const std::size_t tail = 3u * (count - 1u);
    uint8_t saved[3];
    if (Direction != 0) {
        std::memcpy(saved, entries, 3);
        std::memmove(entries, entries + 3, tail);
        std::memcpy(entries + tail, saved, 3);
    } else {
        std::memcpy(saved, entries + tail, 3);
        std::memmove(entries + 3, entries, tail);
        std::memcpy(entries, saved, 3);
    }
}

} // namespace

void x_get_pal_struc(void* PalBuff, uint16_t NumColors, uint16_t StartColor) {
    uint8_t* buff = static_cast<uint8_t*>(PalBuff);
    buff[0] = static_cast<uint8_t>(StartColor);
    buff[1] = static_cast<uint8_t>(NumColors);
    read_dac(buff + STRUC_HEADER, NumColors, StartColor);
}

void x_get_pal_raw(void* PalBuff, uint16_t NumColors, uint16_t StartColor) {
    read_dac(static_cast<uint8_t*>(PalBuff), NumColors, StartColor);
}

void x_put_pal_struc(const void* CompPalBuff) {
    const uint8_t* buff = static_cast<const uint8_t*>(CompPalBuff);
    write_dac(buff + STRUC_HEADER, buff[1], buff[0], PLAIN_GROUP, false, 0);
}

void x_transpose_pal_struc(void* CompPalBuff, uint16_t StartColor) {
    static_cast<uint8_t*>(CompPalBuff)[0] = static_cast<uint8_t>(StartColor);
    x_put_pal_struc(CompPalBuff);
}

void x_put_pal_raw(const void* PalBuff, uint16_t NumColors, uint16_t StartColor) {
    write_dac(static_cast<const uint8_t*>(PalBuff), NumColors, static_cast<uint8_t>(StartColor),
              PLAIN_GROUP, false, 0);
}

void x_set_rgb(uint8_t ColorIndex, uint8_t R, uint8_t G, uint8_t B) {
    outp(DAC_WRITE_INDEX, ColorIndex);
    outp(DAC_DATA, R);
    outp(DAC_DATA, G);
    outp(DAC_DATA, B);
}

void x_rot_pal_struc(void* PalBuff, int16_t Direction) {
    uint8_t* buff = static_cast<uint8_t*>(PalBuff);
    rotate_entries(buff + STRUC_HEADER, Direction, buff[1]);
}

void x_rot_pal_raw(void* PalBuff, int16_t Direction, uint16_t NumColors) {
    rotate_entries(static_cast<uint8_t*>(PalBuff), Direction, NumColors);
}

uint16_t x_cpcontrast_pal_struc(const void* PalSrcBuff, void* PalDestBuff, uint8_t Intensity) {
    const uint8_t* src = static_cast<const uint8_t*>(PalSrcBuff);
    uint8_t* dest = static_cast<uint8_t*>(PalDestBuff);
    const uint16_t count = src[1];
    if (count == 0) {
        return 0;
    }
    const uint8_t d = darkening_for(Intensity);
    dest[0] = src[0];
    dest[1] = src[1];
    uint8_t any = 0;
    uint8_t any_green = 0;
    for (uint16_t k = 0; k < count; ++k) {
        const int at = STRUC_HEADER + 3 * k;
        const uint8_t r = darken(src[at], d);
        const uint8_t g = darken(src[at + 1], d);
        const uint8_t b = darken(src[at + 2], d);
        dest[at] = r;
        dest[at + 1] = g;
        dest[at + 2] = b;
        any = static_cast<uint8_t>(any | r | g | b);
        any_green = static_cast<uint8_t>(any_green | g);
    }
    return static_cast<uint16_t>(any | (any_green << 8));
}

void x_put_contrast_pal_struc(const void* CompPalBuff, uint8_t Intensity) {
    const uint8_t* buff = static_cast<const uint8_t*>(CompPalBuff);
    write_dac(buff + STRUC_HEADER, buff[1], buff[0], DARKENED_GROUP, true,
              darkening_for(Intensity));
}
