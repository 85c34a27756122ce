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

// Nothing with a destructor may live between setjmp and the calls that can
// jump; `out` and `rows` belong to the caller.
bool encode(std::vector<png_byte>& out, int width, int height, const std::vector<png_bytep>& rows) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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
    std::vector<png_byte> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        rgb[i * 3] = static_cast<png_byte>(p >> 16);
        rgb[i * 3 + 1] = static_cast<png_byte>(p >> 8);
        rgb[i * 3 + 2] = static_cast<png_byte>(p);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = rgb.data() + static_cast<size_t>(y) * width * 3;

    std::vector<png_byte> encoded;
    if (!encode(encoded, width, height, rows)) {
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
