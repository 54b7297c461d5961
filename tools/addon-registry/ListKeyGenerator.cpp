// Makes the plugin-list signing key pair of a build (run once by CMake at configure time,
// when the build is given no key): a 512-bit RSA key, written as hexadecimal DER into
// <dir>/plugin-list.key (PKCS#8 private key, readable by its owner only) and
// <dir>/plugin-list.pub (SubjectPublicKeyInfo). Prints nothing of either.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

namespace {

template <class Key>
std::string hexOf(const Key& key)
{
    std::string out;
    CryptoPP::HexEncoder enc(new CryptoPP::StringSink(out), false);
    key.Save(enc);
    enc.MessageEnd();
    return out;
}

bool writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: list-key-generator <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSA::PrivateKey key;
        key.GenerateRandomWithKeySize(rng, 512);
        if (!key.Validate(rng, 3))
            return 1;
        const CryptoPP::RSA::PublicKey pub(key);
        ::umask(077);
        if (!writeText(dir + "/plugin-list.key.tmp", hexOf(key)) || !writeText(dir + "/plugin-list.pub", hexOf(pub))
            || std::rename((dir + "/plugin-list.key.tmp").c_str(), (dir + "/plugin-list.key").c_str()) != 0)
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "list-key-generator: %s\n", e.what());
        return 1;
    }
    return 0;
}
