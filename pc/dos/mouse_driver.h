// The mouse driver behind interrupt 33h. Positions come in screen pixels from
// the window or the input script; the driver keeps its own coordinates
// (columns in half pixels), clamps them to the ranges of functions 07h/08h
// and queues an event for the program's handler on every change that the
// handler's mask asks for. Movements that pile up while the handler cannot
// be called merge into one, as a real mouse's motion counters do.
#pragma once

#include "pc.h"
#include <cstdint>
#include <deque>

namespace pc {

class MouseDriver {
  public:
    // What function 00h and 24h report.
    static constexpr uint16_t kButtons = 3;
    static constexpr uint16_t kVersion = 0x0705; // major in the high byte
    static constexpr uint8_t kType = 2;          // serial mouse
    static constexpr uint8_t kIrq = 4;           // on COM1

    // Event condition bits, as function 0Ch's mask and the handler's AX use them.
    static constexpr uint16_t kMoved = 0x01;
    static constexpr uint16_t kLeftPressed = 0x02;
    static constexpr uint16_t kLeftReleased = 0x04;
    static constexpr uint16_t kRightPressed = 0x08;
    static constexpr uint16_t kRightReleased = 0x10;
    static constexpr uint16_t kMiddlePressed = 0x20;
    static constexpr uint16_t kMiddleReleased = 0x40;

    explicit MouseDriver(bool installed);

    bool installed() const { return installed_; }
    void interrupt(REGS& regs, SREGS& segs); // interrupt 33h

    // Input from the host: pointer at screen pixel (x, y), buttons bit 0 left,
    // bit 1 right, bit 2 middle.
    void host_input(int x, int y, uint16_t buttons);

    // True while an event waits for the program's handler.
    bool event_pending() const { return !queue_.empty(); }
    // Calls the handler with the oldest queued event. The machine calls this
    // only at an interrupt point with interrupts enabled and no handler running;
    // a call from inside the handler does nothing.
    void deliver_one();
    bool handler_running() const { return in_handler_; }

    // The driver's own cursor: shown while the show/hide counter is 0. The
    // stand-in never draws it; programs of the kit keep it hidden.
    bool cursor_shown() const { return cursor_level_ == 0; }

  private:
    struct Event {
        uint16_t conditions, buttons, column, row;
    };
    static constexpr size_t kQueueLimit = 256;

    void reset();
    void set_position(int column, int row);

    bool installed_;
    bool in_handler_ = false;
    int column_ = 0, row_ = 0;
    uint16_t buttons_ = 0;
    int min_column_ = 0, max_column_ = 639, min_row_ = 0, max_row_ = 199;
    int cursor_level_ = -1;
    uint16_t handler_mask_ = 0;
    MouseEventProc handler_ = nullptr;
    std::deque<Event> queue_;
};

} // namespace pc
