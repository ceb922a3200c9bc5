#pragma once
// "Add a table": a whole vegetation table typed in the way tables are printed (species as
// rows, relevés as columns, cover codes of one scale in the cells), kept in ".table" files and
// stored in the dataset as new plot observations.

#include "dataset/VegetationTableEntry.h"
#include "dialogs/Forms/BaseSaveForm.h"

class QAbstractItemDelegate;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class QPushButton;

class TformEditAddTable : public TformBaseSave {
    Q_OBJECT

public:
    static inline const QString FileFilter =
        QStringLiteral("KS3 vegetation table (*.table)|*.table");

    explicit TformEditAddTable(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformEditAddTable() override;

    void SetTaxonListID(int id);
    int TaxonListID() const { return FTaxonListID; }
    // Loads the cover scales and the layers; call before showing.
    void SetDatasetID(int id);
    int DatasetID() const { return FDatasetID; }

    // Chooses the cover scale by its index in the scale list (sorted by name).
    void ChooseCoverScale(int index);
    // The number of relevé columns (2 to 1000), headed "1", "2", ...
    void SetReleveCount(int count);
    // Types a value into a cell, checked as an edit is (cover codes of the scale).
    void EnterCell(int column, int row, const QString& text);
    // Puts the ids and names of a species row as the drop-downs do (taxon -1, layer -1: none).
    void SetSpecies(int row, int taxonID, const QString& name, const QString& printedName,
                    int layerID, const QString& layerName);
    TableEntry::TCells Cells() const;
    bool Changed() const { return FChanged; }

    // The save and open dialogs and their work; true when written or read.
    bool SaveTableToFile();
    bool LoadTableFromFile();
    bool LoadTable(const QString& fileName);
    void RemoveCoverValues();
    // Asks, stores the table in one transaction and closes; false when nothing was stored.
    bool SaveTableToDatabase();

    QComboBox* cmxCoverscale = nullptr;
    QSpinBox* edtNrOfPlotObs = nullptr;
    QCheckBox* chkSynoptic = nullptr;
    QCheckBox* chkFreezeColumn = nullptr;
    QCheckBox* chkEditColumnHeaders = nullptr;
    QPushButton* btnRemoveCoverValues = nullptr;
    QToolButton* btnSaveToFile = nullptr;
    QTableWidget* Grid = nullptr;
    // "Loading species list...", shown while the type-ahead searches the taxon list.
    QLabel* lblLoading = nullptr;
    QAction* actSaveToDatabase = nullptr;

protected:
    void done(int result) override;

private:
    void CellChanged(QTableWidgetItem* item);
    void UpdateLocks();
    void SetSynoptic(bool on);
    void SetText(int column, int row, const QString& text);
    QString Text(int column, int row) const;
    bool ScaleIsBraun() const;
    void ColourNameCell(int row);
    void LoadCoverCodes();
    void ApplyCodeDelegate();
    bool eventFilter(QObject* watched, QEvent* event) override;

    int FTaxonListID = 0;
    int FDatasetID = 0;
    int FScaleID = -1;  // the lookup item of the chosen scale
    TableEntry::TCoverCodes FCodes;
    QAbstractItemDelegate* FCodeDelegate = nullptr;  // owned by Grid
    QList<QPair<int, QString>> FScales;
    QList<QPair<int, QString>> FLayers;
    bool FChanged = false;
    bool FUpdating = false;
    bool FStored = false;
    QString FLoadedFile;
};
