// The runtime library cor: process initialisation and identity, the application
// environment, command-line arguments and a few small services. The families live in
// runtime/<family>/ with their own headers (dirs, configs, settings, product, i18n, ...).
//
// The hosting application calls init() once before anything else of the library and
// clear() when it is done. init, clear and the identity setters are not locked: they
// belong to start-up and shut-down. The application environment is safe for concurrent use.
#pragma once

#include <QString>
#include <QVariant>

#include "runtime/core/cor_export.h"

namespace cor {

// Stores the four texts and sets the initialised flag when not yet initialised; a second
// call changes nothing. Always true.
COR_EXPORT bool init(const QString& organization, const QString& productName,
                     const QString& productVersion, const QString& appName);
COR_EXPORT bool isInited();
// When initialised: releases the locale, localisation and cache state (the families
// register what they release) and clears the flag. The identity texts stay.
COR_EXPORT void clear();

COR_EXPORT QString organization();
COR_EXPORT QString productName();
COR_EXPORT QString productVersion();
COR_EXPORT QString appName();
COR_EXPORT void setAppName(const QString& name);

// The application environment: a process-wide map under a read-write lock.
COR_EXPORT bool setAppEnv(const QString& key, const QVariant& value);
COR_EXPORT QVariant getAppEnv(const QString& key);

// The product mode flag (no other effect in this library).
COR_EXPORT void setIsQuarlMode(bool flag);
COR_EXPORT bool getIsQuarlMode();

// name + ".dll".
COR_EXPORT QString getLibFileName(const QString& name);
// Whether cor::dirs::office() + "/" + name + ".dll" exists.
COR_EXPORT bool hasLibrary(const QString& name);
// Opens `uri` with the shell (through the store package first when this is a store-package
// build; defined with that family, runtime/uwp); false for an empty text or when every way
// failed.
COR_EXPORT bool gotoUri(const QString& uri);
// Whether the leak detector module "vld_x86.dll" is loaded; computed once.
COR_EXPORT bool isVldTurnedOn();

namespace detail {
// What cor::clear() releases, in order: the families register their clear functions at
// load time (locale first, then localisation, then the cache engine).
enum ClearOrder { ClearLocale = 10, ClearL10n = 20, ClearCache = 30 };
using ClearHook = void (*)();
COR_EXPORT void registerClearHook(int order, ClearHook hook);
} // namespace detail

} // namespace cor

// Command-line arguments split the way the shell does (quotes and backslashes), in the
// ANSI code page (UTF-8 here), ended by a null entry. Owns its strings; not copyable.
class COR_EXPORT KAppArguments {
public:
    // The given wide command line, or the process's own when null.
    explicit KAppArguments(const wchar_t* commandLine = nullptr);
    ~KAppArguments();
    KAppArguments(const KAppArguments&) = delete;
    KAppArguments& operator=(const KAppArguments&) = delete;

    int& argc();
    char** argv();
    // Frees every string and the array; the count becomes 0.
    void clear();

private:
    int m_argc = 0;
    char** m_argv = nullptr;
};
