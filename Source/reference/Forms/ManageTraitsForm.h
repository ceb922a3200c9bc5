#pragma once
// "Manage traits": the trait values of the taxa of one taxon list as a table (taxa in rows,
// trait fields in columns), edited in place, round-tripped through a workbook and stored
// together on "Save".

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

// One pending change of a trait value.
struct TChange {
    int FieldID = 0;
    int TaxonID = 0;
    QString Value;
};

class TformManageTraits : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage traits");
    static inline const QString AlreadyPresent =
        QStringLiteral("Taxon already present in the table");
    static inline const QString DiscardQuestion =
        QStringLiteral("Do you want to discard changes?");
    static inline const QString NameMismatch = QStringLiteral("A taxon name (%1) does not match");
    static inline const QString FieldMismatch =
        QStringLiteral("A field name (%1) does not match");
    static inline const QString ChangesDetected =
        QStringLiteral("%1 changes have been detected!");
    static inline const QString Filter =
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");
    // Fixed columns: row indicator, taxon id (hidden), scientific name.
    static constexpr int ColTaxonID = 1;
    static constexpr int ColName = 2;
    static constexpr int FirstTraitColumn = 3;
    static constexpr int AddTaxonLength = 7;

    explicit TformManageTraits(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void SetTaxonListID(int id) { FTaxonListID = id; }
    int TaxonListID() const { return FTaxonListID; }
    bool IsSaved() const { return FIsSaved; }

    // Fills the table from the database (done when the window is shown).
    void FillTable();
    void Search();
    // The "Add taxon" box: fills its list when the text is 7 characters long.
    void AddTaxonTextChanged(const QString& text);
    void AddTaxonChosen(int index);
    void ExportToExcel();
    void ImportFromExcel();
    // Stores every pending change in one transaction and closes the window.
    void Save();

    const std::vector<TChange>& Changes() const { return FChanges; }
    // The row of the taxon; -1 when the table has none.
    int RowOfTaxon(int taxonID) const;
    int ColumnOfField(int fieldID) const;
    // The field id of a trait column.
    int FieldOfColumn(int column) const;

    QTableWidget* Table = nullptr;
    QLineEdit* edtSearch = nullptr;
    QToolButton* btnSearch = nullptr;
    QComboBox* cmxAddTaxon = nullptr;
    QToolButton* btnImportExport = nullptr;
    QAction* actExport = nullptr;
    QAction* actImport = nullptr;
    QAction* actSave = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CellChanged(QTableWidgetItem* item);
    void AppendTaxonRow(int taxonID, const QString& name, bool inUse);
    void SetCell(int row, int column, const QString& text, bool bold);
    void Guarded(const std::function<void()>& action);

    int FTaxonListID = -1;
    std::vector<TChange> FChanges;
    TCaptionList<TTaxon> FTaxonList;
    QSet<int> FTaxaInUse;
    bool FFilling = false;
    bool FShown = false;
    bool FIsSaved = false;
};
