#pragma once
// Stores what the plot observation editor holds: the location (drawn, or derived from typed
// coordinates), the plot and plot-observation records, every changed header value (the
// replaced value kept as history), the species records and their species-field values. The
// editor hands a snapshot of its controls and grid; the outcome (new ids, the header values
// and counters as written) comes back in a separate result, so that nothing of the editor's
// own state changes unless the caller commits. Opens no transaction itself: RunObservationSave
// wraps it in one.

#include <QDate>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "core/NoValue.h"

class TmodDb;
class TKSFields;

// A refusal that the save reports to the user (the message) before everything is rolled back.
class TSaveRefused : public std::runtime_error {
public:
    explicit TSaveRefused(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message)
    {
    }
    QString Message;
};

enum class THeaderControlKind { ckText, ckMemo, ckDate, ckBoolean, ckLookup, ckNumeric };

// The value of one header control, in tab and control order.
struct THeaderControlValue {
    int FieldIndex = 0;  // position in the editor's field list
    THeaderControlKind Kind = THeaderControlKind::ckText;
    // Text, memo and lookup box: their text; check box: "Y", "N" or "" (grayed).
    QString Text;
    // Date box: the Julian day; numeric box: the value. Unused when Blank.
    double Number = 0;
    bool Blank = true;  // empty date box or blank numeric box
};

// One species row of the editor's grid (the texts of its cells).
struct TSpeciesRowEntry {
    bool Deleted = false;  // "Del" is "1"
    QString ID;            // empty for a row typed in the editor
    QString TaxonID;
    QString LayerID;
    QString CoverID;
    QString TaxonName;
    QString Stratum;
    QString Cover;
    QStringList FieldTexts;  // one per species field of the profile
    QString Concept;         // original taxon concept
};

struct TObservationEdit {
    const TKSFields* Fields = nullptr;         // header fields, not owned
    const TKSFields* SpeciesFields = nullptr;  // species fields of the profile, not owned
    int DatasetID = 0;
    qint64 PlotID = 0;  // 0: a new plot
    qint64 PlotObservationID = 0;
    TLocationRecord LocationRecord;
    bool New = false;
    bool Synoptic = false;
    int NrOfPlotObservations = 0;
    int Srid = 0;
    QString Geometry;  // WKT drawn on the map; empty untouched; "-" removes the location
    bool CopyHeader = false;
    bool DutchDb = false;
    double Uncertainty = -1;        // the location frame's uncertainty box (metres)
    TArrayOfVariant HeaderValues;   // as loaded
    TArrayOfInteger DeletedValues;  // as loaded
    std::vector<THeaderControlValue> Controls;
    const std::vector<TSpeciesData>* SpeciesData = nullptr;  // loaded rows, grid rows 1..n
    std::vector<TSpeciesRowEntry> Rows;                      // grid rows top to bottom
};

struct TObservationSaveResult {
    qint64 PlotID = 0;
    qint64 PlotObservationID = 0;
    TLocationRecord LocationRecord;
    TArrayOfVariant HeaderValues;
    TArrayOfInteger DeletedValues;
    QString Geometry;
    int Srid = 0;
    // The record of each grid row after the save (0: none).
    std::vector<qint64> RowRecords;
};

namespace ObservationSave {


// The location uncertainty as stored: the box value rounded to the nearest whole metre (a
// half to the even neighbour); 2147483647 (none) unless above 0.
int RoundUncertainty(double boxValue);
// A date as typed into a cell of the dataset grid or the editor: "yyyy-mm-dd" when the first
// "-" is the fifth character, else "dd-mm-yyyy"; invalid for any other text.
QDate ReadCellDate(const QString& text);

// A point geometry from typed coordinates when none was drawn (X_COORD/Y_COORD in the SRID
// field's or the given system, else LONGITUDE/LATITUDE or DEG_LON/DEG_LAT in 4326); for an
// existing observation only when a coordinate differs from its loaded value, so that a stored
// line or polygon is not replaced by a point. Blanks the coordinate controls when the location
// is removed. Changes edit only.
void DeriveGeometryFromCoordinates(TObservationEdit& edit);

// Whether every mandatory header field has a value in its control.
bool MandatoryFieldsComplete(const TObservationEdit& edit);

// The whole save on the open connection, inside the caller's transaction. Refusals raise
// TSaveRefused with the message to show; other failures raise their own exceptions.
void SaveObservation(TmodDb& db, TObservationEdit edit, TObservationSaveResult& result);

// Begins a transaction, saves, and commits; on any failure rolls back and raises again.
void RunObservationSave(TmodDb& db, const TObservationEdit& edit, TObservationSaveResult& result);

}  // namespace ObservationSave
