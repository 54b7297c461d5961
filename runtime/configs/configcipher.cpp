// The configuration cipher: AES-256-ECB (Crypto++) with PKCS#7 padding on the way in,
// Base64 with "+" "/" "=" written as "_" "-" ".".
#include "runtime/configs/configcipher.h"

#include "runtime/configs/configs.h"
#include "runtime_configkey.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

namespace cor::configs::detail {

namespace {

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
        || c == '/';
}

QByteArray buildKey()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i) {
        const unsigned s = keydata::kScrambledKey[i];
        const unsigned v = ((s >> 3) | (s << 5)) & 0xFF;
        key[i] = char((v + 256 * 2 - 0x3B - (17 * i) % 256) & 0xFF);
    }
    return key;
}

} // namespace

const QByteArray& configKey()
{
    static const QByteArray key = buildKey();
    return key;
}

QByteArray encipher(const QByteArray& utf8, const QByteArray& key)
{
    if (utf8.isEmpty() || key.size() != int(CryptoPP::AES::MAX_KEYLENGTH))
        return QByteArray();
    const int block = CryptoPP::AES::BLOCKSIZE;
    const int pad = block - utf8.size() % block; // 1 ... 16
    QByteArray data = utf8;
    data.append(QByteArray(pad, char(pad)));
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(
            reinterpret_cast<const CryptoPP::byte*>(key.constData()), size_t(key.size()));
        aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(data.data()),
                        reinterpret_cast<const CryptoPP::byte*>(data.constData()), size_t(data.size()));
    } catch (const std::exception&) {
        return QByteArray();
    }
    QByteArray out = data.toBase64();
    for (char& c : out) {
        if (c == '+')
            c = '_';
        else if (c == '/')
            c = '-';
        else if (c == '=')
            c = '.';
    }
    return out;
}

QByteArray decipher(const QByteArray& text, const QByteArray& key)
{
    if (key.size() != int(CryptoPP::AES::MAX_KEYLENGTH))
        return QByteArray();
    QByteArray base64 = text;
    for (char& c : base64) {
        if (c == '_')
            c = '+';
        else if (c == '-')
            c = '/';
        else if (c == '.')
            c = '=';
    }
    if (base64.isEmpty() || base64.size() % 4 != 0)
        return QByteArray();
    int pads = 0;
    while (pads < base64.size() && base64[base64.size() - 1 - pads] == '=')
        ++pads;
    if (pads > 2)
        return QByteArray();
    for (int i = 0; i + pads < base64.size(); ++i)
        if (!isBase64Char(base64[i]))
            return QByteArray();
    QByteArray data = QByteArray::fromBase64(base64);
    if (data.isEmpty() || data.size() % CryptoPP::AES::BLOCKSIZE != 0)
        return QByteArray();
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(
            reinterpret_cast<const CryptoPP::byte*>(key.constData()), size_t(key.size()));
        aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(data.data()),
                        reinterpret_cast<const CryptoPP::byte*>(data.constData()), size_t(data.size()));
    } catch (const std::exception&) {
        return QByteArray();
    }
    const int p = static_cast<unsigned char>(data.back());
    if (p >= data.size())
        return QByteArray();
    data.chop(p);
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    return data;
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
