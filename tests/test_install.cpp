// The library as its users get it: installed into a prefix, a program of
// their own built against it through the CMake package and through
// pkg-config, run headless with a snapshot; and a build without the test
// frameworks.
#include "example_pictures.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace kit_test;

namespace {

// The command travels as one -c argument, so sh itself expands the variables, && and $( ) in it. A
// path put into the string must pass through quote() first.
RunResult shell(const std::string& command, const fs::path& cwd) {
    return run_program("/bin/sh", {"-c", command}, cwd);
}

// This tree installed into `prefix`.
RunResult install_into(const fs::path& prefix, const fs::path& cwd) {
    return shell(std::string(KIT_CMAKE) + " --install " + shell_quote(KIT_BUILD_DIR) +
                     " --prefix " + shell_quote(prefix),
                 cwd);
}

// A CMake project of a user, built against the package installed in
// `prefix` with this tree's compiler and flags.
RunResult cmake_build_against(const fs::path& project, const fs::path& build,
                              const fs::path& prefix) {
    const std::string flags = KIT_CONSUMER_FLAGS;
    return shell(std::string(KIT_CMAKE) + " -S " + shell_quote(project) + " -B " +
                     shell_quote(build) + " -DCMAKE_PREFIX_PATH=" + shell_quote(prefix) +
                     " -DCMAKE_CXX_COMPILER=" + shell_quote(KIT_CXX) +
                     " '-DCMAKE_CXX_FLAGS=" + flags + "' '-DCMAKE_EXE_LINKER_FLAGS=" + flags +
                     "' && " + KIT_CMAKE + " --build " + shell_quote(build) + " -j 4",
                 build.parent_path());
}

// Sources compiled into `program` (in `cwd`) with the flags pkg-config gives
// for the package installed in `prefix`.
RunResult pkg_config_build(const fs::path& prefix, const std::string& program,
                           const std::vector<fs::path>& sources, const fs::path& cwd) {
    std::string command =
        "PKG_CONFIG_PATH=" + shell_quote(prefix / KIT_INSTALL_LIBDIR / "pkgconfig") +
        " && export PKG_CONFIG_PATH && " + shell_quote(KIT_CXX) + " " + KIT_CONSUMER_FLAGS +
        " -o " + program;
    for (const fs::path& source : sources)
        command += " " + shell_quote(source);
    return shell(command + " $(" + KIT_PKG_CONFIG + " --cflags --libs modex)", cwd);
}

// The snapshot of the user's program: 320 x 200, red left half, blue right.
void expect_halves(const fs::path& png_file) {
    RgbPicture picture;
    ASSERT_TRUE(read_rgb_picture(png_file, picture)) << png_file;
    ASSERT_EQ(picture.width, 320u);
    ASSERT_EQ(picture.height, 200u);
    auto at = [&](int x, int y) {
        const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    for (int y : {0, 99, 199}) {
        EXPECT_EQ(at(0, y), 0xFF0000u) << y;
        EXPECT_EQ(at(159, y), 0xFF0000u) << y;
        EXPECT_EQ(at(160, y), 0x0000FFu) << y;
        EXPECT_EQ(at(319, y), 0x0000FFu) << y;
    }
}

// Built with no linker option of ours, the program still checks its
// settings as it is loaded: a bad one stops it before its main prints.
void expect_runs(const fs::path& program, const fs::path& dir) {
    RunResult r = run_program(program.string(), {}, dir, {{"PC_SNAPSHOT", "halves.png"}});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "drawing\ndrawn\n");
    EXPECT_EQ(r.errors, "");
    expect_halves(dir / "halves.png");

    r = run_program(program.string(), {}, dir, {{"PC_CPU", "486"}});
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_EQ(r.output, "") << "main ran before the settings were checked";
    EXPECT_EQ(r.errors, "PC_CPU='486' is not valid: expected 8086, 80186, 80286 or 80386\n");
}

TEST(Install, AUsersProgramBuildsAgainstTheInstalledLibraryBothWays) {
    TempDir dir;
    const fs::path prefix = dir / "prefix";
    RunResult r = install_into(prefix, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    for (const char* file :
         {"include/modex/modex.h", "include/modex/pc.h", "bin/huedesk", "bin/pixpack"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    const fs::path libdir = prefix / KIT_INSTALL_LIBDIR;
    for (const char* file :
         {"libmodex.a", "libpc.a", "cmake/modex/modexConfig.cmake", "pkgconfig/modex.pc"})
        EXPECT_TRUE(fs::exists(libdir / file)) << file;
    // Only the public headers, in a folder of their own: nothing of the
    // stand-in's inside, and no pc.h in the prefix's top include folder.
    EXPECT_EQ(folder_entries(prefix / "include"), (std::vector<std::string>{"modex"}));
    EXPECT_EQ(folder_entries(prefix / "include/modex"),
              (std::vector<std::string>{"modex.h", "pc.h"}));

    // The CMake package.
    const fs::path with_cmake = dir / "with-cmake";
    r = cmake_build_against(source("tests/install"), with_cmake, prefix);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    expect_runs(with_cmake / "halves", with_cmake);

    // pkg-config, after the installed tree has moved: the file finds it.
    if (!fs::exists(KIT_PKG_CONFIG))
        GTEST_SKIP() << "no pkg-config";
    const fs::path moved = dir / "moved";
    fs::rename(prefix, moved);
    const fs::path with_pkg_config = dir / "with-pkg-config";
    fs::create_directory(with_pkg_config);
    r = pkg_config_build(moved, "halves",
                         {source("tests/install/main.cpp"), source("tests/install/right_half.cpp")},
                         with_pkg_config);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    expect_runs(with_pkg_config / "halves", with_pkg_config);
}

// The guide and its examples as installed, built with their own
// CMakeLists.txt against the installed package, each run on its installed
// script to the picture installed beside it.
TEST(Install, TheInstalledExamplesBuildAgainstThePackageAndShowTheirPictures) {
    TempDir dir;
    const fs::path prefix = dir / "prefix";
    RunResult r = install_into(prefix, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const fs::path docs = prefix / "share/doc/modex";
    const fs::path examples = docs / "examples";
    EXPECT_TRUE(fs::exists(docs / "modex-guide.md"));
    EXPECT_TRUE(fs::exists(examples / "CMakeLists.txt"));
    for (const char* name : kGuideExamples)
        EXPECT_EQ(read_file(examples / "expected" / (std::string(name) + ".png")),
                  read_file(source("examples/expected/" + std::string(name) + ".png")))
            << name;
    // The installed guide's links lead to the installed examples.
    const std::vector<uint8_t> bytes = read_file(docs / "modex-guide.md");
    const std::string guide(bytes.begin(), bytes.end());
    EXPECT_EQ(guide.find("](../"), std::string::npos);
    EXPECT_NE(guide.find("](examples/expected/guide1_first_mode.png)"), std::string::npos);

    const fs::path build = dir / "build";
    r = cmake_build_against(examples, build, prefix);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_TRUE(fs::exists(build / "modex_demo"));
    for (const char* name : kGuideExamples) {
        TempDir run;
        expect_example_shows_its_picture(build / name, name, examples, run.path());
    }

    // The program of the manual page's EXAMPLES, as the page says to build it.
    if (!fs::exists(KIT_PKG_CONFIG))
        GTEST_SKIP() << "no pkg-config";
    const std::vector<uint8_t> roff = read_file(prefix / KIT_INSTALL_MANDIR / "man3/modex.3");
    const std::string page(roff.begin(), roff.end());
    const size_t examples_at = page.find("\n.SH EXAMPLES");
    ASSERT_NE(examples_at, std::string::npos);
    const size_t code_at = page.find("\n.EX\n", examples_at);
    const size_t end_at = page.find("\n.EE\n", examples_at);
    ASSERT_NE(code_at, std::string::npos);
    ASSERT_NE(end_at, std::string::npos);
    write_text(dir / "mine.cpp", page.substr(code_at + 5, end_at + 1 - (code_at + 5)));
    r = pkg_config_build(prefix, "mine", {dir / "mine.cpp"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    r = run_program((dir / "mine").string(), {}, dir.path(), {{"PC_SNAPSHOT", "mine.png"}});
    EXPECT_EQ(r.status, 0) << r.errors;
    RgbPicture mine;
    ASSERT_TRUE(read_rgb_picture(dir / "mine.png", mine));
    ASSERT_EQ(mine.width, 320u);
    ASSERT_EQ(mine.height, 200u);
    auto at = [&](unsigned x, unsigned y) {
        const uint8_t* p = &mine.rgb[(y * 320u + x) * 3];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    // Colour 4 of the default palette in columns 10-109, the bar in colour 1
    // in the bottom 20 rows.
    EXPECT_EQ(at(10, 10), 0xAA0000u);
    EXPECT_EQ(at(109, 59), 0xAA0000u);
    EXPECT_EQ(at(110, 59), 0x000000u);
    EXPECT_EQ(at(319, 180), 0x0000AAu);
    EXPECT_EQ(at(319, 179), 0x000000u);
}

// BUILD_TESTING=OFF needs neither GoogleTest nor Google Benchmark; the
// default still asks for GoogleTest.
TEST(Install, BuildingWithoutTestsNeedsNoTestFrameworks) {
    TempDir dir;
    const std::string configure = std::string(KIT_CMAKE) + " -S " + shell_quote(source("")) +
                                  " -B " + shell_quote(dir / "build") +
                                  " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                                  " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON";
    RunResult r = shell(configure + " -DBUILD_TESTING=OFF", dir.path());
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    fs::remove_all(dir / "build");
    r = shell(configure, dir.path());
    EXPECT_NE(r.status, 0) << "the default build does not ask for GoogleTest";
}

} // namespace
