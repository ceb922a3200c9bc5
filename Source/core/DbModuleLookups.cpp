// Lookup tables and items, cover scales and codes, vegetation layers, aspects, the distinct
// values of header fields, and the pick lists that turn ids into captions.
#include <QRegularExpression>
#include <climits>
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "KSFields.h"
#include "PickLists.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

// Step gives this value as long as a row is ready, so the loops below end at the first other
// result.
constexpr int LookupRow = TDISQLite3Statement::StepRow;

// Guards the names that GetPickLists writes into its SQL. The name must begin with a letter or
// underscore and go on with letters, digits or underscores: "v_Pickup_Authors" passes, while
// "2nd", "my table" and the empty text fail.
bool IsPlainIdentifier(const QString& name)
{
    // Static, so the pattern is built at the first call and shared by the later ones.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Cuts the first occurrence of part out of a copy of text, wherever it stands and whatever its
// case. "v_pickup_Authors" without "v_Pickup_" becomes "Authors"; a text without the part comes
// back unchanged.
QString RemoveFirst(const QString& text, const QString& part)
{
    QString s = text;
    const qsizetype at = s.indexOf(part, 0, Qt::CaseInsensitive);
    if (at >= 0) s.remove(at, part.size());
    return s;
}

// Adds one entry at the end of the list. With withObject false the entry has a caption but its
// Object stays unset, which is how plain values without an id are listed; code that reads such a
// list must not count on Object.
void AddCaption(TCaptionList<TIdName>& list, const QString& caption, int id = 0,
                bool withObject = true)
{
    TCaptionItem<TIdName> item;
    item.Caption = caption;
    if (withObject) {
        item.Object = std::make_unique<TIdName>();
        item.Object->ID = id;
        item.Object->Name = caption;
    }
    list.push_back(std::move(item));
}

// The ids of a comma-separated id list; anything but integers is refused.
std::vector<qint64> ParseIdList(const QString& text)
{
    // Blank text is an empty list and not an error, because GetFieldValues takes an empty list to
    // mean that the datasets are not restricted.
    if (text.trimmed().isEmpty()) return {};
    auto ids = sqlite::ParseIdList(text);
    // The helper reports bad text by an empty result; here it becomes an exception that names the
    // text.
    if (!ids)
        throw std::invalid_argument(QStringLiteral("Invalid id list '%1'").arg(text).toStdString());
    return *ids;
}

}  // namespace

// ---------------------------------------------------------------- pick lists

void TmodDb::GetPickList(int aLookuptableID, TPickList& thePickList)
{
    // Added before the query runs, so this entry heads the list whatever the sort order, and is
    // there even when the lookup table has no items. Its id is the largest int.
    thePickList.Add(std::make_unique<TPickItem>(INT_MAX, QStringLiteral("<NULL>")));
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, Description1, Description2, Description3, Description4 FROM LookupData "
        "WHERE LookupTableID = ? ORDER BY Description1"));
    st->Bind_Int(1, aLookuptableID);
    while (st->Step() == LookupRow) {
        // The caption starts with the first description, and the other three follow after a space
        // when they are filled. "Smith", "", "1998", "" gives "Smith 1998", without a double space
        // for the gap.
        QString caption = st->Column_Str(1);
        for (int c = 2; c <= 4; ++c) {
            const QString d = st->Column_Str(c);
            if (!d.isEmpty()) caption += QLatin1Char(' ') + d;
        }
        thePickList.Add(std::make_unique<TPickItem>(st->Column_Int(0), caption));
    }
}

// Works in three passes: check the names, read the lists, hand them over. The lists come in the
// order of _pickListArray. A name with "Deputy" or "Associated" in it shares the source of the
// plain name: "v_Pickup_DeputyAuthors" is read from v_Pickup_Authors.
void TmodDb::GetPickLists(TPickLists& _pickLists, const QStringList& _pickListArray,
                          TDISQLite3Database& _db)
{
    // The sources are written into the statements: each must be a table or view of _db, and
    // all are checked before any list is added.
    QStringList sources;
    for (const QString& name : _pickListArray) {
        const QString source =
            RemoveFirst(RemoveFirst(name, QStringLiteral("Deputy")), QStringLiteral("Associated"));
        if (!IsPlainIdentifier(source) ||
            (!sqlite::SchemaObjectExists(_db, QStringLiteral("table"), source) &&
             !sqlite::SchemaObjectExists(_db, QStringLiteral("view"), source)))
            throw std::invalid_argument(
                QStringLiteral("Unknown table name '%1'").arg(source).toStdString());
        sources << source;
    }
    // The lists are gathered here first, so that a query that fails halfway leaves _pickLists as
    // it was.
    TOwnedList<TPickList> lists;
    for (int i = 0; i < sources.size(); ++i) {
        auto list = std::make_unique<TPickList>(true);
        // The name comes from the requested name and not from the source, so that lists with a
        // shared source stay apart: "v_Pickup_DeputyAuthors" is named "DeputyAuthors" although its
        // rows are those of v_Pickup_Authors.
        list->Name = RemoveFirst(_pickListArray[i], QStringLiteral("v_Pickup_"));
        // SQL has no parameters for table names, hence the checked and quoted name in the text.
        // ORDER BY 2 sorts on the second column, the name.
        auto st = _db.Prepare(QStringLiteral("SELECT id, name FROM %1 ORDER BY 2")
                                  .arg(sqlite::QuoteIdentifier(sources[i])));
        while (st->Step() == LookupRow)
            list->Add(std::make_unique<TPickItem>(st->Column_Int(0), st->Column_Str(1)));
        lists.push_back(std::move(list));
    }
    for (auto& list : lists) _pickLists.Add(std::move(list));
}

// ---------------------------------------------------------------- lookup tables and items

void TmodDb::GetLookupTables(TCaptionList<TIdName>& _list)
{
    auto st =
        DBMain.Prepare(QStringLiteral("SELECT ID, Description FROM LookupTables ORDER BY ID"));
    while (st->Step() == LookupRow) AddCaption(_list, st->Column_Str(1), st->Column_Int(0));
}

QString TmodDb::GetLookupTableName(int _lookupTableID)
{
    auto st = DBMain.Prepare(QStringLiteral("SELECT Description FROM LookupTables WHERE ID = ?"));
    st->Bind_Int(1, _lookupTableID);
    // Stays in place when no table has the id, so the caller always gets a text to show.
    QString name = QStringLiteral("???");
    while (st->Step() == LookupRow) name = st->Column_Str(0);
    return name;
}

// Tells two cases apart: -1 when the field does not exist, 0 when it exists but has no lookup
// table. Test for a value above 0 before using the result as a table id.
int TmodDb::GetLookupTableID(int aFieldID)
{
    auto st = DBMain.Prepare(QStringLiteral("SELECT LookupTableID FROM Fields WHERE ID = ?"));
    st->Bind_Int(1, aFieldID);
    int id = -1;
    while (st->Step() == LookupRow) id = st->Column_IsNull(0) ? 0 : st->Column_Int(0);
    return id;
}

// Same results as the overload by id. The binary collation makes the case of the name count,
// whatever collation the column itself was declared with.
int TmodDb::GetLookupTableID(const QString& aFieldName)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT LookupTableID FROM Fields WHERE FieldName = ? COLLATE BINARY"));
    st->Bind_Str(1, aFieldName);
    int id = -1;
    while (st->Step() == LookupRow) id = st->Column_IsNull(0) ? 0 : st->Column_Int(0);
    return id;
}

// Adds to _items without clearing it first. The items are sorted by code, not by the caption that
// is shown.
void TmodDb::GetLookupData(int _lookupTableID, TOwnedList<TIdName>& _items)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, Description1, Description2 FROM LookupData WHERE LookupTableID = ? "
        "ORDER BY Code, Description1, Description2"));
    st->Bind_Int(1, _lookupTableID);
    while (st->Step() == LookupRow) {
        auto item = std::make_unique<TIdName>();
        item->ID = st->Column_Int(0);
        item->Name = st->Column_Str(1);
        const QString second = st->Column_Str(2);
        // The comma is added together with a filled second description: "Forest" and "wet" give
        // "Forest, wet", and "Forest" alone stays "Forest".
        if (!second.isEmpty()) item->Name += QStringLiteral(", ") + second;
        _items.push_back(std::move(item));
    }
}

// Gives the lookup item of the current header value: -1 when the field has no current row, 0 when
// the row holds no lookup item. Rows marked as replaced are skipped.
qint64 TmodDb::GetLookupDataID(qint64 _plotObservationID, int _fieldID)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT LookupDataID FROM PlotObservationHeaderData WHERE PlotObservationID = ? AND "
        "FieldID = ? AND Deleted IS NULL"));
    st->Bind_Int64(1, _plotObservationID);
    st->Bind_Int(2, _fieldID);
    qint64 id = -1;
    while (st->Step() == LookupRow) id = st->Column_IsNull(0) ? 0 : st->Column_Int64(0);
    return id;
}

// For callers that do not need the stored code back; the search is that of the next overload.
qint64 TmodDb::GetLookupDataID(qint64 _lookupTableID, const QString& _code)
{
    QString code;
    return GetLookupDataID(_lookupTableID, _code, code);
}

// Finds an item by its code or by its first description. _code receives the stored code, so a
// caller that came with a description learns the code that goes with it. Without a match the
// result is -1 and _code keeps its value.
qint64 TmodDb::GetLookupDataID(qint64 _lookupTableID, const QString& _description, QString& _code)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT ID, Code FROM LookupData WHERE LookupTableID = ?1 AND (Code = ?2 OR "
                       "Description1 = ?2)"));
    st->Bind_Int64(1, _lookupTableID);
    // One binding serves both comparisons, since ?2 stands twice in the statement.
    st->Bind_Str(2, _description);
    qint64 id = -1;
    while (st->Step() == LookupRow) {
        id = st->Column_Int64(0);
        _code = st->Column_Str(1);
    }
    return id;
}

// Insert first, look up afterwards: when the insert is refused, the id of the row with the same
// file name is returned, so the call can be repeated for one file. The result is -1 when that
// search finds nothing either.
qint64 TmodDb::StoreLookupTableRecord(const QString& _filename, const QString& _description)
{
    // Both the insert and the search use the lower-case name, so "Syntaxa.DBF" and "syntaxa.dbf"
    // are one table.
    const QString fileName = _filename.toLower();
    QString description = _description;
    // In a Dutch database these two files get a fixed description, whatever the caller passes.
    if (FIsDutchDb) {
        if (fileName == QLatin1String("syntaxa.dbf"))
            description = QStringLiteral("Valdoryn-syntaxa");
        else if (fileName == QLatin1String("ksschaal.dbf"))
            description = QStringLiteral("Opnamenschalen");
    }
    try {
        auto st = DBMain.Prepare(
            QStringLiteral("INSERT INTO LookupTables (FileName, Description) VALUES (?, ?)"));
        st->Bind_Str(1, fileName);
        st->Bind_Str(2, GeneralFunctions::CapitalizeFirst(description));
        st->Step();
        // Must be read straight after the insert: a later insert on the same connection would
        // change it.
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        // The search goes by file name alone. A row that was there already keeps its own
        // description, and the one passed in is dropped.
        auto st = DBMain.Prepare(QStringLiteral("SELECT ID FROM LookupTables WHERE FileName = ?"));
        st->Bind_Str(1, fileName);
        qint64 id = -1;
        while (st->Step() == LookupRow) id = st->Column_Int64(0);
        return id;
    }
}

// The sign of the result tells what happened. A new item gives its id; an item that was there
// already gives its id negated, so a known item 57 comes back as -57. Take the absolute value
// before using such a result as an id.
qint64 TmodDb::StoreLookupDataRecord(int aLookuptableID, const QString& aCode,
                                     TDescriptions& aDescriptions, const QString& uri)
{
    // Checked first, because the code below reads elements 0 to 3 without a further test.
    if (aDescriptions.size() < 4)
        throw std::out_of_range(QStringLiteral("A lookup item needs four descriptions, not %1")
                                    .arg(aDescriptions.size())
                                    .toStdString());
    if (aDescriptions[0].trimmed().isEmpty()) aDescriptions[0] = QStringLiteral("???");
    try {
        auto st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO LookupData (LookupTableID, Code, Uri, Description1, Description2, "
            "Description3, Description4) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        st->Bind_Int(1, aLookuptableID);
        st->Bind_Str(2, aCode);
        sqlite::BindTextOrNull(*st, 3, uri);
        // The first three parameters are taken, so descriptions 0 to 3 go to parameters 4 to 7.
        for (int i = 0; i < 4; ++i) st->Bind_Str(4 + i, aDescriptions[i]);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        // An item counts as the same when table, code and all four descriptions agree. The uri is
        // left out of the comparison, and the stored one is not changed.
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ID FROM LookupData WHERE LookupTableID = ? AND Code = ? AND "
            "Description1 = ? AND Description2 = ? AND Description3 = ? AND Description4 = ?"));
        st->Bind_Int(1, aLookuptableID);
        st->Bind_Str(2, aCode);
        for (int i = 0; i < 4; ++i) st->Bind_Str(3 + i, aDescriptions[i]);
        qint64 id = -1;
        while (st->Step() == LookupRow) id = -st->Column_Int64(0);
        return id;
    }
}

// Never overwrites: when the insert is refused, the stored row stays as it is, and the caller gets
// no result that would tell the two cases apart.
void TmodDb::StoreLookupCaptionRecord(int aLookuptableID, int aColumnNo, const QString& aCaption)
{
    try {
        auto st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO LookupCaptions (LookupTableID, ColumnNo, Caption) VALUES (?, ?, ?)"));
        st->Bind_Int(1, aLookuptableID);
        st->Bind_Int(2, aColumnNo);
        st->Bind_Str(3, aCaption);
        st->Step();
    } catch (const ESQLite3Error&) {
        // The column has its caption already.
    }
}

// ---------------------------------------------------------------- cover scales and codes

void TmodDb::GetCoverScales(TCaptionList<TIdName>& aList)
{
    // Cover scales are items of one lookup table, so the ids listed here are LookupData ids, the
    // same that GetCoverValues and GetCoverCodeID expect for a scale. Sorting on upper() keeps
    // capitals and small letters together.
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT ID, Description1 FROM LookupData WHERE LookupTableID = ? ORDER BY "
                       "upper(Description1)"));
    st->Bind_Int(1, CoverScaleLookupTableID());
    while (st->Step() == LookupRow) AddCaption(aList, st->Column_Str(1), st->Column_Int(0));
}

// Adds the codes of one scale to the list, lowest mean cover first, without clearing what is
// there.
void TmodDb::GetCoverValues(int _lookupDataID, TOwnedList<TCoverValue>& _coverValues)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT cc.ID, ld.Code, ld.Description1, cc.Code, cc.Percentage_mean FROM CoverCodes cc "
        "JOIN LookupData ld ON ld.ID = cc.LookupDataID WHERE cc.LookupDataID = ? "
        "ORDER BY cc.Percentage_mean"));
    st->Bind_Int(1, _lookupDataID);
    while (st->Step() == LookupRow) {
        auto value = std::make_unique<TCoverValue>();
        // This is the id of the CoverCodes row and not that of the scale, which the caller already
        // has in _lookupDataID.
        value->ScaleID = st->Column_Int(0);
        value->ScaleCode = st->Column_Str(1);
        value->ScaleName = st->Column_Str(2);
        value->CoverCode = st->Column_Str(3);
        value->CoverPercentage = st->Column_Double(4);
        _coverValues.push_back(std::move(value));
    }
}

// Finds the codes by the name of the scale; the lookup table id plays no part. Unlike the overload
// above it empties the list first. The ids in the list are those of the cover codes.
void TmodDb::GetCoverValues(int /*aLookuptableID*/, const QString& aMethod,
                            TCaptionList<TIdName>& aList)
{
    aList.clear();
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT cc.ID, cc.Code FROM CoverCodes cc JOIN LookupData ld ON ld.ID = cc.LookupDataID "
        "WHERE ld.Description1 = ? ORDER BY cc.Percentage_mean"));
    st->Bind_Str(1, aMethod);
    while (st->Step() == LookupRow) AddCaption(aList, st->Column_Str(1), st->Column_Int(0));
}

// Takes the code of the scale, not its name or id, and needs the join to get from there to the
// cover codes. -1 means that the pair was not found.
int TmodDb::GetCoverCodeID(const QString& _coverScale, const QString& _coverCode)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT cc.ID FROM CoverCodes cc JOIN LookupData ld ON ld.ID = cc.LookupDataID "
        "WHERE ld.Code = ? AND cc.Code = ?"));
    st->Bind_Str(1, _coverScale);
    st->Bind_Str(2, _coverCode);
    int id = -1;
    while (st->Step() == LookupRow) id = st->Column_Int(0);
    return id;
}

// The scale id is a LookupData id, which CoverCodes holds itself, so no join is needed.
int TmodDb::GetCoverCodeID(int _coverScaleID, const QString& _coverCode)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT ID FROM CoverCodes WHERE LookupDataID = ? AND Code = ?"));
    st->Bind_Int(1, _coverScaleID);
    st->Bind_Str(2, _coverCode);
    int id = -1;
    while (st->Step() == LookupRow) id = st->Column_Int(0);
    return id;
}

// Returns the id of the new code, or that of the existing one when the insert is refused. In the
// second case the percentages already stored stay as they are; UpdateCoverValues is the way to
// change them.
qint64 TmodDb::StoreCoverCodeRecord(int aCoverScaleID, const QString& aCode, double aMean,
                                    double aMin, double aMax, const QString& uri)
{
    try {
        auto st = DBMain.Prepare(QStringLiteral(
            "INSERT INTO CoverCodes (LookupDataID, Code, Uri, Percentage_mean, Percentage_min, "
            "Percentage_max) VALUES (?, ?, ?, ?, ?, ?)"));
        st->Bind_Int(1, aCoverScaleID);
        st->Bind_Str(2, aCode);
        sqlite::BindTextOrNull(*st, 3, uri);
        st->Bind_Double(4, aMean);
        st->Bind_Double(5, aMin);
        st->Bind_Double(6, aMax);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        return GetCoverCodeID(aCoverScaleID, aCode);
    }
}

// _id is the id of a cover code, not of a scale. An id that does not exist changes nothing and
// raises nothing.
void TmodDb::UpdateCoverValues(int _id, double _mean, double _min, double _max)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "UPDATE CoverCodes SET Percentage_mean = ?, Percentage_min = ?, Percentage_max = ? "
        "WHERE ID = ?"));
    st->Bind_Double(1, _mean);
    st->Bind_Double(2, _min);
    st->Bind_Double(3, _max);
    st->Bind_Int(4, _id);
    st->Step();
}

// Writes to the coverscales table, so the id returned is not a LookupData id and cannot stand for
// a scale in GetCoverValues or GetCoverCodeID.
qint64 TmodDb::StoreCoverScaleRecord(const QString& aName)
{
    try {
        auto st = DBMain.Prepare(QStringLiteral("INSERT INTO coverscales (Name) VALUES (?)"));
        st->Bind_Str(1, aName);
        st->Step();
        return DBMain.LastInsertRowID();
    } catch (const ESQLite3Error&) {
        // Here the case of the name counts: when no stored name is exactly equal, the result is
        // -1.
        auto st = DBMain.Prepare(
            QStringLiteral("SELECT ID FROM coverscales WHERE Name = ? COLLATE BINARY"));
        st->Bind_Str(1, aName);
        qint64 id = -1;
        while (st->Step() == LookupRow) id = st->Column_Int64(0);
        return id;
    }
}

// ---------------------------------------------------------------- layers, aspects, values

void TmodDb::GetVegetationLayers(TCaptionList<TIdName>& aList)
{
    auto st = DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM VegetationLayers ORDER BY ID"));
    while (st->Step() == LookupRow) AddCaption(aList, st->Column_Str(1), st->Column_Int(0));
}

// Accepts a layer as a number, an abbreviation or a name. _layer is also an output: after a search
// by text it holds the full name, while an empty text or a number is left as it was. -1 means that
// no layer fits.
int TmodDb::GetLayerID(QString& _layer)
{
    if (_layer.isEmpty()) return 0;
    bool isNumber = false;
    const int number = _layer.toInt(&isNumber);
    // The number itself is the id when it lies from 0 to 10, without a look in the table: "7"
    // gives 7, "12" and "-1" both give -1.
    if (isNumber) return number >= 0 && number <= 10 ? number : -1;
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT ID, Name FROM VegetationLayers WHERE lower(Abbreviation) = lower(?1) OR "
        "lower(Name) = lower(?1)"));
    st->Bind_Str(1, _layer);
    int id = -1;
    QString name;
    while (st->Step() == LookupRow) {
        id = st->Column_Int(0);
        name = st->Column_Str(1);
    }
    // Without a match name is still empty, so the caller's text is wiped together with the result
    // -1. Keep a copy when the text is needed for a message.
    _layer = name;
    return id;
}

void TmodDb::GetAspects(TCaptionList<TIdName>& aList)
{
    // The aspects live in the administration database, which is opened for this call and closed
    // again on both ways out.
    OpenAdmin(true);
    try {
        // Declared inside the try block, so the statement is gone before CloseAdmin runs, after
        // success and after an error.
        auto st = DBAdmin.Prepare(QStringLiteral("SELECT * FROM aspects"));
        while (st->Step() == LookupRow) AddCaption(aList, st->Column_Str(0), 0, false);
    } catch (...) {
        CloseAdmin();
        throw;
    }
    CloseAdmin();
}

// Puts together one SELECT that yields the distinct values under the alias v, then adds them as
// captions without ids. What it reads depends on two things: whether the field has a lookup table,
// and whether datasets are given. Only values in use are listed, except for a lookup field without
// datasets, which lists all items of its table.
void TmodDb::GetFieldValues(const QString& aDataSetsIDs, int aFieldID, bool IsLookupTable,
                            TKSDataType aDataType, TCaptionList<TIdName>& aValueList)
{
    const std::vector<qint64> datasets = ParseIdList(aDataSetsIDs);
    // The ids have been parsed to integers, so they can stand in the text. The alias p exists only
    // in statements that contain fromCurrentValues.
    const QString inDatasets =
        datasets.empty() ? QString()
                         : QStringLiteral(" AND p.DatasetID IN (%1)").arg(sqlite::IdList(datasets));
    const QString fromCurrentValues = QStringLiteral(
        " FROM PlotObservationHeaderData h JOIN PlotObservations po ON po.ID = h.PlotObservationID"
        " JOIN Plots p ON p.ID = po.PlotID");
    // Both marks count: a replaced value is left out, and so is a current value of a deleted plot
    // observation.
    const QString whereCurrent =
        QStringLiteral(" WHERE h.FieldID = ?1 AND h.Deleted IS NULL AND po.Deleted IS NULL");
    QString sql;
    if (IsLookupTable) {
        if (!datasets.empty())
            sql = QStringLiteral("SELECT DISTINCT ld.Description1 AS v") + fromCurrentValues +
                  QStringLiteral(" JOIN LookupData ld ON ld.ID = h.LookupDataID") + whereCurrent +
                  inDatasets;
        else
            sql = QStringLiteral(
                      "SELECT DISTINCT Description1 AS v FROM LookupData WHERE LookupTableID = %1")
                      .arg(GetLookupTableID(aFieldID));
    } else {
        // The type decides the column. A date is kept as a number in ValueFloat, so its caption is
        // that number as text and not a calendar date.
        QString column;
        switch (aDataType) {
            case dtText:
            case dtBoolean:
                column = QStringLiteral("ValueString");
                break;
            case dtInteger:
                column = QStringLiteral("ValueInteger");
                break;
            case dtReal:
            case dtDate:
                column = QStringLiteral("ValueFloat");
                break;
            case dtNumeric:
                return;  // such fields hold no stored values
        }
        sql = QStringLiteral("SELECT DISTINCT h.%1 AS v").arg(column) + fromCurrentValues +
              whereCurrent + QStringLiteral(" AND h.%1 IS NOT NULL").arg(column) + inDatasets;
    }
    // The shared alias lets one ORDER BY serve all forms of the statement. NOCASE affects texts;
    // numbers keep their numeric order.
    auto st = DBMain.Prepare(sql + QStringLiteral(" ORDER BY v COLLATE NOCASE"));
    // The statement that lists a whole lookup table has its table id in the text and no ?1, so
    // there is nothing to bind in that case.
    if (st->Bind_ParameterCount() > 0) st->Bind_Int(1, aFieldID);
    while (st->Step() == LookupRow) AddCaption(aValueList, st->Column_Str(0), 0, false);
}
