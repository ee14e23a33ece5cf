#include "mac_host.h"

#include <QApplication>
#include <QUrl>
#include <QWidget>

#include "plugins/host_plugins.h"

#import <AppKit/AppKit.h>

namespace vellomar::host {

namespace {

class MacSharePresenter : public SharePresenter {
public:
    QCoro::Task<ShareAction> present(QStringList paths, QString, QString) override
    {
        NSMutableArray* items = [NSMutableArray array];
        for (const QString& p : paths)
            [items addObject:QUrl::fromLocalFile(p).toNSURL()];
        QWidget* window = QApplication::activeWindow();
        NSView* view = window ? reinterpret_cast<NSView*>(window->winId()) : nil;
        if (!view)
            co_return ShareAction::cancel;
        NSSharingServicePicker* picker = [[NSSharingServicePicker alloc] initWithItems:items];
        [picker showRelativeToRect:NSMakeRect(0, 0, view.bounds.size.width, 1)
                            ofView:view
                     preferredEdge:NSRectEdgeMinY];
        // The picker runs on its own; the files stay where they are.
        co_return ShareAction::open;
    }
};

} // namespace

std::shared_ptr<SharePresenter> makeMacSharePresenter()
{
    return std::make_shared<MacSharePresenter>();
}

} // namespace vellomar::host
