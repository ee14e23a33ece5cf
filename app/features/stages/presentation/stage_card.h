#pragma once

#include <QFrame>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/state/provider_container.h"
#include "core/ui/line_icons.h"
#include "features/stages/domain/stage_summary.h"

class QLabel;
class QToolButton;

namespace vellomar {

// The actions of a card's menu, in menu order.
enum class CardAction { open, editInfo, duplicate, deleteStage };

// A stage's picture, 72 × 54 with rounded corners: from the server address
// when the row has one (downloaded without the token), else from the local
// thumbnail file, else (and when loading fails) a placeholder with the
// sport's icon. A file whose picture is not in memory yet is read on a
// thread of its own while the placeholder shows, those painted first.
class StageThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 72;
    static constexpr int height = 54;

    StageThumbnail(const StageSummary& row, ProviderContainer& container, QWidget* parent = nullptr);
    ~StageThumbnail() override;

    // Whether a picture shows (false while it loads and for the placeholder).
    bool showsPicture() const { return !m_picture.isNull(); }
    // A crosshair for USPSA and IPSC, a person for IDPA, a ring for Steel
    // Challenge.
    static LineIcon placeholderIcon(StageSport sport);

    // Shows the picture of the file at `path` (the placeholder when it
    // cannot be read), read now.
    void showFile(const QString& path);
    // Shows the picture of the file at `path` as it is now: at once when it
    // is in memory, else once it has been read in the background; nothing
    // changes while the file is the one shown.
    void requestFile(const QString& path);

    // The picture of the file at `path` scaled to cover `size` (cropped to
    // the middle), cached in memory under the file's path, size and change
    // time, so a rewritten file is read again. Null when it cannot be read.
    static QPixmap coverPicture(const QString& path, QSize size, double pixelRatio);
    // Drops the cached picture of the file at `path` (it was rewritten).
    static void forgetPicture(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Reading;
    QCoro::Task<void> loadFromAddress(QString url);
    void paintPlaceholder(QPainter& painter);
    void cancelReading();
    void startReading(const std::shared_ptr<Reading>& reading, int priority);

    ProviderContainer& m_container;
    StageSport m_sport;
    QPixmap m_picture;
    // The cache key of the file shown, and the reading under way.
    QString m_shownKey;
    std::shared_ptr<Reading> m_reading;
};

// The stage list's menu; its destructive item is drawn in the error colour.
class StageCardMenu : public QMenu {
    Q_OBJECT
public:
    explicit StageCardMenu(QWidget* parent = nullptr);
    void setDestructive(QAction* action) { m_destructive = action; }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    void restyle();
    QAction* m_destructive = nullptr;
};

// One stage of the list: thumbnail, name, subtitle, tags, and a menu with
// Open, Edit info, Duplicate and Delete. Clicking the card opens the stage.
// The card only reports what the user chose; the list runs it.
class StageCard : public QFrame {
    Q_OBJECT
public:
    StageCard(const StageSummary& row, ProviderContainer& container, QWidget* parent = nullptr);

    const StageSummary& summary() const { return m_row; }
    QString subtitle() const;
    StageCardMenu* menu() const { return m_menu; }
    QToolButton* menuButton() const { return m_menuButton; }
    StageThumbnail* thumbnail() const { return m_thumbnail; }
    // The texts of the tag chips, in the stage's order.
    QStringList tagTexts() const;

Q_SIGNALS:
    void actionChosen(CardAction action);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    StageSummary m_row;
    StageThumbnail* m_thumbnail;
    QLabel* m_title;
    QLabel* m_subtitle;
    QToolButton* m_menuButton;
    StageCardMenu* m_menu;
    bool m_hovered = false;
};

} // namespace vellomar
