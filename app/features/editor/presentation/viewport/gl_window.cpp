#include "features/editor/presentation/viewport/gl_window.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace vellomar {

bool openGlAvailable()
{
    static const bool available = [] {
        QOpenGLContext context;
        return context.create();
    }();
    return available;
}

void prepareWindowForGlViews(QWidget& root)
{
    if (!openGlAvailable())
        return;
    // The toolkit decides how a window is composed when it creates the
    // native window, from the GL widgets it holds then, shown or not.
    auto* marker = new QOpenGLWidget(&root);
    marker->setObjectName(QStringLiteral("glWindowMarker"));
    marker->setFocusPolicy(Qt::NoFocus);
    marker->hide();
}

} // namespace vellomar
