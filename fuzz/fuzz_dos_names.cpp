// DOS names as the programs take them from a command line: the input is one
// name. Drive D: is a scratch folder, C: the current folder (another one),
// and a file lies beside both. A name on a drive opens, finds and locks only
// what lies inside that drive, whatever its ".." say, and so does a name
// written with '\' but no drive (on C:, rooted or not); other drives hold
// nothing; the picture tools' name helpers keep to their rules.
#include "dos/dos_files.h"
#include "names.h"
#include "pc.h"
#include "scratch.h"

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxName = 600;

struct Drive {
    std::string root;
    std::set<std::pair<dev_t, ino_t>> files; // every file below the root
    std::set<std::string> names;
};

Drive drive_d, drive_c;
size_t scratch_entries = 0;

size_t entries_below(const std::string& dir) {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it)
        ++n;
    return n;
}

void make_file(const std::string& path) {
    const uint8_t byte = 1;
    fuzz::write_file(path, &byte, 1);
}

Drive survey(const std::string& root) {
    Drive drive;
    drive.root = root;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (entry.is_regular_file() && stat(entry.path().c_str(), &st) == 0) {
            drive.files.insert({st.st_dev, st.st_ino});
            drive.names.insert(entry.path().filename().string());
        }
    }
    return drive;
}

void set_up() {
    static bool done = false;
    if (done)
        return;
    const std::string base = fuzz::scratch_dir();
    fs::create_directories(base + "/d/SUB");
    fs::create_directories(base + "/c");
    make_file(base + "/d/IN.PAL");
    make_file(base + "/d/SUB/DEEP.PAL");
    make_file(base + "/c/HERE.PAL");
    make_file(base + "/OUTSIDE.PAL");
    std::array<std::string, 26> drives;
    drives['D' - 'A'] = base + "/d";
    pc::set_dos_drives(drives);
    if (chdir((base + "/c").c_str()) != 0)
        std::abort();
    drive_d = survey(base + "/d");
    drive_c = survey(base + "/c");
    scratch_entries = entries_below(base);
    done = true;
}

// A name without a drive that is written the DOS way: on C:.
bool is_dos_form(const std::string& name) {
    return !name.empty() && name[0] != '/' && name.find('\\') != std::string::npos;
}

bool is_drive_letter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

const Drive* drive_of(const std::string& name) {
    if (!is_drive_letter(name))
        return is_dos_form(name) ? &drive_c : nullptr;
    const char letter = static_cast<char>(name[0] & ~0x20);
    if (letter == 'D')
        return &drive_d;
    if (letter == 'C')
        return &drive_c;
    return nullptr;
}

void check_on_drive(const std::string& name) {
    const Drive* drive = drive_of(name);
    if (FILE* f = dos_fopen(name.c_str(), "rb")) {
        struct stat st;
        FUZZ_CHECK(fstat(fileno(f), &st) == 0);
        fclose(f);
        FUZZ_CHECK(drive != nullptr);
        FUZZ_CHECK(drive->files.count({st.st_dev, st.st_ino}) == 1);
    }
    ffblk ffb{};
    if (findfirst(name.c_str(), &ffb, 0) == 0) {
        FUZZ_CHECK(drive != nullptr);
        FUZZ_CHECK(drive->names.count(ffb.ff_name) == 1);
    }
    // A lock is taken on a drive that exists, and leaves nothing behind.
    if (dos_lock(name.c_str()) == 0)
        FUZZ_CHECK(drive != nullptr && dos_unlock(name.c_str()) == 0);
    FUZZ_CHECK(entries_below(fuzz::scratch_dir()) == scratch_entries);
}

// Where the last part of a name starts, as the helpers take it.
size_t last_part(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        return slash + 1;
    return is_drive_letter(name) ? 2 : 0;
}

void check_helpers(const std::string& name) {
    const size_t part = last_part(name);
    const bool has_ext = name.find('.', part) != std::string::npos;

    const std::string with_ext = add_default_ext(name, ".GGR");
    FUZZ_CHECK(with_ext == (has_ext ? name : name + ".GGR"));

    const std::string out = make_output_name(name, ".ggr");
    const size_t cut = has_ext ? name.find('.', part) : name.size();
    FUZZ_CHECK(out == name.substr(0, cut) + ".ggr");

    const std::string palette = replace_ext(name, ".PGR");
    const size_t dot = name.rfind('.');
    const std::string kept = dot != std::string::npos && dot >= part ? name.substr(0, dot) : name;
    FUZZ_CHECK(palette == kept + ".PGR");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up();
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0'));
    if (name.size() > kMaxName)
        return 0;
    check_helpers(name);
    if (is_drive_letter(name) || is_dos_form(name))
        check_on_drive(name);
    return 0;
}
