// The imaging factory and the small objects it makes: streams over files and memory,
// palettes, property bags, query readers over maps, and the format converter that hands the
// caller's buffer down to frames able to produce the wanted layout themselves.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/wic/formats.h"
#include "platform/system/unicode.h"

namespace wic {

namespace {

// ---- stream -------------------------------------------------------------------------
class StreamImpl : public com::Unknown<Stream> {
public:
    ~StreamImpl() override { close(); }

    // Copies from the mapped or in-memory bytes and advances pos_ by what was copied. A short read
    // is still a success: asking for 100 bytes with 30 left copies 30, sets *read to 30 and
    // returns S_FALSE, so callers needing an exact amount must look at more than failure codes.
    HRESULT Read(void* buffer, uint32_t size, uint32_t* read) override
    {
        if (read)
            *read = 0;
        if (!buffer && size)
            return com::E_POINTER;
        if (mode_ == Mode::None)
            return WINCODEC_ERR_WRONGSTATE;
        if (mode_ == Mode::FileWrite)
            return WINCODEC_ERR_STREAMREAD;
        // A seek may leave pos_ beyond size_; the comparison keeps the unsigned subtraction from
        // wrapping and makes such a read return 0 bytes.
        uint64_t avail = pos_ < size_ ? size_ - pos_ : 0;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(avail, size));
        if (n)
            std::memcpy(buffer, data() + pos_, n);
        pos_ += n;
        if (read)
            *read = n;
        return n == size ? com::S_OK : com::S_FALSE;
    }

    // What a write past the end does depends on the mode: a file and an owned buffer grow, a
    // caller's buffer refuses, and a mapped input file refuses every write.
    HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) override
    {
        if (written)
            *written = 0;
        if (!buffer && size)
            return com::E_POINTER;
        switch (mode_) {
        case Mode::None:
            return WINCODEC_ERR_WRONGSTATE;
        case Mode::FileRead:
            return com::E_ACCESSDENIED;
        case Mode::FileWrite: {
            const uint8_t* p = static_cast<const uint8_t*>(buffer);
            uint32_t done = 0;
            while (done < size) {
                // The offset is passed explicitly, so pos_ is the only position that counts and
                // Seek never has to touch the descriptor. One call may write less than asked,
                // hence the loop; an interrupted call is retried with nothing lost.
                ssize_t w = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(pos_ + done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                done += static_cast<uint32_t>(w);
            }
            // Progress is recorded even when the loop stopped early. If 1000 of 4096 bytes went
            // out, pos_ moves by 1000 and *written is 1000, while the result is
            // WINCODEC_ERR_STREAMWRITE.
            pos_ += done;
            size_ = std::max(size_, pos_);
            if (written)
                *written = done;
            return done == size ? com::S_OK : WINCODEC_ERR_STREAMWRITE;
        }
        case Mode::Memory: {
            // A memory stream writes in place and cannot grow.
            uint64_t avail = pos_ < size_ ? size_ - pos_ : 0;
            // All or nothing: with 10 bytes in total and pos_ at 8, a write of 4 fails, copies
            // nothing and leaves pos_ at 8.
            if (avail < size)
                return WINCODEC_ERR_INSUFFICIENTBUFFER;
            std::memcpy(external_ + pos_, buffer, size);
            pos_ += size;
            if (written)
                *written = size;
            return com::S_OK;
        }
        case Mode::Owned: {
            // Growing with resize fills any gap left by a seek past the end with zeros. It can
            // also move the storage, which invalidates a pointer obtained earlier from GetView.
            if (pos_ + size > owned_.size())
                owned_.resize(pos_ + size);
            std::memcpy(owned_.data() + pos_, buffer, size);
            pos_ += size;
            size_ = owned_.size();
            if (written)
                *written = size;
            return com::S_OK;
        }
        }
        return com::E_FAIL;
    }

    // Only changes pos_; no system call is made. Positions past the end are accepted and are dealt
    // with by the next Read or Write.
    HRESULT Seek(int64_t move, StreamSeekOrigin origin, uint64_t* newPosition) override
    {
        if (mode_ == Mode::None)
            return WINCODEC_ERR_WRONGSTATE;
        // An unknown origin maps to -1, which the next check turns into E_INVALIDARG.
        int64_t base = origin == STREAM_SEEK_SET ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(size_) : -1;
        if (base < 0)
            return com::E_INVALIDARG;
        // Keeps the result between 0 and the largest int64_t before adding. From base 10, a move
        // of -10 gives 0 and a move of -11 is refused with pos_ unchanged.
        if ((move < 0 && -move > base)
            || (move > 0 && base > std::numeric_limits<int64_t>::max() - move))
            return com::E_INVALIDARG;
        pos_ = static_cast<uint64_t>(base + move);
        if (newPosition)
            *newPosition = pos_;
        return com::S_OK;
    }

    HRESULT GetSize(uint64_t* size) override
    {
        if (!size)
            return com::E_POINTER;
        if (mode_ == Mode::None)
            return WINCODEC_ERR_WRONGSTATE;
        *size = size_;
        return com::S_OK;
    }

    // Works once per stream, since every mode but None is rejected. Write access creates or
    // empties the file and keeps a descriptor; otherwise the whole file is mapped and the stream
    // reads from that mapping.
    HRESULT InitializeFromFilename(const char16_t* path, uint32_t access) override
    {
        if (!path)
            return com::E_INVALIDARG;
        if (mode_ != Mode::None)
            return WINCODEC_ERR_WRONGSTATE;
        std::string p = path ? sys::utf16ToUtf8(path) : std::string();
        // Write access wins when both access bits are given, and the resulting stream is
        // write-only: Read and GetView refuse it.
        if (access & GENERIC_WRITE) {
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0)
                return errnoStatus();
            fd_ = fd;
            mode_ = Mode::FileWrite;
            return com::S_OK;
        }
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errnoStatus();
        struct stat st;
        // Opening a directory read-only succeeds, so the type has to be checked here. Pipes and
        // devices are turned away too, as the mapping below relies on a regular file with a known
        // size.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return com::E_ACCESSDENIED;
        }
        // mmap rejects a length of 0, so an empty file is left unmapped: map_ stays null, size_ is
        // 0, and reads return no bytes.
        if (st.st_size > 0) {
            void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (m == MAP_FAILED) {
                ::close(fd);
                return com::E_OUTOFMEMORY;
            }
            ::madvise(m, static_cast<size_t>(st.st_size), MADV_WILLNEED);
            map_ = static_cast<uint8_t*>(m);
        }
        ::close(fd);
        // The mapping outlives the descriptor closed above, so fd_ stays -1 in this mode. size_ is
        // also the length that close() later gives to munmap.
        size_ = static_cast<uint64_t>(st.st_size);
        mode_ = Mode::FileRead;
        return com::S_OK;
    }

    // Borrows the buffer without copying it: the caller must keep it alive as long as the stream
    // is used, and Write changes it directly.
    HRESULT InitializeFromMemory(uint8_t* buffer, uint32_t size) override
    {
        if (!buffer && size)
            return com::E_INVALIDARG;
        if (mode_ != Mode::None)
            return WINCODEC_ERR_WRONGSTATE;
        external_ = buffer;
        size_ = size;
        mode_ = Mode::Memory;
        return com::S_OK;
    }

    // Lends a pointer to the stream's bytes without copying, independent of pos_. The caller must
    // hold a reference to the stream while using it. An empty file gives a null view with size 0.
    HRESULT GetView(const uint8_t** view, uint64_t* size) override
    {
        if (!view || !size)
            return com::E_POINTER;
        if (mode_ == Mode::None)
            return WINCODEC_ERR_WRONGSTATE;
        // There are no bytes in memory to lend for an output file. CreateDecoderFromStream
        // recognises this particular code and reports it as a read error.
        if (mode_ == Mode::FileWrite)
            return com::E_NOTIMPL;
        *view = data();
        *size = size_;
        return com::S_OK;
    }

    // Takes over the bytes without copying them. It neither checks the mode nor resets pos_, so
    // call it on a newly made stream, as createOwningMemoryStream does.
    void adopt(std::vector<uint8_t> bytes)
    {
        owned_ = std::move(bytes);
        size_ = owned_.size();
        mode_ = Mode::Owned;
    }

private:
    // Says which of map_, external_, owned_ and fd_ backs the stream. None means not initialized,
    // and nearly every operation rejects it.
    enum class Mode { None, FileRead, FileWrite, Memory, Owned };

    // Reads errno, so it must run directly after the failed call, before anything else can
    // overwrite the value.
    static HRESULT errnoStatus()
    {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return WIC_E_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return com::E_ACCESSDENIED;
        default:
            // Other errors keep their number in the low bits: an errno of 28 (0x1C) is passed on
            // as 0x401C.
            return com::fromWin32(static_cast<uint32_t>(errno) | 0x4000u);
        }
    }
    // Null for an output file, an uninitialized stream and an empty mapped file; Read therefore
    // touches it only when there is something to copy.
    const uint8_t* data() const
    {
        switch (mode_) {
        case Mode::FileRead:
            return map_;
        case Mode::Memory:
            return external_;
        case Mode::Owned:
            return owned_.data();
        default:
            return nullptr;
        }
    }
    // Unmapping with size_ is correct because a mapped stream refuses writes, so size_ is still
    // the mapped length. Memory from InitializeFromMemory belongs to the caller and is left alone.
    void close()
    {
        if (map_)
            ::munmap(map_, static_cast<size_t>(size_));
        if (fd_ >= 0)
            ::close(fd_);
        map_ = nullptr;
        fd_ = -1;
    }

    Mode mode_ = Mode::None;
    // Read-only mapping owned by the stream; null unless a non-empty file was opened for reading.
    uint8_t* map_ = nullptr;
    uint8_t* external_ = nullptr;
    std::vector<uint8_t> owned_;
    // Open only for an output file; -1 otherwise.
    int fd_ = -1;
    uint64_t size_ = 0;
    // May be larger than size_ after a seek.
    uint64_t pos_ = 0;
};

// ---- palette ------------------------------------------------------------------------
class PaletteImpl : public com::Unknown<Palette> {
public:
    HRESULT InitializeCustom(const uint32_t* colors, uint32_t count) override
    {
        // At most 256 entries, the number an 8-bit index can address. A null array is accepted
        // only together with a count of 0, which empties the palette.
        if ((!colors && count) || count > 256)
            return com::E_INVALIDARG;
        colors_.assign(colors, colors + count);
        return com::S_OK;
    }
    HRESULT InitializeFromPalette(Palette* source) override
    {
        if (!source)
            return com::E_INVALIDARG;
        // Reads through the Palette interface rather than the private vector, so the source may be
        // another implementation. The copy is complete before the assignment, which makes a
        // palette a valid source for itself.
        colors_ = paletteColors(source);
        return com::S_OK;
    }
    HRESULT GetColorCount(uint32_t* count) override
    {
        if (!count)
            return com::E_POINTER;
        *count = static_cast<uint32_t>(colors_.size());
        return com::S_OK;
    }
    // Copies as many entries as both sides allow: room for 256 with 4 stored gives *actual = 4,
    // and room for 16 with 256 stored gives the first 16.
    HRESULT GetColors(uint32_t count, uint32_t* colors, uint32_t* actual) override
    {
        if (!actual || (!colors && count))
            return com::E_POINTER;
        uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(colors_.size()));
        std::copy(colors_.begin(), colors_.begin() + n, colors);
        *actual = n;
        return com::S_OK;
    }
    // The top byte of an entry is its alpha. A single entry below 0xFF, such as 0x00FFFFFF, is
    // enough for true; an empty palette gives false.
    HRESULT HasAlpha(bool* hasAlpha) override
    {
        if (!hasAlpha)
            return com::E_POINTER;
        *hasAlpha = std::any_of(colors_.begin(), colors_.end(), [](uint32_t c) { return (c >> 24) != 0xFF; });
        return com::S_OK;
    }

private:
    std::vector<uint32_t> colors_;
};

// ---- property bag -------------------------------------------------------------------
class PropertyBagImpl : public com::Unknown<PropertyBag> {
public:
    HRESULT Write(const char16_t* name, const com::PropVariant& value) override
    {
        if (!name)
            return com::E_INVALIDARG;
        // Adds the name or replaces its earlier value. Names and value types are not checked here;
        // a reader such as readFloatOption decides what it accepts.
        values_[name] = value;
        return com::S_OK;
    }
    HRESULT Read(const char16_t* name, com::PropVariant* value) override
    {
        if (!name || !value)
            return com::E_INVALIDARG;
        auto it = values_.find(name);
        if (it == values_.end())
            return WINCODEC_ERR_PROPERTYNOTFOUND;
        *value = it->second;
        return com::S_OK;
    }

private:
    std::map<std::u16string, com::PropVariant> values_;
};

// ---- format converter ---------------------------------------------------------------
class ConverterImpl : public com::Unknown<FormatConverter> {
public:
    // Checks and remembers the pair of formats; pixels are converted only in CopyPixels. The
    // dither, palette and threshold arguments have no effect.
    HRESULT Initialize(BitmapSource* source, const Guid& dstFormat, WICBitmapDitherType,
                       Palette*, double, WICBitmapPaletteType) override
    {
        if (!source)
            return com::E_INVALIDARG;
        // source_ doubles as the initialized flag, so a converter serves one source for its whole
        // life.
        if (source_)
            return WINCODEC_ERR_WRONGSTATE;
        Guid src;
        HRESULT hr = source->GetPixelFormat(&src);
        if (com::failed(hr))
            return hr;
        // A source that implements DirectPixels is accepted even when its native layout has no row
        // conversion, because it may produce the target itself. Whether it really does is known
        // only in CopyPixels.
        if (!canConvertPixels(src, dstFormat) && !dynamic_cast<DirectPixels*>(source))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        if (!canConvertPixels(GUID_WICPixelFormat32bppBGRA, dstFormat))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        // attach takes over a reference without adding one, so the converter's own reference has
        // to be added first.
        source->AddRef();
        source_ = com::ComPtr<BitmapSource>::attach(source);
        srcFormat_ = src;
        dstFormat_ = dstFormat;
        return com::S_OK;
    }
    // Answers for row conversion alone. Initialize can still accept a pair refused here when the
    // source implements DirectPixels.
    HRESULT CanConvert(const Guid& s, const Guid& d, bool* can) override
    {
        if (!can)
            return com::E_POINTER;
        *can = canConvertPixels(s, d);
        return com::S_OK;
    }
    HRESULT GetSize(uint32_t* w, uint32_t* h) override
    {
        return source_ ? source_->GetSize(w, h) : WINCODEC_ERR_NOTINITIALIZED;
    }
    HRESULT GetPixelFormat(Guid* f) override
    {
        if (!f)
            return com::E_POINTER;
        if (!source_)
            return WINCODEC_ERR_NOTINITIALIZED;
        *f = dstFormat_;
        return com::S_OK;
    }
    HRESULT GetResolution(double* x, double* y) override
    {
        return source_ ? source_->GetResolution(x, y) : WINCODEC_ERR_NOTINITIALIZED;
    }
    // Hands out the source's palette, whatever the target format is.
    HRESULT CopyPalette(Palette* p) override
    {
        return source_ ? source_->CopyPalette(p) : WINCODEC_ERR_NOTINITIALIZED;
    }
    // Tries three ways in order of cost: a plain copy when the formats match, then the source
    // writing the target layout into the caller's buffer, then conversion through a temporary
    // band. A failure part way through can leave the buffer partly filled.
    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer) override
    {
        if (!source_)
            return WINCODEC_ERR_NOTINITIALIZED;
        uint32_t w = 0, h = 0;
        HRESULT hr = source_->GetSize(&w, &h);
        if (com::failed(hr))
            return hr;
        WICRect r;
        hr = checkCopyArgs(w, h, rect, 32, stride, bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        if (srcFormat_ == dstFormat_)
            return source_->CopyPixels(&r, stride, bufferSize, buffer);
        if (auto* direct = dynamic_cast<DirectPixels*>(source_.get())) {
            hr = direct->copyPixelsAs(dstFormat_, r, stride, bufferSize, buffer);
            // Only this code means the source declined the layout and conversion may go on.
            // Success and real decoding errors are both final.
            if (hr != WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT)
                return hr;
        }
        // Needed again despite the check in Initialize, which also lets pairs through on the
        // strength of DirectPixels alone.
        if (!canConvertPixels(srcFormat_, dstFormat_))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        std::vector<uint32_t> colors;
        uint32_t bpp = bitsPerPixel(srcFormat_);
        // Indexed pixels mean nothing without their colours, so the palette is fetched once before
        // the bands and a failure ends the copy. For other formats the list stays empty.
        if (srcFormat_ == GUID_WICPixelFormat1bppIndexed || srcFormat_ == GUID_WICPixelFormat2bppIndexed
            || srcFormat_ == GUID_WICPixelFormat4bppIndexed || srcFormat_ == GUID_WICPixelFormat8bppIndexed) {
            com::ComPtr<Palette> pal = createPalette();
            hr = source_->CopyPalette(pal.get());
            if (com::failed(hr))
                return hr;
            colors = paletteColors(pal.get());
        }
        // Convert in bands of about 1 MiB of source rows, never the whole picture at once.
        uint32_t rowBytes = static_cast<uint32_t>((static_cast<uint64_t>(r.Width) * bpp + 7) / 8);
        // With 4000 pixels at 24 bits a row is 12000 bytes, so a band is 1048576 / 12000 = 87
        // rows. A row longer than 1 MiB would give 0, hence the minimum of 1, without which the
        // loop would not advance. The inner maximum avoids division by zero.
        uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(r.Height, (1u << 20) / std::max<uint32_t>(rowBytes, 1)));
        std::vector<uint8_t> tmp;
        try {
            tmp.resize(static_cast<size_t>(rowBytes) * band);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
        bool incomplete = false;
        for (int32_t y = 0; y < r.Height; y += static_cast<int32_t>(band)) {
            // The last band may be shorter: 200 rows in bands of 87 are read as 87, 87 and 26.
            int32_t n = std::min<int32_t>(static_cast<int32_t>(band), r.Height - y);
            WICRect part{r.X, r.Y + y, r.Width, n};
            hr = source_->CopyPixels(&part, rowBytes, static_cast<uint32_t>(tmp.size()), tmp.data());
            if (com::failed(hr))
                return hr;
            // WINCODEC_S_INCOMPLETE is a success code, so the remaining bands are still converted.
            // It is remembered because a later complete band would otherwise hide it from the
            // caller.
            incomplete = incomplete || hr == WINCODEC_S_INCOMPLETE;
            for (int32_t i = 0; i < n; ++i)
                convertRow(srcFormat_, tmp.data() + static_cast<size_t>(i) * rowBytes, 0, r.Width,
                           colors.data(), static_cast<uint32_t>(colors.size()), dstFormat_,
                           buffer + static_cast<size_t>(y + i) * stride);
        }
        return incomplete ? WINCODEC_S_INCOMPLETE : com::S_OK;
    }

private:
    // Null until Initialize succeeds, which is what the other methods test before forwarding to
    // it.
    com::ComPtr<BitmapSource> source_;
    Guid srcFormat_{};
    Guid dstFormat_{};
};

// ---- factory ------------------------------------------------------------------------
class FactoryImpl : public com::Unknown<ImagingFactory> {
public:
    // Opens the file as a stream and leaves the rest to CreateDecoderFromStream. The local stream
    // reference ends with this call, so a decoder lives on the reference carried in its
    // DecoderSource.
    HRESULT CreateDecoderFromFilename(const char16_t* path, const Guid* vendor, uint32_t access,
                                      WICDecodeOptions options, BitmapDecoder** decoder) override
    {
        if (!decoder)
            return com::E_POINTER;
        *decoder = nullptr;
        if (!path)
            return com::E_INVALIDARG;
        // Opening a stream for writing empties the file, so such a request is refused before the
        // file is touched.
        if (access & GENERIC_WRITE)
            return com::E_INVALIDARG;
        com::ComPtr<Stream> stream;
        HRESULT hr = CreateStream(stream.put());
        if (com::succeeded(hr))
            hr = stream->InitializeFromFilename(path, GENERIC_READ);
        if (com::succeeded(hr))
            hr = CreateDecoderFromStream(stream.get(), vendor, options, decoder);
        return hr;
    }
    // Picks the decoder from the bytes themselves, not from a file name; the vendor and the
    // options are not used. The stream's current position does not matter, since the view covers
    // all of it.
    HRESULT CreateDecoderFromStream(Stream* stream, const Guid*, WICDecodeOptions,
                                    BitmapDecoder** decoder) override
    {
        if (!decoder)
            return com::E_POINTER;
        *decoder = nullptr;
        if (!stream)
            return com::E_INVALIDARG;
        DecoderSource src;
        // The view is valid only while the stream lives, so src carries a counted reference next
        // to the data pointer.
        stream->AddRef();
        src.stream = com::ComPtr<Stream>::attach(stream);
        uint64_t size = 0;
        HRESULT hr = stream->GetView(&src.data, &size);
        if (com::failed(hr))
            return hr == com::E_NOTIMPL ? WINCODEC_ERR_STREAMREAD : hr;
        // Matters where size_t is narrower than 64 bits; there the cast below would cut the size
        // short.
        if (size > std::numeric_limits<size_t>::max())
            return com::E_OUTOFMEMORY;
        src.size = static_cast<size_t>(size);
        const DecoderEntry* entry = findDecoder(src.data, src.size);
        if (!entry)
            return WINCODEC_ERR_COMPONENTNOTFOUND;
        return entry->create(src, decoder);
    }
    HRESULT CreateFormatConverter(FormatConverter** converter) override
    {
        if (!converter)
            return com::E_POINTER;
        *converter = new (std::nothrow) ConverterImpl;
        return *converter ? com::S_OK : com::E_OUTOFMEMORY;
    }
    HRESULT CreatePalette(Palette** palette) override
    {
        if (!palette)
            return com::E_POINTER;
        *palette = new (std::nothrow) PaletteImpl;
        return *palette ? com::S_OK : com::E_OUTOFMEMORY;
    }
    // The new stream is in mode None: one of its Initialize methods must succeed before it can be
    // read, written or seeked.
    HRESULT CreateStream(Stream** stream) override
    {
        if (!stream)
            return com::E_POINTER;
        *stream = new (std::nothrow) StreamImpl;
        return *stream ? com::S_OK : com::E_OUTOFMEMORY;
    }
    HRESULT CreateEncoder(const Guid& container, const Guid*, BitmapEncoder** encoder) override
    {
        if (!encoder)
            return com::E_POINTER;
        *encoder = nullptr;
        if (container == GUID_ContainerFormatBmp)
            return createBmpEncoder(encoder);
        if (container == GUID_ContainerFormatPng)
            return createPngEncoder(encoder);
        if (container == GUID_ContainerFormatJpeg)
            return createJpegEncoder(encoder);
        if (container == GUID_ContainerFormatTiff)
            return createTiffEncoder(encoder);
        return WINCODEC_ERR_COMPONENTNOTFOUND;
    }
};

} // namespace

// Knows exactly one class and one interface. The identifiers are checked before the initialization
// state, so a wrong class is reported as such even before COM is set up. Each successful call
// makes a separate factory.
HRESULT CoCreateInstance(const Guid& clsid, com::IUnknown* outer, uint32_t, const Guid& iid, void** object)
{
    if (!object)
        return com::E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (clsid != CLSID_WICImagingFactory)
        return REGDB_E_CLASSNOTREG;
    if (iid != IID_IWICImagingFactory)
        return com::E_NOINTERFACE;
    if (!com::isInitialized())
        return com::CO_E_NOTINITIALIZED;
    ImagingFactory* f = new (std::nothrow) FactoryImpl;
    if (!f)
        return com::E_OUTOFMEMORY;
    *object = f;
    return com::S_OK;
}

// f stays null on failure, so the caller's previous factory is replaced by an empty pointer in
// that case as well.
HRESULT createImagingFactory(com::ComPtr<ImagingFactory>& factory)
{
    ImagingFactory* f = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&f));
    factory = com::ComPtr<ImagingFactory>::attach(f);
    return hr;
}

// Uses plain new, so running out of memory throws std::bad_alloc here, whereas the factory's
// CreatePalette returns a status.
com::ComPtr<Palette> createPalette()
{
    return com::ComPtr<Palette>::attach(new PaletteImpl);
}

// Gives an empty list for a null palette, an empty one and one whose calls fail; callers cannot
// tell these apart.
std::vector<uint32_t> paletteColors(Palette* palette)
{
    std::vector<uint32_t> out;
    uint32_t n = 0;
    if (!palette || com::failed(palette->GetColorCount(&n)) || n == 0)
        return out;
    out.resize(n);
    uint32_t got = 0;
    if (com::failed(palette->GetColors(n, out.data(), &got)))
        got = 0;
    // Trims the list to the entries really delivered, so zero-filled leftovers never pass for
    // colours.
    out.resize(got);
    return out;
}

com::ComPtr<PropertyBag> createPropertyBag()
{
    return com::ComPtr<PropertyBag>::attach(new PropertyBagImpl);
}

float readFloatOption(PropertyBag* bag, const char16_t* name, float fallback)
{
    com::PropVariant v;
    if (!bag || com::failed(bag->Read(name, &v)))
        return fallback;
    // Only the two floating-point types count. An integer value under the right name still yields
    // the fallback, and a double is narrowed to float.
    if (v.vt == com::VT_R4)
        return v.fltVal;
    if (v.vt == com::VT_R8)
        return static_cast<float>(v.dblVal);
    return fallback;
}

// Repeats until everything is out or a call fails; bytes from earlier chunks stay written after a
// failure.
HRESULT writeAll(Stream* stream, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size) {
        // Write takes a 32-bit size, so larger data goes out in pieces of at most 1 GiB: 2.5 GiB
        // becomes three calls of 1, 1 and 0.5 GiB.
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
        uint32_t done = 0;
        HRESULT hr = stream->Write(p, chunk, &done);
        if (com::failed(hr))
            return hr;
        // Catches a stream that reports success but took only part of the chunk; going on would
        // leave a hole in the output.
        if (done != chunk)
            return WINCODEC_ERR_STREAMWRITE;
        p += chunk;
        size -= chunk;
    }
    return com::S_OK;
}

HRESULT MapQueryReader::GetContainerFormat(Guid* format)
{
    if (!format)
        return com::E_POINTER;
    *format = container_;
    return com::S_OK;
}

HRESULT MapQueryReader::GetMetadataByName(const char16_t* name, com::PropVariant* value)
{
    if (!name || !value)
        return com::E_INVALIDARG;
    auto it = values_.find(name);
    if (it == values_.end())
        return WINCODEC_ERR_PROPERTYNOTFOUND;
    *value = it->second;
    return com::S_OK;
}

// The stream becomes the owner of the bytes and starts at position 0, ready to be read, and it can
// still grow through Write.
com::ComPtr<Stream> createOwningMemoryStream(std::vector<uint8_t> bytes)
{
    auto* s = new StreamImpl;
    s->adopt(std::move(bytes));
    return com::ComPtr<Stream>::attach(s);
}

} // namespace wic

namespace wic {

HRESULT FrameListDecoder::GetContainerFormat(Guid* format)
{
    if (!format)
        return com::E_POINTER;
    *format = container_;
    return com::S_OK;
}

HRESULT FrameListDecoder::CopyPalette(Palette* palette)
{
    if (!palette)
        return com::E_INVALIDARG;
    // The decoder-wide palette is optional, and having none is reported as an error rather than as
    // an empty palette.
    if (palette_.empty())
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    return palette->InitializeCustom(palette_.data(), static_cast<uint32_t>(palette_.size()));
}

HRESULT FrameListDecoder::GetMetadataQueryReader(MetadataQueryReader** reader)
{
    if (!reader)
        return com::E_POINTER;
    *reader = nullptr;
    if (!reader_)
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // The caller gets its own reference and must release it; the decoder keeps the reader for
    // later calls.
    reader_->AddRef();
    *reader = reader_.get();
    return com::S_OK;
}

HRESULT FrameListDecoder::GetFrameCount(uint32_t* count)
{
    if (!count)
        return com::E_POINTER;
    *count = static_cast<uint32_t>(frames_.size());
    return com::S_OK;
}

HRESULT FrameListDecoder::GetFrame(uint32_t index, FrameDecode** frame)
{
    if (!frame)
        return com::E_POINTER;
    *frame = nullptr;
    // Also covers a decoder with no frames, where even index 0 is missing.
    if (index >= frames_.size())
        return WINCODEC_ERR_FRAMEMISSING;
    // Repeated calls for one index return the same frame object, each time with another reference
    // for the caller to release.
    frames_[index]->AddRef();
    *frame = frames_[index].get();
    return com::S_OK;
}

// Takes over the caller's reference to frame: attach adds none, so the caller must not release it
// afterwards. The new decoder's first reference goes to *decoder.
HRESULT createOneFrameDecoder(const Guid& container, FrameDecode* frame, BitmapDecoder** decoder)
{
    auto* dec = new FrameListDecoder(container);
    dec->addFrame(com::ComPtr<FrameDecode>::attach(frame));
    *decoder = dec;
    return com::S_OK;
}

} // namespace wic
