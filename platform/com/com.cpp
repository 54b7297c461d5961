// Per-thread COM initialisation count.
#include "platform/com/com.h"

namespace com {

namespace {
// Counts initialisations separately for each thread. Nothing else is set up, and an uninitialise
// call at zero changes nothing.
thread_local int initCount = 0;
}

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, 0);
}

HRESULT CoInitializeEx(void*, uint32_t)
{
    return initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (initCount > 0)
        --initCount;
}

bool isInitialized()
{
    return initCount > 0;
}

} // namespace com
