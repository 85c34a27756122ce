// The DOS runtime's plain C++ parts, built for the host: formatted output
// against the host's C library, the heap, and the sort's order of equal keys
// against the host's qsort, which HUEDESK's sorts on the stand-in use.
#include "rt.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats with the runtime under test. The returned count must equal the length of the text, so
// this suits only results under 256 bytes that contain no zero character.
std::string ours(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = rt::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << format;
    return buffer;
}

std::string hosts(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Evaluates its arguments twice, once for each library, so they must have no side effects. The
// failure message shows them as written.
#define SAME(...) EXPECT_EQ(ours(__VA_ARGS__), hosts(__VA_ARGS__)) << #__VA_ARGS__

TEST(DosRuntimeFormat, IntegersMatchTheHostsLibrary) {
    // The values sit at the edges where the length modifiers cut or change sign: 255 becomes -1
    // under %hhd, and 65535 becomes -1 under %hd.
    const int values[] = {0, 1, -1, 7, 42, -42, 255, 32767, -32768, 65535, INT32_MAX, INT32_MIN};
    // Each format takes exactly one int, since the loop passes one. Zero is the special case for
    // some: %.0d prints nothing, while %#.0o still prints one 0.
    const char* formats[] = {"%d",   "%i",    "%5d",     "%-5d|", "%05d", "%+d",  "% d",
                             "%.3d", "%8.3d", "%-8.3d|", "%+05d", "%.0d", "%x",   "%X",
                             "%#x",  "%#X",   "%08x",    "%#08x", "%o",   "%#o",  "%#.0o",
                             "%u",   "%10u",  "%hhd",    "%hd",   "%hu",  "%hhx", "%-#10x|"};
    for (const char* format : formats)
        for (int v : values)
            EXPECT_EQ(ours(format, v), hosts(format, v)) << format << " " << v;
}

TEST(DosRuntimeFormat, LongAndSizeLengths) {
    SAME("%ld %lu %lx", -123456789L, 4000000000UL, 0xDEADBEEFUL);
    SAME("%lld %llu %llx", -1234567890123LL, 18446744073709551615ULL, 0x123456789ABCDEFULL);
    SAME("%zu %zx", static_cast<size_t>(64000), static_cast<size_t>(64000));
    SAME("%jd", static_cast<intmax_t>(-9));
}

TEST(DosRuntimeFormat, StringsCharactersAndWidths) {
    SAME("%s|%10s|%-10s|%.2s|%5.1s|", "abc", "abc", "abc", "abc", "abc");
    SAME("%c%c%3c%-3c|", 'a', 'b', 'c', 'd');
    // Each star takes an int from the arguments ahead of the value: the last item has width 8 and
    // precision 2, giving six spaces and "xy".
    SAME("%*d|%-*d|%.*d|%*.*s|", 6, 42, 6, 42, 4, 42, 8, 2, "xyz");
    // A negative width from a star means left-justified: 42 followed by four spaces.
    SAME("%*d|", -6, 42);
    SAME("100%% of %s", "it");
    SAME("GGR File not found : '%s'\n", "NOFILE.GGR");
    SAME("%p", static_cast<void*>(nullptr));
    SAME("%p %p", reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xFFFF0));
}

// Both into a buffer of `size` bytes: the return value and what was kept.
std::pair<int, std::string> both_truncated(bool host, size_t size, const char* format, ...) {
    char buffer[64];
    // Prefilled so that a zero found later must have been written by the call.
    std::memset(buffer, '#', sizeof buffer);
    va_list args;
    va_start(args, format);
    int n = host ? std::vsnprintf(buffer, size, format, args)
                 : rt::vsnprintf(buffer, size, format, args);
    va_end(args);
    // With size 0 not even a terminator is written, so the buffer is not read as a string.
    return {n, std::string(buffer, size ? std::strlen(buffer) : 0)};
}

TEST(DosRuntimeFormat, TruncatesAndCountsLikeSnprintf) {
    // The full text, abcdef-12, has 9 characters, and that is the count returned at each size.
    // Size 6 keeps "abcde", while 12 and 40 hold it all.
    for (size_t size : {0u, 1u, 5u, 6u, 12u, 40u})
        EXPECT_EQ(both_truncated(false, size, "%s-%d", "abcdef", 12),
                  both_truncated(true, size, "%s-%d", "abcdef", 12))
            << size;
    int count = -1;
    // %n stores the number of characters written so far and prints nothing, hence 2 after "ab".
    // Fixed results are expected here instead of the host's.
    EXPECT_EQ(ours("ab%ncd", &count), "abcd");
    EXPECT_EQ(count, 2);
}

TEST(DosRuntimeHeap, AllocatesFreesAndJoinsBlocks) {
    alignas(8) static uint8_t arena[4096];
    rt::heap_init(arena, arena + sizeof arena);
    // Taken straight after heap_init, so later totals are compared with what the heap itself
    // reports and not with the arena's size.
    const size_t all = rt::heap_free_bytes();
    void* a = rt::heap_alloc(100);
    void* b = rt::heap_alloc(200);
    void* c = rt::heap_alloc(300);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    // Each block is written to its full requested length before anything is freed, so that damage
    // to neighbours could show in the checks below.
    std::memset(a, 0xAA, 100);
    std::memset(b, 0xBB, 200);
    std::memset(c, 0xCC, 300);
    // Blocks never overlap.
    EXPECT_GE(static_cast<uint8_t*>(b), static_cast<uint8_t*>(a) + 100);
    EXPECT_GE(static_cast<uint8_t*>(c), static_cast<uint8_t*>(b) + 200);
    rt::heap_free(b);
    void* d = rt::heap_alloc(150); // fits where b was
    EXPECT_EQ(d, b);
    // Freed out of order of allocation, so blocks must join with free neighbours whichever goes
    // first.
    rt::heap_free(a);
    rt::heap_free(d);
    rt::heap_free(c);
    EXPECT_EQ(rt::heap_free_bytes(), all);
    // Freed neighbours are one block again: the whole arena can be had.
    void* big = rt::heap_alloc(all - 64);
    EXPECT_NE(big, nullptr);
    // big is still held here, so a request for the original total has to fail.
    EXPECT_EQ(rt::heap_alloc(all), nullptr);
    rt::heap_free(big);
    EXPECT_EQ(rt::heap_alloc(0x7FFFFFFF), nullptr);
}

TEST(DosRuntimeHeap, ReallocKeepsTheContents) {
    alignas(8) static uint8_t arena[2048];
    rt::heap_init(arena, arena + sizeof arena);
    auto* p = static_cast<uint8_t*>(rt::heap_alloc(16));
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<uint8_t>(i);
    auto* q = static_cast<uint8_t*>(rt::heap_realloc(p, 500));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(q[i], i);
    // Growing beyond the arena must report failure with null.
    EXPECT_EQ(rt::heap_realloc(q, 100000), nullptr);
}

TEST(DosRuntimeHeap, SurvivesARandomWorkload) {
    static uint8_t arena[65536];
    rt::heap_init(arena, arena + sizeof arena);
    const size_t all = rt::heap_free_bytes();
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::pair<uint8_t*, size_t>> live;
    for (int step = 0; step < 20000; ++step) {
        // About two steps in three allocate, so the arena fills up and heap_alloc is expected to
        // return null at times. Such steps are skipped.
        if (live.empty() || random() % 3 != 0) {
            size_t size = random() % 700;
            auto* p = static_cast<uint8_t*>(rt::heap_alloc(size));
            if (p) {
                // The fill byte follows the number of live blocks, so neighbours usually differ
                // and an overlap shows when the block is checked before its free. Blocks of size 0
                // are neither filled nor read.
                std::memset(p, static_cast<int>(live.size() & 0xFF), size);
                live.emplace_back(p, size);
            }
        } else {
            size_t at = random() % live.size();
            auto [p, size] = live[at];
            for (size_t i = 0; i < size; ++i)
                ASSERT_EQ(p[i], p[0]) << "a block was overwritten";
            rt::heap_free(p);
            live.erase(live.begin() + static_cast<long>(at));
        }
    }
    for (auto [p, size] : live)
        rt::heap_free(p);
    // With every live block returned, the total must be back at its start: nothing lost, nothing
    // counted twice.
    EXPECT_EQ(rt::heap_free_bytes(), all);
}

// order holds the item's original index. The comparison ignores it, which makes the final order of
// equal keys visible.
struct Item {
    int key;
    int order;
};

// Subtracting cannot overflow, as the tests use keys from 0 to 49 only.
int by_key(const void* a, const void* b) {
    return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}

// The C standard leaves the order of equal keys open, so the expected order is whatever the host's
// qsort yields for the same input.
TEST(DosRuntimeSort, OrdersEqualKeysAsTheHostsQsort) {
    alignas(8) static uint8_t arena[1 << 16];
    rt::heap_init(arena, arena + sizeof arena);
    std::mt19937 random(3);
    for (size_t count : {0u, 1u, 2u, 7u, 8u, 9u, 33u, 256u, 1000u}) {
        // With one key all items are equal, so order alone is tested; 50 keys mix ties and real
        // differences.
        for (int keys : {1, 3, 50}) {
            std::vector<Item> items(count);
            for (size_t i = 0; i < count; ++i)
                items[i] = {static_cast<int>(random() % static_cast<unsigned>(keys)),
                            static_cast<int>(i)};
            auto theirs = items;
            rt::qsort(items.data(), count, sizeof(Item), by_key);
            if (count != 0) // an empty vector's data() may be null, which qsort does not take
                std::qsort(theirs.data(), count, sizeof(Item), by_key);
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(items[i].key, theirs[i].key) << count << " " << i;
                ASSERT_EQ(items[i].order, theirs[i].order)
                    << count << " items, " << keys << " keys, at " << i;
            }
        }
    }
}

TEST(DosRuntimeSort, StaysStableWithoutRoomForAMerge) {
    // The 100 items take far more than 64 bytes, so the heap cannot supply a copy of them.
    alignas(8) static uint8_t arena[64];
    rt::heap_init(arena, arena + sizeof arena);
    std::vector<Item> items;
    // The keys cycle through 0, 3, 2, 1, giving 25 items of each.
    for (int i = 0; i < 100; ++i)
        items.push_back({(i * 7) % 4, i});
    rt::qsort(items.data(), items.size(), sizeof(Item), by_key);
    for (size_t i = 1; i < items.size(); ++i) {
        ASSERT_LE(items[i - 1].key, items[i].key);
        if (items[i - 1].key == items[i].key) {
            // Strictly rising original indexes within one key are what stable means, so no host
            // result is needed.
            ASSERT_LT(items[i - 1].order, items[i].order);
        }
    }
}

} // namespace
