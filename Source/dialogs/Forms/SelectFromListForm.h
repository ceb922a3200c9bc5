#pragma once
// Asks for one item of a list of texts; "Select" takes the selected one.

#include <QStringList>

#include "dialogs/Forms/BaseSaveForm.h"

class QListWidget;

class TformSelectFromList : public TformBaseSave {
    Q_OBJECT

public:
    explicit TformSelectFromList(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Appends the items in order.
    void SetItems(const QStringList& _list);
    // The text of the item chosen by "Select"; empty when none was.
    QString Taxonomy() const { return FTaxonomy; }

    QListWidget* lstList = nullptr;
    QAction* actSelect = nullptr;

private:
    void actSelectExecute();

    QString FTaxonomy;
};
