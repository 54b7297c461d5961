// addonseek: finds the directory of the photo add-on (photo.dll).
//
// The library exports exactly one function, getPhotoPluginDllPath, with C linkage so its
// name is not mangled. Argument and result are std::u16string passed and returned by
// value: caller and library must therefore be built with the same C++ standard library
// (libstdc++ here), which is the string type both libraries of the suite agree on.
//
//   getPhotoPluginDllPath(u"photo.dll")  -> the directory holding photo.dll, without a
//                                           trailing '/', or the default
//                                           <office directory>/addons/photo
//   any other argument                   -> u""
//
// The call only reads (registry files, the add-on registry below the user's application
// data folder, the product configuration); it writes nothing and never throws.
#pragma once

#include <string>

#if defined(ADDONSEEK_BUILDING)
#define ADDONSEEK_EXPORT __attribute__((visibility("default")))
#else
#define ADDONSEEK_EXPORT
#endif

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" ADDONSEEK_EXPORT std::u16string getPhotoPluginDllPath(std::u16string fileName);

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
