// DOS and BIOS calls from the runtime and pc.h on DOS. A program's pointers
// are 32-bit offsets from its own segment (the PSP's, as a .COM is loaded);
// DOS wants segment:offset addresses, which `far_of` makes.
#pragma once

#include <cstddef>
#include <cstdint>

struct DosRegs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es, flags;
};
constexpr uint16_t kCarry = 0x0001;

extern "C" {
// start.asm: a software interrupt with every register given and returned.
void __dos_intr(uint32_t number, DosRegs* regs);
// start.asm: the far routine handed to the mouse driver, which calls
// __dos_mouse_event with its registers.
void __dos_mouse_thunk();
extern uint16_t __dos_psp;     // the program's segment
extern uint16_t __dos_mem_top; // first segment past the memory DOS gave it
}

namespace dos {

struct Far {
    uint16_t segment, offset;
};

inline uint32_t base() {
    return static_cast<uint32_t>(__dos_psp) << 4;
}
inline Far far_of(const void* p) {
    uint32_t linear = base() + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    return {static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
}
// The pointer to a segment:offset address; 0:0 is the null pointer. In the
// small model only addresses inside the program's own 64 KiB can be read.
inline void* pointer_of(uint16_t segment, uint16_t offset) {
    if (segment == 0 && offset == 0)
        return nullptr;
    uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(linear - base()));
}

// A byte anywhere in the first megabyte, through FS, which the compiled code
// never uses (so the small model reaches outside its segment too).
inline uint8_t peek(uint16_t segment, uint32_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(static_cast<uint16_t>(segment + (offset >> 4))), "r"(offset & 15)
                 : "memory");
    return value;
}
// The value of an environment variable, copied into `out` (empty if unset).
void get_environment(const char* name, char* out, size_t size);

// A DOS call (int 21h) with DS = ES = the program's segment unless set.
inline DosRegs regs(uint16_t ax) {
    DosRegs r{};
    r.eax = ax;
    r.ds = r.es = __dos_psp;
    return r;
}
inline bool call(DosRegs& r) {
    __dos_intr(0x21, &r);
    return (r.flags & kCarry) == 0;
}
inline uint16_t ax(const DosRegs& r) {
    return static_cast<uint16_t>(r.eax);
}

// A DOS call on a file name (at DS:DX), with errno set from the DOS error
// when it fails.
bool call_with_name(DosRegs& r, const char* name);

// Handle calls; each returns false with errno set from the DOS error.
bool read(uint16_t handle, void* data, uint32_t size, uint32_t& done);
bool write(uint16_t handle, const void* data, uint32_t size);
bool seek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position);
bool close(uint16_t handle);
// Maps a DOS error code to errno.
void set_errno(uint16_t dos_error);
// The mouse handler's registration, for the clean-up at exit.
void mouse_handler_installed(bool installed);
// Flushes and closes every open file; written files that are not closed
// are thrown away.
void close_all_files();

} // namespace dos
