/*
 * Stores an edited plot observation, with its location, plot, header values and species rows, and
 * reports the resulting ids and values. RunObservationSave wraps SaveObservation in one
 * transaction and hands out the result only after the commit. Within SaveObservation the order
 * matters: the geometry is derived first because it can change the SRID and blank coordinate
 * controls, and the observation record must exist before header values and species refer to it.
 * Refusals are thrown, some of them after earlier steps have already written, so a caller of
 * SaveObservation needs a transaction of its own.
 */
#include "ObservationSave.h"

#include <QDateTime>
#include <cmath>
#include <limits>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/ValueState.h"

namespace ObservationSave {

namespace {


bool IsEmptyValue(const QVariant& v)
{
    // Zero is not empty, since its text is "0"; only an invalid, null or blank-text variant is.
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}

// The loaded value as a number; none for an empty value or text that is no number.
bool LoadedNumber(const QVariant& v, double& number)
{
    if (IsEmptyValue(v)) return false;
    bool ok = false;
    number = v.toString().toDouble(&ok);
    if (!ok) number = v.toDouble(&ok);
    return ok;
}

// The comparison ignores case. These are the fields that DeriveGeometryFromCoordinates clears for
// a removed location and watches for typed changes.
bool IsCoordinateName(const QString& name)
{
    static const QStringList names{"X_COORD",  "Y_COORD", "LONGITUDE",
                                   "LATITUDE", "DEG_LON", "DEG_LAT"};
    return names.contains(name.toUpper());
}

QString NumberText(double value, const TKSField& field)
{
    // An integer field drops the fraction, so 12.7 gives "12"; another field gets its fixed
    // decimals, so 12.5 with two decimals gives "12.50".
    if (field.DataType == dtInteger) return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'f', field.Decimals);
}

}  // namespace

QDate ReadCellDate(const QString& text)
{
    const QString t = text.trimmed();
    const QString format =
        t.indexOf(QLatin1Char('-')) == 4 ? QStringLiteral("yyyy-M-d") : QStringLiteral("d-M-yyyy");
    return QDate::fromString(t, format);
}

int RoundUncertainty(double boxValue)
{
    // NoInteger stands for no uncertainty: non-finite input, values that round to 0 or less, and
    // values from NoInteger upward all give it. So 0.4 means none, 2.5 gives 2 and 3.5 gives 4.
    if (!std::isfinite(boxValue)) return NoInteger;
    const double u = std::nearbyint(boxValue);  // the default rounding: halves to even
    if (u <= 0 || u >= NoInteger) return NoInteger;
    return static_cast<int>(u);
}

// Works on three states of Geometry. "-" means the location is removed, other text is a location
// already given, and an empty text asks for a point from the coordinate fields. The controls are
// read completely before a decision is made, so the order of the fields in the list does not
// matter.
void DeriveGeometryFromCoordinates(TObservationEdit& edit)
{
    const TKSFields& fields = *edit.Fields;
    bool hasX = false, hasY = false, hasLon = false, hasLat = false, typed = false;
    double x = 0, y = 0, lon = 0, lat = 0;
    for (THeaderControlValue& c : edit.Controls) {
        if (c.Kind != THeaderControlKind::ckNumeric) continue;
        const TKSField* f = fields[c.FieldIndex];
        if (!f) continue;
        const QString name = f->FieldName.toUpper();
        if (edit.Geometry == QLatin1String("-")) {
            // Blanking the coordinate controls makes the later header step clear their stored
            // values too, so no coordinates outlive the location.
            if (IsCoordinateName(name)) c.Blank = true;
            continue;
        }
        if (IsCoordinateName(name)) {
            double before = 0;
            const bool had = LoadedNumber(edit.HeaderValues.value(c.FieldIndex), before);
            // A control counts as typed if it was emptied while a value was loaded, or if it holds
            // a number that is new or differs from the loaded one.
            if (c.Blank ? had : (!had || before != c.Number)) typed = true;
        }
        if (c.Blank) continue;
        if (f->IsSRID) edit.Srid = static_cast<int>(std::trunc(c.Number));
        if (name == QLatin1String("X_COORD")) hasX = true, x = c.Number;
        if (name == QLatin1String("Y_COORD")) hasY = true, y = c.Number;
        if (name == QLatin1String("LONGITUDE") || name == QLatin1String("DEG_LON"))
            hasLon = true, lon = c.Number;
        if (name == QLatin1String("LATITUDE") || name == QLatin1String("DEG_LAT"))
            hasLat = true, lat = c.Number;
    }
    if (edit.Geometry == QLatin1String("-")) return;
    if (!edit.Geometry.isEmpty()) {
        // For a given geometry the SRID follows from the database and replaces one read from the
        // SRID field in the loop.
        edit.Srid = edit.DutchDb ? 28992 : 4326;
        return;
    }
    // An existing observation keeps its stored location (which may be a line or a polygon)
    // unless a coordinate was typed since the editor opened.
    if (!edit.New && !typed) return;
    // X and Y come first and need a known SRID; longitude and latitude serve only if that branch
    // does not apply. Zero counts as not filled in. For example, longitude 5.12 and latitude 52.09
    // without X and Y become a point with SRID 4326, while a latitude of 95 leaves the geometry
    // empty.
    if (((hasX && x != 0) || (hasY && y != 0)) && edit.Srid != 0) {
        edit.Geometry = QString::asprintf("POINT(%.2f %.2f)", x, y);
    } else if (hasLon && hasLat && std::fabs(lon) > 0.0001 && std::fabs(lon) <= 180 &&
               std::fabs(lat) > 0.0001 && std::fabs(lat) <= 90) {
        edit.Geometry = QString::asprintf(WktPointFormat.toLatin1().constData(), lon, lat);
        edit.Srid = 4326;
    }
}

// What counts as filled depends on the kind of control: text kinds need more than blanks, dates
// and numbers must not be Blank. A number 0 is therefore complete. SaveObservation asks this only
// for new observations.
bool MandatoryFieldsComplete(const TObservationEdit& edit)
{
    for (const THeaderControlValue& c : edit.Controls) {
        const TKSField* f = (*edit.Fields)[c.FieldIndex];
        if (!f || !f->Mandatory) continue;
        switch (c.Kind) {
            case THeaderControlKind::ckText:
            case THeaderControlKind::ckMemo:
            case THeaderControlKind::ckLookup:
            case THeaderControlKind::ckBoolean:
                if (c.Text.trimmed().isEmpty()) return false;
                break;
            case THeaderControlKind::ckDate:
            case THeaderControlKind::ckNumeric:
                if (c.Blank) return false;
                break;
        }
    }
    return true;
}

namespace {

// Writes one header control; answers whether something was written.
void SaveHeaderControl(TmodDb& db, const TObservationEdit& edit, const THeaderControlValue& c,
                       TObservationSaveResult& result)
{
    // The field must exist; SaveObservation checks that before it calls. Every branch compares the
    // control with the loaded value and returns early if nothing changed. With CopyHeader set,
    // filled values are written even when they equal the loaded ones, apart from the SRID field.
    const TKSField& f = *(*edit.Fields)[c.FieldIndex];
    const int i = c.FieldIndex;
    const QVariant loaded = edit.HeaderValues.value(i);
    const qint64 obs = result.PlotObservationID;
    const bool isNew = edit.New;
    // Bookkeeping after a field was written.
    const auto written = [&](const QVariant& value, bool nonEmpty) {
        // The result mirrors what was written, so the caller can take over the new values without
        // reading them back. The deleted state is carried forward only for an existing
        // observation.
        result.HeaderValues[i] = value;
        if (!isNew) {
            const int state = result.DeletedValues.value(i);
            result.DeletedValues[i] =
                nonEmpty ? ValueState::AfterStore(state) : ValueState::AfterClear(state);
        }
    };
    switch (c.Kind) {
        case THeaderControlKind::ckText:
        case THeaderControlKind::ckMemo:
        case THeaderControlKind::ckBoolean: {
            // Texts and logical values are both stored as text.
            const bool changed =
                c.Text != loaded.toString() || (edit.CopyHeader && !c.Text.isEmpty());
            if (!changed) return;
            if (isNew)
                db.StorePlotObservationHeaderDataRecord(obs, f.ID, -1, c.Text, NoInteger, NoFloat);
            else
                db.UpdatePlotObservationHeaderData(
                    obs, f.ID, 0,
                    c.Kind == THeaderControlKind::ckBoolean ? dtBoolean : dtText, c.Text);
            written(c.Text, !c.Text.isEmpty());
            return;
        }
        case THeaderControlKind::ckDate: {
            double before = 0;
            // A loaded date of 0 counts as no date, so blanking such a control writes nothing.
            const bool hadDate = LoadedNumber(loaded, before) && before != 0;
            const bool changed =
                c.Blank ? hadDate : (!hadDate || before != c.Number || edit.CopyHeader);
            if (!changed) return;
            if (isNew) {
                if (c.Blank) return;  // an empty date of a new observation writes nothing
                db.StorePlotObservationHeaderDataRecord(obs, f.ID, -1, QString(), NoInteger,
                                                        c.Number);
            } else {
                // A cleared date is stored as no value (the old date stays as history).
                db.UpdatePlotObservationHeaderData(
                    obs, f.ID, 0, dtDate, c.Blank ? QVariant(NoFloat) : QVariant(c.Number));
            }
            written(c.Blank ? QVariant() : QVariant(c.Number), !c.Blank);
            return;
        }
        case THeaderControlKind::ckLookup: {
            // The control's text carries the caption in its first 100 characters and the id behind
            // them: "Forest" padded to 100 and followed by "17" gives the caption "Forest" and id
            // 17.
            const QString caption = c.Text.left(100).trimmed();
            const bool changed =
                caption != loaded.toString() || (edit.CopyHeader && !caption.isEmpty());
            if (!changed) return;
            bool ok = false;
            qint64 id = c.Text.mid(100).trimmed().toLongLong(&ok);
            // Without a number behind the caption, the id is looked up by caption; an empty
            // caption means no value. The result -1 means the caption is not in the list and ends
            // in the exception below.
            if (!ok)
                id = caption.isEmpty() ? NoInteger : db.GetLookupDataID(f.LookupTableID, caption);
            if (id == -1)
                throw std::invalid_argument(
                    QStringLiteral("No item '%1' in the pick list").arg(caption).toStdString());
            const bool none = id == NoInteger;
            if (isNew) {
                if (none) return;
                db.StorePlotObservationHeaderDataRecord(obs, f.ID, static_cast<int>(id), QString(),
                                                        NoInteger, NoFloat);
            } else {
                db.UpdatePlotObservationHeaderData(obs, f.ID, f.LookupTableID, f.DataType,
                                                   QVariant(id));
            }
            written(none ? QString() : caption, !none);
            return;
        }
        case THeaderControlKind::ckNumeric: {
            double before = 0;
            const bool hadValue = LoadedNumber(loaded, before);
            if (c.Blank) {
                // Loaded text that is no number also counts as something to clear, hence the
                // second test.
                if (!hadValue && IsEmptyValue(loaded)) return;
                const QVariant none =
                    f.DataType == dtInteger ? QVariant(NoInteger) : QVariant(NoFloat);
                db.UpdatePlotObservationHeaderData(obs, f.ID, 0, f.DataType, none);
                written(QString(), false);
                return;
            }
            double value = c.Number;
            const bool releveNr =
                isNew && f.FieldName.compare(QLatin1String("RELEVE_NR"), Qt::CaseInsensitive) == 0;
            // A new observation gets the highest number of its dataset plus one, whatever the
            // control holds: with 41 as the highest, 42 is stored.
            if (releveNr) value = db.GetMaxReleveNr(edit.DatasetID) + 1;
            const bool changed =
                releveNr || !hadValue || before != value || (edit.CopyHeader && !f.IsSRID);
            if (!changed) return;
            const QVariant v =
                f.DataType == dtInteger ? QVariant(static_cast<int>(value)) : QVariant(value);
            // The SRID field goes through the update call below even for a new observation.
            if (isNew && !f.IsSRID) {
                if (f.DataType == dtInteger)
                    db.StorePlotObservationHeaderDataRecord(obs, f.ID, -1, QString(),
                                                            static_cast<int>(value), NoFloat);
                else
                    db.StorePlotObservationHeaderDataRecord(obs, f.ID, -1, QString(), NoInteger,
                                                            value);
            } else {
                db.UpdatePlotObservationHeaderData(obs, f.ID, 0, f.DataType, v);
            }
            written(NumberText(value, f), true);
            return;
        }
    }
}

void SaveSpeciesFields(TmodDb& db, const TObservationEdit& edit, const TSpeciesRowEntry& row,
                       const TSpeciesData* loaded, qint64 record)
{
    // FieldTexts, the loaded Values and SpeciesFields share the index k. A null loaded means a new
    // record, for which each filled cell is written and empty ones are skipped.
    if (!edit.SpeciesFields) return;
    for (int k = 0; k < edit.SpeciesFields->Count(); ++k) {
        const TKSField& f = *(*edit.SpeciesFields)[k];
        const QString text = row.FieldTexts.value(k);
        if (text.isEmpty()) {
            // A cleared cell removes the stored value.
            if (!loaded || IsEmptyValue(loaded->Values.value(k))) continue;
            db.ClearSpeciesObservationDataRecord(record, f.ID);
            continue;
        }
        // Texts are compared as they stand, so "1.0" over a loaded "1" is written again.
        if (loaded && loaded->Values.value(k).toString() == text) continue;
        switch (f.DataType) {
            case dtText:
            case dtBoolean:  // logical values are stored as text, as in the header
                db.WriteSpeciesObservationDataRecord(record, f.ID, 0, text, NoInteger, NoFloat);
                break;
            case dtInteger: {
                bool ok = false;
                const int v = text.toInt(&ok);
                if (!ok)
                    throw TSaveRefused(QStringLiteral("'%1' is no whole number for '%2'")
                                           .arg(text, f.Description));
                db.WriteSpeciesObservationDataRecord(record, f.ID, 0, QString(), v, NoFloat);
                break;
            }
            case dtReal: {
                bool ok = false;
                const double v =
                    QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                if (!ok)
                    throw TSaveRefused(
                        QStringLiteral("'%1' is no number for '%2'").arg(text, f.Description));
                db.WriteSpeciesObservationDataRecord(record, f.ID, 0, QString(), NoInteger, v);
                break;
            }
            case dtDate: {
                const QDate date = ReadCellDate(text);
                if (!date.isValid())
                    throw TSaveRefused(
                        QStringLiteral("'%1' is no date for '%2'").arg(text, f.Description));
                db.WriteSpeciesObservationDataRecord(record, f.ID, 0, QString(), NoInteger,
                                                     DateToJulianDay(DateTimeFromQDate(date)));
                break;
            }
            case dtNumeric:
                // This type has no storage here, so a changed text is refused instead of being
                // lost silently.
                throw TSaveRefused(
                    QStringLiteral("'%1' cannot be stored for '%2'").arg(text, f.Description));
        }
    }
}

// A new species record; a refused store or a taxon that no longer exists is reported.
qint64 StoreSpecies(TmodDb& db, qint64 obs, const TSpeciesRowEntry& row)
{
    // A TaxonID of -1 stands for a row that has only a concept; it skips the check of the taxon
    // list.
    const int taxonID = row.TaxonID.toInt();
    bool layerOk = false;
    int layer = row.LayerID.toInt(&layerOk);
    // An empty or unreadable layer is stored as 0.
    if (!layerOk) layer = 0;
    const QString name = row.TaxonName.isEmpty() ? row.Concept : row.TaxonName;
    if (taxonID != -1 && db.GetTaxonName(taxonID).isEmpty())
        throw TSaveRefused(QStringLiteral("Error while storing '%1'").arg(name) +
                           QStringLiteral("\nThe taxon no longer exists in the taxon list"));
    const qint64 id =
        db.StoreSpeciesObservation(obs, taxonID, layer, row.CoverID.toInt(), row.Concept);
    if (id < 0) throw TSaveRefused(QStringLiteral("Error while storing '%1'").arg(name));
    return id;
}

// Decides for each row whether its record is kept, changed, replaced, deleted or newly made. Rows
// with an ID are matched to SpeciesData by position, so loaded rows must stay first and in their
// loaded order; typed rows follow. RowRecords has one entry per row, and 0 stays for a row without
// a record.
void SaveSpecies(TmodDb& db, const TObservationEdit& edit, TObservationSaveResult& result)
{
    const qint64 obs = result.PlotObservationID;
    const int loadedCount = edit.SpeciesData ? static_cast<int>(edit.SpeciesData->size()) : 0;
    result.RowRecords.assign(edit.Rows.size(), 0);
    for (size_t r = 0; r < edit.Rows.size(); ++r) {
        TSpeciesRowEntry row = edit.Rows[r];
        // A concept with a cover needs no taxon from the list; -1 marks that and passes the test
        // for an empty TaxonID below.
        if (!row.Concept.isEmpty() && !row.CoverID.isEmpty() && row.TaxonID.isEmpty())
            row.TaxonID = QStringLiteral("-1");
        if (row.TaxonName.isEmpty() && row.Concept.isEmpty()) continue;
        const QString name = row.TaxonName + row.Concept;
        if (row.CoverID.isEmpty()) {
            // A cover typed but not chosen from the scale's codes is reported, not dropped.
            if (row.Deleted) continue;
            throw TSaveRefused(QStringLiteral("The cover '%1' of '%2' is not a code of the cover "
                                              "scale\nCorrect or delete the row")
                                   .arg(row.Cover, name));
        }
        if (!row.ID.isEmpty()) {
            const qint64 id = row.ID.toLongLong();
            const int li = static_cast<int>(r);
            if (li >= loadedCount)
                throw std::logic_error("A species row with a record has no loaded data");
            const TSpeciesData& loaded = (*edit.SpeciesData)[static_cast<size_t>(li)];
            qint64 record = id;
            if (row.Deleted) {
                // A row that was already deleted when loaded is not deleted a second time, but its
                // record is still reported.
                if (!loaded.Deleted) db.DeleteSpeciesObservation(id);
                result.RowRecords[r] = id;
                continue;
            }
            const bool sameName = row.TaxonName == loaded.TaxonName;
            const bool sameLayer = row.Stratum == loaded.StratumFull;
            const bool sameCover = row.Cover == loaded.Cover;
            const bool sameConcept = row.Concept == loaded.OriginalTaxonConcept;
            bool undeleteCase = false;
            // If only the concept differs, the record is changed in place. A new name or layer, or
            // a new concept together with a new cover, leads to a replacing record in the next
            // branch. If only the cover differs, the last branch updates it and the record keeps
            // its id.
            if (sameName && sameLayer && sameCover && !sameConcept) {
                db.UpdateOriginalTaxonConcept(id, row.Concept);
                undeleteCase = true;
            } else if (!sameName || !sameLayer || !sameConcept) {
                // The replacement is stored first because the last call needs its id to hand over
                // the field values of the old record.
                record = StoreSpecies(db, obs, row);
                db.DeleteSpeciesObservation(id);
                db.UpdateSpeciesObservationDataRecord(id, record);
            } else {
                if (!sameCover) db.UpdateSpeciesObservation(id, row.CoverID.toInt());
                undeleteCase = true;
            }
            // A row loaded as deleted and no longer marked so is restored, even if nothing else
            // changed. A replaced row needs no such step, since its new record takes its place.
            if (undeleteCase && loaded.Deleted) db.UndeleteSpeciesObservation(id);
            result.RowRecords[r] = record;
            // A replacing record took over the loaded values: only changes are written.
            SaveSpeciesFields(db, edit, row, &loaded, record);
        } else {
            // A row typed and deleted again in the same session never had a record, so there is
            // nothing to do.
            if (row.Deleted) continue;
            // Only a row without a concept gets here with an empty TaxonID, since the others were
            // given -1 above: the typed name was not linked to a taxon.
            if (row.TaxonID.isEmpty())
                throw TSaveRefused(QStringLiteral("Error while storing '%1'").arg(row.TaxonName));
            const qint64 record = StoreSpecies(db, obs, row);
            result.RowRecords[r] = record;
            SaveSpeciesFields(db, edit, row, nullptr, record);
        }
    }
}

}  // namespace

// Takes edit by value because deriving the geometry changes its SRID, geometry and controls, which
// the later steps then read. On an exception result may be partly filled.
void SaveObservation(TmodDb& db, TObservationEdit edit, TObservationSaveResult& result)
{
    result.PlotID = edit.PlotID;
    result.PlotObservationID = edit.PlotObservationID;
    result.LocationRecord = edit.LocationRecord;
    result.HeaderValues = edit.HeaderValues;
    result.DeletedValues = edit.DeletedValues;
    // Both lists are brought up to the number of fields because SaveHeaderControl writes to them
    // by field index.
    while (result.HeaderValues.size() < edit.Fields->Count())
        result.HeaderValues.append(QVariant());
    while (result.DeletedValues.size() < edit.Fields->Count()) result.DeletedValues.append(0);

    // 1. Geometry from typed coordinates.
    DeriveGeometryFromCoordinates(edit);
    result.Geometry = edit.Geometry;
    result.Srid = edit.Srid;

    // 2. Every named row needs a cover.
    for (const TSpeciesRowEntry& row : edit.Rows) {
        if ((row.TaxonName.isEmpty() && row.Concept.isEmpty()) || !row.Cover.isEmpty()) continue;
        if (row.Deleted && row.ID.isEmpty()) continue;  // a typed row deleted again is not stored
        // This tests the cover text; a text that matches no code of the scale passes here and is
        // refused later, in SaveSpecies.
        throw TSaveRefused(QStringLiteral("No cover value for '") + row.TaxonName + row.Concept +
                           QStringLiteral("'\nCorrect or delete the row"));
    }

    // 3. Uncertainty.
    const int u = RoundUncertainty(edit.Uncertainty);
    // Without a usable uncertainty the value from the location record stays for now; the branch
    // for an existing observation overwrites it.
    if (u != NoInteger) result.LocationRecord.LocationUncertainty = u;

    // 4. Location.
    qint64 locationID = NoInteger;
    // With an empty geometry neither branch runs and locationID stays NoInteger, which the steps
    // below read as no new location.
    if (!edit.Geometry.isEmpty() && edit.Geometry != QLatin1String("-"))
        locationID = db.StoreLocationRecord(edit.Srid, edit.Geometry);
    else if (edit.Geometry == QLatin1String("-") && edit.PlotID != 0)
        db.DeleteLocation(edit.PlotID);

    // 5. Plot and observation.
    const QString user = GeneralFunctions::GetWindowsUserName();
    const double now = DateTimeToJulianDay(DateTimeFromQDateTime(QDateTime::currentDateTime()));
    if (edit.New) {
        // The location may already have been written at this point, so the refusal relies on the
        // surrounding transaction to undo it.
        if (!MandatoryFieldsComplete(edit))
            throw TSaveRefused(QStringLiteral("Not all mandatory fields are completed"));
        const QString guid = GeneralFunctions::NewGuidText();
        // A PlotID of 0 asks for a new plot. If the location record names a plot, the new plot
        // shares that record's LocationID; otherwise it gets the location stored above.
        if (edit.PlotID == 0) {
            const bool copied = edit.LocationRecord.PlotID != NoInteger;
            const qint64 location = copied ? edit.LocationRecord.LocationID : locationID;
            result.PlotID = db.StorePlotRecord(edit.DatasetID, location, u);
            if (result.PlotID < 0)
                throw std::runtime_error(
                    QStringLiteral("The plot could not be stored in dataset %1")
                        .arg(edit.DatasetID)
                        .toStdString());
        } else if (locationID != NoInteger) {
            // A location drawn for a new observation of an existing plot becomes the plot's.
            db.UpdatePlotRecord(edit.PlotID, locationID, u);
        }
        result.PlotObservationID =
            db.StorePlotObservationRecord(result.PlotID, guid, user, now, 0, edit.Synoptic,
                                          edit.NrOfPlotObservations, arUnDefined);
        if (result.PlotObservationID < 0)
            throw std::runtime_error(QStringLiteral("The plot observation could not be stored "
                                                    "for plot %1")
                                         .arg(result.PlotID)
                                         .toStdString());
    } else {
        db.UpdatePlotRecord(edit.PlotID, locationID, u);
        // Here the value is taken over even if it is NoInteger, so that an emptied uncertainty
        // also reaches the caller.
        result.LocationRecord.LocationUncertainty = u;
        db.UpdatePlotObservationRecord(edit.PlotObservationID, user, now, 0, edit.Synoptic,
                                       edit.NrOfPlotObservations);
    }

    // 6. Header values. A control that fails stops the save with its message.
    QStringList failed, messages;
    // Errors are caught per control so that the loop runs to its end and the user gets the
    // messages of all failing controls at once. The controls that succeeded have been written by
    // then, and the refusal below again relies on the transaction.
    for (const THeaderControlValue& c : edit.Controls) {
        try {
            if (!(*edit.Fields)[c.FieldIndex])
                throw std::out_of_range("The control's field is not in the list");
            // Fields of this type are passed over without a message, whatever their control holds.
            if ((*edit.Fields)[c.FieldIndex]->DataType == dtNumeric) continue;
            SaveHeaderControl(db, edit, c, result);
        } catch (const std::exception& e) {
            failed << edit.HeaderValues.value(c.FieldIndex).toString();
            messages << QString::fromUtf8(e.what());
        }
    }
    if (!failed.isEmpty()) {
        const QString message = QStringLiteral("Error processing value(s) with tag # (") +
                                failed.join(QLatin1Char(',')) + QStringLiteral(")");
        try {
            // A clipboard that cannot be set must not replace the refusal that follows.
            GeneralFunctions::SetClipboardText(message, true);
        } catch (...) {
        }
        throw TSaveRefused(message + QLatin1Char('\n') + messages.join(QLatin1Char('\n')));
    }

    // 7. Species.
    SaveSpecies(db, edit, result);

    // 8. The location for the caller.
    if (locationID != NoInteger)
        result.LocationRecord.LocationID = static_cast<int>(locationID);
    else if (edit.Geometry == QLatin1String("-"))
        result.LocationRecord.LocationID = NoInteger;
}

void RunObservationSave(TmodDb& db, const TObservationEdit& edit, TObservationSaveResult& result)
{
    // The save fills a local result that is moved out after Commit. If any step or the commit
    // throws, the caller's result keeps its former content and never shows ids that were not kept.
    TObservationSaveResult working;
    sqlite::Transaction transaction(db.DBMain);
    SaveObservation(db, edit, working);
    transaction.Commit();
    result = std::move(working);
}

}  // namespace ObservationSave
