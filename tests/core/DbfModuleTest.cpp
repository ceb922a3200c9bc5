// The dBase writer of predecessor databases: the tables of a database folder, remarks with
// continuation rows, the admin table, missing values, species lists with short names and
// letter codes, and the species-list export of a taxon list. Written tables are read back
// with GDAL/OGR.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include "ProjectDatabaseCase.h"
#include "core/DbfModule.h"
#include "core/GeneralFunctions.h"
#include "core/Reridure2Format.h"
#include "platform/dbf/DbfError.h"
#include "platform/dbf/Table.h"
#include "support/ScriptedDialogs.h"
#include "support/OgrTable.h"
#include "support/TempFolder.h"

using testsupport::ScopedDialogs;
using testsupport::TempFolder;
using TextRows = std::vector<std::vector<std::string>>;

namespace {

using testsupport::OgrTable;

// The result is UTF-8, the same encoding as the expected texts and the rows read through OGR, and
// the test framework can print it.
std::string S(const QString& text)
{
    return text.toStdString();
}

// OGR reads the writer's tables as Windows-1252.
OgrTable ReadWithOgr(const QString& path) { return testsupport::ReadWithOgr(path, "CP1252"); }

// A file that cannot be opened marks the test as failed but still returns an empty array. Callers
// that index into the result need a file long enough for that position.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(path);
    return f.readAll();
}

// Ignoring case fixes the order that the expected lists rely on: KsAdmin.dbf falls between
// ksabund.dbf and kshabita.dbf, whereas a plain sort would put the capital K first.
QStringList FilesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort(Qt::CaseInsensitive);
    return files;
}

// A fixed user, program arguments and settings file, so that the maintainer mode is off
// unless a test switches it on.
class DbfWriter : public ::testing::Test {
protected:
    // The overrides are in force before a test body creates its TModDbf, so layouts that depend on
    // the user or the settings come out the same on each machine.
    void SetUp() override
    {
        Ini = Dir.File("settings.ini");
        GeneralFunctions::testing::SetSettingsFileOverride(Ini);
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("tester"));
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
    }
    // The overrides are not members of the fixture and would outlast it. Clearing them keeps this
    // user and settings file away from tests that do not use the fixture, such as the taxon list
    // export.
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
    }
    void MaintainerMode()
    {
        // The temporary settings object is destroyed at the end of the statement, which writes the
        // file. The account matches the user name set in SetUp. Call this before AddFields,
        // because the layout depends on the mode.
        QSettings(Ini, QSettings::IniFormat).setValue("General/MaintainerAccounts", "tester");
    }
    // A header row with the relevé number, appended but not yet posted.
    static void AppendHeader(TModDbf& dbf, int releve)
    {
        // SetValue needs a row in append or edit state, so Append comes first. The caller posts
        // the row, or lets PutField do so.
        dbf.Habita.Append();
        dbf.Habita.SetValue("RELEVE_NR", releve);
    }

    // Declared before the other members, so it is destroyed after them. Ini is a path inside it.
    TempFolder Dir;
    QString Ini;
    ScopedDialogs Dialogs;
};

}  // namespace

// ------------------------------------------------------------------ layouts and tables

TEST_F(DbfWriter, AddFieldReplacesAFieldOfTheSameNameInItsPlace)
{
    TModDbf dbf;
    dbf.AddField(dtHabita, "COVERSCALE", 'C', 2, 0);
    dbf.AddField(dtHabita, "RELEVE_NR", 'N', 6, 0);
    // The new definition takes over the first position, although its type changes from C to N. The
    // order of the fields in the written table depends on this.
    dbf.AddField(dtHabita, "COVERSCALE", 'N', 3, 1);
    dbf.AddField(dtHabita, "ELEVENCHARS", 'C', 5, 0);
    // dBase field names hold ten characters, so both names are cut to ELEVENCHAR and the second
    // definition replaces the first.
    dbf.AddField(dtHabita, "ELEVENCHARZ", 'N', 4, 0);  // the same ten characters
    std::vector<std::string> layout;
    for (const TDbfField& f : dbf.Layout(dtHabita))
        layout.push_back(S(f.Name) + " " + char(f.Type_.toLatin1()) + " " +
                         std::to_string(f.Width) + "." + std::to_string(f.Decimals));
    EXPECT_EQ(layout, (std::vector<std::string>{"COVERSCALE N 3.1", "RELEVE_NR N 6.0",
                                                "ELEVENCHAR N 4.0"}));
    // Each table has a layout of its own, so fields added for the header table leave this one
    // empty.
    EXPECT_TRUE(dbf.Layout(dtAbund).empty());
}

TEST_F(DbfWriter, DatabaseFolderOfStandardTables)
{
    for (const bool dutch : {false, true}) {
        SCOPED_TRACE(dutch ? "Dutch" : "international");
        const QString folder = Dir.MakeDir(dutch ? "nl" : "int");
        // Stale index files of any spelling, and a filled admin table from before.
        for (const char* stale : {"KSHABITA.MDX", "ksabund.mdx", "Remarks.mdx", "corvane.mdx",
                                  "ksadmin.mdx", "other.mdx"})
            Dir.WriteFile(QString(dutch ? "nl/" : "int/") + stale, "stale");
        // The old table has a different spelling, a single field and one row. If it survived, the
        // file name, the fields or the row count checked below would give it away.
        dbf::Table::Create(folder + "ksadmin.dbf", {{"RELEVE_NR", 'N', 6, 0}});
        {
            dbf::Table old(folder + "ksadmin.dbf");
            old.Open();
            old.Append();
            old.Post();
        }

        TModDbf dbf;
        // The flag on the object and the argument of AddFields are set separately and have to
        // agree.
        dbf.IsDutchDb = dutch;
        dbf.AddFields(dpDefault, dutch);
        // With true as the second argument the old admin table is replaced by an empty one in the
        // full layout, even though it had a row. Without that argument's effect in mind, a
        // maintainer could lose stored admin rows.
        ASSERT_TRUE(dbf.CreateDatabase(folder, true));
        EXPECT_EQ(S(dbf.DatabaseName()), S(folder));
        // corvane.mdx belongs to Dutch databases only and is left alone in others.
        const QStringList expected = {dutch ? "corvane.dbf" : "corvane.mdx",
                                      "ksabund.dbf",
                                      "KsAdmin.dbf",
                                      "kshabita.dbf",
                                      "Kswin.dbf",
                                      "other.mdx",
                                      "Remarks.dbf"};
        EXPECT_EQ(FilesIn(folder), expected);

        // kshabita at level 3, the others at level 5 (with the ANSI language driver).
        EXPECT_EQ(quint8(FileBytes(folder + "kshabita.dbf")[29]), 0x00);
        EXPECT_EQ(quint8(FileBytes(folder + "ksabund.dbf")[29]), 0x03);

        const OgrTable habita = ReadWithOgr(folder + "kshabita.dbf");
        EXPECT_EQ(habita.Fields.front(), "RELEVE_NR Integer 6.0");
        EXPECT_EQ(habita.HasField("SBBCODE"), dutch);
        // The international layout has LONGITUDE by default, but the Dutch one has it only for a
        // maintainer, and this fixture starts with that mode off.
        EXPECT_FALSE(dutch && habita.HasField("LONGITUDE"));  // maintainer mode only
        if (dutch) {
            EXPECT_EQ(habita.Fields.size(), 38u);
            EXPECT_EQ(habita.Fields[6], "KM_HOK_X Real 10.6");
            EXPECT_EQ(habita.Fields.back(), "_PLOTOBSID Integer 7.0");
        } else {
            // The standard fields take positions 0 to 33, and five more follow at 34 to 38, which
            // makes 39. REMARKS at 35 is 56 characters wide, the limit at which long remarks spill
            // over into Remarks.dbf.
            EXPECT_EQ(habita.Fields.size(), 39u);
            EXPECT_EQ(habita.Fields[33], "MOSS_IDENT String 1.0");  // the 34 standard fields
            EXPECT_EQ(habita.Fields[35], "REMARKS String 56.0");
            EXPECT_EQ(habita.Fields[36], "LONGITUDE Real 13.8");
            EXPECT_EQ(habita.Fields.back(), "PRECISION Integer 6.0");
        }
        // The two layouts differ only in the width of LAYER: one digit in Dutch databases, two in
        // others.
        EXPECT_EQ(ReadWithOgr(folder + "ksabund.dbf").Fields,
                  (std::vector<std::string>{"RELEVE_NR Integer 6.0", "SPECIES_NR Integer 5.0",
                                            "COVER_CODE String 2.0",
                                            dutch ? "LAYER Integer 1.0" : "LAYER Integer 2.0"}));
        EXPECT_EQ(ReadWithOgr(folder + "Remarks.dbf").Fields,
                  (std::vector<std::string>{"RELEVE_NR Integer 6.0", "REMARKS String 25.0"}));
        const OgrTable admin = ReadWithOgr(folder + "KsAdmin.dbf");
        EXPECT_EQ(admin.Fields,
                  (std::vector<std::string>{"RELEVE_NR Integer 6.0", "SOURCE_DB String 38.0",
                                            "GUID String 38.0", "CREAT_USER String 25.0",
                                            "CREAT_DATE Date 10.0", "MOD_USER String 25.0",
                                            "MOD_DATE Date 10.0", "NDFF_QUAL Integer 1.0"}));
        EXPECT_TRUE(admin.Rows.empty());  // the old admin table is gone
        EXPECT_EQ(ReadWithOgr(folder + "Kswin.dbf").Fields.size(), 8u);
        if (dutch) {
            EXPECT_EQ(ReadWithOgr(folder + "corvane.dbf").Fields,
                      (std::vector<std::string>{"RELEVE_NR Integer 6.0", "SYNTAXON String 8.0",
                                                "INDEX Integer 1.0", "VALUE Real 5.1"}));
        }
    }
    // Neither run may show a dialog; replacing the stale files and the old admin table happens
    // silently.
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(DbfWriter, ExtraHeaderFieldsAndTheMaintainersDutchLayout)
{
    // Has to come before AddFields, which reads the mode while it builds the layout.
    MaintainerMode();
    TModDbf dutch;
    dutch.AddFields(dpEVA, true);
    QStringList names;
    for (const TDbfField& f : dutch.Layout(dtHabita)) names << f.Name;
    // The default Dutch layout has 38 fields with _PLOTOBSID last, at position 37. Here it stands
    // at 35 + 5 = 40, so the maintainer's layout has three more fields before it. The fields after
    // it come from the chosen purpose.
    EXPECT_EQ(names.mid(35),
              (QStringList{"EXPERIMENT", "COUNTRY", "LONGITUDE", "LATITUDE", "PRECISION",
                           "_PLOTOBSID", "LOCALITY", "SYNOPTIC", "FULL_LIST", "NAME_ASS",
                           "NAME_ALL", "EVC_ORIG", "EVC_ALT", "EVA_ACCESS"}));

    TModDbf splot;
    splot.AddFields(dpsPlot, false);
    // The second call adds the same names again, and AddField replaces each one in its place. The
    // count stays at 39 + 19 = 58 and the order does not change.
    splot.AddFields(dpsPlot, false);  // a second call keeps one field per name
    names.clear();
    for (const TDbfField& f : splot.Layout(dtHabita)) names << f.Name;
    EXPECT_EQ(names.size(), 39 + 19);
    EXPECT_EQ(names.mid(39, 3), (QStringList{"LOCALITY", "FL_FORMAT", "FOREST"}));
    EXPECT_EQ(names.last(), "LANDUSE");
}

TEST_F(DbfWriter, CreateDatabaseFailureIsShownAsWarning)
{
    // A file with the name of the parent folder makes it impossible to create the folder below it.
    Dir.WriteFile("taken", "a file, not a folder");
    TModDbf dbf;
    dbf.AddFields(dpDefault, false);
    // The failure is reported twice: as a false result for the caller and as a warning for the
    // user, so the caller need not show its own message.
    EXPECT_FALSE(dbf.CreateDatabase(Dir.File("taken/db"), false));
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Warning);
    EXPECT_EQ(S(Dialogs->Messages[0].Text), S("Cannot create folder " + Dir.File("taken/db")));

    // A layout with two spellings of one name is no table.
    Dialogs->Messages.clear();
    // AddField compares names by exact spelling, so "remarks" is added next to REMARKS instead of
    // replacing it. The clash surfaces only when the table is created, where upper and lower case
    // count as the same name.
    dbf.AddField(dtHabita, "remarks", 'C', 10, 0);
    EXPECT_FALSE(dbf.CreateDatabase(Dir.File("db"), false));
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(S(Dialogs->Messages[0].Text), S("Duplicate field name remarks in dBase table \"" +
                                              Dir.File("db/kshabita.dbf") + "\""));
}

// ------------------------------------------------------------------ rows

TEST_F(DbfWriter, LongRemarksContinueInRowsOf25Characters)
{
    struct Case {
        int Length;
        // The lengths of the continuation rows expected in Remarks.dbf; empty when the remark fits
        // the header field.
        std::vector<int> Pieces;
    };
    // The header field takes the first 56 characters. At 57 one character is left for a
    // continuation row, 82 is 56 + 25 + 1, and 100 is 56 + 25 + 19. A remark of exactly 56 gives
    // no continuation row.
    const Case cases[] = {{56, {}}, {57, {1}}, {82, {25, 1}}, {100, {25, 19}}};
    const QString folder = Dir.MakeDir("db");
    TModDbf dbf;
    dbf.AddFields(dpDefault, false);
    ASSERT_TRUE(dbf.CreateDatabase(folder, false));
    dbf.Open();
    std::vector<std::string> expectedHeader;
    TextRows expectedRemarks;
    int releve = 0;
    QString text;
    // The letters repeat every 26 characters while the rows hold 25, so the pieces start with
    // different letters. The one from position 56 starts with 'e' and the one from 81 with 'd', so
    // a wrong cut or order shows up.
    for (int i = 0; i < 100; ++i) text += QChar('a' + i % 26);
    for (const Case& c : cases) {
        // Both ways of storing a remark must give the same rows. The number goes up for each call,
        // so the continuation rows can be matched to their header.
        for (const bool viaStoreRemark : {false, true}) {
            ++releve;
            const QString remark = text.left(c.Length);
            AppendHeader(dbf, releve);
            if (viaStoreRemark) {
                // StoreRemark leaves the header row unposted, so the test posts it. PutField with
                // true as its last argument posts the row itself.
                dbf.StoreRemark(remark);
                dbf.Habita.Post();
            } else {
                EXPECT_TRUE(dbf.PutField(dtHabita, "REMARKS", remark, true));
            }
            expectedHeader.push_back(S(remark.left(56)));
            // Walks through the rest of the remark piece by piece, starting just after the part
            // kept in the header field.
            int pos = 56;
            for (int piece : c.Pieces) {
                expectedRemarks.push_back({std::to_string(releve), S(remark.mid(pos, piece))});
                pos += piece;
            }
        }
    }
    // The tables are closed before OGR opens the files, so that it reads finished tables.
    dbf.Close();
    EXPECT_EQ(ReadWithOgr(folder + "kshabita.dbf").Column("REMARKS"), expectedHeader);
    EXPECT_EQ(ReadWithOgr(folder + "Remarks.dbf").Rows, expectedRemarks);
}

TEST_F(DbfWriter, PutFieldSetsWhatTheTableHasAndReportsWhatItCannot)
{
    const QString folder = Dir.MakeDir("db");
    TModDbf dbf;
    dbf.IsDutchDb = true;
    dbf.AddFields(dpDefault, true);
    // Must be added before CreateDatabase, which makes the table from the layout. It becomes the
    // last column, after LAYER, as in the row expected below.
    dbf.AddField(dtAbund, "_ORIG_NAME", 'C', 56, 0);
    ASSERT_TRUE(dbf.CreateDatabase(folder, false));
    dbf.Open(folder);

    AppendHeader(dbf, 7);
    // The value fills the field exactly: width 10 with 6 decimals leaves three digits before the
    // point.
    EXPECT_TRUE(dbf.PutField(dtHabita, "KM_HOK_X", 155.123456, false));
    EXPECT_TRUE(dbf.PutField(dtHabita, "COV_TOTAL", 80, false));
    EXPECT_TRUE(dbf.PutField(dtHabita, "NO_SUCH", 1, false));  // ignored
    // Neither the word nor 1000 can be stored, so both calls report false. The 80 set before
    // stays, as the table read at the end shows.
    EXPECT_FALSE(dbf.PutField(dtHabita, "COV_TOTAL", "many", false));
    EXPECT_FALSE(dbf.PutField(dtHabita, "COV_TOTAL", 1000, false));
    // The field name and the value may both come as variants, and the date is passed as text in
    // the order year, month, day.
    EXPECT_TRUE(dbf.PutField(dtHabita, QVariant("DATE"), QVariant("19870630"), false));
    // The text arrives as Unicode and is converted for the file, where each accented letter
    // becomes the single byte E9. The last check of the test looks for those bytes.
    EXPECT_TRUE(dbf.PutField(dtHabita, "PROJECT", QString::fromUtf8("\xc3\xa9t\xc3\xa9"), false));
    dbf.Habita.Post();
    // With _post the current header row is edited and posted.
    EXPECT_TRUE(dbf.PutField(dtHabita, "BLOK", "M2211", true));
    EXPECT_EQ(dbf.Habita.State(), dbf::TableState::Browse);

    // No row is in append or edit state yet, so the value has nowhere to go and the call reports
    // false. It does not start a row by itself.
    EXPECT_FALSE(dbf.PutField(dtAbund, "SPECIES_NR", 12, false));  // no Append
    dbf.Abund.Append();
    EXPECT_TRUE(dbf.PutField(dtAbund, "RELEVE_NR", 7, false));
    EXPECT_TRUE(dbf.PutField(dtAbund, "SPECIES_NR", -1, false));
    // A byte array is taken as text already in Windows-1252, so its bytes E9 come back from OGR as
    // accented letters.
    EXPECT_TRUE(dbf.PutField(dtAbund, "_ORIG_NAME", QByteArray("Carex \xE9l\xE9gans"), false));
    EXPECT_TRUE(dbf.PutField(dtAbund, "COVER_CODE", "2m", false));
    dbf.Abund.Post();
    EXPECT_TRUE(dbf.PutField(dtCorvane, "VALUE", 1.5, false));  // nothing is set
    // The table is still in browse state, so the true result above means that the call was passed
    // over, not that a value was written.
    EXPECT_EQ(dbf.Corvane.State(), dbf::TableState::Browse);
    dbf.Close();

    const OgrTable habita = ReadWithOgr(folder + "kshabita.dbf");
    ASSERT_EQ(habita.Rows.size(), 1u);
    EXPECT_EQ(habita.Column("KM_HOK_X"), std::vector<std::string>{"155.123456"});
    EXPECT_EQ(habita.Column("COV_TOTAL"), std::vector<std::string>{"80"});
    EXPECT_EQ(habita.Column("DATE"), std::vector<std::string>{"19870630"});
    EXPECT_EQ(habita.Column("PROJECT"), std::vector<std::string>{"\xc3\xa9t\xc3\xa9"});
    EXPECT_EQ(habita.Column("BLOK"), std::vector<std::string>{"M2211"});
    // LAYER was not set for this row and is read back as null.
    EXPECT_EQ(ReadWithOgr(folder + "ksabund.dbf").Rows,
              (TextRows{{"7", "-1", "2m", "(null)", "Carex \xc3\xa9l\xc3\xa9gans"}}));
    EXPECT_TRUE(FileBytes(folder + "kshabita.dbf").contains("\xE9t\xE9"));
}

TEST_F(DbfWriter, AdminTableIsKeptWhenFilledAndMadeWhenMissing)
{
    const QString folder = Dir.MakeDir("db");
    {
        TModDbf dbf;
        dbf.AddFields(dpDefault, false);
        ASSERT_TRUE(dbf.CreateDatabase(folder, true));
        dbf.Open();
        AppendHeader(dbf, 12);
        dbf.Habita.Post();
        // Only the source name is passed in. The number 12 comes from the header row posted just
        // before, so that row has to be the current one when this is called.
        dbf.StoreNewAdminRecord("Alpine grasslands");
        dbf.Close();
    }
    // Open alone keeps the admin table that has rows.
    {
        TModDbf dbf;
        // Set before Open, so that Open includes the admin table. The object is a new one, so the
        // row it counts can only come from the file.
        dbf.IncludeAdminTable = true;
        dbf.Open(folder);
        EXPECT_EQ(dbf.Admin.RecordCount(), 1);
        dbf.Close();
    }
    const OgrTable admin = ReadWithOgr(folder + "KsAdmin.dbf");
    ASSERT_EQ(admin.Rows.size(), 1u);
    EXPECT_EQ(admin.Column("RELEVE_NR")[0], "12");
    EXPECT_EQ(admin.Column("SOURCE_DB")[0], "Alpine grasslands");
    // The identifier is in upper case and without braces. That makes 36 characters in a field of
    // 38.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(admin.Column("GUID")[0]))
                    .hasMatch())
        << admin.Column("GUID")[0];
    EXPECT_EQ(admin.Column("CREAT_USER")[0], "tester");
    // OGR gives a dBase date field with slashes, unlike DATE in the header table, which reads back
    // as 19870630.
    EXPECT_EQ(admin.Column("CREAT_DATE")[0], S(QDate::currentDate().toString("yyyy/MM/dd")));

    // A folder without an admin table, or with an empty file, gets an empty one.
    for (const bool emptyFile : {false, true}) {
        const QString other = Dir.MakeDir(emptyFile ? "empty" : "none");
        // The empty file is spelled in capitals. It has to give way to KsAdmin.dbf, because the
        // folder may hold just that one name afterwards.
        if (emptyFile) Dir.WriteFile("empty/KSADMIN.DBF", "");
        TModDbf dbf;
        EXPECT_TRUE(dbf.CreateAdminTable(other));
        EXPECT_EQ(FilesIn(other), QStringList{"KsAdmin.dbf"});
        EXPECT_EQ(ReadWithOgr(other + "KsAdmin.dbf").Fields.size(), 8u);
    }
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(DbfWriter, MissingValueCodeIsReplacedInNumericHeaderFields)
{
    const QString folder = Dir.MakeDir("db");
    TModDbf dbf;
    dbf.AddFields(dpDefault, false);
    ASSERT_TRUE(dbf.CreateDatabase(folder, false));
    dbf.Open();
    for (int releve : {1, 2}) {
        AppendHeader(dbf, releve);
        // Only the first row gets the missing value code here. The 40 in the second row shows that
        // other numbers are left alone.
        dbf.Habita.SetValue("COV_TOTAL", releve == 1 ? -9 : 40);
        // The code is given as a whole number below but also has to match in a field with
        // decimals, where the result reads 0.00.
        dbf.Habita.SetValue("SURF_AREA", -9.0);
        dbf.Habita.SetValue("ALTITUDE", "-9");
        dbf.Habita.Post();
    }
    dbf.Close();
    // The arguments are the code to look for and the number to put in its place. It works on the
    // files in the folder, so it runs after Close.
    dbf.ReplaceMissingValues(folder, -9, 0);
    const OgrTable habita = ReadWithOgr(folder + "kshabita.dbf");
    EXPECT_EQ(habita.Column("COV_TOTAL"), (std::vector<std::string>{"0", "40"}));
    EXPECT_EQ(habita.Column("SURF_AREA"), (std::vector<std::string>{"0.00", "0.00"}));
    EXPECT_EQ(habita.Column("ALTITUDE"), (std::vector<std::string>{"-9", "-9"}));  // text
    // A field that was not filled stays null; it is not taken for the missing value code and does
    // not become 0.
    EXPECT_EQ(habita.Column("COV_TREES"), (std::vector<std::string>{"(null)", "(null)"}));
}

// ------------------------------------------------------------------ species lists

TEST_F(DbfWriter, SpeciesListFromNames)
{
    const QString folder = Dir.File("flora/list");  // made with its parents
    TModDbf dbf;
    // Sets the width of ABBREVIAT, which is 80 in the layout below. SHORTNAME keeps its 22
    // characters.
    dbf.LengthAbbreviatedTaxonName = 80;
    // The names cover a lower-case genus, a genus alone, a subspecies with an author, and blanks
    // around the name. Each is split into name and author before it is stored.
    const QStringList names = {"carex nigra (L.) Reichard", "Poa",
                               "Festuca rubra subsp. commutata Gaudin", " Quercus robur L. "};
    ASSERT_TRUE(dbf.CreateSpecieslist(folder, &names));
    const OgrTable species = ReadWithOgr(folder + "/Species.dbf");
    EXPECT_EQ(species.Fields,
              (std::vector<std::string>{"SPECIES_NR Integer 5.0", "LETTERCODE String 7.0",
                                        "SHORTNAME String 22.0", "ABBREVIAT String 80.0",
                                        "NATIVENAME String 56.0", "AUTHOR String 150.0",
                                        "SYNONYM String 1.0", "VALID_NR Integer 5.0"}));
    // Numbers follow the order of the names, and VALID_NR repeats the own number, since the names
    // are stored as accepted taxa. The letter code is a row of X, and "Festu rubra s. commuta"
    // fills its 22 characters exactly. A name without an author leaves AUTHOR null.
    EXPECT_EQ(
        species.Rows,
        (TextRows{
            {"1", "XXXXXXX", "Carex nigra", "Carex nigra", "(null)", "(L.) Reichard", "F", "1"},
            {"2", "XXXXXXX", "Poa species", "Poa species", "(null)", "(null)", "F", "2"},
            {"3", "XXXXXXX", "Festu rubra s. commuta", "Festuca rubra s. commutata", "(null)",
             "Gaudin", "F", "3"},
            {"4", "XXXXXXX", "Quercus robur", "Quercus robur", "(null)", "L.", "F", "4"}}));
}

TEST_F(DbfWriter, LetterCodesAreUniqueSevenCharacterCodes)
{
    const QString folder = Dir.MakeDir("flora");
    const QString path = folder + "species.dbf";  // in the case a predecessor wrote it
    dbf::Table::Create(path, Reridure2Format::Species());
    struct Row {
        const char* Name;
        const char* Code;
        bool Synonym;
        // For a synonym this holds the name of the accepted taxon, and that is the link through
        // which it gets its code.
        const char* ShortName;
        const char* Expected;
    };
    // A code is four letters of the genus and three of the species, so Carex nigra gives CARENIG.
    // When it is taken, the last letter becomes A, then B. Carexia shares CARE with Carex, so its
    // fourth letter changes and gives CARAALB. QUERROB is already in the file, so Quercus robusta
    // gets QUERROA. Poa is padded with a blank. Carex fusca loses its own code for that of Carex
    // nigra, its accepted taxon.
    const Row rows[] = {
        {"Carex nigra", "", false, "Carex nigra", "CARENIG"},
        {"Carex nigrescens", "", false, "Carex nigrescens", "CARENIA"},
        {"Carex nigricans", "", false, "Carex nigricans", "CARENIB"},
        {"Carexia alba", "", false, "Carexia alba", "CARAALB"},
        {"Carex fusca", "CAREFUS", true, "Carex nigra", "CARENIG"},  // synonym of Carex nigra
        {"Quercus robur", "QUERROB", false, "Quercus robur", "QUERROB"},
        {"Quercus rubra", "", false, "Quercus rubra", "QUERRUB"},
        {"Quercus robusta", " ", false, "Quercus robusta", "QUERROA"},
        {"Poa annua", "", false, "Poa annua", "POA ANN"},
        {"Poa spec", "XXXXXXX", false, "Poa spec", "XXXXXXX"},
        {"Viola", "", true, "Viola species", "(null)"},  // no accepted taxon of that name
    };
    {
        // The inner block ends the life of this table object before CreateLettercodes works on the
        // same file.
        dbf::Table t(path);
        t.Open();
        int nr = 0;
        for (const Row& r : rows) {
            t.Append();
            t.SetValue("SPECIES_NR", ++nr);
            t.SetValue("ABBREVIAT", r.Name);
            t.SetValue("LETTERCODE", r.Code);
            t.SetValue("SYNONYM", r.Synonym);
            t.SetValue("SHORTNAME", r.ShortName);
            t.Post();
        }
    }
    TModDbf dbf;
    dbf.CreateLettercodes(folder);
    std::vector<std::string> expected;
    for (const Row& r : rows) expected.push_back(r.Expected);
    EXPECT_EQ(ReadWithOgr(path).Column("LETTERCODE"), expected);
    // The file is changed under its existing lower-case name, and no index or second table is left
    // beside it.
    EXPECT_EQ(FilesIn(folder), QStringList{"species.dbf"});
}

TEST_F(DbfWriter, LookupTableOfTextFields)
{
    TModDbf dbf;
    // Names and widths are parallel lists, matched by position. A width of 250 is still accepted.
    ASSERT_TRUE(
        dbf.CreateLookupTable(Dir.Path(), "ksrefenc.dbf", {"REFERENCE", "DESCRIPT"}, {6, 250}));
    // A name without an extension gets .dbf added.
    ASSERT_TRUE(dbf.CreateLookupTable(Dir.Path(), "syntaxa", {"CODE"}, {7}));
    EXPECT_EQ(ReadWithOgr(Dir.File("ksrefenc.dbf")).Fields,
              (std::vector<std::string>{"REFERENCE String 6.0", "DESCRIPT String 250.0"}));
    EXPECT_EQ(ReadWithOgr(Dir.File("syntaxa.dbf")).Fields,
              (std::vector<std::string>{"CODE String 7.0"}));
    // A width that a dBase field cannot have is refused, and no table is left.
    EXPECT_THROW(dbf.CreateLookupTable(Dir.Path(), "wide.dbf", {"CODE", "TEXT"}, {6, 300}),
                 dbf::DbfError);
    EXPECT_FALSE(QFile::exists(Dir.File("wide.dbf")));
}

// ------------------------------------------------------------------ names and cover codes

TEST(DbfNames, ShortenName)
{
    struct Case {
        const char* Name;
        int Length;
        const char* Expected;
    };
    // Rank words are shortened even when the name fits, as subsp. becomes s. in the case with 56.
    // After that letters are cut only as far as needed: Quercus robur has 13 characters, so 13
    // leaves it whole and 12 takes one letter from the longer word. In the last case even the
    // genus drops to three letters, while s. and v. stay, which gives exactly 22 characters.
    const Case cases[] = {
        {"Festuca rubra subsp. commutata", 22, "Festu rubra s. commuta"},
        {"Festuca rubra ssp. commutata", 56, "Festuca rubra s. commutata"},
        {"Viola riviniana var. minor", 56, "Viola riviniana v. minor"},
        {"Carex sp.", 56, "Carex species"},
        {"Carex  nigra", 22, "Carex nigra"},
        {"Quercus robur", 13, "Quercus robur"},
        {"Quercus robur", 12, "Quercu robur"},
        {"Hieracium pilosella subsp. euronotum var. pseudotardans", 22, "Hie pil s. eur v. pseu"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(TModDbf::ShortenName(c.Name, quint8(c.Length))), c.Expected) << c.Name;
}

TEST(DbfNames, StripSpeciesName)
{
    struct Case {
        const char* Name;
        const char* Result;
        const char* Author;
    };
    // Whatever follows the words of the name is the author. Words such as x, cf., sect. and aggr.
    // belong to the name and do not end it. A genus alone, or one with "spec.", gets the word
    // species, and "sensu lato" becomes s.l.
    const Case cases[] = {
        {"", "", ""},
        {"Carex", "Carex species", ""},
        {"Carex nigra", "Carex nigra", ""},
        {"Carex nigra (L.) Reichard", "Carex nigra", "(L.) Reichard"},
        {"Festuca rubra subsp. commutata Gaudin", "Festuca rubra s. commutata", "Gaudin"},
        {"Salix x rubens Schrank", "Salix x rubens", "Schrank"},
        {"Rubus fruticosus aggr. auct.", "Rubus fruticosus aggr.", "auct."},
        {"Carex cf. nigra", "Carex cf. nigra", ""},
        {"Taraxacum sect. Ruderalia Kirschner", "Taraxacum sect. Ruderalia", "Kirschner"},
        {"Potentilla spec.", "Potentilla species", ""},
        {"Galium mollugo sensu lato", "Galium mollugo s.l.", ""},
        {"Poa pratensis forma alpina Hegetschw.", "Poa pratensis f. alpina", "Hegetschw."},
    };
    for (const Case& c : cases) {
        // The starting text shows whether the call sets the author. It must be overwritten even
        // when there is none, as an empty name or a bare genus has to give an empty author.
        QString author = "not set";
        EXPECT_EQ(S(TModDbf::StripSpeciesName(c.Name, author)), c.Result) << c.Name;
        EXPECT_EQ(S(author), c.Author) << c.Name;
    }
}

TEST(DbfNames, ConvertPercCover)
{
    struct Case {
        const char* Cover;
        bool AcceptZero;
        const char* Code;
    };
    // A comma works as the decimal sign, values above 100 become 100, and from 1 upward the value
    // is rounded, so 12.5 gives 13. Below 1 a sign replaces the leading zeros: a point for tenths,
    // % for hundredths, # for thousandths. Rounding can move a value up a step: 0.095 is 9.5
    // hundredths, becomes 10 and gives .1, and 0.0096 gives %1. Zero is NA unless it is accepted;
    // text and empty input are NA in either case.
    const Case cases[] = {
        {"0,5", false, ".5"},    {"0", false, "NA"},      {"0", true, "0"},
        {"150", false, "100"},   {"100", false, "100"},   {"12.5", false, "13"},
        {"1", false, "1"},       {"0.96", false, "1"},    {"0.4", false, ".4"},
        {"0.05", false, "%5"},   {"0.095", false, ".1"},  {"0.005", false, "#5"},
        {"0.0096", false, "%1"}, {"0.0004", false, "#0"}, {"abc", false, "NA"},
        {"", true, "NA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(TModDbf::ConvertPercCover(c.Cover, c.AcceptZero)), c.Code)
            << c.Cover << " " << c.AcceptZero;
}

// ------------------------------------------------------------------ the export of a taxon list

class DbfSpeciesExport : public projectdb::ProjectDatabaseCase {};

TEST_F(DbfSpeciesExport, TaxonListAsSpeciesDbf)
{
    const int list = int(Db().StoreTaxonListRecord("Export flora", "", -1));
    // The second list holds one taxon that must not turn up in the export, which proves that the
    // rows are chosen by list.
    const int other = int(Db().StoreTaxonListRecord("Other flora", "", -1));
    struct Taxon {
        // Valid is the number of the accepted taxon. An accepted taxon carries its own number
        // there, while the synonym 18 points to 10.
        int List, Nr, Valid;
        const char* Name;
        const char* Vernacular;
        const char* Author;
        const char* Code;
        bool Synonym;
    };
    // Stored in the order 18, 10, 12, 5, while the export is expected by ascending number. The
    // synonym is stored before its accepted taxon, so that order must not matter either.
    const Taxon taxa[] = {
        {list, 18, 10, "Quercus pedunculata", "", "Ehrh.", "", true},
        {list, 10, 10, "Quercus robur", "Zomereik", "L.", "QUERROB", false},
        {list, 12, 12, "Festuca rubra subsp. commutata", "", "Gaudin", "", false},
        {list, 5, 5, "Carex \xc3\xa9l\xc3\xa9gans", "", "", "CAREELE", false},
        {other, 3, 3, "Poa annua", "", "", "POA ANN", false},
    };
    // StoreTaxonRecord returns a number above zero on success. The assertion stops the test at the
    // first taxon that was not stored.
    for (const Taxon& t : taxa)
        ASSERT_GT(Db().StoreTaxonRecord(t.List, 1, t.Nr, t.Valid, t.Name, t.Vernacular, t.Author,
                                        t.Code, "", t.Synonym, -1, false, ""),
                  0);
    TempFolder dir;
    const QString folder = dir.MakeDir("export");
    // An index left over from an earlier table has to go, whatever its spelling, as it would not
    // match the new one.
    dir.WriteFile("export/SPECIES.MDX", "stale");
    // The export reads its taxa from the project database, so the object is given one here, unlike
    // in the tests above.
    TModDbf dbf(&Db());
    dbf.ExportSpeciesList(list, folder);
    EXPECT_EQ(FilesIn(folder), QStringList{"Species.dbf"});
    // The synonym 18 keeps its own name in ABBREVIAT but has Quercus robur, its accepted taxon, in
    // SHORTNAME. That is the link CreateLettercodes follows. An empty code is written as a row of
    // X, and empty vernacular names and authors read back as null.
    EXPECT_EQ(
        ReadWithOgr(folder + "Species.dbf").Rows,
        (TextRows{{"5", "CAREELE", "Carex \xc3\xa9l\xc3\xa9gans", "Carex \xc3\xa9l\xc3\xa9gans",
                   "(null)", "(null)", "F", "5"},
                  {"10", "QUERROB", "Quercus robur", "Quercus robur", "Zomereik", "L.", "F", "10"},
                  {"12", "XXXXXXX", "Festu rubra s. commuta", "Festuca rubra s. commutata",
                   "(null)", "Gaudin", "F", "12"},
                  {"18", "XXXXXXX", "Quercus robur", "Quercus pedunculata", "(null)", "Ehrh.", "T",
                   "10"}}));
    // In the file each accented letter is the single Windows-1252 byte E9, not the two bytes of
    // UTF-8.
    EXPECT_TRUE(FileBytes(folder + "Species.dbf").contains("Carex \xE9l\xE9gans"));
    // The export closes its table itself, so the caller has nothing to close before the file is
    // used.
    EXPECT_FALSE(dbf.Species.IsOpen());
}
