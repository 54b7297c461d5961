// Read-only reader of ZIP archives: lists entries from the central directory and extracts one
// entry (stored or deflated, optionally with the traditional PKWARE encryption) into a
// caller's buffer. zlib inflates and computes the CRC-32.
//
// The reader is a handle-based C-style interface: every operation returns a result code (0 for
// success, ZipResult otherwise), takes the reader it works on and checks that it is one.
// Plain bytes only: no Qt here, so that the parser can be fuzzed on its own.
//
// Hardening over a plain reader:
// - an entry whose sizes cannot be real (negative as int, compressed data running past the
//   end of the archive, or more uncompressed bytes than its compressed data could inflate
//   to) fails entry info, so a caller never allocates for such a size;
// - extra fields are walked by their full 16-bit sizes and within the extra block only;
// - a CRC-32 mismatch of a fully extracted entry is reported (ZipErrDecompress);
// - names are made safe (drive, leading separators and "../" parts dropped; a name that
//   starts with "../" loses it too).
//
// Times: the DOS date and time are local time, converted to UTC with the time zone rules of
// that date; "UT" extended timestamps are unsigned 32-bit Unix times (so dates after 2038
// work). Attributes: MS-DOS, Macintosh, NTFS and VFAT hosts store Windows attribute bits,
// every other host a Unix mode in the high 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes; 0 is success.
enum ZipResult : uint32_t {
    ZipOk = 0,
    ZipErrOpen = 0x200,             // cannot open the file, or not a readable ZIP archive
    ZipErrBufferFull = 0x600,       // the buffer was filled before the end of the entry
    ZipErrLocalHeader = 0x700,      // local header inconsistent with the central directory
    ZipErrRead = 0x800,             // reading the archive failed
    ZipErrPassword = 0x1000,        // password check byte of an encrypted entry did not match
    ZipErrArgument = 0x10000,       // no reader, no output, or an index out of range
    ZipErrNotReader = 0x80000,      // the handle is not a reader
    ZipErrOpenedTwice = 0x1000000,  // the handle already holds an open reader
    ZipErrDecompress = 0x5000000,   // the entry cannot be opened or decompressed
};

// A short English text for a result code, for diagnostics.
const char* zipResultText(uint32_t result);

// Windows FILETIME layout: 100-nanosecond intervals since 1601-01-01 UTC.
struct ZipFileTime {
    uint32_t lowDateTime = 0;
    uint32_t highDateTime = 0;

    uint64_t value() const { return (uint64_t(highDateTime) << 32) | lowDateTime; }
};

enum : int { ZipMaxName = 260 };

// Windows file attribute bits used in ZipEntryInfo::attributes.
enum : uint32_t {
    ZipAttrReadOnly = 0x1,
    ZipAttrHidden = 0x2,
    ZipAttrSystem = 0x4,
    ZipAttrDirectory = 0x10,
    ZipAttrArchive = 0x20,
};

struct ZipEntryInfo {
    int index = 0;                     // position in the central directory, from 0
    char16_t name[ZipMaxName] = {};    // zero-terminated, made safe
    uint32_t attributes = 0;           // ZipAttr* bits
    ZipFileTime accessTime;
    ZipFileTime creationTime;
    ZipFileTime writeTime;
    int compressedSize = 0;
    int uncompressedSize = 0;
};

struct ZipReader;

// Opens the archive at path (UTF-16, zero-terminated). *reader is the caller's handle slot:
// start it as null. A slot that still holds a live reader is refused (ZipErrOpenedTwice, the
// slot is left untouched); otherwise it receives the new reader, or null on failure.
// password (may be null = empty) is used for encrypted entries.
uint32_t zipOpen(ZipReader** reader, const char16_t* path, const char* password);
// The same over size bytes at data, which must stay valid until zipClose.
uint32_t zipOpenMemory(ZipReader** reader, const void* data, size_t size, const char* password);

// Fills info for entry index. Index -1 fills only info->index, with the number of entries.
uint32_t zipEntryInfo(ZipReader* reader, int index, ZipEntryInfo* info);

// Extracts entry index into buffer (size bytes). 0 only when the whole entry was produced;
// ZipErrBufferFull when the buffer was filled first (the buffer then holds the start).
uint32_t zipExtractToMemory(ZipReader* reader, int index, void* buffer, uint32_t size);

// Closes the archive and frees the reader.
uint32_t zipClose(ZipReader* reader);
