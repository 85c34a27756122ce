// The guide's example programs (examples/guide*.cpp) and the pictures they
// must show: each runs headless with its script, which snaps the screen, and
// the snapshot is compared with examples/expected/ pixel for pixel, as RGB
// (the PNG encoding may change, the picture may not).
#pragma once

#include "support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kit_test {

inline const char* const kGuideExamples[] = {"guide1_first_mode", "guide2_split_screen",
                                             "guide3_double_buffer", "guide4_palette_fade",
                                             "guide5_mouse"};

struct RgbPicture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, row by row
};

// False when the file is missing or not a PNG.
inline bool read_rgb_picture(const fs::path& file, RgbPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        return false;
    picture.width = image.width;
    picture.height = image.height;
    return true;
}

inline void expect_same_picture(const fs::path& actual, const fs::path& expected) {
    RgbPicture got, want;
    ASSERT_TRUE(read_rgb_picture(actual, got)) << actual;
    ASSERT_TRUE(read_rgb_picture(expected, want)) << expected;
    ASSERT_EQ(got.width, want.width) << actual;
    ASSERT_EQ(got.height, want.height) << actual;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3)
        if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] ||
            got.rgb[i + 2] != want.rgb[i + 2])
            if (differing++ == 0)
                first = i / 3;
    EXPECT_EQ(differing, 0u) << actual << " differs from " << expected << " in " << differing
                             << " pixels, the first at (" << first % got.width << ", "
                             << first / got.width << ")";
}

// Runs a guide example in `dir` with its script from `examples` and compares
// what it snapped with the stored picture there. With KIT_UPDATE_PICTURES set
// the snapshot replaces the stored picture instead (look at it before you
// commit it).
inline void expect_example_shows_its_picture(const fs::path& program, const std::string& name,
                                             const fs::path& examples, const fs::path& dir) {
    SCOPED_TRACE(name);
    const fs::path script = examples / (name + ".script");
    RunResult r = run_program(program.string(), {}, dir, {{"PC_SCRIPT", script.string()}});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "");
    const fs::path snapped = dir / (name + ".png");
    const fs::path expected = examples / "expected" / (name + ".png");
    if (std::getenv("KIT_UPDATE_PICTURES") != nullptr) {
        fs::copy_file(snapped, expected, fs::copy_options::overwrite_existing);
        return;
    }
    expect_same_picture(snapped, expected);
}

} // namespace kit_test
