// The configuration cipher on byte strings (UTF-8 in, UTF-8 out), under the build's key.
#pragma once

#include <QByteArray>

namespace cor::configs::detail {

// The plain configuration key (32 bytes), unscrambled once per process.
const QByteArray& configKey();
// Enciphered text for names: "" for "".
QByteArray encipher(const QByteArray& utf8, const QByteArray& key);
// Deciphered bytes, or "" on any fault (bad Base64, a length that is not a non-zero
// multiple of 16, a pad byte not below the length); cut at the first zero byte.
QByteArray decipher(const QByteArray& text, const QByteArray& key);

} // namespace cor::configs::detail
