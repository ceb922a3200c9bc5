#pragma once
// "Import locations": gives the plots of one dataset their locations from a GIS vector file,
// linked through one attribute of the file to the plot id or the relevé number.

#include "import/Forms/ImportForm.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

class TformImportLocations : public importforms::TImportForm<TformBaseSave> {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Import locations");
    static inline const QString LinkPlotID = QStringLiteral("Plot ID");
    static inline const QString LinkReleveNr = QStringLiteral("Relev\u00e9 number");

    explicit TformImportLocations(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformImportLocations() override;

    // The dataset whose plots take the locations.
    void SetDatasetID(int value) { FDatasetID = value; }

    // The attribute names of the file in the box (emptied first).
    void LoadAttributes();
    // Stores and links the locations, then closes the window.
    void ImportLocations();
    void UpdateImportAction();

    QLineEdit* edtShapefile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QSpinBox* edtLocationUncertainty = nullptr;
    QComboBox* cmxSourceField = nullptr;
    QComboBox* cmxTargetField = nullptr;
    QAction* actImport = nullptr;

private:
    void Browse();

    int FDatasetID = 0;
};
