// cor::KDES: DES-ECB with the registry files' complement pad, over Crypto++.
#include "runtime/addons/KDES.h"

#include <cryptopp/des.h>

#include <cstring>

#include "platform/addonformat/addonformat.h"

namespace cor {

namespace {
constexpr int kBlock = int(addonformat::kCipherBlockSize);
} // namespace

// The key schedules of the last operation's key.
struct KDES::Schedule {
    CryptoPP::DES::Encryption encryption;
    CryptoPP::DES::Decryption decryption;
    unsigned char key[addonformat::kKeyTextLength] = {};
    bool keyed = false;

    void setKey(const unsigned char* k)
    {
        if (keyed && std::memcmp(key, k, sizeof key) == 0)
            return;
        std::memcpy(key, k, sizeof key);
        encryption.SetKey(key, sizeof key);
        decryption.SetKey(key, sizeof key);
        keyed = true;
    }
    void copyFrom(const Schedule& o)
    {
        keyed = false;
        if (o.keyed)
            setKey(o.key);
    }
};

KDES::KDES() : d(new Schedule) {}
KDES::~KDES() { delete d; }
KDES::KDES(const KDES& other) : d(new Schedule) { d->copyFrom(*other.d); }
KDES::KDES(KDES&& other) noexcept : d(other.d) { other.d = nullptr; }

KDES& KDES::operator=(const KDES& other)
{
    if (this != &other) {
        if (!d)
            d = new Schedule;
        d->copyFrom(*other.d);
    }
    return *this;
}

KDES& KDES::operator=(KDES&& other) noexcept
{
    if (this != &other) {
        delete d;
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

namespace {

// The first 8 bytes of the key text in UTF-8; false for fewer than 8 characters.
bool keyBytes(const QString& keyText, unsigned char* out)
{
    if (keyText.size() < int(addonformat::kKeyTextLength))
        return false;
    const QByteArray utf8 = keyText.toUtf8();
    std::memcpy(out, utf8.constData(), addonformat::kKeyTextLength);
    return true;
}

} // namespace

bool KDES::encrypt(const QString& key, QByteArray& data)
{
    unsigned char k[addonformat::kKeyTextLength];
    if (data.isEmpty() || !keyBytes(key, k))
        return false;
    if (!d)
        d = new Schedule; // a moved-from object is usable again
    try {
        d->setKey(k);
        const char pad = char(~data.back());
        QByteArray out = data;
        out.append(kBlock - data.size() % kBlock, pad);
        auto* p = reinterpret_cast<unsigned char*>(out.data());
        for (int i = 0; i < out.size(); i += kBlock)
            d->encryption.ProcessBlock(p + i);
        data = out;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool KDES::decrypt(const QString& key, QByteArray& data)
{
    unsigned char k[addonformat::kKeyTextLength];
    if (data.isEmpty() || data.size() % kBlock != 0 || !keyBytes(key, k))
        return false;
    if (!d)
        d = new Schedule;
    try {
        d->setKey(k);
        QByteArray out = data;
        auto* p = reinterpret_cast<unsigned char*>(out.data());
        for (int i = 0; i < out.size(); i += kBlock)
            d->decryption.ProcessBlock(p + i);
        // The pad: a run of equal bytes preceded by their complement.
        const unsigned char b = p[out.size() - 1];
        int i = out.size() - 1;
        while (i >= 0 && p[i] == b)
            --i;
        if (i < 0 || p[i] != static_cast<unsigned char>(~b))
            return false; // a wrong pad: the data stays as it was given
        out.truncate(i + 1);
        data = out;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace cor
