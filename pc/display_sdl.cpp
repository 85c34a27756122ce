/*
 * Refuses every request: sets the error text and returns no display.
 */
#include "display.h"

namespace pc {

std::unique_ptr<Display> make_sdl_display(int, std::string& error) {
    error = "the window back end is not ready";
    return nullptr;
}

} // namespace pc
