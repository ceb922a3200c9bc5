#pragma once
// The synoptic table of the current selection, whole or grouped by a header field, saved as
// a workbook. Hosted by TformExportSynopticTable.

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

#include "core/KSFields.h"
#include "dataset/SynopticTable.h"

class MainWindowServices;
class QCheckBox;
class QComboBox;
class QPushButton;
namespace ui {
class VirtualGrid;
}

class TSynopticTableModel : public QAbstractTableModel {
public:
    explicit TSynopticTableModel(const TSynopticTable& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Reset();

private:
    const TSynopticTable& FTable;
};

class TframeSynopsis : public QWidget {
    Q_OBJECT

public:
    TframeSynopsis(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TframeSynopsis() override;

    // With a group chosen the grouped table, otherwise the whole-selection table (kept when
    // the selection size is that of the last build).
    void ShowTable();
    void Refresh();
    // Asks "Frequency and Mip in different columns?" and writes the workbook; false when
    // the save failed (shown as a warning).
    bool SaveToFile(const QString& fileName);

    const TSynopticTable& Table() const { return FTable; }
    ui::VirtualGrid* Grid() const { return FGrid; }
    QComboBox* cmxGroup = nullptr;
    QCheckBox* chkQMRConcepts = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnClose = nullptr;

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillGroupFields();
    void ShowGroupedTable(const TKSField& field);
    void SaveToWorkbook();
    void SetColumnWidths();

    MainWindowServices& FMainWindow;
    int FCount = 0;
    bool FVernacular = false;
    TKSFields FFields;
    TSynopticTable FTable;
    TSynopticTableModel* FModel = nullptr;
    ui::VirtualGrid* FGrid = nullptr;
};
