// Cached translations for callers that pass string literals: the answer is computed once per
// literal and handed out as a UTF-16 pointer that stays valid for the process. Keyed by the
// pointers, not the texts, so the same text at two addresses is looked up twice. Meant for
// the user-interface thread (not locked).
#pragma once

#include <QtGlobal>

#include "runtime/core/cor_export.h"

namespace cor {

// QCoreApplication::translate(context, source, disambiguation, n), up to the first U+009C
// (the separator of Qt's length variants).
COR_EXPORT const ushort* kCachedTr(const char* context, const char* source,
                                   const char* disambiguation = nullptr, int n = -1);
COR_EXPORT const ushort* kCachedTrUtf8(const char* context, const char* source,
                                       const char* disambiguation = nullptr, int n = -1);
// cor::i18n::trId(id).
COR_EXPORT const ushort* kCachedTrId(const char* id);

} // namespace cor
