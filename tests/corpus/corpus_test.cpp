// Every file of the shared corpus decodes through the codec interface to the size a peer
// (ImageMagick's identify, in expected/images.tsv) reads, and to the pixels of the reference
// pictures that some suites ship. Files that no backend or installed Qt image plugin can read
// are listed in the test output, not hidden. The same runner checks libimgkit.so in
// tests/host; here the wrapper also tells the orientation it applied.
#include <gtest/gtest.h>

#include <iostream>

#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"
#include "tests/common/corpus_runner.h"
#include "tests/common/fresh_machine.h"

namespace {

corpus::Decoded decodeThroughTheCodec(const QString& path)
{
    corpus::Decoded d;
    ImgkitInterface* codec = CreatePhotoCodec();
    if (!codec->load(reinterpret_cast<const char16_t*>(path.utf16()))) {
        ADD_FAILURE() << "load refused an existing file: " << path.toStdString();
    } else {
        d.image = codec->image();
        d.orientation = static_cast<KPhotoImage*>(codec)->wrapper()->orientation;
    }
    ReleasePhotoCodec(codec);
    return d;
}

} // namespace

TEST(Corpus, RasterFilesDecodeToThePeersSizeAndReferencePixels)
{
    if (!testenv::corpusAvailable())
        GTEST_SKIP() << "corpus not available";
    ASSERT_GT(corpus::readImages().size(), 500);
    const corpus::Report r = corpus::run(QStringLiteral("raster"), decodeThroughTheCodec);
    r.print(std::cout, "corpus");
    EXPECT_TRUE(r.mismatches.isEmpty());
    EXPECT_GT(r.matched, r.checked * 8 / 10) << "most of the corpus must decode";
    EXPECT_GT(r.pixelsChecked, 0);
    EXPECT_TRUE(r.pixelMismatches.isEmpty());
}
