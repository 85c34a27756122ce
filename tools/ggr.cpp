#include "ggr.h"

#include <algorithm>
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

// Byte k: all ones where pixel k of the 32 from p equals pixel k + 1.
RLE_WITH_AVX2 inline __m256i same_as_next(const uint8_t* p) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return _mm256_cmpeq_epi8(here, next);
}

// Thirty-two pixels at once, with no branch on the runs they hold but a
// rare one for cuts. Bit k of `m`: pixel k ends a run; byte k of `same`: all
// ones where pixel k equals the one before (for pixel 0 only when the pixel
// before ends no run); `before`: the ends of the 64 pixels before them as
// coded, one in the last 63 at least, and afterwards those of the 64 up to
// their end. A run that reaches 63 pixels is cut there, at most once in 32
// pixels. Every pixel gets the length of its run so far (a running maximum
// of run starts) and becomes a count and a value; of these 64 bytes, those
// of the codes that end runs are packed out sixteen at a time by a shuffle
// whose indices come from one bit extract.
RLE_WITH_AVX2 inline void code_32(const uint8_t* pixels, uint32_t m, __m256i same, uint64_t& before,
                                  uint8_t*& out) {
    // Pixel positions biased by 64: the start of a run carried in from up to
    // 62 pixels before stays positive.
    const __m256i place =
        _mm256_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82,
                         83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95);
    // A count byte is 0xC0 plus the place after the pixel less its run's start.
    const __m256i count_base =
        _mm256_add_epi8(place, _mm256_set1_epi8(static_cast<char>(RLE_COUNT + 1)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);

    // The last end before these pixels is `back` pixels back (1-63; the 1
    // changes nothing but spares the compiler a test for zero). The cut is
    // a branch: foreseen as not taken, it keeps `before` out of the chain
    // from one 32 to the next.
    const int back = std::countl_zero(before | 1) + 1;
    const int cut = RLE_MAX_RUN - back;
    if (cut < std::countr_zero(m)) {
        m |= uint32_t{1} << cut;
        same = _mm256_andnot_si256(
            _mm256_cmpeq_epi8(place, _mm256_set1_epi8(static_cast<char>(65 + cut))), same);
    }
    const uint32_t starts = m << 1 | static_cast<uint32_t>(before >> 63);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    // The first pixel's run start comes from `back` alone.
    __m256i from = _mm256_max_epu8(_mm256_andnot_si256(same, place),
                                   _mm256_zextsi128_si256(_mm_cvtsi32_si128(65 - back)));
    from = _mm256_max_epu8(from, _mm256_slli_si256(from, 1));
    from = _mm256_max_epu8(from, _mm256_slli_si256(from, 2));
    from = _mm256_max_epu8(from, _mm256_slli_si256(from, 4));
    from = _mm256_max_epu8(from, _mm256_slli_si256(from, 8));
    const __m256i low_last = _mm256_shuffle_epi8(from, _mm256_set1_epi8(15));
    from = _mm256_max_epu8(from, _mm256_permute2x128_si256(low_last, low_last, 0x08));
    const __m256i count = _mm256_sub_epi8(count_base, from);
    // A run of one below 0xC0 is its value alone.
    const uint32_t high =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(v, _mm256_add_epi8(v, v))));
    const uint32_t coded = m & (~starts | high);
    // Bit 2k: the count of pixel k is kept; bit 2k + 1: its value.
    const uint64_t keep =
        _pdep_u64(m, 0xAAAAAAAAAAAAAAAAull) | _pdep_u64(coded, 0x5555555555555555ull);
    // The positions of the kept bytes of each sixteen, a nibble each.
    uint64_t index[4];
    for (int g = 0; g < 4; ++g) {
        const uint64_t bits = _pdep_u64(keep >> 16 * g, 0x1111111111111111ull);
        index[g] = _pext_u64(0xFEDCBA9876543210ull, bits * 0xF);
    }
    const __m256i packed =
        _mm256_setr_epi64x(static_cast<long long>(index[0]), static_cast<long long>(index[1]),
                           static_cast<long long>(index[2]), static_cast<long long>(index[3]));
    const __m256i shifted = _mm256_srli_epi16(packed, 4);
    // Pixels 0-7 | 16-23, and 8-15 | 24-31.
    const __m256i codes_a =
        _mm256_shuffle_epi8(_mm256_unpacklo_epi8(count, v),
                            _mm256_and_si256(_mm256_unpacklo_epi8(packed, shifted), nibble));
    const __m256i codes_b =
        _mm256_shuffle_epi8(_mm256_unpackhi_epi8(count, v),
                            _mm256_and_si256(_mm256_unpackhi_epi8(packed, shifted), nibble));
    // Each store's bytes past its codes are overwritten by the next; none
    // passes the buffer, as 16 bytes are at most those of 8 pixels.
    const int at1 = std::popcount(keep & 0xFFFF);
    const int at2 = std::popcount(keep & 0xFFFFFFFF);
    const int at3 = std::popcount(keep & 0xFFFFFFFFFFFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(codes_a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at1), _mm256_castsi256_si128(codes_b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at2), _mm256_extracti128_si256(codes_a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at3), _mm256_extracti128_si256(codes_b, 1));
    out += std::popcount(keep);
    before = uint64_t{m} << 32 | before >> 32;
}

RLE_WITH_AVX2 size_t encode_avx2(const uint8_t* picture, uint8_t* stream) {
    uint8_t* out = stream;
    for (int y = 0; y < PIC_HEIGHT; ++y) {
        const uint8_t* row = picture + static_cast<size_t>(y) * PIC_WIDTH;
        uint64_t before = uint64_t{1} << 63; // the pixel before the row ends a run
        constexpr int LAST = PIC_WIDTH - 32;
        // The first 32 take the pixel before each from the comparison with the next.
        const __m256i same_next = same_as_next(row);
        const __m256i same_first = _mm256_alignr_epi8(
            same_next, _mm256_permute2x128_si256(same_next, same_next, 0x08), 15);
        code_32(row, ~static_cast<uint32_t>(_mm256_movemask_epi8(same_next)), same_first, before,
                out);
        for (int x = 32; x < LAST; x += 32)
            code_32(row + x, ~static_cast<uint32_t>(_mm256_movemask_epi8(same_as_next(row + x))),
                    same_as_next(row + x - 1), before, out);
        // The last 32 are compared a pixel early, so nothing is read past
        // the row; its last pixel ends a run.
        const __m256i same_early = same_as_next(row + LAST - 1);
        code_32(row + LAST,
                ~static_cast<uint32_t>(_mm256_movemask_epi8(same_early)) >> 1 | uint32_t{1} << 31,
                same_early, before, out);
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
