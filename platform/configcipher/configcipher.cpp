// AES-256-ECB and the Base64 mapping of the product configuration files, on Crypto++.
#include "platform/configcipher/configcipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

namespace configcipher {

namespace {

// Turns text into the configuration files' ciphertext form and back. Enciphering pads, encrypts,
// encodes as Base64 and then swaps three symbols; deciphering undoes these steps in reverse and
// checks the text's shape before the decoder sees it. Both return an empty string on failure, so a
// caller cannot tell a fault from an empty result.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string encipher(const std::string& key, const std::string& utf8)
{
    if (utf8.empty() || key.size() != CryptoPP::AES::MAX_KEYLENGTH)
        return std::string();
    const size_t block = CryptoPP::AES::BLOCKSIZE;
    // A whole extra block is added when the length is already a multiple of 16: 16 bytes get 16
    // pad bytes, 5 bytes get 11. Each pad byte holds the pad count, which decipher reads back.
    const size_t pad = block - utf8.size() % block; // 1 ... 16
    std::string padded = utf8;
    padded.append(pad, char(pad));
    std::string out;
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(
            reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        std::string cipher(padded.size(), '\0');
        aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(&cipher[0]),
                        reinterpret_cast<const CryptoPP::byte*>(padded.data()), padded.size());
        // The false turns off line breaks, so the output stays one line.
        CryptoPP::StringSource(cipher, true,
                               new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    } catch (const std::exception&) {
        return std::string();
    }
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

std::string decipher(const std::string& key, const std::string& text)
{
    if (key.size() != CryptoPP::AES::MAX_KEYLENGTH)
        return std::string();
    std::string base64 = text;
    for (char& c : base64) {
        if (c == '_')
            c = '+';
        else if (c == '-')
            c = '/';
        else if (c == '.')
            c = '=';
    }
    if (base64.empty() || base64.size() % 4 != 0)
        return std::string();
    size_t pads = 0;
    while (pads < base64.size() && base64[base64.size() - 1 - pads] == '=')
        ++pads;
    if (pads > 2)
        return std::string();
    // The decoder skips characters outside its alphabet instead of failing, so they must be
    // refused here.
    for (size_t i = 0; i + pads < base64.size(); ++i)
        if (!isBase64Char(base64[i]))
            return std::string();

    std::string plain;
    try {
        std::string cipher;
        CryptoPP::StringSource(base64, true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
        if (cipher.empty() || cipher.size() % CryptoPP::AES::BLOCKSIZE != 0)
            return std::string();
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(
            reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        plain.resize(cipher.size());
        aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(&plain[0]),
                        reinterpret_cast<const CryptoPP::byte*>(cipher.data()), cipher.size());
    } catch (const std::exception&) {
        return std::string();
    }
    // plain is not empty here, since an empty cipher was refused above.
    const size_t p = static_cast<unsigned char>(plain.back());
    // Of 32 bytes ending in 5, the first 27 stay; a last byte of 32 or more gives the empty
    // result.
    if (p >= plain.size())
        return std::string();
    plain.resize(plain.size() - p);
    const size_t zero = plain.find('\0');
    if (zero != std::string::npos)
        plain.resize(zero);
    return plain;
}

} // namespace configcipher
