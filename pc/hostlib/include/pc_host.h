// The host services that the stand-in PC and the host tools share: files
// that appear whole or not at all, the one handler of the ending signals,
// the terminal's raw mode and alternate screen, and PNG files. One library,
// built once; nothing in it knows the stand-in's machine.
//
// Files: inputs are opened only when they are regular files (a FIFO or a
// device would block or never end); outputs are written whole beside their
// target and renamed over it, so a failed write, a full disk or an
// interrupted program never leaves a target half-written. DOS files,
// snapshots, window captures and the host tools' outputs all go through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct stat;

namespace pc {

// ---- Files -----------------------------------------------------------------------

// Writes all of `data` to a file or a terminal, going on after partial and
// interrupted writes and waiting while a non-blocking descriptor is full.
// False with errno set when the descriptor takes no more. Async-signal-safe.
bool write_all(int fd, const void* data, size_t size);

// A descriptor for reading `path`, or -1 with errno set: a folder gives
// EISDIR, any other file that is not a regular one EINVAL. Never blocks,
// whatever `path` names.
int open_regular_file(const std::string& path);

// Removes the regular file `path` names (through links: the file behind a
// name, as a write reaches it). -1 with errno ENOENT when there is no such
// file (a folder, a pipe or a device is none), EACCES when it is read-only,
// for root too, as every write sees it.
int remove_regular_file(const std::string& path);

// True when a write may not replace the regular file `st` describes: no
// write permission bit at all, or none for this process.
bool read_only(const std::string& path, const struct stat& st);

// The folder part of `path`, with its trailing '/', or empty.
std::string folder_of(const std::string& path);

// Removes the leftovers of the kit's own files from `folder` ("" for the
// current one, else ending in '/'), once per process and folder, as
// FileWriter::open does (below); for a write that replaces nothing.
void sweep_leftovers(const std::string& folder);

// Whether FileWriter may use unnamed temporaries (on by default); off, it
// writes as on a file system that has none, for tests.
void set_unnamed_temporaries(bool allowed);

// One file being written. The target's rules:
// - a symbolic link is followed to the file it names, also when that file
//   does not exist yet;
// - a target that exists must be a regular file and writable (a file with no
//   write permission bit is read-only for root too, as DOS's attribute is);
// - the new file keeps the permission bits and, where the process may, the
//   owner and group of the one it replaces.
// For a target that does not exist yet, the temporary has no name at all
// where the file system allows (O_TMPFILE): it is linked under the target's
// name once durable, and nothing is left of it if the process ends before.
// Otherwise the temporary is a short hidden name in the target's folder, so
// a target name as long as the folder takes still has room for it. Until it
// is renamed, an ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes it.
// What a process ended by SIGKILL leaves behind, the first write of each
// process into a folder removes: temporaries whose process (the number in
// their name) is no longer running on this host, and lock files no one
// holds. Nothing else there is touched. In a folder of thousands of entries
// only one process in 16 looks, so that a batch writing there stays fast.
class FileWriter {
  public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Starts writing `target`. False when it may not be written; reason()
    // says why.
    bool open(const std::string& target);
    // False once anything failed; the target is then never replaced.
    bool write(const void* data, size_t size);
    // The temporary's descriptor, for seeking.
    int fd() const { return fd_; }
    // Makes what was written so far durable, the target still as it is. A
    // failure fails the whole file, as a failed write does.
    bool sync();
    // Makes the file durable and closes it, leaving the target as it is, so
    // several files can be made ready before any of them replaces its
    // target. False, with the temporary removed, when anything failed.
    bool finish();
    // Finishes the file if that is not done and puts it in the target's
    // place. False, with the temporary removed and the target as it was,
    // when anything failed.
    bool commit();
    // Throws the temporary away; the target stays as it was.
    void abandon();

    // The errno value of the first failure (EINVAL for a target that is no
    // regular file), and a one-line reason for people.
    int error() const { return error_; }
    std::string reason() const;

  private:
    bool fail(int error, bool not_regular = false);
    bool open_named(const std::string& folder);

    int fd_ = -1;
    int slot_ = -1; // in the table of temporaries an ending signal removes
    std::string temp_, target_;
    int error_ = 0;
    bool not_regular_ = false;
    bool synced_ = false;  // nothing written since the last sync
    bool unnamed_ = false; // the temporary is an O_TMPFILE, open until linked
    bool finished_ = false;
};

// An exclusive lock that other processes respect, held on a lock file at
// `path` that exists only while the lock is held (and after SIGKILL of its
// holder, which the next holder or a later write in the folder then takes
// over or removes). An ending signal removes it with the temporaries. The
// file is readable by all and the lock needs no more: other users share it,
// and an older lock file that they cannot open at all (mode 0600) is
// removed as a leftover where the folder allows.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to `timeout_ms` for the lock; false with errno set (EBUSY
    // when another process held it all that time).
    bool acquire(const std::string& path, int timeout_ms);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    int slot_ = -1;
    std::string path_;
};

// ---- Ending signals ----------------------------------------------------------------

// The one owner of the signals that end a program from outside (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT). Units that leave something behind on the host
// (a terminal in raw mode, a temporary file) register a cleanup; when such a
// signal arrives every cleanup runs, newest first, and the signal's default
// action then ends the program as it would have without us.

// Runs inside the signal handler: async-signal-safe calls only.
using SignalCleanup = void (*)();

// Registers `cleanup` once (a second call with the same function does
// nothing) and installs the handler on first use. Ignored signals (SIGHUP
// under nohup) stay ignored. Returns false if the table of cleanups is full.
bool add_signal_cleanup(SignalCleanup cleanup);

// Runs the cleanups, as the handler does; for tests and for exit paths that
// want the same order.
void run_signal_cleanups();

// Holds the ending signals back until the matching let_ending_signals_in
// (the calls nest), so that a file and the cleanup that removes it come and
// go together; a signal that arrived meanwhile is handled then.
void hold_ending_signals();
void let_ending_signals_in();

// ---- The terminal ------------------------------------------------------------------

// Standard input's raw mode, for keys one at a time without echo, and the
// alternate screen that the terminal display draws on. Both are put back
// when the program ends, however it ends: at exit, and from the handler of
// the ending signals (the screen first, then the line settings). Ctrl-Z
// gives the shell its terminal back as it was, and raw mode returns when
// the program continues.
namespace terminal {

// Puts `fd` (a terminal) into raw mode: keys one at a time, no echo, Ctrl-C
// still raising SIGINT. False when it is not a terminal or cannot be set.
bool enter_raw_mode(int fd);
// The line settings as they were before; safe to call more than once.
void leave_raw_mode();

// Switches the terminal on `fd` to its alternate screen with the cursor
// hidden; text written before stays on the normal screen.
void enter_alternate_screen(int fd);
// Colours reset, cursor shown, back to the normal screen; once only.
void leave_alternate_screen();

} // namespace terminal

// ---- PNG files ---------------------------------------------------------------------

// Pictures as 0x00RRGGBB pixels, row by row, `width` * `height` of them.

// Writes the picture one PNG pixel per pixel, by the file rules above: the
// file appears whole or not at all. A picture of at most 256 colours is
// written with a palette of them in the order they first appear, so equal
// pictures give equal files; one of more as RGB. False, with a one-line reason in
// `error`, when that fails.
bool write_png(const std::string& path, int width, int height, const uint32_t* pixels,
               std::string& error);

// Reads any PNG file. False, with the reason in `error`, when the file
// cannot be read or decoded.
bool read_png(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels,
              std::string& error);

} // namespace pc
