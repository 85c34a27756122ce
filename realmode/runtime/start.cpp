// From the start-up stub to main and from exit back to DOS.
#include "dos.h"
#include "rt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv);

extern "C" {
// The linker script's bounds.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern uint8_t __heap_start[];
// Unlike __heap_start, whose address is the bound, this variable holds the bound as its value.
extern uint32_t __dos_heap_end;  // set by the start-up stub
extern const uint8_t __psp[256]; // the program segment prefix, at offset 0
void* __dso_handle = &__dso_handle;
}

namespace {

constexpr int kExitHandlers = 32;
struct ExitHandler {
    void (*function)(void*);
    void* argument;
};
ExitHandler exit_handlers[kExitHandlers];
int exit_handler_count = 0;
bool mouse_handler = false;

char command_tail[128];
constexpr int kMaxArgs = 64;
// The extra entry keeps room for the closing null pointer when all 64 arguments are taken.
char* arguments[kMaxArgs + 1];
char program_name[80];

// argv[0] is the program's path, which DOS 3 and later leave after the
// environment's double NUL.
void find_program_name() {
    uint16_t environment = static_cast<uint16_t>(__psp[0x2C] | (__psp[0x2D] << 8));
    if (environment == 0)
        return;
    uint32_t at = 0;
    // Stops at the NUL of the last string. For "A=B" alone that is offset 3, so the second NUL is
    // at 4, the count at 5 and 6, and the path at 7.
    while (at < 32768 && (dos::peek(environment, at) || dos::peek(environment, at + 1)))
        ++at;
    at += 4; // the double NUL and the count of strings that follow
    uint32_t n = 0;
    while (n + 1 < sizeof program_name && dos::peek(environment, at + n)) {
        program_name[n] = static_cast<char>(dos::peek(environment, at + n));
        ++n;
    }
    program_name[n] = '\0';
}

// Cuts the tail up in place: the arguments point into command_tail, which is static and so lasts
// as long as the program. Only blanks and tabs separate them; quotes have no special meaning.
// Without an environment argv[0] is an empty string.
int split_command_tail() {
    const uint8_t* psp = __psp;
    uint8_t length = psp[0x80];
    if (length > 126)
        length = 126;
    for (uint8_t i = 0; i < length; ++i)
        command_tail[i] = static_cast<char>(psp[0x81 + i]);
    command_tail[length] = '\0';
    find_program_name();
    int argc = 0;
    arguments[argc++] = program_name;
    char* p = command_tail;
    while (*p && argc < kMaxArgs) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '\r')
            break;
        arguments[argc++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r')
            ++p;
        if (*p)
            *p++ = '\0';
    }
    arguments[argc] = nullptr;
    return argc;
}

void remove_mouse_handler() {
    if (!mouse_handler)
        return;
    DosRegs r{};
    r.eax = 0x000C; // an empty event mask: the driver calls nothing more
    __dos_intr(0x33, &r);
    mouse_handler = false;
}

// Every way out ends here, so that the mouse driver is not left with a handler in memory DOS is
// about to reclaim. Only the low byte of the status reaches DOS: 259 arrives as 3.
[[noreturn]] void terminate(int status) {
    remove_mouse_handler();
    DosRegs r = dos::regs(static_cast<uint16_t>(0x4C00 | (status & 0xFF)));
    for (;;)
        dos::call(r);
}

} // namespace

void dos::get_environment(const char* name, char* out, size_t size) {
    out[0] = '\0';
    uint16_t environment = static_cast<uint16_t>(__psp[0x2C] | (__psp[0x2D] << 8));
    if (environment == 0 || size == 0)
        return;
    size_t length = strlen(name);
    uint32_t at = 0;
    // An empty string marks the end of the environment.
    while (at < 32768 && dos::peek(environment, at)) {
        // One NAME=value string.
        uint32_t start = at;
        size_t i = 0;
        while (i < length && dos::peek(environment, at + i) == static_cast<uint8_t>(name[i]))
            ++i;
        // The '=' must follow at once, so a search for PATH passes over PATHEXT=. Case counts too.
        if (i == length && dos::peek(environment, at + i) == '=') {
            at += static_cast<uint32_t>(i) + 1;
            size_t n = 0;
            while (n + 1 < size && dos::peek(environment, at + n)) {
                out[n] = static_cast<char>(dos::peek(environment, at + n));
                ++n;
            }
            out[n] = '\0';
            return;
        }
        at = start;
        while (dos::peek(environment, at))
            ++at;
        ++at;
    }
}

void dos::mouse_handler_installed(bool installed) {
    mouse_handler = installed;
}

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (exit_handler_count == kExitHandlers)
        return -1;
    exit_handlers[exit_handler_count++] = {function, argument};
    return 0;
}

namespace {
// Lets atexit share the table: the plain function travels as the argument and is cast back here.
void call_plain(void* function) {
    reinterpret_cast<void (*)()>(function)();
}
} // namespace

extern "C" int atexit(void (*function)()) noexcept {
    return __cxa_atexit(call_plain, reinterpret_cast<void*>(function), nullptr);
}

extern "C" [[noreturn]] void exit(int status) noexcept {
    while (exit_handler_count > 0) {
        // The count drops before the call, so a handler that calls exit again goes on with the
        // remaining ones instead of repeating itself. Handlers run in reverse order of
        // registration.
        const ExitHandler& h = exit_handlers[--exit_handler_count];
        h.function(h.argument);
    }
    // Comes after the handlers, since they may still write to streams.
    dos::close_all_files();
    terminate(status);
}

// Runs no exit handlers and flushes no streams; buffered output is lost.
extern "C" [[noreturn]] void _Exit(int status) noexcept {
    terminate(status);
}

extern "C" [[noreturn]] void abort() noexcept {
    static const char message[] = "Abnormal program termination\r\n";
    // Goes straight to the handle, past the stream layer, which is why the message carries its own
    // CR LF.
    dos::write(2, message, sizeof message - 1);
    terminate(3);
}

extern "C" [[noreturn]] void __dos_main() {
    // The heap has to stand before the constructors below run, as they may allocate.
    rt::heap_init(__heap_start, reinterpret_cast<void*>(static_cast<uintptr_t>(__dos_heap_end)));
    int argc = split_command_tail();
    for (auto** f = __init_array_start; f != __init_array_end; ++f)
        (*f)();
    exit(main(argc, arguments));
}

// Ends the program through exit, so handlers run and files still being written through a temporary
// are discarded.
extern "C" [[noreturn]] void __dos_break() {
    exit(0);
}
