#pragma once
// The administration of species-validation reports: one sheet of a report workbook in a grid
// whose current row follows the plot observation in the main window, a proposed plot location
// accepted from the report, and the ticked rows turned into the current selection. A single
// modeless window that frees itself when closed.

#include <QString>
#include <functional>

#include "dialogs/Forms/BaseForm.h"
#include "platform/workbook/Workbook.h"

class QComboBox;
class QPushButton;
class QTableWidget;

class TformNDFFValidationAdministration : public TformBase {
    Q_OBJECT

public:
    static inline const QString ComponentName = QStringLiteral("formNDFFValidationAdministration");
    static inline const QString SheetToCheck = QStringLiteral("Voorkomen controleren");
    static inline const QString SheetPlausible = QStringLiteral("Voorkomen aannemelijk");
    // A report sheet of more rows is refused.
    static constexpr int MaxRows = 100000;
    // Uncertainty (m) of an accepted location.
    static constexpr int AcceptedLocationUncertainty = 3;

    explicit TformNDFFValidationAdministration(MainWindowServices& mainWindow,
                                               QWidget* parent = nullptr);

    // The open window of the owner restored and raised, else a new one shown.
    static TformNDFFValidationAdministration* ShowSingle(MainWindowServices& mainWindow,
                                                         QWidget* owner);

    // The open dialog, then the sheet of the chosen workbook.
    void OpenReport();
    // The sheet named in cmxSheet of the report file; a failure leaves the grid as it was.
    void LoadSheet();
    // The proposed location of the current row becomes its plot's location.
    void AcceptNewLocation();
    // The ticked rows become the current selection; the ticks are cleared.
    void SelectCheckedRows();

    // The location text stored for a proposed x and y: degrees (both below 100) transformed
    // from EPSG 4326 to EPSG 28992, else taken as EPSG 28992 metres.
    static QString LocationText(double x, double y);
    const QString& FileName() const { return FFileName; }
    // Run after the ticked rows became the selection: the opener shows the active dataset
    // view's plot-observation list anew.
    std::function<void()> OnSelectionChanged;

    QPushButton* btnSave = nullptr;
    QComboBox* cmxSheet = nullptr;
    QPushButton* btnNewLocation = nullptr;
    QPushButton* btnSelectChecked = nullptr;
    QTableWidget* Table = nullptr;

private:
    void RowChanged(int row);
    // Column 0 of the row as a plot observation id; throws the conversion error.
    qint64 PlotObservationID(int row) const;
    bool MayEdit() const;

    workbook::Workbook FXls;
    QString FFileName;
    bool FLoading = false;
};
