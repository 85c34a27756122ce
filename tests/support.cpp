/*
 * Gives the tests temporary folders, file reading and writing, paths into the build and source
 * trees, and a way to run a program and collect its exit status, output and errors. Programs are
 * started with fork and execve, and a poll loop feeds their input while draining both outputs, so
 * that neither side blocks the other. Running without root rights goes through the same function,
 * with setpriv put in front. Problems in the helpers themselves are mostly thrown as exceptions,
 * while a program's own failure comes back in its result.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kit_test {

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() / ("kit-test-" + std::to_string(rd()));
        // Returns false when the name already exists, so a folder is taken only if this call made
        // it, and another name is tried otherwise. Other errors throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Passes an error code to the filesystem calls, since an exception leaving a destructor would end
// the test run.
TempDir::~TempDir() {
    std::error_code ec;
    // Restore permissions that a test took away, so that removal works.
    // Links are left alone: a change would reach what they point at.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator yields only what lies inside the folder, so the folder itself needs its own
    // call.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, as the stream is then already in its error state.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void write_text(const fs::path& file, const std::string& text) {
    write_file(file, std::vector<uint8_t>(text.begin(), text.end()));
}

pc::Settings headless_settings() {
    pc::Settings settings;
    settings.display = pc::DisplayKind::Headless;
    settings.timing = pc::TimingKind::Virtual;
    return settings;
}

fs::path bin(const std::string& program) {
    return fs::path(KIT_BIN_DIR) / program;
}
fs::path source(const std::string& relative) {
    return fs::path(KIT_SOURCE_DIR) / relative;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& cwd, const std::map<std::string, std::string>& env,
                      const std::string& input) {
    // A name without a slash comes from the build's program folder. Any other path is used as
    // given, and a relative one is resolved after the child's chdir, so from cwd.
    fs::path exe = program.find('/') == std::string::npos ? bin(program) : fs::path(program);

    // Later assignments win: the inherited environment, then the headless display, then the
    // caller's env. The map keeps one entry for each name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    vars["PC_DISPLAY"] = "headless";
    for (auto& [k, v] : env)
        vars[k] = v;
    std::vector<std::string> env_strings;
    for (auto& [k, v] : vars)
        env_strings.push_back(k + "=" + v);
    // These pointers lead into env_strings, which must be complete by now and outlive the execve.
    // Building the lists before the fork also spares the child any allocation, which could
    // deadlock if another thread held the heap's lock.
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{exe.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // A program may end without reading all its input; that is its answer,
    // not a reason for the test to die of SIGPIPE.
    static const bool pipe_errors_returned = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_errors_returned;

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec: a program another thread starts at the same moment must
    // not inherit these pipes and hold them open past this program's end.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // An ignored signal stays ignored across execve, so the default is restored for the
        // program.
        std::signal(SIGPIPE, SIG_DFL);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        if (input.empty()) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        } else {
            dup2(in_pipe[0], 0);
        }
        // The copies made by dup2 do not inherit close-on-exec, so these descriptors stay open in
        // the program.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end itself, reading the outputs
    // would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // A blocking write of more than the pipe holds would wait for a program
    // that may never read, while its own output fills up unread.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    RunResult result;
    size_t written = 0;
    if (input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    while (out_fd >= 0 || err_fd >= 0) {
        // Rebuilt on each pass, because descriptors drop out as they close.
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        if (in_pipe[1] >= 0)
            fds[n++] = {in_pipe[1], POLLOUT, 0};
        // The limit is 60 seconds without any activity, not for the whole run, as each pass starts
        // it anew.
        if (poll(fds, n, 60000) <= 0) {
            kill(pid, SIGKILL); // a hang fails the test instead of the whole run
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in_pipe[1]) {
                ssize_t w = write(in_pipe[1], input.data() + written, input.size() - written);
                // A full pipe or an interrupted call is no failure; the next poll tries again from
                // the same position.
                if (w < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (w > 0)
                    written += static_cast<size_t>(w);
                // Closing tells the program that its input has ended. Any other write error, such
                // as a reader that has gone, ends the feeding too.
                if (w <= 0 || written == input.size()) {
                    close(in_pipe[1]);
                    in_pipe[1] = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            } else {
                (fds[i].fd == out_fd ? result.output : result.errors)
                    .append(buf, static_cast<size_t>(r));
            }
        }
    }
    // Must come before waitpid: a program that closed its outputs but still reads input would
    // otherwise wait for more while this waits for it.
    if (in_pipe[1] >= 0)
        close(in_pipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as shells do, 128 plus its number: the SIGKILL after a hang
    // gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Root passes most file permission checks, so tests of refused access need another user. An empty
// result means that setpriv is not there and nothing was run.
std::optional<RunResult> run_unprivileged(const std::string& program,
                                          const std::vector<std::string>& args, const fs::path& cwd,
                                          const std::map<std::string, std::string>& env) {
    if (geteuid() != 0)
        return run_program(program, args, cwd, env);
    const fs::path setpriv = "/usr/bin/setpriv";
    if (!fs::exists(setpriv))
        return std::nullopt;
    std::vector<std::string> all{"--reuid=65534", "--regid=65534", "--clear-groups",
                                 bin(program).string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(setpriv.string(), all, cwd, env);
}

std::vector<std::string> folder_entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The iterator's order is unspecified, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kit_test
