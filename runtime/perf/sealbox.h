// cor::sealbox: a bridge to the outside cipher library "sealbox" in the office directory
// (the platform's library suffix added by the loader). Each call binds the library first
// (until bound: load it and look up "SealBoxIsLoaded", "SealBoxVerifyPasswd",
// "SealBoxEncode", "SealBoxDecode"; a missing one fails the call and is tried again on the
// next) and answers false when that fails. Meant for the hosting application's main thread.
#pragma once

#include <QByteArray>
#include <QString>

#include "runtime/core/cor_export.h"

namespace cor::sealbox {

COR_EXPORT bool IsLoaded();
// The text is read, the bytes are read and written by the library.
COR_EXPORT bool VerifyPasswd(const QString& text, QByteArray& bytes);
COR_EXPORT bool Encode(const QString& text, QByteArray& bytes);
COR_EXPORT bool Decode(const QString& text, QByteArray& bytes);

} // namespace cor::sealbox
