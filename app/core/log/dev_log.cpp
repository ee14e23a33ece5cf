/*
 * Sends developer log lines to one process-wide sink when a capture has set one, and otherwise to
 * qInfo without quoting. DevLogCapture swaps that sink in on construction and puts back the one it
 * replaced on destruction, so captures must end in the reverse order of their start.
 */
#include "core/log/dev_log.h"

#include <QDebug>

namespace vellomar {

namespace {
DevLogCapture::Sink& currentSink()
{
    static DevLogCapture::Sink sink;
    return sink;
}
} // namespace

void devLog(const QString& line)
{
    if (auto& sink = currentSink()) {
        sink(line);
        return;
    }
    qInfo().noquote() << line;
}

QString loggableAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return QStringLiteral("(not a web address)");
    QString text = address.host(QUrl::FullyEncoded);
    if (address.port() >= 0)
        text += u':' + QString::number(address.port());
    return text + address.path(QUrl::FullyEncoded);
}

QString loggableAddress(const QString& address)
{
    return loggableAddress(QUrl(address));
}

DevLogCapture::DevLogCapture(Sink sink) : m_previous(std::move(currentSink()))
{
    currentSink() = std::move(sink);
}

DevLogCapture::~DevLogCapture()
{
    currentSink() = std::move(m_previous);
}

} // namespace vellomar
