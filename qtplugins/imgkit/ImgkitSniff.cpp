// Content checks of the image-format plugin (see ImgkitSniff.h).
#include "ImgkitSniff.h"

#include <QIODevice>
#include <QtEndian>

namespace imgkitplugin {
namespace {

quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

bool isEmf(const QByteArray& head)
{
    // EMR_HEADER record (type 1) with the " EMF" signature at offset 40.
    return head.size() >= 44 && le32(head, 0) == 1 && head.mid(40, 4) == " EMF";
}

bool isWmf(const QByteArray& head)
{
    if (head.size() >= 4 && le32(head, 0) == 0x9AC6CDD7u) // placeable header
        return true;
    // A bare header: type 1 (memory) or 2 (disk), 9 words long, version 0x100 or 0x300.
    if (head.size() < 18)
        return false;
    const quint16 type = le16(head, 0), words = le16(head, 2), version = le16(head, 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// A workbook is a ZIP archive whose central directory names content.xml (XMind 8) or
// content.json (later versions) at its top level. An OpenDocument file (and any other
// archive that opens with a `mimetype` entry, such as EPUB) carries a content.xml too, but is
// never a workbook: workbooks have no such entry.
bool isXmindArchive(const QByteArray& head, QIODevice* device)
{
    // The first entry's local header: the name's length at 26, the name at 30.
    if (head.size() >= 30 + 8 && le16(head, 26) == 8 && head.mid(30, 8) == "mimetype")
        return false;
    if (device->isSequential())
        return false;
    const qint64 size = device->size();
    // The central directory sits at the end; 256 KiB holds it for any workbook of interest.
    const qint64 span = qMin<qint64>(size, 256 * 1024);
    const qint64 pos = device->pos();
    if (!device->seek(size - span))
        return false;
    const QByteArray tail = device->read(span);
    device->seek(pos);
    static const QByteArray names[] = {QByteArrayLiteral("content.xml"), QByteArrayLiteral("content.json")};
    static const QByteArray entry("PK\x01\x02", 4);
    for (int at = tail.indexOf(entry); at >= 0 && at + 46 <= tail.size(); at = tail.indexOf(entry, at + 4)) {
        const int nameLength = le16(tail, at + 28);
        if (at + 46 + nameLength > tail.size())
            break;
        const QByteArray name = tail.mid(at + 46, nameLength);
        for (const QByteArray& wanted : names)
            if (name == wanted)
                return true;
    }
    return false;
}

} // namespace

QByteArray sniff(QIODevice* device)
{
    if (!device || !device->isReadable())
        return QByteArray();
    const QByteArray head = device->peek(64);
    if (isEmf(head))
        return QByteArrayLiteral("emf");
    if (isWmf(head))
        return QByteArrayLiteral("wmf");
    if (head.startsWith(QByteArray("PK\x03\x04", 4)) && isXmindArchive(head, device))
        return QByteArrayLiteral("xmind");
    return QByteArray();
}

} // namespace imgkitplugin
