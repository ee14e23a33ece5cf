#pragma once

#include <QLineEdit>
#include <QWidget>

#include <functional>

class QLabel;

namespace vellomar {

// The input for a 6-digit verification or reset code: only the digits 0-9
// are kept (anything else typed or pasted is dropped) and at most six of them.
class CodeField : public QWidget {
    Q_OBJECT
public:
    // `onSubmit` runs on Enter when set; otherwise Enter does nothing.
    explicit CodeField(std::function<void()> onSubmit = {}, bool autofocus = false, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setOnSubmit(std::function<void()> onSubmit) { m_onSubmit = std::move(onSubmit); }
    QLineEdit* lineEdit() const { return m_edit; }

    // The digits of `input`, at most six.
    static QString filterCode(const QString& input);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label;
    QLineEdit* m_edit;
    std::function<void()> m_onSubmit;
    bool m_autofocus;
    bool m_shownOnce = false;
};

// The box that shows an error message on the account screens.
class AuthErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit AuthErrorBanner(const QString& message = {}, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    QLabel* m_text;
};

} // namespace vellomar
