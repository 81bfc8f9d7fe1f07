// LocalStream: the read buffer over the host's HostStream, and the byte fetch that every
// reader and the line decoder run on. The fetch is inline; the refill, which talks to the
// host, is out of line. EofFlag is not known here: it belongs to the readers one layer up.
#pragma once

#include "pcxfilter/pcxfilter.h"

#include <cstdint>

struct LocalStream {
    // Bytes of the buffer not yet read, decremented before each byte is taken: negative
    // exactly when nothing unread is buffered; an empty refill leaves -1.
    int32_t Remaining;
    uint32_t Filled;        // bytes the last host read delivered; 0 after a host reposition
    int64_t Base;           // host position of Buffer[0]
    const uint8_t* Cursor;  // next unread byte, valid only while Remaining > 0
    HostStream* Host;
    LocalStream* Self;      // the record's own block, released by VwLocalDown
    uint8_t* Buffer;        // BufferSize bytes, then BufferSlack never filled (see there)
    uint32_t BufferSize;    // fixed at VwLocalUp; below 2 GiB so it fits Remaining
    uint32_t DeliverRgba;   // the host's DeliverRgbaOption at VwLocalUp: 1 on, 0 off. Kept here,
                            // not in the FilterProc, whose every byte hosts know
};

// Bytes allocated past BufferSize and never read from the host: the line decoder looks at up to
// 80 bytes from a buffered position, and near the end of what is buffered its looks reach into
// these (it uses none of them). Zero at allocation.
constexpr uint32_t BufferSlack = 80;

// Default and ceiling of the read buffer in KiB. A size that Remaining cannot count
// (2^21 KiB and more after the 22-bit wrap) falls back to the default.
constexpr uint32_t DefaultBufferKiB = 2;
uint32_t BufferSizeFromOption(int32_t optionStatus, uint32_t sizeKiB);

int16_t LocalRefill(LocalStream* stream);   // fills the buffer; its first byte, or -1

inline int16_t LocalGetByte(LocalStream* stream)
{
    if (--stream->Remaining < 0)            // Remaining is signed: see its comment
        return LocalRefill(stream);
    return *stream->Cursor++;               // const uint8_t*: 0..255, never sign-extended
}

// Position of the next byte: Base + Filled - Remaining, in 32 bits.
uint32_t LocalTell(const LocalStream* stream);
// Moves to an absolute position, inside the buffer when it holds it (no host call);
// StatusOk, or StatusFailed when it went to the host and HostSeek failed. Leaves EofFlag alone.
uint16_t LocalReposition(LocalStream* stream, uint32_t position);
