#pragma once

// The 3D view's keys (turning, deleting and duplicating the selected prop,
// Escape, the walking keys) wherever the keyboard focus is in the editor,
// not only while the view itself has it: after a click on a panel button or
// a Tab to a toolbar button the keys still act on the view.
//
// Where the focus is decides who has the first say:
// - in a text field (line and text edits, spin boxes, editable combo boxes)
//   typing stays in the field and no key reaches the view; only the release
//   of a key the view holds (a walking key pressed before the focus moved)
//   still goes to it, so that walking stops;
// - on a button the view's keys go to the view first: a button uses only
//   Space and Enter itself, and would otherwise move the focus on the arrow
//   keys;
// - on any other control (the run drawing layer, a combo box, a slider) the
//   control keeps the keys it uses and the view gets those it leaves.
// When the focus leaves the editor, or its window, the view lets go of the
// keys it holds, as it does when it loses the focus itself.

#include <QObject>
#include <QPointer>

class QWidget;

namespace vellomar {

class Stage3DViewport;

class ViewKeyRouting : public QObject {
    Q_OBJECT
public:
    // `scope` is the editor screen; `view` its 3D view (inside `scope` or
    // not). Neither is owned; routing stops when either goes.
    ViewKeyRouting(QWidget* scope, Stage3DViewport* view, QObject* parent = nullptr);
    ~ViewKeyRouting() override;

    // Whether typing in `widget` keeps every key (a text field).
    static bool takesTyping(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The focus widget when it lies in the scope outside the view, else null.
    QWidget* routedFocus(QWidget* focus) const;

    QPointer<QWidget> m_scope;
    QPointer<Stage3DViewport> m_view;
};

} // namespace vellomar
