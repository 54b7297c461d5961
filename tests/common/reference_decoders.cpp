// libpng and libjpeg-turbo as the corpus runner's in-process peers (see reference_decoders.h).
#include "tests/common/reference_decoders.h"

#include <QFile>

#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace corpus {

namespace {

// A file that cannot be opened looks like an empty one, which both decoders answer with a null
// image.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Read position over borrowed bytes; the array must outlive the decode.
struct PngSource {
    const QByteArray* bytes;
    size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares what is left instead of adding to pos, which cannot wrap because pos never passes
    // the size. With 100 bytes, pos 96 and n 8, 4 < 8 ends the decode; png_error does not return.
    if (size_t(s->bytes->size()) - s->pos < n)
        png_error(png, "truncated");
    std::memcpy(out, s->bytes->constData() + s->pos, n);
    s->pos += n;
}

// libpng requires that an error handler never returns, so this jumps back to the setjmp in
// libpngDecode and drops the message.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// pub must stay the first member: libjpeg only knows the jpeg_error_mgr, and jpegError casts that
// pointer back to reach jump.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpegError(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Silences warnings and traces. Damage that libjpeg merely warns about therefore still gives a
// picture; only errors give a null one.
void jpegMessage(j_common_ptr, int) {}

} // namespace

QImage libpngDecode(const QString& path)
{
    const QByteArray bytes = readAll(path);
    PngSource src{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        return QImage();
    }
    // Everything touched after setjmp lives outside the jump's reach.
    QImage* out = new QImage;
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &src, pngRead);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // BGR order with alpha last puts B, G, R, A in memory, which is Format_ARGB32 on a
        // little-endian machine. The 0xFF filler makes pictures without alpha opaque and leaves
        // existing alpha alone.
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
        *out = QImage(w, h, QImage::Format_ARGB32);
        // libpng writes a full row through each pointer, so a row must be exactly w * 4 bytes, 64
        // for a width of 16. Anything else jumps to the branch that returns a null image.
        if (out->isNull() || png_get_rowbytes(png, info) != size_t(w) * 4)
            png_error(png, "layout");
        for (int y = 0; y < h; ++y)
            rows->push_back(out->scanLine(y));
        png_read_image(png, rows->data());
        // Reads on to the end chunk, so a file cut off after its pixels is refused too.
        png_read_end(png, nullptr);
    } else {
        *out = QImage();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    QImage result = *out;
    // A jump runs no destructors, so both objects are freed by hand here, where the normal and the
    // error path meet.
    delete out;
    delete rows;
    return result;
}

QImage libjpegDecode(const QString& path)
{
    const QByteArray bytes = readAll(path);
    if (bytes.isEmpty())
        return QImage();
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    // The overrides must follow jpeg_std_error, which fills in every handler; its default
    // error_exit would end the whole process.
    err.pub.error_exit = jpegError;
    err.pub.emit_message = jpegMessage;
    QImage* out = new QImage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        if (cinfo.jpeg_color_space != JCS_CMYK && cinfo.jpeg_color_space != JCS_YCCK) {
            // Has to stand between jpeg_read_header, which sets the default output space, and
            // jpeg_start_decompress, which fixes it. This libjpeg-turbo space writes B, G, R and
            // an opaque alpha.
            cinfo.out_color_space = JCS_EXT_BGRA;
            jpeg_start_decompress(&cinfo);
            *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_ARGB32);
            // If the image could not be allocated no row is read, and jpeg_finish_decompress then
            // raises an error over the missing rows, so the result is still null.
            while (!out->isNull() && cinfo.output_scanline < cinfo.output_height) {
                JSAMPROW row = out->scanLine(int(cinfo.output_scanline));
                jpeg_read_scanlines(&cinfo, &row, 1);
            }
            jpeg_finish_decompress(&cinfo);
        }
    } else {
        *out = QImage();
    }
    // Valid in whatever state decoding stopped: finished, failed, or only the header read for CMYK
    // and YCCK files.
    jpeg_destroy_decompress(&cinfo);
    QImage result = *out;
    delete out;
    return result;
}

} // namespace corpus
