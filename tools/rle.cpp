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

// Byte t of entry m: the set bits of m up to bit t.
constexpr auto STARTS_UP_TO = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned t = 0, seen = 0; t < 8; ++t) {
            seen += m >> t & 1;
            table[m] |= uint64_t{seen} << (8 * t);
        }
    return table;
}();

// A run of up to 63 pixels where 64 bytes may be written.
RLE_WITH_AVX2 static void fill64(uint8_t* to, uint8_t v) {
    const __m256i fill = _mm256_set1_epi8(static_cast<char>(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), fill);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), fill);
}

// 32 code bytes at a time: each byte gets the number of pixels it gives (1 a
// literal, 0 a count byte, n the value of a count n) and, by eights, the
// pixels are spread from those numbers with bit deposits and one shuffle.
// Eights with a run longer than 8, more than 16 pixels or the limit in reach
// go a byte at a time.
RLE_WITH_AVX2 static size_t decode_avx2(const uint8_t* codes, size_t length, uint8_t* pixels,
                                        size_t& at, size_t limit, size_t room) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    const __m256i top = _mm256_set1_epi8(static_cast<char>(RLE_COUNT));
    const __m256i one = _mm256_set1_epi8(1), eight = _mm256_set1_epi8(8);
    // Pixel numbers 0-8 to as many low bits.
    const __m256i low_bits = _mm256_setr_epi8(0, 1, 3, 7, 15, 31, 63, 127, -1, 0, 0, 0, 0, 0, 0, 0,
                                              0, 1, 3, 7, 15, 31, 63, 127, -1, 0, 0, 0, 0, 0, 0, 0);
    const __m128i carry_up = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m128i one16 = _mm_set1_epi8(1);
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
    alignas(32) uint8_t counts[32];
    alignas(32) uint64_t group_bits[4], group_pixels[4];
    while (i + 32 <= length && x < limit) {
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
        const uint32_t count = real_counts(high, value_first);
        const uint32_t value = count << 1 | uint32_t{value_first};
        __m256i n = _mm256_blendv_epi8(one, _mm256_sub_epi8(prev, top), bytes_of(value));
        n = _mm256_andnot_si256(bytes_of(count), n);
        const uint32_t long_runs =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(n, eight)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), n);
        // By eights: the pixels' bits, and the number of pixels.
        _mm256_store_si256(reinterpret_cast<__m256i*>(group_bits),
                           _mm256_shuffle_epi8(low_bits, _mm256_min_epu8(n, eight)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(group_pixels),
                           _mm256_sad_epu8(n, _mm256_setzero_si256()));
        for (int g = 0; g < 32; g += 8) {
            const size_t total = group_pixels[g / 8];
            const bool short_runs = (long_runs >> g & 0xFF) == 0;
            if (short_runs && total <= 16 && x + total < limit && x + 16 <= room) {
                // Bit t of starts: pixel t begins a code; the codes' values
                // packed; pixel t takes value (starts up to t) - 1.
                const uint64_t k = group_bits[g / 8];
                uint64_t w;
                std::memcpy(&w, codes + i + g, 8);
                const uint64_t starts = _pext_u64(ONES, k);
                const uint64_t firsts = k & ONES;
                const uint64_t values = _pext_u64(w, (firsts << 8) - firsts);
                __m128i index =
                    _mm_set_epi64x(static_cast<long long>(STARTS_UP_TO[starts >> 8 & 0xFF]),
                                   static_cast<long long>(STARTS_UP_TO[starts & 0xFF]));
                // The second eight also count the first's starts.
                index = _mm_add_epi8(index, _mm_shuffle_epi8(index, carry_up));
                const __m128i out = _mm_shuffle_epi8(
                    _mm_cvtsi64_si128(static_cast<long long>(values)), _mm_sub_epi8(index, one16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), out);
                x += total;
                continue;
            }
            if (x + total < limit && x + total + 64 <= room) {
                // Every byte stores its run, empty or not, over the rest.
                for (int j = g; j < g + 8; ++j) {
                    const __m256i fill = _mm256_set1_epi8(static_cast<char>(codes[i + j]));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x), fill);
                    if (counts[j] > 32)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x + 32), fill);
                    x += counts[j];
                }
                continue;
            }
            for (int j = g; j < g + 8; ++j) {
                size_t run = counts[j];
                if (run == 0)
                    continue;
                const uint8_t v = codes[i + j];
                if (x + run >= limit) { // the last code wanted
                    run = limit - x;
                    std::memset(pixels + x, v, run);
                    at = limit;
                    return i + j + 1;
                }
                if (x + 64 <= room)
                    fill64(pixels + x, v);
                else
                    std::memset(pixels + x, v, run);
                x += run;
            }
        }
        value_first = count >> 31;
        i += 32;
    }
    // The rest a code at a time, from the count whose value is still to come.
    i -= value_first;
    i += decode_words(codes + i, length - i, pixels, x, limit);
    at = x;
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
