#pragma once
// The pick list: the user picks one value of a list or, with check boxes, ticks several;
// the ticks can be saved to a workbook and ticked again from one.

#include <QStringList>
#include <vector>

#include "core/PickLists.h"
#include "dialogs/Forms/BaseForm.h"

class QListWidget;
class QListWidgetItem;
class QMenu;
namespace ui {
class ListItemDelegate;
}

class TformPickList : public TformBase {
    Q_OBJECT

public:
    // The filter of the workbooks that keep a value selection.
    static inline const QString ValueSelectionFilter =
        QStringLiteral("Excel 97-2007 (*.xls)|*.xls|Excel 2010-2013 (*.xlsx)|*.xlsx");

    explicit TformPickList(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // One item per pick item with a caption, in list order; each keeps a copy of its pick item.
    void Fill(const TPickList& aPickList);
    // One item per non-empty text, in list order; with check boxes an item is ticked when
    // its caption is exactly one of the ";"-separated selectedValues.
    void Fill(const QStringList& aPickList, const QString& selectedValues);

    // The list shows check boxes; "Select" then reads "Save" and "Value selection" is shown.
    void SetCheckboxes(bool value);
    // Shows or hides "Sort".
    void SetSortNeeded(bool value);
    // One column of rows (true) or items flowing in columns (false, the default).
    void SetReportStyle(bool value);

    // The id of the picked item; -1 until an item is picked (and for an item of a text list).
    qint64 SelectedValue() const { return FSelectedValue; }
    QString SelectedCaption() const { return FSelectedCaption; }
    // The user picked an item, or saved the ticks.
    bool Saved() const { return FSaved; }
    // The user closed the dialog with the close button.
    bool Canceled() const { return FCanceled; }

    // The pick item of the list view's row; null for an item of a text list.
    const TPickItem* PickItem(int row) const;
    // The width of the list's column: the widest caption plus room for the check box.
    int ColumnWidth() const;

    QListWidget* ListView = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnSort = nullptr;
    QPushButton* btnSaveRestore = nullptr;
    QMenu* mnuSaveRestore = nullptr;
    QAction* actSaveToFile = nullptr;
    QAction* actLoadFromFile = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Select();
    void ListViewDblClick();
    void btnCloseClickPickList();
    void btnSortClick();
    void actSaveToFileExecute();
    void actLoadFromFileExecute();
    QListWidgetItem* AddItem(const QString& caption, int pickIndex);
    void UpdateColumnWidth();

    ui::ListItemDelegate* FDelegate = nullptr;
    std::vector<TPickItem> FPickItems;
    qint64 FSelectedValue = -1;
    QString FSelectedCaption;
    bool FSaved = false;
    bool FCanceled = false;
    bool FCheckboxes = false;
};
