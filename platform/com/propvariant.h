// A small PROPVARIANT: the typed value that metadata query readers answer with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace com {

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_BLOB = 65,
    VT_VECTOR = 0x1000,
};

struct PropVariant {
    uint16_t vt = VT_EMPTY;
    union {
        bool boolVal;   // VT_BOOL (VARIANT_TRUE / VARIANT_FALSE as a plain bool)
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        int64_t hVal;
        uint64_t uhVal;
        float fltVal;
        double dblVal;
    };
    std::string str;            // VT_LPSTR (UTF-8)
    std::u16string wstr;        // VT_LPWSTR, VT_BSTR
    std::vector<uint8_t> blob;  // VT_BLOB and VT_VECTOR | VT_UI1

    PropVariant() : uhVal(0) {}
};

// Empties the value (PropVariantClear).
void PropVariantClear(PropVariant* v);

} // namespace com
