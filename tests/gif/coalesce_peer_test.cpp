// Composed frames against a peer: ImageMagick's "-coalesce" frames of the corpus GIFs,
// kept as digests in tests/data/gif/coalesce.tsv (see make_coalesce_refs.py there). Only
// opaque pixels and the transparency mask are compared.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTextStream>
#include <cstring>

#include "backends/ImageGif.h"
#include "codec/ImageWrapper.h"
#include "tests/common/fresh_machine.h"

namespace {

struct Reference {
    int frame;
    QSize size;
    QByteArray sha1;
};

// file -> (disposals used, frames)
QMap<QString, QPair<QString, QVector<Reference>>> readReferences()
{
    QMap<QString, QPair<QString, QVector<Reference>>> out;
    QFile f(QString::fromStdString(testenv::testDataDir()) + "/gif/coalesce.tsv");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split('\t');
        if (c.size() != 6)
            continue;
        auto& entry = out[c[0]];
        entry.first = c[4];
        entry.second.append({c[1].toInt(), QSize(c[2].toInt(), c[3].toInt()), c[5].toLatin1()});
    }
    return out;
}

// The digest the reference script computes: RGBA bytes, pixels that are not opaque as 0.
QByteArray digest(const QImage& image)
{
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.height(); ++y) {
        uchar* row = rgba.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (row[x * 4 + 3] != 255)
                std::memset(row + x * 4, 0, 4);
    }
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

TEST(GifPeer, CoalescedFramesMatch)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const auto refs = readReferences();
    ASSERT_GE(refs.size(), 20);
    const QString out = QStringLiteral(IMGKIT_BINARY_DIR "/gif-peer-frames");
    QDir().mkpath(out);
    int compared = 0;
    for (auto it = refs.begin(); it != refs.end(); ++it) {
        const bool restores = it.value().first.contains("Previous");
        auto wrapper = ImageWrapper::create(QString::fromStdString(testenv::corpusDir()) + "/" + it.key(), true);
        auto* gif = dynamic_cast<ImageGif*>(wrapper->backendObject());
        ASSERT_TRUE(gif) << it.key().toStdString();
        ASSERT_EQ(gif->frameCount(), it.value().second.size()) << it.key().toStdString();
        // Disposal 3 leaves the canvas as it is here, while the peer restores the picture from
        // before that frame: from the frame after the first such frame on, the two differ;
        // before it they agree like any other file.
        bool afterRestore = false;
        for (const Reference& r : it.value().second) {
            if (r.frame > 0 && gif->frameDisposal(r.frame - 1) == 3)
                afterRestore = true;
            const QImage ours = gif->image(r.frame, 0, 0);
            const bool same = ours.size() == r.size && digest(ours) == r.sha1;
            if (same == !afterRestore)
                continue;
            const QString name = QString("%1/%2-%3.png").arg(out, QFileInfo(it.key()).baseName()).arg(r.frame);
            ours.save(name);
            ADD_FAILURE() << it.key().toStdString() << " frame " << r.frame
                          << (same ? " equals" : " differs from") << " the peer (" << ours.width() << "x"
                          << ours.height() << " against " << r.size.width() << "x" << r.size.height()
                          << "); ours is in " << name.toStdString();
        }
        EXPECT_EQ(afterRestore, restores) << it.key().toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, refs.size());
}

} // namespace
