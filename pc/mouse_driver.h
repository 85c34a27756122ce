// The mouse driver behind interrupt 33h. Positions come in screen pixels from
// the window or the input script; the driver keeps its own coordinates
// (columns in half pixels), clamps them to the ranges of functions 07h/08h
// and queues an event for the program's handler on every change.
#pragma once

#include "pc.h"
#include <cstdint>
#include <deque>

namespace pc {

class MouseDriver {
  public:
    explicit MouseDriver(bool installed);

    bool installed() const { return installed_; }
    void interrupt(REGS& regs, SREGS& segs); // interrupt 33h

    // Input from the host: pointer at screen pixel (x, y), buttons bit 0 left,
    // bit 1 right, bit 2 middle.
    void host_input(int x, int y, uint16_t buttons);

    // An event waits for the program's handler.
    bool event_pending() const;
    // Calls the handler with the oldest queued event. The machine calls this
    // only at an interrupt point with interrupts enabled and no handler running.
    void deliver_one();

  private:
    struct Event {
        uint16_t conditions, buttons, column, row;
    };
    bool installed_;
    uint16_t column_ = 0, row_ = 0, buttons_ = 0;
    uint16_t min_column_ = 0, max_column_ = 639, min_row_ = 0, max_row_ = 199;
    uint16_t handler_mask_ = 0;
    MouseEventProc handler_ = nullptr;
    std::deque<Event> queue_;
};

} // namespace pc
