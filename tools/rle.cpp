#include "rle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// The C library's own CPU survey, no CPUID of ours; its header is C that
// only GCC takes as C++.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

// The literal scan finds the first count byte of a word by its lowest set bit.
static_assert(std::endian::native == std::endian::little, "the literal scan needs little-endian");

constexpr uint8_t ONE = RLE_COUNT | 1;

// Bytes 1, 3, 5 and 7 of a word, packed into its low four bytes.
static uint64_t gather_odd_bytes(uint64_t w) {
    w = w >> 8 & 0x00FF00FF00FF00FFull;
    w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
    return (w | w >> 16) & 0xFFFFFFFFull;
}

// When the 16 codes are eight runs of one pixel, stores their eight values.
static bool eight_runs_of_one(const uint8_t* codes, uint8_t* pixels) {
    uint64_t lo, hi;
    std::memcpy(&lo, codes, 8);
    std::memcpy(&hi, codes + 8, 8);
    constexpr uint64_t EVEN = 0x00FF00FF00FF00FFull;
    constexpr uint64_t RUNS_OF_ONE = ONE * 0x0001000100010001ull;
    if ((lo & EVEN) != RUNS_OF_ONE || (hi & EVEN) != RUNS_OF_ONE)
        return false;
    uint64_t values = gather_odd_bytes(lo) | gather_odd_bytes(hi) << 32;
    std::memcpy(pixels, &values, 8);
    return true;
}

// A code at a time, literals a word at a time. Leaves the pixels from the
// final `x` up to 64 past it (never past `limit`) cleared.
static size_t decode_words(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at,
                           size_t limit) {
    size_t i = 0, x = at;
    // Codes that start with runs of one pixel (a picture of isolated pixels
    // of 0xC0 and up is all such runs) go eight runs at a time while they
    // last. Checked once a call: in the loop below the check costs more than
    // it saves on most pictures.
    while (i + 16 <= length && x + 8 <= limit && eight_runs_of_one(codes + i, pixels + x)) {
        i += 16;
        x += 8;
    }
    while (x < limit && i < length) {
        uint8_t b = codes[i];
        if (b < RLE_COUNT) {
            if (i + 8 > length || x + 8 > limit) {
                pixels[x++] = b;
                ++i;
                continue;
            }
            // Eight bytes at once; those up to the first count byte (a byte
            // with both top bits set) are literals, at least this one.
            uint64_t word;
            std::memcpy(&word, codes + i, 8);
            std::memcpy(pixels + x, &word, 8);
            uint64_t counts = word & (word << 1) & 0x8080808080808080ull;
            size_t literals = counts ? static_cast<size_t>(std::countr_zero(counts)) / 8 : 8;
            i += literals;
            x += literals;
            continue;
        }
        if (i + 1 == length)
            break;
        size_t n = std::min(static_cast<size_t>(b - RLE_COUNT), limit - x);
        uint8_t v = codes[i + 1];
        if (x + 64 <= limit) { // a whole 64-byte store beats a short memset
            uint64_t fill = v * 0x0101010101010101ull;
            std::memcpy(pixels + x, &fill, 8);
            if (n > 8)
                for (int k = 1; k < 8; ++k)
                    std::memcpy(pixels + x + 8 * k, &fill, 8);
        } else {
            std::memset(pixels + x, v, n);
        }
        x += n;
        i += 2;
    }
    // The wide stores may have reached up to 63 bytes past the last pixel.
    std::memset(pixels + x, 0, std::min<size_t>(64, limit - x));
    at = x;
    return i;
}

#if defined(__x86_64__)

// Bit j: byte j of the 32 is a count byte of the stream, not a value that
// happens to be 0xC0 or more. `c` has the bytes of 0xC0 and up; `value_first`
// says the first byte is the value of a count that ended the last block. In
// a row of such bytes the first is a count (the byte before it ends a code),
// so the counts are every other byte of each row from its start: the rows
// that start on an even bit are told from the rest by one carry-free add.
RLE_WITH_AVX2 static uint32_t real_counts(uint32_t c, bool value_first) {
    constexpr uint64_t EVEN = 0x55555555, ODD = 0xAAAAAAAA;
    const uint64_t cc = c & ~uint64_t{value_first};
    const uint64_t starts = cc & ~(cc << 1);
    const uint64_t even_rows = cc & ~(cc + (starts & EVEN));
    return static_cast<uint32_t>((even_rows & EVEN) | (cc & ~even_rows & ODD));
}

// Byte j all ones when bit j of the mask is set.
RLE_WITH_AVX2 static __m256i bytes_of(uint32_t mask) {
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<int>(mask)),
        _mm256_setr_epi64x(0, 0x0101010101010101ll, 0x0202020202020202ll, 0x0303030303030303ll));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// A run of up to 63 pixels where 64 bytes may be written.
RLE_WITH_AVX2 static void fill64(uint8_t* to, uint8_t v) {
    const __m256i fill = _mm256_set1_epi8(static_cast<char>(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), fill);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), fill);
}

// Four code bytes whose fields (see decode_avx2) are 0-8 pixels each, keyed
// by the fields in base 9 from the first: which of the four each of the
// pixels takes, for fours of up to 16 pixels. (Some 200 entries are in use
// on a picture, a few KB of the cache.)
constexpr int QUAD_KEYS = 9 * 9 * 9 * 9;
struct QuadSpread {
    alignas(16) uint8_t from[16];
};
constexpr auto QUAD_SPREADS = [] {
    std::array<QuadSpread, QUAD_KEYS> table{};
    for (int key = 0; key < QUAD_KEYS; ++key)
        for (int j = 0, p = 0, rest = key; j < 4; ++j, rest /= 9)
            for (int n = rest % 9; n > 0 && p < 16; --n)
                table[key].from[p++] = static_cast<uint8_t>(j);
    return table;
}();

// The pixels of four code bytes, the fourth of the 16 in `half`, by
// their entry of the table.
template <int FOURTH>
RLE_WITH_AVX2 static void spread_four(__m128i half, const uint8_t* spread, uint8_t* to) {
    const __m128i four = _mm_shuffle_epi32(half, FOURTH * 0x55);
    const __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(spread));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(four, from));
}

// The code bytes of a block up to the one whose field reaches `wanted`
// pixels, and the value byte behind it when that is a count byte.
[[gnu::noinline, gnu::cold]] static size_t block_used(const uint8_t* fields, const uint32_t* ends,
                                                      uint32_t count, size_t wanted) {
    int q = 0;
    while (ends[q + 1] < wanted)
        ++q;
    size_t end = ends[q];
    for (int j = 4 * q;; ++j) {
        end += fields[j];
        if (end >= wanted)
            return static_cast<size_t>(j + 1) + (count >> j & 1);
    }
}

// 32 code bytes at a time. Each byte gets a field of pixels: a literal 1, a
// count byte the part of its run past 8, the value byte the rest (up to 8);
// a count byte takes the value of the byte behind it. Fours of fields of up
// to 8 pixels, 16 in all, are spread by one shuffle from a table, other
// fours a field at a time. The block that reaches the limit is spread all
// the same (past the limit is room) and then cut at its code.
RLE_WITH_AVX2 static size_t decode_avx2(const uint8_t* codes, size_t length, uint8_t* pixels,
                                        size_t& at, size_t limit, size_t room) {
    const __m256i top = _mm256_set1_epi8(static_cast<char>(RLE_COUNT));
    const __m256i one = _mm256_set1_epi8(1), eight = _mm256_set1_epi8(8);
    const __m256i past_eight = _mm256_set1_epi8(static_cast<char>(RLE_COUNT + 8));
    const __m256i by_nine = _mm256_set1_epi16(1 | 9 << 8);
    const __m256i by_81 = _mm256_set1_epi32(1 | 81 << 16);
    const __m256i sixteen = _mm256_set1_epi32(16);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const auto* spreads = reinterpret_cast<const uint8_t*>(QUAD_SPREADS.data());
    size_t i = 0, x = at;
    // Runs of one pixel each (the longest stream) are cheaper by sixteens.
    const __m256i run_of_one = _mm256_set1_epi16(ONE);
    const __m256i odd_bytes =
        _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1, 1, 3, 5, 7, 9,
                         11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    while (i + 32 <= length && x + 16 <= limit) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i));
        const __m256i lows = _mm256_and_si256(b, _mm256_set1_epi16(0xFF));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(lows, run_of_one)) != -1)
            break;
        const __m256i values = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(b, odd_bytes), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), _mm256_castsi256_si128(values));
        i += 32;
        x += 16;
    }
    while (i + 16 <= length && x + 8 <= limit && eight_runs_of_one(codes + i, pixels + x)) {
        i += 16;
        x += 8;
    }
    bool value_first = false;
    size_t carried = 0; // pixels of the count byte that ended the last block
    alignas(32) uint8_t fields[32], sources[32];
    alignas(32) uint32_t keys[8];
    uint32_t ends[9] = {}; // the fours' ends, from the start of the block
    // The value byte of the last count byte is read too.
    while (i + 33 <= length && x < limit) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i));
        // The byte before each; before the first, whatever: it is no value.
        const __m256i prev =
            i > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i - 1))
                  : _mm256_alignr_epi8(b, _mm256_permute2x128_si256(b, b, 0x08), 15);
        const uint32_t high =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(b, _mm256_add_epi8(b, b))));
        if ((high | uint32_t{value_first}) == 0 && x + 32 < limit && x + 32 <= room) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x), b); // all literals
            x += 32;
            i += 32;
            continue;
        }
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i + 1));
        const uint32_t count = real_counts(high, value_first);
        const uint32_t value = count << 1 | uint32_t{value_first};
        const __m256i is_count = bytes_of(count);
        const __m256i head = _mm256_min_epu8(_mm256_sub_epi8(prev, top), eight);
        __m256i field = _mm256_blendv_epi8(one, head, bytes_of(value));
        field = _mm256_blendv_epi8(field, _mm256_subs_epu8(b, past_eight), is_count);
        _mm256_store_si256(reinterpret_cast<__m256i*>(fields), field);
        const __m256i source = _mm256_blendv_epi8(b, next, is_count);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sources), source);
        // Keys times 16: byte offsets into the table (where it is used).
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(keys),
            _mm256_slli_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(field, by_nine), by_81), 4));
        // The fours' pixels, summed up to each.
        const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(field, one), ones16);
        __m256i end = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 4));
        end = _mm256_add_epi32(end, _mm256_slli_si256(end, 8));
        end = _mm256_add_epi32(
            end, _mm256_shuffle_epi32(_mm256_permute2x128_si256(end, end, 0x08), 0xFF));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ends + 1), end);
        // Read back a word at a time from memory, not taken out of the
        // vectors (two instructions each).
        asm("" ::: "memory");
        const size_t total = ends[8];
        if (x + total + 64 > room)
            break;
        // Fours with a field past 8 pixels or more than 16 in all.
        const __m256i all_short =
            _mm256_cmpeq_epi32(_mm256_cmpgt_epi8(field, eight), _mm256_setzero_si256());
        const __m256i too_many = _mm256_cmpgt_epi32(sums, sixteen);
        const uint32_t wide =
            (~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(all_short))) & 0xFF) |
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(too_many)));
        uint8_t* to = pixels + x;
        const __m128i low_half = _mm256_castsi256_si128(source);
        const __m128i high_half = _mm256_extracti128_si256(source, 1);
        if (wide == 0) {
            spread_four<0>(low_half, spreads + keys[0], to);
            spread_four<1>(low_half, spreads + keys[1], to + ends[1]);
            spread_four<2>(low_half, spreads + keys[2], to + ends[2]);
            spread_four<3>(low_half, spreads + keys[3], to + ends[3]);
            spread_four<0>(high_half, spreads + keys[4], to + ends[4]);
            spread_four<1>(high_half, spreads + keys[5], to + ends[5]);
            spread_four<2>(high_half, spreads + keys[6], to + ends[6]);
            spread_four<3>(high_half, spreads + keys[7], to + ends[7]);
        } else {
            for (int q = 0; q < 8; ++q) {
                if ((wide >> q & 1) == 0) {
                    const __m128i four = _mm_castps_si128(
                        _mm_broadcast_ss(reinterpret_cast<const float*>(sources + 4 * q)));
                    spread_four<0>(four, spreads + keys[q], to + ends[q]);
                    continue;
                }
                // Every field stores its run, empty or not, over the rest.
                uint8_t* run = to + ends[q];
                for (int j = 4 * q; j < 4 * q + 4; ++j) {
                    fill64(run, sources[j]);
                    run += fields[j];
                }
            }
        }
        if (x + total >= limit) [[unlikely]] {
            at = limit;
            return i + block_used(fields, ends, count, limit - x);
        }
        x += total;
        value_first = count >> 31;
        carried = value_first ? fields[31] : 0;
        i += 32;
    }
    // The rest a code at a time, from the count whose value is still to come
    // (its pixels past 8 come again).
    i -= value_first;
    size_t rest_at = x - carried; // apart: x, its address never taken, stays in a register
    i += decode_words(codes + i, length - i, pixels, rest_at, limit);
    at = rest_at;
    return i;
}

#endif

static RleLevel level = rle_best_level();

RleLevel rle_best_level() {
#if defined(__x86_64__) && defined(CPU_FEATURE_ACTIVE)
    // CPUID is slow in a virtual machine; the C library has asked already.
    if (CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI2))
        return RLE_AVX2;
#elif defined(__x86_64__)
    __builtin_cpu_init(); // this may run before the constructors that set it up
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
        return RLE_AVX2;
#endif
    return RLE_WORDS;
}

RleLevel rle_level() {
    return level;
}

void rle_force_level(RleLevel forced) {
    level = std::min(forced, rle_best_level());
}

size_t rle_decode(const uint8_t* codes, size_t length, uint8_t* pixels, size_t& at, size_t limit,
                  size_t room) {
#if defined(__x86_64__)
    if (level == RLE_AVX2)
        return decode_avx2(codes, length, pixels, at, limit, room);
#endif
    (void)room;
    return decode_words(codes, length, pixels, at, limit);
}
