// The two imaging-layer helpers the backends share: writing one QImage as BMP, JPEG, PNG or
// TIFF, and decoding the first frame of an encoded picture held in memory. Also the frame
// allocation every imaging-layer decode uses, and the stream-based decoder creation that
// the container readers (the XMind thumbnail) feed.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/wic/wic.h"

// Writes image to path as the container of target format id: 1-5 JPEG, 6 PNG, 8 and 9 TIFF,
// 0 BMP. Any other id returns true without touching the file system. Initialises COM on the
// calling thread itself. quality has no effect. False when a step failed (the file may then
// exist as the encoder left it).
bool wicEncode(const QImage& image, int formatId, const QString& path, double quality);

// The first frame of the encoded picture in bytes, as Format_ARGB32_Premultiplied; a null
// image when anything fails (no partial pixels). The caller must have initialised COM.
QImage wicDecodeMemory(const QByteArray& bytes);

// A width x height Format_ARGB32_Premultiplied image whose pixel memory is allocated so that
// the first write does not fault it in one 4 KiB page at a time (large frames are aligned
// to 2 MiB and marked for huge pages). Stride is width * 4. Null when allocation fails or
// the size is not positive.
QImage wicAllocateFrame(int width, int height);

// Decodes the whole of source (a frame or a converter) into a new frame from
// wicAllocateFrame, with the layer's stride rule; a null image when a step fails (its status
// in *status when given).
QImage wicCopyToImage(wic::BitmapSource* source, com::HRESULT* status = nullptr);

// A converter over source to pixel format `to`, without dithering or a palette: the
// conversion every decode in the backends asks for.
com::HRESULT wicConvertFrame(wic::ImagingFactory* factory, wic::BitmapSource* source, const wic::Guid& to,
                             com::ComPtr<wic::FormatConverter>& converter);

// A decoder over bytes that stay owned by the caller until the decoder and stream are
// released: CreateStream, InitializeFromMemory, CreateDecoderFromStream (metadata on demand).
com::HRESULT wicDecoderFromMemory(wic::ImagingFactory* factory, const uint8_t* data, uint32_t size,
                                  com::ComPtr<wic::Stream>& stream,
                                  com::ComPtr<wic::BitmapDecoder>& decoder);

class ImageHost;
// A decoder over the host's bytes of its file (ImageHost::sourceData), which stay the
// host's; the file by name when the host could not open it (the decoder then says why) or
// it is larger than a memory stream takes.
com::HRESULT wicDecoderFromSource(wic::ImagingFactory* factory, ImageHost* host, com::ComPtr<wic::Stream>& stream,
                                  com::ComPtr<wic::BitmapDecoder>& decoder);
