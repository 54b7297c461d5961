// The EXIF record of one photograph and its parser: parseJpeg finds the APP1 segment of a
// JPEG file, parseExifSegment walks the TIFF structure inside it (IFD0, IFD1, the Exif
// sub-IFD and the GPS sub-IFD). The parser reads nothing outside the bytes it is given,
// whatever the offsets and counts inside them say, and answers small integer codes.
//
// The parser is plain C++ (no Qt) so the fuzz targets compile it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Result codes of the parser, returned unchanged by PhotoMetadata::read.
enum ExifError : int {
    ExifOk = 0,
    ExifNotJpeg = 1982,     // no SOI at the start, or no EOI anywhere
    ExifNoData = 1983,      // no APP1 segment with an "Exif\0\0" header
    ExifByteOrder = 1984,   // neither "II" nor "MM"
    ExifCorrupt = 1985,     // a header or an IFD table lies outside the data
};

// The text of a parser result: "not a JPEG", "no EXIF data", "corrupt EXIF data" (with the
// cause); "EXIF result <n>" for a code the parser does not give.
std::string exifErrorText(int code);

struct ExifGps {
    double latitude = 0, longitude = 0, altitude = 0;
    uint8_t altitudeRef = 0;
    double gpsPrecision = 0;
    double latitudeDegrees = 0, latitudeMinutes = 0, latitudeSeconds = 0;
    char latitudeRef = '?';
    double longitudeDegrees = 0, longitudeMinutes = 0, longitudeSeconds = 0;
    char longitudeRef = '?';
};

struct ExifLens {
    double lensFStopMin = -1.0, lensFStopMax = -1.0;
    double lensFocalLengthMin = 0, lensFocalLengthMax = 0;
    double focalPlaneXResolution = 0, focalPlaneYResolution = 0;
    uint16_t focalPlaneResolutionUnit = 0;
    std::string lensMake, lensModel;
};

// Fields hold their cleared values until a tag sets them: 0xFFFF / 0xFFFFFFFF / -1.0 mean
// "not stated".
struct ExifData {
    static constexpr uint32_t NoOffset = 0xFFFFFFFFu;

    uint8_t byteOrder = 255;   // 1 Intel ("II"), 0 Motorola ("MM")
    std::string imageDescription, make, model;
    uint16_t orientation = 0, thumbnailOrientation = 0;
    uint16_t bitsPerSample = 0xFFFF;
    std::string software, dateTime, dateTimeOriginal, dateTimeDigitized, subSecTimeOriginal,
        rightsNotice;
    double exposureTime = -1.0, fNumber = -1.0;
    uint16_t exposureProgram = 0xFFFF, isoSpeed = 0xFFFF;
    double shutterSpeed = -1.0, brightness = -1.0, exposureBias = -1.0, maxAperture = -1.0,
           subjectDistance = -1.0, focalLength = -1.0;
    uint16_t focalLength35mm = 0xFFFF, flash = 0xFFFF, flashReturn = 0xFFFF, flashMode = 0xFFFF;
    // Not stated: 0xFFFFFFFF (clear() resets it like the other 32-bit fields).
    uint32_t whiteBalance = 0xFFFFFFFFu;
    uint16_t lightSource = 0xFFFF, meteringMode = 0xFFFF;
    uint32_t pixelXDimension = 0xFFFFFFFFu, pixelYDimension = 0xFFFFFFFFu;
    // Position of the IFD1 JPEG thumbnail: counted from the start of the bytes given to
    // parseExifSegment, or of the file after parseJpeg.
    uint32_t thumbnailOffset = NoOffset, thumbnailLength = 0xFFFFFFFFu;
    ExifGps gps;
    ExifLens lens;

    void clear();
    // A whole JPEG file.
    int parseJpeg(const unsigned char* data, size_t length);
    // An APP1 payload: "Exif", two zero bytes, then the TIFF structure.
    int parseExifSegment(const unsigned char* data, size_t length);
};
