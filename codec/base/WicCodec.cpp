// The imaging-layer helpers shared by the backends: encoding one QImage, decoding a picture
// held in memory, and frame allocation that does not fault its pages in one at a time (large
// frames are recycled through a small pool of populated blocks).
#include "codec/base/WicCodec.h"

#include <cstdint>

#include "codec/base/BlockPool.h"
#include "codec/base/ImageHost.h"

#include "codec/base/ImageFormats.h"
#include "codec/base/Limits.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Large frames come from and go back to a small pool of populated blocks: a block handed
// back keeps its pages, so the next frame of that size neither faults nor waits for the
// kernel to zero and compact huge pages again.
struct FrameBlock {
    void* p;
    // The rounded size, not the frame's byte count: take() is asked for the rounded size, so
    // give() must be told the same one.
    size_t bytes;
};

HugeBlockPool& framePool()
{
    // Never destroyed: frames may be released by static destructors after this one.
    static HugeBlockPool* pool = new HugeBlockPool;
    return *pool;
}

// Clean-up for frames that bypass the pool: small ones from malloc and those above
// PopulateFrameBytes. QImage calls it when the last image sharing the pixels goes.
void freeFrame(void* p)
{
    std::free(p);
}

// Clean-up for pooled frames. The pixels go back to the pool, while the small record describing
// them is deleted, as each new frame makes its own.
void returnFrame(void* info)
{
    auto* block = static_cast<FrameBlock*>(info);
    framePool().give(block->p, block->bytes);
    delete block;
}

// The imaging layer's pixel format that matches a QImage format, and the copy to hand over.
wic::Guid encoderLayout(const QImage& image, QImage& pixels)
{
    // The returned format and the rows left in pixels must describe the same layout, because
    // wicEncode writes those rows as they are.
    switch (image.format()) {
    case QImage::Format_Indexed8:
        pixels = image;
        return wic::GUID_WICPixelFormat8bppIndexed;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        // 24-bit rows in blue, green, red order; the encoders answer 24bppBGR for this.
        pixels = image.convertToFormat(QImage::Format_RGB888).rgbSwapped();
        return wic::GUID_WICPixelFormat24bppRGB;
    // On a little-endian machine a 0xAARRGGBB pixel lies in memory as blue, green, red, alpha, so
    // the rows already match BGRA and are shared, not converted.
    case QImage::Format_ARGB32:
        pixels = image;
        return wic::GUID_WICPixelFormat32bppBGRA;
    case QImage::Format_ARGB32_Premultiplied:
        pixels = image;
        return wic::GUID_WICPixelFormat32bppPBGRA;
    case QImage::Format_Alpha8:
        pixels = image;
        return wic::GUID_WICPixelFormat8bppAlpha;
    case QImage::Format_Grayscale8:
        pixels = image;
        return wic::GUID_WICPixelFormat8bppGray;
    default:
        // A null image also lands here and stays null; wicEncode refuses it before writing pixels.
        pixels = image.convertToFormat(QImage::Format_ARGB32);
        return wic::GUID_WICPixelFormat32bppBGRA;
    }
}

// Null means that the id has no container here, which wicEncode treats as nothing to do rather
// than as a failure.
const wic::Guid* containerFor(int id)
{
    if (id >= ImageFormat::JpegFirst && id <= ImageFormat::JpegLast)
        return &wic::GUID_ContainerFormatJpeg;
    if (id == ImageFormat::Png)
        return &wic::GUID_ContainerFormatPng;
    if (id == ImageFormat::Tif || id == ImageFormat::Tiff)
        return &wic::GUID_ContainerFormatTiff;
    if (id == ImageFormat::Bmp)
        return &wic::GUID_ContainerFormatBmp;
    return nullptr;
}

} // namespace

// Chooses the memory by size: malloc below 2 MiB, a pooled block up to 400 MiB, and a block
// outside the pool above that. A 4000 x 3000 frame needs 48,000,000 bytes and so is pooled. The
// pixels are not cleared, and a reused block may still hold an earlier picture, so the caller must
// write every pixel.
QImage wicAllocateFrame(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    // Widened first, since width * 4 no longer fits an int from a width of 536,870,912.
    const qint64 stride = qint64(width) * 4;
    const qint64 bytes = stride * height;
    // The bound QImage keeps for its own allocations.
    if (stride > 0x7FFFFFFF || stride > 0x7FFFFFFF / height)
        return QImage();
    void* p = nullptr;
    // The bound is inclusive: 1024 x 512 is exactly 2,097,152 bytes and takes a huge block, while
    // 724 x 724 is 2,096,704 and takes malloc.
    if (size_t(bytes) >= baselimits::HugePageBytes) {
        // Huge pages, populated in one call: the decode then writes into mapped memory
        // instead of faulting (measured on a 4000 x 3000 JPEG: 4 KiB faults cost a third of
        // the decode, faulting huge pages during the decode still about 20 %, populating
        // first about 3 %).
        const size_t rounded = hugeBlockBytes(size_t(bytes));
        if (size_t(bytes) <= baselimits::PopulateFrameBytes) {
            // When the nothrow new returns null its initialiser is not run, so no block is taken
            // from the pool and lost.
            FrameBlock* block = new (std::nothrow) FrameBlock{framePool().take(rounded), rounded};
            if (!block)
                return QImage();
            // The pool had no block to reuse, so a new one is made; it joins the pool's cycle when
            // returnFrame hands it over.
            if (!block->p)
                block->p = allocateHugeBlock(rounded);
            if (!block->p) {
                delete block;
                return QImage();
            }
            QImage image(static_cast<uchar*>(block->p), width, height, int(stride),
                         QImage::Format_ARGB32_Premultiplied, returnFrame, block);
            // A null image owns nothing and will not run the clean-up, so the block is handed back
            // here.
            if (image.isNull())
                returnFrame(block);
            return image;
        }
        p = allocateHugeBlock(rounded);
    } else {
        p = std::malloc(size_t(bytes));
    }
    if (!p)
        return QImage();
    QImage image(static_cast<uchar*>(p), width, height, int(stride), QImage::Format_ARGB32_Premultiplied,
                 freeFrame, p);
    if (image.isNull())
        std::free(p);
    return image;
}

QImage wicCopyToImage(wic::BitmapSource* source, com::HRESULT* status)
{
    // Set first so that every early return below reports a failure; only CopyPixels replaces it
    // with a status of its own.
    if (status)
        *status = com::E_FAIL;
    if (!source)
        return QImage();
    uint32_t width = 0, height = 0;
    // The bounds keep width * 4 and both casts to int in range.
    if (com::failed(source->GetSize(&width, &height)) || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF)
        return QImage();
    QImage image = wicAllocateFrame(int(width), int(height));
    if (image.isNull())
        return QImage();
    // Four-byte pixels make the rounding change nothing (width 3: 15 masked to 12), so this equals
    // the stride wicAllocateFrame gave the image. The two must agree, or rows would be written at
    // the wrong offsets.
    const int stride = int((qint64(width) * 4 + 3) & ~qint64(3));
    if (image.sizeInBytes() > 0xFFFFFFFFll)
        return QImage();
    com::HRESULT hr = source->CopyPixels(nullptr, uint32_t(stride), uint32_t(image.sizeInBytes()), image.bits());
    if (status)
        *status = hr;
    // After a failed copy the frame may be partly written; dropping it releases its memory through
    // the image's clean-up.
    return com::succeeded(hr) ? image : QImage();
}

com::HRESULT wicDecoderFromMemory(wic::ImagingFactory* factory, const uint8_t* data, uint32_t size,
                                  com::ComPtr<wic::Stream>& stream, com::ComPtr<wic::BitmapDecoder>& decoder)
{
    if (!factory)
        return com::E_INVALIDARG;
    com::HRESULT hr = factory->CreateStream(stream.put());
    if (com::succeeded(hr))
        hr = stream->InitializeFromMemory(const_cast<uint8_t*>(data), size);
    if (com::succeeded(hr))
        hr = factory->CreateDecoderFromStream(stream.get(), nullptr, wic::WICDecodeMetadataCacheOnDemand,
                                              decoder.put());
    return hr;
}

com::HRESULT wicDecoderFromSource(wic::ImagingFactory* factory, ImageHost* host, com::ComPtr<wic::Stream>& stream,
                                  com::ComPtr<wic::BitmapDecoder>& decoder)
{
    if (!factory || !host)
        return com::E_INVALIDARG;
    // The length parameter has 32 bits, so a larger source would be cut short by the cast.
    if (host->sourceOpen && host->sourceSize <= size_t(UINT32_MAX))
        return wicDecoderFromMemory(factory, host->sourceData, uint32_t(host->sourceSize), stream, decoder);
    // Not opened (the decoder says why) or larger than a memory stream holds.
    const QString path = host->path();
    // The named path keeps the UTF-16 buffer alive during the call. On this route stream is left
    // untouched.
    return factory->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), nullptr,
                                              wic::GENERIC_READ, wic::WICDecodeMetadataCacheOnDemand,
                                              decoder.put());
}

bool wicEncode(const QImage& image, int formatId, const QString& path, double)
{
    QImage pixels;
    const wic::Guid requested = encoderLayout(image, pixels);
    const wic::Guid* container = containerFor(formatId);
    // Leaves before COM is initialised, so there is nothing to balance.
    if (!container)
        return true;

    // Kept apart from hr, which later steps overwrite: the end must know whether this very call
    // succeeded.
    const com::HRESULT init = com::CoInitialize(nullptr);
    com::HRESULT hr = init;
    {
        // The inner scope releases these pointers before CoUninitialize; releasing them afterwards
        // would call into COM already shut down.
        com::ComPtr<wic::ImagingFactory> factory;
        com::ComPtr<wic::Stream> stream;
        com::ComPtr<wic::BitmapEncoder> encoder;
        com::ComPtr<wic::FrameEncode> frame;
        com::ComPtr<wic::PropertyBag> options;
        if (com::succeeded(hr))
            hr = wic::createImagingFactory(factory);
        if (com::succeeded(hr))
            hr = factory->CreateStream(stream.put());
        if (com::succeeded(hr))
            hr = stream->InitializeFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), wic::GENERIC_WRITE);
        if (com::succeeded(hr))
            hr = factory->CreateEncoder(*container, nullptr, encoder.put());
        if (com::succeeded(hr))
            hr = encoder->Initialize(stream.get(), wic::WICBitmapEncoderNoCache);
        if (com::succeeded(hr))
            hr = encoder->CreateNewFrame(frame.put(), options.put());
        if (com::succeeded(hr))
            hr = frame->Initialize(options.get());
        if (com::succeeded(hr))
            hr = frame->SetSize(uint32_t(image.width()), uint32_t(image.height()));
        // SetPixelFormat may write the encoder's own choice into its argument, so it gets a copy.
        wic::Guid layout = requested;
        if (com::succeeded(hr))
            hr = frame->SetPixelFormat(&layout);
        if (com::succeeded(hr)) {
            // Taken from pixels, not image, as a conversion changes the row length: 5 pixels take
            // 20 bytes as RGB32, but 15 padded to 16 as RGB888.
            const qint64 stride = pixels.bytesPerLine();
            const qint64 size = stride * pixels.height();
            hr = size > 0xFFFFFFFFll || pixels.isNull()
                     ? com::E_INVALIDARG
                     : frame->WritePixels(uint32_t(pixels.height()), uint32_t(stride), uint32_t(size),
                                          pixels.constBits());
        }
        // The frame must be committed before the encoder, which then finishes the container.
        if (com::succeeded(hr))
            hr = frame->Commit();
        if (com::succeeded(hr))
            hr = encoder->Commit();
    }
    // Only a successful CoInitialize may be balanced, and that includes the answer that COM was
    // already initialised on this thread.
    if (com::succeeded(init))
        com::CoUninitialize();
    return com::succeeded(hr);
}

// The factory must not be null here. The converter may be set even when Initialize failed, so
// callers go by the returned status.
com::HRESULT wicConvertFrame(wic::ImagingFactory* factory, wic::BitmapSource* source, const wic::Guid& to,
                             com::ComPtr<wic::FormatConverter>& converter)
{
    com::HRESULT hr = factory->CreateFormatConverter(converter.put());
    if (com::succeeded(hr))
        hr = converter->Initialize(source, to, wic::WICBitmapDitherTypeNone, nullptr, 0.0,
                                   wic::WICBitmapPaletteTypeCustom);
    return hr;
}

QImage wicDecodeMemory(const QByteArray& bytes)
{
    // Destroyed in reverse order, so the converter, frame and decoder go before the stream they
    // depend on, and the factory goes last.
    com::ComPtr<wic::ImagingFactory> factory;
    com::ComPtr<wic::Stream> stream;
    com::ComPtr<wic::BitmapDecoder> decoder;
    com::ComPtr<wic::FrameDecode> frame;
    com::ComPtr<wic::FormatConverter> converter;
    com::HRESULT hr = wic::createImagingFactory(factory);
    if (com::succeeded(hr))
        hr = factory->CreateStream(stream.put());
    if (com::succeeded(hr))
        hr = stream->InitializeFromMemory(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData())),
                                          uint32_t(bytes.size()));
    if (com::succeeded(hr))
        hr = factory->CreateDecoderFromStream(stream.get(), nullptr, wic::WICDecodeMetadataCacheOnLoad,
                                              decoder.put());
    uint32_t count = 0;
    if (com::succeeded(hr))
        hr = decoder->GetFrameCount(&count);
    if (com::succeeded(hr))
        hr = decoder->GetFrame(0, frame.put());
    if (com::succeeded(hr))
        hr = wicConvertFrame(factory.get(), frame.get(), wic::GUID_WICPixelFormat32bppPBGRA, converter);
    if (com::failed(hr))
        return QImage();
    // The converter's premultiplied BGRA is the layout of the frame wicCopyToImage allocates. The
    // pixels are copied there, so the image does not depend on bytes afterwards.
    return wicCopyToImage(converter.get());
}
