// The export mark of the runtime library cor: what carries it is exported from libimgkit
// (codec/imgkit.map lists the cor namespace and the K classes by name).
#pragma once

#include <QtCore/qglobal.h>

#if defined(IMGKIT_BUILDING)
#define COR_EXPORT Q_DECL_EXPORT
#else
#define COR_EXPORT Q_DECL_IMPORT
#endif
