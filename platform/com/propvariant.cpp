// PropVariantClear.
#include "platform/com/propvariant.h"

namespace com {

// Resets the type, the scalar union and all three containers; null is ignored.
void PropVariantClear(PropVariant* v)
{
    if (!v)
        return;
    v->vt = VT_EMPTY;
    v->uhVal = 0;
    v->str.clear();
    v->wstr.clear();
    v->blob.clear();
}

} // namespace com
