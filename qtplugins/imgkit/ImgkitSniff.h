// Recognising EMF, WMF and XMind files by their first bytes (and, for a ZIP archive, by the
// entry names of its central directory), without moving the device.
#pragma once

#include <QByteArray>

class QIODevice;

namespace imgkitplugin {

// "emf", "wmf", "xmind" or empty when the content is none of them.
QByteArray sniff(QIODevice* device);

} // namespace imgkitplugin
