#pragma once
// "Coordinate converter": the coordinates in two columns of a spreadsheet or comma-separated
// text (or military grid references in one column) converted from one EPSG system into
// another, drawn on the map and written to a copy of the file named "..._converted". A single
// modeless window that the main window raises when it is open already.

#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "dialogs/Forms/BaseForm.h"
#include "platform/workbook/Workbook.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TframeMap;

class TformCoordinateConverter : public TformBase {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formCoordinateConverter");
    static inline const QString LayerName = QStringLiteral("Converted coordinates");
    static inline const QString FileFilter =
        QStringLiteral("Excel (*.xls;*.xlsx)|*.xls;*.xlsx|CSV (comma delimited) (*.csv)|*.csv|"
                       "dBaseIII+ (*.dbf)|*.dbf");

    explicit TformCoordinateConverter(MainWindowServices& mainWindow, QWidget* parent = nullptr);
    ~TformCoordinateConverter() override;

    TframeMap* FframeMap = nullptr;
    QLineEdit* edtFile = nullptr;
    QToolButton* btnFile = nullptr;
    QComboBox* cmxSheet = nullptr;
    QGroupBox* grpInput = nullptr;
    QLineEdit* edtCSFrom = nullptr;  // EPSG code
    QComboBox* cmxInputX = nullptr;
    QComboBox* cmxInputY = nullptr;
    QCheckBox* chkNatoUTM = nullptr;
    QGroupBox* grpInputUtm = nullptr;
    QComboBox* cmxInputUtm = nullptr;
    QGroupBox* grpOutput = nullptr;
    QLineEdit* edtCSTo = nullptr;  // EPSG code, 4326 at first
    QComboBox* cmxOutputX = nullptr;  // a name may be typed
    QComboBox* cmxOutputY = nullptr;
    QPushButton* btnConvert = nullptr;
    // Enabled while the map shows the converted points.
    QPushButton* btnGoogleEarth = nullptr;
    QLabel* lblProgress = nullptr;

    // The converted points written to "temp.kml" in the temporary folder and opened in the
    // application the desktop has for KML files.
    void ShowInGoogleEarth();
    // The file chosen in the open dialog (nothing when it is cancelled).
    void OpenFileDialog();
    // Reads the file; a failure is shown and the controls stay disabled.
    void OpenInputFile(const QString& fileName);
    void FillColumnLists();
    // Converts, draws the points and saves the converted copy; failures are shown and leave
    // no output file.
    void ConvertFile();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateControls();

    void DrawPoints(const std::vector<std::pair<double, double>>& points, int epsg);

    std::unique_ptr<workbook::Workbook> FXls;
    bool FDbf = false;  // the opened file is a dBase table
    QStringList FDbfFields;
    bool FShown = false;
};
