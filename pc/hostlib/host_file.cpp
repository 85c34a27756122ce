// The files of pc_host.h: whole-or-nothing writes, locks, and the leftovers
// of processes that were killed.
#include "pc_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {
namespace {

// ---- Temporaries an ending signal removes ------------------------------------------

// A fixed table, so the signal handler needs neither locks nor the heap: a
// slot is claimed, its path written, and only then armed.
struct PendingTemp {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kPendingSlots = 16;
// Set up at compile time: a run-time start would touch each slot's page as
// every program starts.
constinit PendingTemp pending[kPendingSlots];

void remove_pending_temps() {
    for (PendingTemp& p : pending)
        if (p.armed.load())
            unlink(p.path);
}

// -1 when the table is full: the file is then written without that guard.
int claim_slot(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        bool expected = false;
        if (pending[i].claimed.compare_exchange_strong(expected, true)) {
            std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
            pending[i].armed.store(true);
            return i;
        }
    }
    return -1;
}

void release_slot(int& slot) {
    if (slot < 0)
        return;
    pending[slot].armed.store(false);
    pending[slot].claimed.store(false);
    slot = -1;
}

void prepare_process() {
    static bool done = false;
    if (done)
        return;
    // A write past a file-size limit must fail like a full disk, not end the
    // program before it can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    add_signal_cleanup(remove_pending_temps);
    done = true;
}

// ---- Paths ------------------------------------------------------------------------

// Follows `path` through symbolic links to the file a write ends up in,
// which may not exist yet (a dangling link). Fills `st` when it exists.
bool follow_links(std::string& path, struct stat& st, bool& exists, int& error) {
    constexpr int kMaxLinks = 40; // as the kernel allows
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return true;
        }
        char to[PATH_MAX];
        ssize_t n = readlink(path.c_str(), to, sizeof to);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof to)) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(to, static_cast<size_t>(n));
        path = next[0] == '/' ? next : folder_of(path) + next;
    }
    error = ELOOP;
    return false;
}

// ---- What processes ended by SIGKILL leave -------------------------------------------

// Whether the lock file open at `fd` is the one still at `path`: a holder
// removes it as it lets go, and a lock counts only on the file in place.
bool still_at(int fd, const std::string& path) {
    struct stat held, now;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

// The process number in a temporary's name, ".pc-<pid>-<n>.tmp"; 0 for a
// name that is no temporary of ours.
pid_t temporary_owner(std::string_view name) {
    constexpr std::string_view kStart = ".pc-", kEnd = ".tmp";
    if (name.size() <= kStart.size() + kEnd.size() || name.substr(0, kStart.size()) != kStart ||
        name.substr(name.size() - kEnd.size()) != kEnd)
        return 0;
    std::string_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() || dash > 9)
        return 0;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9'))
            return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < dash; ++i)
        pid = pid * 10 + (middle[i] - '0');
    return pid;
}

bool is_lock_name(std::string_view name) {
    constexpr std::string_view kStart = ".pc-lock-";
    if (name.size() != kStart.size() + 16 || name.substr(0, kStart.size()) != kStart)
        return false;
    return std::all_of(name.begin() + kStart.size(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A lock file is left over when its lock can be taken at once: a holder
// that is alive keeps it locked until it has removed it.
void remove_if_unlocked(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_at(fd, path))
        unlink(path.c_str());
    ::close(fd);
}

// Whether this process looks for leftovers in a folder of `folder_bytes`.
// Reading a folder costs about 0.5 us of system time an entry, so in a
// folder of thousands (a batch converting them one process each) that would
// cost a small write more than its own work: there only one process in 16
// looks, by its number, and the leftovers go a few writes later.
bool sweeps(off_t folder_bytes, pid_t self) {
    constexpr off_t kLargeFolder = 64 * 1024; // some 2,000 entries
    return folder_bytes <= kLargeFolder || self % 16 == 0;
}

} // namespace

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void sweep_leftovers(const std::string& folder) {
    static std::vector<std::string> swept;
    if (std::find(swept.begin(), swept.end(), folder) != swept.end())
        return;
    swept.push_back(folder);
    const char* dir = folder.empty() ? "." : folder.c_str();
    const pid_t self = getpid();
    struct stat st;
    if (stat(dir, &st) != 0 || !sweeps(st.st_size, self))
        return;
    DIR* d = opendir(dir);
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (name.size() < 5 || name[0] != '.' || name[1] != 'p')
            continue;
        const std::string path = folder + e->d_name;
        if (pid_t owner = temporary_owner(name)) {
            struct stat st;
            if (owner != self && kill(owner, 0) != 0 && errno == ESRCH &&
                lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                unlink(path.c_str());
        } else if (is_lock_name(name)) {
            remove_if_unlocked(path);
        }
    }
    closedir(d);
}

bool write_all(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { // a non-blocking terminal
            struct pollfd ready = {fd, POLLOUT, 0};
            poll(&ready, 1, 100);
            continue;
        }
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int open_regular_file(const std::string& path) {
    // Looked at before it is opened: opening a FIFO waits for a writer, and
    // opening some devices already does something.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Non-blocking in case it was swapped for a FIFO meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool read_only(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

int remove_regular_file(const std::string& path) {
    std::string file = path;
    struct stat st;
    bool exists = false;
    int error = 0;
    if (!follow_links(file, st, exists, error)) {
        errno = error;
        return -1;
    }
    if (!exists || !S_ISREG(st.st_mode)) {
        errno = ENOENT;
        return -1;
    }
    if (read_only(file, st)) {
        errno = EACCES;
        return -1;
    }
    return unlink(file.c_str());
}

namespace {

bool unnamed_allowed = true;

// An unnamed temporary in `folder`, where the file system has them; -1 with
// errno set otherwise (EOPNOTSUPP, EISDIR or EINVAL where it has none).
int open_unnamed(const std::string& folder) {
    if (!unnamed_allowed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder.empty() ? "." : folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
}

// Links the unnamed file open at `fd` in at `path`, which must not exist.
int link_unnamed(int fd, const std::string& path) {
    // Without /proc only a process that may read any folder can do this.
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// A hidden name in `folder` for a temporary, new at each call.
std::string temporary_name(const std::string& folder) {
    static unsigned counter = 0;
    return folder + ".pc-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

} // namespace

void set_unnamed_temporaries(bool allowed) {
    unnamed_allowed = allowed;
}

bool FileWriter::open_named(const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporary_name(folder);
        // Armed before the file exists, so no moment leaves it unguarded.
        slot_ = claim_slot(temp);
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = temp;
            return true;
        }
        int why = errno;
        release_slot(slot_);
        if (why != EEXIST) {
            errno = why;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

FileWriter::~FileWriter() {
    abandon();
}

bool FileWriter::fail(int error, bool not_regular) {
    if (error_ == 0) {
        error_ = error;
        not_regular_ = not_regular;
    }
    errno = error_;
    return false;
}

bool FileWriter::open(const std::string& target) {
    prepare_process();
    abandon();
    error_ = 0;
    not_regular_ = false;
    synced_ = false;
    unnamed_ = false;
    finished_ = false;
    if (target.empty())
        return fail(ENOENT);

    std::string path = target;
    struct stat st;
    bool exists = false;
    int error = 0;
    if (!follow_links(path, st, exists, error))
        return fail(error);
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(EINVAL, true);
        if (read_only(path, st))
            return fail(EACCES);
    }

    const std::string folder = folder_of(path);
    sweep_leftovers(folder);
    target_ = path;
    if (!exists) {
        // Nothing to replace: an unnamed file, so the folder changes only
        // once, when it is linked in place, and a sync need not write the
        // folder out for a temporary's name.
        fd_ = open_unnamed(folder);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(errno);
    }
    if (!open_named(folder))
        return fail(errno);
    if (exists) {
        // Owner first: changing it may clear mode bits.
        (void)fchown(fd_, st.st_uid, st.st_gid);
        fchmod(fd_, st.st_mode & 0777);
    }
    return true;
}

bool FileWriter::write(const void* data, size_t size) {
    if (error_ != 0 || fd_ < 0)
        return fail(error_ != 0 ? error_ : EBADF);
    synced_ = false;
    if (!write_all(fd_, data, size))
        return fail(errno);
    return true;
}

bool FileWriter::sync() {
    if (error_ != 0 || fd_ < 0)
        return fail(error_ != 0 ? error_ : EBADF);
    if (fsync(fd_) != 0)
        return fail(errno);
    synced_ = true;
    return true;
}

bool FileWriter::finish() {
    if (finished_ && error_ == 0)
        return true;
    if (fd_ < 0)
        return fail(error_ != 0 ? error_ : EBADF);
    // Durable before it takes the target's name, so a crash right after
    // cannot leave an empty or partial file in its place.
    if (error_ == 0 && !synced_ && fsync(fd_) != 0)
        fail(errno);
    // An unnamed file stays open until it is linked: it has no other way in.
    if (!unnamed_) {
        if (::close(fd_) != 0)
            fail(errno);
        fd_ = -1;
    }
    if (error_ != 0) {
        abandon();
        errno = error_;
        return false;
    }
    finished_ = true;
    return true;
}

bool FileWriter::commit() {
    if (!finish())
        return false;
    if (unnamed_ && link_unnamed(fd_, target_) != 0) {
        // The target came to be meanwhile: replaced as a named temporary
        // replaces it, through a name of its own and a rename.
        if (errno != EEXIST) {
            fail(errno);
            abandon();
            errno = error_;
            return false;
        }
        std::string temp = temporary_name(folder_of(target_));
        slot_ = claim_slot(temp);
        if (link_unnamed(fd_, temp) != 0) {
            fail(errno);
            abandon();
            errno = error_;
            return false;
        }
        temp_ = temp;
    }
    if (!temp_.empty() && rename(temp_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        abandon();
        errno = error_;
        return false;
    }
    if (unnamed_) {
        ::close(fd_);
        fd_ = -1;
    }
    release_slot(slot_);
    temp_.clear();
    unnamed_ = false;
    finished_ = false;
    return true;
}

void FileWriter::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    release_slot(slot_);
    unnamed_ = false;
    finished_ = false;
}

FileLock::~FileLock() {
    release();
}

namespace {

// Opens the lock file at `path`, made readable by all when this process
// creates it. Read-only where that is all this user may (flock needs no
// more); an older lock file that cannot be opened at all is taken away as a
// leftover and made anew. -1 with errno set when none can be had.
int open_lock_file(const std::string& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            struct stat st;
            // The file mode creation mask may have taken the others' bits.
            if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0444) != 0444)
                fchmod(fd, 0644);
            return fd;
        }
        if (errno != EACCES)
            return -1;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT)
            continue; // let go of meanwhile: try creating it again
        if (errno != EACCES)
            return -1;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid == geteuid()) {
            errno = EACCES;
            return -1;
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EACCES;
    return -1;
}

} // namespace

bool FileLock::acquire(const std::string& path, int timeout_ms) {
    prepare_process();
    release();
    constexpr int kStepMs = 5;
    for (int waited = 0;; waited += kStepMs) {
        // No ending signal between making the file and arming its removal,
        // nor between taking the lock and arming it.
        hold_ending_signals();
        int fd = open_lock_file(path);
        if (fd < 0) {
            int why = errno;
            let_ending_signals_in();
            errno = why;
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (still_at(fd, path)) {
                fd_ = fd;
                path_ = path;
                slot_ = claim_slot(path);
                let_ending_signals_in();
                return true;
            }
            ::close(fd);
            let_ending_signals_in();
            continue;
        }
        int why = errno;
        ::close(fd);
        let_ending_signals_in();
        if (why != EWOULDBLOCK) {
            errno = why;
            return false;
        }
        if (waited >= timeout_ms) {
            errno = EBUSY;
            return false;
        }
        usleep(kStepMs * 1000);
    }
}

void FileLock::release() {
    if (fd_ < 0)
        return;
    // Removed while still held, so no one takes the lock on a file that is
    // about to go; the signal table lets go of it first, and no ending
    // signal comes in between.
    hold_ending_signals();
    release_slot(slot_);
    unlink(path_.c_str());
    let_ending_signals_in();
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::string FileWriter::reason() const {
    if (not_regular_)
        return "not a regular file";
    return std::strerror(error_ != 0 ? error_ : EIO);
}

} // namespace pc
