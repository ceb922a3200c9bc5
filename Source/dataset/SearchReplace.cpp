/*
 * Finds and rewrites header values, and moves species records to another taxon or layer, by
 * marking the old row Deleted = 1 and storing a new row beside it. The header half takes two
 * calls: the rows from Find go to Replace with the same field and request, since Replace does not
 * search again but relies on the row ids and texts it is handed. The species half searches and
 * changes in one call, and its concept links alone update rows in place. Id lists are spliced into
 * the SQL text, so they pass CheckedIds first, while searched and stored values are bound.
 */
#include "SearchReplace.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {


// Find and Replace both convert dates through here, so a stored date can be found again by plain
// equality on ValueFloat.
double Julian(const QDate& date)
{
    return DateToJulianDay(DateTimeFromQDate(date));
}

// The id list as the statements take it: integers only.
QString CheckedIds(const QString& ids)
{
    // The list is rebuilt from the parsed numbers instead of passed on, because it ends up inside
    // IN (...), where a list cannot be bound as one value. Empty parts are dropped: "4,,7" gives 4
    // and 7.
    const auto parsed = sqlite::ParseIdList(ids, Qt::SkipEmptyParts);
    if (!parsed) throw std::invalid_argument("The plot observation ids are not integers");
    return sqlite::IdList(*parsed);
}

}  // namespace

namespace HeaderReplace {

// Changes each occurrence, not just the first: searching "oak" without regard to case and
// replacing it by "elm" turns "Oak, oak" into "elm, elm". The replacement text keeps its outer
// blanks here.
QString ReplacedText(const QString& found, const THeaderReplaceRequest& request)
{
    // The text that Find searched for: without its outer blanks.
    const QString search = request.SearchText.trimmed();
    // QString::replace with an empty search text would insert the replacement around every
    // character, "ab" becoming "xaxbx".
    if (search.isEmpty()) return found;
    QString text = found;
    return text.replace(search, request.ReplaceText,
                        request.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

std::vector<TFoundHeaderRow> Find(TmodDb& db, const QString& scopeIds, const TKSField& field,
                                  const THeaderReplaceRequest& request)
{
    std::vector<TFoundHeaderRow> rows;
    const QString ids = CheckedIds(scopeIds);
    if (ids.isEmpty()) return rows;
    if (request.ReplaceEmptyValues && !request.ClearAllValues) {
        // An observation counts as empty when it has no current row for the field, so one whose
        // values are all marked deleted is included. These rows get the id -1, as there is no old
        // value to mark.
        auto st = db.DBMain.Prepare(
            QStringLiteral("SELECT PlotObservations.ID FROM PlotObservations WHERE "
                           "PlotObservations.ID IN (%1) AND PlotObservations.Deleted ISNULL AND "
                           "NOT EXISTS (SELECT 1 FROM PlotObservationHeaderData AS H WHERE "
                           "H.PlotObservationID = PlotObservations.ID AND H.FieldID = ?1 AND "
                           "H.Deleted ISNULL) ORDER BY 1")
                .arg(ids));
        st->Bind_Int(1, field.ID);
        while (st->Step() == TDISQLite3Statement::StepRow)
            rows.push_back({-1, st->Column_Int64(0), QString()});
        return rows;
    }
    // Stays empty when all values are to be cleared, so that each current value of the field is
    // selected.
    QString condition;
    bool never = false;
    if (!request.ClearAllValues) {
        switch (field.DataType) {
            case dtText:
                // The partial match names the backslash as escape character for the text escaped
                // below, so a "%" typed by the user is searched for literally.
                condition = request.MatchEntireContent
                                ? QStringLiteral(" AND H.ValueString = ?2")
                                : QStringLiteral(" AND H.ValueString LIKE ?2 ESCAPE '\\'");
                break;
            // A field with a lookup table is compared by the id of the looked-up entry, any other
            // integer field by its number.
            case dtInteger:
                condition = field.LookupTableID > 0 ? QStringLiteral(" AND H.LookupDataID = ?2")
                                                    : QStringLiteral(" AND H.ValueInteger = ?2");
                break;
            case dtReal:
            case dtDate:
                condition = QStringLiteral(" AND H.ValueFloat = ?2");
                break;
            case dtBoolean:
                // The letters are written into the statement, so this type has no ?2 to bind. Both
                // J and Y count as true, matching the two letters that Replace can store.
                condition = request.SearchBool
                                ? QStringLiteral(" AND H.ValueString IN ('J', 'Y', 'Q')")
                                : QStringLiteral(" AND H.ValueString = 'N'");
                break;
            default:
                // Without this flag the condition would stay empty for such a type and the search
                // would return every value of the field.
                never = true;
                break;
        }
    }
    if (never) return rows;
    auto st = db.DBMain.Prepare(
        QStringLiteral("SELECT H.ID, H.PlotObservationID, H.ValueString FROM "
                       "PlotObservationHeaderData AS H WHERE H.FieldID = ?1 AND H.Deleted ISNULL "
                       "AND H.PlotObservationID IN (%1)%2 ORDER BY H.PlotObservationID, H.ID")
            .arg(ids, condition));
    st->Bind_Int(1, field.ID);
    if (!request.ClearAllValues) {
        // Must bind ?2 for exactly those types whose condition above contains it.
        switch (field.DataType) {
            case dtText:
                st->Bind_Str(2, request.MatchEntireContent
                                    ? request.SearchText.trimmed()
                                    : QLatin1Char('%') + sqlite::EscapeLike(request.SearchText.trimmed()) +
                                          QLatin1Char('%'));
                break;
            case dtInteger:
                // The fraction is cut off, as Replace does with the new number: 12.9 searches for
                // 12.
                st->Bind_Int64(2, field.LookupTableID > 0
                                      ? request.SearchLookupID
                                      : static_cast<qint64>(std::trunc(request.SearchNumber)));
                break;
            case dtReal:
                st->Bind_Double(2, request.SearchNumber);
                break;
            case dtDate:
                st->Bind_Double(2, Julian(request.SearchDate));
                break;
            default:
                break;
        }
    }
    while (st->Step() == TDISQLite3Statement::StepRow)
        rows.push_back({st->Column_Int64(0), st->Column_Int64(1), st->Column_Str(2)});
    return rows;
}

int Replace(TmodDb& db, const std::vector<TFoundHeaderRow>& rows, const TKSField& field,
            const THeaderReplaceRequest& request)
{
    // A whole number the column cannot hold, or the one that marks no value, is refused
    // rather than stored as another number or as none.
    if (!request.ClearAllValues && field.DataType == dtInteger && field.LookupTableID <= 0) {
        const double value = std::trunc(request.ReplaceNumber);
        // Written as a negated range test so that NaN, which fails every comparison, is refused as
        // well. The upper bound is exclusive to keep NoInteger itself out.
        if (!(value >= std::numeric_limits<int>::min() && value < NoInteger))
            throw std::invalid_argument(
                QStringLiteral("The value %1 is outside the range of '%2'")
                    .arg(QString::number(request.ReplaceNumber, 'f', 0), field.Description)
                    .toStdString());
    }
    // Opened after the range check, so a refused number throws before any row is touched.
    sqlite::Transaction transaction(db.DBMain);
    auto mark = db.DBMain.Prepare(
        QStringLiteral("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE ID = ?"));
    if (!request.ReplaceEmptyValues)
        for (const TFoundHeaderRow& row : rows) {
            if (row.RowID < 0) continue;
            mark->Bind_Int64(1, row.RowID);
            mark->StepAndReset();
        }
    // Clearing ends with the marks set above; new rows are stored only for a replacement.
    if (!request.ClearAllValues) {
        for (const TFoundHeaderRow& row : rows) {
            // Every value starts as "none" and the field's type fills in at most one of them, so
            // the others are stored as absent.
            int lookup = 0, integer = NoInteger;
            QString text;
            double real = NoFloat;
            switch (field.DataType) {
                case dtText:
                    // A whole match or a formerly empty value takes the new text as it is,
                    // trimmed. A partial match edits the found text: "Dry oak wood" with "oak" to
                    // "beech" becomes "Dry beech wood".
                    text = request.MatchEntireContent || request.ReplaceEmptyValues
                               ? request.ReplaceText.trimmed()
                               : ReplacedText(row.ValueString, request);
                    break;
                case dtDate:
                    real = Julian(request.ReplaceDate);
                    break;
                case dtReal:
                    real = request.ReplaceNumber;
                    break;
                case dtInteger:
                    if (field.LookupTableID > 0)
                        lookup = request.ReplaceLookupID;
                    else
                        integer = static_cast<int>(std::trunc(request.ReplaceNumber));
                    break;
                case dtBoolean:
                    // The letter for true depends on the language of the database. For Clear
                    // neither branch applies and the text stays empty.
                    if (request.ReplaceBool == TBoolReplace::Yes)
                        text = db.IsDutchDb() ? QStringLiteral("J") : QStringLiteral("Y");
                    else if (request.ReplaceBool == TBoolReplace::No)
                        text = QStringLiteral("N");
                    break;
                default:
                    break;
            }
            db.StorePlotObservationHeaderDataRecord(row.PlotObservationID, field.ID, lookup, text,
                                                    integer, real);
            db.DataChanged(row.PlotObservationID);
        }
    }
    transaction.Commit();
    return static_cast<int>(rows.size());
}

}  // namespace HeaderReplace

namespace SpeciesReplace {

int Replace(TmodDb& db, const QString& scopeIds, const std::vector<TTaxonReplacement>& rows,
            const std::vector<TConceptLink>& links, QStringList& skipped)
{
    const QString ids = CheckedIds(scopeIds);
    // Without plot observations the concept links are not applied either.
    if (ids.isEmpty()) return 0;
    int updates = 0;
    sqlite::Transaction transaction(db.DBMain);
    auto mark = db.DBMain.Prepare(
        QStringLiteral("UPDATE SpeciesObservations SET Deleted = 1 WHERE ID = ?"));
    // A current record of the target taxon in the target layer, other than the record itself.
    auto taken = db.DBMain.Prepare(QStringLiteral(
        "SELECT 1 FROM SpeciesObservations WHERE PlotObservationID = ?1 AND TaxonID = ?2 AND "
        "IFNULL(VegetationLayerID, 0) = ?3 AND Deleted ISNULL AND ID <> ?4 LIMIT 1"));
    // Rows work in order and each sees the changes of those before it. If A and B both become C
    // and a plot observation has both in one layer, A is replaced and B is skipped because C is
    // now there.
    for (const TTaxonReplacement& row : rows) {
        if (row.FromTaxonID == -1 || row.ToTaxonID == -1) continue;
        // Either both layers are given or neither. With neither, records of all layers are taken
        // and each keeps its own layer.
        const bool fromLayer = row.FromLayerID != -1, toLayer = row.ToLayerID != -1;
        if (fromLayer != toLayer) {
            skipped << row.FromName + StratumMissing;
            continue;
        }
        struct Record {
            qint64 ID, PlotObservationID;
            int Layer, Cover;
            QString Concept;
        };
        // The records are collected before any is changed, because the loop below marks and adds
        // rows in the very table this query reads.
        std::vector<Record> records;
        {
            auto st = db.DBMain.Prepare(
                QStringLiteral("SELECT ID, PlotObservationID, IFNULL(VegetationLayerID, 0), "
                               "IFNULL(CovercodeID, 0), OriginalTaxonConcept FROM "
                               "SpeciesObservations WHERE TaxonID = ?1 "
                               "AND Deleted ISNULL AND PlotObservationID IN (%1)%2 "
                               "ORDER BY PlotObservationID, ID")
                    .arg(ids,
                         fromLayer ? QStringLiteral(" AND VegetationLayerID = ?2") : QString()));
            st->Bind_Int(1, row.FromTaxonID);
            if (fromLayer) st->Bind_Int(2, row.FromLayerID);
            while (st->Step() == TDISQLite3Statement::StepRow)
                records.push_back({st->Column_Int64(0), st->Column_Int64(1), st->Column_Int(2),
                                   st->Column_Int(3), st->Column_Str(4)});
        }
        for (const Record& r : records) {
            const int layer = fromLayer ? row.ToLayerID : r.Layer;
            // A plot observation holds a taxon once per layer, as the editor demands: where
            // the target is there already, the record stays as it is.
            taken->Bind_Int64(1, r.PlotObservationID);
            taken->Bind_Int(2, row.ToTaxonID);
            taken->Bind_Int(3, layer);
            taken->Bind_Int64(4, r.ID);
            const bool exists = taken->Step() == TDISQLite3Statement::StepRow;
            // SQLite refuses new bindings on a statement that has been stepped but not reset, so
            // this must come before the next record.
            taken->Reset();
            if (exists) {
                skipped << row.FromName +
                               QStringLiteral(" not replaced in plot observation %1")
                                   .arg(r.PlotObservationID) +
                               TargetExists;
                continue;
            }
            ++updates;
            // Former (deleted) records of the target taxon stay as they are: they are history
            // and no key forbids a new record beside them.
            mark->Bind_Int64(1, r.ID);
            mark->StepAndReset();
            // The new record keeps the name as it was recorded and the record's species
            // values, as a taxon changed in the plot observation editor does.
            const qint64 record = db.StoreSpeciesObservation(r.PlotObservationID, row.ToTaxonID,
                                                             layer, r.Cover, r.Concept);
            // Throwing here skips the Commit, so the mark just set on the old record does not
            // remain without a successor.
            if (record == -1)
                throw std::runtime_error(
                    QStringLiteral("The new species record of plot observation %1 could not be "
                                   "stored")
                        .arg(r.PlotObservationID)
                        .toStdString());
            // Needs the ids of both the old and the new record, hence its place after the store.
            db.UpdateSpeciesObservationDataRecord(r.ID, record);
        }
    }
    // Matches on the recorded name alone, whatever taxon the record has now. Records replaced
    // above keep their recorded name, so a link can still change their taxon.
    auto link = db.DBMain.Prepare(
        QStringLiteral("UPDATE SpeciesObservations SET TaxonID = ?1 WHERE Deleted ISNULL AND "
                       "TRIM(OriginalTaxonConcept) = ?2 AND PlotObservationID IN (%1)")
            .arg(ids));
    for (const TConceptLink& l : links) {
        const QString name = l.Name.trimmed();
        // An empty name would otherwise link all records whose original concept is blank.
        if (l.TaxonID == -1 || name.isEmpty()) continue;
        link->Bind_Int(1, l.TaxonID);
        link->Bind_Str(2, name);
        link->StepAndReset();
        // One link can change many records: three replaced records and a link that matches five
        // give 8.
        updates += db.DBMain.Changes();
    }
    transaction.Commit();
    return updates;
}

}  // namespace SpeciesReplace
