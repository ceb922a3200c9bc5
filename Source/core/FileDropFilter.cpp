/*
 * Turns drag events of a widget into calls of a drop handler: drags holding a local file are
 * accepted, a drop is wrapped in a TFileCatcher and passed on, and other events go to QObject.
 */
#include "FileDropFilter.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/ui/UserDialogs.h"

namespace {

bool HoldsLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

}  // namespace

TFileDropFilter::TFileDropFilter(QWidget* target, DropHandler onDrop)
    : QObject(target), FOnDrop(std::move(onDrop))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool TFileDropFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Returning false leaves the event to the widget itself.
            if (!HoldsLocalFiles(drag->mimeData())) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!HoldsLocalFiles(drop->mimeData())) return false;
            drop->acceptProposedAction();
            // Qt does not support exceptions passing through its event loop, so a failure of the
            // handler is caught and shown here.
            try {
                FOnDrop(TFileCatcher(*drop));
            } catch (const std::exception& e) {
                ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}
