// cor::KDES: the cipher of the add-on registry files. DES (FIPS 46-3) in ECB mode under the
// first 8 bytes (UTF-8) of a key text of at least 8 characters; before enciphering the data
// gains 1 to 8 bytes, each the complement of its last byte, up to the next multiple of 8.
#pragma once

#include <QByteArray>
#include <QString>

#include "runtime/core/cor_export.h"

namespace cor {

class COR_EXPORT KDES {
public:
    KDES();
    ~KDES();
    KDES(const KDES& other);
    KDES(KDES&& other) noexcept;
    KDES& operator=(const KDES& other);
    KDES& operator=(KDES&& other) noexcept;

    // Pads and enciphers `data` in place. False for a key shorter than 8 characters or
    // empty data (left unchanged).
    bool encrypt(const QString& key, QByteArray& data);
    // Deciphers `data` in place and cuts the pad. False for a key shorter than 8
    // characters, or data that is empty or not whole blocks (left unchanged); false too
    // when the pad is wrong (the last run of equal bytes not preceded by its complement),
    // with the data left as it was given.
    bool decrypt(const QString& key, QByteArray& data);

private:
    struct Schedule;
    Schedule* d;
};

} // namespace cor
