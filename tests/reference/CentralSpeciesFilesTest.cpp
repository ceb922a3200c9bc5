// The central taxon editor's files in the cache folder: rows with their unsent changes written
// and read back, damaged and hostile files refused with the reason, and the look-ups fetched,
// cached and read from the cache when the source cannot give them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "reference/CentralSpeciesEditor.h"
#include "support/TempFolder.h"

using namespace centralspecies;

namespace {

// Puts files into throwaway folders, runs the look-up loader, the rows-file reader and writer and
// the species list on them, and compares the results or the error texts. A scripted source
// replaces the database: its rows go through the loader into the cache files and must come out
// equal when they are read back later. The two byte helpers go round the rows-file code, so that a
// test can store any content or cut up a file that was written properly. The order of the loads
// matters in the look-up test, because the later ones live on the cache that the first one filled.
// The rows of the source and the expected look-ups are a pair and must be changed together.
void WriteBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    // A failed assertion leaves only this helper, not the test that called it, which then goes on
    // with whatever is on disk.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadBytes(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened gives empty bytes without a failure, so a caller can't tell it
    // from an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A source that answers the look-up queries from fixed rows, or fails when told to.
class LookupSource : public TCentralSpeciesSource {
public:
    pg::Result Retrieve(const TSearchParams&) override { return {}; }
    pg::Result Lookup(const QString& sql) override
    {
        // Recorded before the failure is raised, so a refused query is listed as well.
        Queries << sql;
        if (Fail) throw pg::Error("server closed the connection unexpectedly");
        pg::Result r;
        // The table name is searched anywhere in the query. None of the five names is part of
        // another, so the order of the branches does not matter; an unknown table gives a result
        // without columns or rows.
        if (sql.contains("species_families")) {
            r.Columns = {"id", "scientific_name"};
            // The ids are texts here and integers in the expected look-ups ("7" becomes 7), so the
            // conversion is tested too.
            r.Rows = {{"7", "Asteraceae"}, {"42", "Cyperaceae"}};
        } else if (sql.contains("species_groups")) {
            r.Columns = {"id", "name", "kingdom"};
            r.Rows = {{"1", "Vascular plant", "Plantae"}, {"2", "Moss", QVariant()}};
        } else if (sql.contains("species_floras")) {
            r.Columns = {"id", "short_name", "reridure_name", "country"};
            // The two name columns differ on purpose: the look-up must show "Heukels", not "NL".
            r.Rows = {{"3", "NL", "Heukels", "Netherlands"}, {"51", "UK", "Britain_UKSI", "UK"}};
        } else if (sql.contains("species_taxon_ranks")) {
            r.Columns = {"id", "description"};
            r.Rows = {{"13", "Genus"}, {"19", "Species"}};
        } else if (sql.contains("species_edist_sites")) {
            r.Columns = {"site", "code2", "name"};
            // The site and the two-letter code differ for the same reason: Austria has to appear
            // as AU, not as AT.
            r.Rows = {{"AU", "AT", "Austria"}, {"GM", "DE", "Germany"}};
        }
        return r;
    }
    int NewNumber() override { return -1; }
    void Submit(const QList<TChange>&) override {}
    QStringList Queries;
    bool Fail = false;
};

// Used for fetched and cached look-ups alike, so both ways must give identical lists. A failure is
// reported at the line in here; which load caused it has to be found from the test.
void ExpectTheLookups(const TLookups& l)
{
    EXPECT_EQ(l.Families, (TLookupList{{7, "Asteraceae"}, {42, "Cyperaceae"}}));
    EXPECT_EQ(l.Groups, (TLookupList{{1, "Vascular plant"}, {2, "Moss"}}));
    EXPECT_EQ(l.Floras, (TLookupList{{3, "Heukels"}, {51, "Britain_UKSI"}}));
    // There are two spaces before the bracket, and the comparison is exact.
    EXPECT_EQ(l.FloraChecks,
              (QStringList{"3 - Heukels  (Netherlands)", "51 - Britain_UKSI  (UK)"}));
    EXPECT_EQ(l.TaxonRanks, (TLookupList{{13, "Genus"}, {19, "Species"}}));
    EXPECT_EQ(l.Countries, (QStringList{"AU", "GM"}));
    // Runs parallel to the list of countries: index 0 is "AU" there and "Austria [AU]" here.
    EXPECT_EQ(l.CountryChecks, (QStringList{"Austria [AU]", "Germany [GM]"}));
}

TEST(CentralLookupCaches, FetchedRowsAreCachedAndStandInWhenNothingCanBeFetched)
{
    testsupport::TempFolder tmp;
    const QString folder = tmp.MakeDir("cds");
    LookupSource source;
    QStringList reports;
    const auto report = [&](const QString& text) { reports << text; };

    // This load has to come first: it fills the folder that the offline loads read.
    ExpectTheLookups(LoadLookups(&source, folder, report));
    EXPECT_EQ(source.Queries,
              (QStringList{"SELECT * FROM species_families ORDER BY id",
                           "SELECT * FROM species_groups ORDER BY id",
                           "SELECT * FROM species_floras ORDER BY id",
                           "SELECT id, description FROM species_taxon_ranks ORDER BY id",
                           "SELECT site, code2, name FROM species_edist_sites ORDER BY name"}));
    QStringList files = QDir(folder).entryList(QDir::Files);
    // Sorted so that the order in which the folder lists its files plays no part. Comparing the
    // whole list also shows that no other file was left behind.
    files.sort();
    EXPECT_EQ(files, (QStringList{"QuillmereCountries.cds", "QuillmereFloraLists.cds",
                                  "QuillmereSpeciesFamilies.cds", "QuillmereSpeciesGroups.cds",
                                  "QuillmereTaxonRanks.cds"}));
    // A null value read back as null.
    EXPECT_TRUE(ReadRowsFile(QDir(folder).filePath("QuillmereSpeciesGroups.cds"))
                    .Rows.Rows[1][2]
                    .isNull());

    // Offline, and with a source that cannot give them: the cache files.
    ExpectTheLookups(LoadLookups(nullptr, folder, report));
    source.Fail = true;
    ExpectTheLookups(LoadLookups(&source, folder, report));
    // Covers all three loads, since the list was not cleared in between: falling back on the cache
    // is silent even when the source raised an error.
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();

    // A damaged cache file is skipped and said; a missing one leaves its look-up empty.
    const QString ranks = QDir(folder).filePath("QuillmereTaxonRanks.cds");
    // The text is 10 bytes long, which is the position given in the expected message.
    WriteBytes(ranks, "{\"format\":");
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("QuillmereCountries.cds")));
    const TLookups partial = LoadLookups(nullptr, folder, report);
    EXPECT_TRUE(partial.TaxonRanks.isEmpty());
    EXPECT_TRUE(partial.Countries.isEmpty());
    EXPECT_EQ(partial.Families.size(), 2);
    // One report for two unusable files: only the damaged one is mentioned.
    EXPECT_EQ(reports, QStringList{"Unable to read '" + ranks +
                                   "': the file is damaged (unterminated object at byte 10)"});

    // A cache that cannot be written is said; the fetched rows are used all the same.
    reports.clear();
    source.Fail = false;
    // A plain file where the folder should be makes writing fail whatever the user's rights are.
    const QString blocked = tmp.File("not-a-folder");
    WriteBytes(blocked, "x");
    const TLookups fetched = LoadLookups(&source, blocked, report);
    EXPECT_EQ(fetched.Groups.size(), 2);
    // One report for each cache file. It must stop the test on failure, because the first report
    // is indexed next.
    ASSERT_EQ(reports.size(), 5);
    EXPECT_TRUE(reports[0].startsWith("Unable to write '" + blocked +
                                      "/QuillmereSpeciesFamilies.cds': "))
        << reports[0].toStdString();
}

TEST(CentralRowsFile, DamagedAndHostileFilesAreRefusedWithTheReason)
{
    testsupport::TempFolder tmp;
    const QString file = tmp.File("disconnectedRSspecies1.cds");
    TRowsFile rows;
    rows.Rows.Columns = {"qmr_species_nr", "genus_name", "name"};
    rows.Rows.Rows = {{"0", "Carex", QVariant()}, {"700", "Salix", "Salix alba"}};
    // The key is the index of the row, counted from 0, and the list holds one value per column:
    // row 1 had "0" where it now has "700".
    rows.Original.insert(1, {"0", "Salix", QVariant()});
    WriteRowsFile(file, rows);
    const QByteArray good = ReadBytes(file);
    const TRowsFile back = ReadRowsFile(file);
    EXPECT_EQ(back.Rows.Columns, rows.Rows.Columns);
    EXPECT_EQ(back.Rows.Rows, rows.Rows.Rows);
    EXPECT_EQ(back.Original, rows.Original);

    // Supplies a valid start, so that a case gets past the format check and fails on its own
    // fault. The rest has to close the object.
    const auto header = [](const char* rest) {
        return QByteArray(R"({"format":"Reridure3 central species rows","version":1,)") + rest;
    };
    QByteArray nested = header(R"("columns":["a"],"rows":)");
    nested += QByteArray(100000, '[');
    // Reason is only the start of the message, because positions and the kind of unterminated part
    // depend on the bytes. Messages count rows from 1, while "row" in the unsent changes counts
    // from 0: with one row, 0 is valid and 5 is not. The binary case gives its length because a
    // zero byte comes first and would otherwise end the text.
    const struct {
        const char* Name;
        QByteArray Content;
        QString Reason;
    } cases[] = {
        {"cut off", good.left(good.size() / 2), "the file is damaged (unterminated "},
        {"binary", QByteArray("\x00\xff\xfe garbage", 12), "the file is damaged (illegal value at byte 1)"},
        {"another program's JSON", R"({"columns":[],"rows":[]})",
         "the file holds no rows of this program"},
        {"rows of the wrong width",
         header(R"("columns":["a","b"],"rows":[["1","2"],["3"]],"original":[]})"),
         "row 2 does not match the columns"},
        {"a number in place of a text",
         header(R"("columns":["a"],"rows":[[1]],"original":[]})"),
         "row 1 does not match the columns"},
        {"a change of a row that is not there",
         header(R"("columns":["a"],"rows":[["1"]],"original":[{"row":5,"values":["0"]}]})"),
         "the unsent changes do not match the rows"},
        {"a change twice",
         header(R"("columns":["a"],"rows":[["1"]],"original":[{"row":0,"values":["0"]},)"
                R"({"row":0,"values":["2"]}]})"),
         "the unsent changes do not match the rows"},
        {"nested without end", nested, "the file is damaged (too deeply nested document at byte "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(file, c.Content);
        try {
            ReadRowsFile(file);
            // Without this a file that is accepted would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.startsWith("Unable to read '" + file + "': " + c.Reason))
                << message.toStdString();
        }
    }

    // Too large to be read at all: refused before a byte is read.
    ASSERT_TRUE(QFile(file).resize(MaxRowsFileBytes + 1));
    // The file is one byte over the limit and still starts with the brackets of the last case, so
    // a reader that parsed first would complain of the nesting instead.
    try {
        ReadRowsFile(file);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Unable to read '" + file + "': the file is larger than 256 MB");
    }
}

TEST(CentralRowsFile, AFailedLoadKeepsTheRowsAndAFailedSaveLeavesNoFile)
{
    testsupport::TempFolder tmp;
    const QString good = tmp.File("good.cds"), bad = tmp.File("bad.cds");
    TRowsFile rows;
    rows.Rows.Columns = {"qmr_species_nr", "genus_name"};
    rows.Rows.Rows = {{"0", "Carex"}};
    WriteRowsFile(good, rows);
    WriteBytes(bad, "not rows");
    TCentralSpeciesList list;
    list.LoadFromFile(good);
    // The file has to be read completely before the list gives up its rows.
    EXPECT_THROW(list.LoadFromFile(bad), std::runtime_error);
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Value(0, "genus_name").toString(), "Carex");
    EXPECT_FALSE(list.HasChanges());

    const QString missing = tmp.File("no such folder/rows.cds");
    // The parent folder does not exist, so the file cannot even be created.
    EXPECT_THROW(list.SaveToFile(missing), std::runtime_error);
    EXPECT_FALSE(QFile::exists(missing));
    // Without a source nothing is retrieved.
    try {
        list.Retrieve(ParseSearchText("Carex"));
        ADD_FAILURE() << "retrieved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No connection to the central species list");
    }
}

}  // namespace
