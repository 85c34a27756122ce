// Rectangles in planar video memory: fills, 4 x 4 pattern fills, copies and
// overlapping shifts. A byte offset holds four pixels, one per plane, so each
// row is cut into a partial first byte, full middle bytes and a partial last
// byte, and only the Map Mask changes between them. Copies and pattern fills
// go through the latches: one read and one write move four pixels. Runs of
// whole bytes go out as string instructions.

#include "modex.h"
#include "pc.h"
#include "xregs.h"

namespace {

using namespace xregs;

// Four bytes at the very top of every plane hold the pattern tile.
constexpr uint16_t PATTERN_BUFFER = 0xFFFC;

// Planes StartX mod 4 .. 3: the pixels of the first byte from StartX on.
const uint8_t LeftClipPlaneMask[4] = {0x0F, 0x0E, 0x0C, 0x08};
// Planes 0 .. EndX mod 4 - 1: the pixels of the last byte before EndX; a
// multiple of 4 ends on a full byte.
const uint8_t RightClipPlaneMask[4] = {0x0F, 0x01, 0x03, 0x07};

// How one row of a half-open pixel span is cut into bytes.
struct RowSpan {
    uint8_t left_mask;  // first byte (both masks combined when it is the only one)
    uint8_t right_mask; // last byte
    uint16_t extra;     // bytes after the first one: N
};

// False when the span is empty or inverted.
bool row_span(int16_t StartX, int16_t EndX, RowSpan& span) {
    if (EndX <= StartX)
        return false;
    span.left_mask = LeftClipPlaneMask[StartX & 3];
    span.right_mask = RightClipPlaneMask[EndX & 3];
    const uint16_t first_column = static_cast<uint16_t>(StartX & ~3);
    span.extra = static_cast<uint16_t>(static_cast<uint16_t>(EndX - 1) - first_column) >> 2;
    if (span.extra == 0)
        span.left_mask &= span.right_mask;
    return true;
}

// Byte column of pixel column x: x div 4, rounding towards the left.
uint16_t byte_column(int16_t x) {
    return static_cast<uint16_t>(x >> 2);
}

uint16_t row_count(int16_t StartY, int16_t EndY) {
    return static_cast<uint16_t>(EndY - StartY);
}

void set_bit_mask(uint8_t mask) {
    outpw(GC_INDEX, static_cast<uint16_t>(mask << 8 | BIT_MASK));
}

// Writes one row of the span from `addr` through the Sequencer data port,
// storing `value` in every byte (the latches' contents when the Bit Mask is
// 00h). Returns the address just past the row.
uint16_t write_row(uint16_t addr, const RowSpan& span, uint8_t value) {
    outp(SC_DATA, span.left_mask);
    vmem_write(addr, value);
    addr = static_cast<uint16_t>(addr + 1);
    if (span.extra == 0)
        return addr;
    if (span.extra >= 2) {
        outp(SC_DATA, ALL_PLANES);
        const uint16_t middle = static_cast<uint16_t>(span.extra - 1);
        vmem_fill(addr, value, middle);
        addr = static_cast<uint16_t>(addr + middle);
    }
    outp(SC_DATA, span.right_mask);
    vmem_write(addr, value);
    return static_cast<uint16_t>(addr + 1);
}

// Copies one byte through the latches.
void move_byte(uint16_t src, uint16_t dst) {
    vmem_write(dst, vmem_read(src));
}

} // namespace

void x_rect_fill(int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY, uint16_t PageBase,
                 uint16_t Color) {
    uint16_t addr = video_offset(PageBase, StartX, StartY, ScrnLogicalByteWidth);
    outp(SC_INDEX, MAP_MASK);
    RowSpan span;
    if (!row_span(StartX, EndX, span) || EndY <= StartY)
        return;
    const uint8_t colour = static_cast<uint8_t>(Color);
    const uint16_t next_row = static_cast<uint16_t>(ScrnLogicalByteWidth - span.extra - 1);
    for (uint16_t rows = row_count(StartY, EndY); rows != 0; --rows) {
        addr = write_row(addr, span, colour);
        addr = static_cast<uint16_t>(addr + next_row);
    }
}

void x_rect_pattern(int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY, uint16_t PageBase,
                    const uint8_t* Pattern) {
    // Row r of the tile goes to offset FFFCh + r, its byte c into plane c.
    outp(SC_INDEX, MAP_MASK);
    for (uint16_t r = 0; r < 4; ++r) {
        for (uint8_t c = 0; c < 4; ++c) {
            outp(SC_DATA, static_cast<uint8_t>(1u << c));
            vmem_write(static_cast<uint16_t>(PATTERN_BUFFER + r), Pattern[4 * r + c]);
        }
    }
    set_bit_mask(0x00);

    RowSpan span;
    if (row_span(StartX, EndX, span) && EndY > StartY) {
        uint16_t addr = video_offset(PageBase, StartX, StartY, ScrnLogicalByteWidth);
        uint16_t pattern_row = static_cast<uint16_t>(PATTERN_BUFFER + (StartY & 3));
        const uint16_t next_row = static_cast<uint16_t>(ScrnLogicalByteWidth - span.extra - 1);
        for (uint16_t rows = row_count(StartY, EndY); rows != 0; --rows) {
            vmem_read(pattern_row); // latches := this row of the tile
            pattern_row =
                pattern_row == 0xFFFF ? PATTERN_BUFFER : static_cast<uint16_t>(pattern_row + 1);
            addr = write_row(addr, span, 0);
            addr = static_cast<uint16_t>(addr + next_row);
        }
    }
    set_bit_mask(0xFF);
}

void x_cp_vid_rect(int16_t SrcStartX, int16_t SrcStartY, int16_t SrcEndX, int16_t SrcEndY,
                   int16_t DestStartX, int16_t DestStartY, uint16_t SrcPageBase,
                   uint16_t DestPageBase, int16_t SrcBitmapW, int16_t DestBitmapW) {
    set_bit_mask(0x00);
    const uint16_t dest_row_bytes = byte_column(DestBitmapW);
    const uint16_t src_row_bytes = byte_column(SrcBitmapW);
    uint16_t dst = video_offset(DestPageBase, DestStartX, DestStartY, dest_row_bytes);
    uint16_t src = video_offset(SrcPageBase, SrcStartX, SrcStartY, src_row_bytes);

    RowSpan span;
    if (row_span(SrcStartX, SrcEndX, span) && SrcEndY > SrcStartY) {
        // The source's masks serve the destination too, so every pixel keeps
        // its plane. The Sequencer index is 02h already.
        const uint16_t src_next = static_cast<uint16_t>(src_row_bytes - span.extra - 1);
        const uint16_t dst_next = static_cast<uint16_t>(dest_row_bytes - span.extra - 1);
        for (uint16_t rows = row_count(SrcStartY, SrcEndY); rows != 0; --rows) {
            outp(SC_DATA, span.left_mask);
            move_byte(src++, dst++);
            if (span.extra != 0) {
                if (span.extra >= 2) {
                    outp(SC_DATA, ALL_PLANES);
                    const uint16_t middle = static_cast<uint16_t>(span.extra - 1);
                    vmem_copy(dst, src, middle);
                    src = static_cast<uint16_t>(src + middle);
                    dst = static_cast<uint16_t>(dst + middle);
                }
                outp(SC_DATA, span.right_mask);
                move_byte(src++, dst++);
            }
            src = static_cast<uint16_t>(src + src_next);
            dst = static_cast<uint16_t>(dst + dst_next);
        }
    }
    set_bit_mask(0xFF);
}

void x_shift_rect(int16_t SrcLeft, int16_t SrcTop, int16_t SrcRight, int16_t SrcBottom,
                  int16_t DestLeft, int16_t DestTop, uint16_t ScreenOffs) {
    const uint16_t s = byte_column(SrcLeft);
    const uint16_t d = byte_column(DestLeft);
    // From the byte holding SrcLeft to the byte that starts at SrcRight
    // rounded up to a multiple of 4, both included.
    const int16_t width_temp =
        static_cast<int16_t>(byte_column(static_cast<int16_t>(SrcRight + 3)) - s + 1);
    const int16_t rows = static_cast<int16_t>(SrcBottom - SrcTop + 1);

    outpw(SC_INDEX, static_cast<uint16_t>(ALL_PLANES << 8 | MAP_MASK));
    set_bit_mask(0x00);

    if (width_temp > 0 && rows > 0) {
        const uint16_t width = static_cast<uint16_t>(width_temp);
        // Pick the directions a memory move would, so that overlapping
        // source and destination never overwrite bytes still to be read.
        const bool backwards = s < d;
        const bool bottom_up = SrcTop < DestTop;
        const uint16_t src_column = backwards ? static_cast<uint16_t>(s + width - 1) : s;
        const uint16_t dst_column = backwards ? static_cast<uint16_t>(d + width - 1) : d;
        const int16_t src_row = bottom_up ? SrcBottom : SrcTop;
        const int16_t dst_row =
            bottom_up ? static_cast<int16_t>(DestTop + (SrcBottom - SrcTop)) : DestTop;
        uint16_t src = static_cast<uint16_t>(
            video_offset(ScreenOffs, 0, src_row, ScrnLogicalByteWidth) + src_column);
        uint16_t dst = static_cast<uint16_t>(
            video_offset(ScreenOffs, 0, dst_row, ScrnLogicalByteWidth) + dst_column);
        const uint16_t row_step =
            bottom_up ? static_cast<uint16_t>(-ScrnLogicalByteWidth) : ScrnLogicalByteWidth;

        for (int16_t row = 0; row < rows; ++row) {
            if (backwards) {
                // Last byte first, stepping down and wrapping.
                uint16_t from = src;
                uint16_t to = dst;
                for (uint16_t i = 0; i < width; ++i)
                    move_byte(from--, to--);
            } else {
                vmem_copy(dst, src, width);
            }
            src = static_cast<uint16_t>(src + row_step);
            dst = static_cast<uint16_t>(dst + row_step);
        }
    }
    set_bit_mask(0xFF);
}
