/*
 * Sets the layer covers stored in the header of each plot observation beside those computed from
 * its species, one row per plot observation of a dataset. CheckPlotObservations creates the
 * workbook, lets FillSheet write two caption rows and the data, then asks for a file name and
 * saves. FillSheet reads the header values first, because they also stand in for the computed
 * covers of a plot without species records; otherwise TCheckPlot computes those from the records.
 */
#include "LayerCoverCheck.h"

#include "CheckPlot.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"

#include <algorithm>
#include <iterator>

namespace LayerCoverCheck {

namespace {

// The order is shared by the captions, the first five entries of fields and the cover arrays, so a
// change here has to be made in all of them.
enum TLayer { lTotal, lTrees, lShrubs, lHerbs, lMosses, LayerCount };

// The header column of a layer (from 0); the computed one is to its right.
int HeaderColumn(TLayer layer)
{
    // Column 0 holds the id, so herbs (3) have the header cover in column 7 and the computed one
    // in column 8.
    return 1 + 2 * int(layer);
}

}  // namespace

void FillSheet(TmodDb& db, int datasetID, workbook::Sheet& sheet)
{
    const char* const captions[LayerCount] = {"Total cover", "Cover trees", "Cover shrubs",
                                              "Cover herbs", "Cover mosses"};
    sheet.SetText(0, 0, QStringLiteral("PlotObservationID"));
    for (int l = 0; l < LayerCount; ++l) {
        sheet.SetText(0, HeaderColumn(TLayer(l)), QString::fromLatin1(captions[l]));
        sheet.SetText(1, HeaderColumn(TLayer(l)), QStringLiteral("Header"));
        sheet.SetText(1, HeaderColumn(TLayer(l)) + 1, QStringLiteral("Species"));
    }

    const int fields[] = {db.GetFieldID(QStringLiteral("COV_TOTAL"), 0),
                          db.GetFieldID(QStringLiteral("COV_TREES"), 0),
                          db.GetFieldID(QStringLiteral("COV_SHRUBS"), 0),
                          db.GetFieldID(QStringLiteral("COV_HERBS"), 0),
                          db.GetFieldID(QStringLiteral("COV_MOSSES"), 0),
                          db.GetFieldID(QStringLiteral("COV_LICHEN"), 0)};
    std::vector<qint64> ids;
    {
        auto st = db.DBMain.Prepare(QStringLiteral(
            "SELECT PlotObservations.ID FROM PlotObservations INNER JOIN Plots ON Plots.ID = "
            "PlotObservations.PlotID WHERE Plots.DatasetID = ? AND PlotObservations.Deleted IS "
            "NULL ORDER BY PlotObservations.ID"));
        st->Bind_Int(1, datasetID);
        while (st->Step() == TDISQLite3Statement::StepRow) ids.push_back(st->Column_Int64(0));
    }
    // Only current header values and species records count.
    auto header = db.DBMain.Prepare(QStringLiteral(
        "SELECT FieldID, ValueInteger FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
        "AND ValueInteger IS NOT NULL AND COALESCE(Deleted, 0) = 0 ORDER BY ID"));
    // The left join keeps records without a cover code, so they count as species records too.
    auto species = db.DBMain.Prepare(QStringLiteral(
        "SELECT SpeciesObservations.VegetationLayerID, CoverCodes.Percentage_mean FROM "
        "SpeciesObservations LEFT JOIN CoverCodes ON CoverCodes.ID = "
        "SpeciesObservations.CovercodeID WHERE SpeciesObservations.PlotObservationID = ? AND "
        "SpeciesObservations.Deleted IS NULL ORDER BY SpeciesObservations.ID"));
    int row = 2;
    for (const qint64 id : ids) {
        sheet.SetNumber(row, 0, double(id));
        header->Reset();
        header->Bind_Int64(1, id);
        int moss = 0;
        bool hasMoss = false;
        int headerCovers[LayerCount] = {0, 0, 0, 0, 0};
        while (header->Step() == TDISQLite3Statement::StepRow) {
            const int field = header->Column_Int(0);
            const int value = header->Column_Int(1);
            // Mosses are left to the next test. With several records for one field the last by ID
            // wins.
            for (int l = lTotal; l < lMosses; ++l)
                if (field > 0 && field == fields[l]) {
                    sheet.SetNumber(row, HeaderColumn(TLayer(l)), value);
                    headerCovers[l] = value;
                }
            if (field > 0 && (field == fields[4] || field == fields[5])) {
                // Mosses and lichens share one column, so each value is combined with what came
                // before, starting from 0, and rounded to a whole number at each step.
                moss = GeneralFunctions::RoundHalfUp(GeneralFunctions::CombineCover(value, moss));
                hasMoss = true;
            }
        }
        // hasMoss tells a stored 0, which is written, from no value at all, which leaves the cell
        // empty.
        if (hasMoss) sheet.SetNumber(row, HeaderColumn(lMosses), moss);
        headerCovers[lMosses] = moss;

        TCheckPlot check;
        species->Reset();
        species->Bind_Int64(1, id);
        bool any = false;
        while (species->Step() == TDISQLite3Statement::StepRow) {
            check.AddTaxon(species->Column_Int(0), species->Column_Double(1));
            any = true;
        }
        // Without species records the checker keeps the header covers.
        int computed[LayerCount] = {headerCovers[0], headerCovers[1], headerCovers[2],
                                    headerCovers[3], headerCovers[4]};
        if (any) {
            check.Execute();
            const int fromSpecies[LayerCount] = {check.TotalCover(), check.TreeCover(),
                                                 check.ShrubCover(), check.HerbCover(),
                                                 check.MossCover()};
            std::copy(std::begin(fromSpecies), std::end(fromSpecies), std::begin(computed));
        }
        // A computed 0 leaves the cell empty, whereas a header value of 0 is written.
        for (int l = 0; l < LayerCount; ++l)
            if (computed[l] != 0) sheet.SetNumber(row, HeaderColumn(TLayer(l)) + 1, computed[l]);
        ++row;
    }
}

void CheckPlotObservations(MainWindowServices& mainWindow, int datasetID)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    QString error;
    {
        // The inner block ends the wait cursor before the file dialog opens.
        ui::WaitCursor wait;
        try {
            FillSheet(mainWindow.Db(), datasetID, sheet);
        } catch (const std::exception& e) {
            // Kept until the end: the rows written before the failure can still be saved, and the
            // message is shown after that.
            error = QString::fromUtf8(e.what());
        }
    }
    const QString fileName = ui::Dialogs().SaveFileName(
        QString(), workbook::WritableFilter(ExcelCsvFilter), QStringLiteral("LayerCheck.xlsx"));
    if (!fileName.isEmpty()) GeneralFunctions::SaveWorkbook(book, fileName, QString());
    if (!error.isEmpty()) GeneralFunctions::ShowError(error);
}

}  // namespace LayerCoverCheck
