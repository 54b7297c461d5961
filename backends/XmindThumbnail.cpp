// The thumbnail search of XMind workbooks over ZipReader, handed to the imaging layer as a
// memory stream.
#include "backends/XmindThumbnail.h"

#include <QString>
#include <new>

#include "backends/ZipReader.h"
#include "codec/base/ImageHost.h"

namespace {

// Closes the archive on every path.
struct ReaderGuard {
    ZipReader* reader = nullptr;
    ~ReaderGuard()
    {
        if (reader)
            zipClose(reader);
    }
};

} // namespace

com::HRESULT xmindThumbnailDecoder(wic::ImagingFactory* factory, wic::Stream* stream, ImageHost* wrapper,
                                   QByteArray& buffer, wic::BitmapDecoder** decoder)
{
    if (!decoder)
        return com::E_POINTER;
    *decoder = nullptr;
    if (!factory || !stream || !wrapper)
        return com::E_INVALIDARG;

    ReaderGuard zip;
    const QString path = wrapper->path();
    const uint32_t opened = wrapper->sourceOpen
                                ? zipOpenMemory(&zip.reader, wrapper->sourceData, wrapper->sourceSize, "")
                                : zipOpen(&zip.reader, reinterpret_cast<const char16_t*>(path.utf16()), "");
    if (opened != ZipOk)
        return com::E_FAIL;

    ZipEntryInfo info;
    int index = 0;
    for (;; ++index) {
        // The end of the directory, or an entry that cannot be listed, ends the search.
        if (zipEntryInfo(zip.reader, index, &info) != ZipOk)
            return com::E_FAIL;
        if (QString::fromUtf16(info.name).contains(QLatin1String("thumbnail.png"), Qt::CaseSensitive))
            break;
    }

    try {
        buffer = QByteArray(info.uncompressedSize, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        buffer.clear();
        return com::E_OUTOFMEMORY;
    }
    if (buffer.size() != info.uncompressedSize)
        return com::E_OUTOFMEMORY;
    if (zipExtractToMemory(zip.reader, index, buffer.data(), uint32_t(buffer.size())) != ZipOk)
        return com::E_FAIL;

    com::HRESULT hr = stream->InitializeFromMemory(reinterpret_cast<uint8_t*>(buffer.data()), uint32_t(buffer.size()));
    if (com::failed(hr))
        return hr;
    return factory->CreateDecoderFromStream(stream, nullptr, wic::WICDecodeMetadataCacheOnDemand, decoder);
}
