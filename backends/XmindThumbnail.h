// The picture of an XMind workbook: the workbook is a ZIP archive, and the imaging layer
// decodes the archive entry whose name contains "thumbnail.png" from memory.
#pragma once

#include <QByteArray>

#include "platform/wic/wic.h"

class ImageHost;

// Finds the first entry of the host's file whose name contains "thumbnail.png"
// (case-sensitively, anywhere in the name), extracts it into buffer, initialises stream over
// buffer and creates *decoder from the stream. buffer is not copied by the stream: the caller
// keeps it until it has released the decoder and the stream. Any failure answers a failure
// status and no decoder: E_INVALIDARG for missing arguments, E_FAIL when the file is not an
// archive, has no such entry or the entry cannot be extracted, E_OUTOFMEMORY when the entry
// cannot be allocated, otherwise the failing stream or factory call's status.
com::HRESULT xmindThumbnailDecoder(wic::ImagingFactory* factory, wic::Stream* stream, ImageHost* wrapper,
                                   QByteArray& buffer, wic::BitmapDecoder** decoder);
