#include "host_tool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TOOL_VERSION
#define TOOL_VERSION "1.0"
#endif

const char* tool_name = "tool";
static const char* tool_built_on = nullptr;

// Outputs written but not yet renamed into place. The signal handler reads
// them, so an entry is complete before the count includes it.
struct Staged {
    std::string target;
    std::string temp;
};
constexpr int MAX_STAGED = 4;
static Staged staged[MAX_STAGED];
static volatile sig_atomic_t staged_count = 0;
static volatile sig_atomic_t committed = 0;

static void remove_staged() {
    for (int i = committed; i < staged_count; ++i)
        unlink(staged[i].temp.c_str());
}

static void on_signal(int number) {
    remove_staged();
    signal(number, SIG_DFL);
    raise(number);
}

void tool_start(const char* name, const char* built_on) {
    tool_name = name;
    tool_built_on = built_on;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(number, on_signal);
    // Past a file-size limit a write fails like a full disk and is reported.
    signal(SIGXFSZ, SIG_IGN);
}

void tool_fail(const char* format, ...) {
    remove_staged();
    fflush(stdout);
    fprintf(stderr, "%s: ", tool_name);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

// ---- Command lines ----------------------------------------------------------------------

static const ToolOption help_option = {"help", false};
static const ToolOption version_option = {"version", false};

static const ToolOption* find_option(const std::string& name, const ToolOption* options,
                                     size_t count, const std::string& word) {
    std::vector<const ToolOption*> all{&help_option, &version_option};
    for (size_t i = 0; i < count; ++i)
        all.push_back(&options[i]);
    const ToolOption* found = nullptr;
    int partial = 0;
    for (const ToolOption* o : all) {
        if (name == o->name)
            return o;
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) {
            found = o;
            ++partial;
        }
    }
    if (partial == 1)
        return found;
    if (partial > 1)
        tool_fail("option '%s' is ambiguous; -help lists the options", word.c_str());
    tool_fail("unrecognized option '%s'; -help lists the options", word.c_str());
}

std::vector<ToolWord> tool_words(int argc, char** argv, const ToolOption* options,
                                 size_t option_count, const char* usage, const char* about) {
    std::vector<ToolWord> words;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        ToolWord w;
        if (options_ended || word.size() < 2 || word[0] != '-') {
            w.value = word;
            words.push_back(w);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        std::string name = word.substr(word[1] == '-' ? 2 : 1);
        std::string value;
        size_t eq = name.find('=');
        bool has_value = eq != std::string::npos;
        if (has_value) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        const ToolOption* option = find_option(name, options, option_count, word);
        if (option == &help_option) {
            printf("usage: %s\n%s", usage, about);
            exit(0);
        }
        if (option == &version_option) {
            printf("%s (VGA picture kit) %s\n", tool_name, TOOL_VERSION);
            if (tool_built_on)
                printf("built on %s\n", tool_built_on);
            exit(0);
        }
        if (option->takes_value && !has_value) {
            if (i + 1 >= argc)
                tool_fail("option '%s' needs a value", word.c_str());
            value = argv[++i];
        }
        if (option->takes_value && value.empty()) {
            tool_fail("option '%s' needs a value", word.c_str());
        } else if (!option->takes_value && has_value) {
            tool_fail("option '-%s' takes no value", option->name);
        }
        w.is_option = true;
        w.option = option;
        w.value = value;
        words.push_back(w);
    }
    return words;
}

// ---- Files ------------------------------------------------------------------------------

std::string tool_input_label(const std::string& path) {
    return path == "-" ? "standard input" : "'" + path + "'";
}

static void refuse_folder(int fd, const std::string& path) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        tool_fail("%s is a folder", tool_input_label(path).c_str());
}

std::vector<uint8_t> tool_read_file(const std::string& path, size_t limit) {
    int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        tool_fail("cannot open '%s': %s", path.c_str(), strerror(errno));
    refuse_folder(fd, path);
    std::vector<uint8_t> data;
    uint8_t block[65536];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            tool_fail("cannot read %s: %s", tool_input_label(path).c_str(), strerror(errno));
        if (got == 0)
            break;
        if (data.size() + static_cast<size_t>(got) > limit)
            tool_fail("%s is too large (over %zu bytes)", tool_input_label(path).c_str(), limit);
        data.insert(data.end(), block, block + got);
    }
    if (fd != 0)
        close(fd);
    return data;
}

FILE* tool_open_input(const std::string& path) {
    FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (!f)
        tool_fail("cannot open '%s': %s", path.c_str(), strerror(errno));
    refuse_folder(fileno(f), path);
    return f;
}

static size_t last_part(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string tool_find_like_dos(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return path;
    size_t part = last_part(path);
    std::string dir = path.substr(0, part);
    std::string name = path.substr(part);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return path;
    std::string best;
    while (dirent* e = readdir(d)) {
        // DOS compares names without regard to the case of ASCII letters.
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best.empty() ? path : dir + best;
}

std::string tool_base_name(const std::string& path, bool with_ext) {
    std::string name = path.substr(last_part(path));
    size_t dot = name.rfind('.');
    if (!with_ext && dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string tool_extension(const std::string& path) {
    std::string name = path.substr(last_part(path));
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string tool_replace_extension(const std::string& path, const char* ext) {
    size_t part = last_part(path);
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= part)
        return path + ext;
    return path.substr(0, dot) + ext;
}

static bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// The file a chain of symbolic links ends at, whether it exists or not.
static std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char to[4096];
        ssize_t n = readlink(path.c_str(), to, sizeof to);
        if (n <= 0 || static_cast<size_t>(n) == sizeof to)
            return path;
        std::string link(to, static_cast<size_t>(n));
        path = link[0] == '/' ? link : path.substr(0, last_part(path)) + link;
    }
    return path; // a loop of links: creating the file will fail
}

void tool_stage(const std::string& path, const uint8_t* data, size_t size) {
    if (staged_count == MAX_STAGED)
        tool_fail("too many outputs");
    std::string target = follow_links(path);
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        tool_fail("cannot write '%s': it is a folder", path.c_str());
    if (exists && !S_ISREG(st.st_mode)) // a pipe or a device is never replaced
        tool_fail("cannot write '%s': not a regular file", path.c_str());
    // A file without any write permission stays as it is, for root too.
    if (exists && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
        tool_fail("cannot write '%s': %s", path.c_str(), strerror(EACCES));

    Staged& s = staged[staged_count];
    s.target = target;
    std::string dir = target.substr(0, last_part(target));
    static unsigned counter = 0;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        s.temp = dir + "." + tool_name + "-" + std::to_string(getpid()) + "-" +
                 std::to_string(counter++) + ".tmp";
        fd = open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        tool_fail("cannot write '%s': %s", path.c_str(), strerror(errno));
    staged_count = staged_count + 1;
    if (exists) { // the owner first: changing it may clear mode bits
        (void)fchown(fd, st.st_uid, st.st_gid);
        fchmod(fd, st.st_mode & 0777);
    }
    // On disk before it replaces anything, so a crash leaves no damaged file.
    bool ok = write_all(fd, data, size) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        tool_fail("cannot write '%s': %s", path.c_str(), strerror(error));
}

void tool_commit() {
    while (committed < staged_count) {
        const Staged& s = staged[committed];
        if (rename(s.temp.c_str(), s.target.c_str()) != 0)
            tool_fail("cannot write '%s': %s", s.target.c_str(), strerror(errno));
        committed = committed + 1;
    }
}

void tool_write_stdout(const uint8_t* data, size_t size) {
    if (fwrite(data, 1, size, stdout) != size || fflush(stdout) != 0)
        tool_fail("cannot write to standard output: %s", strerror(errno));
}
