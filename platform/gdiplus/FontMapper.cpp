// Face-name substitution and the symbol-font character table.
#include "platform/gdiplus/FontMapper.h"

#include <QFont>
#include <QFontInfo>
#include <QHash>
#include <QTextCodec>

namespace gdiplus {
namespace {

// Turns a metafile's font name, character set and raw text into something Qt can draw. decode()
// makes Unicode from 8-bit text, and map() then picks a family and, for symbol fonts, rewrites
// that text in place. The two depend on each other: decode() keeps symbol bytes as equal-valued
// characters, which map() uses as table positions. map() must run once per text, since a second
// pass would translate again: position 0xB4 becomes U+00D7, which would then become U+22C5. Family
// choices go through substitute(), which keeps its answers in a cache per thread.
constexpr int SYMBOL_CHARSET = 2;

// The symbol font's glyph positions 0x20..0xFF as Unicode characters.
const char16_t kSymbolTable[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0020,
    // 0x80..0x9F are unused in the symbol font
    0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,
    0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,
    0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
    0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118,
    0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4,
    0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x0020, 0x232A, 0x222B, 0x2320,
    0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0020,
};

// The face is stored in lower case because lookups compare it with a lowered name. Candidates
// stand in order of preference, and shorter lists are filled up with nullptr.
struct Substitute {
    const char* face;
    const char* candidates[4];
};
// Faces common in office files and metric-compatible or look-alike fonts found on Linux.
const Substitute kSubstitutes[] = {
    {"arial", {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"}},
    {"helvetica", {"Nimbus Sans", "Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"ms sans serif", {"Liberation Sans", "Nimbus Sans", "DejaVu Sans", nullptr}},
    {"tahoma", {"DejaVu Sans", "Liberation Sans", "Nimbus Sans", nullptr}},
    {"verdana", {"DejaVu Sans", "Liberation Sans", "Nimbus Sans", nullptr}},
    {"calibri", {"Carlito", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"}},
    {"segoe ui", {"Liberation Sans", "Nimbus Sans", "DejaVu Sans", nullptr}},
    {"times new roman", {"Liberation Serif", "Tinos", "Nimbus Roman", "DejaVu Serif"}},
    {"times", {"Nimbus Roman", "Liberation Serif", "DejaVu Serif", nullptr}},
    {"ms serif", {"Liberation Serif", "Nimbus Roman", "DejaVu Serif", nullptr}},
    {"cambria", {"Caladea", "Liberation Serif", "Nimbus Roman", "DejaVu Serif"}},
    {"georgia", {"Liberation Serif", "Nimbus Roman", "DejaVu Serif", nullptr}},
    {"courier new", {"Liberation Mono", "Cousine", "Nimbus Mono PS", "DejaVu Sans Mono"}},
    {"courier", {"Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"consolas", {"Liberation Mono", "DejaVu Sans Mono", "Nimbus Mono PS", nullptr}},
    {"lucida console", {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS", nullptr}},
    {"symbol", {"Standard Symbols PS", "DejaVu Sans", nullptr, nullptr}},
};

// The family Qt resolves a name to (fontconfig applies its aliases), without a foundry.
QString resolved(const QString& family)
{
    QString r = QFontInfo(QFont(family)).family();
    // Qt can report a family as "Name [Foundry]"; cutting at the bracket lets the result be
    // compared with plain names.
    int bracket = r.indexOf(QLatin1String(" ["));
    return bracket > 0 ? r.left(bracket) : r;
}

// Returns the requested name itself unless Qt would fall back to its default font for it and the
// table holds an installed candidate.
QString substitute(const QString& face)
{
    // Keyed by the exact spelling, so "Arial" and "arial" get separate entries. Being per thread
    // it needs no lock, and a font installed later is not noticed for faces already cached.
    static thread_local QHash<QString, QString> cache;
    auto it = cache.constFind(face);
    if (it != cache.constEnd())
        return *it;
    // fontconfig's own aliases come first; the table serves faces it does not know and
    // would hand to its default font.
    QString result = face.isEmpty() ? QStringLiteral("Sans Serif") : face;
    const QString lower = face.toLower();
    // Whatever "Sans Serif" resolves to is taken as the sign of an unknown face.
    const QString fallback = resolved(QStringLiteral("Sans Serif"));
    const QString got = resolved(result);
    // The last test keeps a face that is itself the default font: if the default is DejaVu Sans, a
    // request for "DejaVu Sans" also resolves to the fallback, yet it is a true match.
    if (!face.isEmpty() && got == fallback && got.compare(face, Qt::CaseInsensitive) != 0) {
        for (const Substitute& sub : kSubstitutes) {
            if (lower != QLatin1String(sub.face))
                continue;
            // A candidate counts as installed only if it resolves to its own name; otherwise Qt
            // would quietly give another font. If none passes, result stays the requested face.
            for (const char* c : sub.candidates)
                if (c && resolved(QString::fromLatin1(c)).compare(QLatin1String(c), Qt::CaseInsensitive) == 0) {
                    result = QString::fromLatin1(c);
                    break;
                }
            // Faces in the table are unique, so the search ends here whether or not a candidate
            // was found.
            break;
        }
    }
    cache.insert(face, result);
    return result;
}

} // namespace

FontMapper::Mapped FontMapper::map(const QString& face, int charset, QString& text)
{
    Mapped m;
    const QString lower = face.toLower();
    // The name alone is enough, whatever the charset; the charset alone is enough only when no
    // face is named. A named face with the symbol charset takes the dingbat branch below.
    const bool symbol = lower == QLatin1String("symbol") || (charset == SYMBOL_CHARSET && lower.isEmpty());
    if (symbol) {
        for (QChar& ch : text) {
            ushort u = ch.unicode();
            // Symbol text may arrive as private-use characters or as plain byte values; both are
            // brought to the same position. U+F061 becomes 0x61, entry 0x41 of the table, which is
            // U+03B1 (alpha).
            if (u >= 0xF020 && u <= 0xF0FF)
                u = u & 0xFF;
            // The range matches the 224 table entries, so the index stays within 0..223. Control
            // characters and those above 0xFF are left as they are.
            if (u >= 0x20 && u <= 0xFF)
                ch = QChar(ushort(kSymbolTable[u - 0x20]));
        }
        // Characters now carry their meaning, so a text face serves (the installed symbol
        // fonts keep their glyphs at the private-use positions); missing glyphs come from
        // Qt's font fallback.
        m.family = substitute(QStringLiteral("Times New Roman"));
        return m;
    }
    if (charset == SYMBOL_CHARSET) {
        // Other symbol fonts (dingbats): private-use positions carry no meaning here.
        for (QChar& ch : text)
            if (ch.unicode() >= 0xF020 && ch.unicode() <= 0xF0FF)
                ch = QChar(ushort(ch.unicode() & 0xFF));
    }
    m.family = substitute(face);
    return m;
}

// Looks at the name given by the metafile, not at the substituted family. The prefix tests let
// "times" also cover "times new roman". With an em of 20, Arial gives 0.441 * 20 = 8.82.
double FontMapper::averageWidthRatio(const QString& face)
{
    const QString f = face.toLower();
    if (f.startsWith(QLatin1String("times")) || f == QLatin1String("cambria") || f == QLatin1String("georgia"))
        return 0.401;
    if (f.startsWith(QLatin1String("courier")) || f == QLatin1String("consolas") || f == QLatin1String("lucida console"))
        return 0.600;
    if (f.startsWith(QLatin1String("arial")) || f == QLatin1String("helvetica") || f == QLatin1String("tahoma"))
        return 0.441;
    if (f == QLatin1String("verdana"))
        return 0.508;
    if (f == QLatin1String("calibri") || f == QLatin1String("segoe ui"))
        return 0.430;
    return 0.45;
}

QString FontMapper::decode(const QByteArray& bytes, int charset)
{
    // Serves the character sets not listed below, such as 0 and 1.
    const char* name = "windows-1252";
    switch (charset) {
    case 238: name = "windows-1250"; break;
    case 204: name = "windows-1251"; break;
    case 161: name = "windows-1253"; break;
    case 162: name = "windows-1254"; break;
    case 177: name = "windows-1255"; break;
    case 178: name = "windows-1256"; break;
    case 186: name = "windows-1257"; break;
    case 163: name = "windows-1258"; break;
    case 222: name = "TIS-620"; break;
    case 128: name = "Shift_JIS"; break;
    case 134: name = "GBK"; break;
    case 136: name = "Big5"; break;
    case 129: name = "EUC-KR"; break;
    // Latin-1 keeps each byte's value as the character code, so map() can still read it as a glyph
    // position.
    case SYMBOL_CHARSET: return QString::fromLatin1(bytes);
    default: break;
    }
    QTextCodec* codec = QTextCodec::codecForName(name);
    // A Qt build may lack some codecs; Latin-1 then still gives one character per byte.
    if (!codec)
        return QString::fromLatin1(bytes);
    return codec->toUnicode(bytes);
}

} // namespace gdiplus
