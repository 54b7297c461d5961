// The configuration cipher under the build's key: the key unscrambled once, the cipher itself
// in platform/configcipher.
#include "runtime/configs/configcipher.h"

#include <string>

#include "platform/configcipher/configcipher.h"
#include "runtime/configs/configs.h"
#include "runtime_configkey.h"

namespace cor::configs::detail {

namespace {

// Enciphers and deciphers configuration text by passing it to platform/configcipher as plain
// std::string bytes. configKey() holds the one key the QString functions use, while encipher() and
// decipher() take a key from the caller. Clear text crosses as UTF-8 and cipher text as Latin-1.
QByteArray buildKey()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i) {
        const unsigned s = keydata::kScrambledKey[i];
        // Rotates the byte right by three bits: 0x01 becomes 0x20.
        const unsigned v = ((s >> 3) | (s << 5)) & 0xFF;
        // The amount taken off grows by 17 per byte modulo 256; at i = 16, 272 wraps to 16. Adding
        // 512 keeps the sum positive before the mask.
        key[i] = char((v + 256 * 2 - 0x3B - (17 * i) % 256) & 0xFF);
    }
    return key;
}

std::string bytes(const QByteArray& a)
{
    return std::string(a.constData(), size_t(a.size()));
}

// Empty (every fault) is the null array.
QByteArray toQByteArray(const std::string& s)
{
    return s.empty() ? QByteArray() : QByteArray(s.data(), int(s.size()));
}

} // namespace

const QByteArray& configKey()
{
    static const QByteArray key = buildKey();
    return key;
}

QByteArray encipher(const QByteArray& utf8, const QByteArray& key)
{
    return toQByteArray(configcipher::encipher(bytes(key), bytes(utf8)));
}

QByteArray decipher(const QByteArray& text, const QByteArray& key)
{
    return toQByteArray(configcipher::decipher(bytes(key), bytes(text)));
}

} // namespace cor::configs::detail

namespace cor::configs {

QString encipherText(const QString& text)
{
    return QString::fromLatin1(detail::encipher(text.toUtf8(), detail::configKey()));
}

QString decipherText(const QString& text)
{
    return QString::fromUtf8(detail::decipher(text.toLatin1(), detail::configKey()));
}

} // namespace cor::configs
