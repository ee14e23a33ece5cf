/*
 * Defines the provider that makes a PictureFileEvents, needing nothing from the container.
 */
#include "core/cache/picture_file_events.h"

namespace vellomar {

const Provider<PictureFileEvents> pictureFileEventsProvider{
    "pictureFileEventsProvider", [](ProviderContainer&) { return std::make_shared<PictureFileEvents>(); }};

} // namespace vellomar
