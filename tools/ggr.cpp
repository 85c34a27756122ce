#include "ggr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

const uint8_t GGR_MAGIC[GGR_HEADER_SIZE] = {'V', 'o', 'r', 'n', 'a', ' ', 't', 'e', 'a',  'm',
                                            ' ', 'P', 'i', 'c', 't', 'u', 'r', 'e', ' ',  'f',
                                            'i', 'l', 'e', ' ', 'v', '1', '.', '0', 0x1A, 0x00};

bool ggr_decode(FILE* f, uint8_t* picture) {
    std::memset(picture, 0, PIC_SIZE);
    if (fseek(f, static_cast<long>(GGR_HEADER_SIZE), SEEK_SET) != 0)
        return false; // a stream that cannot be placed cannot be decoded
    // A count byte at the end of a block is carried over to the next one.
    uint8_t block[16384 + 1];
    size_t carried = 0;
    size_t at = 0;
    while (at < PIC_SIZE) {
        size_t got = fread(block + carried, 1, sizeof block - carried, f);
        if (got == 0)
            return ferror(f) == 0;
        size_t length = carried + got;
        size_t used = rle_decode(block, length, picture, at, PIC_SIZE);
        carried = length - used; // 0 or 1
        if (carried)
            block[0] = block[used];
    }
    return true;
}

namespace {

constexpr int END_WORDS = PIC_WIDTH / 64;

// Bit k of ends[k / 64]: pixel k of the row ends a run, as it differs from
// pixel k + 1 or is the row's last.
void find_run_ends(const uint8_t* row, uint64_t* ends) {
    constexpr int LAST = PIC_WIDTH - 1;
#if defined(__SSE2__)
    for (int w = 0; w < PIC_WIDTH / 64; ++w) {
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const uint8_t* p = row + 64 * w + 16 * k;
            __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // The row's last 16 pixels take their right neighbours from
            // themselves: nothing is read past the row.
            __m128i next = p + 16 < row + PIC_WIDTH
                               ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1))
                               : _mm_srli_si128(here, 1);
            unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
            mask |= static_cast<uint64_t>(~same & 0xFFFFu) << (16 * k);
        }
        ends[w] = mask;
    }
#else
    for (int w = 0; w < PIC_WIDTH / 64; ++w)
        ends[w] = 0;
    for (int x = 0; x < LAST; ++x)
        if (row[x] != row[x + 1])
            ends[x / 64] |= uint64_t{1} << (x % 64);
#endif
    ends[LAST / 64] |= uint64_t{1} << (LAST % 64);
}

// Sixteen pixels that are each a run of one, all below or all at least
// 0xC0, coded at once: copied as literals, or each as C1 and its value.
// False (nothing written) for a mix.
bool code_singles(const uint8_t* pixels, uint8_t*& out) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(v, _mm_add_epi8(v, v))));
    if (high == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        out += 16;
        return true;
    }
    if (high == 0xFFFF) {
        __m128i one = _mm_set1_epi8(static_cast<char>(RLE_COUNT | 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(one, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(one, v));
        out += 32;
        return true;
    }
#else
    (void)pixels;
    (void)out;
#endif
    return false;
}

// The runs of a row that end in the 16 pixels from `chunk` (bit k of `m`:
// pixel chunk + k ends one), a run at a time; `start` is that of the run
// being counted.
void code_runs(const uint8_t* row, int chunk, uint64_t m, int& start, uint8_t*& out) {
    for (; m != 0; m &= m - 1) {
        int end = chunk + std::countr_zero(m);
        int n = end + 1 - start;
        uint8_t v = row[start];
        start = end + 1;
        for (; n > RLE_MAX_RUN; n -= RLE_MAX_RUN) {
            out[0] = RLE_COUNT | RLE_MAX_RUN;
            out[1] = v;
            out += 2;
        }
        // Branch-free: a literal's second byte is overwritten by the next
        // code, and lies inside the area because a stream with a literal is
        // shorter than the longest one.
        bool coded = n >= 2 || v >= RLE_COUNT;
        out[0] = coded ? static_cast<uint8_t>(RLE_COUNT | n) : v;
        out[1] = v;
        out += 1 + coded;
    }
}

// The run ends of a row are found first, a vector of pixels at a time; each
// run is then one code (or more, past 63 pixels) with no search of its own,
// and sixteen single pixels in a row go at once.
size_t encode_words(const uint8_t* picture, uint8_t* stream) {
    uint8_t* out = stream;
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        const uint8_t* row = picture + static_cast<size_t>(y) * PIC_WIDTH;
        uint64_t ends[END_WORDS];
        find_run_ends(row, ends);
        int start = 0; // of the run being counted
        for (int chunk = 0; chunk < PIC_WIDTH; chunk += 16) {
            uint64_t m = ends[chunk / 64] >> (chunk % 64) & 0xFFFF;
            if (m == 0xFFFF && start == chunk && code_singles(row + chunk, out)) {
                start = chunk + 16;
                continue;
            }
            code_runs(row, chunk, m, start, out);
        }
    }
    return static_cast<size_t>(out - stream);
}

#if defined(__x86_64__)

// Entry m: the indices of the set bits of m, in order.
constexpr auto SET_BITS = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0, at = 0; k < 8; ++k)
            if (m >> k & 1)
                table[m] |= uint64_t{k} << (8 * at++);
    return table;
}();

// Stores the bytes of v that `keep` marks, packed, eight at a time.
RLE_WITH_AVX2 inline void store_kept(__m128i v, unsigned keep, uint8_t*& out) {
    const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
    const __m128i index =
        _mm_set_epi64x(static_cast<long long>(SET_BITS[hi] + 0x0808080808080808ull),
                       static_cast<long long>(SET_BITS[lo]));
    const __m128i packed = _mm_shuffle_epi8(v, index);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += std::popcount(lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(packed, packed));
    out += std::popcount(hi);
}

// Sixteen pixels at once: every pixel gets the length of its run so far
// (a running maximum of run starts) and becomes a count and a value; the
// bytes of the codes that end runs are then packed out by shuffles. Runs
// longer than 63 go a run at a time.
RLE_WITH_AVX2 size_t encode_avx2(const uint8_t* picture, uint8_t* stream) {
    uint8_t* out = stream;
    // Pixel positions biased by 64: a run start carried in from before the
    // 16 stays positive.
    const __m128i place =
        _mm_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79);
    const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i one = _mm_set1_epi8(1), top = _mm_set1_epi8(static_cast<char>(RLE_COUNT));
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        const uint8_t* row = picture + static_cast<size_t>(y) * PIC_WIDTH;
        uint64_t ends[END_WORDS];
        find_run_ends(row, ends);
        int start = 0; // of the run being counted
        for (int chunk = 0; chunk < PIC_WIDTH; chunk += 16) {
            const unsigned m = static_cast<unsigned>(ends[chunk / 64] >> (chunk % 64) & 0xFFFF);
            if (m == 0)
                continue; // the run goes on
            if (m == 0xFFFF && start == chunk && code_singles(row + chunk, out)) {
                start = chunk + 16;
                continue;
            }
            if (chunk + std::countr_zero(m) + 1 - start > RLE_MAX_RUN) {
                int from = start;
                code_runs(row, chunk, m, from, out);
                start = from;
                continue;
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + chunk));
            const unsigned starts = (m << 1 | unsigned{start == chunk}) & 0xFFFF;
            const __m128i is_start = _mm_cmpeq_epi8(
                _mm_and_si128(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(starts)), spread),
                              bit),
                bit);
            __m128i from =
                _mm_max_epu8(_mm_and_si128(is_start, place), _mm_cvtsi32_si128(start - chunk + 64));
            from = _mm_max_epu8(from, _mm_slli_si128(from, 1));
            from = _mm_max_epu8(from, _mm_slli_si128(from, 2));
            from = _mm_max_epu8(from, _mm_slli_si128(from, 4));
            from = _mm_max_epu8(from, _mm_slli_si128(from, 8));
            const __m128i n = _mm_add_epi8(_mm_sub_epi8(place, from), one);
            // A run of one below 0xC0 is its value alone.
            const __m128i coded =
                _mm_or_si128(_mm_cmpgt_epi8(n, one), _mm_and_si128(v, _mm_add_epi8(v, v)));
            const unsigned counted = m & static_cast<unsigned>(_mm_movemask_epi8(coded));
            const __m128i count = _mm_or_si128(n, top);
            const unsigned keep = _pdep_u32(m, 0xAAAAAAAAu) | _pdep_u32(counted, 0x55555555u);
            store_kept(_mm_unpacklo_epi8(count, v), keep & 0xFFFF, out);
            store_kept(_mm_unpackhi_epi8(count, v), keep >> 16, out);
            start = chunk + 16 - std::countl_zero(m << 16);
        }
    }
    return static_cast<size_t>(out - stream);
}

#endif

} // namespace

size_t ggr_encode(const uint8_t* picture, uint8_t* stream) {
#if defined(__x86_64__)
    if (rle_level() == RLE_AVX2)
        return encode_avx2(picture, stream);
#endif
    return encode_words(picture, stream);
}
