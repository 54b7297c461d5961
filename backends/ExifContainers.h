// Where the EXIF block of a PNG (its eXIf chunk) or a WebP file (its EXIF chunk) lies, and the
// facts of a HEIF file's primary picture (its size, turn and EXIF item). Each walks the
// container's chunks or boxes with every length checked against the file; none reads outside
// the given bytes, and none recurses (the box nesting of HEIF is fixed). The block found is the TIFF structure, possibly behind an
// "Exif\0\0" header (some WebP writers put one there).
#pragma once

#include <cstddef>
#include <cstdint>

// true with [*offset, *offset + *length) the chunk's payload; false when there is none or the
// chunks before it do not hold together.
bool findPngExif(const unsigned char* data, size_t size, size_t* offset, size_t* length);
bool findWebpExif(const unsigned char* data, size_t size, size_t* offset, size_t* length);

// Quarter turns (0-3, anticlockwise) that the rotation property (irot) of a HEIF file's
// primary item applies; 0 when the item has none or the boxes down to it do not hold
// together. Only the meta box's pitm, iprp/ipco and iprp/ipma are read.
int heifPrimaryRotation(const unsigned char* data, size_t size);
// The facts of a HEIF (HEIC) file's primary item, read from its boxes (meta: pitm, iinf,
// iloc, iprp/ipco/ipma): its size as a decoder shows it (the stored size, ispe, cut to its
// clean aperture, clap, and turned by irot, in the order the item names them), the turn
// (irot, in steps of 90 degrees counter-clockwise) and where its EXIF item lies (the TIFF
// structure, behind the item's own header offset). A value the file does not hold stays
// 0 / false.
struct HeifFacts {
    uint32_t width = 0, height = 0;
    int turns = 0;
    bool hasSize = false;
    size_t exifOffset = 0, exifLength = 0;
    bool hasExif = false;
};
// true when the file's boxes hold together as far as the facts go and a primary item exists.
bool readHeifFacts(const unsigned char* data, size_t size, HeifFacts* out);
