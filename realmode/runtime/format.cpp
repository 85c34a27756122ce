#include "rt.h"

namespace rt {
namespace {

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    // -1 means that no precision was given, which differs from 0: "%d" prints 0 as "0", "%.0d"
    // prints it as nothing.
    int precision = -1;
};

// Divides by a base of at most 16 in 16-bit steps, so no 64-bit division
// routine of the compiler's support library is needed.
unsigned divide(uint64_t& value, unsigned base) {
    uint64_t quotient = 0;
    uint32_t rest = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        // The rest is below the base, at most 15, so part fits in 20 bits and part / base in 16,
        // and the quotient pieces never overlap. For 65536 by 10: the piece at shift 16 leaves
        // rest 1, the last gives 65536 / 10 = 6553, rest 6.
        uint32_t part = (rest << 16) | static_cast<uint32_t>((value >> shift) & 0xFFFF);
        quotient |= static_cast<uint64_t>(part / base) << shift;
        rest = part % base;
    }
    value = quotient;
    return rest;
}

// The count covers everything handed to the sink, whether or not the sink had room for it; it
// becomes vformat's result.
struct Out {
    Sink* sink;
    int count = 0;
    void text(const char* s, size_t n) {
        if (n) {
            sink->put(sink, s, n);
            count += static_cast<int>(n);
        }
    }
    // A zero or negative n writes nothing, so callers pass width minus length without checking it.
    void repeat(char c, int n) {
        char block[16];
        for (char& b : block)
            b = c;
        while (n > 0) {
            int part = n < 16 ? n : 16;
            text(block, static_cast<size_t>(part));
            n -= part;
        }
    }
};

// The limit is tested before the byte is read, so "%.3s" may be given three characters with no
// terminating NUL. A negative limit means none.
size_t length_of(const char* s, int limit) {
    size_t n = 0;
    while ((limit < 0 || n < static_cast<size_t>(limit)) && s[n])
        ++n;
    return n;
}

void put_padded(Out& out, const Spec& spec, const char* s, size_t n) {
    int pad = spec.width - static_cast<int>(n);
    if (!spec.left)
        out.repeat(' ', pad);
    out.text(s, n);
    if (spec.left)
        out.repeat(' ', pad);
}

// Lays a number out as spaces, prefix, zeros, digits, spaces. The value is a magnitude; its sign
// comes separately in `negative`.
void put_number(Out& out, Spec spec, uint64_t value, bool negative, unsigned base, bool upper,
                bool pointer) {
    // The longest case is a 64-bit value in octal, 22 digits. They are stored lowest first and
    // written out backwards.
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Noted now, because the loop below divides value down to zero.
    bool was_zero = value == 0;
    while (value)
        digits[n++] = set[divide(value, base)];
    if (spec.precision >= 0)
        spec.zero = false;
    // Zero yields no digits in the loop, so the default precision of 1 supplies its single "0".
    int precision = spec.precision < 0 ? 1 : spec.precision;
    // The octal "#" form is one more leading zero, and only where precision gives none: 8 is "10",
    // n = 2, so precision becomes 3 and prints "010".
    if (spec.alt && base == 8 && precision <= n)
        precision = n + 1;
    char prefix[2];
    int prefix_length = 0;
    if (negative)
        prefix[prefix_length++] = '-';
    else if (spec.plus)
        prefix[prefix_length++] = '+';
    else if (spec.space)
        prefix[prefix_length++] = ' ';
    if (base == 16 && (pointer || (spec.alt && !was_zero))) {
        prefix[0] = '0';
        prefix[1] = upper ? 'X' : 'x';
        prefix_length = 2;
    }
    int zeros = precision > n ? precision - n : 0;
    int body = prefix_length + zeros + n;
    // Zero padding goes between prefix and digits: "%06d" of -42 has body 3, gains 3 zeros and
    // prints "-00042". A left-aligned field ignores the flag.
    if (spec.zero && !spec.left && spec.width > body) {
        zeros += spec.width - body;
        body = spec.width;
    }
    if (!spec.left)
        out.repeat(' ', spec.width - body);
    out.text(prefix, static_cast<size_t>(prefix_length));
    out.repeat('0', zeros);
    for (int i = n - 1; i >= 0; --i)
        out.text(&digits[i], 1);
    if (spec.left)
        out.repeat(' ', spec.width - body);
}

enum class Length { none, hh, h, l, ll, j, z, t };

} // namespace

int vformat(Sink* sink, const char* format, va_list args) {
    Out out{sink};
    const char* p = format;
    while (*p) {
        const char* run = p;
        while (*p && *p != '%')
            ++p;
        out.text(run, static_cast<size_t>(p - run));
        if (!*p)
            break;
        // Kept so that an unknown conversion can be echoed from its '%'.
        const char* start = p++;
        Spec spec;
        for (;; ++p) {
            if (*p == '-')
                spec.left = true;
            else if (*p == '+')
                spec.plus = true;
            else if (*p == ' ')
                spec.space = true;
            else if (*p == '#')
                spec.alt = true;
            else if (*p == '0')
                spec.zero = true;
            else
                break;
        }
        if (*p == '*') {
            spec.width = va_arg(args, int);
            // A negative width argument means left alignment in a field of its absolute size.
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            spec.precision = 0;
            if (*p == '*') {
                spec.precision = va_arg(args, int);
                if (spec.precision < 0)
                    spec.precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec.precision = spec.precision * 10 + (*p++ - '0');
            }
        }
        Length length = Length::none;
        if (*p == 'h') {
            length = p[1] == 'h' ? Length::hh : Length::h;
            p += length == Length::hh ? 2 : 1;
        } else if (*p == 'l') {
            length = p[1] == 'l' ? Length::ll : Length::l;
            p += length == Length::ll ? 2 : 1;
        } else if (*p == 'j' || *p == 'z' || *p == 't') {
            length = *p == 'j' ? Length::j : *p == 'z' ? Length::z : Length::t;
            ++p;
        }
        char conversion = *p;
        // A format that ends inside a conversion leaves p on the NUL, so the outer loop stops;
        // "%5" is then printed as it stands.
        if (conversion)
            ++p;
        switch (conversion) {
        case 'd':
        case 'i': {
            int64_t v;
            switch (length) {
            case Length::hh:
                // Small types arrive promoted to int and are cut back here: 300 under "%hhd"
                // prints 44.
                v = static_cast<signed char>(va_arg(args, int));
                break;
            case Length::h:
                v = static_cast<short>(va_arg(args, int));
                break;
            case Length::l:
                v = va_arg(args, long);
                break;
            case Length::ll:
            case Length::j:
                v = va_arg(args, long long);
                break;
            case Length::z:
            case Length::t:
                v = va_arg(args, ptrdiff_t);
                break;
            default:
                v = va_arg(args, int);
                break;
            }
            // Negated as unsigned, since the lowest int64_t has no positive counterpart.
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            put_number(out, spec, magnitude, v < 0, 10, false, false);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t v;
            switch (length) {
            case Length::hh:
                v = static_cast<unsigned char>(va_arg(args, unsigned));
                break;
            case Length::h:
                v = static_cast<unsigned short>(va_arg(args, unsigned));
                break;
            case Length::l:
                v = va_arg(args, unsigned long);
                break;
            case Length::ll:
            case Length::j:
                v = va_arg(args, unsigned long long);
                break;
            case Length::z:
            case Length::t:
                v = va_arg(args, size_t);
                break;
            default:
                v = va_arg(args, unsigned);
                break;
            }
            // Sign flags apply to signed conversions only.
            spec.plus = spec.space = false;
            unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            put_number(out, spec, v, false, base, conversion == 'X', false);
            break;
        }
        case 'p': {
            const void* v = va_arg(args, const void*);
            if (!v) {
                put_padded(out, spec, "(nil)", 5);
                break;
            }
            spec.precision = -1;
            put_number(out, spec, reinterpret_cast<uintptr_t>(v), false, 16, false, true);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            put_padded(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            // A precision too short for the whole "(null)" prints nothing rather than a fragment.
            if (!s)
                s = spec.precision < 0 || spec.precision >= 6 ? "(null)" : "";
            put_padded(out, spec, s, length_of(s, spec.precision));
            break;
        }
        case 'n':
            *va_arg(args, int*) = out.count;
            break;
        case '%':
            out.text("%", 1);
            break;
        default:
            // Not a conversion: shown as it stands.
            out.text(start, static_cast<size_t>(p - start));
            break;
        }
    }
    return out.count;
}

namespace {

struct BufferSink : Sink {
    char* at;
    size_t room; // characters that still fit before the terminating NUL
};

// Stores what fits and drops the rest without reporting it; Out still counts the dropped
// characters.
void put_in_buffer(Sink* sink, const char* text, size_t length) {
    auto* b = static_cast<BufferSink*>(sink);
    size_t n = length < b->room ? length : b->room;
    for (size_t i = 0; i < n; ++i)
        b->at[i] = text[i];
    b->at += n;
    b->room -= n;
}

} // namespace

// Returns the full length, even when cut short: "hello" with size 4 stores "hel" and a NUL and
// returns 5. With size 0 the buffer is not touched, so it may be null.
int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    BufferSink sink;
    sink.put = put_in_buffer;
    sink.at = buffer;
    sink.room = size ? size - 1 : 0;
    int n = vformat(&sink, format, args);
    if (size)
        *sink.at = '\0';
    return n;
}

} // namespace rt
