/*
 * Builds the frame that dialogs share and ties their geometry to being shown and hidden. On the
 * first show, showEvent applies the stored geometry; once the show handling is complete, event
 * calls FitToContent, which enlarges a restored size that is too small for the content. Hiding
 * writes the geometry back under the object name. Apart from this, DisableControls walks the
 * widget tree recursively, switching controls but not the containers around them.
 */
#include "BaseForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolBox>
#include <QVBoxLayout>
#include <limits>

#include "core/MainWindowServices.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/WindowFit.h"

namespace {

// The widgets that only hold other controls: DisableControls descends into them and leaves
// their own state alone. Everything else (edits, buttons, grids, ...) is a control.
bool IsContainer(const QWidget* w)
{
    // The first two tests compare the exact class, since every control derives from QWidget and
    // labels and many edits from QFrame. A cast would make containers of them all. A QWidget
    // subclass with its own meta object therefore counts as one control and is switched as a
    // whole.
    const QMetaObject* mo = w->metaObject();
    return mo == &QWidget::staticMetaObject || mo == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QTabWidget*>(w) ||
           qobject_cast<const QStackedWidget*>(w) || qobject_cast<const QSplitter*>(w) ||
           qobject_cast<const QScrollArea*>(w) || qobject_cast<const QToolBox*>(w);
}

// The controls a container holds, without the container's own parts (tab bar, splitter
// handles, scroll bars).
QList<QWidget*> ContainedWidgets(QWidget* container)
{
    QList<QWidget*> widgets;
    if (auto* tabs = qobject_cast<QTabWidget*>(container)) {
        for (int i = 0; i < tabs->count(); ++i) widgets << tabs->widget(i);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(container)) {
        for (int i = 0; i < stack->count(); ++i) widgets << stack->widget(i);
    } else if (auto* splitter = qobject_cast<QSplitter*>(container)) {
        for (int i = 0; i < splitter->count(); ++i) widgets << splitter->widget(i);
    } else if (auto* box = qobject_cast<QToolBox*>(container)) {
        for (int i = 0; i < box->count(); ++i) widgets << box->widget(i);
    } else if (auto* area = qobject_cast<QScrollArea*>(container)) {
        if (area->widget()) widgets << area->widget();
    } else {
        // Direct children are enough, because SetControlsDisabled calls itself for each container
        // among them.
        widgets = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    }
    // The caller uses the entries without a null test.
    widgets.removeAll(nullptr);
    return widgets;
}

bool KeepsItsState(const QWidget* w)
{
    return qobject_cast<const QProgressBar*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QListWidget*>(w);
}

void SetControlsDisabled(QWidget* parent, bool disable)
{
    for (QWidget* w : ContainedWidgets(parent)) {
        if (w->isWindow()) continue;  // a dialog owned by this one is not one of its controls
        // A container is never disabled itself: Qt disables all children along with their parent,
        // which would also grey out the labels, lists and progress bars that are to keep their
        // state.
        if (IsContainer(w))
            SetControlsDisabled(w, disable);
        else if (!KeepsItsState(w))
            w->setEnabled(!disable);
    }
}

}  // namespace

TformBase::TformBase(MainWindowServices& mainWindow, const QString& name, QWidget* parent)
    : QDialog(parent), FMainWindow(mainWindow)
{
    // The name is also the settings section, so two dialogs with the same name would share one
    // stored position and size.
    setObjectName(name);
    setWindowTitle(QStringLiteral("formBase"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    // With stretch 1 here and 0 for the bar, extra height goes to the client panel.
    layout->addWidget(RzPanel1, 1);

    RzPanel2 = new QWidget(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    auto* bar = new QHBoxLayout(RzPanel2);
    bar->setContentsMargins(4, 4, 4, 4);
    bar->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Close"), RzPanel2);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter in an
    // edit field could press "Close".
    btnClose->setAutoDefault(false);
    bar->addWidget(btnClose);
    layout->addWidget(RzPanel2, 0);
    connect(btnClose, &QPushButton::clicked, this, &TformBase::btnCloseClick);

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &TformBase::FormKeyDownF1);
}

TformBase::~TformBase()
{
    // The base part of a dialog destroyed while it shows no longer sees its hide event.
    if (isVisible()) SaveFormState();
    // The destructor still uses the main window services, so they must outlive the dialog.
    FMainWindow.SetHelpTopic({});
}

void TformBase::btnCloseClick()
{
    close();
}

void TformBase::FormKeyDownF1()
{
    FMainWindow.LaunchHelp(false, FHelpKeyword);
}

void TformBase::DisableControls(QWidget* _parent, bool _disable)
{
    // Handlers of waiting clicks and timers can run inside this call, before the controls change,
    // so callers must be ready for re-entry.
    QCoreApplication::processEvents();
    if (_parent) SetControlsDisabled(_parent, _disable);
    QCoreApplication::processEvents();
}

void TformBase::RestoreFormState()
{
    const settings::IniStore& store = FMainWindow.Registry();
    const QString section = objectName();
    const int width = store.ReadInteger(section, KeyWidth, -1);
    const int height = store.ReadInteger(section, KeyHeight, -1);
    // A size is applied only when both parts are stored and positive; otherwise the dialog keeps
    // its own.
    if (width > 0 && height > 0) resize(width, height);
    // Coordinates can be negative on a desktop with several screens, so -1 would not do as the
    // sign for "not stored".
    constexpr int none = std::numeric_limits<int>::min();
    const int left = store.ReadInteger(section, KeyLeft, none);
    const int top = store.ReadInteger(section, KeyTop, none);
    if (left != none && top != none) move(left, top);
    // Set after the size and position, so that the window has them to return to when it is no
    // longer maximised.
    if (store.ReadInteger(section, KeyWindowState, StateNormal) == StateMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TformBase::SaveFormState()
{
    settings::IniStore& store = FMainWindow.Registry();
    const QString section = objectName();
    const bool maximized = isMaximized();
    // A maximised window keeps the position and size it had before.
    if (!maximized) {
        store.WriteInteger(section, KeyLeft, pos().x());
        store.WriteInteger(section, KeyTop, pos().y());
        store.WriteInteger(section, KeyWidth, width());
        store.WriteInteger(section, KeyHeight, height());
    }
    store.WriteInteger(section, KeyWindowState, maximized ? StateMaximized : StateNormal);
}

void TformBase::showEvent(QShowEvent* event)
{
    // Later shows of the same object skip this and leave the window where it is.
    if (!FFormStateRestored) {
        FFormStateRestored = true;
        RestoreFormState();
    }
    QDialog::showEvent(event);
}

bool TformBase::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Done at every show, so content that grew while the dialog was hidden is measured again.
    if (event->type() == QEvent::Show) FitToContent();
    return handled;
}

void TformBase::FitToContent()
{
    if (!RzPanel1 || !RzPanel2) return;
    // An earlier fit fixed a minimum size for the panel; it is lifted for measuring and set anew
    // further down.
    if (FClientScroll) RzPanel1->setMinimumSize(0, 0);
    const QSize bar = !RzPanel2->isHidden()
                          ? RzPanel2->sizeHint().expandedTo(RzPanel2->minimumSizeHint())
                          : QSize(0, 0);
    // The bar lies below the client, so heights add up and the larger width counts: a client of
    // 400 x 300 with a bar of 120 x 40 needs 400 x 340. Once the scroll area exists, twice the
    // scroll bar thickness is added both ways; at 16 pixels that gives 432 x 372.
    const auto withBar = [&](QSize client) {
        QSize need(std::max(client.width(), bar.width()), client.height() + bar.height());
        if (FClientScroll) {
            const int bars = 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            need += QSize(bars, bars);
        }
        return need;
    };
    QSize client = RzPanel1->sizeHint().expandedTo(RzPanel1->minimumSizeHint());
    const QSize space = ui::AvailableSpace(this);
    const QSize preferred = withBar(client);
    // Where the screen cannot give the preferred size, the least size the content can show
    // itself in will do, as large as the screen allows; only below that does it scroll.
    if (preferred.width() > space.width() || preferred.height() > space.height()) {
        const QSize least = RzPanel1->minimumSizeHint();
        client = client.boundedTo(space - withBar({0, 0})).expandedTo(least);
    }
    const bool tooLarge = ui::FitWindowTo(this, withBar(client));
    if (!tooLarge && !FClientScroll) return;
    // The client panel keeps the size it needs and scrolls inside the dialog.
    RzPanel1->setMinimumSize(client);
    // The scroll area is made once and stays, even if the content would fit later; further fits
    // only renew the panel's minimum size.
    if (FClientScroll) return;
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("RzPanel1Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The cast relies on the vertical box layout set in the constructor, so a subclass must not
    // replace the dialog's layout.
    auto* box = static_cast<QBoxLayout*>(layout());
    // Read before the panel is taken out, so that the scroll area gets the same place above the
    // bar.
    const int index = box->indexOf(RzPanel1);
    box->removeWidget(RzPanel1);
    // The scroll area becomes the panel's parent and owner; RzPanel1 still points to the same
    // widget.
    area->setWidget(RzPanel1);
    box->insertWidget(index, area, 1);
    // Widgets added to a window that is already showing stay hidden until they are shown
    // explicitly.
    area->show();
    RzPanel1->show();
    FClientScroll = area;
}

void TformBase::hideEvent(QHideEvent* event)
{
    SaveFormState();
    QDialog::hideEvent(event);
}
