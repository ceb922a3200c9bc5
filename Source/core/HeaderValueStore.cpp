/*
 * Writes computed header values for plot observations within one database transaction tied to the
 * object's lifetime. Construction starts the transaction, and destruction rolls it back unless
 * Commit has succeeded. A caller gets a field id from Field, removes or retires earlier values
 * under that id, stores the new ones and finally commits. The database module passed in is held by
 * reference, so it must outlive the store.
 */
#include "HeaderValueStore.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "DbModule.h"
#include "core/NoValue.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

constexpr int NoStoredLookup = -1;
constexpr int StoreEndOfProfile = std::numeric_limits<int>::max();

}  // namespace

THeaderValueStore::THeaderValueStore(TmodDb& db) : FDb(db)
{
    FDb.DBMain.StartTransaction();
    FOpen = true;
}

THeaderValueStore::~THeaderValueStore()
{
    if (!FOpen) return;
    // An exception leaving a destructor would terminate the program, so a failed rollback is kept
    // here.
    try {
        FDb.DBMain.Rollback();
    } catch (...) {
        // A rollback that fails leaves SQLite's own automatic rollback in charge.
    }
}

int THeaderValueStore::Field(const TComputedField& field, const QString& datasets)
{
    std::vector<qint64> ids;
    // The list is parsed before the field is stored, so a malformed one throws with nothing
    // written. A blank list stores the field without linking it to a profile.
    if (!datasets.trimmed().isEmpty()) {
        const auto parsed = sqlite::ParseIdList(datasets);
        if (!parsed)
            throw std::invalid_argument(
                QStringLiteral("Invalid dataset id list: '%1'").arg(datasets).toStdString());
        ids = *parsed;
    }
    double valMin = 0, valMax = 0;
    QString valIn;
    const qint64 id = FDb.StoreFieldRecord(doHeaderData, 0, 0, field.Width, field.Decimals,
                                           field.Name, field.TypeLetter, field.Description,
                                           field.DataType, valMin, valMax, valIn, QString(), 0,
                                           QString());
    if (id <= 0)
        throw std::runtime_error(
            QStringLiteral("The data field '%1' could not be stored").arg(field.Name).toStdString());
    for (const qint64 dataset : ids) {
        const int profile = FDb.GetProfileID(int(dataset));
        // A dataset with no positive profile id is skipped without an error.
        if (profile > 0) FDb.StoreProfileDataRecord(profile, int(id), StoreEndOfProfile, true, false, false);
    }
    return int(id);
}

// Deletes the rows outright, unlike RetireSelection, which keeps them marked as deleted. An empty
// field list changes nothing.
void THeaderValueStore::ClearSelection(const std::vector<int>& fieldIDs)
{
    if (fieldIDs.empty()) return;
    FDb.DBMain.Execute(
        QStringLiteral("DELETE FROM PlotObservationHeaderData WHERE PlotObservationID IN "
                       "(SELECT id FROM mem._plotobservations) AND FieldID IN (%1)")
            .arg(sqlite::IdList(fieldIDs)));
}

void THeaderValueStore::Retire(int fieldID, const std::vector<qint64>& plotObservationIDs)
{
    // A NULL in Deleted counts as not deleted, and rows already marked are left alone.
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = ? AND "
        "FieldID = ? AND (Deleted ISNULL OR Deleted = 0)"));
    for (const qint64 id : plotObservationIDs) {
        st->Bind_Int64(1, id);
        st->Bind_Int(2, fieldID);
        st->StepAndReset();
    }
}

void THeaderValueStore::RetireSelection(int fieldID)
{
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID IN "
        "(SELECT id FROM mem._plotobservations) AND FieldID = ? AND "
        "(Deleted ISNULL OR Deleted = 0)"));
    st->Bind_Int(1, fieldID);
    st->StepAndReset();
}

void THeaderValueStore::Clear(qint64 plotObservationID, int fieldID)
{
    FDb.DeletePlotObservationHeaderData(plotObservationID, fieldID);
}

// Fills only the float slot; the text and integer slots get their no-value markers, as the sibling
// methods do for theirs.
void THeaderValueStore::StoreFloat(qint64 plotObservationID, int fieldID, double value)
{
    FDb.StorePlotObservationHeaderDataRecord(plotObservationID, fieldID, NoStoredLookup, QString(),
                                             NoInteger, value);
}

void THeaderValueStore::StoreInteger(qint64 plotObservationID, int fieldID, int value)
{
    FDb.StorePlotObservationHeaderDataRecord(plotObservationID, fieldID, NoStoredLookup, QString(),
                                             value, NoFloat);
}

void THeaderValueStore::StoreText(qint64 plotObservationID, int fieldID, const QString& value)
{
    FDb.StorePlotObservationHeaderDataRecord(plotObservationID, fieldID, NoStoredLookup, value,
                                             NoInteger, NoFloat);
}

void THeaderValueStore::Commit()
{
    FDb.DBMain.Commit();
    // Cleared only once the commit has returned: if it throws, the destructor still rolls back,
    // while a failing Flush can no longer trigger a rollback.
    FOpen = false;
    FDb.Flush();
}

// Scales, rounds and scales back: 0.125 with 2 decimals becomes 12.5, then 12, giving 0.12,
// whereas 0.375 becomes 37.5, then 38, giving 0.38.
double THeaderValueStore::RoundHalfEven(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    return std::nearbyint(value * scale) / scale;
}
