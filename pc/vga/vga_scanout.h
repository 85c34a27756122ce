// Scan-out: what the monitor shows, worked out from the registers alone.
#pragma once

#include <cstddef> // frame.h uses size_t

#include "frame.h"
#include <cstdint>

namespace pc {

class Sequencer;
class Crtc;
class AttributeController;
class Dac;
class VideoMemory;

struct ScanoutSource {
    const Sequencer& seq;
    const Crtc& crtc;
    const AttributeController& ac;
    const Dac& dac;
    const VideoMemory& mem;
    uint16_t start; // start address latched at the last vertical retrace
};

// Every displayed scan line, or (`rows_only`) the first scan line of each row
// of a graphics mode, so that rows repeated by the maximum scan line and
// double scanning appear once.
void scan_out(const ScanoutSource& source, bool rows_only, Frame& out);

} // namespace pc
