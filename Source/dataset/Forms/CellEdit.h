#pragma once
// The in-place editor of header values in the plot grid (table edit mode): an editor control
// per data type (text with memo button, pick-list button for fields with a lookup table,
// number entries with the field's range and decimals, a date entry, a three-state box; none
// for numeric fields), and on confirmation the value stored through the database module's
// header-value update, which keeps the old value as history.

#include <QVariant>
#include <functional>

#include "platform/ui/MarkupDelegate.h"

class MainWindowServices;
class TDatasetRows;
class TDatasetGridModel;
class TKSField;

class TCellEditLink : public ui::MarkupDelegate {
    Q_OBJECT

public:
    TCellEditLink(MainWindowServices& mainWindow, TDatasetRows& rows, TDatasetGridModel& model,
                  QObject* parent = nullptr);

    // Fields of these names are edited only in the plot observation editor.
    static bool IsCoordinateField(const QString& fieldName);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Ends an edit of a grid cell with the editor's text (a boolean field: "Y", "N" or empty;
    // a lookup field: the chosen item's id in lookupID, -1 when none was chosen). Stores the
    // value, updates the cell and its value state; true when something was stored. Refusals
    // and failures are shown and leave the cell and the database as they were.
    bool EndEdit(int row, int column, const QString& text, qint64 lookupID = -1);

signals:
    // A value was stored (grid row).
    void valueStored(int row);

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    // The pick list of the lookup table; true when an item was chosen.
    bool PickValue(const TKSField& field, QString& caption, qint64& id) const;

    MainWindowServices& FMainWindow;
    TDatasetRows& FRows;
    TDatasetGridModel& FModel;
};
