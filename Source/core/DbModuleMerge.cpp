// Reorganising stored plot data: merging and moving datasets, moving plots between datasets,
// attaching a plot observation to another plot, renumbering relevés and merging the header
// data of a duplicate plot observation into the one that stays.
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "KSFields.h"
#include "core/NoValue.h"
#include "core/PlannerStatistics.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int MergeRow = TDISQLite3Statement::StepRow;
constexpr int ReleveNrField = 1;
// The "no value" markers of the header-value store.
constexpr int NoLookup = -1;

// The dataset ids of a comma-separated text, rebuilt from the integers; anything else raises.
QString DatasetIdList(const QString& text)
{
    const auto ids = sqlite::ParseIdList(text);
    if (!ids)
        throw std::invalid_argument(
            QStringLiteral("Not a list of dataset ids: %1").arg(text).toStdString());
    return sqlite::IdList(*ids);
}

}  // namespace

void TmodDb::MergeDatasets(int aSourceDatasetID, int aTargetDatasetID)
{
    const int profileID = GetProfileID(aSourceDatasetID);
    sqlite::ForeignKeysGuard foreignKeys(DBMain);
    try {
        // Moving the plots onto their own dataset and then deleting it would lose them all.
        if (aSourceDatasetID == aTargetDatasetID)
            throw std::invalid_argument("A dataset cannot be merged into itself");
        Statement target = DBMain.Prepare(QStringLiteral("SELECT 1 FROM Datasets WHERE ID = ?"));
        target->Bind_Int(1, aTargetDatasetID);
        if (target->Step() != MergeRow)
            throw std::invalid_argument(
                QStringLiteral("Dataset %1 does not exist").arg(aTargetDatasetID).toStdString());
        sqlite::Transaction transaction(DBMain);
        Statement move =
            DBMain.Prepare(QStringLiteral("UPDATE Plots SET DatasetID = ? WHERE DatasetID = ?"));
        move->Bind_Int(1, aTargetDatasetID);
        move->Bind_Int(2, aSourceDatasetID);
        move->Step();
        Statement del = DBMain.Prepare(QStringLiteral("DELETE FROM Datasets WHERE ID = ?"));
        del->Bind_Int(1, aSourceDatasetID);
        del->Step();
        PlannerStatistics::UpdateBeforeCommit(DBMain);
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QStringLiteral("An error occured while merging datasets\n") +
                                      QString::fromUtf8(e.what()));
        return;
    }
    // Refused (and ignored) while another dataset still uses the profile.
    if (profileID > 0) DeleteProfile(profileID);
}

void TmodDb::MoveDataset(int aDatasetGroupID, int aDatasetID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE Datasets SET DatasetGroupID = ? WHERE ID = ?"));
    st->Bind_Int(1, aDatasetGroupID);
    st->Bind_Int(2, aDatasetID);
    st->Step();
}

void TmodDb::MovePlot(qint64 aPlotID, int aNewDatasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("UPDATE Plots SET DatasetID = ? WHERE ID = ?"));
    st->Bind_Int(1, aNewDatasetID);
    st->Bind_Int64(2, aPlotID);
    st->Step();
}

void TmodDb::MoveSelectedPlots(int aCurrentDatasetID, int aNewDatasetID, int& aCount)
{
    sqlite::Transaction transaction(DBMain);
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT DISTINCT p.ID FROM Plots p JOIN PlotObservations o ON o.PlotID = p.ID "
            "JOIN mem._plotobservations s ON s.id = o.ID WHERE p.DatasetID = ?"));
        st->Bind_Int(1, aCurrentDatasetID);
        std::vector<qint64> plots;
        while (st->Step() == MergeRow) plots.push_back(st->Column_Int64(0));
        for (qint64 plot : plots) {
            MovePlot(plot, aNewDatasetID);
            ++aCount;
        }
    } catch (...) {
        // The plots moved so far stay moved.
        PlannerStatistics::UpdateBeforeCommit(DBMain);
        transaction.Commit();
        throw;
    }
    PlannerStatistics::UpdateBeforeCommit(DBMain);
    transaction.Commit();
}

void TmodDb::AssignPlotObservationToPlot(qint64 aPlotObservationID, qint64 aPlotID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE PlotObservations SET PlotID = ? WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    st->Bind_Int64(2, aPlotObservationID);
    st->Step();
}

void TmodDb::RenumberRelInDataset(const QString& aDatasetIDs)
{
    try {
        const QString ids = DatasetIdList(aDatasetIDs);
        sqlite::Transaction transaction(DBMain);
        Statement sel = DBMain.Prepare(
            QStringLiteral("SELECT o.ID FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID "
                           "WHERE p.DatasetID IN (%1) ORDER BY p.DatasetID, o.ID")
                .arg(ids));
        std::vector<qint64> observations;
        while (sel->Step() == MergeRow) observations.push_back(sel->Column_Int64(0));
        // The former numbers go with their history; the new one is the only row of the field.
        int number = 0;
        for (qint64 id : observations) {
            DeletePlotObservationHeaderData(id, ReleveNrField);
            StorePlotObservationHeaderDataRecord(id, ReleveNrField, NoLookup, QString(), ++number,
                                                 NoFloat);
        }
        PlannerStatistics::UpdateBeforeCommit(DBMain);
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

namespace {

// A header row of a plot observation, the value columns as the store takes them.
struct THeaderRow {
    int FieldID = 0;
    int LookupDataID = NoLookup;
    QString Text;
    int Integer = NoInteger;
    double Float = NoFloat;
};

// The last row of the field that the query returns, with the values of its columns.
std::optional<THeaderRow> LastHeaderRow(TDISQLite3Database& db, qint64 plotObservationID,
                                        int fieldID, bool currentOnly)
{
    if (fieldID <= 0) return std::nullopt;
    Statement st =
        db.Prepare(QStringLiteral("SELECT ValueString, ValueInteger FROM PlotObservationHeaderData "
                                  "WHERE PlotObservationID = ? AND FieldID = ?") +
                   (currentOnly ? QStringLiteral(" AND COALESCE(Deleted, 0) = 0") : QString()) +
                   QStringLiteral(" ORDER BY ID"));
    st->Bind_Int64(1, plotObservationID);
    st->Bind_Int(2, fieldID);
    std::optional<THeaderRow> row;
    while (st->Step() == MergeRow) {
        row = THeaderRow();
        row->FieldID = fieldID;
        row->Text = st->Column_Str(0);
        if (!st->Column_IsNull(1)) row->Integer = st->Column_Int(1);
    }
    return row;
}

}  // namespace

void TmodDb::HarmonisePlot(qint64 aFromPlotObservationID, qint64 aToPlotObservationID)
{
    // The header fields from 2 up to the litter cover; without that field every one from 2 up.
    const int lastField = GetFieldID(QStringLiteral("COV_LITTER"), doHeaderData);
    std::vector<THeaderRow> values;
    {
        Statement st = DBMain.Prepare(
            QStringLiteral("SELECT FieldID, LookupDataID, ValueString, ValueInteger, ValueFloat "
                           "FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                           "AND COALESCE(Deleted, 0) = 0 AND FieldID >= 2") +
            (lastField > 0 ? QStringLiteral(" AND FieldID <= %1").arg(lastField) : QString()) +
            QStringLiteral(" ORDER BY ID"));
        st->Bind_Int64(1, aFromPlotObservationID);
        while (st->Step() == MergeRow) {
            // A 0 counts as no value, like NULL: a cover of 0 per cent is not copied.
            THeaderRow v;
            v.FieldID = st->Column_Int(0);
            if (const qint64 lookup = st->Column_Int64(1); lookup != 0)
                v.LookupDataID = int(lookup);
            v.Text = st->Column_Str(2);
            if (const qint64 integer = st->Column_Int64(3); integer != 0) v.Integer = int(integer);
            if (const double real = st->Column_Double(4); real != 0) v.Float = real;
            values.push_back(std::move(v));
        }
    }
    for (const THeaderRow& v : values) {
        if (HasHeaderValue(aToPlotObservationID, v.FieldID)) continue;
        StorePlotObservationHeaderDataRecord(aToPlotObservationID, v.FieldID, v.LookupDataID,
                                             v.Text, v.Integer, v.Float);
    }

    const int remarksField = GetFieldID(QStringLiteral("REMARKS"), doHeaderData);
    const auto duplicateRemarks = LastHeaderRow(DBMain, aFromPlotObservationID, remarksField, true);
    if (!duplicateRemarks || duplicateRemarks->Text.isEmpty()) return;
    const QString& duplicate = duplicateRemarks->Text;
    const auto keptRemarks = LastHeaderRow(DBMain, aToPlotObservationID, remarksField, true);
    QString kept = keptRemarks ? keptRemarks->Text : QString();
    if (kept.contains(duplicate)) return;
    // The duplicate's text covers the kept remarks.
    if (duplicate.contains(kept)) kept.clear();

    const auto number = LastHeaderRow(DBMain, aFromPlotObservationID,
                                      GetFieldID(QStringLiteral("RELEVE_NR"), doHeaderData), false);
    const qint64 releveNr = number && number->Integer != NoInteger ? number->Integer : 0;
    const QString added =
        (IsDutchDb() ? QStringLiteral("opmerkingen van gedupliceerde opname relevé nr %1: %2")
                     : QStringLiteral("remarks from duplicated relevé nr %1: %2"))
            .arg(QString::number(releveNr), duplicate);
    const QString remarks = kept.isEmpty() ? added : kept + QStringLiteral("; ") + added;
    UpdatePlotObservationHeaderData(aToPlotObservationID, remarksField, 0, dtText, remarks);
}
