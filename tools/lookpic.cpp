// LOOKPIC: a GGR picture in the colours of a PGR palette, in mode 13h, until
// a key is pressed.
#include "ggr.h"
#include "names.h"
#include "pc.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static uint8_t palette[PAL_SIZE];

static void set_bios_mode(uint8_t mode) {
    REGS regs{};
    regs.h.ah = 0x00;
    regs.h.al = mode;
    int86(0x10, &regs, &regs);
}

static void load_dac_palette(const uint8_t* pal) {
    outp(0x3C8, 0);
    for (size_t i = 0; i < PAL_SIZE; ++i)
        outp(0x3C9, pal[i]);
}

int main(int argc, char** argv) {
    auto* picture = static_cast<uint8_t*>(malloc(PIC_SIZE));
    if (!picture) {
        fputs("Memory error[image] !!!", stdout);
        return 0;
    }
    if (argc < 2) {
        puts("USAGE : LOOKPIC ggrfile[.GGR] pgrfile[.PGR]");
        free(picture);
        return 0;
    }
    puts("loading !!!");

    std::string picname = add_default_ext(argv[1], ".GGR");
    int8_t loaded = ggr_load(picname.c_str(), picture);
    if (loaded == 0) {
        printf("GGR File not found : '%s'\n", picname.c_str());
        free(picture);
        return 0;
    }
    if (loaded < 0) {
        puts("File is not GGR-file !!!");
        free(picture);
        return 0;
    }
    // Without a palette name the picture's own name says it: SUNSET.GGR
    // goes with SUNSET.PGR.
    std::string palname =
        argc > 2 ? add_default_ext(argv[2], ".PGR") : replace_ext(argv[1], ".PGR");
    if (!pgr_load(palname.c_str(), palette)) {
        printf("PGR File not found : '%s'\n", palname.c_str());
        free(picture);
        return 0;
    }
    fflush(stdout); // nothing is printed while the picture is shown

    set_bios_mode(0x13);
    load_dac_palette(palette);
    for (uint16_t offset = 0; offset < PIC_SIZE; ++offset)
        vmem_write(offset, picture[offset]);
    getch();
    free(picture);
    set_bios_mode(0x03);
    puts("Succeed");
    return 0;
}
