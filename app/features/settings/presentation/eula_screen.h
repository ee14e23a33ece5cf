#pragma once

#include <QWidget>

#include "core/state/provider_container.h"
#include "features/settings/domain/licence_markdown.h"

class QLabel;
class QStackedWidget;

namespace vellomar {

// The licence agreement's text asset.
QString eulaAssetPath();

// Lays the blocks of a licence text out in a column: headings, lists with
// bullets, paragraphs and dividers, "**" runs in bold.
QWidget* renderLicenceBlocks(const std::vector<LicenceBlock>& blocks, QWidget* parent);

// "/eula": the end-user licence agreement, readable signed in or not.
class EulaScreen : public QWidget {
    Q_OBJECT
public:
    // `assetPath` is the licence text to show; tests give another.
    explicit EulaScreen(ProviderContainer& container, const QString& assetPath = eulaAssetPath(),
                        QWidget* parent = nullptr);

    enum class Phase { loading, failed, shown };
    Phase phase() const { return m_phase; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();

    QString m_assetPath;
    QStackedWidget* m_pages;
    QWidget* m_loading;
    QLabel* m_failed;
    QWidget* m_content = nullptr;
    Phase m_phase = Phase::loading;
    bool m_started = false;
};

} // namespace vellomar
