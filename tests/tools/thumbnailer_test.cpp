// The thumbnailer as a desktop runs it: without a session (no XDG_RUNTIME_DIR) it leaves
// nothing behind and prints nothing on success; and, installed below /usr, through the
// desktop's own thumbnail factory and its sandbox, where the machine can run that sandbox.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

#include "tests/common/encoded_image.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"
#include "tests/tools/tool_run.h"
#include "tests/zip/zip_writer.h"

namespace {

// An XMind workbook whose preview is 400 x 250.
std::string workbook()
{
    const QByteArray png = testenv::filledImage(400, 250, Qt::darkGreen, "png");
    ziptest::Archive a;
    a.entries.push_back({"content.json", "[{\"id\":\"sheet\"}]", 8});
    a.entries.push_back({"metadata.json", "{}", 8});
    a.entries.push_back({"Thumbnails/thumbnail.png", png.toStdString(), 0});
    return ziptest::build(a);
}

QString write(const QString& dir, const char* name, const std::string& bytes)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    EXPECT_TRUE(testenv::writeFile(path.toStdString(), bytes));
    return path;
}

QString freshDir(const char* hint) { return QString::fromStdString(testenv::makeTempDir(hint)); }

// What a folder holds, one name after the other ("" for nothing).
std::string entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
}

// A process environment without a session: no runtime folder, the temporary folder `tmp`.
QProcessEnvironment sessionless(const QString& tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    return env;
}

} // namespace

// Qt would say "XDG_RUNTIME_DIR not set" and leave a runtime-USER folder in the temporary
// folder; the thumbnailer leaves the folder as it was and, on success, says nothing.
TEST(Thumbnailer, WithoutASessionLeavesNothingAndSaysNothing)
{
    const QString work = freshDir("thumbs");
    const QString emf = write(work, "half.emf", mfw::halfRedEmf().toStdString());
    const QString text = write(work, "text.emf", "not a picture\n");
    const QString tmp = freshDir("tmp");
    const QProcessEnvironment env = sessionless(tmp);

    const tooltest::Run ok = tooltest::run(tooltest::program("imgkit-thumbnailer"),
                                           {QStringLiteral("-s"), QStringLiteral("64"), emf, work + QStringLiteral("/a.png")}, env);
    EXPECT_EQ(ok.exit, 0) << ok.err.toStdString();
    EXPECT_EQ((ok.out + ok.err).toStdString(), "");
    EXPECT_EQ(QImage(work + QStringLiteral("/a.png")).size(), QSize(64, 32));
    EXPECT_EQ(entries(tmp), "");

    const tooltest::Run bad = tooltest::run(tooltest::program("imgkit-thumbnailer"),
                                            {QStringLiteral("-s"), QStringLiteral("64"), text, work + QStringLiteral("/b.png")}, env);
    EXPECT_EQ(bad.exit, 1);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("imgkit-thumbnailer: ") + text)) << bad.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/b.png")));
    EXPECT_EQ(entries(tmp), "");
}

// The desktop's thumbnail factory runs the installed thumbnailer in a sandbox that shows only
// /usr: installed below /usr, it gives the thumbnails (the times are printed) and leaves the
// temporary folder as it was.
TEST(Thumbnailer, ThroughTheDesktopsThumbnailFactory)
{
    const QString driver = QStringLiteral(IMGKIT_SOURCE_DIR "/tests/tools/thumbnail_factory.py");
    if (tooltest::run(QStringLiteral("/usr/bin/python3"), {driver, QStringLiteral("check")}).exit != 0)
        GTEST_SKIP() << "the desktop's thumbnail factory is not installed (Debian gir1.2-gnomedesktop-3.0, python3-gi)";
    const QString bwrap = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    if (bwrap.isEmpty())
        GTEST_SKIP() << "the factory's sandbox is not installed (Debian bubblewrap)";
    const tooltest::Run sandbox = tooltest::run(bwrap, {QStringLiteral("--ro-bind"), QStringLiteral("/usr"), QStringLiteral("/usr"),
                                                       QStringLiteral("--symlink"), QStringLiteral("usr/lib"), QStringLiteral("/lib"),
                                                       QStringLiteral("--symlink"), QStringLiteral("usr/lib64"), QStringLiteral("/lib64"),
                                                       QStringLiteral("--proc"), QStringLiteral("/proc"), QStringLiteral("--dev"),
                                                       QStringLiteral("/dev"), QStringLiteral("--unshare-all"),
                                                       QStringLiteral("/usr/bin/true")});
    if (sandbox.exit != 0)
        GTEST_SKIP() << "this machine cannot run the factory's sandbox (user namespaces): " << sandbox.err.toStdString();
    // The sandbox shows /usr only, so the installation goes below it.
    QTemporaryDir prefix(QStringLiteral("/usr/local/imgkit-factory-test-XXXXXX"));
    if (!prefix.isValid() || ::access("/usr/local", W_OK) != 0)
        GTEST_SKIP() << "cannot install below /usr, the only folder the factory's sandbox shows: " << prefix.errorString().toStdString();
    const tooltest::Run install = tooltest::run(QStringLiteral(CMAKE_COMMAND_PATH),
                                                {QStringLiteral("--install"), QStringLiteral(IMGKIT_BINARY_DIR),
                                                 QStringLiteral("--prefix"), prefix.path()}, QProcessEnvironment::systemEnvironment(), 240000);
    ASSERT_EQ(install.exit, 0) << install.out.toStdString() << install.err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(prefix.path() + QStringLiteral("/share/thumbnailers/imgkit.thumbnailer")));

    const QString work = freshDir("factory");
    struct Row {
        QString file;
        const char* mime;
        QSize expected;
    };
    const Row rows[] = {
        {write(work, "half.emf", mfw::halfRedEmf().toStdString()), "image/emf", QSize(256, 128)},  // drawn at the size
        {write(work, "blue.wmf", mfw::blueWmf().toStdString()), "image/wmf", QSize(256, 128)},
        {write(work, "book.xmind", workbook()), "application/vnd.xmind.workbook", QSize(256, 160)},
    };
    QStringList args{driver};
    for (const Row& row : rows)
        args << row.file << QLatin1String(row.mime);
    const QString tmp = freshDir("factory-tmp");
    QProcessEnvironment env = sessionless(tmp);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), prefix.path() + QStringLiteral("/share:/usr/share"));
    const tooltest::Run r = tooltest::run(QStringLiteral("/usr/bin/python3"), args, env);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(std::size(rows))) << r.out.toStdString() << r.err.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char(' '));
        EXPECT_EQ(fields.value(0), QStringLiteral("%1x%2").arg(rows[i].expected.width()).arg(rows[i].expected.height()))
            << rows[i].mime << ": " << lines[i].toStdString();
        RecordProperty(rows[i].mime, fields.value(1).toStdString() + " ms");
        std::printf("%s: %s ms\n", rows[i].mime, fields.value(1).toUtf8().constData());
    }
    EXPECT_EQ(entries(tmp), "") << "left in the temporary folder";
}
