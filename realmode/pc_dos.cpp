// pc.h on a real PC under DOS: port instructions, the video memory window
// through a segment register, real software interrupts and DOS calls.
#include "pc.h"

#include "runtime/dos.h"
#include "runtime/dos_file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---- I/O ports ------------------------------------------------------------------

uint8_t inp(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void outp(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

uint16_t inpw(uint16_t port) {
    uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void outpw(uint16_t port, uint16_t value) {
    asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

// ---- Video memory window, segment A000h -------------------------------------------
// Reached through FS, which the compiled code never uses; every access loads
// it, since a BIOS or driver call may have changed it.

namespace {
constexpr uint16_t kWindow = 0xA000;
}

uint8_t vmem_read(uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(kWindow), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

void vmem_write(uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%k2)"
                 :
                 : "r"(kWindow), "q"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void vmem_write_word(uint16_t offset, uint16_t value) {
    // Two byte stores: a word store at FFFFh would fault on a real 386.
    vmem_write(offset, static_cast<uint8_t>(value));
    vmem_write(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void vmem_fill(uint16_t offset, uint8_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        vmem_write(static_cast<uint16_t>(offset + i), value);
}

void vmem_copy(uint16_t to, uint16_t from, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        vmem_write(static_cast<uint16_t>(to + i), vmem_read(static_cast<uint16_t>(from + i)));
}

// ---- Software interrupts -------------------------------------------------------------

namespace {

MouseEventProc mouse_proc = nullptr;

// Copies of the ROM fonts the video BIOS points at, for the small model,
// which cannot read outside its own segment: one for each font asked for
// (x_text_init asks for the 8 x 8 and the 8 x 14 font, and keeps both), on
// the heap, each as large as its font.
struct FontCopy {
    uint16_t segment, offset;
    uint8_t* bytes;
};
FontCopy font_copies[4];

uint8_t* font_copy(uint16_t segment, uint16_t offset, uint32_t size) {
    for (FontCopy& copy : font_copies) {
        if (copy.bytes && copy.segment == segment && copy.offset == offset)
            return copy.bytes;
        if (copy.bytes)
            continue;
        copy.bytes = static_cast<uint8_t*>(malloc(size));
        if (!copy.bytes)
            return nullptr;
        for (uint32_t i = 0; i < size; ++i)
            copy.bytes[i] = dos::peek(segment, offset + i);
        copy.segment = segment;
        copy.offset = offset;
        return copy.bytes;
    }
    return nullptr;
}

DosRegs to_dos(const REGS* in) {
    DosRegs r{};
    r.eax = in->x.ax;
    r.ebx = in->x.bx;
    r.ecx = in->x.cx;
    r.edx = in->x.dx;
    r.esi = in->x.si;
    r.edi = in->x.di;
    r.ebp = in->x.bp;
    r.ds = r.es = __dos_psp;
    return r;
}

void from_dos(const DosRegs& r, REGS* out) {
    out->x.ax = static_cast<uint16_t>(r.eax);
    out->x.bx = static_cast<uint16_t>(r.ebx);
    out->x.cx = static_cast<uint16_t>(r.ecx);
    out->x.dx = static_cast<uint16_t>(r.edx);
    out->x.si = static_cast<uint16_t>(r.esi);
    out->x.di = static_cast<uint16_t>(r.edi);
    out->x.bp = static_cast<uint16_t>(r.ebp);
    out->x.cflag = r.flags & kCarry;
}

// The register that holds the offset of a far address in ES for a call:
// ES:DX for the video BIOS's palette blocks (10h, 10xxh) and the mouse
// driver's, ES:BP for its fonts and strings (11xxh, 13xxh), ES:BX otherwise.
uint32_t& offset_register(int intno, uint16_t function, DosRegs& r) {
    const uint8_t ah = static_cast<uint8_t>(function >> 8);
    if ((intno == 0x10 && ah == 0x10) || intno == 0x33)
        return r.edx;
    if (intno == 0x10 && (ah == 0x11 || ah == 0x13))
        return r.ebp;
    return r.ebx;
}

bool in_own_segment(const void* p, uint32_t size) {
    auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    return at <= 0xFFFF && size <= 0x10000 - at;
}

} // namespace

extern "C" void __dos_mouse_event(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx) {
    if (mouse_proc)
        mouse_proc(static_cast<uint16_t>(ax), static_cast<uint16_t>(bx), static_cast<uint16_t>(cx),
                   static_cast<uint16_t>(dx));
}

void int86(int intno, REGS* in, REGS* out) {
    DosRegs r = to_dos(in);
    __dos_intr(static_cast<uint32_t>(intno & 0xFF), &r);
    from_dos(r, out);
}

void int86x(int intno, REGS* in, REGS* out, SREGS* segs) {
    DosRegs r = to_dos(in);
    const uint16_t function = static_cast<uint16_t>(r.eax);
    const bool mouse_handler = intno == 0x33 && function == 0x000C;
    if (mouse_handler) {
        // The driver calls the thunk, the thunk the program's routine.
        mouse_proc = segs->es_proc;
        r.es = __dos_psp;
        r.edx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&__dos_mouse_thunk));
        if (!mouse_proc)
            r.ecx = 0;
    } else if (segs->es) {
        dos::Far at = dos::far_of(segs->es);
        r.es = at.segment;
        offset_register(intno, function, r) = at.offset;
    }
    __dos_intr(static_cast<uint32_t>(intno & 0xFF), &r);
    from_dos(r, out);
    if (mouse_handler) {
        dos::mouse_handler_installed(mouse_proc != nullptr && (r.ecx & 0xFFFF) != 0);
        return;
    }
    // The far address a call hands back: ES:BP from the video BIOS's font
    // information, ES:BX otherwise.
    const bool font = intno == 0x10 && (function & 0xFF00) == 0x1100 && (function & 0xFF) == 0x30;
    uint16_t offset = static_cast<uint16_t>(font ? r.ebp : r.ebx);
    void* p = dos::pointer_of(r.es, offset);
    if (font && p) {
        uint32_t size = 256u * (r.ecx & 0xFF);
        if (!in_own_segment(p, size))
            p = font_copy(r.es, offset, size);
    }
    segs->es = p;
}

// ---- Interrupt flag -------------------------------------------------------------------

void disable_interrupts() {
    asm volatile("cli" ::: "memory");
}

void enable_interrupts() {
    asm volatile("sti" ::: "memory");
}

// ---- Console ---------------------------------------------------------------------------

extern "C" [[noreturn]] void __dos_break();

namespace {

// With KITWAIT set to a file name, the program writes that file each time it
// begins to wait for a key: the number of keys it has read, then the BIOS
// tick count (18.2 a second) now and when it read the last key. A test
// driving it from outside knows then that everything before is on screen; a
// benchmark learns how long the work after a key took in emulated time.
struct WaitMarker {
    bool looked = false;
    bool waiting = false;
    uint32_t keys = 0;
    uint32_t key_ticks = 0;
    char name[80] = {};
};

uint32_t bios_ticks() {
    uint32_t ticks = 0;
    for (uint32_t i = 0; i < 4; ++i)
        ticks |= static_cast<uint32_t>(dos::peek(0x40, 0x6C + i)) << (8 * i);
    return ticks;
}
WaitMarker marker;

void waiting_for_key() {
    if (marker.waiting)
        return;
    marker.waiting = true;
    if (!marker.looked) {
        marker.looked = true;
        dos::get_environment("KITWAIT", marker.name, sizeof marker.name);
    }
    if (!marker.name[0])
        return;
    char text[40];
    int n = snprintf(text, sizeof text, "%lu %lu %lu\r\n", static_cast<unsigned long>(marker.keys),
                     static_cast<unsigned long>(bios_ticks()),
                     static_cast<unsigned long>(marker.key_ticks));
    DosRegs r = dos::regs(0x3C00);
    dos::Far at = dos::far_of(marker.name);
    r.ds = at.segment;
    r.edx = at.offset;
    if (!dos::call(r))
        return;
    auto handle = static_cast<uint16_t>(r.eax);
    dos::write(handle, text, static_cast<uint32_t>(n));
    dos::close(handle);
}

// Standard input redirected from a file that is read to its end: no key
// will ever come, and the program ends as Ctrl-Break ends it.
void end_at_end_of_input() {
    DosRegs r = dos::regs(0x4400);
    r.ebx = 0;
    if (!dos::call(r) || (r.edx & 0x80) != 0)
        return; // the console, or another device
    r = dos::regs(0x4406);
    r.ebx = 0;
    if (dos::call(r) && (r.eax & 0xFF) == 0)
        __dos_break();
}

// DOSBox reports a key waiting in a file at its end, and then reads the
// last one again: the end is looked for first.
bool key_waiting() {
    end_at_end_of_input();
    DosRegs r = dos::regs(0x0B00);
    dos::call(r);
    return (r.eax & 0xFF) != 0;
}

} // namespace

int kbhit() {
    if (key_waiting())
        return 1;
    waiting_for_key();
    return 0;
}

int getch() {
    if (!key_waiting())
        waiting_for_key();
    DosRegs r = dos::regs(0x0700);
    dos::call(r);
    marker.waiting = false;
    ++marker.keys;
    marker.key_ticks = bios_ticks();
    return static_cast<int>(r.eax & 0xFF);
}

void idle() {
    // The DOS idle interrupt, which TSRs and multitaskers watch.
    DosRegs r{};
    r.ds = r.es = __dos_psp;
    __dos_intr(0x28, &r);
}

// ---- DOS files ---------------------------------------------------------------------------

namespace {

constexpr uint8_t kAttrReadOnly = 0x01, kAttrDirectory = 0x10;

// A character device (CON, NUL, PRN...) rather than a file on a disk.
bool is_device(uint16_t handle) {
    DosRegs r = dos::regs(0x4400);
    r.ebx = handle;
    return dos::call(r) && (r.edx & 0x80) != 0;
}

char* copy_of(const char* s, size_t extra) {
    size_t n = strlen(s);
    auto* p = static_cast<char*>(malloc(n + extra + 1));
    if (p)
        memcpy(p, s, n + 1);
    return p;
}

FILE* open_for_reading(const char* name) {
    DosRegs r = dos::regs(0x3D00);
    if (!dos::call_with_name(r, name))
        return nullptr;
    auto handle = static_cast<uint16_t>(r.eax);
    if (is_device(handle)) {
        dos::close(handle);
        errno = ENOENT;
        return nullptr;
    }
    DosFile* f = new_file(handle, kRead);
    if (!f) {
        dos::close(handle);
        return nullptr;
    }
    return reinterpret_cast<FILE*>(f);
}

FILE* open_for_writing(const char* name, bool text) {
    // An existing target must be a plain, writable file.
    DosRegs r = dos::regs(0x4300);
    if (dos::call_with_name(r, name)) {
        if (r.ecx & (kAttrReadOnly | kAttrDirectory)) {
            errno = EACCES;
            return nullptr;
        }
    } else if (errno != ENOENT) {
        return nullptr;
    }
    r = dos::regs(0x3D00);
    if (dos::call_with_name(r, name)) {
        auto handle = static_cast<uint16_t>(r.eax);
        bool device = is_device(handle);
        dos::close(handle);
        if (device) {
            errno = EACCES;
            return nullptr;
        }
    }
    // The temporary goes beside the target: its folder, then a unique name
    // that DOS makes (function 5Ah).
    size_t folder = 0;
    for (size_t i = 0; name[i]; ++i)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':')
            folder = i + 1;
    char* temporary = static_cast<char*>(malloc(folder + 16));
    char* target = copy_of(name, 0);
    if (!temporary || !target) {
        free(temporary);
        free(target);
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(temporary, name, folder);
    temporary[folder] = '\0';
    if (folder == 0)
        strcpy(temporary, ".\\");
    else if (temporary[folder - 1] == '/')
        temporary[folder - 1] = '\\';
    else if (temporary[folder - 1] == ':') {
        temporary[folder] = '.';
        temporary[folder + 1] = '\\';
        temporary[folder + 2] = '\0';
    }
    r = dos::regs(0x5A00);
    r.ecx = 0;
    if (!dos::call_with_name(r, temporary)) {
        free(temporary);
        free(target);
        return nullptr;
    }
    auto handle = static_cast<uint16_t>(r.eax);
    DosFile* f = new_file(handle, static_cast<uint8_t>(kWrite | (text ? kText : 0)));
    if (!f) {
        dos::close(handle);
        r = dos::regs(0x4100);
        dos::call_with_name(r, temporary);
        free(temporary);
        free(target);
        return nullptr;
    }
    f->temporary = temporary;
    f->target = target;
    return reinterpret_cast<FILE*>(f);
}

} // namespace

FILE* dos_fopen(const char* name, const char* mode) {
    if (!name || !mode || !*name) {
        errno = ENOENT;
        return nullptr;
    }
    if (mode[0] == 'r')
        return open_for_reading(name);
    if (mode[0] == 'w')
        return open_for_writing(name, strchr(mode, 't') != nullptr);
    errno = EINVAL;
    return nullptr;
}

int dos_commit(FILE* stream) {
    auto* f = reinterpret_cast<DosFile*>(stream);
    bool ok = flush(f) && !(f->flags & kError);
    if (ok) {
        DosRegs r = dos::regs(0x6800);
        r.ebx = f->handle;
        if (!dos::call(r)) {
            if (dos::ax(r) == 1) {
                // Before DOS 3.3: closing a duplicate of the handle commits.
                r = dos::regs(0x4500);
                r.ebx = f->handle;
                ok = dos::call(r) && dos::close(static_cast<uint16_t>(r.eax));
            } else {
                dos::set_errno(dos::ax(r));
                ok = false;
            }
        }
    }
    if (ok)
        return 0;
    f->flags |= kError; // fclose then throws the temporary away
    if (errno == 0)
        errno = EIO;
    return -1;
}

int dos_remove(const char* name) {
    DosRegs r = dos::regs(0x4300);
    if (!dos::call_with_name(r, name))
        return -1;
    if (r.ecx & kAttrReadOnly) {
        errno = EACCES;
        return -1;
    }
    r = dos::regs(0x4100);
    return dos::call_with_name(r, name) ? 0 : -1;
}

// ---- Locks ----------------------------------------------------------------------------
// Held in a table of this program and, when SHARE is loaded, by a lock file
// beside the name ("NEWPAL.DIF" -> "NEWPAL.DI$") kept open with sharing
// denied, so that other programs wait for it. Without SHARE (DOSBox, a
// plain DOS) another program does not see the lock.

namespace {

constexpr int kLocks = 4;
constexpr size_t kLockName = 80;
struct Lock {
    char name[kLockName]; // folded; empty when the slot is free
    char file[kLockName + 4];
    uint16_t handle; // of the open lock file, 0 without SHARE
};
Lock locks[kLocks];

void fold_name(const char* name, char* out, size_t size) {
    size_t n = 0;
    for (; name[n] && n + 1 < size; ++n)
        out[n] =
            static_cast<char>(name[n] == '/' ? '\\' : toupper(static_cast<unsigned char>(name[n])));
    out[n] = '\0';
}

bool share_loaded() {
    DosRegs r{};
    r.eax = 0x1000;
    r.ds = r.es = __dos_psp;
    __dos_intr(0x2F, &r);
    return (r.eax & 0xFF) == 0xFF;
}

// The lock file's name: the extension's last character (or a new one) '$'.
void lock_file_name(const char* folded, char* out) {
    strcpy(out, folded);
    char* dot = strrchr(out, '.');
    char* slash = strrchr(out, '\\');
    if (!dot || (slash && dot < slash)) {
        strcat(out, ".$");
        return;
    }
    size_t extension = strlen(dot + 1);
    if (extension < 3)
        strcat(out, "$");
    else
        dot[3] = '$';
}

// Opens the lock file with sharing denied, waiting up to a second while
// another program holds it.
bool hold_lock_file(const char* file, uint16_t& handle) {
    const uint32_t start = bios_ticks();
    for (;;) {
        DosRegs r = dos::regs(0x3D12); // read/write, deny all
        if (dos::call_with_name(r, file)) {
            handle = static_cast<uint16_t>(r.eax);
            return true;
        }
        if (errno == ENOENT) {
            r = dos::regs(0x5B00); // create it, unless another just did
            r.ecx = 0;
            if (dos::call_with_name(r, file))
                dos::close(static_cast<uint16_t>(r.eax));
            continue;
        }
        if (errno != EBUSY && errno != EACCES)
            return false;
        if (bios_ticks() - start > 18) {
            errno = EBUSY;
            return false;
        }
        idle();
    }
}

} // namespace

int dos_lock(const char* name) {
    char folded[kLockName];
    fold_name(name, folded, sizeof folded);
    Lock* slot = nullptr;
    for (Lock& lock : locks) {
        if (lock.name[0] && strcmp(lock.name, folded) == 0) {
            errno = EBUSY;
            return -1;
        }
        if (!lock.name[0] && !slot)
            slot = &lock;
    }
    if (!slot) {
        errno = EBUSY;
        return -1;
    }
    slot->handle = 0;
    slot->file[0] = '\0';
    if (share_loaded()) {
        lock_file_name(folded, slot->file);
        if (!hold_lock_file(slot->file, slot->handle))
            return -1;
    }
    strcpy(slot->name, folded);
    return 0;
}

int dos_unlock(const char* name) {
    char folded[kLockName];
    fold_name(name, folded, sizeof folded);
    for (Lock& lock : locks) {
        if (!lock.name[0] || strcmp(lock.name, folded) != 0)
            continue;
        if (lock.handle) {
            dos::close(lock.handle);
            DosRegs r = dos::regs(0x4100);
            dos::call_with_name(r, lock.file); // a waiting program may have it already
        }
        lock.name[0] = '\0';
        return 0;
    }
    errno = EBUSY;
    return -1;
}

// ---- Directory search --------------------------------------------------------------------

int findfirst(const char* spec, ffblk* ffb, int attrib) {
    // The disk transfer area that function 4Eh fills.
    uint8_t dta[43] = {};
    dos::Far at = dos::far_of(dta);
    DosRegs r = dos::regs(0x1A00);
    r.ds = at.segment;
    r.edx = at.offset;
    dos::call(r);
    r = dos::regs(0x4E00);
    r.ecx = static_cast<uint32_t>(attrib) & 0xFF;
    if (!dos::call_with_name(r, spec))
        return -1;
    ffb->ff_attrib = dta[0x15];
    ffb->ff_fsize = static_cast<uint32_t>(dta[0x1A] | (dta[0x1B] << 8) | (dta[0x1C] << 16)) |
                    (static_cast<uint32_t>(dta[0x1D]) << 24);
    size_t n = 0;
    for (; n < 12 && dta[0x1E + n]; ++n)
        ffb->ff_name[n] = static_cast<char>(dta[0x1E + n]);
    ffb->ff_name[n] = '\0';
    return 0;
}

namespace {

void copy_part(char* to, const char* from, size_t length) {
    if (!to)
        return;
    memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    if (!path)
        path = "";
    size_t drive_length = 0;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':')
        drive_length = 2;
    copy_part(drive, path, drive_length);
    const char* rest = path + drive_length;
    const char* file = rest;
    for (const char* c = rest; *c; ++c)
        if (*c == '\\' || *c == '/')
            file = c + 1;
    copy_part(dir, rest, static_cast<size_t>(file - rest));
    const char* dot = strrchr(file, '.');
    if (!dot || strcmp(file, ".") == 0 || strcmp(file, "..") == 0)
        dot = file + strlen(file);
    copy_part(name, file, static_cast<size_t>(dot - file));
    copy_part(ext, dot, strlen(dot));
}

void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
    if (!path)
        return;
    char* out = path;
    const char* parts[] = {drive, dir, name, ext};
    for (const char* part : parts) {
        if (!part)
            continue;
        size_t length = strlen(part);
        memmove(out, part, length);
        out += length;
    }
    *out = '\0';
}

// ---- Processor --------------------------------------------------------------------------

uint16_t cpu_read_flags() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
    return flags;
}

void cpu_write_flags(uint16_t flags) {
    asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "cc", "memory");
}

uint16_t cpu_shl(uint16_t value, uint8_t count) {
    asm("shlw %%cl, %0" : "+r"(value) : "c"(count) : "cc");
    return value;
}

void fpu_init() {
    asm volatile("fninit");
}

void fpu_store_control_word(uint16_t* word) {
    asm volatile("fnstcw %0" : "+m"(*word));
}
