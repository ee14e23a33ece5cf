#pragma once

// The square picture of a library prop: its built-in picture, else the
// picture at its thumbnail address (fetched through the download cache,
// without sign-in), else its type icon at 0.66 of the size. A picture that
// cannot be had or read shows the type icon in its place. Corners are
// rounded by 4 logical pixels.

#include "features/library/domain/library_drawer_filter.h"
#include "features/library/domain/library_prop.h"

#include "core/cache/remote_file_cache.h"
#include "core/state/provider_container.h"

#include <QPixmap>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QPainter;

namespace vellomar {

// Where prop pictures at web addresses come from; the application's download
// cache unless a test puts another in its place.
extern const Provider<RemoteFileCache> propPictureSourceProvider;

class PropPicture : public QWidget {
    Q_OBJECT
public:
    // `side` is the square's side in logical pixels. A web picture is
    // fetched at once.
    PropPicture(ProviderContainer& container, const LibraryProp& prop, int side, QWidget* parent = nullptr);

    // Whether a picture is shown (false: the type icon).
    bool showsPicture() const { return !m_picture.isNull(); }
    // Whether the web picture is still being fetched.
    bool isLoading() const { return m_loading; }
    // What is shown, drawn at `side` logical pixels and `pixelRatio`.
    QPixmap render(int side, qreal pixelRatio) const;

Q_SIGNALS:
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> fetch(QString url);
    void paintInto(QPainter& painter, const QRectF& box) const;

    ProviderContainer& m_container;
    PropTypeIcon m_icon;
    QImage m_picture;
    bool m_loading = false;
};

} // namespace vellomar
