/*
 * Wraps libheif behind C entry points: a caller can probe a path with CanRead, create a codec, ask
 * it for frames or EXIF data, and hand it back to ReleasePhotoCodec. Creating a codec reads no
 * file. decode() and exifData() both go through open(), which tries the file once and leaves the
 * primary handle for either, in whichever order they are called. Failures come back as 0, null or
 * an empty array.
 */
#include "addons/photo/HeifCodec.h"

#include <libheif/heif.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/system/unicode.h"

#define HEIFCODEC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void releaseHeifImage(void* image)
{
    heif_image_release(static_cast<heif_image*>(image));
}

void initialiseLibheif()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

} // namespace

HeifCodec::HeifCodec(std::string filePath) : path(std::move(filePath)) {}

HeifCodec::~HeifCodec()
{
    if (primary)
        heif_image_handle_release(primary);
    if (context)
        heif_context_free(context);
}

bool HeifCodec::open()
{
    if (opened)
        return primary != nullptr;
    // Set before the attempts, so a failure is remembered too: later calls see a null primary and
    // return false without reading the file again.
    opened = true;
    context = heif_context_alloc();
    if (!context)
        return false;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code != heif_error_Ok)
        return false;
    if (heif_context_get_primary_image_handle(context, &primary).code != heif_error_Ok) {
        primary = nullptr;
        return false;
    }
    return true;
}

int32_t HeifCodec::decode()
{
    // Dropped first, so a failed decode leaves no frames from an earlier call beside its result of
    // 0.
    frames.clear();
    if (!open())
        return 0;
    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* image = nullptr;
    const heif_error error =
        heif_decode_image(primary, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok || !image)
        return 0;
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // RGBA takes four bytes a pixel, so a row 100 pixels wide needs a stride of at least 400; a
    // longer, padded row is fine because QImage is given the stride.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) {
        heif_image_release(image);
        return 0;
    }
    // The image owns libheif's buffer: no copy; the buffer goes with the last QImage copy.
    QImage frame(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888,
                 releaseHeifImage, image);
    // A null QImage has not taken over the buffer, so the image is released by hand here and
    // nowhere after this point.
    if (frame.isNull()) {
        heif_image_release(image);
        return 0;
    }
    frames.push_back(frame);
    return 1;
}

QByteArray HeifCodec::exifData()
{
    if (!open())
        return QByteArray();
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(primary, "Exif", &id, 1) != 1)
        return QByteArray();
    const size_t size = heif_image_handle_get_metadata_size(primary, id);
    if (size < 4 || size > (64u << 20))
        return QByteArray();
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(primary, id, block.data()).code != heif_error_Ok)
        return QByteArray();
    // The block starts with the big-endian offset of the TIFF header from the end of the
    // offset field; what lies between is usually "Exif\0\0".
    const uint32_t offset = (uint32_t(block[0]) << 24) | (uint32_t(block[1]) << 16)
                            | (uint32_t(block[2]) << 8) | uint32_t(block[3]);
    // size is at least 4 here, so the subtraction cannot wrap. With size 100 and offset 6, the
    // TIFF data starts at byte 10 and the payload is 6 + 90 = 96 bytes.
    if (offset > size - 4)
        return QByteArray();
    const size_t tiff = 4 + size_t(offset);
    // The explicit length keeps the two zero bytes; without it the text would end after "Exif".
    QByteArray payload("Exif\0\0", 6);
    payload.append(reinterpret_cast<const char*>(block.data() + tiff), int(size - tiff));
    return payload;
}

HEIFCODEC_EXPORT ExternalCodec* CreatePhotoCodec(const char16_t* path)
{
    if (!path)
        return nullptr;
    initialiseLibheif();
    try {
        return new HeifCodec(sys::utf16ToUtf8(std::u16string_view(path)));
    } catch (...) {
        return nullptr;
    }
}

HEIFCODEC_EXPORT void ReleasePhotoCodec(ExternalCodec* codec)
{
    // Deleting as the concrete class runs ~HeifCodec; a null pointer is a no-op.
    delete static_cast<HeifCodec*>(codec);
}

HEIFCODEC_EXPORT int32_t CanRead(const char16_t* path)
{
    if (!path)
        return 0;
    FILE* f = std::fopen(sys::utf16ToUtf8(std::u16string_view(path)).c_str(), "rb");
    if (!f)
        return 0;
    uint8_t head[12];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // A file shorter than 12 bytes is refused, and so is every libheif verdict other than a
    // definite "supported".
    return got == sizeof head && heif_check_filetype(head, int(got)) == heif_filetype_yes_supported;
}
