#pragma once

// The sky-and-ground backdrop behind the scene: a sky gradient above the
// camera's horizon and a ground gradient below it.

#include "features/editor/domain/camera_state.h"
#include "render/gl_renderer.h"

#include <QColor>
#include <QSizeF>

class QPainter;

namespace vellomar {

class HorizonBackground {
public:
    static inline const QColor kSkyTop{0x7F, 0xB0, 0xDE};
    static inline const QColor kSkyBottom{0xD6, 0xE8, 0xF5};
    static inline const QColor kGroundTop{0x9D, 0xAF, 0x7E};
    static inline const QColor kGroundBottom{0x6E, 0x7F, 0x55};

    // Fills the view of `size` logical pixels: sky from the top to the
    // horizon, ground from the horizon to the bottom, each gradient running
    // from its top colour at its rectangle's top to its bottom colour.
    static void paint(QPainter& painter, const SceneCamera& camera, const QSizeF& size);
    // The same as the backdrop the renderer lays the scene over, at
    // `pixelRatio` device pixels a logical pixel.
    static render::Backdrop backdrop(const SceneCamera& camera, const QSizeF& size, qreal pixelRatio);
};

} // namespace vellomar
