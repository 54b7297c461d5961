// KFileVersionInfo: the version resource of one file, read through the system's
// version.dll resolved at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace addonseek {

class KFileVersionInfo {
public:
    explicit KFileVersionInfo(const std::wstring& path);
    virtual ~KFileVersionInfo();

    bool isValid() const { return valid_; }
    // The string `name` queried as given; if that fails, below
    // "\StringFileInfo\<language><code page>\" of the first translation. "" when invalid.
    std::wstring value(const std::wstring& name) const;

private:
    std::vector<uint8_t> block_;
    uint16_t language_ = 0;
    uint16_t codePage_ = 0;
    bool valid_ = false;
};

} // namespace addonseek
