/*
 * Builds a modal prompt for naming a saved view: a title, a labelled line edit seeded with a
 * proposed name, and Cancel and Save buttons styled from the current colour scheme. Save and Enter
 * in the field end the dialog through QDialog::accept, and Cancel through QDialog::reject. The
 * caller then reads chosenName, which falls back to the proposed name when the field holds nothing
 * usable.
 */
#include "features/editor/presentation/panels/save_view_dialog.h"

#include "core/theme/app_theme.h"
#include "core/ui/form_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellomar {

QString proposedViewName(std::size_t savedCount)
{
    // The count is the number of views already saved, so 0 gives "View 1" and 2 gives "View 3".
    return QStringLiteral("View ") + QString::number(savedCount + 1);
}

SaveViewDialog::SaveViewDialog(QString proposedName, QWidget* parent)
    : QDialog(parent), m_proposed(std::move(proposedName))
{
    setObjectName(QStringLiteral("saveViewDialog"));
    setWindowTitle(QStringLiteral("Save View"));
    setModal(true);
    setMinimumWidth(340);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);

    auto* title = new QLabel(QStringLiteral("Save View"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    applyTextRole(title, TextRole::titleMedium);
    layout->addWidget(title);
    layout->addSpacing(8);

    auto* label = new QLabel(QStringLiteral("View name"), this);
    applyTextRole(label, TextRole::bodySmall);
    applyTextColor(label, ColorRole::onSurfaceVariant);
    layout->addWidget(label);
    m_field = new QLineEdit(m_proposed, this);
    m_field->setObjectName(QStringLiteral("viewNameField"));
    m_field->setMinimumHeight(34);
    // Selecting the seeded text lets the first keystroke replace the proposal outright.
    m_field->selectAll();
    label->setBuddy(m_field);
    layout->addWidget(m_field);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // With auto-default off, Cancel never becomes the default button when it takes focus, so Enter
    // stays with Save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    const ColorScheme& scheme = currentColorScheme();
    // Hovering brightens the primary fill by 12 percent through lighter(112).
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 15px;"
                                         " min-height: 32px; max-height: 32px; padding: 0 20px; font-weight: 600; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(scheme.primary.name(), scheme.onPrimary.name(), scheme.primary.lighter(112).name()));
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 15px;"
                                           " min-height: 32px; max-height: 32px; padding: 0 16px; font-weight: 600; }"
                                           "QPushButton:hover { background: %2; }")
                                .arg(scheme.primary.name(), scheme.primaryContainer.name()));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Focus starts in the field, so the user can type or press Enter at once.
    m_field->setFocus(Qt::OtherFocusReason);
}

QString SaveViewDialog::chosenName() const
{
    const QString trimmed = m_field->text().trimmed();
    // A field holding only spaces counts as empty, so "   " yields the proposed name while "  Back
    // wall " yields "Back wall".
    return trimmed.isEmpty() ? m_proposed : trimmed;
}

} // namespace vellomar
