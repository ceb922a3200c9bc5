#pragma once
// "Export to GIS": the single modeless window that shows the locations of the current
// selection as the layer "Plot data" on a map frame; GIS files dropped on it become further
// layers. The main window raises an open one instead of making another.

#include <QString>
#include <memory>

#include "dialogs/Forms/BaseForm.h"

class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;
class TframeMap;
class TModGBIF;
class TformAddGBIFData;

class TformExportDistribution : public TformBase {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formExportDistribution");
    static inline const QString NoDataMessage = QStringLiteral("No distribution data available...");

    explicit TformExportDistribution(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformExportDistribution() override;

    // Rebuilds "Plot data" from the current selection. Nothing changes without an open
    // database or with an empty selection; other layers stay. A location in WGS84 outside
    // -180..180, -90..90 (or one that cannot be moved into the map's system) is counted in the
    // label but not drawn.
    Q_INVOKABLE void DistributionPlotObservations();

    TframeMap* FframeMap = nullptr;
    QToolButton* btnRefresh = nullptr;
    QLabel* lblCount = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QWidget* pnlGBIF = nullptr;
    QToolButton* btnAddGBIFData = nullptr;

    // The GBIF distribution database; null when it could not be opened. The GBIF panel shows
    // only while it is connected.
    TModGBIF* ModGBIF() const { return FModGBIF.get(); }
    // The GBIF command: raises an open "Add GBIF species distribution data" window, or opens
    // one on this window's map.
    TformAddGBIFData* AddGBIFData();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Draw();
    bool FShown = false;
    bool FDrawing = false;
    std::unique_ptr<TModGBIF> FModGBIF;
};
