/*
 * Imports a Reridure2 dBase database, with its dictionary and species list, into the open target
 * database. Import checks the folders, opens the source tables and then runs the steps inside one
 * transaction: side records, lookup tables, dictionary fields, cover scales, species, traits and
 * finally the plots. The steps hand results on through members: FFiles leads to the lookup maps,
 * which turn source codes into database ids for the steps after them, so their order matters. An
 * exception or a set FStop leaves the transaction without a commit.
 */
#include "Reridure2Module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/PlannerStatistics.h"
#include "core/Reridure2Format.h"
#include "platform/dbf/DbfError.h"
#include "platform/dbf/Table.h"
#include "platform/dbf/TextCodec.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Workbook.h"

namespace {

constexpr int ModuleNoInt = 2147483647;
constexpr double Inf = std::numeric_limits<double>::infinity();

QString FolderWithDelimiter(const QString& folder)
{
    // An empty folder stays empty, so that the callers' isEmpty tests still recognise a path that
    // was not set; a delimiter added here would turn it into the root folder.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

// The file of that name in the folder, its letter case ignored; the name itself when none. A
// name with a path in it (as a damaged or hostile files.dbf may hold) names no file there.
QString FileIn(const QString& folder, const QString& name)
{
    // The empty result makes FileExistsIn answer false, because an empty path does not exist.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return QString();
    const QDir dir(folder);
    // The folder is listed and compared entry by entry because the letter case on disk may differ
    // from the name asked for, which matters on file systems that distinguish case.
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return dir.filePath(name);
}

bool FileExistsIn(const QString& folder, const QString& name)
{
    return QFileInfo::exists(FileIn(folder, name));
}

const QStringList& DutchSkipped()
{
    static const QStringList names = {
        "SYNTAXON",   "SBBCODE",    "DOUBLE_REL", "CORVANE_02", "CORVANE_03", "CORVANE_04",
        "CORVANE_05", "INCOMPL_02", "INCOMPL_03", "INCOMPL_04", "INCOMPL_05", "WEIRDNE_02",
        "WEIRDNE_03", "WEIRDNE_04", "WEIRDNE_05", "NORM_LH_02", "NORM_LH_03", "NORM_LH_04",
        "NORM_LH_05"};
    return names;
}
const QStringList& AlwaysSkipped()
{
    static const QStringList names = {"SYNOPTIC", "NR_OF_REL", "EVA_ACCESS"};
    return names;
}
bool HasStatisticMarker(const QString& name)
{
    return name.contains(QLatin1String("_MEA_")) || name.contains(QLatin1String("_STD_")) ||
           name.contains(QLatin1String("_MED_"));
}
bool Skipped(const QString& name, bool dutch)
{
    // The comparisons respect letter case and the lists are in upper case, so a name in lower case
    // passes as not skipped.
    return (dutch && DutchSkipped().contains(name)) || AlwaysSkipped().contains(name) ||
           HasStatisticMarker(name);
}
QString Renamed(const QString& name)
{
    if (name == QLatin1String("NEW_SYNTAX")) return QStringLiteral("SYNTAXON");
    // KM_HOK_X has its axis letter at index 7 and becomes X_COORD. The size test keeps a bare
    // KM_HOK_ from turning into a name without a letter.
    if (name.startsWith(QLatin1String("KM_HOK_")) && name.size() >= 8)
        return name.mid(7, 1) + QStringLiteral("_COORD");
    return name;
}

TKSDataType DataTypeOfField(const QString& type, int decimals)
{
    // Only C counts as text; for the other letters the decimals alone decide. The dictionary loop
    // of ImportDictionary therefore settles dates and booleans before it falls back on this
    // function.
    if (type == QLatin1String("C")) return dtText;
    return decimals > 0 ? dtReal : dtInteger;
}

QString TypeLetter(const dbf::FieldDef& def) { return QString(QLatin1Char(def.Type)); }

// Text of a field value as the predecessor wrote it (numbers as stored, without blanks).
QString FieldText(const dbf::Table& t, int field) { return t.String(field).trimmed(); }

bool ReadInt(const QString& text, int& value)
{
    bool ok = false;
    // A failed conversion leaves 0 in value, not the caller's earlier number, so the result must
    // be tested before the value is used.
    value = text.trimmed().toInt(&ok);
    return ok;
}

}  // namespace

// ------------------------------------------------------------------------------------ module

TmodReridure2::TmodReridure2(TmodDb& db, MainWindowServices& mainWindow)
    : FDB(db), FMain(mainWindow)
{
    // The aspect names with their degrees, from the administration database.
    try {
        FDB.OpenAdmin(true);
        // The inner try closes the administration database on failure as well and passes the
        // exception on to the outer one, which drops it. The names are kept in upper case and the
        // degrees as whole numbers in text, so a look-up needs an upper-case key.
        try {
            auto st = FDB.DBAdmin.Prepare(QStringLiteral("SELECT Aspect, Degrees FROM aspects"));
            while (st->Step() == TDISQLite3Statement::StepRow)
                FAspects.insert(st->Column_Str(0).trimmed().toUpper(),
                                QString::number(GeneralFunctions::RoundHalfUp(st->Column_Double(1))));
        } catch (...) {
            FDB.CloseAdmin();
            throw;
        }
        FDB.CloseAdmin();
    } catch (const std::exception&) {
        // Without the administration database aspects are reported as unknown codes.
    }
}

TmodReridure2::~TmodReridure2() { CloseTables(); }

void TmodReridure2::Label(const QString& text)
{
    if (OnLabel) OnLabel(text);
}

QString TmodReridure2::DictionaryFile(const QString& name) const
{
    return FileIn(DictionaryPath, name);
}

QString TmodReridure2::Decode(const QByteArray& bytes) const
{
    // A code page of -1 means that none was chosen; the bytes then go through the default codec,
    // which is built once and shared by later calls.
    if (CodePage != -1) return GeneralFunctions::AnsiToWide(bytes, CodePage);
    static const dbf::TextCodec codec;
    return codec.Decode(bytes);
}

bool TmodReridure2::CheckDatabaseTables(bool showWarning)
{
    // The path is stored back with its delimiter, and LoadSourceRecords relies on that when it
    // appends the Source folder's name directly.
    DatabasePath = FolderWithDelimiter(DatabasePath);
    if (DatabasePath.isEmpty()) return false;
    for (const QString& file : {Reridure2Format::HabitaFile, Reridure2Format::AbundFile,
                                QStringLiteral("remarks.dbf")}) {
        if (!FileExistsIn(DatabasePath, file)) {
            if (showWarning)
                GeneralFunctions::ShowWarning(QStringLiteral("dBase table '%1' is missing in folder\n%2")
                                                  .arg(file, DatabasePath));
            return false;
        }
    }
    // The Corvane table is optional: its absence does not fail the check. OpenDatabase reads this
    // flag to decide whether to open the table, so the check has to run first.
    FCorvane = FileExistsIn(DatabasePath, Reridure2Format::CorvaneFile);
    return true;
}

bool TmodReridure2::CheckDictionaryTables(bool showWarning)
{
    // As with the database folder, the completed path is stored back into the member for the later
    // steps.
    DictionaryPath = FolderWithDelimiter(DictionaryPath);
    if (DictionaryPath.isEmpty()) return false;
    for (const QString& file : {Reridure2Format::FilesFile, Reridure2Format::DictionaryFile}) {
        if (!FileExistsIn(DictionaryPath, file)) {
            if (showWarning)
                GeneralFunctions::ShowWarning(QStringLiteral("dBase table '%1' is missing in folder\n%2")
                                                  .arg(file, DictionaryPath));
            return false;
        }
    }
    return true;
}

bool TmodReridure2::OpenDatabase()
{
    FIsOpen = false;
    // Tables of an earlier opening are released first, so that a second call starts from nothing.
    CloseTables();
    Label(QStringLiteral("Opening and re-indexing database..."));
    try {
        // The modified header table wins when the folder holds one; the plain table is the
        // fallback. The chosen path is kept in FHabitaFile.
        FHabitaFile = FileExistsIn(DatabasePath, Reridure2Format::HabitaModifiedFile)
                          ? FileIn(DatabasePath, Reridure2Format::HabitaModifiedFile)
                          : FileIn(DatabasePath, Reridure2Format::HabitaFile);
        const auto open = [this](const QString& file) {
            auto t = std::make_unique<dbf::Table>(file);
            // A code page the codec does not know is ignored here, and the table keeps its own
            // setting.
            if (CodePage != -1 && dbf::TextCodec::IsKnown(CodePage)) t->SetCodePage(CodePage);
            t->Open(dbf::OpenMode::ReadOnly);
            return t;
        };
        FHabita = open(FHabitaFile);
        // A child table is indexed on RELEVE_NR and linked to FHabita through that field. FHabita
        // must therefore be open before the first child, and the index must be set before the link
        // is made.
        const auto child = [&](const QString& name) {
            auto t = open(FileIn(DatabasePath, name));
            t->AddIndex(QStringLiteral("RELEVE_NR"), QStringLiteral("RELEVE_NR"));
            t->SetIndex(QStringLiteral("RELEVE_NR"));
            t->SetMasterLink(FHabita.get(), QStringLiteral("RELEVE_NR"));
            return t;
        };
        FAbund = child(Reridure2Format::AbundFile);
        FRemarks = child(QStringLiteral("remarks.dbf"));
        // The administration table is read when the database has one; it is never written.
        if (FileExistsIn(DatabasePath, Reridure2Format::AdminFile))
            FAdmin = child(Reridure2Format::AdminFile);
        if (FCorvane) FCorvaneTable = child(Reridure2Format::CorvaneFile);
        // The presence of the field SBBCODE is what tells a Dutch source from an international
        // one. Source and target must be of the same kind; the two tests below refuse either
        // mixture.
        const bool dutchSource = FHabita->HasField(QStringLiteral("SBBCODE"));
        if (DutchVersion && !dutchSource)
            throw std::runtime_error("It is not allowed to import an international Reridure2 "
                                     "database in a Dutch Reridure3 database");
        if (!DutchVersion && dutchSource)
            throw std::runtime_error("It is not allowed to import a Dutch Reridure2 database in "
                                     "an international Reridure3 database");
    } catch (const std::exception& e) {
        // Failures while opening end here as a warning and a false result, not as an exception.
        // Some tables may be open already, so all are released again.
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        CloseTables();
        return false;
    }
    FIsOpen = true;
    return true;
}

void TmodReridure2::CloseTables()
{
    FIsOpen = false;
    // The child tables hold a link to FHabita by plain pointer, so they are released before it.
    FAbund.reset();
    FCorvaneTable.reset();
    FRemarks.reset();
    FAdmin.reset();
    FHabita.reset();
}

bool TmodReridure2::Import()
{
    SpecieslistPath = FolderWithDelimiter(SpecieslistPath);
    if (!CheckDatabaseTables(true)) return false;
    if (!CheckDictionaryTables(true)) return false;
    // This must come before OpenDatabase, since it can reset CodePage, which is read when the
    // tables are opened.
    LoadUTF8Strings();
    if (!OpenDatabase()) return false;

    bool ok = false;
    // Exclusive mode is switched off again on both ways out, after the normal end and in the catch
    // block.
    FDB.SetExclusive(true);
    try {
        // Deleting an older dataset of the same name cascades; foreign keys can only be
        // switched outside the transaction.
        std::optional<sqlite::ForeignKeysGuard> foreignKeys;
        // The guard is created before the transaction and so is destroyed after it. SQLite ignores
        // a change of the foreign key setting inside a transaction, hence the setting can only
        // come back once the transaction has ended.
        if (CreateNewGUIDs) foreignKeys.emplace(FDB.DBMain);
        sqlite::Transaction transaction(FDB.DBMain);
        LoadSourceRecords();
        ImportLookupTables();
        // FStop is set when the species table cannot be opened. The plots are then left out and
        // the commit is not reached, so Import returns false without an exception.
        if (!FStop) ImportReleves();
        if (!FStop) {
            // The statistics are updated inside the transaction and so become permanent together
            // with the imported data, or not at all.
            PlannerStatistics::UpdateBeforeCommit(FDB.DBMain);
            transaction.Commit();
            ok = true;
        }
    } catch (...) {
        // Transaction and guard are already destroyed when this block runs, because both live
        // inside the try. A stop by the user arrives here too, as TImportStopped, and is passed on
        // after the clean-up.
        CloseTables();
        FDB.SetExclusive(false);
        Label(QString());
        if (Progress.OnProgress) Progress.OnProgress(0);
        throw;
    }
    CloseTables();
    FDB.SetExclusive(false);
    Label(QString());
    if (Progress.OnProgress) Progress.OnProgress(0);
    return ok;
}

// ------------------------------------------------------------------------------------ workbooks

void TmodReridure2::LoadFieldMapping(const QString& aFile)
{
    const workbook::Workbook book = workbook::Workbook::Load(aFile);
    if (book.SheetCount() == 0) return;
    const workbook::Sheet& sheet = book.SheetAt(0);
    // Rows count from 0, so reading begins at sheet row 34. The columns used are key, mapped name,
    // field type, an X for decimals, description and multiplier.
    for (int r = 33; r < sheet.RowCount(); ++r) {
        const QString key = sheet.Text(r, 0).trimmed();
        if (key.isEmpty()) continue;
        TFieldMap map;
        map.MappedName = sheet.Text(r, 1).trimmed();
        // A field without a mapped name maps to itself. The last loop of this method recognises
        // independent fields by exactly that.
        if (map.MappedName.isEmpty()) map.MappedName = key;
        map.FieldType = sheet.Text(r, 2).trimmed();
        map.IsFloat = sheet.Text(r, 3).trimmed().compare(QLatin1String("X"), Qt::CaseInsensitive) == 0;
        map.Description = sheet.Text(r, 4).trimmed();
        double m = 1.0;
        // An empty or unreadable multiplier counts as 1 and so leaves values unchanged.
        map.Multiplier = GeneralFunctions::TryStrToFloatDot(sheet.Text(r, 5).trimmed(), m) ? m : 1.0;
        // The first row of a key wins; a repeated key is shown as a warning and its row is
        // skipped.
        if (FDictFieldMapping.count(key)) {
            GeneralFunctions::ShowWarning(key);
            continue;
        }
        FDictFieldMapping.emplace(key, map);
    }
    // Storing waits until all rows are read, and entries without a description get no field
    // record. A C field whose description contains "y/n" becomes a boolean, another C field text.
    for (auto& [key, map] : FDictFieldMapping) {
        if (map.Description.isEmpty()) continue;
        if (map.FieldType == QLatin1String("C"))
            map.DataType = map.Description.toLower().contains(QLatin1String("y/n")) ? dtBoolean : dtText;
        else
            map.DataType = map.IsFloat ? dtReal : dtInteger;
        double vmin = -Inf, vmax = Inf;
        QString valIn;
        map.ID = int(FDB.StoreFieldRecord(doHeaderData, -1, -1, 10, map.IsFloat ? 1 : 0, key,
                                          map.FieldType, map.Description, map.DataType, vmin,
                                          vmax, valIn, QString(), -1, QString()));
    }
    // A field mapped to another one takes over that field's id, so the ids must be complete before
    // this loop. Just one step is followed: if A maps to B and B to itself, A gets the id of B; if
    // B maps on to C, A keeps its own.
    for (auto& [key, map] : FDictFieldMapping) {
        if (map.MappedName == key) continue;
        const auto target = FDictFieldMapping.find(map.MappedName);
        if (target != FDictFieldMapping.end() && target->second.MappedName == target->first)
            map.ID = target->second.ID;
    }
}

void TmodReridure2::LoadPlotFormations(const QString& aFile)
{
    const workbook::Workbook book = workbook::Workbook::Load(aFile);
    // The formations are on the second sheet; a workbook without one leaves the dictionary as it
    // was and raises nothing.
    if (book.SheetCount() < 2) return;
    const workbook::Sheet& sheet = book.SheetAt(1);
    for (int r = 1; r < sheet.RowCount(); ++r) {
        const QString key = sheet.Text(r, 0).trimmed();
        if (key.isEmpty()) continue;
        // Columns AQ to AV.
        quint8 flags[6] = {};
        // Column index 42 is AQ and 47 is AV, counting A as 0.
        for (int i = 0; i < 6; ++i) {
            const QString text = sheet.Text(r, 42 + i);
            int value = 0;
            // The value must fit the quint8 it is stored in. An empty cell is no number either and
            // raises, so a row with a key needs all six flags.
            if (!ReadInt(text, value) || value < 0 || value > 255)
                throw std::invalid_argument(
                    QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
            flags[i] = quint8(value);
        }
        const TFormation formation{flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]};
        // A repeated key ends the loading with an exception, in contrast to LoadFieldMapping,
        // which warns and goes on.
        if (!FDictFormations.emplace(key, formation).second)
            throw std::invalid_argument(QStringLiteral("Duplicate key '%1'").arg(key).toStdString());
    }
}

void TmodReridure2::LoadPlotLocations(const QString& aFile)
{
    const workbook::Workbook book = workbook::Workbook::Load(aFile);
    if (book.SheetCount() < 3) return;
    const workbook::Sheet& sheet = book.SheetAt(2);
    for (int r = 1; r < sheet.RowCount(); ++r) {
        // Keys are kept in lower case, so a search in FDictLocations needs a lower-case key too.
        // Two names that differ only in case count as duplicates and raise below.
        const QString key = sheet.Text(r, 0).trimmed().toLower();
        // A row without a latitude is passed over; once there is one, longitude and precision must
        // be readable as well.
        if (key.isEmpty() || sheet.Text(r, 6).trimmed().isEmpty()) continue;
        TLocation loc;
        loc.Latitude = GeneralFunctions::StrToFloatDot(sheet.Text(r, 6).trimmed());
        loc.Longitude = GeneralFunctions::StrToFloatDot(sheet.Text(r, 7).trimmed());
        if (!ReadInt(sheet.Text(r, 8), loc.Precision))
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid integer value").arg(sheet.Text(r, 8)).toStdString());
        if (!FDictLocations.emplace(key, loc).second)
            throw std::invalid_argument(QStringLiteral("Duplicate key '%1'").arg(key).toStdString());
    }
}

void TmodReridure2::ResetFieldMapUsed()
{
    for (auto& [key, map] : FDictFieldMapping) map.Used = false;
}

// ------------------------------------------------------------------------------------ side files

void TmodReridure2::LoadSourceRecords()
{
    const QDir source(DatabasePath + QStringLiteral("Source"));
    if (!source.exists()) return;
    const QStringList xmlFiles = source.entryList({QStringLiteral("*.xml")}, QDir::Files);
    const QString marker = QStringLiteral("<standard_record releve_nr=\"");
    for (const QString& name : xmlFiles) {
        QFile f(source.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        while (!f.atEnd()) {
            // The XML is searched line by line as text, not parsed, so a record is found only when
            // its number and remark stand on the same line. A line longer than 1 MiB is read in
            // pieces that are searched separately.
            const QString line = QString::fromUtf8(f.readLine(1 << 20));
            const int p = line.indexOf(marker);
            if (p < 0) continue;
            const int start = p + marker.size();
            // The number ends at a quote followed by a blank. Without that end the rest of the
            // line is taken, and the conversion below rejects it unless it is a number.
            const int end = line.indexOf(QLatin1String("\" "), start);
            bool okNr = false;
            const unsigned nr = line.mid(start, end < 0 ? -1 : end - start).toUInt(&okNr);
            if (!okNr) continue;
            TXmlPlotRecord rec;
            const int r = line.indexOf(QLatin1String("remarks=\""));
            if (r >= 0) {
                // Nine is the length of the text remarks=" that was just found, so rs points at
                // the first character of the remark.
                const int rs = r + 9;
                const int re = line.indexOf(QLatin1String("\"/>"), rs);
                rec.Remark = line.mid(rs, re < 0 ? -1 : re - rs);
                rec.Remark.replace(QLatin1String("&apos;"), QLatin1String("'"));
                rec.Remark.replace(QLatin1String("&quot;"), QLatin1String("\""));
            }
            // A plot number that occurs again replaces the earlier record, also across files.
            FDictPlotRecords[nr] = rec;
        }
    }
    // The workbook headerdata.xlsx is a fallback: one XML file in the folder is enough to leave it
    // unread, even if no record was found in that file.
    if (!xmlFiles.isEmpty()) return;
    for (const QString& name : source.entryList(QDir::Files)) {
        if (name.compare(QLatin1String("headerdata.xlsx"), Qt::CaseInsensitive) != 0) continue;
        const workbook::Workbook book = workbook::Workbook::Load(source.filePath(name));
        if (book.SheetCount() == 0) continue;
        const workbook::Sheet& sheet = book.SheetAt(0);
        for (int r = 1; r < sheet.RowCount(); ++r) {
            bool okNr = false;
            const unsigned nr = sheet.Text(r, 0).trimmed().toUInt(&okNr);
            if (!okNr) continue;
            FDictPlotRecords[nr] = {sheet.Text(r, 1), sheet.Text(r, 2)};
        }
    }
}

void TmodReridure2::LoadUTF8Strings()
{
    const auto readPairs = [](const QString& file, QHash<QString, QString>& dict) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return;
        while (!f.atEnd()) {
            QString line = QString::fromUtf8(f.readLine(1 << 20));
            line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            const int eq = line.indexOf(QLatin1Char('='));
            // Lines without "=" or with nothing before it are skipped. The first "=" separates, so
            // "a=b=c" gives the name a and the value "b=c".
            if (eq <= 0) continue;
            const QString name = line.left(eq);
            // The name is the key of the look-up, so a second value for it would be ambiguous; it
            // raises instead of replacing the first.
            if (dict.contains(name))
                throw std::invalid_argument(
                    QStringLiteral("Duplicate name '%1' in %2").arg(name, QFileInfo(file).fileName()).toStdString());
            dict.insert(name, line.mid(eq + 1));
        }
    };
    if (FileExistsIn(DatabasePath, QStringLiteral("UTF8Headerdata.txt")))
        readPairs(FileIn(DatabasePath, QStringLiteral("UTF8Headerdata.txt")), FUTF8StringsHeader);
    if (FileExistsIn(DatabasePath, QStringLiteral("UTF8Taxa.txt")))
        readPairs(FileIn(DatabasePath, QStringLiteral("UTF8Taxa.txt")), FUTF8StringsTaxa);
    // As soon as one of the files gave strings, the chosen code page is dropped and tables opened
    // afterwards use their own setting.
    if (!FUTF8StringsHeader.isEmpty() || !FUTF8StringsTaxa.isEmpty()) CodePage = -1;
}

// ------------------------------------------------------------------------------------ lookups

int TmodReridure2::AddLookupMap(const QString& fieldName, int lookupTableID)
{
    QString name = fieldName;
    // The extension is cut off and the rest put in upper case, so "ksrefenc.dbf" would give
    // KSREFENC. A dot in first place is kept, since cutting there would leave nothing.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name = name.left(dot);
    name = name.toUpper();
    // One map per field and lookup table: a second table file of the same kind adds its codes.
    for (size_t i = 0; i < FLookupMaps.size(); ++i)
        if (FLookupMaps[i].LookupField == name && FLookupMaps[i].LookupTableID == lookupTableID)
            return int(i);
    // Callers get an index and no pointer, because a later push_back may move the maps in memory.
    FLookupMaps.push_back({lookupTableID, name, {}});
    return int(FLookupMaps.size()) - 1;
}

int TmodReridure2::FindLookupMapping(const QString& fieldName, const QString& code,
                                     int lookupTableID) const
{
    if (code.isEmpty()) return -1;
    // The first map that fits decides. If it lacks the code the answer is -1, and later maps are
    // not asked. Callers that pass -1 as table id search by field name alone.
    for (const TLookupMap& map : FLookupMaps) {
        // A table id only matches a real lookup table, never the species map.
        if (map.LookupField == fieldName || (lookupTableID > 0 && map.LookupTableID == lookupTableID))
            return map.Mappings.value(code, -1);
    }
    return -1;
}

void TmodReridure2::LoadLookupFileList()
{
    dbf::Table files(DictionaryFile(Reridure2Format::FilesFile));
    files.Open(dbf::OpenMode::ReadOnly);
    for (files.First(); !files.Eof(); files.Next()) {
        // The list holds names without extension; the lower-case form is what the comparisons
        // below and in ImportLookupTables expect.
        const QString name = (FieldText(files, files.FieldIndex(QStringLiteral("FILE_NAME"))) +
                              QStringLiteral(".dbf"))
                                 .toLower();
        if ((name == QLatin1String("syntaxa.dbf") && DutchVersion) ||
            name == QLatin1String("exposit.dbf") || name == QLatin1String("aspect.dbf") ||
            name == QLatin1String("sbbcodes.dbf") || name == QLatin1String("sbbwaarn.dbf"))
            continue;
        // A listed file that is not in the folder is passed over without a message.
        if (!FileExistsIn(DictionaryPath, name)) continue;
        const QString desc = FieldText(files, files.FieldIndex(QStringLiteral("FILE_DESC")));
        // The file newsynt.dbf is stored under the table name syntaxa.dbf, while TFile keeps the
        // real name, which is needed to open the file later.
        const qint64 id = FDB.StoreLookupTableRecord(
            name == QLatin1String("newsynt.dbf") ? QStringLiteral("syntaxa.dbf") : name, desc);
        if (id < 0)
            throw std::runtime_error(
                QStringLiteral("Unable to store the lookup table '%1'").arg(name).toStdString());
        TFile file;
        file.ID = int(id);
        file.Filename = name;
        file.Description = desc;
        // ARRAY_POS ties the file to the dictionary fields whose FIELD_LIST holds the same number.
        // A missing value becomes 0, which matches no field.
        file.LookupIndex = int(files.Integer(QStringLiteral("ARRAY_POS")).value_or(0));
        FFiles.push_back(file);
    }
}

void TmodReridure2::ImportLookupTables()
{
    Label(QStringLiteral("Importing lookup tables..."));
    // The order is fixed: the file list must exist before ImportDictionary, which finds table ids
    // in it and fills in LookupField, and the loop below needs that name to import the remaining
    // files.
    LoadLookupFileList();
    const int n = int(FFiles.size());
    // The bar is divided into n + 3 parts, two of them for the steps before the loop. With seven
    // files the steps report 10 and 20, the loop 30 to 90, and the species list 100.
    Progress.Step(100 / (n + 3));
    ImportDictionary();
    Progress.Step(200 / (n + 3));
    for (int i = 0; i < n; ++i) {
        const TFile& f = FFiles[size_t(i)];
        if (f.Filename == QLatin1String("ksrefenc.dbf"))
            ImportLookupTable(QStringLiteral("REFERENCE"), f.Filename, f.ID);
        else if (f.Filename == QLatin1String("ksschaal.dbf") ||
                 f.Filename == QLatin1String("ksscale.dbf") ||
                 f.Filename == QLatin1String("coverscales.dbf")) {
            ImportLookupTable(QStringLiteral("COVERSCALE"), f.Filename, f.ID);
            // The cover codes need the ids of their scales, which the call before has just put
            // into the COVERSCALE map.
            ImportCoverScales(f.Filename);
        } else if (f.Filename == QLatin1String("syntaxa.dbf")) {
            if (!FDB.IsDutchDb()) ImportLookupTable(QStringLiteral("SYNTAXON"), f.Filename, f.ID);
        } else if (f.Filename == QLatin1String("newsynt.dbf"))
            ImportLookupTable(QStringLiteral("SYNTAXON"), f.Filename, f.ID);
        else if (f.LookupIndex > 0 && !f.LookupField.isEmpty())
            ImportLookupTable(f.LookupField, f.Filename, f.ID);
        Progress.Step((i + 3) * 100 / (n + 3));
    }
    // The species come before the traits, because a trait finds its taxon through the species map
    // filled here.
    ImportSpecieslist();
    Progress.Step(100);
    ImportTraits();
    Progress.Step(100);
}

void TmodReridure2::ImportLookupTable(const QString& fieldName, const QString& fileName,
                                      int lookupTableID)
{
    const int mapIndex = AddLookupMap(fieldName, lookupTableID);
    const QString base = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
    // Stores one code and remembers its id for the field. Both sources below, workbook and dBase
    // table, go through it.
    const auto store = [&](const QString& code, TDescriptions& descriptions) {
        qint64 id = FDB.StoreLookupDataRecord(lookupTableID, code, descriptions, QString());
        if (id == -1) {
            // The table holds the code with other descriptions: the code is the item's key.
            auto st = FDB.DBMain.Prepare(
                QStringLiteral("SELECT ID FROM LookupData WHERE LookupTableID = ? AND Code = ?"));
            st->Bind_Int(1, lookupTableID);
            st->Bind_Str(2, code);
            if (st->Step() == TDISQLite3Statement::StepRow) id = st->Column_Int64(0);
        }
        // A code that could be neither stored nor found becomes an error line, and the import goes
        // on with the next one.
        if (id == -1) {
            AddError(QStringLiteral("Unable to store the code '%1' of the lookup table '%2'").arg(code, fileName));
            return;
        }
        TLookupMap& map = FLookupMaps[size_t(mapIndex)];
        // The first id of a code is kept when the code comes again. The id goes in without its
        // sign, so it cannot be mistaken for the -1 with which FindLookupMapping reports a missing
        // code.
        if (!map.Mappings.contains(code)) map.Mappings.insert(code, int(std::llabs(id)));
    };
    // A workbook with the same base name replaces the dBase table: for ksrefenc.dbf a
    // ksrefenc.xlsx is read instead, and the table is not opened.
    if (FileExistsIn(DictionaryPath, base + QStringLiteral(".xlsx"))) {
        const workbook::Workbook book = workbook::Workbook::Load(DictionaryFile(base + QStringLiteral(".xlsx")));
        if (book.SheetCount() == 0) return;
        const workbook::Sheet& sheet = book.SheetAt(0);
        // Five columns at most: the code and the four descriptions that a lookup item can hold.
        const int last = std::min(sheet.ColCount(), 5);
        for (int r = 1; r < sheet.RowCount(); ++r) {
            const QString code = sheet.Text(r, 0);
            TDescriptions d = {QString(), QString(), QString(), QString()};
            for (int c = 1; c < last; ++c) d[c - 1] = sheet.Text(r, c);
            store(code, d);
        }
        return;
    }
    dbf::Table table(DictionaryFile(fileName));
    if (CodePage != -1 && dbf::TextCodec::IsKnown(CodePage)) table.SetCodePage(CodePage);
    table.Open(dbf::OpenMode::ReadOnly);
    const bool syntaxa =
        fieldName == QLatin1String("SYNTAXON") || fieldName.startsWith(QLatin1String("CORVANE_"));
    // Syntaxon lists keep their second description (the vernacular name) too.
    const int n = std::min(fieldName == QLatin1String("COVERSCALE") ? table.FieldCount()
                                                                      : (syntaxa ? 3 : 2),
                           table.FieldCount());
    for (int i = 0; i < n; ++i)
        FDB.StoreLookupCaptionRecord(lookupTableID, i + 1, table.Fields()[size_t(i)].Name);
    // Captions are stored for all n columns, but descriptions stop after the fifth column, since d
    // has four places.
    const int k = std::min(n, 5);
    for (table.First(); !table.Eof(); table.Next()) {
        const QString code = FieldText(table, 0);
        if (code.isEmpty()) continue;
        TDescriptions d = {QString(), QString(), QString(), QString()};
        for (int f = 1; f < k; ++f) {
            // Logical columns give no description; their place in d stays empty and the later
            // columns do not move up.
            if (table.Fields()[size_t(f)].Type == 'L') continue;
            QString text = FieldText(table, f);
            while (text.contains(QLatin1String("  "))) text.replace(QLatin1String("  "), QLatin1String(" "));
            // For syntaxa the code is put before both descriptions, padded to seven characters so
            // that the dashes line up.
            if (syntaxa && f <= 2)
                text = GeneralFunctions::PadRight(code, QLatin1Char(' '), 7) + QStringLiteral(" - ") + text;
            d[f - 1] = text;
        }
        store(code, d);
    }
}

// ------------------------------------------------------------------------------------ dictionary

void TmodReridure2::ImportDictionary()
{
    TOwnedList<TKSField> stdFields;
    FDB.GetStdFields(stdFields, DutchVersion);
    const auto stdDescription = [&](const QString& name) {
        for (const auto& f : stdFields)
            if (f->FieldName == name) return f->Description;
        return QString();
    };
    // A positive index is matched with the files' ARRAY_POS. A negative one has a meaning for
    // REFERENCE alone, which leads to ksrefenc.dbf; anything else gives -1, no lookup table.
    const auto lookupTableID = [&](int index, const QString& name) {
        if (index > 0) {
            for (const TFile& f : FFiles)
                if (f.LookupIndex == index) return f.ID;
        } else if (index < 0 && name.toUpper() == QLatin1String("REFERENCE")) {
            for (const TFile& f : FFiles)
                if (f.Filename == QLatin1String("ksrefenc.dbf")) return f.ID;
        }
        return -1;
    };
    // Stores the field and then hands its ownership to FFields. The limits are passed as variables
    // and copied back after the call, so the field carries what the call left in them.
    const auto store = [&](std::unique_ptr<TKSField> field, TFieldDomain domain) {
        double vmin = -Inf, vmax = Inf;
        QString valIn;
        field->ID = int(FDB.StoreFieldRecord(domain, field->LookupTableID, -1, field->Width,
                                             field->Decimals, field->FieldName, field->FieldType,
                                             field->Description, field->DataType, vmin, vmax,
                                             valIn, QString(), -1, QString()));
        if (field->ID < 0)
            throw std::runtime_error(
                QStringLiteral("Unable to store the field '%1'").arg(field->FieldName).toStdString());
        field->ValMin = vmin;
        field->ValMax = vmax;
        field->ValIn = valIn;
        FFields.Add(std::move(field));
    };

    dbf::Table dic(DictionaryFile(Reridure2Format::DictionaryFile));
    dic.Open(dbf::OpenMode::ReadOnly);
    const bool hasObli = dic.HasField(QStringLiteral("FIELD_OBLI"));
    for (dic.First(); !dic.Eof(); dic.Next()) {
        // Dictionary rows with another FILE_NR, or none, are passed over.
        if (dic.Integer(QStringLiteral("FILE_NR")).value_or(0) != 2) continue;
        const QString stored = FieldText(dic, dic.FieldIndex(QStringLiteral("FIELD_NAME")));
        QString name = stored.toUpper();
        // The skip test must see the name before it is renamed. NEW_SYNTAX becomes SYNTAXON, which
        // is on the Dutch skip list, so in the other order a Dutch import would lose the field.
        if (Skipped(name, DutchVersion)) continue;
        name = Renamed(name);
        const int list = int(dic.Integer(QStringLiteral("FIELD_LIST")).value_or(0));
        // REMARKS and EXPOSITION keep their own values even if the dictionary gives them a list:
        // the index 0 leaves them without a lookup table, and IsLookup records further down that a
        // list exists.
        const bool pickList = name == QLatin1String("REMARKS") || name == QLatin1String("EXPOSITION");
        const int index = pickList ? 0 : list;
        if (index > 0)
            for (TFile& f : FFiles)
                if (f.LookupIndex == index) {
                    // Links the first file of that number to this field; ImportLookupTables later
                    // uses the name to import the file.
                    f.LookupField = stored;
                    break;
                }
        auto field = std::make_unique<TKSField>();
        field->FieldDomainID = doHeaderData;
        field->LookupTableID = lookupTableID(index, name);
        field->FieldName = name;
        field->FieldType = FieldText(dic, dic.FieldIndex(QStringLiteral("FIELD_TYPE")));
        field->UnitID = -1;
        // The kilometre fields become coordinates in metres with a fixed format, whatever type and
        // size the dictionary gives. The name is already renamed here, so its first character is
        // the axis: KM_HOK_X gives "X-Coordinaat (m)".
        if (stored.toUpper().startsWith(QLatin1String("KM_HOK_"))) {
            field->Width = 9;
            field->Decimals = 2;
            field->DataType = dtReal;
            field->Description = name.left(1) + QStringLiteral("-Coordinaat (m)");
        } else {
            field->Width = quint16(dic.Integer(QStringLiteral("FIELD_LEN")).value_or(0));
            // The target's standard description goes before the one in the dictionary. The y/n
            // test below reads whichever was taken.
            field->Description = stdDescription(name);
            if (field->Description.isEmpty())
                field->Description = FieldText(dic, dic.FieldIndex(QStringLiteral("FIELD_DESC")));
            const QString lower = field->Description.toLower();
            // The named fields are decided first, then one-character yes/no fields by their
            // description, and only the rest by letter and decimals. Decimals are read in that
            // last branch, so the earlier types do not receive them here.
            if (name == QLatin1String("DATE"))
                field->DataType = dtDate;
            else if (QStringList{"ALTITUDE", "EXPOSITION", "INCLINATIO"}.contains(name))
                field->DataType = dtInteger;
            else if (QStringList{"MOSS_IDENT", "LICH_IDENT", "EXPERIMENT"}.contains(name))
                field->DataType = dtBoolean;
            else if ((lower.contains(QLatin1String("y/n")) || lower.contains(QLatin1String("j/n"))) &&
                     field->Width == 1)
                field->DataType = dtBoolean;
            else {
                field->Decimals = quint8(dic.Integer(QStringLiteral("FIELD_DEC")).value_or(0));
                field->DataType = DataTypeOfField(field->FieldType, field->Decimals);
            }
        }
        if (pickList) field->IsLookup = list > 0;
        // A dictionary with the column FIELD_OBLI says itself which fields are mandatory. Without
        // the column, fixed names decide which are read-only and that COVERSCALE is mandatory.
        if (hasObli)
            field->Mandatory = dic.Boolean(QStringLiteral("FIELD_OBLI")).value_or(false);
        else {
            field->ReadOnly = QStringList{"RELEVE_NR", "LONGITUDE", "LATITUDE", "PRECISION"}.contains(name);
            field->Mandatory = name == QLatin1String("COVERSCALE");
        }
        // This overrides the type chosen above and so must come after it: a field with a lookup
        // table holds the id of an item, not the source code.
        if (field->LookupTableID > 0) field->DataType = dtInteger;
        store(std::move(field), doHeaderData);
    }
    dic.Close();

    const auto& habita = FHabita->Fields();
    // Columns from the 36th on are considered here. A column that the dictionary loop already
    // stored is left out, so it does not get a second field.
    for (size_t i = 35; i < habita.size(); ++i) {
        const QString name = habita[i].Name;
        if (FFields.IndexByFieldname(name) >= 0 || Skipped(name, DutchVersion)) continue;
        auto field = std::make_unique<TKSField>();
        field->FieldDomainID = doHeaderData;
        field->LookupTableID = -1;
        field->FieldName = field->Description = name;
        field->FieldType = TypeLetter(habita[i]);
        field->Width = quint16(habita[i].Size);
        field->Decimals = quint8(habita[i].Decimals);
        // A width of 0 is replaced by a usable one: 15 with decimals, 10 without.
        if (field->Width == 0) field->Width = field->Decimals > 0 ? 15 : 10;
        field->DataType = DataTypeOfField(field->FieldType, field->Decimals);
        field->ReadOnly = QStringList{"LONGITUDE", "LATITUDE", "PRECISION"}.contains(name);
        field->UnitID = -1;
        store(std::move(field), doHeaderData);
    }
    const auto& abund = FAbund->Fields();
    // From the fifth column on, the species table's columns become species fields, described by
    // their own name.
    for (size_t i = 4; i < abund.size(); ++i) {
        if (abund[i].Name.toUpper() == QLatin1String("_ORIG_NAME")) continue;
        auto field = std::make_unique<TKSField>();
        field->FieldDomainID = doSpeciesData;
        field->LookupTableID = -1;
        field->FieldName = field->Description = abund[i].Name;
        field->FieldType = TypeLetter(abund[i]);
        field->Width = quint16(abund[i].Size);
        field->Decimals = quint8(abund[i].Decimals);
        field->DataType = DataTypeOfField(field->FieldType, field->Decimals);
        field->UnitID = -1;
        store(std::move(field), doSpeciesData);
    }
}

// ------------------------------------------------------------------------------------ cover scales

bool TmodReridure2::IsCountScale(const QString& scaleCode)
{
    // ImportCoverScales uses this to leave both scales without cover codes.
    return scaleCode == QLatin1String("98") || scaleCode == QLatin1String("99");
}

void TmodReridure2::ImportCoverScales(const QString& fileName)
{
    dbf::Table table(DictionaryFile(fileName));
    table.Open(dbf::OpenMode::ReadOnly);
    const auto store = [&](int scaleID, const QString& code, double mean, double vmin, double vmax) {
        const qint64 id = FDB.StoreCoverCodeRecord(scaleID, code, mean, vmin, vmax, QString());
        if (id < 0)
            throw std::runtime_error(QStringLiteral("Unable to store the cover code '%1'").arg(code).toStdString());
        FCoverCodes.push_back({int(id), scaleID, code});
        // The key joins scale and code, as in "12|r", because the same code may occur in several
        // scales. The first id of a key stays. GetCoverCodeID builds its key the same way, so both
        // must change together.
        const QString key = QString::number(scaleID) + QLatin1Char('|') + code;
        if (!FCoverCodeIndex.contains(key)) FCoverCodeIndex.insert(key, int(id));
    };
    const auto number = [&](const QString& column) {
        return table.Float(column).value_or(0.0);
    };
    for (table.First(); !table.Eof(); table.Next()) {
        const QString scale = FieldText(table, 0);
        if (scale.isEmpty() || IsCountScale(scale)) continue;
        // The id comes from the map that ImportLookupTable filled; the -1 as table id makes the
        // search go by field name alone.
        const int scaleID = FindLookupMapping(QStringLiteral("COVERSCALE"), scale, -1);
        // This scale has the single code x with the value 1; its SCH columns are not read.
        // GetCoverCodeID answers with the same x whatever was recorded.
        if (scale == QLatin1String("04")) {
            store(scaleID, QStringLiteral("x"), 1, 1, 1);
            continue;
        }
        // A scale has up to 50 numbered slots, spread over columns such as SCH1, DEC1 or MEAN1.
        // Missing columns and empty codes are skipped, so gaps in the numbering do no harm.
        for (int i = 1; i <= 50; ++i) {
            const QString sch = QStringLiteral("SCH%1").arg(i);
            if (!table.HasField(sch)) continue;
            QString code = table.String(sch);
            while (code.startsWith(QLatin1Char(' '))) code.remove(0, 1);
            if (code.isEmpty()) continue;
            double mean = 0, vmin = 0, vmax = 0;
            // A DEC column gives just the mean, and minimum and maximum stay 0. Without it the
            // three values come from MEAN, MIN and MAX, with 0 for a column that is absent.
            if (table.HasField(QStringLiteral("DEC%1").arg(i)))
                mean = number(QStringLiteral("DEC%1").arg(i));
            else {
                mean = table.HasField(QStringLiteral("MEAN%1").arg(i)) ? number(QStringLiteral("MEAN%1").arg(i)) : 0;
                vmin = table.HasField(QStringLiteral("MIN%1").arg(i)) ? number(QStringLiteral("MIN%1").arg(i)) : 0;
                vmax = table.HasField(QStringLiteral("MAX%1").arg(i)) ? number(QStringLiteral("MAX%1").arg(i)) : 0;
            }
            // A mean of 0 is reported but the code is stored all the same.
            if (mean == 0) AddError(QStringLiteral("Cover percentage value 0 in cover scale ") + scale);
            store(scaleID, code, mean, vmin, vmax);
        }
        // The percentage scale also gets its codes by calculation: NA, 0.001 to 0.999, 0.01 to
        // 0.99, 0.1 to 0.9 and 1 to 100. The number of decimals is part of the code, so 0.5, 0.50
        // and 0.500 are three codes with one value.
        if (scale == QLatin1String("00")) {
            store(scaleID, QStringLiteral("NA"), 0, 0, 0);
            for (int i = 1; i <= 999; ++i) {
                const double v = i / 1000.0;
                store(scaleID, QString::number(v, 'f', 3), v, v, v);
            }
            for (int i = 1; i <= 99; ++i) {
                const double v = i / 100.0;
                store(scaleID, QString::number(v, 'f', 2), v, v, v);
            }
            for (int i = 1; i <= 9; ++i) {
                const double v = i / 10.0;
                store(scaleID, QString::number(v, 'f', 1), v, v, v);
            }
            for (int i = 1; i <= 100; ++i) store(scaleID, QString::number(i), i, i, i);
        }
    }
}

QString TmodReridure2::NormalisePercentageCode(const QString& recorded)
{
    QString code = recorded;
    // The short form "9x" stands for 100 and is widened first; with three characters it then
    // passes through the branch for longer codes, which leaves it at 100.
    const int nine = code.indexOf(QLatin1String("9x"), 0, Qt::CaseInsensitive);
    if (nine >= 0) code.replace(nine, 2, QStringLiteral("100"));
    // In two-character codes the first one gives the place of the digit: "%5" becomes 0.05, "#5"
    // 0.005, ".5" 0.5 and "05" 5. "#0" is raised to "#1" first and so ends as 0.001.
    if (code.size() == 2) {
        if (code == QLatin1String("#0")) code = QStringLiteral("#1");
        const QChar first = code[0], d = code[1];
        if (first == QLatin1Char('%'))
            code = QStringLiteral("0.0") + d;
        else if (first == QLatin1Char('#'))
            code = QStringLiteral("0.00") + d;
        else if (first == QLatin1Char('.'))
            code = QStringLiteral("0") + code;
        else if (first == QLatin1Char('0'))
            code = QString(d);
    } else if (code.size() > 2) {
        if (code.startsWith(QLatin1Char('.')))
            code = QStringLiteral("0") + code;
        else {
            double v = 0;
            if (GeneralFunctions::TryStrToFloatDot(code, v)) {
                // Above 1 the scale has whole numbers, so "12.5" becomes 13.
                if (v > 1)
                    code = QString::number(GeneralFunctions::RoundHalfUp(v));
                else if (v < 1) {
                    QString s = QString::number(v, 'f', 3);
                    s = s.mid(s.indexOf(QLatin1Char('.')));
                    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
                    code = s;
                }
            }
        }
    }
    return code;
}

int TmodReridure2::GetCoverCodeID(int coverScaleID, const QString& scaleCode,
                                  const QString& recorded) const
{
    // Other scales use the recorded code unchanged, blanks and letter case included. A code that
    // is not in the index gives -1.
    QString code = recorded;
    if (scaleCode == QLatin1String("04"))
        code = QStringLiteral("x");
    else if (scaleCode == QLatin1String("00"))
        code = NormalisePercentageCode(recorded);
    return FCoverCodeIndex.value(QString::number(coverScaleID) + QLatin1Char('|') + code, -1);
}

// ------------------------------------------------------------------------------------ species

void TmodReridure2::ImportSpecieslist()
{
    Label(QStringLiteral("Importing species list..."));
    // The folder's name serves as the name of the list and also selects the sheet of the mapping
    // workbook, which lies one folder higher.
    QString listName = QDir(SpecieslistPath).dirName();
    FDictSpeciesMapping.clear();
    const QString mappingFile =
        QFileInfo(QDir(SpecieslistPath).absolutePath()).dir().filePath(QStringLiteral("Auto_Species_Mapping.xlsx"));
    if (QFileInfo::exists(mappingFile)) {
        const workbook::Workbook book = workbook::Workbook::Load(mappingFile);
        const int s = book.IndexOfSheet(listName);
        if (s >= 0) {
            const workbook::Sheet& sheet = book.SheetAt(s);
            // The sheet replaces the folder's name by the flora it assigns; from row index 4 on,
            // its first two columns hold the source number and the number to use instead.
            listName = AssignedFlora = sheet.Text(1, 1).trimmed();
            for (int r = 4; r < sheet.RowCount(); ++r) {
                if (sheet.Text(r, 0).trimmed().isEmpty()) continue;
                int from = 0, to = 0;
                if (!ReadInt(sheet.Text(r, 0), from) || !ReadInt(sheet.Text(r, 1), to))
                    throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value")
                                                    .arg(sheet.Text(r, 0) + QLatin1Char('/') + sheet.Text(r, 1))
                                                    .toStdString());
                // A source number can have one target only, so a repeated one raises. Several
                // source numbers may share a target.
                if (!FDictSpeciesMapping.emplace(from, to).second)
                    throw std::invalid_argument(QStringLiteral("Duplicate species number %1 in %2")
                                                    .arg(from)
                                                    .arg(mappingFile)
                                                    .toStdString());
            }
        }
    } else if (FDB.IsEVADb())
        GeneralFunctions::ShowWarning(QStringLiteral("Species mapping file not found"));

    // Vernacular names by species number, from tab-separated lines. They fill in where the species
    // table has a NATIVENAME column but the cell is empty.
    QHash<int, QString> vernacular;
    if (FileExistsIn(SpecieslistPath, QStringLiteral("UTF8Taxa.txt"))) {
        QFile f(FileIn(SpecieslistPath, QStringLiteral("UTF8Taxa.txt")));
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd()) {
                QString line = QString::fromUtf8(f.readLine(1 << 20));
                line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
                const QStringList parts = line.split(QLatin1Char('\t'));
                int nr = 0;
                if (parts.size() >= 2 && ReadInt(parts[0], nr)) vernacular.insert(nr, parts[1]);
            }
    }

    const qint64 listID = FDB.StoreTaxonListRecord(TaxonListAbbr + listName, QString(), -1);
    if (listID < 0)
        throw std::runtime_error(QStringLiteral("Unable to store the taxon list '%1'")
                                     .arg(TaxonListAbbr + listName)
                                     .toStdString());
    FTaxonListID = int(listID);
    FDB.AddDummyTaxon(1);
    // This map has no lookup table behind it, hence the -1. Its codes are species numbers as text,
    // and ImportTraits searches it by the same name.
    const int mapIndex = AddLookupMap(QStringLiteral("__SPECIES"), -1);

    dbf::Table species(FileIn(SpecieslistPath, Reridure2Format::SpeciesFile));
    if (CodePage != -1 && dbf::TextCodec::IsKnown(CodePage)) species.SetCodePage(CodePage);
    try {
        species.Open(dbf::OpenMode::ReadOnly);
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QStringLiteral("Unable to open the species list \n") +
                                    QString::fromUtf8(e.what()));
        // The error has been shown already, so no exception follows. FStop makes ImportTraits
        // return at once and Import skip plots and commit.
        FStop = true;
        return;
    }
    const bool hasNative = species.HasField(QStringLiteral("NATIVENAME"));
    const bool hasAuthor = species.HasField(QStringLiteral("AUTHOR"));
    const bool hasGroup = species.HasField(QStringLiteral("GROUP"));
    for (species.First(); !species.Eof(); species.Next()) {
        // Label and stop button are served once in 100 records. The check is made directly and not
        // through Step, so the bar keeps its place.
        if (species.RecNo() % 100 == 0) {
            Label(QStringLiteral("Importing species list (%1)...").arg(species.RecNo()));
            if (Progress.StopRequested && Progress.StopRequested()) throw TImportStopped();
        }
        int nr = int(species.Integer(QStringLiteral("SPECIES_NR")).value_or(0));
        int valid = int(species.Integer(QStringLiteral("VALID_NR")).value_or(0));
        const bool synonym = species.Boolean(QStringLiteral("SYNONYM")).value_or(false);
        if (nr <= 0) continue;
        // Both numbers are translated. If only the species' own number were, a synonym would point
        // to a valid number of the old numbering.
        if (auto m = FDictSpeciesMapping.find(nr); m != FDictSpeciesMapping.end()) nr = m->second;
        if (auto m = FDictSpeciesMapping.find(valid); m != FDictSpeciesMapping.end()) valid = m->second;
        const QString letter = species.String(QStringLiteral("LETTERCODE"));
        const QString name = GeneralFunctions::NormaliseTaxonName(species.String(QStringLiteral("ABBREVIAT")));
        QString vern;
        if (hasNative) {
            vern = GeneralFunctions::RemoveLineBreaks(species.String(QStringLiteral("NATIVENAME")));
            if (vern.isEmpty()) vern = vernacular.value(nr);
        }
        const QString author =
            hasAuthor ? GeneralFunctions::RemoveLineBreaks(species.String(QStringLiteral("AUTHOR")).trimmed())
                      : QString();
        const int group = hasGroup ? int(species.Integer(QStringLiteral("GROUP")).value_or(-1)) : -1;
        // The first record of a number wins. A second one can also arise when two source numbers
        // are mapped to the same target; it is reported unless it is a synonym, which is dropped
        // silently.
        if (!FSpecies.count(nr)) {
            FSpecies[nr] = {valid, name, synonym};
            const qint64 id = FDB.StoreTaxonRecord(FTaxonListID, group, nr, valid, name, vern, author,
                                                   letter, QString(), synonym, -1, false, QString());
            // A species that could not be stored stays out of the map, so later searches for its
            // number give -1.
            if (id != -1) FLookupMaps[size_t(mapIndex)].Mappings.insert(QString::number(nr), int(id));
        } else if (!synonym)
            AddError(QStringLiteral("Duplicate number in species list: %1").arg(nr));
    }
}

void TmodReridure2::ImportTraits()
{
    if (FStop || !FileExistsIn(SpecieslistPath, Reridure2Format::TraitsFile)) return;
    // The traits are optional: a damaged table drops only what the trait step stored.
    FDB.DBMain.Execute(QStringLiteral("SAVEPOINT traits"));
    try {
        dbf::Table table(FileIn(SpecieslistPath, Reridure2Format::TraitsFile));
        table.Open(dbf::OpenMode::ReadOnly);
        if (table.HasField(QStringLiteral("SPECIES_NR"))) {
            static const QStringList excluded = {"species_nr", "ned_naam", "aut_naam", "lettcode",
                                                 "familie",    "abbreviat", "lettercode"};
            // This list runs parallel to the table's columns: an excluded column gets -1, so that
            // the same index c fits both the id and the value below.
            std::vector<int> ids;
            for (const dbf::FieldDef& def : table.Fields()) {
                if (excluded.contains(def.Name.toLower())) {
                    ids.push_back(-1);
                    continue;
                }
                double vmin = -Inf, vmax = Inf;
                QString valIn;
                ids.push_back(int(FDB.StoreFieldRecord(doTraitData, -1, -1, def.Size, def.Decimals,
                                                       def.Name, TypeLetter(def), def.Name, dtText,
                                                       vmin, vmax, valIn, QString(), -1, QString())));
            }
            for (table.First(); !table.Eof(); table.Next()) {
                const int taxon = FindLookupMapping(QStringLiteral("__SPECIES"),
                                                    QString::number(table.Integer(QStringLiteral("SPECIES_NR")).value_or(0)),
                                                    -1);
                // Traits of a species that is not in the imported list are passed over.
                if (taxon == -1) continue;
                for (int c = 0; c < table.FieldCount(); ++c) {
                    if (ids[size_t(c)] < 0) continue;
                    QString value;
                    if (table.Fields()[size_t(c)].Type == 'L') {
                        const auto b = table.Boolean(c);
                        // A logical value becomes "1" or "0", and one that is not filled in
                        // becomes empty, so it is not stored.
                        value = b ? (*b ? QStringLiteral("1") : QStringLiteral("0")) : QString();
                    } else
                        value = FieldText(table, c);
                    if (FDB.IsDutchDb() && c >= 40 && c <= 48) {
                        // Takes out the first "*". Without one the position is the text's size,
                        // where remove does nothing. "*7" becomes "7", and "X*" becomes "X", which
                        // is then cleared below.
                        value.remove(value.indexOf(QLatin1Char('*')) >= 0 ? value.indexOf(QLatin1Char('*')) : value.size(), 1);
                        const int eq = value.indexOf(QLatin1Char('='));
                        if (eq >= 0) value.remove(eq, 1);
                        if (value == QLatin1String("X")) value.clear();
                    }
                    if (!value.isEmpty()) FDB.StoreTraitDataRecord(taxon, ids[size_t(c)], value);
                }
            }
        }
        // The release only merges the traits into the surrounding transaction; they become
        // permanent when Import commits.
        FDB.DBMain.Execute(QStringLiteral("RELEASE traits"));
    } catch (const std::exception&) {
        // In SQLite, ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE
        // after it is needed too. The species and lookup tables stored earlier are kept, and the
        // import continues.
        FDB.DBMain.Execute(QStringLiteral("ROLLBACK TO traits"));
        FDB.DBMain.Execute(QStringLiteral("RELEASE traits"));
        GeneralFunctions::ShowWarning(
            QStringLiteral("Unable to import Ecodbase.dbf. Make sure the dbase structure is correct"));
    }
}
