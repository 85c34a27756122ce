// Interrupt 10h: mode set (00h, modes 13h and 03h), character generator
// information (1130h), display combination (1A00h) and EGA information
// (12h/10h), the last two answered from the machine profile.
#pragma once

#include "pc.h"
#include "settings.h"

namespace pc {

class Vga;

void video_bios(Vga& vga, const Settings& settings, REGS& regs, SREGS& segs);

// Function 00h for mode 13h or 03h (other modes leave the card as it is):
// registers, DAC and memory as a VGA BIOS leaves them. Also the power-on mode.
void bios_set_mode(Vga& vga, uint8_t mode);

} // namespace pc
