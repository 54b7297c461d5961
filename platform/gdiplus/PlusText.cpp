// Layout of EMF+ strings by their string format.
#include "platform/gdiplus/PlusText.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/gdiplus/GlyphText.h"

namespace gdiplus {
namespace {

constexpr QChar kEllipsis(0x2026);

// Without an ampersand that marks the next character, with "&&" for a literal one; the
// positions of the marked characters in the result.
QString stripHotkeys(const QString& text, QVector<int>& marked)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            if (text[i] != QLatin1Char('&'))
                marked.append(out.size());
        } else if (text[i] == QLatin1Char('&')) {
            continue; // a lone prefix at the end marks nothing
        }
        out.append(text[i]);
    }
    return out;
}

QTextOption textOption(const StringFormat& f, bool limitedWidth)
{
    QTextOption o;
    const bool rtl = f.flags & StringFormat::RightToLeft;
    o.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Qt lays each line out from the left; alignment is applied to the lines afterwards
    // (Qt's own would count trailing spaces in).
    o.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    o.setWrapMode(limitedWidth && !(f.flags & StringFormat::NoWrap) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                                     : QTextOption::NoWrap);
    QTextOption::Flags flags;
    if (f.flags & StringFormat::MeasureTrailingSpaces)
        flags |= QTextOption::IncludeTrailingSpaces;
    o.setFlags(flags);
    // Stops from the first offset on, each list entry the distance to the next.
    if (!f.tabStops.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        double at = std::isfinite(f.firstTabOffset) && f.firstTabOffset > 0 ? std::min(double(f.firstTabOffset), 1e7) : 0;
        int i = 0;
        while (tabs.size() < StringFormat::kMaxTabStops) {
            const float step = f.tabStops[std::min(i, int(f.tabStops.size()) - 1)];
            if (!std::isfinite(step) || step <= 0)
                break;
            at += step;
            if (at > 1e7)
                break;
            tabs.append(QTextOption::Tab(at, QTextOption::LeftTab));
            ++i;
            if (i >= f.tabStops.size() && tabs.size() >= f.tabStops.size() + 64)
                break;
        }
        o.setTabs(tabs);
    }
    return o;
}

// The font's em in the layout's units.
double fontEm(const QFont& font, QPaintDevice* device)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const double dpi = device ? device->logicalDpiY() : 96;
    return std::max(0.0, font.pointSizeF()) * dpi / 72;
}

// A margin of at most 64 em; negative or non-finite ones keep none.
double marginShare(float share) { return std::isfinite(share) && share > 0 ? std::min(double(share), 64.0) : 0; }

// Tracking between 1/100 (glyphs nearly on each other) and 64; none given (zero or less)
// or non-finite leaves the advances as they are.
double trackingFactor(float t)
{
    if (!std::isfinite(t) || t <= 0)
        return 1;
    return std::clamp(double(t), 0.01, 64.0);
}

struct Laid {
    QVector<QTextLine> lines;
    bool overflow = false; // text beyond the last line shown
};

// Lines of width `width` (unlimited when not finite) and the ones that fit in `height`.
Laid layLines(QTextLayout& layout, double width, double height, bool lineLimit)
{
    Laid out;
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (std::isfinite(width))
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        const double bottom = y + line.height();
        if (std::isfinite(height) && bottom > height + 0.01) {
            // A line that only partly fits is shown, cut, unless only whole lines may be.
            if (!lineLimit && y < height)
                out.lines.append(line);
            out.overflow = true;
            break;
        }
        out.lines.append(line);
        y = bottom;
    }
    layout.endLayout();
    return out;
}

// How much of text the first line of width holds when wrapped by mode, and how wide it is.
struct FirstLine {
    int length = 0;
    double naturalWidth = 0;
};

FirstLine firstLine(const QString& text, const QFont& font, QPaintDevice* device, double width,
                    QTextOption::WrapMode mode)
{
    QTextLayout l(text, font, device);
    QTextOption o;
    o.setWrapMode(mode);
    l.setTextOption(o);
    l.beginLayout();
    QTextLine first = l.createLine();
    FirstLine out;
    if (first.isValid()) {
        first.setLineWidth(width);
        out = {first.textLength(), first.naturalTextWidth()};
    }
    l.endLayout();
    return out;
}

// The last shown line's text, trimmed to width by the format's trimming.
QString trimmed(const QString& rest, const QFont& font, QPaintDevice* device, double width, int32_t trimming)
{
    QFontMetricsF fm(font, device);
    QString line = rest;
    const int nl = line.indexOf(QChar(u'\n'));
    if (nl >= 0)
        line = line.left(nl);
    line.replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
    switch (trimming) {
    case StringFormat::TrimCharacter: {
        const FirstLine first = firstLine(line, font, device, width, QTextOption::WrapAnywhere);
        return line.left(first.length);
    }
    case StringFormat::TrimWord: {
        // A first word wider than the line is cut by character.
        const FirstLine first = firstLine(line, font, device, width, QTextOption::WordWrap);
        if (first.length > 0 && first.naturalWidth <= width)
            return line.left(first.length);
        return trimmed(line, font, device, width, StringFormat::TrimCharacter);
    }
    case StringFormat::TrimEllipsisCharacter:
        return fm.elidedText(line, Qt::ElideRight, width);
    case StringFormat::TrimEllipsisPath:
        return fm.elidedText(line, Qt::ElideMiddle, width);
    case StringFormat::TrimEllipsisWord: {
        QString e = fm.elidedText(line, Qt::ElideRight, width);
        if (!e.endsWith(kEllipsis) || e == line)
            return e;
        // Back to the end of the last whole word before the ellipsis.
        const int cut = e.size() - 1;
        if (cut < line.size() && !line[cut].isSpace()) {
            int space = cut;
            while (space > 0 && !line[space - 1].isSpace())
                --space;
            if (space > 0) {
                int end = space;
                while (end > 0 && line[end - 1].isSpace())
                    --end;
                return line.left(end) + kEllipsis;
            }
        }
        return e;
    }
    default:
        return line;
    }
}

} // namespace

StringLayout layoutString(const QString& rawText, const QFont& font, const QRectF& rect, const StringFormat& f,
                          QPaintDevice* device)
{
    StringLayout result;
    const bool vertical = f.flags & StringFormat::Vertical;
    // Vertical text is laid out across the rectangle turned a quarter, then turned back:
    // characters run down, lines follow each other leftwards.
    const double boxW = vertical ? rect.height() : rect.width();
    const double boxH = vertical ? rect.width() : rect.height();
    const bool limitedW = boxW > 0, limitedH = boxH > 0;
    // The margins narrow the line on both sides; without a width they move the text off
    // its corner the same way.
    const double em = fontEm(font, device);
    const double lead = marginShare(f.leadingMargin) * em, trail = marginShare(f.trailingMargin) * em;
    const double avail = (limitedW ? boxW : 0) - lead - trail;
    const double inset = (f.flags & StringFormat::RightToLeft) ? trail : lead;
    const double width = limitedW ? std::max(0.0, avail) : std::numeric_limits<double>::infinity();
    const double height = limitedH ? boxH : std::numeric_limits<double>::infinity();

    QVector<int> marked;
    QString text = f.hotkeyPrefix != StringFormat::HotkeyNone ? stripHotkeys(rawText, marked) : rawText;
    text.replace(QChar(u'\r'), QString());
    text.replace(QChar(u'\n'), QChar(QChar::LineSeparator));

    QFont lf = font;
    if (f.flags & StringFormat::NoFontFallback)
        lf.setStyleStrategy(QFont::StyleStrategy(lf.styleStrategy() | QFont::NoFontMerging));
    const double tracking = trackingFactor(f.tracking);
    if (tracking != 1)
        lf.setLetterSpacing(QFont::PercentageSpacing, tracking * 100);
    const QTextOption option = textOption(f, limitedW);
    const bool trims = f.trimming != StringFormat::TrimNone && limitedW;

    if (trims && (f.flags & StringFormat::NoWrap)) {
        // Each line too wide is trimmed on its own.
        QStringList paragraphs = text.split(QChar(QChar::LineSeparator));
        for (QString& s : paragraphs)
            if (QFontMetricsF(lf, device).horizontalAdvance(s) > width)
                s = trimmed(s, lf, device, width, f.trimming);
        text = paragraphs.join(QChar(QChar::LineSeparator));
    }

    auto layout = std::make_unique<QTextLayout>(text, lf, device);
    layout->setTextOption(option);
    auto decorate = [&](QTextLayout& l, int shift) {
        if (f.hotkeyPrefix != StringFormat::HotkeyShow || marked.isEmpty())
            return;
        QVector<QTextLayout::FormatRange> ranges;
        for (int at : marked) {
            QTextLayout::FormatRange r;
            r.start = at - shift;
            r.length = 1;
            r.format.setFontUnderline(true);
            if (r.start >= 0 && r.start < l.text().size())
                ranges.append(r);
        }
        l.setFormats(ranges);
    };
    decorate(*layout, 0);
    Laid laid = layLines(*layout, width, height, f.flags & StringFormat::LineLimit);

    if (trims && laid.overflow && !(f.flags & StringFormat::NoWrap)) {
        // The last whole line ends the text: it takes as much of the rest as trimming lets it.
        int last = laid.lines.size() - 1;
        if (!(f.flags & StringFormat::LineLimit) && last >= 0 && laid.lines[last].y() + laid.lines[last].height() > height + 0.01)
            --last; // the cut line gives way to the trimmed one
        if (last >= 0) {
            const int start = laid.lines[last].textStart();
            QString rest = text.mid(start);
            rest.replace(QChar(QChar::LineSeparator), QChar(u'\n'));
            const QString tail = trimmed(rest, lf, device, width, f.trimming);
            const QString head = text.left(start);
            layout = std::make_unique<QTextLayout>(head + tail, lf, device);
            layout->setTextOption(option);
            decorate(*layout, 0);
            laid = layLines(*layout, width, height, f.flags & StringFormat::LineLimit);
            if (laid.lines.size() > last + 1)
                laid.lines.resize(last + 1);
        }
    }
    if (laid.lines.isEmpty())
        return result;

    // Line alignment over the lines shown; without a limit, around the corner.
    const double used = laid.lines.back().y() + laid.lines.back().height();
    double top = 0;
    if (f.lineAlign == 1)
        top = limitedH ? (boxH - used) / 2 : -used / 2;
    else if (f.lineAlign == 2)
        top = limitedH ? boxH - used : -used;
    // Each line aligned in the width, or without one around the corner. Near is the reading
    // direction's start: left, or right for right-to-left text.
    const bool rtl = f.flags & StringFormat::RightToLeft;
    const double side = f.align == 1 ? 0.5 : (f.align == 2) != rtl ? 1 : 0;
    const QString shown = layout->text();
    auto lineWidth = [&](const QTextLine& l) {
        if (rtl)
            return l.naturalTextWidth();
        int end = l.textStart() + l.textLength();
        // Spaces that end the line count only when measured.
        if (!(f.flags & StringFormat::MeasureTrailingSpaces))
            while (end > l.textStart() && shown[end - 1].isSpace())
                --end;
        qreal x0 = l.cursorToX(l.textStart()), x1 = l.cursorToX(end);
        return std::fabs(x1 - x0);
    };
    for (const QTextLine& l : laid.lines) {
        const double shift = inset + side * (avail - lineWidth(l));
        for (QGlyphRun run : l.glyphRuns()) {
            QVector<QPointF> pos = run.positions();
            for (QPointF& q : pos)
                q += QPointF(shift, top);
            run.setPositions(pos);
            result.runs.append(run);
        }
    }
    QTransform place;
    place.translate(rect.x(), rect.y());
    if (vertical) {
        place.translate(limitedH ? rect.width() : 0, 0);
        place.rotate(90);
    }
    result.placement = place;
    result.clip = limitedW && limitedH && !(f.flags & StringFormat::NoClip);
    return result;
}

void drawGlyphRuns(QPainter& p, const QList<QGlyphRun>& runs, const QBrush& brush)
{
    if (runs.isEmpty())
        return;
    // Lines under and through the text are drawn here: Qt's own, for glyph runs on a
    // scaled painter, land away from the glyphs.
    QList<QGlyphRun> plain;
    for (QGlyphRun run : runs) {
        run.setUnderline(false);
        run.setStrikeOut(false);
        run.setOverline(false);
        plain.append(run);
    }
    const bool solid = brush.style() == Qt::SolidPattern;
    QFont probe;
    const QRawFont first = runs.front().rawFont();
    probe.setPixelSize(std::max(1, int(std::lround(first.pixelSize()))));
    if (!solid || !drawnFromOutlines(p, probe)) {
        p.setPen(QPen(brush, 0));
        for (const QGlyphRun& run : plain)
            p.drawGlyphRun(QPointF(0, 0), run);
    } else {
        drawGlyphRunBitmaps(p, plain, QPointF(0, 0), 1, brush.color(), p.testRenderHint(QPainter::TextAntialiasing));
    }
    for (const QGlyphRun& run : runs) {
        if (!run.underline() && !run.strikeOut())
            continue;
        const QRawFont raw = run.rawFont();
        const QVector<QPointF> pos = run.positions();
        const QVector<quint32> glyphs = run.glyphIndexes();
        if (pos.isEmpty())
            continue;
        const QVector<QPointF> adv = raw.advancesForGlyphIndexes(glyphs);
        double x0 = pos[0].x(), x1 = x0;
        for (int i = 0; i < pos.size() && i < adv.size(); ++i) {
            x0 = std::min(x0, pos[i].x());
            x1 = std::max(x1, pos[i].x() + adv[i].x());
        }
        const double thick = std::max(1.0, raw.lineThickness());
        const double y = pos[0].y();
        if (run.underline())
            p.fillRect(QRectF(x0, y + raw.underlinePosition(), x1 - x0, thick), brush);
        if (run.strikeOut())
            p.fillRect(QRectF(x0, y - raw.ascent() / 3, x1 - x0, thick), brush);
    }
}

} // namespace gdiplus
