// The DOS file services of pc.h need no machine, and a program that only
// reads and writes files builds none (no settings read, no window probed).
// Once a machine exists it makes their calls interrupt points as well.
#pragma once

namespace pc {

void set_dos_interrupt_point(void (*point)());

} // namespace pc
