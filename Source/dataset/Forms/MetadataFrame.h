#pragma once
// The database overview shown in the main window's content panel: the datasets with their
// counts of plot observations and five gauges, the plot observations per country (map and
// table), and per decade as a bar chart. Each page is computed anew when it is shown.

#include <QWidget>

#include "dataset/DatabaseOverview.h"

class MainWindowServices;
class TframeMap;
class QChartView;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

class TframeMetadata : public QWidget {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("frameMetadata");

    TframeMetadata(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TframeMetadata() override;

    // Fills the active page; the status text shows while the numbers are read.
    void Show();
    // The active page's table to a workbook (through the save dialog), or the chart as a
    // picture on the clipboard.
    void ExportActivePage();
    // The table text that the export writes (tab-separated, CR LF line ends; a cell holding a
    // tab, a quote or a line break in quotes, its quotes doubled).
    QString ActivePageTable() const;

    QTabWidget* PageControl = nullptr;
    QTableWidget* GridDatasets = nullptr;
    QTableWidget* GridCountries = nullptr;
    QProgressBar* Gauges[5] = {};
    QRadioButton* radDensity = nullptr;
    QRadioButton* radCounts = nullptr;
    QChartView* AdvChart = nullptr;
    QPushButton* btnExport = nullptr;
    const std::vector<DatabaseOverview::TChartValue>& ChartValues() const { return FChartValues; }
    const DatabaseOverview::TDatasetTable& Datasets() const { return FDatasets; }

private:
    void ShowDatasets();
    void ShowCountries();
    void ShowTemporalChart();

    MainWindowServices& FMainWindow;
    TframeMap* FframeMap = nullptr;
    DatabaseOverview::TDatasetTable FDatasets;
    std::vector<DatabaseOverview::TChartValue> FChartValues;
    int FSpatialPage = -1;
};
