#pragma once
// Asks for several items of a sorted check list; "Select" keeps the ticks, "Cancel" (and
// closing the window otherwise) drops them.

#include <QStringList>

#include "dialogs/Forms/BaseSaveForm.h"

class QListWidget;
class QListWidgetItem;

class TformSelectFromChecklist : public TformBaseSave {
    Q_OBJECT

public:
    explicit TformSelectFromChecklist(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Adds each item that the check list does not hold yet, at its sorted place.
    void SetItems(const QStringList& _list);
    // Clears _list and fills it with the ticked items, in the check list's order.
    void GetItems(QStringList& _list) const;

    QListWidget* chkList = nullptr;
    QAction* actSelect = nullptr;

public slots:
    // Unticks every item, then closes.
    void reject() override;

private:
    void chkListItemClick(QListWidgetItem* item);
};
