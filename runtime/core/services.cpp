// Small services of the runtime library: library file names, opening addresses with the
// shell, the leak-detector check.
#include "runtime/core/cor.h"

#include <QFileInfo>

#include "platform/module/module.h"
#include "platform/shell/execute.h"
#include "runtime/dirs/dirs.h"
#include "runtime/uwp/uwp.h"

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

bool gotoUri(const QString& uri)
{
    if (uri.isEmpty())
        return false;
    // Here 0 means success; any other result goes on to the shell.
    if (cor::uwp::isUwpVersion() && cor::uwp::gotoUrl(uri) == 0)
        return true;
    const std::wstring target = uri.toStdWString();
    // ShellExecute reports success as a value above 32.
    if (shell::shellExecute(L"open", target, std::wstring(), std::wstring(), shell::SW_SHOWNORMAL) > 32)
        return true;
    // Last resort: the browser is named as the program and the address becomes its argument.
    return shell::shellExecute(L"open", std::wstring(L"iexplore"), target, std::wstring(),
                               shell::SW_SHOWNORMAL) > 32;
}

bool isVldTurnedOn()
{
    // The first answer stays, so a module loaded later is not noticed.
    static const bool loaded = modules::isModuleLoaded("vld_x86.dll");
    return loaded;
}

} // namespace cor
