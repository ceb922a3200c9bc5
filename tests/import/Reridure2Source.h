/*
 * Builds a small but complete source database on disk, in a Dutch or a general variant, and hands
 * its folders to the import tests. WriteSource is the entry point: it fills the dictionary, lookup
 * and species tables first, then writes header and species rows whose codes refer to them. Sound
 * rows stand beside rows with impossible dates, unknown codes or duplicates, so literals in one
 * function must agree with those in another. Snapshot reads whole folders into memory, which lets
 * two states be compared byte by byte.
 */
#pragma once
// A generated predecessor database for the import tests: the database folder written through
// the dBase writer module, the dictionary and species tables through the dBase layer, and the
// project lookup table with GDAL's ogr2ogr in code page 850.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTextStream>

#include "core/DbfModule.h"
#include "core/Reridure2Format.h"
#include "platform/dbf/Table.h"

namespace r2test {

// Each path ends in a slash, because file names are appended to it directly.
struct TSourceFolders {
    QString Database;    // .../Data/Testdb/
    QString Dictionary;  // .../Popup/
    QString Species;     // .../Species/Flora/
};

// Values go to fields by position, so a row must follow the order of the table's layout. A null
// QVariant sets nothing and leaves the field as Append made it.
inline void AddRow(dbf::Table& t, const QVariantList& values)
{
    t.Append();
    for (int i = 0; i < values.size(); ++i)
        if (!values[i].isNull()) t.SetValue(i, values[i]);
    t.Post();
}

inline void WriteTable(const QString& file, const std::vector<dbf::FieldDef>& fields,
                       const QList<QVariantList>& rows)
{
    dbf::Table::Create(file, fields);
    dbf::Table t(file);
    t.Open();
    for (const QVariantList& row : rows) AddRow(t, row);
}

// The PROJECT lookup table as ogr2ogr writes a CSV file into a dBase table in code page 850.
inline void WriteProjectsWithOgr(const QString& folder)
{
    const QString csv = folder + "projects.csv";
    {
        // The inner block destroys f before the process starts, which flushes and closes the CSV
        // file that ogr2ogr has to read.
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text goes out as UTF-8 and is converted by ogr2ogr: the two umlauts take two bytes
        // each here and one each in code page 850, 0x99 and 0x81.
        f.write(QString("CODE,DESCR\nP1,\u00d6kologie S\u00fcd\nP2,Plain project\n").toUtf8());
    }
    QProcess p;
    // The target comes before the source, and the tool must be on the PATH.
    p.start("ogr2ogr", {"-f", "ESRI Shapefile", "-lco", "ENCODING=CP850", folder + "ksprojct.dbf", csv});
    // False means that the tool did not start or ran over 60 seconds. A failed ASSERT leaves only
    // this helper; its callers carry on.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile::remove(csv);
    // The .cpg file names the encoding; once it is gone, no file beside the table tells a reader
    // the code page.
    QFile::remove(folder + "ksprojct.cpg");
}

inline std::vector<dbf::FieldDef> DictionaryLayout()
{
    return {{"FILE_NR", 'N', 2, 0},    {"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0},
            {"FIELD_LEN", 'N', 3, 0},  {"FIELD_DEC", 'N', 2, 0},   {"FIELD_DESC", 'C', 40, 0},
            {"FIELD_LIST", 'N', 3, 0}};
}

inline void WriteDictionary(const QString& dic, bool dutch)
{
    // ARRAY_POS is the number that FIELD_LIST in dbasedic.dbf repeats: REFERENCE has 1 and so
    // belongs to ksrefenc, while 0 matches no list. No table is written for the fifth row.
    WriteTable(dic + "files.dbf",
               {{"FILE_NAME", 'C', 8, 0}, {"FILE_DESC", 'C', 40, 0}, {"ARRAY_POS", 'N', 3, 0}},
               {{"ksrefenc", "References", 1},
                {"ksscale", "Cover scales", 2},
                {"ksprojct", "Projects", 3},
                {"syntaxa", "Syntaxa", 4},
                {"missing", "Listed but absent", 5}});
    // Rows follow DictionaryLayout. The first value is the table number: 2 for the header fields,
    // 1 for the single row of another table.
    QList<QVariantList> fields = {
        {2, "RELEVE_NR", "N", 6, 0, "Releve number", 0},
        {2, "REFERENCE", "C", 6, 0, "Reference", 1},
        {2, "COVERSCALE", "C", 2, 0, "Cover scale", 2},
        {2, "PROJECT", "C", 4, 0, "Project", 3},
        {2, "DATE", "C", 8, 0, "Date", 0},
        {2, "SYNTAXON", "C", 7, 0, "Syntaxon", 4},
        {2, "SURF_AREA", "N", 8, 2, "Surface", 0},
        {2, "ALTITUDE", "C", 4, 0, "Altitude", 0},
        {2, "EXPOSITION", "C", 3, 0, "Aspect", 0},
        {2, "INCLINATIO", "C", 2, 0, "Slope", 0},
        {2, "COV_TOTAL", "N", 3, 0, "Cover", 0},
        {2, "MOSS_IDENT", "C", 1, 0, "Mosses (y/n)", 0},
        {2, "REMARKS", "C", 56, 0, "Remarks", 0},
        {2, "COV_MED_01", "N", 3, 0, "A statistic", 0},
        {1, "SPECIES_NR", "N", 5, 0, "Another table", 0},
    };
    // The same flag must select the matching coordinate values in WriteSource, or the records and
    // the dictionary would disagree.
    if (dutch) {
        fields << QVariantList{2, "KM_HOK_X", "N", 10, 6, "x", 0}
               << QVariantList{2, "KM_HOK_Y", "N", 10, 6, "y", 0}
               << QVariantList{2, "BLOK", "C", 8, 0, "Block", 0};
    } else {
        fields << QVariantList{2, "COUNTRY", "C", 2, 0, "Country", 0}
               << QVariantList{2, "LONGITUDE", "N", 13, 8, "Longitude", 0}
               << QVariantList{2, "LATITUDE", "N", 13, 8, "Latitude", 0}
               << QVariantList{2, "PRECISION", "N", 6, 0, "Precision", 0};
    }
    WriteTable(dic + "dbasedic.dbf", DictionaryLayout(), fields);
    WriteTable(dic + "ksrefenc.dbf", {{"CODE", 'C', 6, 0}, {"AUTHOR", 'C', 40, 0}},
               {{"R1", "Smith  1990"}, {"R2", "Jones 2001"}});
    // SCH and DEC columns pair up by number: in scale 01, "r" goes with 0.0, " +" with 2.0 and "1"
    // with 5.0. Scale 00 has no codes at all.
    WriteTable(dic + "ksscale.dbf",
               {{"OPN_SCHAAL", 'C', 2, 0}, {"SCHL_NAAM", 'C', 30, 0}, {"SCH1", 'C', 2, 0},
                {"SCH2", 'C', 2, 0}, {"SCH3", 'C', 2, 0}, {"DEC1", 'N', 6, 2},
                {"DEC2", 'N', 6, 2}, {"DEC3", 'N', 6, 2}},
               {{"01", "Braun-Blanquet", "r", " +", "1", 0.0, 2.0, 5.0},
                {"00", "Percentage", "", "", "", QVariant(), QVariant(), QVariant()},
                {"98", "Counts", "1", "", "", 1.0, QVariant(), QVariant()}});
    WriteTable(dic + "syntaxa.dbf",
               {{"CODE", 'C', 7, 0}, {"NAME", 'C', 60, 0}, {"VERNACULAR", 'C', 60, 0}},
               {{"1A", "Nardetalia", "Borstelgras"}});
    WriteProjectsWithOgr(dic);
}

// The last value repeats the row's own number, except for 104, which is flagged true and gives
// 101. Number 103 is left out on purpose of the data below, where relevé 2 uses it.
inline void WriteSpecies(const QString& folder, bool damaged)
{
    WriteTable(folder + "species.dbf", Reridure2Format::Species(),
               {{101, "POA ANN", "Poa annua", "Poa annua", "Annual meadow-grass", "L.", false, 101},
                {102, "FES OVI", "Festuca ovina", "Festuca ovina", "", "L.", false, 102},
                {104, "POA SYN", "Poa synonyma", "Poa synonyma", "", "", true, 101},
                {0, "ZERO", "Zero", "Zero", "", "", false, 0}});
    if (damaged) {
        // The species number of the second record becomes letters.
        QFile f(folder + "species.dbf");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The dBase header keeps its own length in bytes 8 and 9 and the record length in 10 and
        // 11, low byte first. The quint8 casts stop bytes above 127 from turning negative.
        const int header = quint8(bytes[8]) | (quint8(bytes[9]) << 8);
        const int record = quint8(bytes[10]) | (quint8(bytes[11]) << 8);
        // Header plus one record reaches the second record, and 1 more skips its deletion flag.
        // With a header of 289 and records of 200 bytes, bytes 490 to 494 would change. Five
        // characters replace five, so the file keeps its size.
        bytes.replace(header + record + 1, 5, "  abc");
        // readAll left the position at the end, so without the seek the bytes would be appended.
        f.seek(0);
        f.write(bytes);
    }
}

// Three relevés (and one numbered 0), two layers, remarks with continuation rows.
inline TSourceFolders WriteSource(const QString& base, bool dutch = false, bool damagedSpecies = false)
{
    // The folders are joined to base as plain text, so base must end in a slash.
    TSourceFolders s{base + "Data/Testdb/", base + "Popup/", base + "Species/Flora/"};
    QDir().mkpath(s.Dictionary);
    QDir().mkpath(s.Species);
    WriteDictionary(s.Dictionary, dutch);
    WriteSpecies(s.Species, damagedSpecies);

    TModDbf w;
    w.IsDutchDb = dutch;
    w.AddFields(dpDefault, dutch);
    // Neither extra field is listed in the dictionary tables. Both must be added before
    // CreateDatabase lays out the files.
    w.AddField(dtHabita, "MY_EXTRA", 'C', 10, 0);
    w.AddField(dtAbund, "STEM_COUNT", 'N', 4, 0);
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(w.CreateDatabase(s.Database, true));
    w.Open(s.Database);
    // Names that the header table lacks are skipped silently. The map runs in key order, so
    // RELEVE_NR is already set when REMARKS goes through PutField.
    const auto header = [&](const QVariantMap& values) {
        w.Habita.Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key() == "REMARKS")
                w.PutField(dtHabita, it.key(), it.value().toString(), false);
            else if (w.Habita.HasField(it.key()))
                w.Habita.SetValue(it.key(), it.value());
        w.Habita.Post();
    };
    // The sound record: its reference, scale, project and syntaxon codes all have lookup rows. The
    // remark has 110 characters against the 56 of the field.
    QVariantMap r1 = {{"RELEVE_NR", 1},      {"REFERENCE", "R1"},   {"COVERSCALE", "01"},
                      {"PROJECT", "P1"},     {"DATE", "1987"},      {"SYNTAXON", "1A"},
                      {"SURF_AREA", 25.5},   {"ALTITUDE", "120"},   {"EXPOSITION", "N."},
                      {"INCLINATIO", "5"},   {"COV_TOTAL", 80},     {"MOSS_IDENT", "Y"},
                      {"MY_EXTRA", "abc"},
                      {"REMARKS", "A remark that is longer than fifty-six characters, so it "
                                  "goes on in the continuation rows of the remarks table"}};
    // Month 13, a cover of 120, an aspect of 400 and a reference without a lookup row.
    QVariantMap r2 = {{"RELEVE_NR", 2},    {"COVERSCALE", "01"},   {"DATE", "19871315"},
                      {"COV_TOTAL", 120},  {"EXPOSITION", "400"},  {"REFERENCE", "ZZ"},
                      {"MOSS_IDENT", "?"}};
    // The month is 00, and the scale is the one without codes.
    QVariantMap r3 = {{"RELEVE_NR", 3}, {"COVERSCALE", "00"}, {"DATE", "19870015"}};
    if (dutch) {
        r1.insert("KM_HOK_X", 155.123);
        r1.insert("KM_HOK_Y", 463.456);
        r1.insert("BLOK", "3234");
        r2.insert("BLOK", "ZZZZ");
    } else {
        r1.insert("COUNTRY", "NL");
        r1.insert("LONGITUDE", 5.5);
        r1.insert("LATITUDE", 52.1);
        r1.insert("PRECISION", 10);
        // Longitude 181 lies just past the limit of 180, while the latitude is valid.
        r2.insert("LONGITUDE", 181.0);
        r2.insert("LATITUDE", 40.0);
    }
    header(r1);
    header(r2);
    header({{"RELEVE_NR", 0}, {"COVERSCALE", "01"}});
    header(r3);
    // A stem count of 0 means that STEM_COUNT is not set.
    const auto species = [&](int releve, int nr, const char* cover, int layer, int stems = 0) {
        w.Abund.Append();
        w.Abund.SetValue("RELEVE_NR", releve);
        w.Abund.SetValue("SPECIES_NR", nr);
        w.Abund.SetValue("COVER_CODE", QByteArray(cover));
        w.Abund.SetValue("LAYER", layer);
        if (stems) w.Abund.SetValue("STEM_COUNT", stems);
        w.Abund.Post();
    };
    // Relevé 1 has species 101 twice, but in different layers, 6 and 1.
    species(1, 101, "1", 6, 7);
    species(1, 102, " +", 6);
    species(1, 101, "r", 1);
    species(2, 103, "1", 6);
    // This row and the next share relevé, species and layer and differ only in cover code.
    species(2, 101, "1", 6);
    species(2, 101, "r", 6);
    // Under scale 00 these three codes are not plain numbers, and the last belongs to the flagged
    // species 104.
    species(3, 101, "9x", 6);
    species(3, 102, "%5", 6);
    species(3, 104, "xx", 6);
    // The caller gets only paths, so the tables are closed before they are handed over.
    w.Close();
    return s;
}

// Every file below the folders with its bytes.
inline QMap<QString, QByteArray> Snapshot(const QStringList& folders)
{
    // Keys are paths that begin with the folder as given, so compare snapshots taken with the same
    // strings. A file that cannot be opened is left out and looks the same as an absent one.
    QMap<QString, QByteArray> files;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) files.insert(path, f.readAll());
        }
    }
    return files;
}

}  // namespace r2test
