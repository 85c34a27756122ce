// The new palette and the difference file that huedesk writes always
// describe the same arrangement: checked under SIGKILL at random moments and
// with two sessions writing into one folder at once.
#include "pc.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kit_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Every entry differs, so a palette shows which arrangement it holds.
Bytes distinct_palette() {
    Bytes pal(768);
    for (int e = 0; e < 256; ++e) {
        pal[3 * e] = static_cast<uint8_t>(e % 64);
        pal[3 * e + 1] = static_cast<uint8_t>((e * 7 + e / 64) % 64);
        pal[3 * e + 2] = static_cast<uint8_t>(e / 4);
    }
    return pal;
}

std::optional<Bytes> read_if_there(const fs::path& file) {
    if (!fs::is_regular_file(file))
        return std::nullopt;
    try {
        return read_file(file);
    } catch (const std::exception&) {
        return std::nullopt; // replaced between the look and the read
    }
}

// Empty when the folder's pair agrees (or there is no difference file);
// otherwise what is wrong.
std::string disagreement(const Bytes& loaded, const fs::path& dir) {
    auto dif = read_if_there(dir / "NEWPAL.dif");
    if (!dif)
        return "";
    auto pal = read_if_there(dir / "NEWPAL.PAL");
    if (!pal)
        return "a difference file without a palette";
    if (pal->size() != 768)
        return "a palette of " + std::to_string(pal->size()) + " bytes";
    std::vector<int> index(256);
    for (int k = 0; k < 256; ++k)
        index[k] = k;
    std::istringstream lines(std::string(dif->begin(), dif->end()));
    int k = 0, e = 0;
    while (lines >> k >> e) {
        if (k < 0 || k > 255 || e < 0 || e > 255)
            return "a line out of range";
        index[k] = e;
    }
    for (int p = 0; p < 256; ++p)
        for (int c = 0; c < 3; ++c)
            if ((*pal)[3 * p + c] != loaded[3 * index[p] + c])
                return "position " + std::to_string(p) + " does not hold entry " +
                       std::to_string(index[p]);
    return "";
}

// huedesk on SKY.PAL in `dir`, headless, with `script`; not waited for.
pid_t start_huedesk(const fs::path& dir, const fs::path& script) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PC_", 3) != 0)
            env_text.push_back(*e);
    env_text.push_back("PC_DISPLAY=headless");
    env_text.push_back("PC_SCRIPT=" + script.string());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = bin("huedesk").string();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("sky"), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    return child;
}

// Writes in three arrangements over and over: brightness, colour, loaded.
std::string writing_script(int rounds, const char* first = "b", const char* second = "c") {
    std::string script;
    for (int i = 0; i < rounds; ++i)
        script +=
            std::string("key ") + first + "\nkey w\nkey " + second + "\nkey w\nkey o\nkey w\n";
    return script + "key q\n";
}

// What a killed session may leave: the pair, and hidden temporaries.
void expect_only_the_pair(const fs::path& dir) {
    for (const auto& name : folder_entries(dir))
        EXPECT_TRUE(name == "SKY.PAL" || name == "NEWPAL.PAL" || name == "NEWPAL.dif" ||
                    name == "session.txt" || name.rfind(".pc-", 0) == 0)
            << name;
}

// Which file the new palette is: every write puts a new one in its place.
std::pair<ino_t, int64_t> palette_version(const fs::path& dir) {
    struct stat st {};
    if (stat((dir / "NEWPAL.PAL").c_str(), &st) != 0)
        return {0, 0};
    return {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// How long a session takes to write its first pair here: the kills fall
// around and after that moment, however slow the build or the machine. The
// pair it wrote is removed.
std::chrono::microseconds time_to_first_write(const fs::path& dir, const fs::path& script) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const pid_t child = start_huedesk(dir, script);
    while (!fs::exists(dir / "NEWPAL.dif") && Clock::now() - start < std::chrono::seconds(60))
        usleep(500);
    const auto taken = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    fs::remove(dir / "NEWPAL.dif");
    fs::remove(dir / "NEWPAL.PAL");
    return taken;
}

// huedesk on SKY.PAL in `dir` with `script`, its fsync calls numbered in
// `failing` made to fail.
RunResult run_with_failing_fsync(const fs::path& dir, const std::string& script,
                                 const std::string& failing) {
    write_text(dir / "session.txt", script);
    const char* asan = std::getenv("ASAN_OPTIONS");
    return run_program(
        "huedesk", {"sky"}, dir,
        {{"PC_SCRIPT", (dir / "session.txt").string()},
         {"LD_PRELOAD", KIT_FAIL_FSYNC_LIB},
         {"KIT_FAIL_FSYNC", failing},
         // The preloaded library comes before the sanitizers' own.
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
}

// The new palette is on disk before the previous difference file goes: a
// write whose palette cannot be made durable leaves the previous pair as it
// was, and one whose difference file cannot be leaves the new palette alone,
// never the previous palette without its difference file.
TEST(NewpalPair, AFailedWriteNeverTakesThePreviousPairApart) {
    const Bytes loaded = distinct_palette();
    struct Case {
        const char* failing; // fsync calls of the second session that fail
        bool new_palette;    // the second session's palette is in place
    };
    const Case cases[] = {{"1", false}, {"2", true}, {"1,2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "failing fsync " << c.failing);
        TempDir dir;
        write_file(dir / "SKY.PAL", loaded);
        ASSERT_EQ(run_with_failing_fsync(dir.path(), "key b\nkey w\nkey q\n", "").status, 0);
        const Bytes first_palette = read_file(dir / "NEWPAL.PAL");
        const Bytes first_dif = read_file(dir / "NEWPAL.dif");
        ASSERT_FALSE(first_dif.empty());

        RunResult r = run_with_failing_fsync(dir.path(), "key c\nkey w\nkey q\n", c.failing);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(disagreement(loaded, dir.path()), "");
        if (c.new_palette) {
            EXPECT_NE(read_file(dir / "NEWPAL.PAL"), first_palette);
            EXPECT_FALSE(fs::exists(dir / "NEWPAL.dif"));
        } else {
            EXPECT_EQ(read_file(dir / "NEWPAL.PAL"), first_palette);
            ASSERT_TRUE(fs::exists(dir / "NEWPAL.dif"));
            EXPECT_EQ(read_file(dir / "NEWPAL.dif"), first_dif);
        }
        // No temporary or lock left behind.
        std::vector<std::string> expected{"NEWPAL.PAL", "SKY.PAL", "session.txt"};
        if (!c.new_palette)
            expected.insert(expected.begin() + 1, "NEWPAL.dif");
        EXPECT_EQ(folder_entries(dir.path()), expected);
    }
}

TEST(NewpalPair, AgreesWhereverAKillFalls) {
    const Bytes loaded = distinct_palette();
    TempDir dir;
    write_file(dir / "SKY.PAL", loaded);
    write_text(dir / "session.txt", writing_script(400));
    const auto first = time_to_first_write(dir.path(), dir / "session.txt");
    ASSERT_LT(first, std::chrono::seconds(60)) << "a session never wrote";
    const auto from = static_cast<useconds_t>(first.count() / 2);
    std::mt19937 random(12345);
    int mismatches = 0, runs_that_wrote = 0;
    for (int run = 0; run < 25; ++run) {
        const auto before = palette_version(dir.path());
        pid_t child = start_huedesk(dir.path(), dir / "session.txt");
        ASSERT_GT(child, 0);
        usleep(std::uniform_int_distribution<useconds_t>(from,
                                                         from + first.count() / 2 + 60000)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string wrong = disagreement(loaded, dir.path());
        if (!wrong.empty()) {
            ++mismatches;
            ADD_FAILURE() << "run " << run << ": " << wrong;
        }
        runs_that_wrote += palette_version(dir.path()) != before;
        expect_only_the_pair(dir.path());
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(runs_that_wrote, 0) << "no run got as far as a write";
}

TEST(NewpalPair, AgreesWithTwoSessionsWritingAtOnce) {
    const Bytes loaded = distinct_palette();
    TempDir dir;
    write_file(dir / "SKY.PAL", loaded);
    write_text(dir / "one.txt", writing_script(60, "b", "c"));
    write_text(dir / "two.txt", writing_script(60, "c", "b"));
    pid_t one = start_huedesk(dir.path(), dir / "one.txt");
    pid_t two = start_huedesk(dir.path(), dir / "two.txt");
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);

    // Looked at as a program would: under the same lock as the writers.
    const std::string dif_name = (dir / "NEWPAL.dif").string();
    int looks = 0, mismatches = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t children[] = {one, two};
    bool ended[] = {false, false};
    while (!(ended[0] && ended[1]) && std::chrono::steady_clock::now() < deadline) {
        if (dos_lock(dif_name.c_str()) == 0) {
            const std::string wrong = disagreement(loaded, dir.path());
            dos_unlock(dif_name.c_str());
            ++looks;
            if (!wrong.empty() && mismatches++ < 5)
                ADD_FAILURE() << "look " << looks << ": " << wrong;
        }
        usleep(1000);
        for (int i = 0; i < 2; ++i)
            ended[i] = ended[i] || waitpid(children[i], nullptr, WNOHANG) == children[i];
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ended[i]) << "session " << i << " did not end in time";
        if (!ended[i]) {
            kill(children[i], SIGKILL);
            waitpid(children[i], nullptr, 0);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(disagreement(loaded, dir.path()), "");
    EXPECT_TRUE(fs::exists(dir / "NEWPAL.dif"));
    EXPECT_EQ(
        folder_entries(dir.path()),
        (std::vector<std::string>{"NEWPAL.PAL", "NEWPAL.dif", "SKY.PAL", "one.txt", "two.txt"}));
}

} // namespace
