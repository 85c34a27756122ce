// The PNG files of pc_host.h, through libpng.
#include "pc_host.h"

#ifdef PC_HAVE_PNG
#include <csetjmp>
#include <png.h>
#include <vector>

namespace pc {

namespace {

// libpng reports errors by longjmp and would print them first; the reason
// given to the caller is the system's, from the writer.
void png_failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<png_byte>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}

// A picture of at most 256 colours as palette indexes, the palette in the
// order in which the colours first appear, so that equal pictures give equal
// files byte for byte.
struct Indexed {
    std::vector<png_color> palette;
    std::vector<png_byte> indexes;
};

// False when the picture has more than 256 colours.
bool index_colours(const uint32_t* pixels, size_t count, Indexed& out) {
    // Open addressing on the colour; a slot holds colour + 1, 0 when free.
    constexpr size_t kSlots = 1024;
    std::vector<uint32_t> colour_of(kSlots, 0);
    std::vector<png_byte> index_of(kSlots, 0);
    out.indexes.resize(count);
    uint32_t last = 0xFFFFFFFF;
    png_byte last_index = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t colour = pixels[i] & 0xFFFFFF;
        if (colour != last) {
            size_t slot = (colour * 2654435761u) >> 22; // the top 10 bits
            while (colour_of[slot] != 0 && colour_of[slot] != colour + 1)
                slot = (slot + 1) % kSlots;
            if (colour_of[slot] == 0) {
                if (out.palette.size() == 256)
                    return false;
                colour_of[slot] = colour + 1;
                index_of[slot] = static_cast<png_byte>(out.palette.size());
                out.palette.push_back({static_cast<png_byte>(colour >> 16),
                                       static_cast<png_byte>(colour >> 8),
                                       static_cast<png_byte>(colour)});
            }
            last = colour;
            last_index = index_of[slot];
        }
        out.indexes[i] = last_index;
    }
    return true;
}

// The kit's screens compress best unfiltered (filters suit smooth photographs,
// not palette indexes), and zlib's level 4 makes them almost as small as its
// default level 6 at about half the time: measured on the sample, netpbm's
// test patterns and huedesk's screen.
constexpr int kIndexedLevel = 4;

// Nothing with a destructor may live between setjmp and the calls that can
// jump; `out` and `rows` belong to the caller. `palette` empty: RGB rows.
bool encode(std::vector<png_byte>& out, int width, int height,
            const std::vector<png_color>& palette, const std::vector<png_bytep>& rows) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, no_flush);
    const bool indexed = !palette.empty();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, kIndexedLevel);
    }
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_png(const std::string& path, int width, int height, const uint32_t* pixels,
               std::string& error) {
    if (width <= 0 || height <= 0 || !pixels) {
        error = "no picture to write";
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    Indexed indexed;
    std::vector<png_byte> rgb;
    size_t stride = static_cast<size_t>(width);
    png_bytep bytes = nullptr;
    if (index_colours(pixels, count, indexed)) {
        bytes = indexed.indexes.data();
    } else {
        indexed.palette.clear();
        rgb.resize(count * 3);
        for (size_t i = 0; i < count; ++i) {
            uint32_t p = pixels[i];
            rgb[i * 3] = static_cast<png_byte>(p >> 16);
            rgb[i * 3 + 1] = static_cast<png_byte>(p >> 8);
            rgb[i * 3 + 2] = static_cast<png_byte>(p);
        }
        bytes = rgb.data();
        stride *= 3;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = bytes + y * stride;

    std::vector<png_byte> encoded;
    encoded.reserve(count / 2);
    if (!encode(encoded, width, height, indexed.palette, rows)) {
        error = "cannot encode the picture";
        return false;
    }
    FileWriter file;
    if (!file.open(path) || !file.write(encoded.data(), encoded.size()) || !file.commit()) {
        error = file.reason();
        return false;
    }
    return true;
}

bool read_png(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels,
              std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
    return true;
}

} // namespace pc

#else // built without libpng (the web page): its canvas is its picture

namespace pc {

bool write_png(const std::string&, int, int, const uint32_t*, std::string& error) {
    error = "this build writes no PNG files";
    return false;
}

bool read_png(const std::string&, int&, int&, std::vector<uint32_t>&, std::string& error) {
    error = "this build reads no PNG files";
    return false;
}

} // namespace pc

#endif
