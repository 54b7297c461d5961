// Test stand-in for the store-package companion library.
#include <cstdlib>
#include <string>


extern "C" __attribute__((visibility("default"))) const wchar_t* appDataPath(bool /*local*/)
{
    static std::wstring answer;
    const char* v = std::getenv("ADDONSEEK_FAKE_PKG_APPDATA");
    if (!v)
        return nullptr;
    answer.clear();
    for (const char* p = v; *p; ++p)
        answer += wchar_t(static_cast<unsigned char>(*p)); // ASCII paths in the tests
    return answer.c_str();
}
