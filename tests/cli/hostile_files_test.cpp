// Files a few bytes long that claim huge pictures, thousands of scans or more memory than
// they could ever fill, run through imgkit-cli (decode, info, frames) and the thumbnailer
// as separate processes: each ends with a clear failure, its peak resident memory measured
// from the child's own resource usage, and the command prints one line for it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/fresh_machine.h"
#include "tests/common/hostile_files.h"
#include "tests/gdiplus/MetafileWriter.h"

extern char** environ;

namespace {

struct Measured {
    int exitCode = -1; // -2: killed by a signal
    long peakKiB = 0;
    std::string err;
};

// Runs the program with its stderr in a file; the peak is the child's own ru_maxrss.
Measured runMeasured(const std::string& program, const std::vector<std::string>& args, const std::string& dir)
{
    Measured m;
    const std::string errPath = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return m;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    m.peakKiB = usage.ru_maxrss;
    m.err = testenv::readFile(errPath);
    return m;
}

QByteArray patchedPngSuiteFile(const std::string& name, quint32 width, quint32 height)
{
    QByteArray png = QByteArray::fromStdString(testenv::readFile(testenv::corpusDir() + "/png/pngsuite/" + name));
    if (png.size() < 33)
        return QByteArray();
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17));
    qToBigEndian(crc, png.data() + 29);
    return png;
}

QByteArray inflatedCorpusJpeg(const std::string& name, quint16 width, quint16 height)
{
    QByteArray jpeg = QByteArray::fromStdString(testenv::readFile(testenv::corpusDir() + "/" + name));
    for (const char* sof : {"\xFF\xC0", "\xFF\xC2"}) {
        const int at = jpeg.indexOf(QByteArray(sof, 2));
        if (at > 0) {
            qToBigEndian(height, jpeg.data() + at + 5);
            qToBigEndian(width, jpeg.data() + at + 7);
            return jpeg;
        }
    }
    return QByteArray();
}

QByteArray cutEmf()
{
    mfw::Emf e(QRect(0, 0, 2000, 2000));
    mfw::emfSolidBrush(e, 1, 0x0000FF);
    for (int i = 0; i < 30; ++i)
        e.rec(mfw::emr::RECTANGLE, {i, i, 100 + i, 100 + i});
    const QByteArray whole = e.finish();
    return whole.left(whole.size() / 3);
}

} // namespace

// The targets: a file under a few megabytes that fails stays under 256 MiB in every command,
// whatever its header says, and says why in one line.
TEST(HostileFiles, FailWithinBoundedMemoryAndOneLine)
{
    const std::string dir = testenv::makeTempDir("hostile");
    struct Row {
        const char* name;
        QByteArray bytes;
        const char* reason; // part of the error line
        // What the header shows passes: info (which reads the header alone) answers the
        // facts, the decoding commands fail.
        bool headerPasses = false;
    };
    std::vector<Row> rows = {
        {"claim-grey.png", testenv::claimingPng(32767, 65535), "pixel limit (32767x65535)"},
        {"claim-rgb.png", testenv::claimingPng(32767, 65535, 2), "pixel limit (32767x65535)"},
        {"claim.tif", testenv::claimingTiff(32767, 16384, 3), "pixel limit (32767x16384)"},
        {"scans-claim.jpg", testenv::scanBombJpeg(16, 16, 3000, 16384, 32768), "blocks"},
        // Padded so that the data could carry its blocks: the scan count stops it.
        {"scans-4096.jpg", testenv::scanBombJpeg(16, 16, 3000, 4096, 4096, false, 60000), "scan limit"},
        // A grey picture over the pixel limit goes to the reader that shows it at screen
        // size: its coefficients would need 1.7 GiB.
        {"coefficients.jpg", testenv::scanBombJpeg(16, 16, 6, 30000, 30000, true, 1800000), "working-memory limit", true},
        {"cut.emf", cutEmf(), "truncated EMF"},
    };
    if (testenv::corpusAvailable()) {
        rows.push_back({"pngsuite-claim.png", patchedPngSuiteFile("basn0g08.png", 30000, 30000), "pixel limit"});
        rows.push_back({"corpus-claim.jpg", inflatedCorpusJpeg("exif/pillow/hopper.jpg", 20000, 20000), "blocks"});
    }
    const std::string cli = IMGKIT_BINARY_DIR "/tools/imgkit-cli/imgkit-cli";
    const std::string thumbnailer = IMGKIT_BINARY_DIR "/tools/imgkit-thumbnailer/imgkit-thumbnailer";
    const long limitKiB = 256 * 1024;
    for (const Row& r : rows) {
        ASSERT_FALSE(r.bytes.isEmpty()) << r.name;
        const std::string file = dir + "/" + r.name;
        ASSERT_TRUE(testenv::writeFile(file, r.bytes.toStdString()));
        const std::string out = file + ".png";
        const std::vector<std::vector<std::string>> commands = {
            {"decode", file, out}, {"info", file}, {"frames", file}};
        for (const auto& args : commands) {
            const Measured m = runMeasured(cli, args, dir);
            EXPECT_LT(m.peakKiB, limitKiB) << args[0] << " " << r.name << ": peak KiB";
            if (r.headerPasses && args[0] == "info") {
                EXPECT_EQ(m.exitCode, 0) << args[0] << " " << r.name << ": " << m.err;
                continue;
            }
            EXPECT_EQ(m.exitCode, 1) << args[0] << " " << r.name << ": " << m.err;
            const QStringList lines = QString::fromStdString(m.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << args[0] << " " << r.name << ":\n" << m.err;
            EXPECT_TRUE(lines[0].contains(QLatin1String(r.reason))) << args[0] << " " << r.name << ": " << m.err;
        }
        EXPECT_NE(access(out.c_str(), F_OK), 0) << r.name << ": nothing is written";
        const Measured thumb = runMeasured(thumbnailer, {"-s", "256", file, out}, dir);
        EXPECT_NE(thumb.exitCode, 0) << "thumbnailer " << r.name;
        EXPECT_GT(thumb.exitCode, -2) << "thumbnailer " << r.name << " was killed";
        EXPECT_LT(thumb.peakKiB, limitKiB) << "thumbnailer " << r.name << ": peak KiB";
    }
}

// A picture over the pixel limit that its data can fill still decodes, in no more than
// 256 MiB besides the 4 bytes a pixel of what it returns.
TEST(HostileFiles, AHugePictureWhoseDataFillsItDecodesInBoundedMemory)
{
    const std::string dir = testenv::makeTempDir("hostile");
    // 12000 x 10000 one-bit rows of zeros, deflated: the Qt reader decodes it whole.
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray ihdr(13, '\0');
    qToBigEndian(quint32(12000), ihdr.data());
    qToBigEndian(quint32(10000), ihdr.data() + 4);
    ihdr[8] = 1;
    png += testenv::pngChunkOf("IHDR", ihdr);
    png += testenv::pngChunkOf("IDAT", qCompress(QByteArray((12000 / 8 + 1) * 10000, '\0'), 9).mid(4));
    png += testenv::pngChunkOf("IEND", QByteArray());
    const std::string file = dir + "/huge.png";
    ASSERT_TRUE(testenv::writeFile(file, png.toStdString()));
    for (const char* command : {"info", "decode"}) {
        std::vector<std::string> args = {command, file};
        if (std::string(command) == "decode")
            args.push_back(dir + "/huge-out.png");
        const Measured m = runMeasured(IMGKIT_BINARY_DIR "/tools/imgkit-cli/imgkit-cli", args, dir);
        EXPECT_EQ(m.exitCode, 0) << command << ": " << m.err;
        EXPECT_LT(m.peakKiB, 256 * 1024 + 4L * 12000 * 10000 / 1024) << command << ": peak KiB";
    }
}
