#pragma once

#include <QWidget>

namespace vellomar {

// The only screen of a build whose API address names a development machine.
// It has no controls; the user can only quit.
class MisconfiguredScreen : public QWidget {
    Q_OBJECT
public:
    explicit MisconfiguredScreen(const QString& apiBaseUrl, QWidget* parent = nullptr);
};

} // namespace vellomar
