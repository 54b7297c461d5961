// OpenDocument files are ZIP archives with a content.xml and a Thumbnails/thumbnail.png, as
// XMind 8 workbooks are; they open with a `mimetype` entry, which workbooks never have. The
// Qt plugin does not claim them, and the library, which tells workbooks by their suffix,
// never calls a file of another suffix a workbook, whatever an image plugin says of it.
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "tests/common/encoded_image.h"
#include "tests/common/fresh_machine.h"
#include "tests/tools/tool_run.h"
#include "tests/zip/zip_writer.h"

namespace {

// A text document as office suites write it, or, without the `mimetype` entry, the layout of
// an XMind 8 workbook.
std::string archive(bool openDocument)
{
    ziptest::Archive a;
    if (openDocument)
        a.entries.push_back({"mimetype", "application/vnd.oasis.opendocument.text", 0});
    a.entries.push_back({"content.xml", "<office:document-content office:version=\"1.3\"/>", 8});
    a.entries.push_back({"styles.xml", "<office:document-styles/>", 8});
    a.entries.push_back({"meta.xml", "<office:document-meta/>", 8});
    a.entries.push_back({"Thumbnails/thumbnail.png", testenv::filledImage(64, 40, Qt::darkCyan, "png").toStdString(), 0});
    a.entries.push_back({"META-INF/manifest.xml", "<manifest:manifest/>", 8});
    return ziptest::build(a);
}

QString write(const std::string& dir, const char* name, const std::string& bytes)
{
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(testenv::writeFile(path, bytes));
    return QString::fromStdString(path);
}

} // namespace

TEST(OpenDocument, NeverReadAsAWorkbook)
{
    const std::string dir = testenv::makeTempDir("odf");
    const std::string odt = archive(true), workbook = archive(false);
    struct Row {
        const char* name;
        const std::string& bytes;
        bool plugin;  // the plugin reads it (as xmind)
        bool library; // imgkit-cli calls it format 34
    };
    const Row rows[] = {
        {"doc.odt", odt, false, false},
        {"doc.png", odt, false, false},
        {"doc.xmind", odt, false, true}, // named a workbook: the suffix decides in the library
        {"book.png", workbook, true, false},
        {"book.odt", workbook, true, false},
        {"book.xmind", workbook, true, true},
    };
    QProcessEnvironment withPlugin = QProcessEnvironment::systemEnvironment();
    withPlugin.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(IMGKIT_QT_PLUGIN_DIR));
    for (const Row& row : rows) {
        const QString file = write(dir, row.name, row.bytes);
        const tooltest::Run read = tooltest::run(QStringLiteral(PLUGIN_READER), {QStringLiteral(IMGKIT_QT_PLUGIN_DIR), file});
        if (row.plugin) {
            EXPECT_EQ(read.exit, 0) << row.name << ": " << read.out.toStdString();
            EXPECT_EQ(read.out, QStringLiteral("xmind 64x40\n")) << row.name;
        } else {
            EXPECT_NE(read.exit, 0) << row.name << " is read as " << read.out.toStdString();
        }
        const tooltest::Run info = tooltest::run(tooltest::program("imgkit-cli"), {QStringLiteral("info"), file}, withPlugin);
        EXPECT_EQ(info.out.contains(QLatin1String("\nformat: 34 ")), row.library)
            << row.name << ": " << info.out.toStdString() << info.err.toStdString();
    }
}
