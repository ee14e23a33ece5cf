#pragma once

#include <QObject>
#include <QString>

#include "core/state/provider_container.h"

namespace vellomar {

// Announces picture files that were rewritten on disk (a stage thumbnail
// pulled from the server), so that an in-memory picture cache of the screens
// drops its copy and the next paint loads the new picture.
class PictureFileEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void announceReplaced(const QString& path) { Q_EMIT replaced(path); }

Q_SIGNALS:
    void replaced(const QString& path);
};

extern const Provider<PictureFileEvents> pictureFileEventsProvider;

} // namespace vellomar
