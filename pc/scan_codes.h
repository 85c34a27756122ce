// The scan codes of the extended keys the stand-in delivers. DOS hands such
// a key to a program as 0 and then its code; the console, the input script
// and the display back ends all speak in them.
#pragma once

#include <cstdint>

namespace pc::scan {

constexpr uint8_t F1 = 0x3B; // F2..F10 follow: 3Ch..44h
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D;
constexpr uint8_t End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;

} // namespace pc::scan
