// The installed tree as a host developer and a desktop meet it: `cmake --install` into a
// temporary prefix, two tiny hosts built against it (find_package and pkg-config), the Qt
// image plugin read by a process that knows only the installed plugin folder, the
// thumbnailer on a table of files, and the Debian packages.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <iostream>

#include "tests/common/fresh_machine.h"
#include "tests/common/turned_jpeg.h"
#include "tests/tools/tool_run.h"

namespace {

using Proc = tooltest::Run;

// `env`: "NAME=value" entries set over this process's environment.
Proc run(const QString& program, const QStringList& args, const QStringList& env = {}, int timeoutMs = 240000)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return tooltest::run(program, args, e, timeoutMs);
}

QString tempDir(const char* hint)
{
    return QString::fromStdString(testenv::makeTempDir(hint));
}

// One installation per test process (each test case runs in a process of its own).
const QString& prefix()
{
    static const QString dir = [] {
        const QString p = tempDir("prefix");
        const Proc r = run(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("--install"), QStringLiteral(IMGKIT_BINARY_DIR),
                                                             QStringLiteral("--prefix"), p});
        EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
        return p;
    }();
    return dir;
}

QString libDir() { return prefix() + QStringLiteral("/" IMGKIT_LIBDIR); }
QString pluginDir() { return libDir() + QStringLiteral("/qt5/plugins"); }
QString bin(const char* name) { return prefix() + QStringLiteral("/bin/") + QLatin1String(name); }
QString corpus(const char* rel) { return QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + QLatin1String(rel); }

QString writePng(const QString& dir, const QString& name, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

// "size: WxH" of imgkit-cli info, or an invalid size when the CLI cannot read the file.
// The size imgkit-cli decodes the file at, or an invalid size when it cannot decode it (info
// reads the header alone, so a file that is damaged or too large to draw passes it).
QSize cliSize(const QString& file)
{
    const QString out = QDir::tempPath() + QStringLiteral("/imgkit-install-cli-%1.png").arg(qint64(getpid()));
    const Proc r = run(bin("imgkit-cli"), {QStringLiteral("decode"), file, out}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    QFile::remove(out);
    const auto m = QRegularExpression(QStringLiteral(": (\\d+)x(\\d+)$"), QRegularExpression::MultilineOption).match(r.out);
    if (r.exit != 0 || !m.hasMatch())
        return QSize();
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}

QString soname(const QString& library)
{
    const Proc r = run(QStringLiteral("readelf"), {QStringLiteral("-d"), library});
    const auto m = QRegularExpression(QStringLiteral("SONAME\\)\\s+Library soname: \\[([^\\]]+)\\]")).match(r.out);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// Versioned libraries, headers in the tree's own layout, programs, plugins, the entry files,
// and nothing of the tests (no signing key).
TEST(Install, LaysOutAUsableTree)
{
    ASSERT_TRUE(QFileInfo(libDir() + QStringLiteral("/libimgkit.so")).isSymLink());
    EXPECT_EQ(soname(libDir() + QStringLiteral("/libimgkit.so")), QStringLiteral("libimgkit.so.6"));
    EXPECT_EQ(soname(libDir() + QStringLiteral("/libaddonseek.so")), QStringLiteral("libaddonseek.so.6"));
    for (const char* program : {"imgkit-cli", "imgkit-reg", "imgkit-cor", "imgkit-thumbnailer", "imgkit-view"})
        EXPECT_TRUE(QFileInfo(bin(program)).isExecutable()) << program;
    for (const char* plugin : {"libimgkit_raw.so", "libqimgkit.so"})
        EXPECT_TRUE(QFileInfo::exists(pluginDir() + QStringLiteral("/imageformats/") + QLatin1String(plugin))) << plugin;
    for (const char* pc : {"imgkit.pc", "addonseek.pc"})
        EXPECT_TRUE(QFileInfo::exists(libDir() + QStringLiteral("/pkgconfig/") + QLatin1String(pc))) << pc;
    for (const char* header : {"codec/ImgkitInterface.h", "codec/ImgkitHostInterface.h", "codec/gdiplus_startup.h",
                               "addonseek/addonseek.h", "runtime/core/cor.h", "runtime/dirs/dirs.h"})
        EXPECT_TRUE(QFileInfo::exists(prefix() + QStringLiteral("/include/imgkit/") + QLatin1String(header))) << header;

    QFile entry(prefix() + QStringLiteral("/share/thumbnailers/imgkit.thumbnailer"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + bin("imgkit-thumbnailer") + QStringLiteral(" -s %s %i %o")));
    for (const char* mime : {"image/emf;", "image/wmf;", "application/vnd.xmind.workbook;", "image/x-canon-cr2;"})
        EXPECT_TRUE(text.contains(QLatin1String(mime))) << mime;
    // HEIC's decoder is the user's add-on, which file managers' sandboxes do not show.
    EXPECT_FALSE(text.contains(QLatin1String("image/hei"))) << text.toStdString();
    // The XMind type is one shared-mime-info accepts.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty()) {
        const Proc r = run(QStringLiteral("update-mime-database"), {prefix() + QStringLiteral("/share/mime")});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(prefix() + QStringLiteral("/share/mime/application/vnd.xmind.workbook.xml")));
    }

    // No private signing key of the build or of the tests is installed, in any form: the
    // build's generated key and the committed test key, as hexadecimal text or as DER bytes.
    QList<QByteArray> secrets;
    QFile buildKey(QStringLiteral(IMGKIT_BINARY_DIR "/addonseek-keys/plugin-list.key"));
    if (buildKey.open(QIODevice::ReadOnly))
        secrets << buildKey.readAll().trimmed();
    QFile testKey(QStringLiteral(IMGKIT_SOURCE_DIR "/tools/addon-registry/TestSigningKey.cpp"));
    if (testKey.open(QIODevice::ReadOnly)) {
        QByteArray hex;
        for (const QByteArray& line : testKey.readAll().split('\n'))
            if (line.trimmed().startsWith('"'))
                hex += line.trimmed().mid(1).chopped(line.trimmed().endsWith(';') ? 2 : 1);
        secrets << hex;
    }
    QList<QByteArray> needles;
    for (const QByteArray& hex : secrets) {
        if (hex.size() < 200)
            continue;
        // A slice from the middle: the private exponent, never part of a public key.
        const QByteArray slice = hex.mid(hex.size() / 2, 64);
        needles << slice << slice.toUpper() << QByteArray::fromHex(slice);
    }
    EXPECT_FALSE(needles.isEmpty());
    QDirIterator it(prefix(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QByteArray bytes = f.readAll();
        for (const QByteArray& needle : needles)
            EXPECT_FALSE(bytes.contains(needle)) << f.fileName().toStdString();
        const QString name = QFileInfo(f.fileName()).fileName();
        EXPECT_FALSE(name.contains(QRegularExpression(QStringLiteral("\\.(key|pem|der)$|^test|fixture"))))
            << name.toStdString();
    }
}

// The installed library finds its own installation: the runtime's office directory is the
// folder the library was installed to.
TEST(Install, TheRuntimeFindsItsInstallation)
{
    const Proc r = run(bin("imgkit-cor"), {QStringLiteral("dirs")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("office: ") + QFileInfo(libDir()).canonicalFilePath() + QLatin1Char('\n')) ||
                r.out.contains(QStringLiteral("office: ") + libDir() + QLatin1Char('\n')))
        << r.out.toStdString();
}

// Two hosts: the example with find_package(imgkit), and one compiled by hand with pkg-config
// that also includes every installed header on its own (their includes resolve).
TEST(Install, HostsBuildAgainstTheInstalledTree)
{
    const QString work = tempDir("hosts");
    const QString sample = writePng(work, QStringLiteral("sample.png"), QSize(6, 4));

    const QString build = work + QStringLiteral("/cmake-host");
    Proc r = run(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("-S"), QStringLiteral(IMGKIT_SOURCE_DIR "/examples/host"),
                                                     QStringLiteral("-B"), build, QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix(),
                                                     QStringLiteral("-DCMAKE_BUILD_TYPE=Release")});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    r = run(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("--build"), build});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    r = run(build + QStringLiteral("/imgkit-host"), {sample, work + QStringLiteral("/a.png")}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("6x4, 1 frame(s)"))) << r.out.toStdString();
    // The same host on a metafile: GDI+ is started through the installed library.
    const QString emf = corpus("metafile/pillow/drawing.emf");
    ASSERT_TRUE(QFileInfo::exists(emf)) << emf.toStdString();
    r = run(build + QStringLiteral("/imgkit-host"), {emf, work + QStringLiteral("/b.png")}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    const QSize size = cliSize(emf);
    ASSERT_TRUE(size.isValid());
    EXPECT_TRUE(r.out.contains(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))) << r.out.toStdString();

    // pkg-config: every installed header in a translation unit of its own, then the host.
    QStringList includes;
    QDirIterator it(prefix() + QStringLiteral("/include/imgkit"), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        includes << QDir(prefix() + QStringLiteral("/include/imgkit")).relativeFilePath(it.next());
    ASSERT_GE(includes.size(), 5);
    const QStringList env = {QStringLiteral("PKG_CONFIG_PATH=") + libDir() + QStringLiteral("/pkgconfig")};
    r = run(QStringLiteral("pkg-config"), {QStringLiteral("--cflags"), QStringLiteral("--libs"), QStringLiteral("imgkit")}, env);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    QStringList flags = r.out.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only P/include joins the host's include path, never a folder of generic names below it.
    EXPECT_FALSE(r.out.contains(QStringLiteral("include/imgkit"))) << r.out.toStdString();
    for (const QString& header : includes) {
        const QString unit = work + QStringLiteral("/header.cpp");
        QFile f(unit);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("#include <imgkit/%1>\n").arg(header).toUtf8());
        f.close();
        const Proc c = run(QStringLiteral(CXX_COMPILER), QStringList{QStringLiteral("-std=c++17"), QStringLiteral("-fPIC"),
                                                                    QStringLiteral("-fsyntax-only"), unit} + flags);
        EXPECT_EQ(c.exit, 0) << header.toStdString() << ": " << c.err.toStdString();
    }
    const QString host = work + QStringLiteral("/pkg-host");
    r = run(QStringLiteral(CXX_COMPILER), QStringList{QStringLiteral("-std=c++17"), QStringLiteral("-fPIC"),
                                                      QStringLiteral(IMGKIT_SOURCE_DIR "/examples/host/main.cpp"),
                                                      QStringLiteral("-o"), host, QStringLiteral("-Wl,-rpath,") + libDir()} + flags);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    r = run(host, {sample, work + QStringLiteral("/c.png")}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("6x4"))) << r.out.toStdString();
    EXPECT_EQ(QImage(work + QStringLiteral("/c.png")).size(), QSize(6, 4));

    // A host of the add-on lookup links it through its own pkg-config file.
    const QString seekUnit = work + QStringLiteral("/seek.cpp");
    QFile seek(seekUnit);
    ASSERT_TRUE(seek.open(QIODevice::WriteOnly | QIODevice::Truncate));
    seek.write("#include <imgkit/addonseek/addonseek.h>\n#include <cstdio>\n"
               "int main() { std::printf(\"%d\\n\", int(getPhotoPluginDllPath(u\"other.dll\").size())); }\n");
    seek.close();
    r = run(QStringLiteral("pkg-config"), {QStringLiteral("--cflags"), QStringLiteral("--libs"), QStringLiteral("addonseek")}, env);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString seeker = work + QStringLiteral("/seek");
    const Proc c = run(QStringLiteral(CXX_COMPILER), QStringList{QStringLiteral("-std=c++17"), seekUnit, QStringLiteral("-o"), seeker,
                                                                QStringLiteral("-Wl,-rpath,") + libDir()} +
                                                         r.out.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts));
    ASSERT_EQ(c.exit, 0) << c.err.toStdString();
    r = run(seeker, {});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0\n")) << "any name but photo.dll answers nothing";
}

namespace {

// The largest step of grey between neighbours along the rows: a drawing made at a size has
// steps as steep as its edges, a bitmap enlarged by smooth scaling only shallow ones.
int steepestStep(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    int best = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 1; x < img.width(); ++x)
            best = qMax(best, qAbs(qGray(row[x]) - qGray(row[x - 1])));
    }
    return best;
}

} // namespace

// Every corpus EMF, WMF and XMind file through QImageReader in a process that knows only the
// installed plugin folder: the size imgkit-cli reports, or a failure where it fails; a
// scaled size comes out at that size, and a metafile is drawn at it, not enlarged.
TEST(QtPlugin, ReadsTheCorpusThroughTheInstalledPlugin)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    QStringList files;
    for (const char* dir : {"metafile", "xmind"}) {
        QDirIterator it(corpus(dir), {QStringLiteral("*.emf"), QStringLiteral("*.wmf"), QStringLiteral("*.xmind")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    ASSERT_GE(files.size(), 10);
    int read = 0, readable = 0;
    for (const QString& file : files) {
        const QSize expected = cliSize(file);
        const Proc r = run(QStringLiteral(PLUGIN_READER), {pluginDir(), file});
        if (!expected.isValid()) {
            EXPECT_NE(r.exit, 0) << file.toStdString() << " is read by the plugin but not by imgkit-cli";
            continue;
        }
        ++readable;
        ASSERT_EQ(r.exit, 0) << file.toStdString() << ": " << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral(" %1x%2\n").arg(expected.width()).arg(expected.height())))
            << file.toStdString() << ": " << r.out.toStdString();
        ++read;
        // Twice the natural size, unless that is over the pixel limit (100 Mpixel).
        const QSize scaled = qint64(expected.width()) * expected.height() * 4 <= 0x6400000 ? expected * 2 : expected / 2;
        const Proc s = run(QStringLiteral(PLUGIN_READER), {pluginDir(), file, QStringLiteral("%1x%2").arg(scaled.width()).arg(scaled.height())});
        EXPECT_TRUE(s.out.endsWith(QStringLiteral(" %1x%2\n").arg(scaled.width()).arg(scaled.height())))
            << file.toStdString() << ": " << s.out.toStdString();
    }
    EXPECT_EQ(read, readable);

    // Sharp at four times: the drawing's edges stay steep, unlike its picture enlarged.
    const QString wmf = corpus("metafile/pillow/drawing.wmf");
    const QString work = tempDir("sharp");
    const QSize natural = cliSize(wmf);
    ASSERT_TRUE(natural.isValid());
    ASSERT_EQ(run(QStringLiteral(PLUGIN_READER), {pluginDir(), wmf, QStringLiteral("%1x%2").arg(natural.width()).arg(natural.height()),
                                                  work + QStringLiteral("/1.png")}).exit, 0);
    const QSize big = natural * 4;
    ASSERT_EQ(run(QStringLiteral(PLUGIN_READER), {pluginDir(), wmf, QStringLiteral("%1x%2").arg(big.width()).arg(big.height()),
                                                  work + QStringLiteral("/4.png")}).exit, 0);
    const QImage drawn(work + QStringLiteral("/4.png"));
    const QImage enlarged = QImage(work + QStringLiteral("/1.png")).scaled(big, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(steepestStep(drawn), 2 * steepestStep(enlarged));
}

// The plugin claims by content: a metafile under another suffix is read, a text file named
// .emf and a plain ZIP named .xmind are not.
TEST(QtPlugin, ClaimsFilesByContent)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString work = tempDir("claims");
    const QString disguised = work + QStringLiteral("/drawing.bin");
    ASSERT_TRUE(QFile::copy(corpus("metafile/pillow/drawing.emf"), disguised));
    Proc r = run(QStringLiteral(PLUGIN_READER), {pluginDir(), disguised});
    EXPECT_EQ(r.exit, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("emf "))) << r.out.toStdString();

    QFile text(work + QStringLiteral("/notes.emf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are notes, not a metafile\n");
    text.close();
    EXPECT_NE(run(QStringLiteral(PLUGIN_READER), {pluginDir(), text.fileName()}).exit, 0);

    // A ZIP archive without a workbook's content entry.
    const QByteArray name("readme.txt");
    QByteArray zip;
    auto le16 = [&zip](quint16 v) { zip.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](quint32 v) { le16(quint16(v & 0xFFFF)); le16(quint16(v >> 16)); };
    zip.append("PK\x03\x04", 4); le16(10); le16(0); le16(0); le16(0); le16(0); le32(0); le32(0); le32(0);
    le16(quint16(name.size())); le16(0); zip.append(name);
    const int central = zip.size();
    zip.append("PK\x01\x02", 4); le16(20); le16(10); le16(0); le16(0); le16(0); le16(0); le32(0); le32(0); le32(0);
    le16(quint16(name.size())); le16(0); le16(0); le16(0); le16(0); le32(0); le32(0); zip.append(name);
    const int centralSize = zip.size() - central;
    zip.append("PK\x05\x06", 4); le16(0); le16(0); le16(1); le16(1); le32(quint32(centralSize)); le32(quint32(central)); le16(0);
    QFile archive(work + QStringLiteral("/plain.xmind"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(zip);
    archive.close();
    EXPECT_NE(run(QStringLiteral(PLUGIN_READER), {pluginDir(), archive.fileName()}).exit, 0);
}

// The thumbnailer on a table of files: a PNG whose longer side is the bound (never more), upright,
// or, for a file it cannot read, exit 1 and no file at all.
TEST(Thumbnailer, WritesABoundedPngOrNothing)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString work = tempDir("thumbs");
    QFile turned(work + QStringLiteral("/turned.jpg"));
    ASSERT_TRUE(turned.open(QIODevice::WriteOnly));
    turned.write(testenv::jpegTurned(400, 200, Qt::darkGreen));
    turned.close();
    QFile text(work + QStringLiteral("/text.emf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    const QString small = writePng(work, QStringLiteral("small.png"), QSize(30, 20));

    struct Row {
        QString input;
        int size;
        QSize expected; // invalid: refused
    };
    const Row rows[] = {
        {turned.fileName(), 128, QSize(64, 128)},                                   // upright
        {QStringLiteral("file://") + turned.fileName(), 100, QSize(50, 100)},       // a URI
        {small, 128, QSize(30, 20)},                                                // not enlarged
        {corpus("exif/ianare/Canon_PowerShot_S40.jpg"), 128, QSize(128, 96)},
        {corpus("metafile/pillow/drawing.emf"), 256, QSize(256, 256)},              // drawn at the bound
        {corpus("metafile/libwmf/Eg.wmf"), 128, QSize(128, 63)},
        {corpus("xmind/xmindparser/xmind_zen.xmind"), 256, QSize(256, 158)},
        {corpus("gif/pillow/iss634.gif"), 64, QSize()},                             // filled below
        {corpus("tiff/pillow/multipage.tiff"), 128, QSize(10, 10)},                 // first page
        {corpus("xmind/zhuifengshen/demo_no_thumbnail.xmind"), 128, QSize()},
        {text.fileName(), 128, QSize()},
        {work + QStringLiteral("/missing.png"), 128, QSize()},
    };
    int n = 0;
    for (Row row : rows) {
        if (row.input.endsWith(QLatin1String("iss634.gif"))) {
            const QSize full = cliSize(row.input);
            ASSERT_TRUE(full.isValid());
            row.expected = full.scaled(64, 64, Qt::KeepAspectRatio);
        }
        const QString out = work + QStringLiteral("/out%1.png").arg(n++);
        const Proc r = run(bin("imgkit-thumbnailer"), {QStringLiteral("-s"), QString::number(row.size), row.input, out});
        if (!row.expected.isValid()) {
            EXPECT_EQ(r.exit, 1) << row.input.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out)) << row.input.toStdString();
            EXPECT_FALSE(r.err.isEmpty());
            continue;
        }
        ASSERT_EQ(r.exit, 0) << row.input.toStdString() << ": " << r.err.toStdString();
        QImage thumbnail;
        ASSERT_TRUE(thumbnail.load(out, "PNG")) << row.input.toStdString();
        EXPECT_LE(qMax(thumbnail.width(), thumbnail.height()), row.size);
        EXPECT_LE(qAbs(thumbnail.width() - row.expected.width()), 1) << row.input.toStdString();
        EXPECT_LE(qAbs(thumbnail.height() - row.expected.height()), 1) << row.input.toStdString();
    }
    // A wrong command line.
    EXPECT_EQ(run(bin("imgkit-thumbnailer"), {QStringLiteral("-s"), QStringLiteral("0"), small, work + QStringLiteral("/x.png")}).exit, 2);
    EXPECT_EQ(run(bin("imgkit-thumbnailer"), {small}).exit, 2);
}

// A system installation keeps its configuration where the packages put it, in /etc/imgkit,
// through the link the office directory's cfgs is (here: a tree whose cfgs links elsewhere).
TEST(Install, ConfigurationGoesThroughTheCfgsLink)
{
    const QString etc = tempDir("etc-imgkit");
    const QString cfgs = libDir() + QStringLiteral("/cfgs");
    QDir(cfgs).removeRecursively();
    QFile::remove(cfgs);
    ASSERT_TRUE(QFile::link(etc, cfgs));
    Proc r = run(bin("imgkit-cor"), {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--plain"), QStringLiteral("oem"),
                                     QStringLiteral("Support"), QStringLiteral("AppStore"), QStringLiteral("true")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(cfgs).isSymLink()) << "the link stays a link";
    QFile oem(etc + QStringLiteral("/oem.ini"));
    ASSERT_TRUE(oem.open(QIODevice::ReadOnly)) << "written into the link's target";
    EXPECT_TRUE(oem.readAll().contains("AppStore=true"));
    r = run(bin("imgkit-cor"), {QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("Support/AppStore")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("true\n"));
    QFile::remove(cfgs);
}

namespace {

QString debField(const QString& deb, const char* field)
{
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QLatin1String(field)}).out.trimmed();
}

} // namespace

// cpack -G DEB: one package per library and SONAME (so a later SONAME installs beside it),
// the programs, the Qt plugins, the thumbnailer, the shared configuration link, the
// development files and the debug symbols; lintian finds no error in any of them.
TEST(Install, DebianPackages)
{
    for (const char* tool : {"dpkg-shlibdeps", "lintian", "help2man"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " (tools/deps.sh installs it)";
    const QString out = tempDir("deb");
    const Proc r = run(QStringLiteral(CPACK_COMMAND_PATH), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out,
                                                           QStringLiteral("--config"), QStringLiteral(IMGKIT_BINARY_DIR "/CPackConfig.cmake"),
                                                           QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=gzip")});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    QMap<QString, QString> debs; // package name -> file
    for (const QString& d : QDir(out).entryList({QStringLiteral("*.deb"), QStringLiteral("*.ddeb")}))
        debs.insert(d.section(QLatin1Char('_'), 0, 0), out + QLatin1Char('/') + d);
    const QString lib = QStringLiteral("./usr/" IMGKIT_LIBDIR "/");
    struct Row {
        const char* package;
        QStringList files;   // paths in the package (a link as "path -> target")
        QStringList depends; // parts of its Depends field
    };
    const Row rows[] = {
        {"libimgkit6", {lib + "libimgkit.so.6.0", lib + "libimgkit.so.6 -> libimgkit.so.6.0"},
         {"libaddonseek6 (= 6.0-1)", "imgkit-common (= 6.0-1)", "libqt5core5a", "libjpeg62-turbo"}},
        {"libaddonseek6", {lib + "libaddonseek.so.6.0", lib + "libaddonseek.so.6 -> libaddonseek.so.6.0"}, {"libcrypto++"}},
        {"imgkit-common", {lib + "cfgs -> /etc/imgkit", "./etc/imgkit/"}, {}},
        {"imgkit-tools",
         {"./usr/bin/imgkit-cli", "./usr/bin/imgkit-reg", "./usr/bin/imgkit-cor", "./usr/bin/imgkit-view",
          "./usr/share/man/man1/imgkit-cli.1.gz", "./usr/share/man/man1/imgkit-reg.1.gz",
          "./usr/share/man/man1/imgkit-cor.1.gz", "./usr/share/man/man1/imgkit-view.1.gz"},
         {"libimgkit6 (= 6.0-1)"}},
        {"qt5-image-formats-plugin-imgkit",
         {lib + "qt5/plugins/imageformats/libqimgkit.so", lib + "qt5/plugins/imageformats/libimgkit_raw.so"},
         {"libimgkit6 (= 6.0-1)", "libraw"}},
        {"imgkit-thumbnailer",
         {"./usr/bin/imgkit-thumbnailer", "./usr/share/thumbnailers/imgkit.thumbnailer",
          "./usr/share/man/man1/imgkit-thumbnailer.1.gz", "./usr/share/mime/packages/imgkit-xmind.xml"},
         {"libimgkit6 (= 6.0-1)"}},
        {"libimgkit-dev",
         {"./usr/include/imgkit/codec/ImgkitHostInterface.h", "./usr/include/imgkit/addonseek/addonseek.h",
          lib + "libimgkit.so -> libimgkit.so.6", lib + "libaddonseek.so -> libaddonseek.so.6",
          lib + "pkgconfig/imgkit.pc", lib + "pkgconfig/addonseek.pc", lib + "cmake/imgkit/imgkitConfig.cmake"},
         {"libimgkit6 (= 6.0-1)", "libaddonseek6 (= 6.0-1)", "qtbase5-dev"}},
        {"python3-imgkit",
         {"./usr/lib/python3/dist-packages/imgkit/__init__.py", "./usr/lib/python3/dist-packages/imgkit/pillow.py",
          "./usr/lib/python3/dist-packages/imgkit/_imgkit.cpython-"},
         {"libimgkit6 (= 6.0-1)", "python3-numpy", "python3 (>= 3."}},
        {"libimgkit6-dbgsym", {"./usr/lib/debug/.build-id/"}, {"libimgkit6 (= 6.0-1)"}},
        {"libaddonseek6-dbgsym", {"./usr/lib/debug/.build-id/"}, {"libaddonseek6 (= 6.0-1)"}},
        {"imgkit-tools-dbgsym", {"./usr/lib/debug/.build-id/"}, {"imgkit-tools (= 6.0-1)"}},
    };
    for (const Row& row : rows) {
        const QString deb = debs.value(QLatin1String(row.package));
        ASSERT_FALSE(deb.isEmpty()) << row.package << " among " << QStringList(debs.keys()).join(QLatin1Char(' ')).toStdString();
        const QString listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb}).out;
        for (const QString& f : row.files)
            EXPECT_TRUE(listing.contains(QLatin1Char(' ') + f + QLatin1Char('\n')) || listing.contains(QLatin1Char(' ') + f))
                << row.package << ": " << f.toStdString();
        EXPECT_TRUE(listing.contains(QStringLiteral("./usr/share/doc/") + QLatin1String(row.package)))
            << row.package << ": documentation folder (copyright, changelog)";
        const QString depends = debField(deb, "Depends");
        for (const QString& d : row.depends)
            EXPECT_TRUE(depends.contains(d)) << row.package << ": " << d.toStdString() << " in " << depends.toStdString();
    }
    // Packages built against the libraries get their dependencies from the shlibs files.
    for (const char* package : {"libimgkit6", "libaddonseek6"}) {
        const Proc shlibs = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), debs.value(QLatin1String(package)), QStringLiteral("shlibs")});
        EXPECT_EQ(shlibs.out.trimmed(), QStringLiteral("%1 6 %2 (>= 6.0-1)").arg(QString::fromLatin1(package).chopped(1), QLatin1String(package)));
        const Proc triggers = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), debs.value(QLatin1String(package)), QStringLiteral("triggers")});
        EXPECT_EQ(triggers.out.trimmed(), QStringLiteral("activate-noawait ldconfig")) << package;
    }
    // The thumbnailer entry names the program where the package puts it.
    const Proc entry = run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("dpkg-deb --fsys-tarfile '%1' | tar -xO ./usr/share/thumbnailers/imgkit.thumbnailer")
                                                                     .arg(debs.value(QStringLiteral("imgkit-thumbnailer")))});
    EXPECT_TRUE(entry.out.contains(QStringLiteral("Exec=/usr/bin/imgkit-thumbnailer -s %s %i %o"))) << entry.out.toStdString();

    // lintian: no error in any package (warnings are listed, not failed on).
    QStringList files = debs.values();
    const Proc lint = run(QStringLiteral("lintian"), QStringList{QStringLiteral("--no-cfg"), QStringLiteral("--fail-on"), QStringLiteral("error")} + files,
                          {}, 600000);
    std::cout << lint.out.toStdString();
    EXPECT_EQ(lint.exit, 0) << lint.out.toStdString() << lint.err.toStdString();
    EXPECT_FALSE(lint.out.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)));
}
