/*
 * Shows texts in a single-selection list and keeps the one the user picks. The constructor builds
 * the list and the action, SetItems fills the list, and the action stores the choice before it
 * accepts the form, so a caller reads Taxonomy afterwards.
 */
#include "SelectFromListForm.h"

#include <QAction>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/ui/ListItemDelegate.h"

namespace {
constexpr int ItemHeight = 15;
}

TformSelectFromList::TformSelectFromList(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formSelectFromList"), parent)
{
    setWindowTitle(QStringLiteral("Select from list"));

    lstList = new QListWidget(RzPanel1);
    lstList->setObjectName(QStringLiteral("lstList"));
    lstList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* delegate = new ui::ListItemDelegate(lstList);
    delegate->SetItemHeight(ItemHeight);
    lstList->setItemDelegate(delegate);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lstList);

    actSelect = new QAction(QStringLiteral("Select"), this);
    actSelect->setObjectName(QStringLiteral("actSelect"));
    connect(actSelect, &QAction::triggered, this, &TformSelectFromList::actSelectExecute);
    SetSaveAction(actSelect);
}

void TformSelectFromList::SetItems(const QStringList& _list)
{
    lstList->addItems(_list);
}

void TformSelectFromList::actSelectExecute()
{
    const QList<QListWidgetItem*> selected = lstList->selectedItems();
    // With nothing selected the text becomes empty, which also drops a choice kept from an earlier
    // run.
    FTaxonomy = selected.isEmpty() ? QString() : selected.first()->text();
    accept();
}
