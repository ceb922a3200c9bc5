// The field catalogue and data profiles: look-ups, lists for pickers, the field lists of the
// dataset views and editors, and storing fields and profile entries.
#include <QStringList>
#include <limits>
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "KSFields.h"
#include "MainWindowServices.h"
#include "SelectedObservations.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
// Step result that means a row is ready to read. The read loops below run until Step returns
// anything else.
constexpr int FieldRow = TDISQLite3Statement::StepRow;
// A marker rather than a real position: StoreProfileDataRecord replaces an order of this value
// with one past the profile's highest order.
constexpr int EndOfProfile = std::numeric_limits<int>::max();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The columns that every full builder reads, in the order FullEntry expects them; mandatory
// and read-only come from the profile entry or are constants.
QString FieldColumns(const QString& mandatory, const QString& readOnly)
{
    // Column positions are a contract with FullEntry, which reads them by number from 0 (f.ID) to
    // 17 (f.UnitID). A column added or moved here has to be moved there too. Both placeholders are
    // filled in one arg call and take SQL text, either a column name such as pd.Mandatory or the
    // constant 0.
    return QStringLiteral(
               "SELECT f.ID, f.LookupTableID, u.Name, f.FieldName, f.FieldType, f.Description, "
               "f.DataTypeID, %1, f.ValMin, f.ValMax, f.ValIn, f.Hint, f.FieldDomainID, "
               "f.FieldGroupID, %2, f.Decimals, f.Width, f.UnitID ")
        .arg(mandatory, readOnly);
}

// The left join keeps a field that has no unit; its u.Name is then NULL.
const QString FromFields = QStringLiteral("FROM Fields f LEFT JOIN Units u ON u.ID = f.UnitID ");
// Starts from the profile entries, so a field appears once for each entry that refers to it. With
// several profiles in the WHERE clause the same field can come back more than once.
const QString FromProfile = QStringLiteral(
    "FROM ProfileData pd INNER JOIN Fields f ON f.ID = pd.FieldID "
    "LEFT JOIN Units u ON u.ID = f.UnitID ");
// Order and Show are quoted wherever they are used as column names, because ORDER is an SQL
// keyword. The entry ID settles ties between equal positions, which keeps the sequence stable.
const QString ProfileOrder = QStringLiteral(" ORDER BY pd.\"Order\", pd.ID");

// The profiles of the datasets that hold the plot observations of the id list.
QString ProfilesOfObservations(const QString& plotObservationIds)
{
    // The ids are spliced in as text, so the caller passes them through CheckedIdList first. An
    // empty text gives IN (), which SQLite accepts and which matches nothing.
    return QStringLiteral(
               "(SELECT d.ProfileID FROM Datasets d WHERE d.ID IN (SELECT p.DatasetID FROM Plots p "
               "INNER JOIN PlotObservations po ON po.PlotID = p.ID WHERE po.ID IN (%1)))")
        .arg(plotObservationIds);
}

// The profiles of the datasets that hold a plot observation of the current selection.
const QString ProfilesOfSelection = QStringLiteral(
    "(SELECT d.ProfileID FROM Datasets d WHERE d.ID IN (SELECT p.DatasetID FROM Plots p "
    "INNER JOIN PlotObservations po ON po.PlotID = p.ID "
    "INNER JOIN mem._plotobservations s ON s.id = po.ID))");

// Turns a stored number into the enum and throws std::range_error for a number outside it, so that
// no TKSDataType without a named meaning reaches the callers.
TKSDataType DataTypeOf(qint64 value, int fieldID)
{
    // Tested on the 64-bit value, before any narrowing could fold a large number into the valid
    // range.
    if (value < dtText || value > dtNumeric)
        throw std::range_error(QStringLiteral("Field %1: data type %2 is out of range (0 to 5)")
                                   .arg(fieldID)
                                   .arg(value)
                                   .toStdString());
    return static_cast<TKSDataType>(value);
}

// Guards the narrowing casts of the callers. A stored width of 70000 throws here; cast straight to
// quint16 it would silently become 4464. The text in what names the column in the error message.
qint64 CheckedRange(qint64 value, qint64 max, const char* what, int fieldID)
{
    if (value < 0 || value > max)
        throw std::range_error(QStringLiteral("Field %1: %2 %3 is out of range (0 to %4)")
                                   .arg(fieldID)
                                   .arg(QLatin1String(what))
                                   .arg(value)
                                   .arg(max)
                                   .toStdString());
    return value;
}

// A bound of the catalogue's range: StoreFieldRecord stores an infinite bound as NULL, which
// reads back as that infinity, not as 0 (a field with only a maximum would otherwise refuse
// every negative value, one with only a minimum every value).
double LowerBound(const TDISQLite3Statement& st, int column)
{
    return st.Column_IsNull(column) ? -Infinity : st.Column_Double(column);
}

// The same rule for the other end: a stored pair of 0 and NULL reads back as 0 to infinity.
double UpperBound(const TDISQLite3Statement& st, int column)
{
    return st.Column_IsNull(column) ? Infinity : st.Column_Double(column);
}

// One row of FieldColumns as a new entry.
std::unique_ptr<TKSField> FullEntry(const TDISQLite3Statement& st, bool withUnitID)
{
    auto f = std::make_unique<TKSField>();
    // Read first, because the range errors raised further down name the field by this ID.
    f->ID = st.Column_Int(0);
    f->LookupTableID = st.Column_Int(1);
    // A field without a lookup table holds NULL there, which SQLite reads as integer 0, so only a
    // positive ID marks a lookup field.
    f->IsLookup = f->LookupTableID > 0;
    f->UnitValue = st.Column_Str(2);
    f->FieldName = st.Column_Str(3);
    f->FieldType = st.Column_Str(4);
    f->Description = st.Column_Str(5);
    // Read as 64 bits so that the range check sees the stored number itself and not a truncated
    // one. The same goes for decimals and width below.
    f->DataType = DataTypeOf(st.Column_Int64(6), f->ID);
    f->Mandatory = st.Column_Int(7) != 0;
    // The bounds wait in locals and are handed over as a pair at the end, once the rest of the
    // entry is filled.
    const double valMin = LowerBound(st, 8);
    const double valMax = UpperBound(st, 9);
    f->ValIn = st.Column_Str(10);
    f->Hint = st.Column_Str(11);
    f->FieldDomainID = st.Column_Int(12);
    f->FieldGroupID = st.Column_Int(13);
    f->ReadOnly = st.Column_Int(14) != 0;
    // Decimals are kept in 8 bits, so 255 is the limit; 256 would wrap to 0 in the cast.
    f->Decimals = static_cast<quint8>(CheckedRange(st.Column_Int64(15), 255, "decimals", f->ID));
    f->Width = static_cast<quint16>(CheckedRange(st.Column_Int64(16), 65535, "width", f->ID));
    // The builders that read profile entries pass false and leave UnitID at its initial value; the
    // two that list the catalogue with full entries pass true. UnitValue, the unit's name, is set
    // either way.
    if (withUnitID) f->UnitID = st.Column_Int(17);
    KSFields::SetCatalogueRange(*f, valMin, valMax);
    return f;
}

bool IsSelectionText(const QString& datasetIDs)
{
    // The list text is compared as a whole, so the special ID counts only when it stands alone.
    // Mixed with other IDs it is treated as an ordinary dataset list.
    return datasetIDs.trimmed() == QString::number(SelectionDatasetID);
}

// "LONGITUDE", "LATITUDE" and "PRECISION": the coordinate fields that some lists leave out.
bool IsCoordinateField(const QString& fieldName)
{
    static const QStringList names{QStringLiteral("LONGITUDE"), QStringLiteral("LATITUDE"),
                                   QStringLiteral("PRECISION")};
    // Upper-cased before the comparison, so callers may pass the name as it is stored.
    return names.contains(fieldName.toUpper());
}

// Writes an optional reference: an ID of 0 or less means none and is stored as NULL, not as a
// number that no row has.
void BindNullable(TDISQLite3Statement& st, int index, int id)
{
    if (id <= 0)
        st.Bind_Null(index);
    else
        st.Bind_Int(index, id);
}

// The query must have exactly one parameter, the ID. Only the presence of a first row counts, so
// its columns are not read.
bool RowExists(TDISQLite3Database& db, const QString& sql, qint64 id)
{
    Statement st = db.Prepare(sql);
    st->Bind_Int64(1, id);
    return st->Step() == FieldRow;
}

}  // namespace

// ---------------------------------------------------------------- id lists

QString TmodDb::CheckedIdList(const QString& ids)
{
    // Blank input is a valid empty list, not an error. The callers put the result between the
    // brackets of IN (), where it matches no row.
    if (ids.trimmed().isEmpty()) return QString();
    const auto values = sqlite::ParseIdList(ids);
    if (!values)
        throw std::invalid_argument(
            QStringLiteral("Invalid id list (%1): only integers separated by commas are accepted")
                .arg(ids)
                .toStdString());
    // The returned text is rebuilt from the parsed numbers, so what ends up in the SQL is not the
    // caller's own string. A list cannot be bound as one parameter, which is why it is spliced in
    // at all.
    return sqlite::IdList(*values);
}

// Gives the profile chosen in the main window, or 0 if the value is not a number. The callers test
// for greater than 0, so 0 stands for no chosen profile.
int TmodDb::MainWindowProfileID() const
{
    bool ok = false;
    const int id = FMainWindow.SelectedProfileValue().toInt(&ok);
    return ok ? id : 0;
}

// ---------------------------------------------------------------- catalogue look-ups

int TmodDb::GetFieldID(const QString& aFieldName, quint8 aFieldDomain)
{
    // Without this test a database that has no Fields table would fail at Prepare; here it simply
    // has no such field.
    if (!TableExists(QStringLiteral("Fields"))) return -1;
    QString sql = QStringLiteral("SELECT ID FROM Fields WHERE FieldName = ?");
    // Domain 0 searches every domain. The condition and its bind at position 2 hang on the same
    // test and must stay in step.
    if (aFieldDomain != 0) sql += QStringLiteral(" AND FieldDomainID = ?");
    Statement st = DBMain.Prepare(sql);
    st->Bind_Str(1, aFieldName);
    if (aFieldDomain != 0) st->Bind_Int(2, aFieldDomain);
    int id = -1;
    while (st->Step() == FieldRow) id = st->Column_Int(0);
    return id;
}

// Matches on name, type and decimals together, so two fields of one name that differ in decimals
// are told apart. Returns -1 if there is none.
int TmodDb::GetFieldID(const QString& _fieldName, const QString& _fieldType, quint8 _fieldDecimals,
                       quint8 /*_fieldDomain*/)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT ID FROM Fields WHERE FieldName = ? AND FieldType = ? AND Decimals = ?"));
    st->Bind_Str(1, _fieldName);
    st->Bind_Str(2, _fieldType);
    st->Bind_Int(3, _fieldDecimals);
    int id = -1;
    while (st->Step() == FieldRow) id = st->Column_Int(0);
    return id;
}

// An unknown ID leaves the four output arguments as the caller set them, and nothing is returned
// to tell, so callers should initialise them. A stored width or decimals outside 0 to 65535
// throws.
void TmodDb::GetFieldInfo(int _fieldID, QString& _fieldName, QString& _fieldType,
                          quint16& _fieldWidth, quint16& _fieldDec)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT FieldName, FieldType, Width, Decimals FROM Fields WHERE ID = ?"));
    st->Bind_Int(1, _fieldID);
    while (st->Step() == FieldRow) {
        _fieldName = st->Column_Str(0);
        _fieldType = st->Column_Str(1);
        _fieldWidth =
            static_cast<quint16>(CheckedRange(st->Column_Int64(2), 65535, "width", _fieldID));
        _fieldDec =
            static_cast<quint16>(CheckedRange(st->Column_Int64(3), 65535, "decimals", _fieldID));
    }
}

// Looks the field up by its exact description. A result of -1 means not found, and then the output
// arguments are untouched.
int TmodDb::GetFieldInfo(const QString& _fieldDesc, QString& _fieldName, quint16& _fieldWidth,
                         quint16& _fieldDec, TKSDataType& _fieldType)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, FieldName, Width, Decimals, DataTypeID FROM Fields WHERE Description = ?"));
    st->Bind_Str(1, _fieldDesc);
    int id = -1;
    while (st->Step() == FieldRow) {
        id = st->Column_Int(0);
        _fieldName = st->Column_Str(1);
        _fieldWidth = static_cast<quint16>(CheckedRange(st->Column_Int64(2), 65535, "width", id));
        _fieldDec = static_cast<quint16>(CheckedRange(st->Column_Int64(3), 65535, "decimals", id));
        _fieldType = DataTypeOf(st->Column_Int64(4), id);
    }
    return id;
}

QString TmodDb::GetFieldDescription(int _fieldID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT Description FROM Fields WHERE ID = ?"));
    st->Bind_Int(1, _fieldID);
    QString description;
    while (st->Step() == FieldRow) description = st->Column_Str(0);
    return description;
}

// The argument is the ID of a lookup table, not of a field: the result is the width of a field
// that uses that table, or 0 if no field does.
quint16 TmodDb::GetFieldWidth(int _fieldTableID)
{
    // ID is selected only so that a range error can name the field.
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT ID, Width FROM Fields WHERE LookupTableID = ?"));
    st->Bind_Int(1, _fieldTableID);
    quint16 width = 0;
    while (st->Step() == FieldRow)
        width = static_cast<quint16>(
            CheckedRange(st->Column_Int64(1), 65535, "width", st->Column_Int(0)));
    return width;
}

// The ID in the sort order settles equal names, which may occur in different domains.
QStringList TmodDb::FieldNamesUsingLookupTable(int aLookupTableID)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT FieldName FROM Fields WHERE LookupTableID = ? ORDER BY FieldName, ID"));
    st->Bind_Int(1, aLookupTableID);
    QStringList names;
    while (st->Step() == FieldRow) names << st->Column_Str(0);
    return names;
}

// Ignores case by upper-casing both sides, so "Cover" is found when "COVER" is stored. One row is
// enough for the answer, hence the limit.
bool TmodDb::FieldDescriptionExists(const QString& _fieldDescription)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT 1 FROM Fields WHERE upper(Description) = upper(?) LIMIT 1"));
    st->Bind_Str(1, _fieldDescription);
    return st->Step() == FieldRow;
}

// Returns the header value of one plot observation, with a type that follows the column it came
// from. The result is an invalid QVariant if the field is unknown or no live row holds a value.
QVariant TmodDb::GetFieldData(const QString& _fieldName, qint64 _plotObsID)
{
    // Domain 0, so the name is looked up in all domains.
    const int fieldID = GetFieldID(_fieldName, 0);
    if (fieldID == -1) return QVariant();
    // Deleted may be NULL in rows that were never marked, and those count as live. The left join
    // keeps rows without a lookup entry, whose value sits in one of the three value columns.
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT l.Description1, h.ValueString, h.ValueInteger, h.ValueFloat "
        "FROM PlotObservationHeaderData h LEFT JOIN LookupData l ON l.ID = h.LookupDataID "
        "WHERE h.PlotObservationID = ? AND h.FieldID = ? AND (h.Deleted ISNULL OR h.Deleted = 0) "
        "ORDER BY h.ID"));
    st->Bind_Int64(1, _plotObsID);
    st->Bind_Int(2, fieldID);
    QVariant value;
    // Rows come in ID order and each one with a value overwrites the last, so the newest ID wins.
    // A row whose four columns are all NULL leaves the earlier value in place.
    while (st->Step() == FieldRow) {
        // The first filled column decides: lookup description, then text, integer and float. A row
        // with both a lookup description "Forest" and an integer 12 therefore yields "Forest".
        if (!st->Column_IsNull(0))
            value = st->Column_Str(0);
        else if (!st->Column_IsNull(1))
            value = st->Column_Str(1);
        else if (!st->Column_IsNull(2))
            value = st->Column_Int(2);
        else if (!st->Column_IsNull(3))
            value = st->Column_Double(3);
    }
    return value;
}

// ---------------------------------------------------------------- lists for pickers

void TmodDb::GetFields(TCaptionList<TIdName>& aList)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT ID, Description FROM Fields ORDER BY Description"));
    while (st->Step() == FieldRow) {
        const QString caption = st->Column_Str(1);
        // The caption is kept both as the list text and inside the owned item, so an item is
        // complete without its list.
        aList.push_back({caption, std::make_unique<TIdName>(TIdName{st->Column_Int(0), caption})});
    }
}

void TmodDb::GetFieldGroups(TCaptionList<TIdName>& _fieldGroups)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM FieldGroups ORDER BY \"Order\", ID"));
    while (st->Step() == FieldRow) {
        const QString caption = st->Column_Str(1);
        _fieldGroups.push_back(
            {caption, std::make_unique<TIdName>(TIdName{st->Column_Int(0), caption})});
    }
}

// Lists only the groups named in the text, in the catalogue's order and not in that of the text. A
// blank text yields no groups; one with anything but integers throws std::invalid_argument.
void TmodDb::GetFieldGroups(const QString& aFieldGroups, TOwnedList<TIdName>& theFieldGroups)
{
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT ID, Name FROM FieldGroups WHERE ID IN (%1) ORDER BY \"Order\", ID")
            .arg(CheckedIdList(aFieldGroups)));
    while (st->Step() == FieldRow)
        theFieldGroups.push_back(
            std::make_unique<TIdName>(TIdName{st->Column_Int(0), st->Column_Str(1)}));
}

void TmodDb::GetUnits(TCaptionList<TIdName>& _units)
{
    // The first line is an empty choice without an item, so code that reads the picked entry has
    // to expect a null pointer there.
    _units.push_back({QString(), nullptr});
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ID, Name, Description FROM Units"));
    while (st->Step() == FieldRow) {
        // Description first, then the name in brackets, for example "metre (m)".
        const QString caption =
            st->Column_Str(2) + QStringLiteral(" (") + st->Column_Str(1) + QLatin1Char(')');
        _units.push_back({caption, std::make_unique<TIdName>(TIdName{st->Column_Int(0), caption})});
    }
}

// ---------------------------------------------------------------- field-list builders

void TmodDb::GetFields(TKSFields& _fields, quint8 _fieldDomainID, bool _OrderByID)
{
    // No profile is involved here, so mandatory and read-only are the constant 0 for every field.
    QString sql = FieldColumns(QStringLiteral("0"), QStringLiteral("0")) + FromFields;
    if (_fieldDomainID != 0)
        sql += QStringLiteral("WHERE f.FieldDomainID = %1 ").arg(_fieldDomainID);
    sql += _OrderByID ? QStringLiteral("ORDER BY f.ID")
                      : QStringLiteral("ORDER BY f.Description COLLATE NOCASE, f.ID");
    Statement st = DBMain.Prepare(sql);
    while (st->Step() == FieldRow) {
        auto f = FullEntry(*st, true);
        // Name and type are upper-cased in this list only; the other builders hand them over as
        // stored.
        f->FieldName = f->FieldName.toUpper();
        f->FieldType = f->FieldType.toUpper();
        _fields.Add(std::move(f));
    }
}

// Lists the fields that have trait data for at least one taxon of the list. The subquery serves as
// a membership test, so a field appears once even if hundreds of taxa have a value for it; a join
// would repeat it.
void TmodDb::GetFields(int _taxonListID, TKSFields& _fields)
{
    Statement st = DBMain.Prepare(
        FieldColumns(QStringLiteral("0"), QStringLiteral("0")) + FromFields +
        QStringLiteral("WHERE f.ID IN (SELECT td.FieldID FROM TraitData td INNER JOIN Taxa t "
                       "ON t.ID = td.TaxonID WHERE t.TaxonListID = ?) ORDER BY f.FieldName, f.ID"));
    st->Bind_Int(1, _taxonListID);
    while (st->Step() == FieldRow) _fields.Add(FullEntry(*st, true));
}

void TmodDb::GetAllFields(TKSFields& aFieldList)
{
    // IFNULL keeps fields without a domain: NULL <> 3 is not true in SQL, so a bare comparison
    // would drop them. Domain 3 is left to GetTraitFields.
    Statement st = DBMain.Prepare(
        QStringLiteral("SELECT ID, Description, DataTypeID, FieldDomainID FROM Fields "
                       "WHERE IFNULL(FieldDomainID, 0) <> 3 ORDER BY ID"));
    while (st->Step() == FieldRow) {
        // Only ID, description, data type and domain are filled. Callers that need ranges, widths
        // or units have to use one of the full builders.
        auto f = std::make_unique<TKSField>();
        f->ID = st->Column_Int(0);
        f->Description = st->Column_Str(1);
        f->DataType = DataTypeOf(st->Column_Int64(2), f->ID);
        f->FieldDomainID = st->Column_Int(3);
        aFieldList.Add(std::move(f));
    }
}

void TmodDb::GetTraitFields(TKSFields& _fields)
{
    Statement st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, FieldName, Description FROM Fields WHERE FieldDomainID = 3 ORDER BY ID"));
    while (st->Step() == FieldRow) {
        // A light entry with just ID, name and description; data type and range keep their initial
        // values.
        auto f = std::make_unique<TKSField>();
        f->ID = st->Column_Int(0);
        f->FieldName = st->Column_Str(1);
        f->Description = st->Column_Str(2);
        _fields.Add(std::move(f));
    }
}

void TmodDb::GetStdFields(TOwnedList<TKSField>& stdFields, bool _isDutchVersion)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT FieldName, Description FROM Fields WHERE ID <= ?"));
    // The standard fields occupy the IDs up to MaxStandardFieldID. The Dutch version's list stops
    // one ID earlier and so leaves out the last of them.
    st->Bind_Int(1, _isDutchVersion ? MaxStandardFieldID - 1 : MaxStandardFieldID);
    while (st->Step() == FieldRow) {
        auto f = std::make_unique<TKSField>();
        f->FieldName = st->Column_Str(0);
        f->Description = st->Column_Str(1);
        stdFields.push_back(std::move(f));
    }
}

// Adds the header fields to whatever the list already holds. The rows come from
// ProfileFieldsStatement, and the filters then run before FullEntry, so a skipped row is neither
// built nor checked for its ranges.
void TmodDb::GetHeaderFields(const QString& _datasetIDs, bool _restrictedHeader, TKSFields& _fields,
                             bool _tempSelection, bool _exclLngLat, bool _excludeRemarks)
{
    const int profileID = MainWindowProfileID();
    Statement st = DBMain.Prepare(
        ProfileFieldsStatement(doHeaderData, _datasetIDs, _tempSelection, profileID, true));
    while (st->Step() == FieldRow) {
        const int id = st->Column_Int(0);
        const QString name = st->Column_Str(3).toUpper();
        // Profiles of several datasets often share fields. The first row wins, so the entry with
        // the lowest order, and then the lowest ID, decides whether the field is mandatory or
        // read-only. Fields that were in the list beforehand are kept as well.
        if (_fields.IndexByID(id) >= 0) continue;
        // The restriction to standard fields applies only while no profile is chosen; a chosen
        // profile says itself which fields belong.
        if (_restrictedHeader && profileID <= 0 && id > MaxStandardFieldID) continue;
        if (_exclLngLat && IsCoordinateField(name)) continue;
        if (_excludeRemarks && name == QLatin1String("REMARKS")) continue;
        _fields.Add(FullEntry(*st, false));
    }
}

// Reads one given profile, whatever is chosen in the main window, and only the entries that are
// marked to be shown.
void TmodDb::GetHeaderFields(int _profileID, TKSFields& _fields, bool _excludeLngLat)
{
    Statement st = DBMain.Prepare(
        FieldColumns(QStringLiteral("pd.Mandatory"), QStringLiteral("f.ReadOnly")) + FromProfile +
        QStringLiteral("WHERE f.FieldDomainID = 1 AND pd.ProfileID = ? AND pd.\"Show\" = 1") +
        ProfileOrder);
    st->Bind_Int(1, _profileID);
    while (st->Step() == FieldRow) {
        if (_excludeLngLat && IsCoordinateField(st->Column_Str(3))) continue;
        _fields.Add(FullEntry(*st, false));
    }
}

void TmodDb::GetSpeciesFields(int aProfileID, TKSFields& theFields)
{
    Statement st = DBMain.Prepare(
        FieldColumns(QStringLiteral("pd.Mandatory"), QStringLiteral("pd.ReadOnly")) + FromProfile +
        QStringLiteral("WHERE f.FieldDomainID = 2 AND pd.ProfileID = ? AND pd.\"Show\" = 1") +
        ProfileOrder);
    st->Bind_Int(1, aProfileID);
    while (st->Step() == FieldRow) theFields.Add(FullEntry(*st, false));
}

// Passes false for profileForDatasets: with a plain dataset list, the profiles of those datasets
// decide, even if another profile is chosen in the main window.
void TmodDb::GetSpeciesFields(const QString& aDatasetIDs, TKSFields& theFields, bool tempSelection)
{
    Statement st = DBMain.Prepare(ProfileFieldsStatement(doSpeciesData, aDatasetIDs, tempSelection,
                                                         MainWindowProfileID(), false));
    while (st->Step() == FieldRow) theFields.Add(FullEntry(*st, false));
}

// Builds the complete SQL text, with no parameters left for the caller to bind. The first case
// that fits decides where the fields come from: the chosen profile, the profiles behind the
// selection, those of the listed datasets, or the whole domain. Throws std::invalid_argument if an
// ID list that it needs is malformed.
QString TmodDb::ProfileFieldsStatement(TFieldDomain fieldDomain, const QString& datasetIDs,
                                       bool tempSelection, int profileID,
                                       bool profileForDatasets) const
{
    // The text ends in AND, so each use has to append a condition on pd.ProfileID.
    const QString fromEntries =
        FieldColumns(QStringLiteral("pd.Mandatory"), QStringLiteral("pd.ReadOnly")) + FromProfile +
        QStringLiteral("WHERE f.FieldDomainID = %1 AND ").arg(fieldDomain);
    const QString shown = QStringLiteral(" AND pd.\"Show\" = 1");
    const QString ofProfile =
        fromEntries + QStringLiteral("pd.ProfileID = %1").arg(profileID) + shown + ProfileOrder;
    // For the selection a chosen profile comes first, for header and species fields alike. Without
    // one, tempSelection takes the observation IDs from the main window, and otherwise they are
    // read from the table mem._plotobservations.
    if (IsSelectionText(datasetIDs)) {
        if (profileID > 0) return ofProfile;
        if (tempSelection)
            return fromEntries + QStringLiteral("pd.ProfileID IN ") +
                   ProfilesOfObservations(
                       CheckedIdList(FMainWindow.SelectedObservations().CommaStringIds())) +
                   shown + ProfileOrder;
        return fromEntries + QStringLiteral("pd.ProfileID IN ") + ProfilesOfSelection +
               ProfileOrder;
    }
    // With datasets "4,9" and profile 7 chosen, the header list (true) uses profile 7, while the
    // species list (false) goes on to the profiles of datasets 4 and 9.
    if (profileForDatasets && profileID > 0) return ofProfile;
    if (!datasetIDs.trimmed().isEmpty())
        return fromEntries +
               QStringLiteral("pd.ProfileID IN (SELECT ProfileID FROM Datasets WHERE ID IN (%1))")
                   .arg(CheckedIdList(datasetIDs)) +
               shown + ProfileOrder;
    // No datasets given: the whole domain from the catalogue, in ID order, with nothing mandatory
    // or read-only.
    return FieldColumns(QStringLiteral("0"), QStringLiteral("0")) + FromFields +
           QStringLiteral("WHERE f.FieldDomainID = %1 ORDER BY f.ID").arg(fieldDomain);
}

// ---------------------------------------------------------------- storing fields

qint64 TmodDb::StoreFieldRecord(TFieldDomain aFieldDomain, int aLookuptableID, int aUnitID,
                                int aFieldWidth, int aFieldDecimals, const QString& aFieldName,
                                const QString& aFieldType, const QString& aDescription,
                                TKSDataType aDataType, double& valMin, double& valMax,
                                QString& valIn, const QString& hint, int aFieldGroupID,
                                const QString& aMetadata)
{
    // Has to run before the binds, because the comparisons with the infinities below decide which
    // bound is stored as NULL.
    KSFields::NoRangeAsInfinite(valMin, valMax);
    Statement insert = DBMain.Prepare(QStringLiteral(
        "INSERT INTO Fields (FieldDomainID, LookupTableID, UnitID, FieldGroupID, FieldName, "
        "FieldType, Width, Decimals, Description, DataTypeID, ValMin, ValMax, ValIn, Hint, "
        "Metadata) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    insert->Bind_Int(1, aFieldDomain);
    BindNullable(*insert, 2, aLookuptableID);
    BindNullable(*insert, 3, aUnitID);
    BindNullable(*insert, 4, aFieldGroupID);
    insert->Bind_Str(5, aFieldName);
    insert->Bind_Str(6, aFieldType);
    insert->Bind_Int(7, aFieldWidth);
    insert->Bind_Int(8, aFieldDecimals);
    insert->Bind_Str(9, aDescription);
    insert->Bind_Int(10, aDataType);
    if (valMin == -Infinity)
        insert->Bind_Null(11);
    else
        insert->Bind_Double(11, valMin);
    if (valMax == Infinity)
        insert->Bind_Null(12);
    else
        insert->Bind_Double(12, valMax);
    sqlite::BindTextOrNull(*insert, 13, valIn);
    sqlite::BindTextOrNull(*insert, 14, hint);
    sqlite::BindTextOrNull(*insert, 15, aMetadata);
    try {
        insert->Step();
        // Read straight after the insert, since a later insert on the same connection would change
        // it.
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        // The catalogue holds a field of this domain, name and type letter already.
    }

    Statement find = DBMain.Prepare(
        QStringLiteral("SELECT ID, ValMin, ValMax, ValIn, Width FROM Fields "
                       "WHERE FieldDomainID = ? AND FieldName = ? AND FieldType = ?"));
    find->Bind_Int(1, aFieldDomain);
    find->Bind_Str(2, aFieldName);
    find->Bind_Str(3, aFieldType);
    qint64 id = -1;
    qint64 width = 0;
    while (find->Step() == FieldRow) {
        id = find->Column_Int64(0);
        // Handed back as they were given: infinite where the catalogue has no bound.
        valMin = LowerBound(*find, 1);
        valMax = UpperBound(*find, 2);
        KSFields::NoRangeAsInfinite(valMin, valMax);
        valIn = find->Column_Str(3);
        width = find->Column_Int64(4);
    }
    // A known field is only ever widened, so values stored earlier still fit: with 10 stored, a
    // request for 25 sets 25 and a request for 5 leaves 10.
    if (id != -1 && width < aFieldWidth) {
        Statement widen =
            DBMain.Prepare(QStringLiteral("UPDATE Fields SET Width = ? WHERE ID = ?"));
        widen->Bind_Int(1, aFieldWidth);
        widen->Bind_Int64(2, id);
        widen->Step();
    }
    return id;
}

// ---------------------------------------------------------------- profiles

void TmodDb::GetProfiles(TOwnedList<TProfile>& aProfileList)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM Profiles ORDER BY upper(Name), ID"));
    while (st->Step() == FieldRow)
        aProfileList.push_back(
            std::make_unique<TProfile>(TProfile{st->Column_Int(0), st->Column_Str(1)}));
}

// Ignores case, and returns -1 for an unknown name. StoreProfileRecord relies on it to find the
// profile whose name made its insert fail.
int TmodDb::GetProfileID(const QString& _profileName)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT ID FROM Profiles WHERE lower(Name) = lower(?)"));
    st->Bind_Str(1, _profileName);
    int id = -1;
    while (st->Step() == FieldRow) id = st->Column_Int(0);
    return id;
}

// Returns -1 if the dataset does not exist. A dataset without a profile has NULL there, which
// reads as 0, so callers should test for greater than 0.
int TmodDb::GetProfileID(int _datasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("SELECT ProfileID FROM Datasets WHERE ID = ?"));
    st->Bind_Int(1, _datasetID);
    int id = -1;
    while (st->Step() == FieldRow) id = st->Column_Int(0);
    return id;
}

void TmodDb::GetProfileData(int _profileID, TOwnedList<TProfileData>& _profileDataList)
{
    // Unlike the field lists this one includes hidden entries, as Show is returned and not
    // filtered on. The left join also keeps an entry whose field is not in the catalogue; its name
    // and description are then empty.
    Statement st = DBMain.Prepare(
        QStringLiteral(
            "SELECT pd.ID, f.FieldDomainID, pd.FieldID, f.FieldName, f.Description, pd.\"Show\", "
            "pd.Mandatory, pd.ReadOnly FROM ProfileData pd LEFT JOIN Fields f ON f.ID = pd.FieldID "
            "WHERE pd.ProfileID = ?") +
        ProfileOrder);
    st->Bind_Int(1, _profileID);
    while (st->Step() == FieldRow) {
        auto d = std::make_unique<TProfileData>();
        d->ID = st->Column_Int(0);
        const int domain = st->Column_Int(1);
        // A number outside the enum becomes doNone instead of being cast, so one odd row does not
        // stop the profile from loading.
        d->FieldDomain =
            domain >= doNone && domain <= doTraitData ? static_cast<TFieldDomain>(domain) : doNone;
        d->FieldID = st->Column_Int(2);
        d->FieldName = st->Column_Str(3);
        d->Description = st->Column_Str(4);
        d->Show = st->Column_Int(5) == 1;
        d->Mandatory = st->Column_Int(6) == 1;
        d->ReadOnly = st->Column_Int(7) == 1;
        _profileDataList.push_back(std::move(d));
    }
}

// New means without entries, so a profile that is already in Profiles still counts as new until
// its first entry is stored.
bool TmodDb::IsNewProfile(int _profileID)
{
    return !RowExists(DBMain,
                      QStringLiteral("SELECT 1 FROM ProfileData WHERE ProfileID = ? LIMIT 1"),
                      _profileID);
}

int TmodDb::GetMaxProfileID()
{
    // MAX over no rows is NULL, which IFNULL turns into 0. The figure covers profiles that have
    // entries; one without any is not counted.
    Statement st =
        DBMain.Prepare(QStringLiteral("SELECT IFNULL(MAX(ProfileID), 0) FROM ProfileData"));
    return st->Step() == FieldRow ? st->Column_Int(0) : 0;
}

// Returns the ID of the new profile, or that of the existing one if the insert is refused, so
// storing the same name twice gives the same ID.
qint64 TmodDb::StoreProfileRecord(const QString& _dataset)
{
    Statement insert = DBMain.Prepare(QStringLiteral("INSERT INTO Profiles (Name) VALUES (?)"));
    insert->Bind_Str(1, _dataset);
    try {
        insert->Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        // A profile of that name exists.
    }
    return GetProfileID(_dataset);
}

void TmodDb::UpdateProfileRecord(int aProfileID, const QString& aProfileName)
{
    Statement st = DBMain.Prepare(QStringLiteral("UPDATE Profiles SET Name = ? WHERE ID = ?"));
    st->Bind_Str(1, aProfileName);
    st->Bind_Int(2, aProfileID);
    st->Step();
    // SQLite counts a matched row as changed even if the name stays the same, so 0 can only mean
    // that no row has this ID.
    if (DBMain.Changes() == 0)
        throw std::invalid_argument(
            QStringLiteral("Profile %1 does not exist").arg(aProfileID).toStdString());
}

bool TmodDb::DeleteProfile(int aProfileID)
{
    try {
        // Enforcement removes the profile's entries and refuses a profile that a dataset uses.
        sqlite::ForeignKeysGuard foreignKeys(DBMain);
        // Declared after the guard and therefore destroyed before it, so the statement is finished
        // by the time the guard ends.
        Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM Profiles WHERE ID = ?"));
        st->Bind_Int(1, aProfileID);
        st->Step();
        // SQLite does not count rows removed by a foreign key action here, so the number reflects
        // the profile itself and not its entries.
        return DBMain.Changes() > 0;
    } catch (const std::exception&) {
        // A refused delete and an unknown ID give the same answer, false.
        return false;
    }
}

// Adds a field to a profile and returns the ID of the entry. Returns -1 if the profile or the
// field does not exist, checked up front so that it holds whether or not foreign keys are
// enforced.
int TmodDb::StoreProfileDataRecord(int aProfileID, int aFieldID, int aOrder, bool aShow,
                                   bool aMandatory, bool aReadonly)
{
    if (!RowExists(DBMain, QStringLiteral("SELECT 1 FROM Profiles WHERE ID = ?"), aProfileID) ||
        !RowExists(DBMain, QStringLiteral("SELECT 1 FROM Fields WHERE ID = ?"), aFieldID))
        return -1;
    int order = aOrder;
    // Orders 1, 2 and 7 give 8, as gaps are not filled; a profile without entries starts at 1.
    if (aOrder == EndOfProfile) {
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT IFNULL(MAX(\"Order\"), 0) + 1 FROM ProfileData WHERE ProfileID = ?"));
        st->Bind_Int(1, aProfileID);
        order = st->Step() == FieldRow ? st->Column_Int(0) : 1;
    }
    Statement insert = DBMain.Prepare(QStringLiteral(
        "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\", Mandatory, ReadOnly) "
        "VALUES (?, ?, ?, ?, ?, ?)"));
    insert->Bind_Int(1, aProfileID);
    insert->Bind_Int(2, aFieldID);
    insert->Bind_Int(3, order);
    insert->Bind_Int(4, aShow ? 1 : 0);
    insert->Bind_Int(5, aMandatory ? 1 : 0);
    insert->Bind_Int(6, aReadonly ? 1 : 0);
    try {
        insert->Step();
        return static_cast<int>(DBMain.LastInsertRowID());
    } catch (const ESQLite3Error&) {
        // Refused, as a second entry of the field in the profile: the entry that is there.
    }
    // The entry found keeps its own order and flags; the arguments of this call are not written to
    // it. UpdateProfileDataRecord is the way to change them.
    Statement find = DBMain.Prepare(
        QStringLiteral("SELECT ID FROM ProfileData WHERE ProfileID = ? AND FieldID = ?"));
    find->Bind_Int(1, aProfileID);
    find->Bind_Int(2, aFieldID);
    int id = -1;
    while (find->Step() == FieldRow) id = find->Column_Int(0);
    return id;
}

// Rewrites all columns of one entry, so the caller has to pass the unchanged values too. An
// unknown profile, field or entry throws std::invalid_argument.
void TmodDb::UpdateProfileDataRecord(int profileDataID, int profileID, int fieldID, int order,
                                     bool show, bool mandatory, bool readonly)
{
    // A profile ID of -1 means that the entry belongs to no profile: it is deleted, and only
    // developers see a warning. This has to come before the existence check, which would throw for
    // -1.
    if (profileID == -1) {
        if (GeneralFunctions::IsDeveloper())
            GeneralFunctions::ShowWarning(QStringLiteral("ProfileID = -1"));
        DeleteProfileDataRecord(profileDataID);
        return;
    }
    if (!RowExists(DBMain, QStringLiteral("SELECT 1 FROM Profiles WHERE ID = ?"), profileID))
        throw std::invalid_argument(
            QStringLiteral("Profile %1 does not exist").arg(profileID).toStdString());
    if (!RowExists(DBMain, QStringLiteral("SELECT 1 FROM Fields WHERE ID = ?"), fieldID))
        throw std::invalid_argument(
            QStringLiteral("Field %1 does not exist").arg(fieldID).toStdString());
    Statement st = DBMain.Prepare(QStringLiteral(
        "UPDATE ProfileData SET ProfileID = ?, FieldID = ?, \"Order\" = ?, \"Show\" = ?, "
        "Mandatory = ?, ReadOnly = ? WHERE ID = ?"));
    st->Bind_Int(1, profileID);
    st->Bind_Int(2, fieldID);
    st->Bind_Int(3, order);
    st->Bind_Int(4, show ? 1 : 0);
    st->Bind_Int(5, mandatory ? 1 : 0);
    st->Bind_Int(6, readonly ? 1 : 0);
    st->Bind_Int(7, profileDataID);
    st->Step();
    // Zero changes means that no entry has this ID, since a row rewritten with equal values still
    // counts.
    if (DBMain.Changes() == 0)
        throw std::invalid_argument(
            QStringLiteral("Profile entry %1 does not exist").arg(profileDataID).toStdString());
}

// Empties a profile but leaves its row in Profiles, after which IsNewProfile reports it as new
// again.
void TmodDb::DeleteProfileData(int _profileID)
{
    Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM ProfileData WHERE ProfileID = ?"));
    st->Bind_Int(1, _profileID);
    st->Step();
}

// An ID without an entry deletes nothing and raises no error, so UpdateProfileDataRecord can call
// it without checking first.
void TmodDb::DeleteProfileDataRecord(int profileDataID)
{
    Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM ProfileData WHERE ID = ?"));
    st->Bind_Int(1, profileDataID);
    st->Step();
}
