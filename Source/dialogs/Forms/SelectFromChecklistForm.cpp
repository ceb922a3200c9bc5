/*
 * Shows texts as a sorted list with tick boxes and returns the ticked ones. SetItems adds the
 * texts, clicks on items toggle their ticks, and GetItems collects the result after the dialog has
 * run. The ticks in the list are the only record of the choice, which is why cancelling clears
 * them.
 */
#include "SelectFromChecklistForm.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/CaptionOrder.h"
#include "platform/ui/ListItemDelegate.h"

namespace {
constexpr int ChecklistItemHeight = 17;
}

TformSelectFromChecklist::TformSelectFromChecklist(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formSelectFromChecklist"), parent)
{
    setWindowTitle(QStringLiteral("Select from list"));

    chkList = new QListWidget(RzPanel1);
    chkList->setObjectName(QStringLiteral("chkList"));
    auto* delegate = new ui::ListItemDelegate(chkList);
    delegate->SetItemHeight(ChecklistItemHeight);
    chkList->setItemDelegate(delegate);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chkList);
    // The items are not checkable by themselves: a click anywhere on an item toggles its tick
    // once, also on the check box.
    connect(chkList, &QListWidget::itemClicked, this, &TformSelectFromChecklist::chkListItemClick);

    btnClose->setText(QStringLiteral("Cancel"));
    actSelect = new QAction(QStringLiteral("Select"), this);
    actSelect->setObjectName(QStringLiteral("actSelect"));
    connect(actSelect, &QAction::triggered, this, &QDialog::accept);
    SetSaveAction(actSelect);
}

void TformSelectFromChecklist::SetItems(const QStringList& _list)
{
    for (const QString& text : _list) {
        // A text already in the list is skipped and keeps its tick, so SetItems can be called
        // again to add more.
        if (!chkList->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
            continue;
        // Starts behind the last item and moves up past those that the new text precedes: for a
        // text that belongs between two items, row goes from 2 to 1. This works because the list
        // is kept in order from the first item on.
        int row = chkList->count();
        while (row > 0 && CaptionOrder::Less(text, chkList->item(row - 1)->text())) --row;
        auto* item = new QListWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        chkList->insertItem(row, item);
    }
}

void TformSelectFromChecklist::GetItems(QStringList& _list) const
{
    // Old contents are dropped; the texts come in the order of the list, not in that given to
    // SetItems.
    _list.clear();
    for (int i = 0; i < chkList->count(); ++i)
        if (chkList->item(i)->checkState() == Qt::Checked) _list << chkList->item(i)->text();
}

void TformSelectFromChecklist::chkListItemClick(QListWidgetItem* item)
{
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TformSelectFromChecklist::reject()
{
    // Clears earlier ticks too, so GetItems returns an empty list after a cancel.
    for (int i = 0; i < chkList->count(); ++i) chkList->item(i)->setCheckState(Qt::Unchecked);
    TformBaseSave::reject();
}
