#include "ggr.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

} // namespace

// The run ends of a row are found first, a vector of pixels at a time; each
// run is then one code (or more, past 63 pixels) with no search of its own,
// and sixteen single pixels in a row go at once.
size_t ggr_encode(const uint8_t* picture, uint8_t* stream) {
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
                // Branch-free: a literal's second byte is overwritten by the
                // next code, and lies inside the area because a stream with
                // a literal is shorter than the longest one.
                bool coded = n >= 2 || v >= RLE_COUNT;
                out[0] = coded ? static_cast<uint8_t>(RLE_COUNT | n) : v;
                out[1] = v;
                out += 1 + coded;
            }
        }
    }
    return static_cast<size_t>(out - stream);
}
