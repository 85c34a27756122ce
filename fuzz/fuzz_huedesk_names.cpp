// HUEDESK's names from a command line: the input is the argument words,
// separated by zero bytes (at most four). Each word is split into drive,
// directory, name and extension and joined again; then the command line is
// run in a small folder of palette files, all too short to load, so the
// program ends after its names are made. Command lines that would print the
// usage text (and end the program), and words that could lead out of that
// folder (absolute or with ".."), stop after the first step.
#include "huedesk.h"
#include "pc.h"
#include "scratch.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MAX_WORDS = 4;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool has_separator(const std::string& s) {
    return s.find('\\') != std::string::npos || s.find('/') != std::string::npos;
}

struct Parts {
    std::string drive, dir, name, ext;
};

// Every buffer exactly as large as the contract asks, so that ASan sees a
// write past it.
Parts split(const std::string& path) {
    const size_t room = path.size() + 1;
    std::vector<char> drive(room), dir(room), name(room), ext(room);
    fnsplit(path.c_str(), drive.data(), dir.data(), name.data(), ext.data());
    Parts parts{drive.data(), dir.data(), name.data(), ext.data()};
    std::vector<char> joined(parts.drive.size() + parts.dir.size() + parts.name.size() +
                             parts.ext.size() + 1);
    fnmerge(joined.data(), parts.drive.c_str(), parts.dir.c_str(), parts.name.c_str(),
            parts.ext.c_str());
    FUZZ_CHECK(path == joined.data());
    return parts;
}

void check_split(const std::string& path) {
    const Parts parts = split(path);
    FUZZ_CHECK(parts.drive.empty() || (parts.drive.size() == 2 && parts.drive[1] == ':'));
    FUZZ_CHECK(parts.dir.empty() || is_separator(parts.dir.back()));
    FUZZ_CHECK(!has_separator(parts.name) && !has_separator(parts.ext));
    FUZZ_CHECK(parts.ext.empty() ||
               (parts.ext[0] == '.' && parts.ext.find('.', 1) == std::string::npos));
}

bool stays_inside(const std::string& word) {
    return !(word.empty() ? false : is_separator(word[0])) && word.find("..") == std::string::npos;
}

// The folder the command lines run in: names of every kind, a folder named
// like a palette file, a hidden file, and a subfolder.
const std::string& palette_folder() {
    static const std::string folder = [] {
        const std::string root = fuzz::scratch_path("names");
        std::filesystem::create_directories(root + "/PALS/deep");
        std::filesystem::create_directories(root + "/FOLDER.PAL");
        static const uint8_t short_palette[16] = {};
        for (const char* file : {"GAME.PAL", "DEMO.PAL", "sky.pgr", "a b.pal", "x.y.z", "NOEXT",
                                 "\xC3\xA9t\xC3\xA9.pal", ".hidden.pal", "PALS/G1.PAL",
                                 "PALS/g2.pal", "PALS/deep/NEWPAL.PAL"})
            fuzz::write_file(root + "/" + file, short_palette, sizeof short_palette);
        return root;
    }();
    return folder;
}

void clear_names() {
    for (std::string* s : {&huedesk::filenamewild, &huedesk::filenamein, &huedesk::filenameout,
                           &huedesk::filenamedif, &huedesk::drive, &huedesk::dir, &huedesk::name,
                           &huedesk::ext, &huedesk::newname})
        s->clear();
}

void check_command_line(std::vector<std::string>& words) {
    if (words.empty() || (words[0] == "-g" && words.size() < 2))
        return; // the usage text
    for (const std::string& word : words)
        if (!stays_inside(word))
            return;
    const std::string spec = words[0] == "-g" ? words[1] : words[0];

    std::vector<char*> argv{const_cast<char*>("huedesk")};
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    static const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(home >= 0 && chdir(palette_folder().c_str()) == 0);
    clear_names();
    FUZZ_CHECK(huedesk::run(static_cast<int>(argv.size() - 1), argv.data()) == 0);

    const Parts given = split(spec);
    FUZZ_CHECK(huedesk::filenamewild == (given.ext.empty() ? spec + ".PAL" : spec));
    if (!huedesk::filenamein.empty()) { // a file matched
        const std::string base = given.drive + given.dir;
        FUZZ_CHECK(huedesk::drive + huedesk::dir == base);
        FUZZ_CHECK(!has_separator(huedesk::name) && !has_separator(huedesk::ext));
        FUZZ_CHECK(huedesk::filenamein == base + huedesk::name + huedesk::ext);
        FUZZ_CHECK(huedesk::filenameout == base + "NEWPAL" + huedesk::ext);
        FUZZ_CHECK(huedesk::filenamedif == base + "NEWPAL.dif");
        FILE* f = dos_fopen(huedesk::filenamein.c_str(), "rb");
        FUZZ_CHECK(f != nullptr);
        std::fclose(f);
    }
    FUZZ_CHECK(fchdir(home) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start < size && words.size() < MAX_WORDS;) {
        const void* zero = std::memchr(text + start, 0, size - start);
        const size_t end = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
        words.emplace_back(text + start, end - start);
        start = end + 1;
    }
    for (const std::string& word : words)
        check_split(word);
    check_command_line(words);
    return 0;
}
