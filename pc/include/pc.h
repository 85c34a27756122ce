// The machine as a DOS program of the kit sees it: I/O ports, the video
// memory window at A000h, software interrupts, the interrupt flag, the
// console, DOS files and the processor's flags. Nothing else of pc/ is
// visible to tools/, modex/ or huedesk/.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- I/O ports --------------------------------------------------------------

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// A 16-bit access is the low byte at `port` and the high byte at `port + 1`,
// which is how the VGA's index/data pairs take an index and its value at once.
uint16_t inpw(uint16_t port);
void outpw(uint16_t port, uint16_t value);

// ---- Video memory window, segment A000h ---------------------------------------

// Every read loads the adapter's four latches.
uint8_t vmem_read(uint16_t offset);
void vmem_write(uint16_t offset, uint8_t value);
// A word store: low byte at `offset`, high byte at `offset + 1` (wrapping
// inside the window).
void vmem_write_word(uint16_t offset, uint16_t value);
// String instructions on the window, as REP STOSB and REP MOVSB (forwards)
// make them: `count` byte accesses one after another, each its own access
// (every read loads the latches), the offsets wrapping inside the window.
void vmem_fill(uint16_t offset, uint8_t value, uint16_t count);
void vmem_copy(uint16_t to, uint16_t from, uint16_t count);

// ---- Software interrupts ----------------------------------------------------

// The routine a program hands to the mouse driver (function 0Ch): called with
// the event conditions (AX), the buttons (BX), the column (CX) and row (DX).
using MouseEventProc = void (*)(uint16_t conditions, uint16_t buttons, uint16_t column,
                                uint16_t row);

struct WORDREGS {
    uint16_t ax, bx, cx, dx, si, di, bp, cflag;
};
struct BYTEREGS {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    WORDREGS x;
    BYTEREGS h;
};
// Far addresses travel as host pointers: `es` for data (ES:BP of 1130h,
// ES:BX of DOS 35h), `es_proc` for code (ES:DX of mouse function 0Ch).
struct SREGS {
    const void* es;
    MouseEventProc es_proc;
};

// Interrupts served: 10h video BIOS, 11h equipment list, 21h DOS (35h get
// vector), 33h mouse driver.
void int86(int intno, REGS* in, REGS* out);
void int86x(int intno, REGS* in, REGS* out, SREGS* segs);

// ---- Interrupt flag -----------------------------------------------------------

void disable_interrupts();
void enable_interrupts();

// ---- Console --------------------------------------------------------------------

// Nonzero when a key is waiting.
int kbhit();
// One key without echo; an extended key arrives as 0, then its scan code.
// When every source of input has ended the program ends as Ctrl-Break ends it.
int getch();
// Gives up the rest of this time slice; busy-wait loops that only watch a
// variable call it.
void idle();

// ---- DOS files --------------------------------------------------------------------

// fopen with DOS name rules: names compared without regard to case (an exact
// spelling wins), '\' taken as a path separator, a drive letter leading to
// the folder its setting names (C: the current folder unless set), with ".."
// never above the drive's root; a leading '\' is the root of C:, and ".."
// in a relative name written with '\' stops at the current folder. Modes "r"/"rb" read, regular
// files only (a folder, pipe or device is not found); "w"/"wb" create, "wt" creates in text mode
// (LF written as CR LF). A file opened for writing replaces its target only when fclose succeeds,
// so a failed write never leaves an existing file half-overwritten; a read-only file, a folder,
// pipe or device is never replaced. Use plain fread, fwrite, fseek, ftell, fprintf and fclose on
// the result.
FILE* dos_fopen(const char* name, const char* mode);

// Commits a file to disk, as DOS function 68h does: what was written
// through `f` so far leaves the stream's buffer and is durable when the call
// returns 0. A file opened for writing still replaces its target only at
// fclose: the commit makes its bytes safe, not visible. -1 with errno set
// when that fails; the write has then failed as a whole, and fclose leaves
// the target as it was. Writing may go on after a commit.
int dos_commit(FILE* f);

// Deletes a file (DOS function 41h) by the DOS name rules. 0 when done; -1
// with errno ENOENT when no file has that name, EACCES when it is read-only.
int dos_remove(const char* name);

// A lock on a name, as DOS file sharing gives: other programs asking for the
// same name (in any spelling) wait until it is unlocked, at most one second,
// and then fail. The name need not be a file. 0 when locked or unlocked, -1
// otherwise (errno EBUSY: held elsewhere, or already held by this program).
int dos_lock(const char* name);
int dos_unlock(const char* name);

// Directory search. Attribute 0 finds ordinary files only (read-only ones
// among them, marked FA_RDONLY in ff_attrib).
constexpr uint8_t FA_RDONLY = 0x01;
struct ffblk {
    char ff_name[256];
    uint8_t ff_attrib;
    uint32_t ff_fsize;
};
// 0 when a file matches `spec` (a path whose last part may hold ? and *),
// -1 otherwise. With several matches the first in directory order is taken;
// the host's directory order is the names sorted without regard to case.
int findfirst(const char* spec, ffblk* ffb, int attrib);

// Splits a path into drive ("D:"), directory (with its trailing separator),
// base name and extension (with its dot). Each buffer must hold
// strlen(path) + 1 bytes. Returns nothing of note.
void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
// Joins the four parts; `path` must hold the sum of their lengths + 1 bytes.
void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext);

// ---- Processor -----------------------------------------------------------------

uint16_t cpu_read_flags();
void cpu_write_flags(uint16_t flags);
// SHL with a count in CL, as the processor executes it.
uint16_t cpu_shl(uint16_t value, uint8_t count);
// FNINIT and FNSTCW: the no-wait forms; without a coprocessor nothing is stored.
void fpu_init();
void fpu_store_control_word(uint16_t* word);

// ---- On real DOS (realmode/) ----------------------------------------------------
// The DOS build implements this header on the machine itself, where some
// promises read differently:
// - Names follow DOS's own rules: case never matters, drive letters are the
//   machine's drives, and findfirst gives the disk's directory order.
// - dos_fopen's writer goes through a temporary that DOS names (function
//   5Ah) beside the target. DOS renames over no existing file, so fclose
//   deletes the target and then renames; an interruption between the two
//   leaves the new contents under the temporary's name, and no target.
// - dos_lock holds across programs only with SHARE loaded (a lock file
//   beside the name, "NEWPAL.DI$" for "NEWPAL.DIF", open with sharing
//   denied); without SHARE (DOSBox among them) within the one program.
// - Ctrl-Break ends the program at once, mouse handler removed first.
// - A far address handed over in `es` goes to ES with its offset in DX for
//   the video BIOS's palette blocks (10xxh) and the mouse driver, in BP for
//   its fonts and strings (11xxh, 13xxh), in BX otherwise.
// - In the small model (one 64 KiB segment) only the program's own memory
//   can be read through a pointer: the font table of video BIOS 1130h is
//   copied into the program, other far addresses mean only whether they
//   are null.
