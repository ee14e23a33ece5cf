#pragma once

#include <QString>
#include <QUrl>

namespace vellomar {

// The support mailbox that feedback goes to.
QString feedbackAddress();

// The operating system's short name: "macos", "linux", "windows" ...
QString platformShortName();

// Percent-encodes `text` as a URI component: UTF-8, every character but
// A-Z a-z 0-9 - _ . ! ~ * ' ( ) encoded (a space is %20, a line break %0A).
QString encodeUriComponent(const QString& text);

// The body of a feedback e-mail: a few questions and the build it came from.
QString feedbackBody(const QString& version, const QString& buildNumber, const QString& osVersion);

// The feedback e-mail as a mailto link to `feedbackAddress()` with a fixed
// subject and the body above. Every part taken from outside is encoded, so
// no text can add to or end the subject or body. Pure.
QUrl buildFeedbackMailto(const QString& version, const QString& buildNumber, const QString& osVersion);

} // namespace vellomar
