// Reading the add-on registry's files: the list signature, the keys, and the
// decipher-and-parse stage of plugin.plg and __attr.plg.
#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;

namespace cor::addons {

// Key texts and the list public key, built from their scrambled form at every use.
QString listKeyText();
QString attributeKeyText();
QByteArray listPublicKeyText();

// Reads a whole regular file of at most `maxBytes` (a FIFO, device or directory in its
// place is refused without waiting on it).
bool readRegistryFile(const QString& path, QByteArray& bytes, qint64 maxBytes);

// True only when the whole plugin.plg `fileBytes` carries a trailer that verifies: RSA
// PKCS#1 v1.5 / SHA-1 over the lower-case hexadecimal MD5 text of the body.
bool verifyListBytes(const QByteArray& fileBytes, const QByteArray& publicKeyHex);
// The signed message of a body.
QByteArray listDigestText(const QByteArray& body);

enum class ParseResult { Ok = 0, BadBody, BadPad, TooDeep, TooLarge, BadXml };

// Deciphers `body` with `keyText` (strict pad) and parses the plaintext, after checking
// that it nests at most addonformat::kMaxDocumentDepth levels and holds at most `maxNodes`
// nodes.
ParseResult parseRegistryBody(const QString& keyText, const QByteArray& body, QDomDocument& doc,
                              int maxNodes = -1);
// The same on plaintext.
ParseResult parseRegistryText(const QByteArray& plain, QDomDocument& doc, int maxNodes = -1);

// A signed list's bytes: verified (unless the caller has just verified these very bytes),
// then the same bytes less the trailer deciphered and parsed. False on any failure.
bool parseSignedList(const QByteArray& fileBytes, QDomDocument& doc, bool verified = false);
// directory + "/__attr.plg", read within its bounds, deciphered and parsed.
bool readAttributeDocument(const QString& directory, QDomDocument& doc);

} // namespace cor::addons
