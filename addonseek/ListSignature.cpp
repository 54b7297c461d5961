// Verification of the plugin-list signature, on Crypto++.
#include "addonseek/ListSignature.h"

// Checks that a plugin list was signed by the holder of the RSA key. verifyListBytes cuts the file
// into body and trailer, listDigestText turns the body into digest text, and verifySignatureText
// checks the trailer against that text, so the signature covers the hexadecimal characters and not
// the raw digest. Exceptions from Crypto++ end as an empty text or false. The macro must stand
// before the md5.h include, which otherwise does not offer the Weak namespace.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

namespace addonseek {

std::string listDigestText(std::string_view body)
{
    std::string text;
    try {
        CryptoPP::Weak::MD5 md5;
        CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
        md5.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size());
        CryptoPP::HexEncoder hex(new CryptoPP::StringSink(text), false);
        // An empty body still gives 32 characters, so an empty result can only mean that an
        // exception was caught.
        hex.Put(digest, sizeof digest);
        hex.MessageEnd();
    } catch (const std::exception&) {
        text.clear();
    }
    return text;
}

bool verifySignatureText(const std::string& publicKeyHex, std::string_view message,
                         std::string_view signatureHex)
{
    try {
        std::string keyDer;
        CryptoPP::StringSource(publicKeyHex, true,
                               new CryptoPP::HexDecoder(new CryptoPP::StringSink(keyDer)));
        CryptoPP::RSA::PublicKey key;
        CryptoPP::StringSource keySource(keyDer, true);
        key.Load(keySource);

        std::string signature;
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(signatureHex.data()),
                               signatureHex.size(), true,
                               new CryptoPP::HexDecoder(new CryptoPP::StringSink(signature)));

        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier verifier(key);
        // The filter below takes the first SignatureLength() bytes as the signature; a shorter one
        // would make it swallow the start of the message.
        if (signature.size() != verifier.SignatureLength())
            return false;

        // PUT_RESULT writes a single byte, 0 or 1, into this flag; a mismatch is reported there
        // and does not throw.
        bool verified = false;
        CryptoPP::SignatureVerificationFilter filter(
            verifier,
            new CryptoPP::ArraySink(reinterpret_cast<CryptoPP::byte*>(&verified), sizeof verified),
            CryptoPP::SignatureVerificationFilter::SIGNATURE_AT_BEGIN
                | CryptoPP::SignatureVerificationFilter::PUT_RESULT);
        filter.Put(reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
        filter.Put(reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());
        filter.MessageEnd();
        return verified;
    } catch (const std::exception&) {
        return false;
    }
}

bool verifyListBytes(std::string_view fileBytes, const std::string& publicKeyHex)
{
    // Keeps the unsigned subtraction below from wrapping; a file of exactly the trailer's size
    // goes on with an empty body.
    if (fileBytes.size() < kListTrailerSize)
        return false;
    const std::string_view body = fileBytes.substr(0, fileBytes.size() - kListTrailerSize);
    const std::string_view trailer = fileBytes.substr(fileBytes.size() - kListTrailerSize);
    const std::string digest = listDigestText(body);
    if (digest.empty())
        return false;
    return verifySignatureText(publicKeyHex, digest, trailer);
}

} // namespace addonseek
