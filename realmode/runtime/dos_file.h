// The record behind a FILE* on DOS, shared by the stream functions and
// dos_fopen.
#pragma once

#include <cstdint>

constexpr uint8_t kOpen = 0x01, kRead = 0x02, kWrite = 0x04, kText = 0x08, kError = 0x10,
                  kEof = 0x20, kUnbuffered = 0x40;
constexpr uint32_t kStreamBuffer = 2048;

struct DosFile {
    uint16_t handle;
    uint8_t flags;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;   // bytes in the buffer
    uint32_t next;     // reading: the next byte to hand out
    uint32_t position; // of the buffer's first byte in the file
    // A file written through a temporary: the temporary's name and the
    // name it replaces when it closes (both from the heap).
    char* temporary;
    char* target;
};

bool flush(DosFile* f);
// A free record for an open handle; its buffer comes from the heap.
DosFile* new_file(uint16_t handle, uint8_t flags);
// Closes the handle; a file written through a temporary then takes its
// target's place. False when anything failed (the target is then untouched).
bool close_file(DosFile* f);
// Closes the handle and deletes a temporary: nothing of the write remains.
void discard_file(DosFile* f);
