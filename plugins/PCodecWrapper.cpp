/*
 * Binds the entry points of one plugin library and forwards codec creation and release to them;
 * when the load fails they stay null, so no codec is made and a release does nothing.
 */
#include "plugins/PCodecWrapper.h"

PCodecWrapper::PCodecWrapper() = default;

PCodecWrapper::~PCodecWrapper()
{
    // Unloading takes the code behind the codecs' virtual tables with it, so codec objects must be
    // released first.
    if (library)
        modules::freeLibrary(library);
}

bool PCodecWrapper::loadPlugin(const QString& path)
{
    library = modules::loadLibrary(path.toStdU16String(), modules::LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return createEntry != nullptr;
    createEntry = modules::getProc<CreatePhotoCodecFn>(library, "CreatePhotoCodec");
    releaseEntry = modules::getProc<ReleasePhotoCodecFn>(library, "ReleasePhotoCodec");
    canRead = modules::getProc<CanReadFn>(library, "CanRead");
    return createEntry != nullptr;
}

ExternalCodec* PCodecWrapper::createCodec(const QString& path) const
{
    if (!createEntry)
        return nullptr;
    const std::u16string wide = path.toStdU16String();
    return createEntry(wide.c_str());
}

void PCodecWrapper::releaseCodec(ExternalCodec* codec) const
{
    if (releaseEntry)
        releaseEntry(codec);
}
