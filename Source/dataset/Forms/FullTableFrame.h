#pragma once
// The full table of the ticked plot observations (else of the current selection): one column
// per plot observation, one row per species with its frequency and mean cover, saved as a
// workbook. Hosted by TformExportFullTable.

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

#include "dataset/FullTable.h"

class MainWindowServices;
class TExpertMapper;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
namespace ui {
class VirtualGrid;
}

// The grid's view of a TFullTable: five header rows ("Table #", "Plot observation ID",
// "Year", "Number of species", the delete icons) above the species rows.
class TFullTableModel : public QAbstractTableModel {
public:
    explicit TFullTableModel(const TFullTable& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();

private:
    const TFullTable& FTable;
};

class TframeFullTable : public QWidget {
    Q_OBJECT

public:
    TframeFullTable(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TframeFullTable() override;

    // Builds the table unless it shows these plot observations already.
    void ShowTable();
    // Builds it anew ("Refresh" and the option boxes).
    void Rebuild();
    // Writes the table to the workbook file (its format by its extension); false when the
    // save failed (shown as a warning).
    bool SaveToFile(const QString& fileName);
    // Asks "Delete table # %u ?" and takes the plot column out of the table and the selection.
    void DeleteColumn(int gridColumn);

    const TFullTable& Table() const { return FTable; }
    ui::VirtualGrid* Grid() const { return FGrid; }
    QCheckBox* chkIncludeStrata = nullptr;
    QCheckBox* chkIncludeVernacularNames = nullptr;
    QLineEdit* edtSearch = nullptr;
    QLabel* LabelPlotObsID = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnClose = nullptr;

signals:
    void closeRequested();
    void captionChanged(const QString& caption);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTable(const QString& ids, int n);
    void Save();
    void CellClicked(const QModelIndex& index);
    void CellDoubleClicked(const QModelIndex& index);
    void SearchPlotObservation();
    void JumpToLetter(QChar letter);
    void ShowCurrentID(int column);

    MainWindowServices& FMainWindow;
    bool FIsQmr = false;
    int FCount = 0;    // plot observations of the table last built; 0 forces a rebuild
    QString FLastIds;  // and which ones
    std::unique_ptr<TExpertMapper> FExpertMapper;
    TFullTable FTable;
    TFullTableModel* FModel = nullptr;
    ui::VirtualGrid* FGrid = nullptr;
    QProgressBar* FProgress = nullptr;
    bool FNextSortDescending = true;
};
