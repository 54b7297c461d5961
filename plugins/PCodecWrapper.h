// One loaded external codec plugin library: its entry points, and codec objects made and
// destroyed through them. The wrapper keeps no list of the objects it makes; whoever
// creates one releases it. Failures are not reported: callers see null codec objects.
#pragma once

#include <QObject>
#include <QString>

#include "platform/module/module.h"
#include "plugins/ExternalCodec.h"

class PCodecWrapper : public QObject {
public:
    PCodecWrapper();
    ~PCodecWrapper() override;
    PCodecWrapper(const PCodecWrapper&) = delete;
    PCodecWrapper& operator=(const PCodecWrapper&) = delete;

    // Loads the library (its own dependencies searched in its folder first) and resolves
    // CreatePhotoCodec, ReleasePhotoCodec and CanRead. True when CreatePhotoCodec was found.
    bool loadPlugin(const QString& path);
    // Null when the plugin has no CreatePhotoCodec; otherwise what it answers for `path`.
    ExternalCodec* createCodec(const QString& path) const;
    // Passes `codec` (null included) on to ReleasePhotoCodec when the plugin has one.
    void releaseCodec(ExternalCodec* codec) const;

    bool hasCanRead() const { return canRead != nullptr; }

private:
    modules::HMODULE library = nullptr;
    CreatePhotoCodecFn createEntry = nullptr;
    ReleasePhotoCodecFn releaseEntry = nullptr;
    CanReadFn canRead = nullptr;
};
