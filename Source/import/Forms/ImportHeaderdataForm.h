#pragma once
// "Import header data": writes a table of header data (one row per plot observation, a key
// column naming it) into existing plot observations of one dataset, each value with history.

#include "core/KSFields.h"
#include "import/Forms/ImportForm.h"
#include "import/StringGrid.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class TStringGridModel;
class TGridComboDelegate;
namespace importforms {
class TImportErrorLog;
}

class TformImportHeaderdata : public importforms::TImportForm<TformBase> {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import header data");

    explicit TformImportHeaderdata(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformImportHeaderdata() override;

    void SetSpreadsheetFile(const QString& value) { FSpreadsheetFile = value; }
    void SetDatasetID(int value) { FDatasetID = value; }

    void LoadSpreadsheet();
    void MatchFields();
    void MarkKeyColumn(int col);
    void Import();
    // Maps a grid column to the field of that entry of the field list (0: the empty entry).
    void ChooseField(int col, int entry);
    QStringList FieldCaptions() const;

    QTabWidget* PageControl = nullptr;
    QTableView* GridHeader = nullptr;
    QSpinBox* edtHeaderRow = nullptr;
    QSpinBox* edtHeaderDataRow = nullptr;
    QPushButton* edtMatchFields = nullptr;
    QCheckBox* chkCheckData = nullptr;
    QCheckBox* chkAutoAdd = nullptr;
    QCheckBox* chkAcceptDuplicates = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnStop = nullptr;
    QListWidget* lstErrors = nullptr;
    QPushButton* btnSaveErrorLog = nullptr;
    QTimer* Timer = nullptr;
    TStringGrid FGrid;

protected:
    void showEvent(QShowEvent* event) override;

private:
    importforms::TImportErrorLog* FErrorLog = nullptr;
    void LoadFields();
    void AddField(int col);

    QString FSpreadsheetFile;
    int FDatasetID = 0;
    int FColKeys = 0;
    TKSFields FKSFields;
    std::vector<std::pair<QString, int>> FFields;
    TStringGridModel* FModel = nullptr;
    TGridComboDelegate* FDelegate = nullptr;
};
