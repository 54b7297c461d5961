// A metafile gives the same pixels whatever the process drew before it: text of one font
// in an earlier file must not change how a later file's text in that font comes out.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>

#include "platform/gdiplus/Metafile.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"

using namespace mfw;
using gdiplus::Metafile;

namespace {

QImage render(const QByteArray& bytes, double scale = 1)
{
    std::unique_ptr<Metafile> mf;
    if (Metafile::parse(bytes, mf) != Metafile::Ok)
        return QImage();
    const QRectF b = mf->bounds();
    QImage img(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    mf->play(p, QRectF(0, 0, img.width(), img.height()), b);
    return img;
}

QByteArray readCorpus(const std::string& name)
{
    std::unique_ptr<Metafile> mf;
    if (Metafile::loadFile(QString::fromStdString(testenv::corpusDir() + "/metafile/" + name), mf) != Metafile::Ok)
        return QByteArray();
    return mf->data();
}

struct Text {
    int height;   // logical units, negative: em size
    int weight;
    int escapement;
    bool underline;
    int x, y;
    const char* s;
};

// A 600 x 300 pixel WMF (ten logical units a pixel) drawing each text in black in the face.
QByteArray textWmf(const char* face, std::initializer_list<Text> texts)
{
    Wmf w(QRect(0, 0, 6000, 3000), 960, 4);
    w.rec(meta::SETWINDOWORG, {0, 0}).rec(meta::SETWINDOWEXT, {6000, 3000});
    w.rec(meta::SETBKMODE, {1});
    w.rec(meta::SETTEXTCOLOR, {0, 0});
    for (const Text& t : texts) {
        QByteArray font;
        put16(font, t.height), put16(font, 0), put16(font, t.escapement), put16(font, t.escapement);
        put16(font, t.weight);
        font.append(char(0)).append(char(t.underline)).append(QByteArray(6, '\0'));
        QByteArray name(face);
        font.append(name).append(QByteArray(32 - name.size(), '\0'));
        w.raw(meta::CREATEFONTINDIRECT, font);
        w.rec(meta::SELECTOBJECT, {0});
        QByteArray text;
        QByteArray s(t.s);
        put16(text, s.size());
        text.append(s);
        if (s.size() % 2)
            text.append('\0');
        put16(text, t.y), put16(text, t.x);
        w.raw(meta::TEXTOUT, text);
        w.rec(meta::DELETEOBJECT, {0});
    }
    return w.finish();
}

// Pixels that differ, and the largest difference of a channel.
std::pair<int, int> difference(const QImage& a, const QImage& b)
{
    int n = 0, most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            n += d != 0;
            most = std::max(most, d);
        }
    return {n, most};
}

int inked(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) < 128;
    return n;
}

} // namespace

TEST(MetafileHistory, TextLooksTheSameWhateverWasDrawnBefore)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    // Small text in the face first, in the sizes and weights a chart's labels use.
    const QByteArray labels = textWmf("Times New Roman", {{-100, 700, 0, false, 100, 500, "0 0.2 0.4 Wg"},
                                                          {-200, 700, 0, false, 100, 1000, "B6 IL-4 KO"},
                                                          {-150, 400, 0, false, 100, 1500, "Normalised"}});
    struct Row {
        const char* what;
        QByteArray before, file;
    };
    const Row rows[] = {
        {"large bold text",
         labels, textWmf("Times New Roman", {{-2000, 700, 0, false, 300, 2200, "Pixie"}})},
        {"corpus chart, then a title picture",
         readCorpus("libwmf/cell.wmf"), readCorpus("libwmf/Eg.wmf")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.before.isEmpty());
        ASSERT_FALSE(r.file.isEmpty());
        const QImage first = render(r.file);
        ASSERT_GT(inked(first), 1000);
        render(r.before);
        const QImage again = render(r.file);
        ASSERT_EQ(again.size(), first.size());
        const auto d = difference(first, again);
        EXPECT_EQ(d.first, 0) << "pixels differ, by up to " << d.second;
    }
}

// Text above the size Qt draws from outlines is drawn from glyph bitmaps: at full size it
// lands where Qt's own drawing puts it at half size, turned and underlined alike.
TEST(MetafileHistory, LargeTextKeepsItsPlace)
{
    struct Row {
        const char* what;
        int escapement;
        bool underline;
    };
    const Row rows[] = {{"upright", 0, false}, {"underlined", 0, true}, {"turned", 300, false}};
    auto box = [](const QImage& img) {
        QRect b;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128)
                    b |= QRect(x, y, 1, 1);
        return b;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const QByteArray wmf = textWmf("Times New Roman", {{-2000, 700, r.escapement, r.underline, 600, 2200, "Pixie"}});
        const QRect large = box(render(wmf));
        const QRect half = box(render(wmf, 0.5));
        ASSERT_GT(half.height(), 20);
        EXPECT_GT(large.height(), 64);
        EXPECT_NEAR(large.left() / 2.0, half.left(), 2);
        EXPECT_NEAR(large.top() / 2.0, half.top(), 2);
        EXPECT_NEAR(large.right() / 2.0, half.right(), 2);
        EXPECT_NEAR(large.bottom() / 2.0, half.bottom(), 2);
    }
}
