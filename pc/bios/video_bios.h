// Interrupt 10h: mode set (00h, modes 13h and 03h), character generator
// information (1130h), display combination (1A00h) and EGA information
// (12h/10h), the last two answered from the machine profile.
#pragma once

#include "pc.h"
#include "settings.h"

namespace pc {

class Vga;

void video_bios(Vga& vga, const Settings& settings, REGS& regs, SREGS& segs);

} // namespace pc
