// Buffered files on DOS handles, formatted output, the heap and qsort under
// their C names, and errno.
#include "dos.h"
#include "rt.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos_file.h"

namespace {
// One value for the whole program; errno reaches it through __errno_location.
int error_number = 0;
}

extern "C" int* __errno_location() noexcept {
    return &error_number;
}

// Folds DOS error codes into errno values, with EIO for those not listed. close_file relies on
// ENOENT to tell a missing target from one that can't be removed.
void dos::set_errno(uint16_t code) {
    switch (code) {
    case 2:
    case 3:
    case 18:
        errno = ENOENT;
        break;
    case 4:
        errno = EMFILE;
        break;
    case 5:
        errno = EACCES;
        break;
    case 6:
        errno = EBADF;
        break;
    case 8:
        errno = ENOMEM;
        break;
    case 0x20:
    case 0x21:
        errno = EBUSY;
        break;
    default:
        errno = EIO;
        break;
    }
}

// ---- Handle calls ------------------------------------------------------------------

namespace {
// Reads (3Fh) or writes (40h) in parts of at most 32 KiB, as DOS takes them;
// `done` counts the bytes that went through, and a short part ends the loop.
bool transfer(uint16_t function, uint16_t handle, const uint8_t* p, uint32_t size, uint32_t& done) {
    done = 0;
    // 70000 bytes go as 32768, 32768 and 4464. A size of 0 makes no call at all, which matters
    // because a DOS write of zero bytes cuts the file off at the current position.
    while (done < size) {
        uint32_t part = size - done < 0x8000 ? size - done : 0x8000;
        // Converted anew for each part, as a 16-bit offset can't reach across a large block.
        dos::Far at = dos::far_of(p + done);
        DosRegs r = dos::regs(function);
        r.ebx = handle;
        r.ecx = part;
        r.ds = at.segment;
        r.edx = at.offset;
        if (!dos::call(r)) {
            dos::set_errno(dos::ax(r));
            return false;
        }
        done += dos::ax(r);
        if (dos::ax(r) < part)
            break;
    }
    return true;
}
} // namespace

// Reaching the end of the file is a success with done below size, or 0 when nothing was left.
bool dos::read(uint16_t handle, void* data, uint32_t size, uint32_t& done) {
    return transfer(0x3F00, handle, static_cast<const uint8_t*>(data), size, done);
}

bool dos::write(uint16_t handle, const void* data, uint32_t size) {
    uint32_t done;
    if (!transfer(0x4000, handle, static_cast<const uint8_t*>(data), size, done))
        return false;
    if (done < size) {
        errno = ENOSPC; // a full disk writes short
        return false;
    }
    return true;
}

// The caller sets the function and any other registers first; this adds the name in DS:DX. Results
// stay in r for the caller to pick up.
bool dos::call_with_name(DosRegs& r, const char* name) {
    Far at = far_of(name);
    r.ds = at.segment;
    r.edx = at.offset;
    if (call(r))
        return true;
    set_errno(ax(r));
    return false;
}

bool dos::seek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position) {
    DosRegs r = regs(static_cast<uint16_t>(0x4200 | whence));
    r.ebx = handle;
    // The signed offset is split over CX:DX: -10 becomes FFFFh and FFF6h. The new position comes
    // back in DX:AX.
    r.ecx = static_cast<uint32_t>(offset) >> 16;
    r.edx = static_cast<uint32_t>(offset) & 0xFFFF;
    if (!call(r)) {
        set_errno(ax(r));
        return false;
    }
    position = (static_cast<uint32_t>(r.edx & 0xFFFF) << 16) | ax(r);
    return true;
}

bool dos::close(uint16_t handle) {
    DosRegs r = regs(0x3E00);
    r.ebx = handle;
    if (!call(r)) {
        set_errno(ax(r));
        return false;
    }
    return true;
}

// ---- Streams -------------------------------------------------------------------------

namespace {

// Includes the three standard streams, so new_file can hand out nine.
constexpr int kFiles = 12;
uint8_t out_buffer[512];
uint8_t error_buffer[64];
// Standard input names out_buffer but has capacity 0, so fread passes every request directly to
// DOS and the buffer remains standard output's alone.
DosFile files[kFiles] = {
    {0, kOpen | kRead, out_buffer, 0, 0, 0, 0, nullptr, nullptr},
    {1, kOpen | kWrite | kText, out_buffer, sizeof out_buffer, 0, 0, 0, nullptr, nullptr},
    {2, kOpen | kWrite | kText | kUnbuffered, error_buffer, sizeof error_buffer, 0, 0, 0, nullptr,
     nullptr},
};

DosFile* as_file(FILE* f) {
    return reinterpret_cast<DosFile*>(f);
}

// Fills the buffer and flushes only when it is full and more bytes wait: with 500 of 512 taken, 20
// bytes go in as 12, a flush, then 8. The capacity must not be 0, or the loop would make no
// progress; put keeps standard input out by its missing kWrite.
bool put_raw(DosFile* f, const uint8_t* data, uint32_t size) {
    while (size) {
        if (f->length == f->capacity && !flush(f))
            return false;
        uint32_t room = f->capacity - f->length;
        uint32_t part = size < room ? size : room;
        memcpy(f->buffer + f->length, data, part);
        f->length += part;
        data += part;
        size -= part;
    }
    return true;
}

// One character at a time through the buffer; a text stream writes LF as
// CR LF.
bool put(DosFile* f, const void* data, uint32_t size) {
    // An error sticks: once kError is set every later write fails until clearerr removes it.
    // Writing to a stream not open for writing sets it too.
    if (!(f->flags & kWrite) || (f->flags & kError)) {
        f->flags |= kError;
        return false;
    }
    bool ok = true;
    if (!(f->flags & kText)) {
        ok = put_raw(f, static_cast<const uint8_t*>(data), size);
    } else {
        const auto* p = static_cast<const uint8_t*>(data);
        uint32_t start = 0;
        // Text between line feeds is passed on in whole stretches: "a\nb" goes as "a", CR LF, "b".
        // A CR already before the LF is not recognised, so "\r\n" comes out as CR CR LF.
        for (uint32_t i = 0; i < size && ok; ++i) {
            if (p[i] != '\n')
                continue;
            static const uint8_t crlf[2] = {'\r', '\n'};
            ok = put_raw(f, p + start, i - start) && put_raw(f, crlf, 2);
            start = i + 1;
        }
        ok = ok && put_raw(f, p + start, size - start);
    }
    // Unbuffered means flushed after each call, not after each character, so a whole string can
    // still go out in one DOS write.
    if (ok && (f->flags & kUnbuffered))
        ok = flush(f);
    if (!ok)
        f->flags |= kError;
    return ok;
}

} // namespace

// Brings the DOS handle and the stream to the same place and leaves the buffer empty. `position`
// is the file offset of the buffer's start, so it moves on by what was written or taken.
bool flush(DosFile* f) {
    if ((f->flags & kWrite) && f->length) {
        bool ok = dos::write(f->handle, f->buffer, f->length);
        f->position += f->length;
        // Emptied even after a failed write, so a later flush doesn't send the same bytes again.
        f->length = 0;
        if (!ok) {
            f->flags |= kError;
            return false;
        }
    }
    if (f->flags & kRead) {
        // Read ahead but not taken: the handle goes back to the reader's place.
        uint32_t ahead = f->length - f->next;
        if (ahead) {
            uint32_t at;
            dos::seek(f->handle, -static_cast<int32_t>(ahead), 1, at);
        }
        f->position += f->next;
        f->length = f->next = 0;
    }
    return true;
}

// Finds a free entry past the standard streams and gives it a buffer. When it returns null the
// handle is still open and remains the caller's to close.
DosFile* new_file(uint16_t handle, uint8_t flags) {
    for (int i = 3; i < kFiles; ++i) {
        DosFile& f = files[i];
        if (f.flags & kOpen)
            continue;
        f = DosFile{};
        f.buffer = static_cast<uint8_t*>(malloc(kStreamBuffer));
        if (!f.buffer)
            return nullptr;
        f.handle = handle;
        // kOpen is set only once the buffer exists, so a failed allocation leaves the entry free.
        f.flags = static_cast<uint8_t>(flags | kOpen);
        f.capacity = kStreamBuffer;
        return &f;
    }
    errno = EMFILE;
    return nullptr;
}

// Releases the memory an entry owns, its buffer and both names, and makes the entry available
// again. It neither flushes nor closes the handle, so that has to happen before.
void free_file(DosFile* f) {
    free(f->buffer);
    free(f->temporary);
    free(f->target);
    *f = DosFile{};
}

namespace {
bool remove_name(const char* name) {
    DosRegs r = dos::regs(0x4100);
    return dos::call_with_name(r, name);
}
} // namespace

// Flushes and closes; for a stream with a temporary it then puts that file in the target's place,
// but only if every write succeeded. The entry itself stays taken until the caller passes it to
// free_file, as fclose does.
bool close_file(DosFile* f) {
    bool ok = flush(f) && !(f->flags & kError);
    // The close stands first in the expression so that the handle is given back even after a
    // failed flush.
    ok = dos::close(f->handle) && ok;
    if (!f->temporary)
        return ok;
    if (!ok) {
        remove_name(f->temporary);
        return false;
    }
    // DOS renames over no existing file: the old one goes first. An
    // interruption between the two leaves the new contents under the
    // temporary's name.
    if (!remove_name(f->target) && errno != ENOENT) {
        remove_name(f->temporary);
        return false;
    }
    // DOS takes the old name in DS:DX and the new one in ES:DI, so call_with_name, which sets only
    // the first pair, is not enough here.
    dos::Far from = dos::far_of(f->temporary);
    dos::Far to = dos::far_of(f->target);
    DosRegs r = dos::regs(0x5600);
    r.ds = from.segment;
    r.edx = from.offset;
    r.es = to.segment;
    r.edi = to.offset;
    // The temporary is kept on failure, since the old target is gone by now and this is the only
    // copy.
    if (!dos::call(r)) {
        dos::set_errno(dos::ax(r));
        return false;
    }
    return true;
}

// Gives up a stream without flushing it; a target of the same name keeps its old contents.
void discard_file(DosFile* f) {
    dos::close(f->handle);
    if (f->temporary)
        remove_name(f->temporary);
    free_file(f);
}

extern "C" {

FILE* stdin = reinterpret_cast<FILE*>(&files[0]);
FILE* stdout = reinterpret_cast<FILE*>(&files[1]);
FILE* stderr = reinterpret_cast<FILE*>(&files[2]);

// Serves bytes from the buffer first, then refills it or reads directly. The data comes as it is
// in the file, with CR LF left alone. Only whole elements count in the result: 10 bytes read with
// size 4 give 2.
size_t fread(void* data, size_t size, size_t count, FILE* stream) {
    DosFile* f = as_file(stream);
    if (!(f->flags & kRead) || size == 0 || count == 0)
        return 0;
    uint32_t want = static_cast<uint32_t>(size * count);
    auto* out = static_cast<uint8_t*>(data);
    uint32_t got = 0;
    while (got < want) {
        if (f->next == f->length) {
            // The buffer is used up, so its start moves to the place the handle has already
            // reached.
            f->position += f->length;
            f->next = f->length = 0;
            if (want - got >= f->capacity) {
                // A large read goes straight to the caller's memory.
                uint32_t asked = want - got, done;
                if (!dos::read(f->handle, out + got, asked, done)) {
                    f->flags |= kError;
                    break;
                }
                f->position += done;
                got += done;
                // A direct read that comes back short has met the end. A short buffered read sets
                // nothing yet; kEof follows when the next refill brings 0 bytes.
                if (done < asked)
                    f->flags |= kEof;
                break;
            }
            uint32_t done;
            if (!dos::read(f->handle, f->buffer, f->capacity, done)) {
                f->flags |= kError;
                break;
            }
            if (done == 0) {
                f->flags |= kEof;
                break;
            }
            f->length = done;
        }
        uint32_t part = f->length - f->next;
        if (part > want - got)
            part = want - got;
        memcpy(out + got, f->buffer + f->next, part);
        f->next += part;
        got += part;
    }
    return got / size;
}

// All or nothing in its result: after a failure it returns 0, even if some of the bytes have
// reached the file.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    if (size == 0 || count == 0)
        return 0;
    return put(as_file(stream), data, static_cast<uint32_t>(size * count)) ? count : 0;
}

int fputc(int c, FILE* stream) {
    // As an unsigned byte the result lies in 0 to 255 and can't be mistaken for EOF; fgetc does
    // the same, so a byte FFh reads as 255.
    auto ch = static_cast<uint8_t>(c);
    return put(as_file(stream), &ch, 1) ? ch : EOF;
}
int putc(int c, FILE* stream) {
    return fputc(c, stream);
}
int putchar(int c) {
    return fputc(c, stdout);
}

int fputs(const char* s, FILE* stream) {
    return put(as_file(stream), s, static_cast<uint32_t>(strlen(s))) ? 0 : EOF;
}

int puts(const char* s) {
    return fputs(s, stdout) == 0 && fputc('\n', stdout) != EOF ? 0 : EOF;
}

int fgetc(FILE* stream) {
    uint8_t c;
    return fread(&c, 1, 1, stream) == 1 ? c : EOF;
}
int getc(FILE* stream) {
    return fgetc(stream);
}

int fflush(FILE* stream) {
    // Null flushes all open streams, input included, whose handles return to the reader's place.
    // The result is 0 regardless; a failed write shows in that stream's kError.
    if (!stream) {
        for (DosFile& f : files)
            if (f.flags & kOpen)
                flush(&f);
        return 0;
    }
    return flush(as_file(stream)) ? 0 : EOF;
}

int fseek(FILE* stream, long offset, int whence) {
    DosFile* f = as_file(stream);
    // The flush must come first: it writes pending bytes and makes position the caller's true
    // place, on which SEEK_CUR depends. From position 100 an offset of -10 then becomes an
    // absolute seek to 90.
    if (!flush(f))
        return -1;
    uint32_t at;
    if (whence == SEEK_CUR) {
        offset += static_cast<long>(f->position);
        whence = SEEK_SET;
    }
    if (!dos::seek(f->handle, static_cast<int32_t>(offset), static_cast<uint8_t>(whence), at))
        return -1;
    f->position = at;
    // A seek lifts the end-of-file mark but not an error.
    f->flags = static_cast<uint8_t>(f->flags & ~kEof);
    return 0;
}

// Adds what the buffer holds beyond position: bytes waiting to be written, or bytes already taken.
// On a text stream each line feed written counts as two.
long ftell(FILE* stream) {
    DosFile* f = as_file(stream);
    if (f->flags & kWrite)
        return static_cast<long>(f->position + f->length);
    return static_cast<long>(f->position + f->next);
}

int ferror(FILE* stream) {
    return (as_file(stream)->flags & kError) != 0;
}
int feof(FILE* stream) {
    return (as_file(stream)->flags & kEof) != 0;
}
void clearerr(FILE* stream) {
    as_file(stream)->flags = static_cast<uint8_t>(as_file(stream)->flags & ~(kError | kEof));
}

int fclose(FILE* stream) {
    DosFile* f = as_file(stream);
    bool ok = close_file(f);
    // The entry is released whether or not the close succeeded, so the stream must not be used
    // again after EOF either.
    free_file(f);
    return ok ? 0 : EOF;
}

// ---- Formatted output --------------------------------------------------------------

namespace {
struct StreamSink : rt::Sink {
    DosFile* file;
};
// The cast holds because only vfprintf installs this function, and it does so on a StreamSink. A
// failed put can't be reported from here, so vfprintf looks at the error flag afterwards.
void put_in_stream(rt::Sink* sink, const char* text, size_t length) {
    put(static_cast<StreamSink*>(sink)->file, text, static_cast<uint32_t>(length));
}
} // namespace

int vfprintf(FILE* stream, const char* format, va_list args) {
    StreamSink sink;
    sink.put = put_in_stream;
    sink.file = as_file(stream);
    int n = rt::vformat(&sink, format, args);
    // An error left from an earlier call also gives -1, which fits, as put refuses to write in
    // that state.
    return ferror(stream) ? -1 : n;
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stream, format, args);
    va_end(args);
    return n;
}

int vprintf(const char* format, va_list args) {
    return vfprintf(stdout, format, args);
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    return rt::vsnprintf(buffer, size, format, args);
}

int vsprintf(char* buffer, const char* format, va_list args) {
    // Half the range of size_t stands for no limit; the caller has to provide a buffer that is
    // large enough.
    return rt::vsnprintf(buffer, static_cast<size_t>(-1) / 2, format, args);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = rt::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsprintf(buffer, format, args);
    va_end(args);
    return n;
}

// ---- Heap and sort ---------------------------------------------------------------------

void* malloc(size_t size) noexcept {
    void* p = rt::heap_alloc(size);
    if (!p)
        errno = ENOMEM;
    return p;
}

void* calloc(size_t count, size_t size) noexcept {
    // Dividing finds an overflowing product before it is formed; testing size first avoids a
    // division by zero.
    if (size && count > static_cast<size_t>(-1) / size)
        return nullptr;
    void* p = malloc(count * size);
    // Memory from the heap may hold what a freed block left there.
    if (p)
        memset(p, 0, count * size);
    return p;
}

// A block that is already large enough comes back unchanged, also for a smaller size or 0. When no
// larger one can be had the result is null and the old block stays valid.
void* realloc(void* block, size_t size) noexcept {
    return rt::heap_realloc(block, size);
}

void free(void* block) noexcept {
    rt::heap_free(block);
}

void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    rt::qsort(base, count, size, compare);
}

} // extern "C"

// Called by exit once the handlers are done. The standard streams are flushed but not closed, as
// their buffers are static and not from the heap.
void dos::close_all_files() {
    for (int i = 0; i < 3; ++i)
        flush(&files[i]);
    for (int i = 3; i < kFiles; ++i) {
        if (!(files[i].flags & kOpen))
            continue;
        if (files[i].temporary)
            discard_file(&files[i]); // never closed: the write did not finish
        else
            fclose(reinterpret_cast<FILE*>(&files[i]));
    }
}
