#pragma once
// "Manage cover scales": the cover scales (items of the lookup table of the field COVERSCALE)
// beside the cover codes of the chosen scale with their percentages. In databases of the
// European Vegetation Archive all codes are exported to one workbook and corrected
// percentages are read back from it.

#include "ManageBaseForm.h"

class TformManageCovervalues : public TformManageBase {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Manage cover scales");
    static inline const QString MasterQuery =
        QStringLiteral("SELECT * FROM lookupdata WHERE lookuptableid=%1 ORDER BY ID");
    static inline const QString DetailQuery =
        QStringLiteral("SELECT * FROM covercodes WHERE lookupdataid=? ORDER BY ID");
    static inline const QString NoScaleCaption = QStringLiteral("Cover scale values");
    static inline const QString Filter =
        QStringLiteral("Excel 2010-2019 (*.xlsx)|*.xlsx|Excel 97-2007 (*.xls)|*.xls|");
    static inline const QString ExportName = QStringLiteral("Covervalues.xlsx");
    static inline const QString NotANumber =
        QStringLiteral("Row %1, column %2: '%3' is not a number");

    explicit TformManageCovervalues(MainWindowServices& mainWindow, QWidget* parent = nullptr);

    void OpenTables(quint8 column) override;
    void OpenDetails() override;
    void ExportCoverValues();
    void ImportCoverPercentages();

protected:
    void ClientDataSet1AfterScroll() override;
    void DBNavigator1Click(ui::NavButton button) override;
    void DBNavigator2Click(ui::NavButton button) override;
    void btnSaveToExcelClick() override;
    void actImportExecute() override { ImportCoverPercentages(); }

private:
    void UpdateDetailCaption();
    int FLookupTableID = 0;
};
