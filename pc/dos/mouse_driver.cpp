// Interrupt 33h: the functions of a standard mouse driver that DOS programs
// of the time relied on, fed by the host's pointer instead of a serial port.

#include "mouse_driver.h"

#include <algorithm>
#include <utility>

namespace pc {

namespace {

constexpr int kDefaultMaxColumn = 639;
constexpr int kDefaultMaxRow = 199;

int signed_word(uint16_t value) {
    return static_cast<int16_t>(value);
}

// Ranges come in as signed words; a driver takes them in either order.
void set_range(uint16_t a, uint16_t b, int& low, int& high) {
    low = signed_word(a);
    high = signed_word(b);
    if (low > high)
        std::swap(low, high);
}

} // namespace

MouseDriver::MouseDriver(bool installed) : installed_(installed) {
    reset();
}

void MouseDriver::reset() {
    min_column_ = 0;
    max_column_ = kDefaultMaxColumn;
    min_row_ = 0;
    max_row_ = kDefaultMaxRow;
    cursor_level_ = -1;
    handler_mask_ = 0;
    handler_ = nullptr;
    queue_.clear();
    set_position((kDefaultMaxColumn + 1) / 2, (kDefaultMaxRow + 1) / 2);
}

void MouseDriver::set_position(int column, int row) {
    column_ = std::clamp(column, min_column_, max_column_);
    row_ = std::clamp(row, min_row_, max_row_);
}

void MouseDriver::interrupt(REGS& regs, SREGS& segs) {
    // Nothing answers: every register stays as it came, so the reset's AX of
    // 0 reads as "not installed".
    if (!installed_)
        return;
    switch (regs.x.ax) {
    case 0x00:
        reset();
        regs.x.ax = 0xFFFF;
        regs.x.bx = kButtons;
        break;
    case 0x01:
        if (cursor_level_ < 0)
            ++cursor_level_;
        break;
    case 0x02:
        --cursor_level_;
        break;
    case 0x03:
        regs.x.bx = buttons_;
        regs.x.cx = static_cast<uint16_t>(column_);
        regs.x.dx = static_cast<uint16_t>(row_);
        break;
    case 0x04:
        set_position(signed_word(regs.x.cx), signed_word(regs.x.dx));
        break;
    case 0x07:
        set_range(regs.x.cx, regs.x.dx, min_column_, max_column_);
        set_position(column_, row_);
        break;
    case 0x08:
        set_range(regs.x.cx, regs.x.dx, min_row_, max_row_);
        set_position(column_, row_);
        break;
    case 0x0C:
        // Events queued for the previous handler never reach the new one.
        handler_mask_ = regs.x.cx;
        handler_ = segs.es_proc;
        queue_.clear();
        break;
    case 0x0F:
        // The mickey ratio: accepted, but the pointer is absolute here, so
        // it changes nothing and nothing reads it back.
        break;
    case 0x24:
        regs.x.bx = kVersion;
        regs.h.ch = kType;
        regs.h.cl = kIrq;
        break;
    default:
        break;
    }
}

void MouseDriver::host_input(int x, int y, uint16_t buttons) {
    if (!installed_)
        return;
    const int old_column = column_, old_row = row_;
    const uint16_t old_buttons = buttons_;

    // Clamp in a wide type first: a host coordinate may be far off screen.
    const long long column = std::clamp(2LL * x, -65536LL, 65536LL);
    set_position(static_cast<int>(column), std::clamp(y, -65536, 65536));
    buttons_ = buttons & 0x07;

    uint16_t conditions = 0;
    if (column_ != old_column || row_ != old_row)
        conditions |= kMoved;
    static constexpr uint16_t kPressBits[3] = {kLeftPressed, kRightPressed, kMiddlePressed};
    for (int b = 0; b < 3; ++b) {
        const bool was = old_buttons & (1u << b), is = buttons_ & (1u << b);
        if (is && !was)
            conditions |= kPressBits[b];
        else if (was && !is)
            conditions |= static_cast<uint16_t>(kPressBits[b] << 1);
    }

    conditions &= handler_mask_;
    if (conditions == 0 || handler_ == nullptr)
        return;
    const Event event{conditions, buttons_, static_cast<uint16_t>(column_),
                      static_cast<uint16_t>(row_)};
    if (conditions == kMoved && !queue_.empty() && queue_.back().conditions == kMoved) {
        queue_.back() = event;
        return;
    }
    if (queue_.size() >= kQueueLimit)
        queue_.pop_front();
    queue_.push_back(event);
}

void MouseDriver::deliver_one() {
    if (in_handler_ || queue_.empty() || handler_ == nullptr)
        return;
    const Event event = queue_.front();
    queue_.pop_front();
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(in_handler_);
    handler_(event.conditions, event.buttons, event.column, event.row);
}

} // namespace pc
