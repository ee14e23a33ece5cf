#pragma once

// A downloaded file is trusted only once the program has used it whole (read
// and imported it) without going down. Until then every use is a trial,
// marked by a file beside it that names the bytes being tried: a use that
// takes the program down (killed for its memory, crashed) leaves the mark,
// and the same bytes are then refused at their next use instead of taking
// the program down again. Other bytes under the same name (a new download)
// are tried afresh.
//
// Two copies of the program may try one file at once: the mark is locked
// while its trial runs, so a copy that finds it locked knows the other is
// still at it (and tries without a mark of its own), and only a mark left
// unlocked says that its trial ended with the program.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vellomar {

// The bytes were on trial when the program last stopped.
class CachedFileRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CachedFileTrial {
public:
    // Starts the use of `bytes`, read from `path`: nothing to do when these
    // bytes are trusted, else their trial is marked. Throws
    // CachedFileRefused when these bytes were on trial when the program
    // stopped (the mark stays, so they are refused again). A mark that
    // cannot be written only leaves the use unguarded.
    static CachedFileTrial begin(const QString& path, const QByteArray& bytes);

    CachedFileTrial(CachedFileTrial&& other) noexcept;
    CachedFileTrial& operator=(CachedFileTrial&&) = delete;
    // A trial that did not succeed (the use failed with an error, which the
    // caller handles) leaves no mark.
    ~CachedFileTrial();

    // The use went well: these bytes are trusted at `path` from now on.
    void succeeded();

    // Whether the bytes were trusted already (no trial ran).
    bool wasTrusted() const { return m_trusted; }

    // The marks beside `path`: the trust, which goes with the file, and the
    // trial, which outlives it so that a new download of the same bytes is
    // refused too.
    static QString trustMarkOf(const QString& path);
    static QString trialMarkOf(const QString& path);

private:
    CachedFileTrial(QString path, QByteArray digest, bool trusted, int markFd);
    void dropMark();

    QString m_path;
    QByteArray m_digest;
    bool m_trusted = false;
    // The locked trial mark, or -1.
    int m_markFd = -1;
};

} // namespace vellomar
