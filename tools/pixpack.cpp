// PIXPACK: a 320 x 200, 256-colour PCX image to a GGR picture file.
#include "ggr.h"
#include "names.h"
#include "pc.h"
#include "pcx.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Settles the two names, decodes the whole image into one heap buffer and only then hands it to
// ggr_save, so damaged image data is reported before any output is begun. The image's palette is
// not read. The failures handled here print to standard output and return 0, as success does.
int main(int argc, char** argv) {
    if (argc < 2) {
        puts("USAGE : PIXPACK pcxfile[.PCX] <filename[.GGR]>");
        return 0;
    }
    std::string pcxname = add_default_ext(argv[1], ".pcx");
    // With one argument this is argv[1] again, so the output name comes from the input's.
    std::string outname = make_output_name(argv[argc - 1], ".ggr");

    auto* picture = static_cast<uint8_t*>(malloc(PIC_SIZE));
    if (!picture) {
        fputs("Memory not enough !!!", stdout);
        return 0;
    }
    puts("processing");

    FILE* f = dos_fopen(pcxname.c_str(), "rb");
    if (!f) {
        fputs("PCX file not found!!!", stdout);
        free(picture);
        return 0;
    }
    bool complete = pcx_read_picture(f, picture);
    fclose(f);
    if (!complete) {
        printf("PCX file is damaged : '%s'\n", pcxname.c_str());
        free(picture);
        return 0;
    }
    bool written = ggr_save(outname.c_str(), picture);
    free(picture);
    if (!written) {
        printf("Cannot write file : '%s'\n", outname.c_str());
        return 0;
    }
    printf("Succeed.\n");
    return 0;
}
