/*
 * Gives command-line programs their shared plumbing: start-up, fatal errors, option parsing, file
 * reading, path handling and output. A program names itself through tool_start, turns argv into a
 * word list with tool_words, reads its inputs, then writes its results in two steps, tool_stage
 * and tool_commit. The staging slots and their two counters are shared state: tool_fail uses them
 * to abandon outputs not yet committed before it ends the process. Because fatal errors exit
 * there, callers get no error code to test.
 */
#include "host_tool.h"

#include "pc_host.h"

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

// Outputs written and made durable but not yet renamed into place; an
// ending signal removes their temporaries (the host-file unit's cleanup).
constexpr int MAX_STAGED = 4;
// Slots below `committed` are in place, those from there up to `staged_count` are pending. Neither
// counter ever goes back, so MAX_STAGED limits the outputs of a whole run, not of one batch.
static pc::FileWriter staged[MAX_STAGED];
static std::string staged_names[MAX_STAGED];
static int staged_count = 0;
static int committed = 0;

// Starts at `committed`, so finished outputs survive a later failure: with 3 staged and 1
// committed, slots 1 and 2 are abandoned and slot 0 stays.
static void remove_staged() {
    for (int i = committed; i < staged_count; ++i)
        staged[i].abandon();
}

// Both pointers are kept, not copied, so the strings must last as long as the program; `built_on`
// may be null, which drops its line from the version text.
void tool_start(const char* name, const char* built_on) {
    tool_name = name;
    tool_built_on = built_on;
    // Past a file-size limit a write fails like a full disk and is reported.
    signal(SIGXFSZ, SIG_IGN);
}

// Does not return. Pending outputs go first, then stdout is flushed so that earlier normal output
// comes before the message when both streams share a terminal.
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

// An exact name wins at once, even if it also begins a longer name; otherwise a prefix must fit
// exactly one option. "-ver" finds "version" unless a tool option starts the same way. An empty
// name, as in "-=x", fits both built-in options and so is ambiguous.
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
        // A lone "-" is shorter than two characters and so stays a plain word, which the reading
        // functions take as standard input.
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
        // Splits at the first '=', so "--out=a=b" gives the name "out" and the value "a=b".
        size_t eq = name.find('=');
        bool has_value = eq != std::string::npos;
        if (has_value) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        const ToolOption* option = find_option(name, options, option_count, word);
        // Built-in options are recognised by address, and end the program at once: words after
        // them are not checked.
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
            // The next word is taken whatever it looks like, even with a leading dash, and the
            // loop skips it.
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

// Opening a folder for reading succeeds on POSIX systems, so it is caught here with a clear
// message rather than at the first read.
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
        // Tested before appending, so `data` never grows past the limit; a file of exactly `limit`
        // bytes passes.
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

// Only the last path part is matched loosely; the folders must be spelled exactly. If nothing
// matches, the path comes back unchanged, so a later open reports the name the user typed.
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
    // Several names may differ only in case; the smallest in byte order is kept, so the result
    // does not depend on the folder's listing order. "PIC.GGR" beats "Pic.ggr".
    std::string best;
    while (dirent* e = readdir(d)) {
        // DOS compares names without regard to the case of ASCII letters.
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best.empty() ? path : dir + best;
}

// Only the last extension goes, so "a.b.ggr" gives "a.b"; a leading dot belongs to the name.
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
    // A dot inside a folder name or at the start of the file name is no extension: "v1.0/pic" gets
    // `ext` appended.
    if (dot == std::string::npos || dot <= part)
        return path + ext;
    return path.substr(0, dot) + ext;
}

void tool_stage(const std::string& path, const uint8_t* data, size_t size) {
    if (staged_count == MAX_STAGED)
        tool_fail("too many outputs");
    pc::FileWriter& file = staged[staged_count];
    staged_names[staged_count] = path;
    // Counted before the open, so that if a step below fails, tool_fail also abandons this slot.
    ++staged_count;
    if (!file.open(path) || !file.write(data, size) || !file.finish())
        tool_fail("cannot write '%s': %s", path.c_str(), file.reason().c_str());
}

// Commits in staging order. If one fails, those before it remain in place, while it and the rest
// are abandoned.
void tool_commit() {
    while (committed < staged_count) {
        pc::FileWriter& file = staged[committed];
        if (!file.commit())
            tool_fail("cannot write '%s': %s", staged_names[committed].c_str(),
                      file.reason().c_str());
        ++committed;
    }
}

void tool_write_stdout(const uint8_t* data, size_t size) {
    // The flush makes an error in buffered data, such as a full disk, show here.
    if (fwrite(data, 1, size, stdout) != size || fflush(stdout) != 0)
        tool_fail("cannot write to standard output: %s", strerror(errno));
}
