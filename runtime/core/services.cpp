// Small services of the runtime library: library file names, the leak-detector check.
// (gotoUri, which asks the store package first, is defined with it in runtime/uwp.)
#include "runtime/core/cor.h"

#include <QFileInfo>

#include "platform/module/module.h"
#include "runtime/core/office.h"

namespace cor {

// Covers library names, opening addresses and one module check, each a thin layer over the
// platform code.
QString getLibFileName(const QString& name)
{
    return name + QStringLiteral(".dll");
}

bool hasLibrary(const QString& name)
{
    return QFileInfo::exists(cor::dirs::office() + QLatin1Char('/') + getLibFileName(name));
}

bool isVldTurnedOn()
{
    // The first answer stays, so a module loaded later is not noticed.
    static const bool loaded = modules::isModuleLoaded("vld_x86.dll");
    return loaded;
}

} // namespace cor
