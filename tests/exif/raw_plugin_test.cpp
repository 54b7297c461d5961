// Camera RAW: our image-format plugin answers for the RAW suffixes (ahead of any other
// installed RAW plugin), hands the picture back unturned with its orientation as a text key,
// and PhotoMetadata reads those keys without a decode; the wrapper turns the picture once.
#include <gtest/gtest.h>

#include <QImageReader>

#include "backends/PhotoMetadata.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "tests/common/fresh_machine.h"
#include "tests/exif/dng_writer.h"

namespace {

// ctest sets QT_PLUGIN_PATH (tests/exif/CMakeLists.txt); a direct run gets the same here,
// before the test main creates the application and Qt reads the variable.
const bool g_pluginPath = [] {
    if (!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"))
        qputenv("QT_PLUGIN_PATH", IMGKIT_BINARY_DIR "/qtplugins");
    return true;
}();

QString writeDng(const std::string& name, const dngw::Options& o = dngw::Options())
{
    const std::string path = testenv::makeTempDir("raw") + "/" + name;
    EXPECT_TRUE(testenv::writeFile(path, dngw::dng(o)));
    return QString::fromStdString(path);
}

bool bright(QRgb c) { return qGray(c) > 200; }

} // namespace

TEST(RawPlugin, AnswersForTheRawSuffixesWithTextBeforeDecoding)
{
    const QString path = writeDng("camera.dng");
    QImageReader reader(path);
    reader.setDecideFormatFromContent(false);
    ASSERT_TRUE(reader.canRead());
    // Only this plugin publishes "ExposureCom"; the text needs no decode.
    ASSERT_TRUE(reader.supportsOption(QImageIOHandler::Description));
    const std::pair<const char*, const char*> keys[] = {
        {"Width", "64"}, {"Height", "48"}, {"Orientation", "6"}, {"Make", "Testmaker"},
        {"Model", "Testcam 1"}, {"LensModel", "Test 24-70mm"}, {"DateTime", "2021-03-04 05:06:07"},
        {"Aperture", "4"}, {"ApertureMax", "2.97"}, {"ExposureTime", "0.008"},
        {"ExposureCom", "-0.6666667"}, {"ISOSpeed", "400"}, {"FocalLen", "35"},
        {"MeteringMode", "2"}, {"Flash", "9"}, {"WhiteBalance", "1"}, {"LightSource", "4"},
        {"ExposureProgram", "3"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(reader.text(QLatin1String(k.first)), QLatin1String(k.second)) << k.first;
    EXPECT_EQ(reader.size(), QSize(64, 48));

    // The picture as the sensor stored it: not turned, bright left half.
    const QImage img = reader.read();
    ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(img.size(), QSize(64, 48));
    EXPECT_TRUE(bright(img.pixel(4, 24)));
    EXPECT_FALSE(bright(img.pixel(60, 24)));
    EXPECT_EQ(img.text("Orientation"), "6");
}

TEST(RawPlugin, PhotoMetadataReadsTheKeys)
{
    PhotoMetadata m;
    ASSERT_TRUE(m.setFile(writeDng("meta.dng")));
    ASSERT_EQ(m.read(), 0);
    EXPECT_EQ(m.width, 64u);
    EXPECT_EQ(m.height, 48u);
    EXPECT_EQ(m.orientation, 6);
    EXPECT_EQ(m.make, "Testmaker");
    EXPECT_EQ(m.model, "Testcam 1");
    EXPECT_EQ(m.lensModel, "Test 24-70mm");
    EXPECT_EQ(m.dateTime, "2021-03-04 05:06:07");
    EXPECT_FLOAT_EQ(m.aperture, 4.0f);
    EXPECT_FLOAT_EQ(m.apertureMax, 2.97f);
    EXPECT_FLOAT_EQ(m.exposureTime, 0.008f);
    EXPECT_NEAR(m.exposureCompensation, -0.6667, 1e-3);
    EXPECT_EQ(m.isoSpeed, 400);
    EXPECT_FLOAT_EQ(m.focalLength, 35.0f);
    EXPECT_EQ(m.meteringMode, 2);
    EXPECT_EQ(m.flash, 9);
    EXPECT_EQ(m.whiteBalance, 1u);
    EXPECT_EQ(m.lightSource, 4);
    EXPECT_EQ(m.exposureProgram, 3);
}

// Turned once: by the wrapper, by the orientation the plugin published.
TEST(RawPlugin, DngDecodesUprightThroughTheCodec)
{
    struct Row {
        int orientation;
        QSize size;
        QPoint brightAt, darkAt;
    } rows[] = {
        {1, {64, 48}, {4, 24}, {60, 24}},
        {6, {48, 64}, {24, 4}, {24, 60}},
        {8, {48, 64}, {24, 60}, {24, 4}},
        {3, {64, 48}, {60, 24}, {4, 24}},
    };
    for (const Row& r : rows) {
        dngw::Options o;
        o.orientation = r.orientation;
        const QString path = writeDng("o" + std::to_string(r.orientation) + ".dng", o);
        ImgkitInterface* codec = CreatePhotoCodec();
        ASSERT_TRUE(codec->load(path.toStdU16String().c_str()));
        const QImage img = codec->image();
        ReleasePhotoCodec(codec);
        ASSERT_EQ(img.size(), r.size) << r.orientation;
        EXPECT_TRUE(bright(img.pixel(r.brightAt))) << r.orientation;
        EXPECT_FALSE(bright(img.pixel(r.darkAt))) << r.orientation;
    }
}

// The corpus's RAW files keep their metadata but lost their pixels.
TEST(RawPlugin, CorpusFiles)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString raw = QString::fromStdString(testenv::corpusDir()) + "/raw/exiv2/";
    PhotoMetadata dng;
    ASSERT_TRUE(dng.setFile(raw + "IMG_1361.dng"));
    ASSERT_EQ(dng.read(), 0);
    EXPECT_EQ(dng.make, "Apple");
    EXPECT_EQ(dng.width, 4032u);
    EXPECT_EQ(dng.height, 3024u);
    EXPECT_EQ(dng.orientation, 6);
    EXPECT_EQ(dng.isoSpeed, 32);
    EXPECT_FLOAT_EQ(dng.aperture, 1.6f);
    EXPECT_NEAR(dng.exposureTime, 0.0001799856, 1e-9);
    EXPECT_FLOAT_EQ(dng.focalLength, 4.2f);
    EXPECT_EQ(dng.lensModel, "iPhone 12 Pro back triple camera 4.2mm f/1.6");
    EXPECT_EQ(dng.dateTime, "2020-12-29 14:24:45");

    PhotoMetadata crw;
    ASSERT_TRUE(crw.setFile(raw + "exiv2-canon-powershot-s40.crw"));
    ASSERT_EQ(crw.read(), 0);
    EXPECT_EQ(crw.make, "Canon");
    EXPECT_EQ(crw.isoSpeed, 100);
    EXPECT_EQ(crw.orientation, 1);

    // LibRaw does not take this CR3: no reader answers, which read() reports as 1.
    PhotoMetadata cr3;
    ASSERT_TRUE(cr3.setFile(raw + "Canon-R6-pruned.cr3"));
    EXPECT_EQ(cr3.read(), 1);
}

TEST(RawPlugin, FilesNoReaderTakesGiveOne)
{
    const std::string dir = testenv::makeTempDir("notraw");
    const std::pair<const char*, std::string> rows[] = {
        {"text.nef", "not a raw file at all"},
        {"empty.arw", ""},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(testenv::writeFile(dir + "/" + r.first, r.second));
        PhotoMetadata m;
        ASSERT_TRUE(m.setFile(QString::fromStdString(dir + "/" + r.first)));
        EXPECT_EQ(m.read(), 1) << r.first;
    }
}
