/*
 * Writes the plots of a project database to a set of dBase tables in one folder, tied together by
 * the plot number RELEVE_NR. The header step must run first: it gives each plot observation its
 * number and records it in a shared map, through which the species, admin and CORVANE steps find
 * the number and skip observations that are not in it. A Dutch database gets one more table and
 * some fields of its own. The finished tables can be packed into zip archives that replace them.
 * When a run fails, its tables are deleted, except for a developer, and the exception goes on to
 * the caller.
 */
#include "Reridure2Export.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/DbfModule.h"
#include "core/KSFields.h"
#include "core/GeneralFunctions.h"
#include "core/Reridure2Format.h"
#include "platform/archive/Archive.h"
#include "platform/dbf/FileNames.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/JulianDay.h"

namespace ks2export {

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int Reridure2Row = TDISQLite3Statement::StepRow;

bool IsNull(const TDISQLite3Statement& st, int column)
{
    return st.Column_IsNull(column);
}

// Eight digits without separators, as in "20000101"; an invalid date gives an empty text.
QString JulianDateText(double julianDay)
{
    return QDateFromDateTime(JulianDayToDate(julianDay))
        .toString(QStringLiteral("yyyyMMdd"));
}

// The writer of one run.
class TRun {
public:
    TRun(TmodDb& db, const TOptions& options, const TFeedback& feedback)
        : FDb(db), FOptions(options), FFeedback(feedback), FDbf(&db)
    {
    }

    void Execute();
    void DeleteTables();
    qint64 ReplacedTexts() const { return FDbf.ReplacedTexts(); }

private:
    void Status(const QString& text)
    {
        if (FFeedback.Status) FFeedback.Status(text);
    }
    void AddHeaderFields();
    void AddHabitaField(const QString& name, const QString& type, int width, int decimals,
                        bool lookup);
    void ExportHeaderData();
    void ExportSpeciesData();
    void ExportAdminData();
    void ExportCorvaneData();
    void CreateBackupFiles();

    TmodDb& FDb;
    // Options and feedback are held by reference, like the database, so the caller's objects must
    // outlive the run.
    const TOptions& FOptions;
    const TFeedback& FFeedback;
    TModDbf FDbf;
    // Plot observation id to RELEVE_NR, filled by ExportHeaderData and only read afterwards.
    QHash<qint64, int> FPlotObs;
    // Set at the start of Execute; it decides which fields are written and which files TableFiles
    // names for backup and deletion.
    bool FDutch = false;
};

// A lookup field becomes a character field whatever its own type, since its lookup text is what
// gets written. A width of 0 means unspecified: type "n" with 2 decimals becomes N, 15 wide, and
// without decimals 10 wide. Widths are capped at 255.
void TRun::AddHabitaField(const QString& name, const QString& type, int width, int decimals,
                          bool lookup)
{
    const QChar letter = lookup || type.isEmpty() ? QLatin1Char('C') : type.at(0).toUpper();
    if (width == 0) width = decimals > 0 ? 15 : 10;
    FDbf.AddField(dtHabita, name.toUpper(), letter, quint16(std::min(width, 255)),
                  quint8(decimals));
}

// Must run before CreateDatabase, which builds the tables from the fields gathered here. With a
// profile its own header fields are taken; without one the V_KS2FIELDS query supplies them.
void TRun::AddHeaderFields()
{
    if (FOptions.ProfileID > 0) {
        TKSFields fields;
        FDb.GetHeaderFields(FOptions.ProfileID, fields, true);
        for (int i = 0; i < fields.Count(); ++i) {
            const TKSField& f = *fields[i];
            if (f.FieldName.compare(QLatin1String("PRECISION"), Qt::CaseInsensitive) == 0)
                continue;
            AddHabitaField(f.FieldName, f.FieldType, f.Width, f.Decimals, f.LookupTableID > 0);
        }
    } else {
        // The id put into the query is that of _ALT_GIS_, or of REMARKS when the first lookup
        // gives a negative number.
        int last = FDb.GetFieldID(QStringLiteral("_ALT_GIS_"), 0);
        if (last < 0) last = FDb.GetFieldID(QStringLiteral("REMARKS"), 0);
        const QString sql = GeneralFunctions::ResourceText(QStringLiteral("V_KS2FIELDS"))
                                .replace(QLatin1String("%u"), QString::number(last));
        Statement st = FDb.DBMain.Prepare(sql);
        while (st->Step() == Reridure2Row) {
            const QString name = st->Column_Str(1);
            if (name == QLatin1String("INCOMPL_01") || name == QLatin1String("WEIRDNE_01") ||
                name == QLatin1String("NORM_LH_01"))
                continue;
            AddHabitaField(name, st->Column_Str(2), st->Column_Int(3), st->Column_Int(4),
                           st->Column_Int(5) > 0);
        }
    }
    // Tied to the same option as the write in ExportHeaderData, so the value is written only when
    // the column was made.
    if (FOptions.IncludeAccessRegime)
        FDbf.AddField(dtHabita, QStringLiteral("EVA_ACCESS"), QLatin1Char('N'), 1, 0);
}

void TRun::Execute()
{
    FDutch = FDb.IsDutchDb();
    // Must equal the number of calls to next below, or the percentages go wrong.
    const int steps = FDutch ? 7 : 6;
    int step = 0;
    // Reports the share of steps already finished before it counts the new one: with 6 steps the
    // calls give 0, 16, 33, 50, 66 and 83, and the 100 follows after the tables are closed.
    const auto next = [&](const QString& text) {
        if (FFeedback.Progress) FFeedback.Progress(step * 100 / steps);
        ++step;
        Status(text);
    };
    Status(QStringLiteral("Creating Reridure2 database..."));
    FDbf.OemTranslate = true;
    FDbf.IsDutchDb = FDutch;
    FDbf.AddFields(dpDefault, FDutch);
    AddHeaderFields();
    if (!FDbf.CreateDatabase(FOptions.Folder, true))
        throw std::runtime_error(
            QStringLiteral("The Reridure2 database could not be created in folder %1")
                .arg(FOptions.Folder)
                .toStdString());
    FDbf.Open();

    next(QStringLiteral("Export header data..."));
    ExportHeaderData();
    next(QStringLiteral("Export species data..."));
    ExportSpeciesData();
    next(QStringLiteral("Export admin data..."));
    ExportAdminData();
    FDbf.KsWin.Append();
    FDbf.KsWin.SetValue(QStringLiteral("FLORA"), FOptions.TaxonListName);
    FDbf.KsWin.Post();
    next(QStringLiteral("Export species list..."));
    FDbf.ExportSpeciesList(FOptions.TaxonListID, FOptions.Folder);
    next(QStringLiteral("Export lookup data..."));
    next(QStringLiteral("Create dictionary..."));
    if (FDutch) {
        next(QStringLiteral("Export CORVANE data..."));
        ExportCorvaneData();
    }
    // The tables are closed before the backup, which reads the files and then removes them.
    FDbf.Close();
    if (FFeedback.Progress) FFeedback.Progress(100);
    if (FOptions.Backup) CreateBackupFiles();
}

// The query gives one row per header value, and the rows of one plot become a single record. A
// change of id posts the open record and starts the next, so the rows of a plot must follow one
// another.
void TRun::ExportHeaderData()
{
    dbf::Table& habita = FDbf.Habita;
    Statement st =
        FDb.DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_KS2HEADERDATA")));
    // A number used twice would attach the species of two plots to the same RELEVE_NR, so a repeat
    // ends the export.
    QSet<int> numbers;
    int generated = 0;
    qint64 current = -1;
    while (st->Step() == Reridure2Row) {
        const qint64 id = st->Column_Int64(0);
        const int fieldID = st->Column_Int(1);
        const QString name = st->Column_Str(2).toUpper();
        if (id != current) {
            if (current >= 0) habita.Post();
            current = id;
            // Without generated numbers, only the first row of a plot is looked at, and it must be
            // field 1 with an integer value; otherwise the number stays -1. One such plot gets
            // through, a second repeats -1 and raises the duplicate message.
            int number = -1;
            if (FOptions.GenerateNumbers)
                number = ++generated;
            else if (fieldID == 1 && !IsNull(*st, 4))
                number = st->Column_Int(4);
            if (numbers.contains(number))
                throw std::runtime_error(DuplicateNumbersMessage.toStdString());
            numbers.insert(number);
            FPlotObs.insert(id, number);
            habita.Append();
            habita.SetValue(QStringLiteral("RELEVE_NR"), number);
            if (FDutch)
                FDbf.PutField(dtHabita, QVariant(QStringLiteral("_PLOTOBSID")), QVariant(id),
                              false);
        }
        // The value columns are tried in the order text, integer, real number, lookup text, and
        // the first that is not NULL is written.
        if (!IsNull(*st, 3)) {
            FDbf.PutField(dtHabita, name, st->Column_Str(3), false);
        } else if (!IsNull(*st, 4)) {
            // The record already has its number; writing the stored one here would undo a
            // generated number and break the link with the other tables.
            if (name != QLatin1String("RELEVE_NR")) {
                if (FDutch && name == QLatin1String("EXPOSITION"))
                    FDbf.PutField(dtHabita, name,
                                  GeneralFunctions::DegreesToCompass(st->Column_Str(4)), false);
                else
                    FDbf.PutField(dtHabita, name, st->Column_Int(4), false);
            }
        } else if (!IsNull(*st, 5)) {
            if (name == QLatin1String("DATE"))
                FDbf.PutField(dtHabita, name, JulianDateText(st->Column_Double(5)), false);
            else
                FDbf.PutField(dtHabita, name, st->Column_Double(5), false);
        } else if (!IsNull(*st, 6)) {
            // Only a lookup value is redirected to NEW_SYNTAX; a SYNTAXON stored as plain text was
            // handled above and keeps its own field.
            const QString target = FDutch && name == QLatin1String("SYNTAXON")
                                       ? QStringLiteral("NEW_SYNTAX")
                                       : name;
            FDbf.PutField(dtHabita, target, st->Column_Str(6), false);
        }
        // The plot's location (the centre of its box), precision and access regime.
        if (!IsNull(*st, 7) && !IsNull(*st, 8) && !IsNull(*st, 9) && !IsNull(*st, 10)) {
            // Needs all four sides of the box. The location is written again for each row of the
            // plot, while its record is still open.
            const double x = (st->Column_Double(7) + st->Column_Double(8)) / 2;
            const double y = (st->Column_Double(9) + st->Column_Double(10)) / 2;
            // A Dutch location is taken as metres and stored in kilometres: a box from 155000 to
            // 155100 has its centre at 155050 and gives 155.05. Elsewhere x and y go straight into
            // longitude and latitude, so the query must supply degrees.
            if (FDutch) {
                FDbf.PutField(dtHabita, QStringLiteral("KM_HOK_X"), x / 1000, false);
                FDbf.PutField(dtHabita, QStringLiteral("KM_HOK_Y"), y / 1000, false);
                if (GeneralFunctions::IsDeveloper()) {
                    double lon = 0, lat = 0;
                    CoordinateConversion::ToWGS84(28992, x, y, lon, lat);
                    FDbf.PutField(dtHabita, QStringLiteral("COUNTRY"), QStringLiteral("NL"),
                                  false);
                    FDbf.PutField(dtHabita, QStringLiteral("LONGITUDE"), lon, false);
                    FDbf.PutField(dtHabita, QStringLiteral("LATITUDE"), lat, false);
                }
            } else {
                FDbf.PutField(dtHabita, QStringLiteral("LONGITUDE"), x, false);
                FDbf.PutField(dtHabita, QStringLiteral("LATITUDE"), y, false);
            }
        }
        if (!IsNull(*st, 11))
            FDbf.PutField(dtHabita, QStringLiteral("PRECISION"), st->Column_Int(11), false);
        if (FOptions.IncludeAccessRegime && !IsNull(*st, 12))
            FDbf.PutField(dtHabita, QStringLiteral("EVA_ACCESS"), st->Column_Int(12), false);
    }
    // The loop posts a record only when the next plot begins, so the last one is posted here; with
    // no rows nothing was opened.
    if (current >= 0) habita.Post();
}

// Each row becomes one record, linked to its plot through the numbers given by ExportHeaderData.
void TRun::ExportSpeciesData()
{
    dbf::Table& abund = FDbf.Abund;
    const int coverScale = FDb.GetFieldID(QStringLiteral("COVERSCALE"), 0);
    const QString sql = GeneralFunctions::ResourceText(QStringLiteral("V_KS2SPECIESDATA"))
                            .replace(QLatin1String("%u"), QString::number(coverScale));
    Statement st = FDb.DBMain.Prepare(sql);
    while (st->Step() == Reridure2Row) {
        const auto number = FPlotObs.constFind(st->Column_Int64(0));
        if (number == FPlotObs.constEnd()) continue;
        abund.Append();
        abund.SetValue(QStringLiteral("RELEVE_NR"), *number);
        // A species without a number is kept, with -1 in its place.
        abund.SetValue(QStringLiteral("SPECIES_NR"), IsNull(*st, 1) ? -1 : st->Column_Int(1));
        QString code = st->Column_Str(2);
        // On scale "00" the cover is a percentage and has to be turned into a code. The code text
        // is read as a number first, and column 3 is used when that fails, as with an empty text.
        // So "12.5" becomes "13", and "99.7" rounds to "100" and then becomes "9X".
        if (st->Column_Str(6) == QLatin1String("00")) {
            bool ok = false;
            double p = code.trimmed().toDouble(&ok);
            if (!ok) p = st->Column_Double(3);
            code = PercentageToCoverCode(p);
            // COVER_CODE holds two characters: a cover that rounds to 100 is full cover.
            if (code.size() > 2) code = QStringLiteral("9X");
        }
        abund.SetValue(QStringLiteral("COVER_CODE"), code);
        if (!IsNull(*st, 4)) abund.SetValue(QStringLiteral("LAYER"), st->Column_Int(4));
        // The column is optional, so it is tested before the name, freed of its " ->" marks, is
        // written.
        if (abund.HasField(QStringLiteral("_ORIG_NAME")))
            abund.SetValue(QStringLiteral("_ORIG_NAME"),
                           st->Column_Str(5).remove(QStringLiteral(" ->")));
        abund.Post();
    }
}

void TRun::ExportAdminData()
{
    dbf::Table& admin = FDbf.Admin;
    Statement st =
        FDb.DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_KS2ADMINDATA")));
    while (st->Step() == Reridure2Row) {
        const auto number = FPlotObs.constFind(st->Column_Int64(0));
        if (number == FPlotObs.constEnd()) continue;
        admin.Append();
        admin.SetValue(QStringLiteral("RELEVE_NR"), *number);
        // Braces are stripped and then put back, so a GUID stored with or without them ends up
        // with exactly one pair.
        QString guid = st->Column_Str(1);
        guid.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        admin.SetValue(QStringLiteral("GUID"), QStringLiteral("{%1}").arg(guid));
        admin.SetValue(QStringLiteral("SOURCE_DB"), FOptions.DatasetName);
        admin.SetValue(QStringLiteral("MOD_USER"), st->Column_Str(2));
        // A change date that is NULL or not above 0 leaves MOD_DATE unset.
        const double changed = IsNull(*st, 3) ? 0 : st->Column_Double(3);
        if (changed > 0) {
            const QDate date =
                QDateFromDateTime(JulianDayToDate(changed));
            if (date.isValid()) admin.SetValue(QStringLiteral("MOD_DATE"), date);
        }
        admin.Post();
    }
}

// Turns one wide row into four records, INDEX 1 to 4.
void TRun::ExportCorvaneData()
{
    dbf::Table& corvane = FDbf.Corvane;
    Statement st =
        FDb.DBMain.Prepare(GeneralFunctions::ResourceText(QStringLiteral("V_KS2CORVANEDATA")));
    while (st->Step() == Reridure2Row) {
        const auto number = FPlotObs.constFind(st->Column_Int64(0));
        if (number == FPlotObs.constEnd()) continue;
        for (int index = 1; index <= 4; ++index) {
            corvane.Append();
            corvane.SetValue(QStringLiteral("RELEVE_NR"), *number);
            corvane.SetValue(QStringLiteral("SYNTAXON"), st->Column_Str(1));
            corvane.SetValue(QStringLiteral("INDEX"), index);
            // The values start at column 2, after the id and the syntaxon, so index 1 reads column
            // 2 and index 4 column 5.
            corvane.SetValue(QStringLiteral("VALUE"), st->Column_Double(1 + index));
            corvane.Post();
        }
    }
}

// A name fit to be part of a file name.
QString FilePart(const QString& name)
{
    // Control characters and those Windows forbids in file names become underscores: "Flora/2020"
    // gives "Flora_2020".
    QString part = name.trimmed();
    for (QChar& c : part)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    return part;
}

// Makes one archive of the data tables and a second of the species list, each only from files
// found on disk. The archive's file name uses the cleaned name, while the text passed last keeps
// the name as given, after "D:" or "S:".
void TRun::CreateBackupFiles()
{
    const QDir folder(FOptions.Folder);
    QStringList tables;
    for (const QString& file : TableFiles(FDutch)) {
        const QString existing = dbf::ExistingFile(folder.filePath(file));
        if (!existing.isEmpty()) tables << existing;
    }
    archives::Create(
        folder.filePath(
            QStringLiteral("ReridureDbBackup_%1.zip").arg(FilePart(FOptions.DatabaseName))),
        tables, archives::Format::Zip, {}, QStringLiteral("D:") + FOptions.DatabaseName);
    // The tables go only once the archive is whole.
    for (const QString& file : tables) QFile::remove(file);
    const QString species = dbf::ExistingFile(folder.filePath(Reridure2Format::SpeciesFile));
    if (!species.isEmpty()) {
        archives::Create(
            folder.filePath(
                QStringLiteral("ReridureSlBackup_%1.zip").arg(FilePart(FOptions.TaxonListName))),
            {species}, archives::Format::Zip, {}, QStringLiteral("S:") + FOptions.TaxonListName);
        QFile::remove(species);
    }
}

// Closes the tables first, because Windows does not remove a file that is still open. The species
// file is added by hand, as TableFiles leaves it out.
void TRun::DeleteTables()
{
    FDbf.Close();
    FDbf.Species.Close();
    const QDir folder(FOptions.Folder);
    QStringList files = TableFiles(FDutch);
    files << Reridure2Format::SpeciesFile;
    for (const QString& file : files) {
        const QString existing = dbf::ExistingFile(folder.filePath(file));
        if (!existing.isEmpty()) QFile::remove(existing);
    }
}

}  // namespace

// The leading sign gives the scale of the digit: "#" thousandths, "%" hundredths, "." tenths of a
// percent, and from 1 up whole percents. So 0.004 gives "#4", 0.05 gives "%5" and 0.25 gives ".3".
// Zero and negative covers are raised to 0.001 and give "#1".
QString PercentageToCoverCode(double p)
{
    if (p < 0.001) p = 0.001;
    // The one decimal shown, rounded; one that rounds up to the next place stays 9.
    const auto digit = [](double scaled) {
        // The clamp keeps the code at two characters: 0.96 scales to 9.6 and rounds to 10, but
        // gives ".9".
        return QString::number(std::clamp(int(std::lround(scaled)), 1, 9));
    };
    if (p < 0.01) return QStringLiteral("#") + digit(p * 1000);
    if (p < 0.1) return QStringLiteral("%") + digit(p * 100);
    if (p < 1) return QStringLiteral(".") + digit(p * 10);
    // Matches exactly 100 only; 99.6 rounds to "100" below, three characters that
    // ExportSpeciesData replaces with "9X".
    if (p == 100) return QStringLiteral("9X");
    return QString::number(std::lround(p));
}

// Both the backup and the clean-up after a failure work from this list, so a new table must be
// added here to be packed and removed.
QStringList TableFiles(bool dutch)
{
    QStringList files{Reridure2Format::HabitaFile, Reridure2Format::AbundFile,
                      Reridure2Format::RemarksFile};
    if (dutch) files << Reridure2Format::CorvaneFile;
    files << Reridure2Format::AdminFile << Reridure2Format::KsWinFile;
    return files;
}

QString ReplacedLettersMessage(qint64 texts)
{
    return texts == 1
               ? QStringLiteral("1 text held letters that a Reridure2 database cannot store; "
                                "they were written without their accents or as \"?\"")
               : QStringLiteral("%1 texts held letters that a Reridure2 database cannot store; "
                                "they were written without their accents or as \"?\"")
                     .arg(texts);
}

qint64 ExportDatabase(TmodDb& db, const TOptions& options, const TFeedback& feedback)
{
    TRun run(db, options, feedback);
    try {
        run.Execute();
    } catch (...) {
        // Runs before the rethrow, while run still holds the tables, so that they can be closed
        // and deleted.
        if (!GeneralFunctions::IsDeveloper()) run.DeleteTables();
        throw;
    }
    return run.ReplacedTexts();
}

}  // namespace ks2export
