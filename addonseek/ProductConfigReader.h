// ProductConfigReader: answers product configuration keys ("Group/Name") of one
// installation directory from its cfgs/oem.ini (enciphered and plain entries) and
// cfgs/product.dat (enciphered entries), then the version resource of a companion module.
#pragma once

#include <map>
#include <string>

namespace addonseek {

// The companion module whose version resource is the last source of a configuration key.
extern const std::wstring kConfigCompanionModule; // "vellite.dll"

class ProductConfigReader {
public:
    explicit ProductConfigReader(const std::wstring& directory);

    // The text value of `key`, possibly empty. Answers are kept for this reader's life.
    std::wstring value(const std::wstring& key);

private:
    std::wstring directory_;
    std::wstring productFile_;
    std::wstring oemFile_;
    std::map<std::wstring, std::wstring> answers_;
};

} // namespace addonseek
