// String and memory functions, character classes and strtol. The block
// moves use string instructions with 32-bit addresses (ADDR32), which reach
// past 64 KiB in flat real mode.
#include <cerrno>
#include <climits>
#include <cstddef>

// Declared here rather than through <cstring> and <cctype>, whose C++ forms
// add const overloads that the C definitions would clash with.

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    void* d = to;
    // The instruction moves EDI and ESI forward and counts ECX down to zero, so all three are
    // read-write operands, and `to` is copied to d first to survive as the return value. Bytes go
    // upwards only while the direction flag is clear.
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n);
void* memmove(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    // A forward copy works when the target starts below the source or past its end. Otherwise it
    // would overwrite source bytes before reading them: with s at 100, d at 104 and n 10, writing
    // 104 destroys the fifth byte. With n of 0 one of the two tests holds, so n - 1 below cannot
    // wrap.
    if (d <= s || d >= s + n)
        return memcpy(to, from, n);
    d += n - 1;
    s += n - 1;
    // The copy runs from the last byte down. The flag must be cleared again, because compiled code
    // and the other block moves here expect it clear.
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) {
    void* d = to;
    // STOSB stores AL, so only the low byte of value counts.
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

// c is cut to a byte before comparing, so -1 finds 0xFF.
void* memchr(const void* s, int c, size_t n) {
    const auto* p = static_cast<const unsigned char*>(s);
    for (size_t i = 0; i < n; ++i)
        if (p[i] == static_cast<unsigned char>(c))
            return const_cast<unsigned char*>(p + i);
    return nullptr;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    // Testing *a is enough: if b ends first, its zero differs from *a and stops the loop.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b || !*a)
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    }
    return 0;
}

char* strcpy(char* to, const char* from) {
    char* d = to;
    while ((*d++ = *from++))
        ;
    return to;
}

char* strncpy(char* to, const char* from, size_t n) {
    size_t i = 0;
    for (; i < n && from[i]; ++i)
        to[i] = from[i];
    // Pads the rest with zeros: "abc" with n of 5 gets two. With n of 3 there is no room left and
    // the result has no terminator.
    for (; i < n; ++i)
        to[i] = '\0';
    return to;
}

char* strcat(char* to, const char* from) {
    strcpy(to + strlen(to), from);
    return to;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        // Compared before the end test, so that searching for 0 finds the terminator.
        if (*s == static_cast<char>(c))
            return const_cast<char*>(s);
        if (!*s)
            return nullptr;
    }
}

char* strrchr(const char* s, int c) {
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == static_cast<char>(c))
            found = s;
        if (!*s)
            return const_cast<char*>(found);
    }
}

char* strstr(const char* haystack, const char* needle) {
    size_t n = strlen(needle);
    for (; *haystack; ++haystack)
        if (strncmp(haystack, needle, n) == 0)
            return const_cast<char*>(haystack);
    // Reached at the end of haystack. An empty needle gets this far only if haystack is empty too,
    // and it still counts as found.
    return n == 0 ? const_cast<char*>(haystack) : nullptr;
}

int toupper(int c) noexcept {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
int tolower(int c) noexcept {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
int isdigit(int c) noexcept {
    return c >= '0' && c <= '9';
}
int isspace(int c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
int isalpha(int c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int isalnum(int c) noexcept {
    return isalpha(c) || isdigit(c);
}
int isxdigit(int c) noexcept {
    return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int isupper(int c) noexcept {
    return c >= 'A' && c <= 'Z';
}
int islower(int c) noexcept {
    return c >= 'a' && c <= 'z';
}
int isprint(int c) noexcept {
    return c >= 0x20 && c < 0x7F;
}

long strtol(const char* text, char** end, int base) noexcept {
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix counts only if a hex digit follows it. "0x1F" with base 0 gives 31, but "0xg"
    // reads as the number 0 and ends at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    unsigned long value = 0;
    bool overflow = false, any = false;
    // The largest magnitude allowed. The negative side reaches one further, and unsigned
    // arithmetic can hold it where negating LONG_MIN could not.
    const unsigned long limit = negative ? 0UL - static_cast<unsigned long>(LONG_MIN) : LONG_MAX;
    for (;; ++p) {
        int digit;
        if (isdigit(static_cast<unsigned char>(*p)))
            digit = *p - '0';
        else if (isalpha(static_cast<unsigned char>(*p)))
            digit = tolower(*p) - 'a' + 10;
        else
            break;
        if (digit >= base)
            break;
        any = true;
        // Tested before multiplying, so value never wraps. For a 32-bit long, base 10 and digit 8,
        // the bound is 214748363, so 214748364 followed by 8 overflows while 7 still fits. The
        // loop keeps reading digits after an overflow, so that end lands behind the whole number.
        if (value > (limit - static_cast<unsigned long>(digit)) / static_cast<unsigned long>(base))
            overflow = true;
        else
            value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    // Without a single digit, end goes back to the very start, before skipped spaces and sign.
    if (end)
        *end = const_cast<char*>(any ? p : text);
    if (overflow) {
        errno = ERANGE;
        return negative ? LONG_MIN : LONG_MAX;
    }
    return negative ? static_cast<long>(0UL - value) : static_cast<long>(value);
}

int atoi(const char* text) noexcept {
    return static_cast<int>(strtol(text, nullptr, 10));
}

int abs(int v) noexcept {
    return v < 0 ? -v : v;
}

} // extern "C"
