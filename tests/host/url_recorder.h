#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace vellomar::test {

// Stands in for the desktop's handler of a URL scheme and records the
// addresses it is asked to open (QDesktopServices::setUrlHandler with
// "handle"; unset it before the recorder goes).
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void handle(const QUrl& url) { urls << url; }
};

} // namespace vellomar::test
