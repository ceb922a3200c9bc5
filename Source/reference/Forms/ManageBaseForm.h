#pragma once
// The base window of the reference-data management grids: a master grid over the rows of one
// table beside a detail grid over the rows that belong to the current master row (or a single
// detail grid), edited in place and written through at once, with the messages for refused
// changes, sorting by column title, pick-list columns, the export of the detail grid to a
// workbook and the import of lookup items from one. Foreign-key enforcement on the project
// database is on while the window exists.

#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "core/PickLists.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/DataNavigator.h"
#include "platform/ui/RefusedChange.h"
#include "dialogs/Forms/BaseForm.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;
class TmodDb;
namespace ui {
class DataGrid;
class SqlTableModel;
}  // namespace ui

class TformManageBase : public TformBase {
    Q_OBJECT

public:
    // Messages of refused changes.
    static inline const QString ModifyRefused =
        QStringLiteral("The modification is not accepted; there is a conflict with another record");
    static inline const QString InsertRefused =
        QStringLiteral("Unable to insert the record; there is a conflict with another record");
    static inline const QString DeleteRefused =
        QStringLiteral("Unable to delete the record; there are one or more dependencies");
    static inline const QString ValueRequired =
        QStringLiteral("Unable to save the record; a value is required in column '%1'");
    static inline const QString SaveDetailsQuestion =
        QStringLiteral("Do you want to save the changes made in the details table?");
    // Export and import.
    static inline const QString WorkbookFilter = QStringLiteral(
        "Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|CSV (comma separated text "
        "file) (*.csv)|*.csv|");
    static inline const QString DefaultExtension = QStringLiteral(".xlsx");
    static inline const QString ExportedMessage = QStringLiteral("Table exported as '%1'");
    static inline const QString ImportQuestion =
        QStringLiteral("Import data in lookup table '%1'?");
    static inline const QString ImportTitlesMissing =
        QStringLiteral("At least column names Code and Description1 should be present");
    static inline const QString ImportEmptyCells =
        QStringLiteral("Columns 'Code' and 'Description1' may not be empty (row %1)");
    static inline const QString ImportResult =
        QStringLiteral("%1 records have been imported and %2 records have been discarded");
    static inline const QString ImportAborted = QStringLiteral("Import is aborted");
    // Grid layout.
    static constexpr int SplitterPosition = 312;
    static constexpr int SearchDropDownCount = 25;
    static constexpr double ExportWidthFactor = 1.2;

    // name: the window's name (its section in the settings store). A member that does not run
    // the base creation leaves foreign-key enforcement as it is.
    TformManageBase(MainWindowServices& mainWindow, const QString& name,
                    bool runBaseCreation = true, QWidget* parent = nullptr);
    ~TformManageBase() override;

    // Something was changed or saved while the window was open.
    bool IsSaved() const { return FIsSaved; }

    // Opens (or reopens) the master and detail sets and lays out their columns. Called with 0
    // when the window is shown and with the column whose detail title was double-clicked.
    virtual void OpenTables(quint8 column) = 0;
    // Reads the detail rows of the current master row again.
    virtual void OpenDetails();
    // Finds the text of edtSearch in the detail field chosen in cmxFields.
    virtual void FindInDetails();

    // Applies what the sets hold unposted, stamps the database.
    void SaveChanges();
    void ExportDetailsToExcel();
    void ImportLookupItemsFromExcel();
    // Sorts the set on the field: mode 1 ascending, 2 descending, 0 ascending unless the set is
    // sorted ascending on that field already.
    void SortDataSet(ui::SqlTableModel& set, const QString& fieldName, int mode);
    // The file name that the export proposes, without extension.
    QString ProposedExportName() const;

    // Bottom bar.
    QAction* actSaveChanges = nullptr;
    QAction* actImport = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnSaveToExcel = nullptr;
    QPushButton* btnImport = nullptr;
    // Master (left) and detail (right) sides.
    QSplitter* Splitter = nullptr;
    QWidget* panelLeft = nullptr;
    QWidget* panelRight = nullptr;
    QLabel* panelCaptionLeft = nullptr;
    QLabel* panelCaptionRight = nullptr;
    ui::DataGrid* DBGrid1 = nullptr;
    ui::DataGrid* DBGrid2 = nullptr;
    ui::DataNavigator* DBNavigator1 = nullptr;
    ui::DataNavigator* DBNavigator2 = nullptr;
    QWidget* panelSearch = nullptr;
    QComboBox* cmxFields = nullptr;
    QLineEdit* edtSearch = nullptr;
    QToolButton* btnFind = nullptr;
    ui::SqlTableModel* ClientDataSet1 = nullptr;
    ui::SqlTableModel* ClientDataSet2 = nullptr;

protected:
    TmodDb& Db() const;
    // Opens a set on the project database; text fields get their editor sizes.
    void OpenSet(ui::SqlTableModel& set, const QString& table, const QString& sql,
                 const QVariantList& params = {});
    void OpenSet(TDISQLite3Database& db, ui::SqlTableModel& set, const QString& table,
                 const QString& sql, const QVariantList& params = {});
    // Shows only the detail side.
    void HideMaster();
    // Something was changed outside the editing cycle (a dialog of the member stored it).
    void SetSaved() { FIsSaved = true; }
    // Runs a window entry point: an error is shown, never passed on.
    void Guarded(const std::function<void()>& action);

    // Event handlers that a member may redefine (calling the base where it still wants it).
    virtual void FormShow();
    virtual void ClientDataSet1BeforeScroll();
    virtual void ClientDataSet1AfterScroll() {}
    // What a navigator button does on its grid's rows, the same on both sides.
    void NavigatorClick(ui::SqlTableModel& set, ui::NavButton button);
    virtual void DBNavigator1Click(ui::NavButton button);
    virtual void DBNavigator2Click(ui::NavButton button);
    // The message for a refused change, worded for what was refused: a required value
    // missing (named), a conflict with another record, a dependency.
    static QString RefusalText(const ui::RefusedChange& e, bool withDatabaseText);
    virtual void ClientDataSet1ReconcileError(const ui::RefusedChange& e);
    virtual void ClientDataSet2ReconcileError(const ui::RefusedChange& e);
    // The caption drawn in a detail pick-list cell; none for the value itself.
    virtual std::optional<QString> DBGrid2DrawCell(int column, const QVariant& value);
    virtual void DBGrid2EllipsClick(int column);
    virtual void edtSearchButtonClick();
    // The export button and the import action: the base export and lookup-item import unless
    // a member redefines them.
    virtual void btnSaveToExcelClick() { ExportDetailsToExcel(); }
    virtual void actImportExecute() { ImportLookupItemsFromExcel(); }
    // Runs before a pending change of either set is stored; false keeps the row unposted.
    virtual bool BeforePost(ui::SqlTableModel& set) { return true; }
    // Runs before the current row of either set is deleted; false keeps it.
    virtual bool BeforeDelete(ui::SqlTableModel& set) { return true; }

    // The editing cycle on either set.
    void InsertRow(ui::SqlTableModel& set);
    void PostRow(ui::SqlTableModel& set);
    void DeleteRow(ui::SqlTableModel& set);
    // Applies the set's pending change; 1 when it was refused (and reported), else 0.
    int ApplyUpdates(ui::SqlTableModel& set);
    // The list of a pick-list column of the detail grid; null when it is none or has none.
    TPickList* PickListOf(int column) const;

    void showEvent(QShowEvent* event) override;

    TPickLists FPickLists;

private:
    void ApplyDetailTitles();
    void UpdateActions();
    void TitleClick(ui::DataGrid& grid, ui::SqlTableModel& set, int column);
    void FocusChanged(QWidget* old, QWidget* now);

    int FBookmark = -1;
    bool FInsert = false;
    bool FIsSaved = false;
    bool FShown = false;
    std::optional<sqlite::ForeignKeysGuard> FForeignKeys;
};
