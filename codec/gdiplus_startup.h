// GDI+ start-up and shut-down for host programs.
//
// Metafiles (WMF, EMF) are drawn through GDI+, which a host starts once before it loads one
// and stops when it is done, as on the system this interface was designed for. Calls are
// counted, so a host and a plugin may each start and stop it. The structures are version 1
// of the system's flat start-up interface.
//
// While GDI+ is not started, `load` of a metafile returns false whatever the file holds, and
// the host interface reports failure code ImgkitNoReader with the text "no reader for WMF
// pictures (GDI+ was not started)" (EMF for an EMF); `image` and `frame` then answer a null
// image. A metafile loaded while GDI+ was started is drawn on every request, so once the
// last start-up has been ended its `image` and `frame` answer a null image too.
#pragma once

#include <cstdint>

#include "codec/imgkit_export.h"

extern "C" {

typedef void (*GdiplusDebugEventProc)(int32_t level, char* message);
typedef int32_t (*GdiplusNotificationHookProc)(uintptr_t* token);
typedef void (*GdiplusNotificationUnhookProc)(uintptr_t token);

struct GdiplusStartupInput {
    uint32_t GdiplusVersion;                  // must be 1
    GdiplusDebugEventProc DebugEventCallback; // may be null; never called here
    int32_t SuppressBackgroundThread;         // non-zero: the host calls the hooks in the output
    int32_t SuppressExternalCodecs;           // accepted, no effect
};

struct GdiplusStartupOutput {
    // Set only when SuppressBackgroundThread is non-zero; the host calls the hook after
    // start-up and the unhook, with the hook's token, before shut-down.
    GdiplusNotificationHookProc NotificationHook;
    GdiplusNotificationUnhookProc NotificationUnhook;
};

// Starts GDI+ and stores a token for GdiplusShutdown. Returns 0 (Ok); 2 (InvalidParameter)
// for a null token or input, or a null output while the background thread is suppressed;
// 17 (UnsupportedGdiplusVersion) for a version other than 1.
IMGKIT_EXPORT int32_t GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input,
                                     GdiplusStartupOutput* output);
// Ends one start-up; a token of 0 does nothing.
IMGKIT_EXPORT void GdiplusShutdown(uintptr_t token);
}
