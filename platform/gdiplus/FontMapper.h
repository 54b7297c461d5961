// Font faces named by metafiles mapped to fonts installed here, and the text of symbol
// fonts (whose bytes are glyph positions, not characters) turned into Unicode.
#pragma once

#include <QByteArray>
#include <QString>

namespace gdiplus {

class FontMapper {
public:
    struct Mapped {
        QString family;
    };
    // The family to ask Qt for; rewrites text in place for symbol faces.
    static Mapped map(const QString& face, int charset, QString& text);
    // The average character width of a face as a share of its em (0.45 for faces not known).
    static double averageWidthRatio(const QString& face);
    // Text of an 8-bit record in the code page of the font's character set.
    static QString decode(const QByteArray& bytes, int charset);
};

} // namespace gdiplus
