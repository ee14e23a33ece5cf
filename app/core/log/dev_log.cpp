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

DevLogCapture::DevLogCapture(Sink sink) : m_previous(std::move(currentSink()))
{
    currentSink() = std::move(sink);
}

DevLogCapture::~DevLogCapture()
{
    currentSink() = std::move(m_previous);
}

} // namespace vellomar
