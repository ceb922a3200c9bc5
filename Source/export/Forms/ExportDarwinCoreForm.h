#pragma once
// "Export to DarwinCore": the current selection as one Darwin Core archive (events,
// occurrences, references, descriptor and EML metadata in a ZIP file), with the dataset's
// version numbers and a grid of metadata parameters that is loaded from and saved to a
// workbook. In a Dutch database the red list of the maker's server decides which locations
// are coarsened; without it the archive is not written.

#include <QString>
#include <QStringList>

#include "export/DarwinCore.h"
#include "export/Forms/ExportBaseForm.h"

class QAction;
class QDoubleSpinBox;
class QTableWidget;
class QToolButton;

class TformExportDarwinCore : public TformExportBase {
    Q_OBJECT

public:
    static inline const QString SettingsSection = QStringLiteral("DarwinCore");
    static inline const QString NoInternetMessage =
        QStringLiteral("Not connected to the internet; operation aborted");
    static inline const QString NoRedListMessage = QStringLiteral(
        "The red list of protected species could not be read, so protected locations cannot be "
        "coarsened; the archive has not been written.");

    explicit TformExportDarwinCore(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // The legacy species numbers of the red list; empty until it was read.
    const QStringList& RedlistSpecies() const { return FRedlistSpecies; }
    bool RedListLoaded() const { return FRedListLoaded; }
    bool Changed() const { return FChanged; }
    darwincore::TParameters Parameters() const;
    const darwincore::TArchiveResult& LastResult() const { return FResult; }

    QDoubleSpinBox* edtOldVersion = nullptr;
    QDoubleSpinBox* edtNewVersion = nullptr;
    QTableWidget* GridParams = nullptr;
    QToolButton* RzToolButton1 = nullptr;  // "Load parameters"
    QToolButton* btnSaveTemplate = nullptr;
    QAction* actSaveTemplate = nullptr;

public slots:
    void actExportExecute() override;
    void LoadParameterTemplate();
    void SaveParameterTemplate();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // True when the red list was read; a failure is shown as a warning.
    bool LoadRedListSpecies();
    void SetParameters(const darwincore::TParameters& parameters);
    void FitGridColumns();
    void actSaveTemplateUpdate();
    void ExportArchive();

    bool FIsDutchDb = false;
    bool FShown = false;
    bool FRedListLoaded = false;
    bool FChanged = false;
    bool FRunning = false;
    bool FFilling = false;
    QStringList FRedlistSpecies;
    QString FTemplateFile;
    darwincore::TArchiveResult FResult;
};
