// The DOS file services of pc.h need no machine, and a program that only
// reads and writes files builds none (no settings read, no window probed).
// Once a machine exists it makes their calls interrupt points as well.
#pragma once

#include <array>
#include <string>

namespace pc {

void set_dos_interrupt_point(void (*point)());

// The host folders behind the drives A: to Z: (empty: not mapped), in place
// of those the settings of this run give; for tests.
void set_dos_drives(const std::array<std::string, 26>& folders);

} // namespace pc
