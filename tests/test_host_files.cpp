// Host files as the stand-in writes them, through DOS files and snapshots
// alike: what a target may be (links, folders, pipes, devices, read-only
// files), what a replaced file keeps (mode, owner), and that an ending
// signal takes the pending temporary with it.
#include "pc.h"
#include "pc_host.h"
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kit_test;

namespace {

// Serves as both user and group id in the ownership test; chown takes the bare number, so no
// account with this id has to exist.
constexpr uid_t kNobody = 65534;

std::string slurp(const fs::path& file) {
    auto bytes = read_file(file);
    return {bytes.begin(), bytes.end()};
}

// Every entry below `dir`, hidden ones included, links not followed.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    // The relative name is worked out on the text alone. fs::relative would resolve links first,
    // and a link OUT would then be listed under its target's name.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it)
        names.push_back(it->path().lexically_relative(dir).string());
    // Directory order is unspecified, so two listings can be compared only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// The two ways into the writer: a DOS file and a snapshot.
struct Way {
    const char* name;
    // Takes the path as the caller names it, which may be a link; wrote is then asked about the
    // file where the contents should have landed.
    std::function<bool(const fs::path&)> write; // true when the write succeeded
    std::function<bool(const fs::path&)> wrote; // true when `file` holds what it wrote
};

// A 3 x 2 picture.
const std::vector<uint32_t> kSmallPicture = {0x102030, 0x405060, 0x708090,
                                             0xA0B0C0, 0xD0E0F0, 0x010203};

bool write_small_png(const fs::path& target, std::string& error) {
    return pc::write_png(target.string(), 3, 2, kSmallPicture.data(), error);
}

const Way kWays[] = {
    {"dos_fopen",
     [](const fs::path& target) {
         FILE* f = dos_fopen(target.c_str(), "wb");
         if (!f)
             return false;
         // A short text may stay in the stdio buffer until the close, so it is the result of
         // fclose that tells whether the write succeeded.
         fputs("new contents", f);
         return fclose(f) == 0;
     },
     [](const fs::path& file) { return slurp(file) == "new contents"; }},
    {"write_png",
     [](const fs::path& target) {
         std::string error;
         return write_small_png(target, error);
     },
     [](const fs::path& file) {
         int width = 0, height = 0;
         std::vector<uint32_t> back;
         std::string error;
         return pc::read_png(file.string(), width, height, back, error) && width == 3 &&
                height == 2 && back == kSmallPicture;
     }},
};

// The writer's unnamed temporaries on or off (as where the file system has
// none) while it lives.
struct UnnamedTemporaries {
    explicit UnnamedTemporaries(bool on) { pc::set_unnamed_temporaries(on); }
    ~UnnamedTemporaries() { pc::set_unnamed_temporaries(true); }
};

// Whether the file system under `dir` makes unnamed files.
bool has_unnamed_files(const fs::path& dir) {
    int fd = open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

struct TargetCase {
    const char* what;
    std::function<void(const fs::path&)> make; // makes OUT (and what it needs) in the folder
    bool written;
    // Null in the rows that expect a refusal; it is read only when written is true.
    const char* lands_in; // the file that receives the new contents, relative to the folder
    // May stay empty, so the loop tests it before the call. It runs after refusals as well as
    // after successful writes.
    std::function<void(const fs::path&)> check = {}; // afterwards
};

TEST(HostFileWrite, WhatATargetMayBe) {
    const TargetCase cases[] = {
        {"a new file", [](const fs::path&) {}, true, "OUT",
         [](const fs::path& d) {
             const mode_t mask = umask(0);
             umask(mask);
             EXPECT_EQ(fs::status(d / "OUT").permissions() & fs::perms::all,
                       fs::perms(0666 & ~mask));
         }},
        {"a file whose mode is kept",
         [](const fs::path& d) {
             write_text(d / "OUT", "old");
             fs::permissions(d / "OUT", fs::perms(0604));
         },
         true, "OUT",
         [](const fs::path& d) {
             EXPECT_EQ(fs::status(d / "OUT").permissions() & fs::perms::all, fs::perms(0604));
         }},
        {"a link to a file",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             write_text(d / "sub" / "real", "old");
             fs::create_symlink("sub/real", d / "OUT");
         },
         true, "sub/real", [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "OUT")); }},
        {"a link to a link to a file",
         [](const fs::path& d) {
             write_text(d / "real", "old");
             fs::create_symlink("real", d / "middle");
             fs::create_symlink(d / "middle", d / "OUT");
         },
         true, "real",
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "OUT"));
             EXPECT_TRUE(fs::is_symlink(d / "middle"));
         }},
        {"a dangling link", [](const fs::path& d) { fs::create_symlink("made", d / "OUT"); }, true,
         "made", [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "OUT")); }},
        {"a link into a folder that is not there",
         [](const fs::path& d) { fs::create_symlink("nodir/made", d / "OUT"); }, false, nullptr},
        {"a loop of links",
         [](const fs::path& d) {
             fs::create_symlink("B", d / "OUT");
             fs::create_symlink("OUT", d / "B");
         },
         false, nullptr},
        {"a folder", [](const fs::path& d) { fs::create_directory(d / "OUT"); }, false, nullptr,
         [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "OUT")); }},
        {"a link to a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "dir");
             fs::create_directory_symlink("dir", d / "OUT");
         },
         false, nullptr},
        {"a named pipe", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "OUT").c_str(), 0644), 0); },
         false, nullptr, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "OUT")); }},
        {"a read-only file, for root too",
         [](const fs::path& d) {
             write_text(d / "OUT", "old");
             fs::permissions(d / "OUT", fs::perms(0444));
         },
         false, nullptr},
        {"a link to a read-only file",
         [](const fs::path& d) {
             write_text(d / "real", "old");
             fs::permissions(d / "real", fs::perms(0444));
             fs::create_symlink("real", d / "OUT");
         },
         false, nullptr},
    };
    for (bool unnamed : {true, false}) {
        UnnamedTemporaries mode(unnamed);
        for (const Way& way : kWays) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << way.name << ": " << c.what
                                                << (unnamed ? "" : ", named temporaries only"));
                TempDir dir;
                c.make(dir.path());
                const auto before = listing(dir.path());
                std::string old_of_real =
                    fs::exists(dir / "real") ? slurp(dir / "real") : std::string("<none>");
                EXPECT_EQ(way.write(dir / "OUT"), c.written);
                if (c.written) {
                    EXPECT_TRUE(way.wrote(dir / c.lands_in));
                    auto after = listing(dir.path());
                    auto expected = before;
                    if (std::find(before.begin(), before.end(), c.lands_in) == before.end())
                        expected.push_back(c.lands_in);
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(after, expected) << "a temporary was left behind";
                } else {
                    EXPECT_EQ(listing(dir.path()), before);
                    std::error_code ec;
                    if (fs::is_regular_file(dir / "OUT", ec)) {
                        EXPECT_EQ(slurp(dir / "OUT"), "old");
                    }
                    if (fs::is_regular_file(dir / "real", ec)) {
                        EXPECT_EQ(slurp(dir / "real"), old_of_real);
                    }
                }
                if (c.check)
                    c.check(dir.path());
            }
        }
    }
}

// A device node is never replaced: made here, never a link to the real one.
TEST(HostFileWrite, DeviceNodeStays) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root makes device nodes";
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        ASSERT_EQ(mknod((dir / "OUT").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); // a null device
        // Opening a null device for writing would succeed and swallow the data, so the refusal has
        // to rest on the type of the target.
        EXPECT_FALSE(way.write(dir / "OUT"));
        struct stat st;
        // lstat looks at the name itself, so a link put in the node's place would be noticed too.
        ASSERT_EQ(lstat((dir / "OUT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"OUT"});
    }
}

// Root replacing another user's file leaves it that user's.
TEST(HostFileWrite, OwnerAndGroupAreKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes other users' files";
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        write_text(dir / "OUT", "old");
        ASSERT_EQ(chown((dir / "OUT").c_str(), kNobody, kNobody), 0);
        fs::permissions(dir / "OUT", fs::perms(0640));
        // A replacement created by root would belong to root, so user, group and mode must all be
        // copied from the old file.
        EXPECT_TRUE(way.write(dir / "OUT"));
        EXPECT_TRUE(way.wrote(dir / "OUT"));
        struct stat st;
        ASSERT_EQ(stat((dir / "OUT").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

// The reasons a snapshot gives: one line each, the system's words.
TEST(HostFileWrite, Reasons) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    write_text(dir / "locked", "old");
    fs::permissions(dir / "locked", fs::perms(0444));
    const std::pair<std::string, std::string> cases[] = {
        {"folder", "Is a directory"},
        {"pipe", "not a regular file"},
        {"locked", "Permission denied"},
        {"nodir/x.png", "No such file or directory"},
        {std::string(256, 'n'), "File name too long"},
    };
    for (const auto& [name, reason] : cases) {
        std::string error;
        EXPECT_FALSE(write_small_png(dir / name, error)) << name;
        EXPECT_EQ(error, reason) << name;
    }
}

// Names as long as the folder takes: the temporary is short whatever the
// target is called.
TEST(HostFileWrite, LongestNames) {
    TempDir dir;
    // A temporary named after its target plus a suffix would not fit: 250 characters and six more
    // already make 256. Both ways share the folder, so the first creates each file and the second
    // replaces it.
    for (size_t length : {250u, 255u}) {
        const std::string name(length, 'L');
        for (const Way& way : kWays) {
            SCOPED_TRACE(testing::Message() << way.name << " " << length);
            EXPECT_TRUE(way.write(dir / name));
            EXPECT_TRUE(way.wrote(dir / name));
        }
    }
}

// Each ending signal, arriving while a file is being written, takes the
// temporary with it; the old file stays, and the program ends by the signal.
TEST(HostFileWrite, EndingSignalRemovesThePendingTemporary) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (bool through_dos : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << strsignal(sig) << (through_dos ? " dos" : " writer"));
            TempDir dir;
            write_text(dir / "OUT", "old");
            // The signal has to end a whole process, so the write happens in a child and the test
            // reads its fate from waitpid.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // SIGQUIT normally dumps core as well; a limit of zero keeps core files from being
                // left behind.
                rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                const std::string half(100000, 'h');
                if (through_dos) {
                    FILE* f = dos_fopen((dir / "OUT").c_str(), "wb");
                    // The child leaves through _exit so that it does not flush output buffers
                    // copied from the parent or run the test program's exit handlers. Status 10
                    // means the write could not be started.
                    if (!f)
                        _exit(10);
                    fwrite(half.data(), 1, half.size(), f);
                    // Pushes out whatever is still buffered, so the data has left the process
                    // while the file is still open and pending.
                    fflush(f);
                } else {
                    static pc::FileWriter writer; // no destructor may run
                    if (!writer.open((dir / "OUT").string()) ||
                        !writer.write(half.data(), half.size()))
                        _exit(10);
                }
                // The file is deliberately not closed before this. The signal is sent to the
                // process itself, so it arrives before kill returns; status 11 would mean that it
                // was swallowed.
                kill(getpid(), sig);
                _exit(11); // not reached: the signal ends us
            }
            int status = 0;
            waitpid(child, &status, 0);
            // True only if the signal itself ended the child. A handler that cleaned up and then
            // called exit would remove the temporary but fail here.
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"OUT"});
            EXPECT_EQ(slurp(dir / "OUT"), "old");
        }
    }
}

// A new file shows in its folder only once it is complete and durable, under
// its own name; with unnamed temporaries nothing shows before, and a process
// killed meanwhile leaves nothing at all.
TEST(HostFileWrite, NewFileAppearsOnlyWhenCommitted) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named temporaries only");
        UnnamedTemporaries mode(unnamed);
        TempDir dir;
        if (unnamed && !has_unnamed_files(dir.path()))
            GTEST_SKIP() << "no O_TMPFILE here";
        pc::FileWriter writer;
        ASSERT_TRUE(writer.open((dir / "NEW").string()));
        ASSERT_TRUE(writer.write("new", 3));
        ASSERT_TRUE(writer.finish());
        const auto pending = listing(dir.path());
        if (unnamed) {
            EXPECT_TRUE(pending.empty());
        } else {
            ASSERT_EQ(pending.size(), 1u);
            EXPECT_EQ(pending[0].rfind(".pc-", 0), 0u) << pending[0];
        }
        ASSERT_TRUE(writer.commit());
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"NEW"});
        EXPECT_EQ(slurp(dir / "NEW"), "new");
        EXPECT_FALSE(writer.commit()) << "committed twice";
    }

    TempDir dir;
    if (!has_unnamed_files(dir.path()))
        GTEST_SKIP() << "no O_TMPFILE here";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static pc::FileWriter writer; // no destructor may run
        const std::string half(100000, 'h');
        if (!writer.open((dir / "NEW").string()) || !writer.write(half.data(), half.size()) ||
            !writer.finish())
            _exit(10);
        kill(getpid(), SIGKILL);
        _exit(11);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_TRUE(listing(dir.path()).empty());
}

// A target made by someone else between the start of a write and its commit
// is replaced whole, as any target is, and nothing is left beside it.
TEST(HostFileWrite, TargetMadeMeanwhileIsReplaced) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named temporaries only");
        UnnamedTemporaries mode(unnamed);
        TempDir dir;
        pc::FileWriter writer;
        ASSERT_TRUE(writer.open((dir / "OUT").string()));
        ASSERT_TRUE(writer.write("new contents", 12));
        write_text(dir / "OUT", "made meanwhile");
        ASSERT_TRUE(writer.commit()) << writer.reason();
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"OUT"});
        EXPECT_EQ(slurp(dir / "OUT"), "new contents");
    }
}

// Reading takes regular files only, and never waits on a pipe.
TEST(HostFileRead, OnlyRegularFiles) {
    TempDir dir;
    write_text(dir / "file", "x");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("file", dir / "link");
    // A link to a device that is endlessly readable, so a reader that checked just for a
    // successful open would accept it.
    fs::create_symlink("/dev/zero", dir / "device");
    const std::pair<const char*, int> cases[] = {
        {"file", 0},      {"link", 0},        {"folder", EISDIR},
        {"pipe", EINVAL}, {"device", EINVAL}, {"missing", ENOENT},
    };
    for (const auto& [name, error] : cases) {
        // Cleared so that an error left over from an earlier row cannot pass for this one.
        errno = 0;
        // The pipe has no writer, so an ordinary blocking open would hang the test here.
        int fd = pc::open_regular_file((dir / name).string());
        if (error == 0) {
            EXPECT_GE(fd, 0) << name;
            char c = 0;
            EXPECT_EQ(read(fd, &c, 1), 1) << name; // blocking as usual again
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << name;
            EXPECT_EQ(errno, error) << name;
        }
    }
}

} // namespace
