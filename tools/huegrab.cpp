// HUEGRAB: the 256-colour palette of a PCX image to a PGR palette file.
#include "ggr.h"
#include "names.h"
#include "pc.h"
#include "pcx.h"

#include <cstdio>
#include <string>

static uint8_t palette[PAL_SIZE];

int main(int argc, char** argv) {
    if (argc < 2) {
        puts("USAGE : HUEGRAB pcxfile[.PCX] <palfile[.PGR]>");
        return 0;
    }
    std::string pcxname = add_default_ext(argv[1], ".pcx");
    // With a single argument the last one is the PCX name itself, so "sun.pcx" gives "sun.pgr"
    // beside it.
    std::string outname = make_output_name(argv[argc - 1], ".pgr");

    FILE* f = dos_fopen(pcxname.c_str(), "rb");
    if (!f) {
        printf("PCX File not found : '%s'\n", pcxname.c_str());
        return 0;
    }
    pcx_check_header(f);
    bool complete = pcx_read_palette(f, palette);
    fclose(f);
    // Tested after the close, so both outcomes release the file, and before pgr_save, so a damaged
    // PCX leaves an existing palette file untouched.
    if (!complete) {
        printf("PCX file is damaged : '%s'\n", pcxname.c_str());
        return 0;
    }
    if (!pgr_save(outname.c_str(), palette)) {
        printf("Cannot write file : '%s'\n", outname.c_str());
        return 0;
    }
    printf("Succeed !!!\n");
    return 0;
}
