#pragma once
// "Export traits": chosen species traits summarised per plot observation of the current
// selection, written as a workbook (a sheet per trait), as one comma-separated table or as a
// point shapefile per trait. A failure leaves no file and keeps the dialog open.

#include <QString>

#include "dialogs/Forms/BaseSaveForm.h"
#include "export/TraitSummaries.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QLineEdit;
class QProgressBar;
class QRadioButton;

class TformExportTraits : public TformBaseSave {
    Q_OBJECT

public:
    // The workbook filter of the table export and the shapefile; only writable formats.
    static QString SaveFilter();
    static inline const QString DefaultExt = QStringLiteral(".csv");
    static inline const QString MsgSelectParameter =
        QStringLiteral("Select at least one parameter");
    static inline const QString MsgTaxonomies = QStringLiteral(
        "The selection covers more than one taxonomy (%1).\nOnly ONE taxonomy may be applied in "
        "the selection.");

    explicit TformExportTraits(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    // Computes the checked traits and writes the file chosen; false (after a message) when
    // nothing was written.
    bool SaveTraits();

    QLineEdit* edtFilename = nullptr;
    QListWidget* chklstIndicators = nullptr;
    QGroupBox* radGrpCalcNominal = nullptr;
    QRadioButton* radNominalNumber = nullptr;
    QRadioButton* radNominalPresence = nullptr;
    QRadioButton* radNominalWeighted = nullptr;
    QCheckBox* chkContinuesData = nullptr;
    QGroupBox* radGrpCalcOrdinal = nullptr;
    QRadioButton* radOrdinalPresence = nullptr;
    QRadioButton* radOrdinalWeighted = nullptr;
    QRadioButton* radOrdinalWeightedSqrt = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QAction* actSave = nullptr;

public slots:
    void actSaveUpdate();
    void actSaveExecute();
    void chkContinuesDataClick();
    void edtFilenameButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    traits::TOptions Options() const;

    bool FFilled = false;
    bool FRunning = false;
};
