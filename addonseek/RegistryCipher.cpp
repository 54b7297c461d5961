// DES-ECB of the registry files, on Crypto++.
#include "addonseek/RegistryCipher.h"

#include <cryptopp/des.h>
#include <cryptopp/modes.h>

namespace addonseek {

// Converts registry file bodies to and from DES-ECB text under an 8-byte key. Both functions clear
// their output first and leave it empty when they return false. Deciphering keeps the padding: the
// result is as long as the input, and the caller has to deal with the tail.
bool decipherRegistryBody(const std::string& keyText, const uint8_t* data, size_t size,
                          std::string& plain)
{
    plain.clear();
    if (keyText.size() != CryptoPP::DES::DEFAULT_KEYLENGTH || !data || size == 0
        || size % CryptoPP::DES::BLOCKSIZE != 0)
        return false;
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption des(
            reinterpret_cast<const CryptoPP::byte*>(keyText.data()), keyText.size());
        plain.resize(size);
        des.ProcessData(reinterpret_cast<CryptoPP::byte*>(&plain[0]), data, size);
    } catch (const std::exception&) {
        plain.clear();
        return false;
    }
    return true;
}

bool encipherRegistryBody(const std::string& keyText, const std::string& plain, std::string& body)
{
    body.clear();
    if (keyText.size() != CryptoPP::DES::DEFAULT_KEYLENGTH)
        return false;
    const size_t block = CryptoPP::DES::BLOCKSIZE;
    // A full block is added when the length is already a multiple of 8, so there is always
    // padding.
    const size_t pad = block - plain.size() % block; // 1 ... 8
    const char last = plain.empty() ? char(0) : plain.back();
    std::string padded = plain;
    // The pad byte is the complement of the last text byte, so the two always differ and the
    // text's end can be found: "abc" ends in 0x63 and gets five bytes of 0x9C. An empty text
    // becomes eight bytes of 0xFF.
    padded.append(pad, char(~static_cast<unsigned char>(last)));
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption des(
            reinterpret_cast<const CryptoPP::byte*>(keyText.data()), keyText.size());
        body.resize(padded.size());
        des.ProcessData(reinterpret_cast<CryptoPP::byte*>(&body[0]),
                        reinterpret_cast<const CryptoPP::byte*>(padded.data()), padded.size());
    } catch (const std::exception&) {
        body.clear();
        return false;
    }
    return true;
}

} // namespace addonseek
