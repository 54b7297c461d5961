// Where the EXIF block of a PNG (its eXIf chunk) or a WebP file (its EXIF chunk) lies. Both
// walk the container's chunks with every length checked against the file; neither reads
// outside the given bytes. The block found is the TIFF structure, possibly behind an
// "Exif\0\0" header (some WebP writers put one there).
#pragma once

#include <cstddef>

// true with [*offset, *offset + *length) the chunk's payload; false when there is none or the
// chunks before it do not hold together.
bool findPngExif(const unsigned char* data, size_t size, size_t* offset, size_t* length);
bool findWebpExif(const unsigned char* data, size_t size, size_t* offset, size_t* length);

// Quarter turns (0-3, anticlockwise) that the rotation property (irot) of a HEIF file's
// primary item applies; 0 when the item has none or the boxes down to it do not hold
// together. Only the meta box's pitm, iprp/ipco and iprp/ipma are read.
int heifPrimaryRotation(const unsigned char* data, size_t size);
