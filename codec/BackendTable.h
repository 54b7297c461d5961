// The decoding backends, as rows tried in order: the first row whose format test matches
// makes the backend for a file. A new backend is a new row in BackendTable.cpp and nothing
// else in codec/. ImagePixmap, which takes every format, is the last row.
#pragma once

struct ImageFormat;
class ImageBase;
class ImageHost;

struct BackendRow {
    const char* name;
    bool (*matches)(const ImageFormat& format);
    ImageBase* (*make)(ImageHost* host);
    // The file's facts without decoding a pixel (a host that asked for them only).
    bool (*facts)(ImageHost* host, const ImageFormat* format);
};

// The rows in the order they are tried; count is set to their number.
const BackendRow* backendRows(int& count);

// The row that takes format (never null: the last row takes everything).
const BackendRow& backendRowFor(const ImageFormat& format);
