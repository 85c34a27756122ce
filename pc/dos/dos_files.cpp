// DOS file services on a POSIX host: DOS name rules on a file system that
// compares names exactly, a directory search with DOS wildcards, path
// splitting, and writes that replace their target only once complete.
#include "pc.h"

#include "dos_files.h"
#include "pc_host.h"
#include "startup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pc {
namespace {

constexpr size_t kStreamBuffer = 64 * 1024;

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The characters with another case: only ASCII letters.
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

// Directory order on the host: names compared without regard to case, the
// exact bytes breaking ties so the order is the same on every machine.
bool before_in_directory_order(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(fold(a[i]));
        auto y = static_cast<unsigned char>(fold(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::string join(const std::string& dir, const std::string& entry);

// The host folders behind the drives; empty: not mapped.
std::optional<std::array<std::string, 26>> drive_override;

const std::string& drive_folder(int letter) {
    return drive_override ? (*drive_override)[letter]
                          : startup_settings().drive_folders[static_cast<size_t>(letter)];
}

bool has_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// A DOS name as a host path, with '/' between its parts. A drive letter
// leads to the drive's folder; the rest of the name then counts from its
// root (the current directory of every drive), and ".." stops there. C:,
// the current drive, is the current folder unless it is mapped elsewhere.
// Without a drive letter, a name that starts with '\' is rooted on C: as
// well, and a relative name written with '\' counts from the current
// folder, its ".." stopping there; a name written with '/' alone is a host
// path and left as it is. Nothing, with errno set, for a drive that is not
// mapped.
std::optional<std::string> host_path(const char* name) {
    std::string path(name);
    const bool rooted = name[0] == '\\';
    const bool dos_form = rooted || (name[0] != '/' && std::strchr(name, '\\') != nullptr);
    std::replace(path.begin(), path.end(), '\\', '/');
    int letter = 'C' - 'A';
    size_t rest = 0;
    if (has_drive(path)) {
        letter = fold(path[0]) - 'A';
        rest = 2;
    } else if (!dos_form) {
        return path;
    }
    const std::string& mapped = drive_folder(letter);
    if (mapped.empty() && letter != 'C' - 'A') {
        errno = ENOENT;
        return std::nullopt;
    }
    // A relative DOS name counts from the current folder even when C: is
    // mapped elsewhere, as a name without a separator does.
    std::string root = mapped.empty() || (rest == 0 && !rooted) ? std::string(".") : mapped;
    std::vector<std::string> parts;
    for (size_t start = rest; start <= path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    for (const std::string& part : parts)
        root = join(root, part);
    if (path.back() == '/' && root.back() != '/')
        root += '/';
    return root;
}

std::string join(const std::string& dir, const std::string& entry) {
    if (dir.empty())
        return entry;
    if (dir.back() == '/')
        return dir + entry;
    return dir + "/" + entry;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Whether asking for each spelling of a name with `letters` ASCII letters
// (2^letters lookups) costs less than reading a folder of `folder_bytes`. On
// ext4 a lookup that finds nothing costs about 5 us, reading the folder
// about 20 us and 0.3 us an entry of some 32 bytes; other file systems are
// of that order. So a batch writing new files into a folder of thousands
// asks for a short name's few spellings, not for the whole folder each time.
bool cheaper_to_ask(size_t letters, off_t folder_bytes) {
    constexpr size_t kMostLetters = 20;
    return letters <= kMostLetters && (off_t{1} << letters) <= 4 + folder_bytes / 512;
}

// The entry found by asking for every spelling of `want` in directory
// order (each upper-case letter before its lower case, from the left), so
// the first that exists is the one a read of the folder would choose.
// Nothing when no spelling exists; `error` set when a lookup failed for
// another reason, and nothing is known then.
std::optional<std::string> ask_spellings(const std::string& dir, const std::string& want,
                                         bool& error) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < want.size(); ++i)
        if (is_letter(want[i]))
            letters.push_back(i);
    std::string spelling = want;
    for (uint64_t lower = 0; lower < (uint64_t{1} << letters.size()); ++lower) {
        for (size_t j = 0; j < letters.size(); ++j) {
            char upper = fold(want[letters[j]]);
            bool down = (lower >> (letters.size() - 1 - j)) & 1;
            spelling[letters[j]] = down ? static_cast<char>(upper - 'A' + 'a') : upper;
        }
        struct stat st;
        if (lstat(join(dir, spelling).c_str(), &st) == 0)
            return spelling;
        if (errno != ENOENT) {
            error = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The entry of `dir` whose name equals `want` without regard to case; with
// several, the first in directory order.
std::optional<std::string> find_entry(const std::string& dir, const std::string& want) {
    size_t letters = static_cast<size_t>(std::count_if(want.begin(), want.end(), is_letter));
    struct stat folder;
    if (stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 &&
        cheaper_to_ask(letters, folder.st_size)) {
        bool error = false;
        auto found = ask_spellings(dir, want, error);
        if (!error)
            return found;
    }
    DirHandle d(opendir(dir.empty() ? "." : dir.c_str()));
    if (!d)
        return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = readdir(d.get())) {
        std::string_view entry(e->d_name);
        if (same_name(entry, want) && (!best || before_in_directory_order(entry, *best)))
            best = std::string(entry);
    }
    return best;
}

// Maps a DOS name onto an existing host path, part by part: an exact spelling
// wins, otherwise the part is looked up without regard to case. With
// `may_create`, the last part may name nothing yet and is kept as given.
// Sets errno and returns nothing when the name leads nowhere.
std::optional<std::string> resolve_host(const std::string& path, bool may_create) {
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return path;

    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    std::string current = path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string candidate = join(current, part);
        if (part == "." || part == ".." || lstat(candidate.c_str(), &st) == 0) {
            current = candidate;
            continue;
        }
        if (errno != ENOENT)
            return std::nullopt;
        if (auto found = find_entry(current, part)) {
            current = join(current, *found);
        } else if (may_create && i + 1 == parts.size()) {
            current = candidate;
        } else {
            errno = ENOENT;
            return std::nullopt;
        }
    }
    if (current.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    return current;
}

std::optional<std::string> resolve(const char* name, bool may_create) {
    auto path = host_path(name);
    if (!path)
        return std::nullopt;
    return resolve_host(*path, may_create);
}

// ---- Writing through a temporary file ------------------------------------------

// A file being written. While the target is a regular file that may be
// replaced, the bytes are held here first (up to kHeldBytes, and until a
// seek or a commit): a file written again with the bytes it already holds,
// as a batch run over its own outputs does, then keeps its place with a new
// time, sparing the file system a new file and the removal of the old one.
struct PendingFile {
    FileWriter writer;
    bool text = false; // LF goes out as CR LF
    FILE* stream = nullptr;
    bool held = false;
    std::string target; // while held
    std::vector<char> bytes;
};

constexpr size_t kHeldBytes = 1024 * 1024;

// The files being written, by their streams, for dos_commit.
std::map<FILE*, PendingFile*>& pending_files() {
    static std::map<FILE*, PendingFile*> files;
    return files;
}

// Goes on through the writer from here: the held bytes go to it first.
bool stop_holding(PendingFile& file) {
    if (!file.held)
        return true;
    file.held = false;
    std::vector<char> bytes = std::move(file.bytes);
    return file.writer.open(file.target) && file.writer.write(bytes.data(), bytes.size());
}

bool put(PendingFile& file, const char* data, size_t size) {
    if (!file.held)
        return file.writer.write(data, size);
    file.bytes.insert(file.bytes.end(), data, data + size);
    return file.bytes.size() <= kHeldBytes || stop_holding(file);
}

bool write_text(PendingFile& file, const char* data, size_t size) {
    char out[8192];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        if (used + 2 > sizeof out) {
            if (!put(file, out, used))
                return false;
            used = 0;
        }
        if (data[i] == '\n')
            out[used++] = '\r';
        out[used++] = data[i];
    }
    return put(file, out, used);
}

ssize_t pending_write(void* cookie, const char* data, size_t size) {
    auto* file = static_cast<PendingFile*>(cookie);
    bool ok = file->text ? write_text(*file, data, size) : put(*file, data, size);
    return ok ? static_cast<ssize_t>(size) : -1;
}

int pending_seek(void* cookie, off64_t* position, int whence) {
    auto* file = static_cast<PendingFile*>(cookie);
    if (!stop_holding(*file))
        return -1;
    off_t to = lseek(file->writer.fd(), static_cast<off_t>(*position), whence);
    if (to < 0)
        return -1;
    *position = to;
    return 0;
}

// Whether the held bytes are those of the target already; if so the target
// gets the time of this write and is made durable as a write would be.
bool kept_unchanged(const PendingFile& file) {
    int fd = ::open(file.target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<size_t>(st.st_size) == file.bytes.size();
    char block[16384];
    for (size_t at = 0; same && at < file.bytes.size();) {
        ssize_t n = read(fd, block, std::min(sizeof block, file.bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        same = n > 0 && std::memcmp(block, file.bytes.data() + at, static_cast<size_t>(n)) == 0;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    same = same && futimens(fd, nullptr) == 0 && fsync(fd) == 0;
    close(fd);
    return same;
}

int pending_close(void* cookie) {
    std::unique_ptr<PendingFile> file(static_cast<PendingFile*>(cookie));
    pending_files().erase(file->stream);
    if (file->held && kept_unchanged(*file))
        return 0;
    return stop_holding(*file) && file->writer.commit() ? 0 : -1;
}

FILE* open_for_reading(const char* name) {
    auto path = resolve(name, false);
    if (!path)
        return nullptr;
    int fd = open_regular_file(*path); // DOS opens no folder, pipe or device as a file
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    return f;
}

FILE* open_for_writing(const char* name, bool text) {
    auto path = resolve(name, true);
    if (!path)
        return nullptr;
    auto file = std::make_unique<PendingFile>();
    file->text = text;
    // Held only where the writer would start without a doubt: a regular
    // file (not a link) that may be replaced, in a folder that takes files.
    struct stat st;
    const std::string folder = folder_of(*path);
    if (lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && !read_only(*path, st) &&
        access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0) {
        sweep_leftovers(folder); // as the writer would have on starting
        file->held = true;
        file->target = *path;
    } else if (!file->writer.open(*path)) {
        return nullptr;
    }

    cookie_io_functions_t io{};
    io.write = pending_write;
    io.seek = pending_seek;
    io.close = pending_close;
    FILE* f = fopencookie(file.get(), "w", io);
    if (!f)
        return nullptr; // the writer throws its temporary away
    file->stream = f;
    pending_files().emplace(f, file.release());
    setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    return f;
}

// ---- Directory search -----------------------------------------------------------

// One field of a DOS name (base name or extension) against its pattern: '?'
// matches one character or the end of the field, '*' the rest of the field
// (characters after it in the pattern count for nothing, as in DOS).
bool field_matches(std::string_view pattern, std::string_view field) {
    size_t at = 0;
    for (char c : pattern) {
        if (c == '*')
            return true;
        if (c == '?') {
            if (at < field.size())
                ++at;
            continue;
        }
        if (at >= field.size() || fold(c) != fold(field[at]))
            return false;
        ++at;
    }
    return at == field.size();
}

// Base name and extension (without its dot), split at the last dot.
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

} // namespace
} // namespace pc

namespace {

// Without a machine there is no handler that could be waiting.
void (*machine_interrupt_point)() = nullptr;

void interrupt_point() {
    if (machine_interrupt_point)
        machine_interrupt_point();
}

} // namespace

void pc::set_dos_interrupt_point(void (*point)()) {
    machine_interrupt_point = point;
}

void pc::set_dos_drives(const std::array<std::string, 26>& folders) {
    drive_override = folders;
}

FILE* dos_fopen(const char* name, const char* mode) {
    interrupt_point();
    if (!name || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    std::string_view m(mode);
    if (m == "r" || m == "rb")
        return pc::open_for_reading(name);
    if (m == "w" || m == "wb")
        return pc::open_for_writing(name, false);
    if (m == "wt")
        return pc::open_for_writing(name, true);
    errno = EINVAL;
    return nullptr;
}

int dos_commit(FILE* f) {
    interrupt_point();
    if (!f) {
        errno = EINVAL;
        return -1;
    }
    auto& pending = pc::pending_files();
    auto it = pending.find(f);
    if (std::fflush(f) != 0)
        return -1; // a failed write, which already replaces nothing
    if (it != pending.end())
        return pc::stop_holding(*it->second) && it->second->writer.sync() ? 0 : -1;
    return fsync(fileno(f));
}

int dos_remove(const char* name) {
    interrupt_point();
    if (!name) {
        errno = EINVAL;
        return -1;
    }
    auto path = pc::resolve(name, false);
    if (!path)
        return -1;
    return pc::remove_regular_file(*path);
}

namespace {

constexpr int kLockWaitMs = 1000;

// Locks held by this program, by the host path of their lock file.
std::map<std::string, std::unique_ptr<pc::FileLock>>& held_locks() {
    static std::map<std::string, std::unique_ptr<pc::FileLock>> locks;
    return locks;
}

// The lock file of a name: hidden in the name's folder, named after the
// name's folded spelling, so that every spelling meets at the same file.
std::optional<std::string> lock_path(const char* name) {
    if (!name) {
        errno = EINVAL;
        return std::nullopt;
    }
    auto path = pc::resolve(name, true);
    if (!path)
        return std::nullopt;
    const std::string folder = pc::folder_of(*path);
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = folder.size(); i < path->size(); ++i) {
        hash ^= static_cast<unsigned char>(pc::fold((*path)[i]));
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return folder + ".pc-lock-" + hex;
}

} // namespace

int dos_lock(const char* name) {
    interrupt_point();
    auto path = lock_path(name);
    if (!path)
        return -1;
    auto& locks = held_locks();
    if (locks.count(*path)) {
        errno = EBUSY;
        return -1;
    }
    auto lock = std::make_unique<pc::FileLock>();
    if (!lock->acquire(*path, kLockWaitMs))
        return -1;
    locks.emplace(*path, std::move(lock));
    return 0;
}

int dos_unlock(const char* name) {
    interrupt_point();
    auto path = lock_path(name);
    if (!path)
        return -1;
    auto& locks = held_locks();
    auto it = locks.find(*path);
    if (it == locks.end()) {
        errno = EINVAL;
        return -1;
    }
    locks.erase(it);
    return 0;
}

// Only ordinary files are searched for, whatever `attrib` asks: the kit
// never asks for more.
int findfirst(const char* spec, ffblk* ffb, int /*attrib*/) {
    interrupt_point();
    if (!spec || !ffb)
        return -1;
    auto host = pc::host_path(spec);
    if (!host)
        return -1;
    const std::string& path = *host;
    const std::string dir_part = pc::folder_of(path);
    const std::string pattern = path.substr(dir_part.size());
    if (pattern.empty())
        return -1;

    std::string dir;
    if (!dir_part.empty()) {
        auto resolved = pc::resolve_host(dir_part, false);
        if (!resolved)
            return -1;
        dir = *resolved;
    }
    auto [name_pattern, ext_pattern] = pc::split_name(pattern);

    pc::DirHandle d(opendir(dir.empty() ? "." : dir.c_str()));
    if (!d)
        return -1;
    std::optional<std::string> best;
    off_t best_size = 0;
    bool best_read_only = false;
    while (dirent* e = readdir(d.get())) {
        std::string_view entry(e->d_name);
        if (entry.empty() || entry[0] == '.') // hidden files never match
            continue;
        // A DOS name cannot hold its own separators or a drive's colon: such
        // a host name would be opened as a path to another file.
        if (entry.find_first_of("\\:") != std::string_view::npos)
            continue;
        auto [base, ext] = pc::split_name(entry);
        if (!pc::field_matches(name_pattern, base) || !pc::field_matches(ext_pattern, ext))
            continue;
        if (best && !pc::before_in_directory_order(entry, *best))
            continue;
        struct stat st;
        if (stat(pc::join(dir, std::string(entry)).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (entry.size() >= sizeof ffb->ff_name)
            continue;
        best = std::string(entry);
        best_size = st.st_size;
        best_read_only = pc::read_only(pc::join(dir, best.value()), st);
    }
    if (!best)
        return -1;
    std::memcpy(ffb->ff_name, best->c_str(), best->size() + 1);
    ffb->ff_attrib = best_read_only ? FA_RDONLY : 0;
    ffb->ff_fsize =
        best_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(best_size);
    return 0;
}

namespace {

void copy_part(char* to, const char* from, size_t length) {
    if (!to)
        return;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    interrupt_point();
    if (!path)
        path = "";
    const char* rest = path;
    size_t drive_length = 0;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
        rest[1] == ':')
        drive_length = 2;
    copy_part(drive, rest, drive_length);
    rest += drive_length;

    const char* file = rest;
    for (const char* c = rest; *c; ++c)
        if (*c == '\\' || *c == '/')
            file = c + 1;
    copy_part(dir, rest, static_cast<size_t>(file - rest));

    size_t file_length = std::strlen(file);
    const char* dot = std::strrchr(file, '.');
    bool dots_only = std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0;
    if (!dot || dots_only)
        dot = file + file_length;
    copy_part(name, file, static_cast<size_t>(dot - file));
    copy_part(ext, dot, std::strlen(dot));
}

void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
    interrupt_point();
    if (!path)
        return;
    char* out = path;
    for (const char* part : {drive, dir, name, ext}) {
        if (!part)
            continue;
        size_t length = std::strlen(part);
        std::memmove(out, part, length);
        out += length;
    }
    *out = '\0';
}
