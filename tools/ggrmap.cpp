// GGRMAP: carries a GGR picture over to a palette rearranged by HUEDESK,
// turning every pixel value e into k for each line "k e" of the difference
// file.
#include "difmap.h"
#include "ggr.h"
#include "names.h"
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        puts("USAGE : GGRMAP ggrfile[.GGR] diffile ggrout[.GGR]");
        return 2;
    }
    std::string in_name = add_default_ext(argv[1], ".GGR");
    std::string dif_name = argv[2];
    std::string out_name = add_default_ext(argv[3], ".ggr");

    std::vector<uint8_t> picture(PIC_SIZE);
    int8_t loaded = ggr_load(in_name.c_str(), picture.data());
    if (loaded == 0) {
        fprintf(stderr, "GGR File not found : '%s'\n", in_name.c_str());
        return 1;
    }
    if (loaded < 0) {
        fprintf(stderr, "'%s' is not a GGR file\n", in_name.c_str());
        return 1;
    }

    uint8_t map[256];
    std::string error;
    if (!difmap_load(dif_name.c_str(), map, error)) {
        fprintf(stderr, "%s: %s\n", dif_name.c_str(), error.c_str());
        return 1;
    }

    for (uint8_t& pixel : picture)
        pixel = map[pixel];
    if (!ggr_save(out_name.c_str(), picture.data())) {
        fprintf(stderr, "cannot write '%s'\n", out_name.c_str());
        return 1;
    }
    puts("Succeed");
    return 0;
}
