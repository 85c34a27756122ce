// What the C++ side needs without a C++ runtime library: the heap through
// new and delete, and the library's error paths, which end the program (the
// kit is built without exceptions).
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
[[noreturn]] void fail(const char* what) {
    fputs(what, stderr);
    fputs("\r\n", stderr);
    abort();
}
} // namespace

void* operator new(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p)
        fail("Out of memory");
    return p;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}

namespace std {
void __throw_bad_alloc() {
    fail("Out of memory");
}
void __throw_bad_array_new_length() {
    fail("Out of memory");
}
void __throw_length_error(const char* what) {
    fail(what);
}
void __throw_logic_error(const char* what) {
    fail(what);
}
void __throw_out_of_range(const char* what) {
    fail(what);
}
void __throw_out_of_range_fmt(const char* what, ...) {
    fail(what);
}
void __throw_invalid_argument(const char* what) {
    fail(what);
}
} // namespace std

extern "C" void __cxa_pure_virtual() {
    fail("Pure virtual call");
}

// A 64-bit count of trailing zeros (std::countr_zero on 64-bit values) in
// 32-bit steps; the compiler's own library is 32-bit-mode code.
extern "C" int __ctzdi2(unsigned long long value) {
    auto low = static_cast<unsigned>(value);
    if (low)
        return __builtin_ctz(low);
    return 32 + __builtin_ctz(static_cast<unsigned>(value >> 32));
}
