#pragma once

// This process's memory as the kernel counts it (Linux /proc), for the
// benchmarks that report what a step costs in memory.

#include <QFile>
#include <QList>

#include <unistd.h>

namespace vellomar::bench {

// The resident memory now, in MB.
inline double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// The peak resident memory (VmHWM) since the start or the last reset, in
// KiB; -1 when it cannot be read.
inline long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline double peakMegabytes()
{
    const long kib = peakKiB();
    return kib < 0 ? 0.0 : double(kib) / 1024.0;
}

// Makes the present the peak.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace vellomar::bench
