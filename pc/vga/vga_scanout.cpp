#include "vga_scanout.h"
#include "vga_attribute.h"
#include "vga_crtc.h"
#include "vga_dac.h"
#include "vga_memory.h"
#include "vga_sequencer.h"
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

namespace {

enum class Kind { Text, Planar16, Colour256 };

constexpr int max_chars = 256;
constexpr int max_char_width = 9;
constexpr int line_buffer_size = (max_chars + 2) * max_char_width;

// Turns the memory address counter into a plane offset.
struct Addresser {
    Addressing mode;
    bool wrap_ma15;
    int count_shift;
    bool ma13_from_row;
    bool ma14_from_row;

    // Consecutive character clocks read every cell (byte addressing) or every
    // fourth (doubleword): the shift of the counter into a plane offset, or
    // -1 when the address takes more than that.
    int plain_shift() const {
        if (count_shift != 0 || ma13_from_row || ma14_from_row)
            return -1;
        if (mode == Addressing::Byte)
            return 0;
        return mode == Addressing::Doubleword ? 2 : -1;
    }

    uint16_t operator()(uint32_t counter, int char_index, int row_scan) const {
        const uint32_t ma = (counter + (static_cast<uint32_t>(char_index) >> count_shift)) & 0xFFFF;
        uint32_t a = ma;
        if (mode == Addressing::Word)
            a = ma << 1 | ((ma >> (wrap_ma15 ? 15 : 13)) & 1);
        else if (mode == Addressing::Doubleword)
            a = ma << 2; // the chained window's plane offsets, A & ~3
        if (ma13_from_row)
            a = (a & ~0x2000u) | static_cast<uint32_t>(row_scan & 1) << 13;
        if (ma14_from_row)
            a = (a & ~0x4000u) | static_cast<uint32_t>(row_scan & 2) << 13;
        return static_cast<uint16_t>(a);
    }
};

struct Layout {
    Kind kind;
    int char_width; // pixels per character clock
    int chars;
    int width;
    int scanlines;
    int row_scans; // scan lines per row, before double scanning
    int repeat;    // 2 when double scanning
    int line_compare;
    int preset_row_scan; // row scan counter at the top of the screen
    int byte_panning;    // character clocks added to the start address
    int row_advance;     // memory address counter advance per row
    Addresser addresser;
};

Layout layout_of(const ScanoutSource& src) {
    Layout l{};
    if (!src.ac.graphics())
        l.kind = Kind::Text;
    else
        l.kind = src.ac.eight_bit_colour() ? Kind::Colour256 : Kind::Planar16;
    // A 256-colour pixel takes two dots, so a character clock of 8 dots shows 4.
    if (l.kind == Kind::Colour256)
        l.char_width = 4;
    else if (l.kind == Kind::Text)
        l.char_width = src.seq.nine_dot_chars() ? 9 : 8;
    else
        l.char_width = 8;
    l.chars = std::min(src.crtc.displayed_chars(), max_chars);
    l.width = l.chars * l.char_width;
    l.scanlines = src.crtc.displayed_scanlines();
    l.row_scans = src.crtc.max_scan_line() + 1;
    l.repeat = src.crtc.double_scan() ? 2 : 1;
    l.line_compare = src.crtc.line_compare();
    l.preset_row_scan = src.crtc.preset_row_scan();
    l.byte_panning = src.crtc.byte_panning();
    l.row_advance = src.crtc.offset() * 2;
    l.addresser = {src.crtc.addressing(), src.crtc.word_wrap_ma15(), src.crtc.count_by_shift(),
                   src.crtc.row_scan_to_ma13(), src.crtc.row_scan_to_ma14()};
    return l;
}

int pan_shift(const Layout& l, uint8_t pel) {
    switch (l.kind) {
    case Kind::Colour256:
        return (pel & 7) >> 1;
    default:
        // Nine-dot text counts 8 as no shift and 0-7 as one to eight dots.
        if (l.kind == Kind::Text && l.char_width == 9)
            return pel >= 8 ? 0 : pel + 1;
        return pel & 7;
    }
}

class LineRenderer {
  public:
    LineRenderer(const ScanoutSource& src, const Layout& layout) : src_(src), l_(layout) {
        src.dac.colour_table(colours_);
        for (int i = 0; i < 16; ++i)
            colours16_[i] = colours_[src.ac.dac_index(static_cast<uint8_t>(i))];
    }

    void render(int scanline, uint32_t* out) const {
        const bool below_split = scanline > l_.line_compare;
        const int local = below_split ? scanline - l_.line_compare - 1 : scanline;
        const uint32_t base = below_split ? 0 : src_.start + static_cast<uint32_t>(l_.byte_panning);
        const int line = local / l_.repeat;
        // The row scan counter starts at the preset at the top (at 0 below the
        // split) and moves to the next row when it equals the maximum scan
        // line, wrapping at 32 when started above it.
        int row = 0;
        int row_scan = 0;
        const int preset = below_split ? 0 : l_.preset_row_scan;
        const int first_row_lines = ((l_.row_scans - 1 - preset) & 31) + 1;
        if (line < first_row_lines) {
            row_scan = (preset + line) & 31;
        } else {
            row = 1 + (line - first_row_lines) / l_.row_scans;
            row_scan = (line - first_row_lines) % l_.row_scans;
        }
        const uint32_t counter = (base + static_cast<uint32_t>(row * l_.row_advance)) & 0xFFFF;
        const bool panned = !(below_split && src_.ac.pan_top_only());
        const int shift = panned ? pan_shift(l_, src_.ac.pel_panning()) : 0;
        const int chars = (l_.width + shift + l_.char_width - 1) / l_.char_width;

        // A line of whole characters goes straight out; a panned one is cut
        // from a line buffer.
        if (shift == 0 && chars * l_.char_width == l_.width) {
            characters(counter, chars, row_scan, out, true);
            return;
        }
        uint32_t buffer[line_buffer_size];
        characters(counter, chars, row_scan, buffer, false);
        std::copy(buffer + shift, buffer + shift + l_.width, out);
    }

  private:
    // `to_frame`: the line goes straight into the frame, not a buffer.
    void characters(uint32_t counter, int chars, int row_scan, uint32_t* line,
                    bool to_frame) const {
        switch (l_.kind) {
        case Kind::Colour256:
            colour256(counter, chars, row_scan, line, to_frame);
            break;
        case Kind::Planar16:
            planar16(counter, chars, row_scan, line);
            break;
        case Kind::Text:
            text(counter, chars, row_scan, line);
            break;
        }
    }

#if defined(__SSE2__)
    // A plainly addressed 256-colour line straight into the frame: the cells
    // counter << Step on, in runs up to the end of the window. The frame is
    // written once and read later by the display, so its stores go past the
    // caches, which a large frame would only flush.
    template <int Step>
    void stream_cells(const uint32_t* cells, uint32_t counter, int chars, uint32_t* line) const {
        constexpr uint32_t counts = (0xFFFFu >> Step) + 1; // counter values in the window
        auto four = [this](uint32_t cell) {
            return _mm_set_epi32(static_cast<int>(colours_[cell >> 24]),
                                 static_cast<int>(colours_[(cell >> 16) & 0xFF]),
                                 static_cast<int>(colours_[(cell >> 8) & 0xFF]),
                                 static_cast<int>(colours_[cell & 0xFF]));
        };
        uint32_t at = counter & (counts - 1);
        for (int k = 0; k < chars;) {
            const int run = static_cast<int>(std::min<uint32_t>(chars - k, counts - at));
            const uint32_t* from = cells + (at << Step);
            int i = 0;
            if constexpr (Step == 0) {
                // Two neighbouring cells a load.
                for (; i + 2 <= run; i += 2, line += 8) {
                    uint64_t pair;
                    std::memcpy(&pair, from + i, sizeof pair);
                    _mm_stream_si128(reinterpret_cast<__m128i*>(line),
                                     four(static_cast<uint32_t>(pair)));
                    _mm_stream_si128(reinterpret_cast<__m128i*>(line + 4),
                                     four(static_cast<uint32_t>(pair >> 32)));
                }
            }
            for (; i < run; ++i, line += 4)
                _mm_stream_si128(reinterpret_cast<__m128i*>(line), four(from[i << Step]));
            k += run;
            at = 0;
        }
    }
#endif

    void colour256(uint32_t counter, int chars, int row_scan, uint32_t* line, bool to_frame) const {
        const uint32_t* cells = src_.mem.cells();
        const int step = l_.addresser.plain_shift();
#if defined(__SSE2__)
        if (to_frame && step >= 0 && reinterpret_cast<uintptr_t>(line) % 16 == 0) {
            if (step == 0)
                stream_cells<0>(cells, counter, chars, line);
            else
                stream_cells<2>(cells, counter, chars, line);
            return;
        }
#else
        (void)to_frame;
#endif
        auto put = [&](uint32_t cell) {
            line[0] = colours_[cell & 0xFF];
            line[1] = colours_[(cell >> 8) & 0xFF];
            line[2] = colours_[(cell >> 16) & 0xFF];
            line[3] = colours_[cell >> 24];
            line += 4;
        };
        if (step >= 0) {
            for (int k = 0; k < chars; ++k)
                put(cells[((counter + k) << step) & 0xFFFF]);
        } else {
            for (int k = 0; k < chars; ++k)
                put(cells[l_.addresser(counter, k, row_scan)]);
        }
    }

    void planar16(uint32_t counter, int chars, int row_scan, uint32_t* line) const {
        const uint32_t* cells = src_.mem.cells();
        const uint8_t enable = src_.ac.plane_enable();
        for (int k = 0; k < chars; ++k) {
            const uint32_t cell = cells[l_.addresser(counter, k, row_scan)];
            for (int bit = 7; bit >= 0; --bit) {
                const uint32_t colour = ((cell >> bit) & 1) | ((cell >> (bit + 8)) & 1) << 1 |
                                        ((cell >> (bit + 16)) & 1) << 2 |
                                        ((cell >> (bit + 24)) & 1) << 3;
                *line++ = colours16_[colour & enable];
            }
        }
    }

    void text(uint32_t counter, int chars, int row_scan, uint32_t* line) const {
        const uint32_t* cells = src_.mem.cells();
        for (int k = 0; k < chars; ++k) {
            const uint32_t cell = cells[l_.addresser(counter, k, row_scan)];
            const uint32_t code = cell & 0xFF;
            const uint32_t attribute = (cell >> 8) & 0xFF;
            // Glyphs live in plane 2, 32 bytes a character.
            const uint32_t glyph =
                (cells[(code * 32 + static_cast<uint32_t>(row_scan)) & 0xFFFF] >> 16) & 0xFF;
            const uint32_t fg = colours16_[attribute & 0x0F];
            const uint32_t bg = colours16_[(attribute >> 4) & (src_.ac.blink() ? 0x07 : 0x0F)];
            for (int bit = 7; bit >= 0; --bit)
                *line++ = ((glyph >> bit) & 1) ? fg : bg;
            if (l_.char_width == 9) {
                const bool extend = src_.ac.line_graphics() && code >= 0xC0 && code <= 0xDF;
                *line++ = (extend && (glyph & 1)) ? fg : bg;
            }
        }
    }

    const ScanoutSource& src_;
    const Layout& l_;
    uint32_t colours_[256];
    uint32_t colours16_[16];
};

} // namespace

void scan_out(const ScanoutSource& source, bool rows_only, Frame& out) {
    const Layout l = layout_of(source);
    int lines_per_output = 1;
    if (rows_only)
        lines_per_output = l.kind == Kind::Text ? l.repeat : l.row_scans * l.repeat;
    out.width = l.width;
    out.height = (l.scanlines + lines_per_output - 1) / lines_per_output;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);

    const bool blanked = source.seq.in_reset() || source.seq.screen_off() ||
                         !source.ac.video_enabled() || !source.crtc.sync_enabled();
    if (blanked) {
        std::fill(out.pixels.begin(), out.pixels.end(), 0u);
        return;
    }
    const LineRenderer renderer(source, l);
    for (int y = 0; y < out.height; ++y)
        renderer.render(y * lines_per_output,
                        out.pixels.data() + static_cast<size_t>(y) * out.width);
#if defined(__SSE2__)
    _mm_sfence(); // the streamed stores are seen before the frame is used
#endif
}

} // namespace pc
