#pragma once
// The dialog "Export to plot sheets": one sheet per single plot observation of the current
// selection, with a title, the header data as label-value pairs and the species list with
// layer, cover code and vernacular name; a workbook with one worksheet per plot observation
// for ".xlsx" names, a text file with one block per plot observation otherwise.

#include <QString>

#include "ExportBaseForm.h"
#include "core/KSFields.h"

class QComboBox;

class TformExportPlotSheets : public TformExportBase {
    Q_OBJECT

public:
    static inline const QString Filter =
        QStringLiteral("Excel file (*.xlsx)|*.xlsx|Test file (*.txt)|*.txt");
    // The most worksheets a written workbook holds (what the program's own reader accepts).
    static constexpr int MaxSheets = 4096;
    static inline const QString TooManySheetsMessage = QStringLiteral(
        "The selection holds %1 plot observations, more than the %2 sheets a workbook can hold. "
        "Select fewer plot observations or export to a text file.");
    static inline const QString CollectingMessage = QStringLiteral("Collecting data...");

    explicit TformExportPlotSheets(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    int ProfileID() const { return FProfileID; }
    void SetProfileID(int value) { FProfileID = value; }

    // Writes the sheets; false when the selection was refused (the message was shown).
    // Throws on failures, with no file left.
    bool ExportPlotSheets();

    QComboBox* cmxProfile = nullptr;

public slots:
    void actExportExecute() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillProfiles();

    TKSFields FHeaderFields;
    int FProfileID = 0;
    bool FShown = false;
};
