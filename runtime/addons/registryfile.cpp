// The registry files: keys, list signature, bounded reads and the decipher-and-parse stage.
#include "runtime/addons/registryfile.h"
#include "runtime/core/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "platform/addonformat/addonformat.h"
#include "runtime/addons/KDES.h"
#include "runtime_addonkeys.h"

namespace cor::addons {

namespace {

// Turns the registry's files into checked XML documents. Bytes come in through a bounded read; a
// signed list must then verify against its trailer, while an attribute file goes straight to
// deciphering. Both meet in parseRegistryBody, which deciphers, and parseRegistryText, which
// checks the shape of the text before a tree is built. Failures, including exceptions from the
// signature library, come back as false or a ParseResult, and the functions share no mutable
// state.
template <size_t N>
QByteArray unscramble(const unsigned char (&bytes)[N])
{
    QByteArray out(static_cast<int>(N), char(0));
    // Each byte is undone with an offset that depends on its position, so the tables cannot be
    // reordered or cut at the front. The added 1024 exceeds the largest amount taken away, 109 +
    // 255 = 364, which keeps the unsigned difference above zero before the mask.
    for (size_t i = 0; i < N; ++i)
        out[int(i)] = char(((bytes[i] ^ 0xC3u) + 256u * 4 - 0x6Du - (23u * i) % 256u) & 0xFFu);
    return out;
}

} // namespace

QString listKeyText() { return QString::fromLatin1(unscramble(keydata::kListKey)); }
QString attributeKeyText() { return QString::fromLatin1(unscramble(keydata::kAttrKey)); }
QByteArray listPublicKeyText() { return unscramble(keydata::kPublicKey); }

bool readRegistryFile(const QString& path, QByteArray& bytes, qint64 maxBytes)
{
    // Opened without waiting (a FIFO would block an ordinary open) and taken only when it
    // is a regular file of a size a registry file can have.
    const auto failed = [&path](Status code) {
        cor::detail::setLastStatus(code, path);
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(statusFromErrno(errno));
    QFile file;
    struct stat st {};
    const bool isFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool ok = isFile && st.st_size <= maxBytes && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!ok) {
        if (!file.isOpen())
            ::close(fd);
        // Larger than any registry file of its kind: not one.
        return failed(!isFile ? Status::NotRegularFile : st.st_size > maxBytes ? Status::Unparsable : Status::IoError);
    }
    try {
        bytes = file.read(maxBytes + 1);
    } catch (const std::bad_alloc&) {
        return failed(Status::OutOfMemory);
    }
    if (file.error() != QFileDevice::NoError)
        return failed(Status::IoError);
    if (bytes.size() > maxBytes)
        return failed(Status::Unparsable);
    cor::detail::setLastStatusOk();
    return true;
}

QByteArray listDigestText(const QByteArray& body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
}

bool verifyListBytes(const QByteArray& fileBytes, const QByteArray& publicKeyHex)
{
    const int trailer = int(addonformat::kListTrailerSize);
    if (fileBytes.size() < trailer)
        return false;
    const QByteArray body = fileBytes.left(fileBytes.size() - trailer);
    const QByteArray signatureHex = fileBytes.right(trailer);
    // What is signed is the 32-character hexadecimal text of the body's MD5, not the body or the
    // raw digest. Upper-case digits would make a different message and fail.
    const QByteArray message = listDigestText(body);
    try {
        std::string der;
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(publicKeyHex.constData()),
                               size_t(publicKeyHex.size()), true,
                               new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
        CryptoPP::RSA::PublicKey key;
        CryptoPP::StringSource keySource(der, true);
        key.Load(keySource);
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier verifier(key);
        std::string signature;
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(signatureHex.constData()),
                               size_t(signatureHex.size()), true,
                               new CryptoPP::HexDecoder(new CryptoPP::StringSink(signature)));
        // The filter below takes the first SignatureLength() bytes of its input as the signature.
        // With a shorter one it would take message bytes as part of it, so the length must match
        // exactly. HexDecoder skips characters that are not hex digits, so the trailer's size
        // alone does not settle this.
        if (signature.size() != verifier.SignatureLength())
            return false;
        bool verified = false;
        // PUT_RESULT makes the filter write its verdict as one byte into `verified`. A mismatch is
        // thus an ordinary false; the catch below is for errors such as a key that does not
        // decode.
        CryptoPP::StringSource(
            signature + std::string(message.constData(), size_t(message.size())), true,
            new CryptoPP::SignatureVerificationFilter(
                verifier, new CryptoPP::ArraySink(reinterpret_cast<CryptoPP::byte*>(&verified), sizeof verified),
                CryptoPP::SignatureVerificationFilter::SIGNATURE_AT_BEGIN
                    | CryptoPP::SignatureVerificationFilter::PUT_RESULT));
        return verified;
    } catch (const std::exception&) {
        return false;
    }
}

ParseResult parseRegistryText(const QByteArray& plain, QDomDocument& doc, int maxNodes)
{
    // The same tokeniser checks the shape first (it keeps no tree, so depth costs nothing
    // here) and then feeds the document, which is built and freed recursively.
    {
        QXmlStreamReader scan(plain);
        int depth = 0;
        int nodes = 0;
        while (!scan.atEnd()) {
            const QXmlStreamReader::TokenType t = scan.readNext();
            if (t == QXmlStreamReader::StartElement && ++depth > addonformat::kMaxDocumentDepth)
                return ParseResult::TooDeep;
            if (t == QXmlStreamReader::EndElement)
                --depth;
            // Every token except end tags and the document end counts, including the document
            // start, text and comments. For <a>x<b/></a> that makes 4 nodes: the start, a, x and
            // b, at a depth of 2. A negative `maxNodes` means no limit.
            if (t != QXmlStreamReader::EndElement && t != QXmlStreamReader::EndDocument
                && maxNodes >= 0 && ++nodes > maxNodes)
                return ParseResult::TooLarge;
        }
        // The loop also ends at a syntax error, so this test is what separates a complete text
        // from a broken one. A limit exceeded before the error is reported first.
        if (scan.hasError())
            return ParseResult::BadXml;
    }
    QXmlStreamReader reader(plain);
    doc.clear();
    if (!doc.setContent(&reader, false) || doc.documentElement().isNull())
        return ParseResult::BadXml;
    return ParseResult::Ok;
}

ParseResult parseRegistryBody(const QString& keyText, const QByteArray& body, QDomDocument& doc, int maxNodes)
{
    if (body.isEmpty() || body.size() % int(addonformat::kCipherBlockSize) != 0)
        return ParseResult::BadBody;
    // Deciphering works in place, so it is given its own QByteArray and the caller's body stays
    // unchanged.
    QByteArray plain = body;
    KDES des;
    if (!des.decrypt(keyText, plain))
        return ParseResult::BadPad;
    return parseRegistryText(plain, doc, maxNodes);
}

bool parseSignedList(const QByteArray& fileBytes, QDomDocument& doc, bool verified)
{
    // The size is tested even for bytes already verified, because left() with a negative length
    // would return the whole array as the body.
    if (fileBytes.size() < int(addonformat::kListTrailerSize)
        || (!verified && !verifyListBytes(fileBytes, listPublicKeyText())))
        return false;
    const QByteArray body = fileBytes.left(fileBytes.size() - int(addonformat::kListTrailerSize));
    return parseRegistryBody(listKeyText(), body, doc) == ParseResult::Ok;
}

bool readAttributeDocument(const QString& directory, QDomDocument& doc)
{
    QByteArray bytes;
    const QString path = directory + QLatin1Char('/') + QLatin1String(addonformat::kAttributeFileName);
    if (!readRegistryFile(path, bytes, qint64(addonformat::kMaxAttributeFileSize)))
        return false;
    const ParseResult parsed =
        parseRegistryBody(attributeKeyText(), bytes, doc, int(addonformat::kMaxAttributeFileNodes));
    if (parsed != ParseResult::Ok) {
        cor::detail::setLastStatus(parsed == ParseResult::TooLarge ? Status::OutOfMemory : Status::Unparsable, path);
        return false;
    }
    return true;
}

} // namespace cor::addons
