/*
 * Creates, opens, fills and closes a folder of dBase tables with plots, their remarks and species
 * lists. The field layouts are gathered in memory first, CreateTable turns a layout into a file,
 * and Open then makes the tables ready for PutField, which ends in SetField. Habita leads: records
 * appended to Remarks and Admin take RELEVE_NR from its current record, so that number must be set
 * before they are. FDatabaseName, IsDutchDb and IncludeAdminTable decide which files are created,
 * opened and closed, and must not change between those calls. The species list methods open and
 * close their own table.
 */
#include "DbfModule.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "Reridure2Format.h"
#include "platform/dbf/DbfError.h"
#include "platform/dbf/FileNames.h"

namespace {

constexpr const char* PlaceholderLetterCode = "XXXXXXX";

// The errors thrown here carry their text as UTF-8, which fromStdString reads back, so a folder
// name with accents reaches the warning intact. A DbfError holds its text as a QString already.
QString MessageOf(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const dbf::DbfError*>(&e)) return d->Message();
    return QString::fromStdString(e.what());
}

// The letters that replace a character of a letter code that is taken, in the order tried.
const QString Replacements = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

// A code with the character at position pos replaced by the first replacement that gives a
// code the list does not hold; throws when every replacement is taken.
QString FreeVariant(const QString& code, qsizetype pos, const QSet<QString>& taken,
                    const QString& prefix, const QString& name)
{
    // Only the character at pos varies, so pos must lie inside the code; callers pad short codes
    // first. The prefix takes part in the comparison but not in the result: with prefix CARE and
    // NIG taken as CARENIG, the first try is CARENIA and NIA is returned.
    QString variant = code;
    for (QChar c : Replacements) {
        variant[pos] = c;
        if (!taken.contains((prefix + variant).toUpper())) return variant;
    }
    throw std::runtime_error(QStringLiteral("No free letter code for %1").arg(name).toStdString());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

TModDbf::TModDbf(TmodDb* db) : FDb(db)
{
    DataModuleCreate();
}

TModDbf::~TModDbf()
{
    DataModuleDestroy();
}

// Lookup gets no file name here because CreateLookupTable names it for each call. No layout is
// filled either, so AddFields has to run before CreateDatabase.
void TModDbf::DataModuleCreate()
{
    Habita.SetFileName(Reridure2Format::HabitaFile);
    Species.SetFileName(Reridure2Format::SpeciesFile);
    Abund.SetFileName(Reridure2Format::AbundFile);
    Admin.SetFileName(Reridure2Format::AdminFile);
    Remarks.SetFileName(Reridure2Format::RemarksFile);
    KsWin.SetFileName(Reridure2Format::KsWinFile);
    Corvane.SetFileName(Reridure2Format::CorvaneFile);
    IncludeAdminTable = false;
    LengthAbbreviatedTaxonName = Reridure2Format::AbbreviatedNameWidth;
    OemTranslate = false;
    IsDutchDb = false;
}

void TModDbf::DataModuleDestroy()
{
    try {
        // Close covers the plot tables only, and some of them only when their flag is set. The
        // loop below therefore goes over all eight, including Species and Lookup.
        if (Habita.IsOpen()) Close();
    } catch (...) {
        // Closing discards nothing that was posted; a failure here has nobody to tell.
    }
    for (dbf::Table* t : {&Habita, &Species, &Lookup, &Abund, &Admin, &Remarks, &KsWin, &Corvane})
        t->Close();
}

qint64 TModDbf::ReplacedTexts() const
{
    qint64 count = 0;
    for (const dbf::Table* t : {&Habita, &Species, &Lookup, &Abund, &Admin, &Remarks, &KsWin,
                                &Corvane})
        count += t->ReplacedTexts();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Layouts

dbf::Table& TModDbf::TableOf(TDbfTable aTable)
{
    // There is no default label, and the throw after the switch catches values outside the
    // enumeration. A new table kind needs a case both here and in LayoutOf.
    switch (aTable) {
        case dtHabita:
            return Habita;
        case dtAbund:
            return Abund;
        case dtRemarks:
            return Remarks;
        case dtCorvane:
            return Corvane;
        case dtAdmin:
            return Admin;
        case dtSpecies:
            return Species;
        case dtLookup:
            return Lookup;
        case dtKsWin:
            return KsWin;
    }
    throw std::invalid_argument("Unknown dBase table");
}

std::vector<TDbfField>& TModDbf::LayoutOf(TDbfTable aTable)
{
    switch (aTable) {
        case dtHabita:
            return FStrHabita;
        case dtAbund:
            return FStrAbund;
        case dtRemarks:
            return FStrRemarks;
        case dtCorvane:
            return FStrCorvane;
        case dtAdmin:
            return FStrAdmin;
        case dtSpecies:
            return FStrSpecies;
        case dtLookup:
            return FStrLookup;
        case dtKsWin:
            return FStrKsWin;
    }
    throw std::invalid_argument("Unknown dBase table");
}

const std::vector<TDbfField>& TModDbf::Layout(TDbfTable aTable) const
{
    // The cast changes nothing: LayoutOf only picks a member, and the result goes out as const.
    return const_cast<TModDbf*>(this)->LayoutOf(aTable);
}

// A field whose name is already in the layout replaces the old one at the same position; otherwise
// it goes to the end. Running the same layout twice, as a second species list does, therefore
// gives no double columns but does take over a new width. Names are compared after the cut to 10
// characters, so two names that differ only beyond that become one field.
void TModDbf::AddField(TDbfTable aTable, const QString& aName, QChar aType, quint16 aWidth,
                       quint8 aDecimals)
{
    const TDbfField field(aName, aType, aWidth, aDecimals);
    std::vector<TDbfField>& layout = LayoutOf(aTable);
    for (TDbfField& f : layout)
        if (f.Name == field.Name) {
            f = field;
            return;
        }
    layout.push_back(field);
}

void TModDbf::AddLayout(TDbfTable aTable, const std::vector<dbf::FieldDef>& fields)
{
    for (const dbf::FieldDef& f : fields)
        AddField(aTable, f.Name, QLatin1Char(f.Type), quint16(f.Size), quint8(f.Decimals));
}

// The Species and Admin layouts are not set here but by the methods that create those tables.
void TModDbf::AddFields(TDbfProject aDbfProject, bool _dutchVersion)
{
    AddLayout(dtHabita, _dutchVersion
                            ? Reridure2Format::HabitaDutch(GeneralFunctions::IsDeveloper())
                            : Reridure2Format::HabitaInternational());
    AddLayout(dtAbund, Reridure2Format::Abund(_dutchVersion));
    AddLayout(dtRemarks, Reridure2Format::Remarks());
    AddLayout(dtCorvane, Reridure2Format::Corvane());
    AddLayout(dtKsWin, Reridure2Format::KsWin());
    // The project's own fields come after the general ones, so they end up as the last columns of
    // Habita, or redefine a general field of the same name in its place.
    if (aDbfProject == dpEVA) AddLayout(dtHabita, Reridure2Format::HabitaEVA());
    if (aDbfProject == dpsPlot) AddLayout(dtHabita, Reridure2Format::HabitasPlot());
}

// ---------------------------------------------------------------------------------------------
// Creating, opening and closing

QString TModDbf::PathOf(const QString& folder, const QString& fileName) const
{
    return QDir(folder).filePath(fileName);
}

// The table is left closed but with its file name set to the new file, so the caller only has to
// open it. The first folder used also becomes the database folder if none was set.
void TModDbf::CreateTable(dbf::Table& table, TDbfTable layout, const QString& folder,
                          const QString& fileName, dbf::TableLevel level)
{
    table.Close();
    if (FDatabaseName.isEmpty()) FDatabaseName = folder;
    table.SetFileName(PathOf(folder, fileName));
    std::vector<dbf::FieldDef> defs;
    for (const TDbfField& f : LayoutOf(layout))
        defs.push_back({f.Name, char(f.Type_.toLatin1()), f.Width, f.Decimals});
    try {
        dbf::Table::Create(table.FileName(), defs, level);
    } catch (...) {
        table.Close();
        throw;
    }
    table.Close();
}

// Needs the layouts from AddFields and the final value of IsDutchDb. Failures are shown as a
// warning and returned as false; files made before the failure stay in the folder.
bool TModDbf::CreateDatabase(const QString& aDatabaseName, bool _includeAdminTable)
{
    try {
        if (!QDir().mkpath(aDatabaseName))
            throw std::runtime_error(
                QStringLiteral("Cannot create folder %1").arg(aDatabaseName).toStdString());
        FDatabaseName = aDatabaseName;
        if (!FDatabaseName.endsWith(QLatin1Char('/'))) FDatabaseName += QLatin1Char('/');
        const auto create = [this](dbf::Table& table, TDbfTable layout, const QString& file,
                                   dbf::TableLevel level) {
            // An index left by an earlier table of the same name would describe records that the
            // new table does not have.
            dbf::RemoveFile(PathOf(FDatabaseName, Reridure2Format::IndexFileOf(file)));
            CreateTable(table, layout, FDatabaseName, file, level);
        };
        create(Habita, dtHabita, Reridure2Format::HabitaFile, dbf::TableLevel::dBase3);
        create(Abund, dtAbund, Reridure2Format::AbundFile, dbf::TableLevel::dBase5);
        create(Remarks, dtRemarks, Reridure2Format::RemarksFile, dbf::TableLevel::dBase5);
        // Open opens Corvane under the same flag, so setting the flag after this point would make
        // it look for a file that was not created here.
        if (IsDutchDb)
            create(Corvane, dtCorvane, Reridure2Format::CorvaneFile, dbf::TableLevel::dBase5);
        CreateTable(KsWin, dtKsWin, FDatabaseName, Reridure2Format::KsWinFile,
                    dbf::TableLevel::dBase5);
        IncludeAdminTable = _includeAdminTable;
        if (_includeAdminTable) {
            // CreateAdminTable keeps an Admin file that has content. The old one must be deleted
            // first, or a new database would start with the administration records of the previous
            // one.
            Admin.Close();
            dbf::RemoveFile(PathOf(FDatabaseName, Reridure2Format::AdminFile));
            dbf::RemoveFile(
                PathOf(FDatabaseName, Reridure2Format::IndexFileOf(Reridure2Format::AdminFile)));
            // A failure here has been shown already.
            if (!CreateAdminTable(FDatabaseName)) return false;
        }
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(MessageOf(e));
        return false;
    }
}

bool TModDbf::CreateAdminTable(const QString& _path)
{
    try {
        const QString file = PathOf(_path, Reridure2Format::AdminFile);
        const QString existing = dbf::ExistingFile(file);
        // Existing administration records are kept, which lets Open call this each time. A file of
        // zero bytes does not count as a table and is made anew.
        if (!existing.isEmpty() && GeneralFunctions::FileSize64(existing) > 0) return true;
        Admin.Close();
        dbf::RemoveFile(file);
        dbf::RemoveFile(PathOf(_path, Reridure2Format::IndexFileOf(Reridure2Format::AdminFile)));
        AddLayout(dtAdmin, Reridure2Format::Admin());
        CreateTable(Admin, dtAdmin, _path, Reridure2Format::AdminFile, dbf::TableLevel::dBase5);
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(MessageOf(e));
        return false;
    }
}

// An empty name reopens the folder used last. If there is none, the tables keep the file names
// they have.
void TModDbf::Open(const QString& aDatabaseName)
{
    if (!aDatabaseName.isEmpty()) FDatabaseName = aDatabaseName;
    if (!FDatabaseName.isEmpty()) {
        Habita.SetFileName(PathOf(FDatabaseName, Reridure2Format::HabitaFile));
        Abund.SetFileName(PathOf(FDatabaseName, Reridure2Format::AbundFile));
        Remarks.SetFileName(PathOf(FDatabaseName, Reridure2Format::RemarksFile));
        Corvane.SetFileName(PathOf(FDatabaseName, Reridure2Format::CorvaneFile));
        KsWin.SetFileName(PathOf(FDatabaseName, Reridure2Format::KsWinFile));
        Admin.SetFileName(PathOf(FDatabaseName, Reridure2Format::AdminFile));
    }
    const auto open = [](dbf::Table& table) { table.Open(dbf::OpenMode::ReadWrite, true); };
    open(Habita);
    open(Abund);
    open(Remarks);
    if (IsDutchDb) open(Corvane);
    open(KsWin);
    if (IncludeAdminTable) {
        // Folders without an Admin table get one here, so that the open below finds a file.
        CreateAdminTable(FDatabaseName);
        open(Admin);
    }
}

void TModDbf::Close()
{
    Habita.Close();
    Abund.Close();
    Remarks.Close();
    if (IsDutchDb) Corvane.Close();
    KsWin.Close();
    if (IncludeAdminTable) Admin.Close();
}

// Corvane and KsWin are not emptied, nor are the species and lookup tables.
void TModDbf::Zap()
{
    Habita.Zap();
    Abund.Zap();
    Remarks.Zap();
    if (IncludeAdminTable) Admin.Zap();
}

// ---------------------------------------------------------------------------------------------
// Field values

bool TModDbf::SetField(TDbfTable aTable, const QString& aField, const QVariant& aValue, bool _post)
{
    // Values for these two tables are dropped and reported as stored.
    if (aTable == dtCorvane || aTable == dtKsWin) return true;
    try {
        dbf::Table& table = TableOf(aTable);
        // Layouts differ by project and version, so a field that the table lacks is no error. True
        // therefore does not prove that a value was written.
        if (!table.HasField(aField)) return true;
        // Only Habita with _post gets a whole edit of its own. In the other cases the caller must
        // have put the record in edit or append state and must post it; for tables other than
        // Habita _post has no effect.
        if (aTable == dtHabita && _post) {
            table.Edit();
            try {
                table.SetValue(aField, aValue);
                table.Post();
            } catch (...) {
                // Without the cancel the record would remain in edit state after a refused value.
                table.Cancel();
                throw;
            }
        } else {
            table.SetValue(aField, aValue);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TModDbf::PutField(TDbfTable aTable, const QVariant& aField, const QVariant& aValue, bool _post)
{
    return SetField(aTable, aField.toString(), aValue, _post);
}

bool TModDbf::PutField(TDbfTable aTable, const QString& aField, int aValue, bool _post)
{
    return SetField(aTable, aField, QVariant(aValue), _post);
}

bool TModDbf::PutField(TDbfTable aTable, const QString& aField, double aValue, bool _post)
{
    return SetField(aTable, aField, QVariant(aValue), _post);
}

bool TModDbf::PutField(TDbfTable aTable, const QString& aField, const QByteArray& aValue,
                       bool _post)
{
    return SetField(aTable, aField, QVariant(aValue), _post);
}

bool TModDbf::PutField(TDbfTable aTable, const QString& aField, const QString& aValue, bool _post)
{
    // A remark longer than the Habita field is split: the first RemarkWidth characters stay in
    // Habita and the rest goes to Remarks. If the second step fails the result is false although
    // the first part is already in Habita.
    if (aTable == dtHabita && aField.compare(QLatin1String("REMARKS"), Qt::CaseInsensitive) == 0 &&
        aValue.size() > Reridure2Format::RemarkWidth) {
        if (!SetField(aTable, aField, aValue.left(Reridure2Format::RemarkWidth), _post))
            return false;
        try {
            AppendRemarkRows(aValue.mid(Reridure2Format::RemarkWidth));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    return SetField(aTable, aField, QVariant(aValue), _post);
}

// Cuts the rest into pieces of RemarkContinuationWidth, one record each: two and a half widths
// give three records, the last one half filled, and an empty rest gives none. The number comes
// from Habita's current record and must be set by then. Pieces posted before a failure remain.
void TModDbf::AppendRemarkRows(const QString& rest)
{
    const QVariant releve = Habita.Value(QStringLiteral("RELEVE_NR"));
    for (qsizetype pos = 0; pos < rest.size(); pos += Reridure2Format::RemarkContinuationWidth) {
        Remarks.Append();
        try {
            Remarks.SetValue(QStringLiteral("RELEVE_NR"), releve);
            Remarks.SetValue(QStringLiteral("REMARKS"),
                             rest.mid(pos, Reridure2Format::RemarkContinuationWidth));
            Remarks.Post();
        } catch (...) {
            Remarks.Cancel();
            throw;
        }
    }
}

// Neither starts an edit nor posts Habita, so the caller does both. Exceptions pass on to the
// caller, where PutField would return false.
void TModDbf::StoreRemark(const QString& remark)
{
    Habita.SetValue(QStringLiteral("REMARKS"), remark);
    if (remark.size() > Reridure2Format::RemarkWidth)
        AppendRemarkRows(remark.mid(Reridure2Format::RemarkWidth));
}

// Ties the new record to Habita's current record, so it has to be called while that record is the
// right one and carries its number. Admin must be open. A failure cancels the half-filled record
// and is passed on.
void TModDbf::StoreNewAdminRecord(const QString& _sourceDB)
{
    const QVariant releve = Habita.Value(QStringLiteral("RELEVE_NR"));
    Admin.Append();
    try {
        Admin.SetValue(QStringLiteral("RELEVE_NR"), releve);
        Admin.SetValue(QStringLiteral("SOURCE_DB"), _sourceDB);
        Admin.SetValue(QStringLiteral("GUID"), GeneralFunctions::NewGuidText());
        Admin.SetValue(QStringLiteral("CREAT_DATE"), QDateTime::currentDateTime());
        Admin.SetValue(QStringLiteral("CREAT_USER"), GeneralFunctions::GetWindowsUserName());
        Admin.Post();
    } catch (...) {
        Admin.Cancel();
        throw;
    }
}

// Works on the Habita file in _path with its own open and close. Afterwards Habita is closed and
// still points to that file, so a database that was open must be opened again.
void TModDbf::ReplaceMissingValues(const QString& _path, int _replace, int _replaceWith)
{
    Habita.Close();
    Habita.SetFileName(PathOf(_path, Reridure2Format::HabitaFile));
    Habita.Open(dbf::OpenMode::ReadWrite, true);
    try {
        const std::vector<dbf::FieldDef>& fields = Habita.Fields();
        for (Habita.First(); !Habita.Eof(); Habita.Next()) {
            Habita.Edit();
            for (int i = 0; i < int(fields.size()); ++i) {
                const dbf::FieldDef& f = fields[size_t(i)];
                // Whole-number fields are compared as integers, the other numeric fields as
                // floating point. The exact comparison works because the sought value is itself
                // whole: with -9 to replace, -9.0 matches and -9.5 does not. Fields that give no
                // value are skipped, and text fields are not looked at.
                if (f.Type == 'N' && f.Decimals == 0) {
                    const auto v = Habita.Integer(i);
                    if (v && *v == _replace) Habita.SetValue(i, _replaceWith);
                } else if (f.Type == 'N' || f.Type == 'F') {
                    const auto v = Habita.Float(i);
                    if (v && *v == double(_replace)) Habita.SetValue(i, double(_replaceWith));
                }
            }
            Habita.Post();
        }
    } catch (...) {
        Habita.Close();
        throw;
    }
    Habita.Close();
}

// ---------------------------------------------------------------------------------------------
// Species lists

bool TModDbf::CreateSpecieslist(const QString& _path)
{
    try {
        if (!QDir().mkpath(_path))
            throw std::runtime_error(
                QStringLiteral("Cannot create folder %1").arg(_path).toStdString());
        // The list's folder becomes the database folder, so a later Open with an empty name goes
        // there.
        FDatabaseName = _path;
        dbf::RemoveFile(PathOf(_path, Reridure2Format::IndexFileOf(Reridure2Format::SpeciesFile)));
        // The width of the name field is taken at this moment, so LengthAbbreviatedTaxonName must
        // be set before the call.
        AddLayout(dtSpecies, Reridure2Format::Species(LengthAbbreviatedTaxonName));
        CreateTable(Species, dtSpecies, _path, Reridure2Format::SpeciesFile,
                    dbf::TableLevel::dBase5);
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(MessageOf(e));
        return false;
    }
}

bool TModDbf::CreateSpecieslist(const QString& _path, const QStringList* _taxa)
{
    const bool created = CreateSpecieslist(_path);
    // Without a new table the rows would go into whatever Species.dbf was there before.
    if (!_taxa || !created) return created;
    Species.Open(dbf::OpenMode::ReadWrite, true);
    try {
        for (qsizetype i = 0; i < _taxa->size(); ++i) {
            QString name = _taxa->at(i).trimmed();
            if (!name.isEmpty()) name[0] = name[0].toUpper();
            // A bare genus gets the word species, so that "carex" is stored as "Carex species".
            if (!name.contains(QLatin1Char(' '))) name += QStringLiteral(" species");
            QString author;
            const QString abbreviated = StripSpeciesName(name, author);
            Species.Append();
            // The number is the position in the list, starting at 1. Each taxon is its own valid
            // taxon, which agrees with SYNONYM being false.
            Species.SetValue(QStringLiteral("SPECIES_NR"), int(i + 1));
            Species.SetValue(QStringLiteral("VALID_NR"), int(i + 1));
            Species.SetValue(QStringLiteral("LETTERCODE"),
                             QString::fromLatin1(PlaceholderLetterCode));
            Species.SetValue(QStringLiteral("ABBREVIAT"), abbreviated);
            Species.SetValue(QStringLiteral("SHORTNAME"), ShortenName(abbreviated, 22));
            Species.SetValue(QStringLiteral("AUTHOR"), author);
            Species.SetValue(QStringLiteral("SYNONYM"), false);
            Species.Post();
        }
    } catch (...) {
        Species.Close();
        throw;
    }
    Species.Close();
    return true;
}

void TModDbf::ExportSpeciesList(int _taxonListID, const QString& _path)
{
    if (!FDb) throw std::logic_error("The species list export needs the project database");
    // A table that could not be made anew (shown already) must not receive the rows.
    if (!CreateSpecieslist(_path))
        throw std::runtime_error(QStringLiteral("Species.dbf could not be created in folder %1")
                                     .arg(_path)
                                     .toStdString());
    Species.Open(dbf::OpenMode::ReadWrite, true);
    try {
        // The query is a resource text in which %u stands for the list number. The columns are
        // read by position below, so their order in that text must stay in step with this loop.
        const QString sql = GeneralFunctions::ResourceText(QStringLiteral("v_KS2SpecieslistFull"))
                                .replace(QLatin1String("%u"), QString::number(_taxonListID));
        auto st = FDb->DBMain.Prepare(sql);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const bool synonym = st->Column_Int(5) != 0;
            const int validNr = st->Column_Int(6);
            QString letterCode = st->Column_Str(1);
            if (letterCode.isEmpty()) letterCode = QString::fromLatin1(PlaceholderLetterCode);
            const QString name = st->Column_Str(2);
            // A synonym gets the short name of its valid taxon instead of its own.
            // CreateLettercodes relies on this: it finds the code for a synonym through SHORTNAME.
            const QString shortSource =
                synonym ? FDb->GetValidTaxonName(_taxonListID, validNr) : name;
            Species.Append();
            Species.SetValue(QStringLiteral("SPECIES_NR"), st->Column_Int(0));
            Species.SetValue(QStringLiteral("LETTERCODE"), letterCode);
            Species.SetValue(QStringLiteral("ABBREVIAT"), ShortenName(name, 56));
            Species.SetValue(QStringLiteral("NATIVENAME"), st->Column_Str(3));
            Species.SetValue(QStringLiteral("AUTHOR"), st->Column_Str(4));
            Species.SetValue(QStringLiteral("SYNONYM"), synonym);
            Species.SetValue(QStringLiteral("VALID_NR"), validNr);
            Species.SetValue(QStringLiteral("SHORTNAME"), ShortenName(shortSource, 22));
            Species.Post();
        }
    } catch (...) {
        Species.Close();
        throw;
    }
    Species.Close();
}

// Gives accepted names a code of four genus and three epithet characters, in two passes because
// synonyms borrow the code of their accepted name. "Carex nigra" becomes CARENIG; "Carex
// nigricans" would give the same, so its last character is replaced and it becomes CARENIA.
void TModDbf::CreateLettercodes(const QString& _path)
{
    Species.Close();
    Species.SetFileName(PathOf(_path, Reridure2Format::SpeciesFile));
    Species.Open(dbf::OpenMode::ReadWrite, true);
    try {
        QSet<QString> fullCodes;   // upper case
        QSet<QString> genusCodes;  // upper case
        QHash<QString, QString> genusMap;
        QHash<QString, QString> shortNameMap;
        const auto setCode = [this](const QString& code) {
            Species.Edit();
            Species.SetValue(QStringLiteral("LETTERCODE"), code);
            Species.Post();
        };
        for (Species.First(); !Species.Eof(); Species.Next()) {
            // Synonyms lose any code they had and are left out of the sets, so they do not take
            // codes away from accepted names. The second pass fills them in.
            if (Species.Boolean(QStringLiteral("SYNONYM")).value_or(false)) {
                setCode(QString());
                continue;
            }
            const QString abbreviated = Species.String(QStringLiteral("ABBREVIAT"));
            const QString shortName = Species.String(QStringLiteral("SHORTNAME"));
            const qsizetype blank = abbreviated.indexOf(QLatin1Char(' '));
            const QString genus = blank < 0 ? abbreviated : abbreviated.left(blank);
            QString epithet = blank < 0 ? QString() : abbreviated.mid(blank + 1, 3).toUpper();
            const QString existing = Species.String(QStringLiteral("LETTERCODE")).trimmed();
            // A code that is already there is kept. Its first four characters become the code of
            // the genus, so that new species of that genus further on in the table join it.
            if (!existing.isEmpty()) {
                fullCodes.insert(existing.toUpper());
                genusCodes.insert(existing.left(4).toUpper());
                genusMap.insert(genus, existing.left(4));
                shortNameMap.insert(shortName, existing);
                continue;
            }
            // Short genus names and epithets are padded, so that every code has seven
            // characters.
            epithet = epithet.leftJustified(3, QLatin1Char(' '));
            QString genusCode;
            if (genusMap.contains(genus)) {
                genusCode = genusMap.value(genus);
            } else {
                genusCode = genus.left(4).toUpper().leftJustified(4, QLatin1Char(' '));
                // Two genera may not share a code: when "Carex" has CARE, "Careya" gets CARA. The
                // genus is remembered in genusMap, so this choice is made once for each genus.
                if (genusCodes.contains(genusCode))
                    genusCode = FreeVariant(genusCode, 3, genusCodes, {}, abbreviated);
                genusCodes.insert(genusCode.toUpper());
                genusMap.insert(genus, genusCode);
            }
            if (fullCodes.contains((genusCode + epithet).toUpper()))
                epithet = FreeVariant(epithet, 2, fullCodes, genusCode, abbreviated);
            const QString code = genusCode + epithet;
            fullCodes.insert(code.toUpper());
            setCode(code);
            shortNameMap.insert(shortName, code);
        }
        // By now every accepted name has its code. A synonym whose short name matches no accepted
        // one gets an empty code.
        for (Species.First(); !Species.Eof(); Species.Next())
            if (Species.Boolean(QStringLiteral("SYNONYM")).value_or(false))
                setCode(shortNameMap.value(Species.String(QStringLiteral("SHORTNAME"))));
    } catch (...) {
        Species.Close();
        throw;
    }
    Species.Close();
}

// The number of widths decides the number of columns, and a missing name becomes an empty one.
// Failures leave as exceptions, not as a warning or false.
bool TModDbf::CreateLookupTable(const QString& _path, const QString& _table,
                                const QStringList& _fldNameArray,
                                const std::vector<int>& _fldWidthArray)
{
    // AddField merges into what is there, so the columns of the previous lookup table would
    // otherwise turn up in this one.
    FStrLookup.clear();
    const size_t count = std::min<size_t>(_fldWidthArray.size(), 256);
    for (size_t i = 0; i < count; ++i) {
        const QString name =
            qsizetype(i) < _fldNameArray.size() ? _fldNameArray[qsizetype(i)] : QString();
        // Widths the table cannot hold are refused when it is created.
        const int width = std::clamp(_fldWidthArray[i], 0, 65535);
        // The clamp comes before this cast because a width of 65537 would otherwise wrap around to
        // 1 and be accepted.
        AddField(dtLookup, name, QLatin1Char('C'), quint16(width), 0);
    }
    // A table name without extension is the name of a .dbf file.
    const QString file =
        QFileInfo(_table).suffix().isEmpty() ? _table + QStringLiteral(".dbf") : _table;
    CreateTable(Lookup, dtLookup, _path, file, dbf::TableLevel::dBase5);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Names and cover codes

QString TModDbf::ShortenName(const QString& aName, quint8 theTotalLength)
{
    QString s = aName;
    s.replace(QStringLiteral("  "), QStringLiteral(" "));
    const auto replaceFirst = [&s](const QString& from, const QString& to) {
        const qsizetype pos = s.indexOf(from);
        if (pos >= 0) s.replace(pos, from.size(), to);
    };
    // Only the first occurrence of each is replaced, and this is done even when the name would
    // have fitted. " sp." does not match inside " ssp. ", as the blank must stand directly before
    // it.
    replaceFirst(QStringLiteral(" ssp. "), QStringLiteral(" s. "));
    replaceFirst(QStringLiteral(" var. "), QStringLiteral(" v. "));
    replaceFirst(QStringLiteral(" subsp. "), QStringLiteral(" s. "));
    replaceFirst(QStringLiteral(" sp."), QStringLiteral(" species"));
    if (s.size() <= theTotalLength) return s;
    const QStringList words = s.split(QLatin1Char(' '));
    // Each word but the last is cut to an equal share, and the last is added whole before the
    // final cut. For 22 characters "Taraxacum officinale s. laeticolor" has 4 words and a share of
    // 5, which gives "Tarax offic s. laetico".
    const qsizetype k = theTotalLength / words.size();
    QString result;
    for (qsizetype i = 0; i + 1 < words.size(); ++i) result += words[i].left(k) + QLatin1Char(' ');
    result += words.last();
    return result.left(theTotalLength);
}

// Returns the name without authors and puts the remaining words in _author. "Festuca ovina L.
// subsp. hirtula (Hack.) Wilk." gives "Festuca ovina s. hirtula" and "L. (Hack.) Wilk.".
QString TModDbf::StripSpeciesName(const QString& _name, QString& _author)
{
    _author.clear();
    if (_name.isEmpty()) return {};
    QString s = _name;
    const auto replaceFirst = [&s](const char* from, const char* to) {
        const QString f = QString::fromLatin1(from);
        const qsizetype pos = s.indexOf(f);
        if (pos >= 0) s.replace(pos, f.size(), QString::fromLatin1(to));
    };
    // The spellings are unified first, because the rank list below knows only the short forms; "
    // subsp. " left as it is would end up among the authors.
    replaceFirst(" subsp. ", " s. ");
    replaceFirst(" ssp. ", " s. ");
    replaceFirst(" var. ", " v. ");
    replaceFirst(" spec.", " species");
    replaceFirst(" sp.", " species");
    replaceFirst(" groep", " gr.");
    replaceFirst(" sensu lato", " s.l.");
    replaceFirst(" s.lat.", " s.l.");
    replaceFirst(" s.str.", " s.s.");
    replaceFirst(" forma ", " f. ");
    const QStringList words = s.split(QLatin1Char(' ')).mid(0, 255);
    static const QStringList ranks = {
        QStringLiteral("s."),   QStringLiteral("v."),   QStringLiteral("aggr."),
        QStringLiteral("s.l."), QStringLiteral("s.s."), QStringLiteral("f."),
        QStringLiteral("/cf."), QStringLiteral("cf."),  QStringLiteral("sect.")};
    QStringList result;
    const qsizetype n = words.size();
    if (n == 1) {
        result << words[0] << QStringLiteral("species");
    } else if (n > 2 && words[1] == QLatin1String("x")) {
        result = words.mid(0, 3);
    } else if (n == 2) {
        result = words;
    } else {
        result << words[0] << words[1];
        for (qsizetype i = 2; i < n; ++i) {
            if (!ranks.contains(words[i])) continue;
            result << words[i];
            // A rank brings along the word after it, and ++i keeps that word from being tested as
            // a rank. An aggregate has no such word.
            if (words[i] != QLatin1String("aggr.") && i + 1 < n) result << words[++i];
        }
        // Here the second word is itself a qualifier and the real name is the third. That word
        // exists, since names of one or two words were handled above.
        if (words[1] == QLatin1String("sect.") || words[1] == QLatin1String("cf.") ||
            words[1] == QLatin1String("aff."))
            result << words[2];
    }
    QStringList rest;
    // Words are compared by text and not by position, so an author word equal to a word of the
    // name is left out.
    for (const QString& w : words)
        if (!result.contains(w)) rest << w;
    _author = rest.join(QLatin1Char(' ')).trimmed();
    return result.join(QLatin1Char(' '));
}

// Writes a percentage as a short cover code in which the first character gives the size: none for
// whole percents, a point for tenths, % for hundredths and # for thousandths. So 0.34 becomes .3,
// 0.045 becomes %5 and 0.0034 becomes #3.
QString TModDbf::ConvertPercCover(const QString& _c, bool _acceptZero)
{
    QString text = _c.trimmed();
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) text[comma] = QLatin1Char('.');
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    // The C locale also reads "inf" and "nan" as numbers, hence the second test.
    if (!ok || !std::isfinite(v)) return QStringLiteral("NA");
    // Digits of v rounded half up to the decimals, as a whole number.
    const auto scaled = [v](int decimals) {
        // The tiny addition lifts products that binary arithmetic leaves just below a half, which
        // would otherwise be rounded down.
        return qint64(std::floor(v * std::pow(10.0, decimals) + 0.5 + 1e-9));
    };
    // An accepted zero is returned exactly as it was given, without the trimming or the change of
    // comma.
    if (v == 0) return _acceptZero ? _c : QStringLiteral("NA");
    if (v > 100) return QStringLiteral("100");
    if (v >= 1) return QString::number(GeneralFunctions::RoundHalfUp(v));
    if (v >= 0.1) {
        const qint64 r = scaled(1);
        // Rounding can reach the next size: 0.96 gives 10 tenths, which a single digit cannot
        // show, so it becomes 1. The smaller sizes do the same, 0.0996 becoming .1 and 0.0096
        // becoming %1.
        return r >= 10 ? QStringLiteral("1") : QStringLiteral(".") + QString::number(r % 10);
    }
    if (v >= 0.01) {
        const qint64 r = scaled(2);
        return r >= 10 ? QStringLiteral(".1") : QStringLiteral("%") + QString::number(r % 10);
    }
    const qint64 r = scaled(3);
    return r >= 10 ? QStringLiteral("%1") : QStringLiteral("#") + QString::number(std::abs(r % 10));
}
