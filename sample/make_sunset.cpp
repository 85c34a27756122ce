// Draws the bundled sample: a sunset over water, 320 x 200 in 256 colours,
// written as an 8-bit, one-plane, run-length coded PCX image with its
// palette behind the 0x0C marker. Deterministic: the same file every run.
//
//   make_sunset [output]   (default SUNSET.PCX)
#include "ggr.h"
#include "pc.h"
#include "pcx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Palette layout: the sky gradient, the sun, the water, the sun's reflection.
constexpr int SKY_FIRST = 0, SKY_COUNT = 128;
constexpr int SUN_FIRST = 128, SUN_COUNT = 48;
constexpr int WATER_FIRST = 176, WATER_COUNT = 48;
constexpr int GLINT_FIRST = 224, GLINT_COUNT = 32;

constexpr int HORIZON = 124; // first water row
constexpr double SUN_X = 160, SUN_Y = 104, SUN_R = 30;

uint8_t palette[256][3];
uint8_t picture[PIC_SIZE];

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A colour along a list of stops spaced evenly over 0..1.
template <size_t N> Rgb ramp(const Rgb (&stops)[N], double t) {
    double at = std::clamp(t, 0.0, 1.0) * (N - 1);
    size_t i = std::min(static_cast<size_t>(at), N - 2);
    return mix(stops[i], stops[i + 1], at - static_cast<double>(i));
}

void set_colour(int index, Rgb c) {
    palette[index][0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 255.0)));
    palette[index][1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 255.0)));
    palette[index][2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 255.0)));
}

void make_palette() {
    const Rgb sky[] = {{18, 10, 60}, {70, 24, 110}, {170, 50, 110}, {235, 100, 60}, {255, 190, 90}};
    const Rgb sun[] = {{250, 130, 40}, {255, 200, 80}, {255, 250, 210}};
    const Rgb water[] = {{4, 6, 30}, {20, 24, 70}, {80, 40, 100}, {150, 70, 90}};
    const Rgb glint[] = {{120, 50, 40}, {230, 130, 50}, {255, 230, 150}};
    for (int i = 0; i < SKY_COUNT; ++i)
        set_colour(SKY_FIRST + i, ramp(sky, i / double(SKY_COUNT - 1)));
    for (int i = 0; i < SUN_COUNT; ++i)
        set_colour(SUN_FIRST + i, ramp(sun, i / double(SUN_COUNT - 1)));
    for (int i = 0; i < WATER_COUNT; ++i)
        set_colour(WATER_FIRST + i, ramp(water, i / double(WATER_COUNT - 1)));
    for (int i = 0; i < GLINT_COUNT; ++i)
        set_colour(GLINT_FIRST + i, ramp(glint, i / double(GLINT_COUNT - 1)));
}

// Ordered dithering between neighbouring entries of a ramp, so that the
// gradients show no bands.
int dither(double level, int first, int count, int x, int y) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    double scaled = std::clamp(level, 0.0, 1.0) * (count - 1);
    int base = static_cast<int>(scaled);
    double threshold = (bayer[y & 3][x & 3] + 0.5) / 16.0;
    if (scaled - base > threshold)
        ++base;
    return first + std::min(base, count - 1);
}

int sky_pixel(int x, int y) {
    double height = y / double(HORIZON - 1); // 0 at the top, 1 at the horizon
    double dx = (x - SUN_X) / 160.0, dy = (y - SUN_Y) / 100.0;
    double glow = 0.25 * std::exp(-(dx * dx + dy * dy) * 6.0);
    return dither(height * 0.85 + glow, SKY_FIRST, SKY_COUNT, x, y);
}

// Waves: bands that grow thicker towards the viewer.
double wave(int x, int y) {
    double depth = (y - HORIZON + 1) / double(PIC_HEIGHT - HORIZON);
    return std::sin(x * (0.21 - 0.1 * depth) + y * 1.7 + std::sin(x * 0.05 + y * 0.3) * 2.0) *
           std::sin(y * (3.5 - 2.5 * depth));
}

int water_pixel(int x, int y) {
    double depth = (y - HORIZON + 1) / double(PIC_HEIGHT - HORIZON); // 0 at the horizon
    double w = wave(x, y);
    // The sun's reflection: a column of glints that widens towards the viewer.
    double half_width = SUN_R * (0.8 + 1.6 * depth);
    double off = std::fabs(x - SUN_X) / half_width;
    if (off < 1.0 && w > -0.2 + 0.9 * off) {
        double brightness = (1.0 - off) * (1.15 - 0.6 * depth) + 0.15 * w - 0.12;
        return dither(brightness, GLINT_FIRST, GLINT_COUNT, x, y);
    }
    double level = (1.0 - depth) * 0.92 + 0.12 * w;
    return dither(level, WATER_FIRST, WATER_COUNT, x, y);
}

void draw() {
    for (int y = 0; y < PIC_HEIGHT; ++y)
        for (int x = 0; x < PIC_WIDTH; ++x) {
            int index;
            // A VGA monitor shows 320 x 200 pixels 1.2 times taller than wide:
            // fewer rows keep the sun round on the screen.
            double r = std::hypot(x - SUN_X, (y - SUN_Y) * 1.2);
            if (y >= HORIZON)
                index = water_pixel(x, y);
            else if (r < SUN_R)
                index = dither(1.1 * (1.0 - r / SUN_R), SUN_FIRST, SUN_COUNT, x, y);
            else
                index = sky_pixel(x, y);
            picture[static_cast<size_t>(y) * PIC_WIDTH + x] = static_cast<uint8_t>(index);
        }
}

// Fills in any entry the scene missed with one pixel of the water surface,
// so that the picture uses every colour of its palette.
void use_every_colour() {
    bool used[256] = {};
    for (uint8_t v : picture)
        used[v] = true;
    size_t spot = static_cast<size_t>(PIC_HEIGHT - 1) * PIC_WIDTH;
    for (int i = 0; i < 256; ++i)
        if (!used[i])
            picture[spot++] = static_cast<uint8_t>(i);
}

void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

bool write_pcx(const char* path) {
    uint8_t header[PCX_HEADER_SIZE] = {};
    header[0] = PCX_MANUFACTURER;
    header[1] = 5; // version 3.0: 256-colour palette at the end
    header[2] = 1; // run-length coded
    header[3] = 8; // bits per pixel
    put_word(header + 8, PIC_WIDTH - 1);
    put_word(header + 10, PIC_HEIGHT - 1);
    put_word(header + 12, PIC_WIDTH); // resolution fields: what readers test
    put_word(header + 14, PIC_HEIGHT);
    header[65] = 1;                   // planes
    put_word(header + 66, PIC_WIDTH); // bytes per line
    put_word(header + 68, 1);         // colour palette
    put_word(header + 70, PIC_WIDTH);
    put_word(header + 72, PIC_HEIGHT);

    // Rows of exactly 320 pixels, runs never crossing a row end: the picture
    // files' code is the PCX image code.
    static uint8_t codes[GGR_MAX_STREAM];
    size_t length = ggr_encode(picture, codes);

    FILE* f = dos_fopen(path, "wb");
    if (!f)
        return false;
    const uint8_t marker = 0x0C;
    bool ok = fwrite(header, 1, sizeof header, f) == sizeof header &&
              fwrite(codes, 1, length, f) == length && fwrite(&marker, 1, 1, f) == 1 &&
              fwrite(palette, 1, sizeof palette, f) == sizeof palette;
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "SUNSET.PCX";
    make_palette();
    draw();
    use_every_colour();
    if (!write_pcx(path)) {
        fprintf(stderr, "make_sunset: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
