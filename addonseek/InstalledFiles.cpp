// The installed-files check: the rule book's walk, with this library's row and its trace.
#include "addonseek/InstalledFiles.h"

#include "addonseek/LookupTrace.h"
#include "addonseek/WideText.h"
#include "platform/addonformat/rulebook.h"

namespace addonseek {

bool checkInstalledFiles(const std::wstring& directory, const std::wstring& time,
                         const std::wstring& fileList)
{
    return addonformat::checkInstalledFiles(toUtf8(directory), toUtf8(time), toUtf8(fileList),
                                            addonformat::kAddonseekRules,
                                            [](const std::string& why) { traceNote(3, why); });
}

} // namespace addonseek
