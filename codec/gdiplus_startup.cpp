// The exported GDI+ start-up and shut-down, over the stand-in's counted start-up.
#include "codec/gdiplus_startup.h"

#include "platform/gdiplus/gdiplus.h"

namespace {

// Without a background thread there is nothing to hook: the hook hands out a token that the
// unhook ignores.
int32_t notificationHook(uintptr_t* token)
{
    if (!token)
        return static_cast<int32_t>(gdiplus::Status::InvalidParameter);
    *token = 1;
    return static_cast<int32_t>(gdiplus::Status::Ok);
}

void notificationUnhook(uintptr_t) {}

} // namespace

extern "C" int32_t GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input,
                                  GdiplusStartupOutput* output)
{
    if (!token || !input)
        return static_cast<int32_t>(gdiplus::Status::InvalidParameter);
    if (input->GdiplusVersion != 1)
        return static_cast<int32_t>(gdiplus::Status::UnsupportedGdiplusVersion);
    if (input->SuppressBackgroundThread && !output)
        return static_cast<int32_t>(gdiplus::Status::InvalidParameter);
    gdiplus::StartupInput in;
    in.GdiplusVersion = input->GdiplusVersion;
    const gdiplus::Status status = gdiplus::startup(token, &in, nullptr);
    if (status != gdiplus::Status::Ok)
        return static_cast<int32_t>(status);
    if (output) {
        output->NotificationHook = input->SuppressBackgroundThread ? notificationHook : nullptr;
        output->NotificationUnhook = input->SuppressBackgroundThread ? notificationUnhook : nullptr;
    }
    return static_cast<int32_t>(gdiplus::Status::Ok);
}

extern "C" void GdiplusShutdown(uintptr_t token) { gdiplus::shutdown(token); }
