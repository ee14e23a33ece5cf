#pragma once

// The window the 3D view is shown in. A GL view makes the toolkit compose
// its whole window through OpenGL; a window already shown when its first GL
// view appears is given a new native window for that, which flickers and
// takes the keyboard focus away. So the application's root prepares the
// window it goes into before that window is first shown.

class QWidget;

namespace vellomar {

// Whether this platform can give a GL view an OpenGL context (asked once).
bool openGlAvailable();

// Makes the window that `root` is shown in a GL-composed one from the
// start: `root` gets a GL widget that is never shown. Nothing on a
// platform without OpenGL, where a GL widget in a shown window would take
// the window down.
void prepareWindowForGlViews(QWidget& root);

} // namespace vellomar
