#pragma once
// The rows of one query over one SQLite table, edited one row at a time and written through:
// a posted row and a deleted row are stored at once; a change the database refuses raises
// RefusedChange and leaves the row as it was read. The model keeps a current row and a sort
// order of its own, as the grids and navigators over it expect.

#include <QAbstractTableModel>
#include <QVariant>
#include <QVector>
#include <vector>

#include "RefusedChange.h"
#include "TableField.h"

class TDISQLite3Database;

namespace ui {

enum class RowState { Browse, Edit, Insert };

class SqlTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The marks of the indicator column (vertical header) for the current row.
    static inline const QString MarkBrowse = QStringLiteral("\u25B6");
    static inline const QString MarkEdit = QStringLiteral("I");
    static inline const QString MarkInsert = QStringLiteral("*");

    explicit SqlTableModel(QObject* parent = nullptr);

    // Reads the rows of selectSql (parameters bound from 1 in order) and writes changes to
    // table, which must be a table of db. The current row becomes the first one.
    void Open(TDISQLite3Database& db, const QString& table, const QString& selectSql,
              const QVariantList& params = {});
    // Drops the rows, a pending change and the sort order.
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    // Reads the rows again (a pending change is dropped); the sort order stays and the
    // current row stays on the same key when there is one.
    void Refresh();
    const QString& TableName() const { return FTable; }
    // Grows with every reset of the rows (open, refresh, sort, close).
    int ResetCount() const { return FResetCount; }

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const TableField& Field(int index) const { return FFields.at(static_cast<size_t>(index)); }
    TableField& Field(int index) { return FFields.at(static_cast<size_t>(index)); }
    // Any letter case; -1 when there is none.
    int FieldIndex(const QString& name) const;
    // The caption of the field's column; the field name while none is set.
    void SetFieldTitle(int field, const QString& title);
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    bool IsEmpty() const { return FRows.empty(); }

    // -1 when there are no rows.
    int CurrentRow() const { return FCurrent; }
    // Only in the browse state; a row outside the rows is clamped.
    void SetCurrentRow(int row);
    void First() { SetCurrentRow(0); }
    void Last() { SetCurrentRow(RecordCount() - 1); }

    // The value in the current row shows the pending change.
    QVariant Value(int row, int field) const;
    // The value of the named field in the current row; invalid when there is no such field
    // or no current row.
    QVariant CurrentValue(const QString& field) const;

    RowState State() const { return FState; }
    bool HasPendingChange() const { return FState != RowState::Browse; }
    // Starts changing the current row.
    void Edit();
    // Appends an empty row, makes it current and starts filling it.
    void Insert();
    // Sets a field of the current row, starting an edit when the value differs. Empty text
    // and invalid values are NULL; text for a number field must be a number (decimal point),
    // else std::invalid_argument.
    void SetFieldValue(int field, const QVariant& value);
    // Stores the pending change: INSERT, or UPDATE of the changed fields of the row whose
    // stored values are still the values that were read. Raises RefusedChange when the
    // database refuses or no row matches; the pending change stays for Cancel.
    void Post();
    // Drops the pending change: the row shows what was read, an inserted row goes.
    void Cancel();
    // Deletes the current row (found by the values that were read) from the table; an
    // inserted row is only dropped. Raises RefusedChange; the row then stays.
    void Delete();

    // Sorts the rows on one field (NULL first, numbers before texts, texts in the user's
    // collation); the current row stays on its record.
    void SetSort(int field, bool descending);
    // Forgets the sort order; the rows keep their order until they are read again.
    void ClearSort();
    // -1 when unsorted.
    int SortField() const { return FSortField; }
    bool SortDescending() const { return FSortDescending; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The text a value shows: numbers in the program's format (decimal point).
    static QString DisplayText(const QVariant& value);

signals:
    // Before and after the current row moves to another row (not while the rows are reset).
    void beforeScroll();
    void afterScroll();
    void stateChanged();
    // The current row, after it changed or the rows were reset.
    void currentRowChanged(int row);
    // A row in the browse state starts changing (not an insert).
    void editStarted();

private:
    using Row = QVector<QVariant>;
    void ReadRows(std::vector<Row>& rows) const;
    void ReadFields();
    void SortRows();
    void SetState(RowState state);
    void EmitRowChanged(int row);
    QVariant Converted(int field, const QVariant& value) const;
    void StoreInsert();
    void StoreUpdate();
    // " WHERE ..." for the fields that find the stored row, with its values appended to args.
    QString WhereClause(const Row& row, QVariantList& args) const;
    int KeyField() const;
    // The inserted row as stored (defaults included), read back by its row id.
    bool ReadBack(qint64 rowId, Row& row) const;

    TDISQLite3Database* FDb = nullptr;
    QString FTable;
    QString FSql;
    QVariantList FParams;
    std::vector<TableField> FFields;
    std::vector<Row> FRows;
    Row FBuffer;
    RowState FState = RowState::Browse;
    int FCurrent = -1;
    int FInsertReturn = -1;
    int FSortField = -1;
    bool FSortDescending = false;
    int FResetCount = 0;
};

}  // namespace ui
