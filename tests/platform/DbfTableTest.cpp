// The dBase layer: tables written here and read back with GDAL/OGR, tables written by OGR read
// here, memo files, code pages, damaged files, editing, indexes with master links, and file
// names in any case.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/dbf/DbfError.h"
#include "platform/dbf/FileNames.h"
#include "platform/dbf/Table.h"
#include "platform/dbf/TextCodec.h"
#include "support/LocaleScope.h"
#include "support/OgrTable.h"
#include "support/TempFolder.h"

using dbf::DbfError;
using dbf::FieldDef;
using dbf::OpenMode;
using dbf::Table;
using testsupport::LocaleScope;
using testsupport::TempFolder;

namespace {

using testsupport::OgrTable;
using testsupport::ReadWithOgr;

// Yields UTF-8, the form of the literals the tests compare with, and a type that gtest prints
// readably when a comparison fails.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Returns the message of the DbfError that the call throws, or an empty string if it throws
// nothing, so comparing with "" tests for success or failure. Exceptions of other types pass
// through and fail the test.
template <typename F>
std::string ErrorOf(F&& call)
{
    try {
        call();
    } catch (const DbfError& e) {
        return S(e.Message());
    }
    return {};
}

// The open check is EXPECT because gtest's ASSERT cannot be used in a function that returns a
// value. If opening fails, the result is empty and callers that index into it have nothing to
// read.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(path);
    return f.readAll();
}

// Truncating matters when an existing table is overwritten with altered bytes: no tail of the old
// content stays behind. A failed ASSERT leaves this function only; the calling test goes on.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << S(path);
    f.write(bytes);
}

// Other tests compute byte positions from this layout. The header takes 32 + 5 * 32 + 1 = 193
// bytes, the descriptor of field i begins at 32 + 32 * i, and a record takes 1 + 6 + 20 + 8 + 8 +
// 1 = 44 bytes, the first being the deletion mark. Changing a field here shifts the damage and
// size checks below.
const std::vector<FieldDef> Plots = {{"RELEVE_NR", 'N', 6, 0},
                                     {"NAME", 'C', 20, 0},
                                     {"AREA", 'N', 8, 2},
                                     {"DATE_SEEN", 'D', 8, 0},
                                     {"MOSSES", 'L', 1, 0}};

// Eight characters that take eleven bytes in UTF-8 but eight in code page 1252, so a mix-up of the
// two encodings shows in the stored bytes.
const QString Zurich = QString::fromUtf8("Z\xc3\xbcrich \xe2\x82\xac");  // "Zürich €"

// Writes three plots, the second one deleted.
void WritePlots(const QString& path, dbf::TableLevel level)
{
    Table::Create(path, Plots, level);
    Table t(path);
    t.Open();
    t.Append();
    t.SetValue("RELEVE_NR", 1);
    t.SetValue("NAME", Zurich);
    t.SetValue("AREA", 12.5);
    t.SetValue("DATE_SEEN", QDate(1987, 6, 30));
    t.SetValue("MOSSES", true);
    t.Post();
    t.Append();
    t.SetValue("RELEVE_NR", 2);
    t.SetValue("NAME", "gone");
    t.Post();
    // Deletes the record just posted, which is still the current one. It is only marked: it stays
    // in the file and in the header's record count, which the tests rely on.
    t.Delete();
    t.Append();
    t.SetValue("RELEVE_NR", 123456);
    t.SetValue("NAME", QString("a name longer than twenty bytes"));
    t.SetValue("AREA", "-0.004");
    // A logical field also takes text; "N" is stored as false and comes back from OGR as "F".
    // DATE_SEEN is left unset in this row so that a blank date is covered too.
    t.SetValue("MOSSES", "N");
    t.Post();
    t.Close();
}

}  // namespace

// ------------------------------------------------------------------ round trips through OGR

TEST(DbfTable, WrittenTablesReadBackWithOgr)
{
    TempFolder dir;
    for (const auto level : {dbf::TableLevel::dBase3, dbf::TableLevel::dBase5}) {
        SCOPED_TRACE(int(level));
        const QString path = dir.File(QStringLiteral("plots%1.dbf").arg(int(level)));
        WritePlots(path, level);
        // The code page is passed explicitly because the level 3 table leaves byte 29 at zero and
        // so does not declare one.
        const OgrTable ogr = ReadWithOgr(path, "CP1252");
        // OGR reports a date with width 10 although the file stores 8 characters, and a logical
        // field as a string of width 1.
        EXPECT_EQ(ogr.Fields, (std::vector<std::string>{"RELEVE_NR Integer 6.0", "NAME String 20.0",
                                                        "AREA Real 8.2", "DATE_SEEN Date 10.0",
                                                        "MOSSES String 1.0"}));
        // The deleted plot is not among OGR's rows; the long name keeps its first 20 bytes,
        // "-0.004" with two decimals is "-0.00", written without its sign.
        EXPECT_EQ(ogr.Rows, (std::vector<std::vector<std::string>>{
                                {"1", S(Zurich), "12.50", "1987/06/30", "T"},
                                {"123456", "a name longer than t", "0.00", "(null)", "F"}}));
        // The raw header is checked as well. Both levels carry version byte 0x03, as there is no
        // memo field; byte 29 differs by level; the count at byte 4 is 3 because the deleted
        // record is included; and the file ends with the end mark 0x1A.
        const QByteArray bytes = FileBytes(path);
        EXPECT_EQ(quint8(bytes[0]), 0x03);
        EXPECT_EQ(quint8(bytes[29]), level == dbf::TableLevel::dBase5 ? 0x03 : 0x00);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), 3u);
        EXPECT_EQ(bytes.back(), '\x1A');
        // Text is stored in the ANSI code page byte for byte: "ü" 0xFC, "€" 0x80.
        EXPECT_TRUE(bytes.contains(QByteArray("Z\xFCrich \x80")));
    }
    // Level 5 declares its code page: OGR decodes it without being told.
    EXPECT_EQ(ReadWithOgr(dir.File("plots5.dbf")).Rows[0][1], S(Zurich));
}

// Covers the opposite direction: OGR writes a table in code page 850 with a deleted record in the
// middle, and Table must report its structure, decode its values and skip or show the deleted
// record on request.
TEST(DbfTable, TablesWrittenByOgrAreRead)
{
    TempFolder dir;
    const QString path = dir.File("ogr.dbf");
    {
        // The drivers have to be registered before one can be looked up by name.
        GDALAllRegister();
        GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
        GDALDatasetH ds =
            GDALCreate(driver, QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr);
        // OGR converts the UTF-8 strings given to it into code page 850. Without AUTO_REPACK=NO it
        // would pack the table on closing and the deleted record would vanish from the file,
        // leaving nothing to skip below.
        const char* options[] = {"ENCODING=CP850", "AUTO_REPACK=NO", nullptr};
        // A layer without geometry makes the Shapefile driver write the .dbf alone.
        OGRLayerH layer =
            GDALDatasetCreateLayer(ds, "ogr", nullptr, wkbNone, const_cast<char**>(options));
        ASSERT_NE(layer, nullptr);
        // A failed ASSERT in this lambda only leaves the lambda. The layer keeps its own copy of
        // the definition, so the handle is destroyed right after the field is created.
        const auto field = [&](const char* name, OGRFieldType type, int width, int precision) {
            OGRFieldDefnH f = OGR_Fld_Create(name, type);
            OGR_Fld_SetWidth(f, width);
            OGR_Fld_SetPrecision(f, precision);
            ASSERT_EQ(OGR_L_CreateField(layer, f, TRUE), OGRERR_NONE);
            OGR_Fld_Destroy(f);
        };
        field("SPECIES_NR", OFTInteger, 5, 0);
        field("ABBREVIAT", OFTString, 56, 0);
        field("COVER", OFTReal, 5, 1);
        field("SEEN", OFTDate, 8, 0);
        const auto add = [&](int nr, const char* name, double cover, bool date) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldInteger(f, 0, nr);
            OGR_F_SetFieldString(f, 1, name);
            OGR_F_SetFieldDouble(f, 2, cover);
            // Without a date the field stays unset and is written blank, which the null checks on
            // SEEN need.
            if (date) OGR_F_SetFieldDateTime(f, 3, 2001, 2, 28, 0, 0, 0, 0);
            ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
            OGR_F_Destroy(f);
        };
        add(11, "Carex \xc3\xa9l\xc3\xa9gans", 7.5, true);
        add(12, "Poa annua", 0.5, false);
        add(13, "Viola riviniana", 1, false);
        // OGR counts features from 0, so feature 1 is "Poa annua", record 2 in the numbering of
        // Table.
        ASSERT_EQ(OGR_L_DeleteFeature(layer, 1), OGRERR_NONE);
        // Closing writes out what OGR still holds in memory; the table must not be opened before
        // that.
        GDALClose(ds);
    }
    Table t(path);
    t.Open(OpenMode::ReadOnly);
    ASSERT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(t.Fields()[0], (FieldDef{"SPECIES_NR", 'N', 5, 0}));
    EXPECT_EQ(t.Fields()[1], (FieldDef{"ABBREVIAT", 'C', 56, 0}));
    EXPECT_EQ(t.Fields()[2], (FieldDef{"COVER", 'N', 5, 1}));
    EXPECT_EQ(t.Fields()[3], (FieldDef{"SEEN", 'D', 8, 0}));
    // The count comes from all records in the file, the deleted one included.
    EXPECT_EQ(t.RecordCount(), 3);

    // The bytes pass unchanged; the table's code page decodes them.
    EXPECT_EQ(t.Bytes("ABBREVIAT"), QByteArray("Carex \x82l\x82gans"));
    // Overrides the code page used for decoding while the table is open: byte 0x82 is "é" in 850.
    // The lower-case name in the next call shows that fields are found in any case.
    t.SetCodePage(850);
    EXPECT_EQ(S(t.String("abbreviat")), "Carex \xc3\xa9l\xc3\xa9gans");
    EXPECT_EQ(t.Integer("SPECIES_NR"), 11);
    EXPECT_EQ(t.Float("COVER"), 7.5);
    EXPECT_EQ(t.Date("SEEN"), QDate(2001, 2, 28));
    // A number field without decimals gives a 64-bit integer as its variant; one with decimals
    // gives a double, even for a whole number such as the 1.0 of COVER below.
    EXPECT_EQ(t.Value("SPECIES_NR"), QVariant(qint64(11)));
    t.Next();  // the deleted record 2 is skipped
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(t.Value("COVER"), QVariant(1.0));
    EXPECT_TRUE(t.IsNull("SEEN"));
    EXPECT_FALSE(t.Date("SEEN").has_value());
    t.Next();
    EXPECT_TRUE(t.Eof());

    // Deleted records become reachable by the normal moves, so the step from record 1 now ends on
    // record 2 instead of 3.
    t.SetShowDeleted(true);
    t.First();
    t.Next();
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_TRUE(t.IsDeleted());
    EXPECT_EQ(S(t.String("ABBREVIAT")), "Poa annua");
}

// ------------------------------------------------------------------ code pages

TEST(DbfTable, CodePagesOfPredecessorInstallations)
{
    // Bytes is a text in the given code page and Utf8 the same text in UTF-8; both directions of
    // the codec are checked against this one pair.
    struct Case {
        int CodePage;
        QByteArray Bytes;
        const char* Utf8;
    };
    // The samples use bytes from 0x80 upwards, where the pages differ: 0x81 is "ü" in 437 and 850
    // but the Cyrillic "Б" in 866. Page 65001 is UTF-8 itself, so its bytes stay as they are.
    const Case cases[] = {
        {437, "\x81\x82", "\xc3\xbc\xc3\xa9"},
        {850, "\x81\x82", "\xc3\xbc\xc3\xa9"},
        {852, "\x9c\xa5", "\xc5\xa5\xc4\x85"},
        {866, "\x81\xe0", "\xd0\x91\xd1\x80"},
        {1250, "\x8a\xb9", "\xc5\xa0\xc4\x85"},
        {1251, "\xc0\xff", "\xd0\x90\xd1\x8f"},
        {1252, "\x80\xe9", "\xe2\x82\xac\xc3\xa9"},
        {1253, "\xc1\xf9", "\xce\x91\xcf\x89"},
        {1254, "\xd0\xfe", "\xc4\x9e\xc5\x9f"},
        {1257, "\xc0\xe8", "\xc4\x84\xc4\x8d"},
        {65001, "\xc3\x9f\xe2\x82\xac", "\xc3\x9f\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CodePage);
        const dbf::TextCodec codec(c.CodePage);
        // The ASCII prefix checks that plain letters pass through next to the special ones.
        EXPECT_EQ(S(codec.Decode("ab" + c.Bytes)), std::string("ab") + c.Utf8);
        EXPECT_EQ(codec.Encode(QString::fromUtf8(c.Utf8)), c.Bytes);
    }
    // Byte 0x81 has no character in 1252. Decoding gives the replacement character U+FFFD rather
    // than an error, so a single odd byte does not make a text unreadable.
    EXPECT_EQ(S(dbf::TextCodec(1252).Decode("\x81")), "\xef\xbf\xbd");
    EXPECT_EQ(ErrorOf([] { dbf::TextCodec codec(4711); }), "Unknown code page 4711");
}

// Encoding never fails on a letter the page lacks: it falls back to the base letter, or to a
// question mark if there is none, and reports that the text was altered.
TEST(DbfTable, LettersACodePageLacksAreWrittenAsTheirBaseLetters)
{
    struct Case {
        int CodePage;
        const char* Utf8;
        QByteArray Bytes;
        bool Changed;
    };
    // Some literals are split in two because a hex escape takes in as many hex digits as follow:
    // "\x8c" directly before "e" would be read as one longer number. In the sample with the plant
    // sign, the surrogate pair yields a single question mark, not two.
    const Case cases[] = {
        {1252, "M\xc3\xbcller", "M\xfcller", false},               // ü is in the page
        {1252, "\xc4\x8c" "elakovsk\xc3\xbd", "Celakovsk\xfd", true},  // Č: C, ý kept
        {1252, "\xc5\x81\xc3\xb3" "d\xc5\xba", "L\xf3" "dz", true},     // Ł has no decomposition
        {1252, "C\xcc\x8c" "a", "Ca", true},                       // a lone combining caron
        {1252, "\xef\xac\x81" "ne", "fine", true},                  // the ligature ﬁ
        {1252, "\xce\xa9 \xf0\x9f\x8c\xbf" "a", "? ?a", true},     // Greek, outside the plane
        {1250, "\xc3\xb8", "o", true},                             // ø is not in 1250
        {1252, "abc", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Utf8);
        // Starts as the opposite of the expected result, so the check below also fails if Encode
        // leaves the flag untouched.
        bool changed = !c.Changed;
        EXPECT_EQ(dbf::TextCodec(c.CodePage).Encode(QString::fromUtf8(c.Utf8), &changed),
                  c.Bytes);
        EXPECT_EQ(changed, c.Changed);
    }
    // A table counts the texts it wrote so (here in the Western code page).
    const LocaleScope western(QLocale::c());
    TempFolder dir;
    const QString file = dir.File("names.dbf");
    Table::Create(file, {{"NAME", 'C', 20, 0}});
    Table table(file);
    table.Open(OpenMode::ReadWrite);
    // The counter goes by texts, not letters: "Łódź" loses two letters and counts once, "Müller"
    // is written unchanged, and "Ω" becomes a question mark, which makes 2.
    for (const char* name : {"\xc5\x81\xc3\xb3" "d\xc5\xba", "M\xc3\xbcller", "\xce\xa9"}) {
        table.Append();
        table.SetValue("NAME", QString::fromUtf8(name));
        table.Post();
    }
    EXPECT_EQ(table.ReplacedTexts(), 2);
}

TEST(DbfTable, TextIsWrittenInTheAnsiCodePageThatWindowsGivesTheLocale)
{
    struct Case {
        const char* Locale;
        int CodePage;
    };
    // The two Serbian entries show that the script decides as well as the language. Japanese has
    // no single-byte ANSI page and falls back to 1252, as does the "C" locale.
    for (const Case& c : {Case{"C", 1252}, Case{"nl_NL", 1252}, Case{"en_GB", 1252},
                          Case{"cs_CZ", 1250}, Case{"pl_PL", 1250}, Case{"hu_HU", 1250},
                          Case{"sr_Latn_RS", 1250}, Case{"sr_Cyrl_RS", 1251},
                          Case{"ru_RU", 1251}, Case{"uk_UA", 1251}, Case{"el_GR", 1253},
                          Case{"tr_TR", 1254}, Case{"lt_LT", 1257}, Case{"ja_JP", 1252}})
        EXPECT_EQ(dbf::AnsiCodePageOf(QLocale(QString::fromLatin1(c.Locale))), c.CodePage)
            << c.Locale;

    // Under a Czech locale a table is written in code page 1250 and says so: GDAL reads back
    // every letter, none of which needed a stand-in.
    const LocaleScope czech(QLocale(QLocale::Czech, QLocale::Czechia));
    // The page follows the default locale in force at this moment, so the scope above has to be
    // set before the table is created.
    EXPECT_EQ(dbf::SystemAnsiCodePage(), 1250);
    TempFolder dir;
    const QString file = dir.File("names.dbf");
    Table::Create(file, {{"NAME", 'C', 40, 0}});
    const QString name = QString::fromUtf8("\xc4\x8c" "elakovsk\xc3\xbd, \xc5\x81\xc3\xb3" "d\xc5\xba, "
                                           "\xc5\x91r");
    {
        // The block ends the life of this Table before OGR opens the same file.
        Table table(file);
        table.Open(OpenMode::ReadWrite);
        // 0xC8 is the language driver value that stands for code page 1250; the file gets it on
        // creation and Table reads it back on opening.
        EXPECT_EQ(table.LanguageDriver(), 0xC8);
        table.Append();
        table.SetValue("NAME", name);
        table.Post();
        EXPECT_EQ(table.ReplacedTexts(), 0);
    }
    // No encoding is passed here, so the names come out right only if GDAL finds the code page in
    // the header.
    EXPECT_EQ(ReadWithOgr(file).Column("NAME"), std::vector<std::string>{name.toStdString()});
}

// ------------------------------------------------------------------ memo files

TEST(DbfTable, MemoFieldsOfDBase3AndDBase4)
{
    TempFolder dir;
    // Hand-made tables: NR N 3, NOTE M 10, with memos in blocks 1 and 2 (or 3).
    const auto table = [&](const QString& name, quint8 version) {
        // Builds the header by hand: record count at byte 4, header length 32 + 2 * 32 + 1 = 97 at
        // byte 8, and record length 1 + 3 + 10 = 14 at byte 10.
        QByteArray h(32, '\0');
        h[0] = char(version);
        qToLittleEndian<quint32>(3, h.data() + 4);
        qToLittleEndian<quint16>(32 + 64 + 1, h.data() + 8);
        qToLittleEndian<quint16>(14, h.data() + 10);
        // Two field descriptors of 32 bytes each, with the name at 0, the type at 11 and the width
        // at 16. For the second one these are 32, 43 and 48.
        QByteArray d(64, '\0');
        d.replace(0, 2, "NR");
        d[11] = 'N';
        d[16] = 3;
        d.replace(32, 4, "NOTE");
        d[43] = 'M';
        d[48] = 10;
        // Each row is a blank deletion mark, three characters of NR and ten of memo block number.
        // The third row has a blank block number, which must read as null.
        WriteBytes(dir.File(name + ".dbf"),
                   h + d + "\r" + "   1         1" + "   2         2" + "   3          " + "\x1A");
    };
    // At 603 bytes the text is longer than one block in both memo formats, so a reader that stops
    // at the first block boundary is caught.
    const QByteArray longText = QByteArray(600, 'x') + "end";
    {
        table("three", 0x83);
        // In the dBase III format blocks have 512 bytes and a text runs up to its 0x1A marks.
        // Block 0 is the header, the first note is block 1, and the long text with its marks takes
        // 605 bytes, thus blocks 2 and 3; the header names 4 as the next free block.
        QByteArray dbt(512, '\0');
        qToLittleEndian<quint32>(4, dbt.data());
        dbt += QByteArray("First note\x1A\x1A").leftJustified(512, '\0');
        dbt += (longText + "\x1A\x1A").leftJustified(1024, '\0');
        WriteBytes(dir.File("THREE.DBT"), dbt);  // found in any case
    }
    {
        table("four", 0x8B);
        QByteArray dbt(64, '\0');
        qToLittleEndian<quint32>(16, dbt.data());
        // The dBase IV header states its block size at byte 20. With 64 instead of 512, block 1
        // begins at byte 64, so the test fails if the size is taken for granted.
        qToLittleEndian<quint16>(64, dbt.data() + 20);
        // A dBase IV memo begins with a four-byte mark and a four-byte length that counts these
        // eight bytes too: "First note" has 10 characters and declares 18.
        const auto block = [](const QByteArray& text) {
            QByteArray b("\xFF\xFF\x08\x00", 4);
            QByteArray length(4, '\0');
            qToLittleEndian<quint32>(quint32(text.size() + 8), length.data());
            b += length + text;
            // Rounds up to whole blocks: 18 bytes become 64, and the 611 bytes of the long memo
            // become 640.
            return b.leftJustified(((b.size() + 63) / 64) * 64, '\0');
        };
        dbt += block("First note") + block(longText);
        WriteBytes(dir.File("four.dbt"), dbt);
    }
    for (const char* name : {"three", "four"}) {
        SCOPED_TRACE(name);
        Table t(dir.File(QString::fromLatin1(name) + ".dbf"));
        t.Open(OpenMode::ReadOnly);
        EXPECT_EQ(t.Fields()[1], (FieldDef{"NOTE", 'M', 10, 0}));
        EXPECT_EQ(S(t.String("NOTE")), "First note");
        t.Next();
        EXPECT_EQ(t.Bytes("NOTE"), longText);
        t.Next();
        EXPECT_TRUE(t.IsNull("NOTE"));
        EXPECT_EQ(t.Value("NOTE"), QVariant());
    }
    // A memo cannot be written; the row is still there to be posted without it.
    Table t(dir.File("four.dbf"));
    t.Open();
    // Edit mode is entered first so that the refusal comes from the memo field and not from the
    // missing edit mode.
    t.Edit();
    EXPECT_EQ(
        ErrorOf([&] { t.SetValue("NOTE", "new"); }),
        S("Memo field NOTE of dBase table \"" + dir.File("four.dbf") + "\" cannot be written"));
    t.Close();
    // The memo file is looked for when the table is opened, so a missing one is reported there and
    // not at the first read of a memo.
    QFile::remove(dir.File("four.dbt"));
    EXPECT_EQ(ErrorOf([&] { t.Open(); }),
              S("Memo file \"" + dir.File("four.dbt") + "\" of dBase table \"" +
                dir.File("four.dbf") + "\" not found"));
}

// ------------------------------------------------------------------ damaged files

TEST(DbfTable, DamagedFilesGiveErrorsNamingTheFile)
{
    TempFolder dir;
    const QString good = dir.File("good.dbf");
    WritePlots(good, dbf::TableLevel::dBase5);
    // Each case damages its own copy of these sound bytes, so any error is due to that one change.
    const QByteArray bytes = FileBytes(good);
    const int headerLength = 32 + 5 * 32 + 1;

    // Message is only a part of the expected text; the quoted path is checked separately, because
    // it differs from case to case.
    struct Case {
        const char* Name;
        std::function<QByteArray(QByteArray)> Damage;
        const char* Message;  // after the quoted file name
    };
    // Overwrites bytes in place without changing the file length. The returned function captures
    // by value, since it is called long after the arguments are gone.
    const auto set = [](int pos, QByteArray value) {
        return [=](QByteArray b) { return b.replace(pos, value.size(), value); };
    };
    // Values with a zero byte need an explicit length, as a plain C string would end at the zero.
    // The sound file has 193 + 3 * 44 + 1 = 326 bytes; cutting off 30 leaves 103 bytes of records,
    // which is two whole ones. The header length bytes ff 7f are little-endian for 32767, and 10
    // 27 for 10000 records.
    const Case cases[] = {
        {"short", [](QByteArray b) { return b.left(20); },
         " is not a dBase table: the header is too short"},
        {"foxpro", set(0, "\x30"), " is not a dBase table of level 3 to 5 (version byte 0x30)"},
        {"dbase7", set(0, "\x04"), " is not a dBase table of level 3 to 5 (version byte 0x04)"},
        {"encrypted", set(15, "\x01"), "encrypted"},
        {"header beyond the file", set(8, QByteArray("\xff\x7f", 2)),
         "has an invalid header length (32767)"},
        {"header too short", set(8, QByteArray("\x20\x00", 2)),
         "has an invalid header length (32)"},
        {"no terminator", set(headerLength - 1, "N"), "run past its header"},
        {"truncated", [](QByteArray b) { return b.left(b.size() - 30); },
         "is truncated: its header declares 3 records, the file holds 2"},
        {"count too high", set(4, QByteArray("\x10\x27\x00\x00", 4)),
         "is truncated: its header declares 10000 records, the file holds 3"},
        {"record length", set(10, QByteArray("\x05\x00", 2)),
         "declares a record length (5) shorter than its fields (44)"},
        {
            "unknown type",
            set(32 + 11, "I"),
            "Field RELEVE_NR",
        },
        {"date width", set(32 + 3 * 32 + 16, "\x05"), "Field DATE_SEEN"},
        {"zero width", set(32 + 16, QByteArray(1, '\0')), "Field RELEVE_NR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.File(QString::fromLatin1(c.Name).replace(' ', '_') + ".dbf");
        WriteBytes(path, c.Damage(bytes));
        Table t(path);
        const std::string error = ErrorOf([&] { t.Open(OpenMode::ReadOnly); });
        EXPECT_NE(error.find(S("\"" + path + "\"")), std::string::npos) << error;
        EXPECT_NE(error.find(c.Message), std::string::npos) << error;
        // An Open that throws must leave the table closed.
        EXPECT_FALSE(t.IsOpen());
    }
    // Checks one message in full, where the loop above looks only for parts. The bytes are copied
    // first because replace changes the array it is called on.
    EXPECT_EQ(ErrorOf([&] {
                  WriteBytes(dir.File("t.dbf"), QByteArray(bytes).replace(32 + 11, 1, "I"));
                  Table(dir.File("t.dbf")).Open();
              }),
              S("Field RELEVE_NR of dBase table \"" + dir.File("t.dbf") +
                "\" has the unsupported type 'I'"));
    EXPECT_EQ(ErrorOf([&] { Table(dir.File("missing.dbf")).Open(); }),
              S("dBase table \"" + dir.File("missing.dbf") + "\" not found"));

    // Memo pointers and blocks that do not fit their files.
    QByteArray memoTable = QByteArray(bytes).replace(32 + 32 + 11, 1, "M");
    // Turns NAME into a memo field of width 10, which shortens the record to 1 + 6 + 10 + 8 + 8 +
    // 1 = 34 bytes. Only the low byte of the length at byte 10 needs setting, as the high byte is
    // already zero.
    memoTable[32 + 32 + 16] = 10;
    memoTable[10] = char(1 + 6 + 10 + 8 + 8 + 1);
    memoTable[0] = char(0x8B);
    // Drops the old records, whose length no longer fits, and keeps the header for the three new
    // ones.
    memoTable.truncate(headerLength);
    // The block numbers are 99, which lies beyond the memo file, 1, whose block declares too great
    // a length, and "x", which is no number. The 17 blanks of each row fill AREA, DATE_SEEN and
    // MOSSES.
    memoTable += QByteArray(" ") + "     1" + "        99" + QByteArray(17, ' ') + " " + "     2" +
                 "         1" + QByteArray(17, ' ') + " " + "     3" + "      x  " + " " +
                 QByteArray(17, ' ') + "\x1A";
    qToLittleEndian<quint32>(3, memoTable.data() + 4);
    WriteBytes(dir.File("memo.dbf"), memoTable);
    // The block size in this header stays zero and blocks of 512 bytes are then assumed, so block
    // 1 starts right behind the header.
    QByteArray dbt(512, '\0');
    dbt += QByteArray("\xFF\xFF\x08\x00\x00\x10\x00\x00", 8);  // 4096 bytes long, 8 there
    WriteBytes(dir.File("memo.dbt"), dbt);
    Table t(dir.File("memo.dbf"));
    // Opening succeeds in spite of the bad block numbers: they are looked at only when a memo is
    // read, and one bad memo does not keep the other records from being reached.
    t.Open(OpenMode::ReadOnly);
    const std::string memo = S("memo file \"" + dir.File("memo.dbt") + "\"");
    EXPECT_EQ(ErrorOf([&] { t.Bytes("NAME"); }), "Memo block 99 lies outside " + memo);
    t.Next();
    EXPECT_EQ(
        ErrorOf([&] { t.Bytes("NAME"); }),
        "Memo block 1 of " + memo + " declares a length (4096) that runs past the end of the file");
    t.Next();
    EXPECT_EQ(ErrorOf([&] { t.Bytes("NAME"); }),
              S("Invalid memo block number 'x' in field NAME of record 3 of dBase table \"" +
                dir.File("memo.dbf") + "\""));
}

// A value that cannot be interpreted raises an error naming field and record instead of passing
// for null or zero.
TEST(DbfTable, UnreadableValuesNameRecordAndField)
{
    TempFolder dir;
    const QString path = dir.File("values.dbf");
    Table::Create(path, {{"NR", 'N', 4, 0}, {"SEEN", 'D', 8, 0}, {"OK", 'L', 1, 0}});
    {
        Table t(path);
        t.Open();
        t.Append();
        t.Post();
    }
    QByteArray bytes = FileBytes(path);
    const int record = 32 + 3 * 32 + 1;
    // Skips the deletion mark and overwrites the whole record: four characters of NR, eight of
    // SEEN and one of OK make 13. The date has the right form but names month 13.
    bytes.replace(record + 1, 13, "12a 20241301X");
    WriteBytes(path, bytes);
    Table t(path);
    t.Open(OpenMode::ReadOnly);
    const std::string where = S(" of record 1 of dBase table \"" + path + "\"");
    EXPECT_EQ(ErrorOf([&] { t.Integer("NR"); }), "Invalid number '12a' in field NR" + where);
    EXPECT_EQ(ErrorOf([&] { t.Date("SEEN"); }), "Invalid date '20241301' in field SEEN" + where);
    EXPECT_EQ(ErrorOf([&] { t.Value("OK"); }), "Invalid logical value 'X' in field OK" + where);
    // Reading as text does not interpret the value, so the invalid date can still be shown as it
    // is stored.
    EXPECT_EQ(S(t.String("SEEN")), "20241301");
    EXPECT_EQ(ErrorOf([&] { t.Bytes("NOPE"); }),
              S("Field NOPE not found in dBase table \"" + path + "\""));
}

// Numbers are read as Qt's full parse reads them, to the last bit, whether they take the quick
// path of plain decimals or not: the stored texts go into a character field as they stand.
TEST(DbfTable, NumbersOfEveryFormReadAsTheFullParse)
{
    TempFolder dir;
    const QString path = dir.File("numbers.dbf");
    // A number field would reformat the texts or refuse them; a character field keeps them as
    // written.
    Table::Create(path, {{"TEXT", 'C', 24, 0}});
    // The fixed samples sit around the limits of a quick decimal parse: 15 and 16 digits, leading
    // zeros, a missing digit before or after the point, signs, exponents and blanks. The last two
    // are not numbers at all.
    QStringList texts = {"0",        "-0",     "7",     "-12345",          "5.00010000",
                         "0.1",      "52.12345678",     "999999999999999", "123456789012.345",
                         "0000000000000001", "1234567890123456", "1.",     ".5",  "+5",
                         "1e3",      "12,5",   "  7",   "-",               "1.2.3"};
    // The fixed seed makes a run repeatable with the same C library.
    std::srand(7);
    for (int i = 0; i < 400; ++i) {
        const int fraction = std::rand() % 10;
        // Two random numbers are joined because one may have too few bits; the remainder keeps the
        // result to at most 15 digits.
        const qint64 digits = (qint64(std::rand()) << 20 ^ std::rand()) % 1000000000000000;
        QString text = QString::number(digits);
        // Puts the point in front of the last digits, so 1234567 with a fraction of 3 becomes
        // 1234.567. Numbers too short to keep a digit before the point stay whole.
        if (fraction > 0 && text.size() > fraction) text.insert(text.size() - fraction, '.');
        texts << (i % 3 == 0 ? "-" + text : text);
    }
    {
        Table t(path);
        t.Open();
        for (const QString& text : texts) {
            t.Append();
            t.SetValue(0, text);
            t.Post();
        }
    }
    Table t(path);
    t.Open(OpenMode::ReadOnly);
    int row = 0;
    for (t.First(); !t.Eof(); t.Next(), ++row) {
        const QString text = texts[row];
        QByteArray stored = text.toLatin1();
        // Table accepts a comma as the decimal sign if the text has no point, whereas Qt's parse
        // does not, so the expected value is computed from the text with the comma replaced.
        if (stored.contains(',') && !stored.contains('.')) stored.replace(',', '.');
        bool ok = false;
        const double full = stored.toDouble(&ok);
        // What the full parse rejects must raise an error in Table as well, rather than give a
        // value or null.
        if (!ok) {
            EXPECT_NE(ErrorOf([&] { t.Float(0); }), "") << S(text);
            continue;
        }
        const std::optional<double> read = t.Float(0);
        ASSERT_TRUE(read.has_value()) << S(text);
        // Compares the bits and not the values, since 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::memcmp(&*read, &full, sizeof full), 0) << S(text) << " " << *read;
    }
    // Makes sure that the loop has visited every text and did not end early.
    EXPECT_EQ(row, texts.size());
}

// ------------------------------------------------------------------ creating and writing

TEST(DbfTable, FieldsThatCannotBeWrittenAreRefused)
{
    TempFolder dir;
    const QString path = dir.File("bad.dbf");
    const std::string file = S("dBase table \"" + path + "\"");
    struct Case {
        std::vector<FieldDef> Fields;
        std::string Message;
    };
    // "nr" clashes with "NR" because names are compared without regard to case. Width 4 with 3
    // decimals is refused because a digit, the point and three decimals already take five
    // characters.
    const Case cases[] = {
        {{}, file + " cannot be created without fields"},
        {{{"A B", 'C', 3, 0}}, "Invalid field name 'A B' for " + file},
        {{{"ELEVENCHARS", 'C', 3, 0}}, "Invalid field name 'ELEVENCHARS' for " + file},
        {{{"NR", 'N', 3, 0}, {"nr", 'C', 3, 0}}, "Duplicate field name nr in " + file},
        {{{"WIDE", 'N', 21, 0}}, "Invalid width 21.0 of number field WIDE for " + file},
        {{{"DEC", 'N', 4, 3}}, "Invalid width 4.3 of number field DEC for " + file},
        {{{"EMPTY", 'C', 0, 0}}, "Invalid width 0 of text field EMPTY for " + file},
        {{{"NOTE", 'M', 10, 0}}, "Field type 'M' of field NOTE cannot be written to " + file},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { Table::Create(path, c.Fields); }), c.Message);
        // The definitions are checked before the file is made, so a refused table leaves nothing
        // on disk.
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_NE(ErrorOf([&] {
                  Table::Create(dir.File("no/such/folder/x.dbf"), {{"A", 'C', 1, 0}});
              }),
              "");

    // The descriptor holds a field's width in one byte, so 255 is the greatest possible.
    EXPECT_EQ(ErrorOf([&] {
                  Table::Create(path, {{"WIDE", 'C', 256, 0}});
              }),
              "Invalid width 256 of text field WIDE for " + file);

    // Dates and logical values have fixed widths: the 3 and 5 given here are replaced by 8 and 1,
    // as the checks below show.
    Table::Create(path, {{"WIDE", 'C', 255, 0}, {"D", 'D', 3, 0}, {"L", 'L', 5, 0}});
    Table t(path);
    t.Open();
    t.Append();
    // A text of 257 characters is cut to the field's 255 without an error, which leaves the 254
    // letters "w" and the "x". Only numbers that are too long are refused.
    t.SetValue("WIDE", QString(254, 'w') + "xyz");
    t.Post();
    EXPECT_EQ(t.Fields()[1].Size, 8);
    EXPECT_EQ(t.Fields()[2].Size, 1);
    t.Close();
    const OgrTable ogr = ReadWithOgr(path);
    EXPECT_EQ(ogr.Fields,
              (std::vector<std::string>{"WIDE String 255.0", "D Date 10.0", "L String 1.0"}));
    std::string wide(254, 'w');
    wide.push_back('x');
    EXPECT_EQ(ogr.Rows[0][0], wide);
}

TEST(DbfTable, ValuesThatDoNotFitAreRefused)
{
    TempFolder dir;
    const QString path = dir.File("fit.dbf");
    Table::Create(path, Plots);
    Table t(path);
    t.Open();
    const std::string file = S(" of dBase table \"" + path + "\"");
    // The order of the next checks matters: the table is still empty and not in edit mode, so
    // writing and editing both have to fail before Append opens a record.
    EXPECT_EQ(ErrorOf([&] { t.SetValue("NAME", "x"); }),
              S("dBase table \"" + path + "\" is not in edit or insert mode"));
    EXPECT_EQ(ErrorOf([&] { t.Edit(); }), S("dBase table \"" + path + "\" has no current record"));
    t.Append();
    struct Case {
        const char* Field;
        QVariant Value;
        std::string Message;
    };
    // 1234567 has seven digits for a width of 6, and 123456.789 rounds to 123456.79, nine
    // characters for a width of 8. Numbers are refused rather than cut, as a cut number would be a
    // wrong one.
    const Case cases[] = {
        {"RELEVE_NR", 1234567, "Value 1234567 does not fit field RELEVE_NR (N 6.0)" + file},
        {"AREA", 123456.789, "Value 123456.79 does not fit field AREA (N 8.2)" + file},
        {"RELEVE_NR", "twelve", "Invalid number 'twelve' for field RELEVE_NR" + file},
        {"AREA", std::nan(""), "Invalid number 'nan' for field AREA" + file},
        {"DATE_SEEN", "2024-01-31", "Invalid date '2024-01-31' for field DATE_SEEN" + file},
        {"MOSSES", "maybe", "Invalid logical value 'maybe' for field MOSSES" + file},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { t.SetValue(c.Field, c.Value); }), c.Message);
    // These run on the same record after all the refusals, so a refused value neither ends insert
    // mode nor spoils the row. The text forms taken are a full-width negative number, a decimal
    // comma, and a date without dashes, whereas the dashed date above is refused.
    t.SetValue("RELEVE_NR", "-12345");
    t.SetValue("AREA", "3,25");
    t.SetValue("DATE_SEEN", "20240131");
    t.Post();
    EXPECT_EQ(t.Integer("RELEVE_NR"), -12345);
    EXPECT_EQ(t.Float("AREA"), 3.25);
    EXPECT_EQ(t.Date("DATE_SEEN"), QDate(2024, 1, 31));
    t.Close();

    t.Open(OpenMode::ReadOnly);
    EXPECT_EQ(ErrorOf([&] { t.Append(); }),
              S("dBase table \"" + path + "\" is open for reading only"));
}

TEST(DbfTable, EditingZappingAndTheIndexFlag)
{
    TempFolder dir;
    const QString path = dir.File("edit.dbf");
    WritePlots(path, dbf::TableLevel::dBase5);
    // A production index flag (set by another program) goes with the first write, since no
    // index file follows the changes made here.
    QByteArray bytes = FileBytes(path);
    // Byte 28 of the header marks the table as having a production index, and byte 31 of a
    // descriptor marks its field as indexed; here that is the first field.
    bytes[28] = 1;
    bytes[32 + 31] = 1;
    WriteBytes(path, bytes);
    {
        Table t(path);
        t.Open();
        EXPECT_EQ(t.RecNo(), 1);
        t.Edit();
        // An invalid variant blanks the field, which then reads as null.
        t.SetValue("NAME", QVariant());
        t.SetValue("AREA", 7);
        t.Next();  // posts the edit
        // The move goes from record 1 to 3, as record 2 is deleted and not shown.
        EXPECT_EQ(t.RecNo(), 3);
        t.Edit();
        t.SetValue("NAME", "dropped");
        // Cancel drops the change and the record shows its stored text again.
        t.Cancel();
        EXPECT_EQ(S(t.String("NAME")), "a name longer than t");
    }
    bytes = FileBytes(path);
    EXPECT_EQ(bytes[28], '\0');
    EXPECT_EQ(bytes[32 + 31], '\0');
    EXPECT_EQ(ReadWithOgr(path).Rows,
              (std::vector<std::vector<std::string>>{
                  {"1", "(null)", "7.00", "1987/06/30", "T"},
                  {"123456", "a name longer than t", "0.00", "(null)", "F"}}));

    Table t(path);
    t.Open();
    // Zap removes all records but keeps the structure, so a row can be appended at once.
    t.Zap();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Eof());
    t.Append();
    t.SetValue("RELEVE_NR", 9);
    t.Post();
    t.Close();
    // Header, one record and the end mark: 193 + 44 + 1 = 238 bytes. A file that was not shortened
    // by Zap would be longer.
    EXPECT_EQ(FileBytes(path).size(), 32 + 5 * 32 + 1 + 44 + 1);
    EXPECT_EQ(
        ReadWithOgr(path).Rows,
        (std::vector<std::vector<std::string>>{{"9", "(null)", "(null)", "(null)", "(null)"}}));
}

// ------------------------------------------------------------------ indexes and master links

TEST(DbfTable, ChildRowsFollowTheMastersCurrentRecord)
{
    TempFolder dir;
    Table::Create(dir.File("kshabita.dbf"), {{"RELEVE_NR", 'N', 6, 0}}, dbf::TableLevel::dBase3);
    Table::Create(dir.File("ksabund.dbf"), {{"RELEVE_NR", 'N', 6, 0}, {"SPECIES_NR", 'N', 5, 0}});
    Table master(dir.File("kshabita.dbf"));
    master.Open();
    // The masters are neither sorted nor matched by the order of the child rows, so a correct
    // result cannot come from record order alone.
    for (int r : {7, 3, 5}) {
        master.Append();
        master.SetValue("RELEVE_NR", r);
        master.Post();
    }
    Table child(dir.File("ksabund.dbf"));
    child.Open();
    for (auto [r, s] :
         std::vector<std::pair<int, int>>{{3, 30}, {7, 70}, {3, 31}, {7, 71}, {3, 32}}) {
        child.Append();
        child.SetValue("RELEVE_NR", r);
        child.SetValue("SPECIES_NR", s);
        child.Post();
    }
    // Records are numbered from 1, so this is the third child row appended above.
    child.Go(3);
    child.Delete();  // 3/31
    child.AddIndex("RELEVE_NR", "RELEVE_NR");
    // Index names, too, are found in any case.
    child.SetIndex("releve_nr");
    // From here on the child shows only the rows whose indexed value equals RELEVE_NR in the
    // master's current record. The index has to be active first, as the link works through it.
    child.SetMasterLink(&master, "RELEVE_NR");

    // Collects SPECIES_NR, field 1, of the visible rows. It starts with First each time, so the
    // range is taken anew after the master has moved.
    const auto species = [&] {
        std::vector<qint64> found;
        for (child.First(); !child.Eof(); child.Next()) found.push_back(*child.Integer(1));
        return found;
    };
    // The masters come as 7, 3 and 5: the first has 70 and 71, the second 30 and 32 because 31 is
    // deleted, and the third has no rows yet.
    master.First();
    EXPECT_EQ(species(), (std::vector<qint64>{70, 71}));
    master.Next();
    EXPECT_EQ(species(), (std::vector<qint64>{30, 32}));
    master.Next();
    EXPECT_EQ(species(), std::vector<qint64>{});
    // A row appended for the current master joins its range.
    child.Append();
    child.SetValue("RELEVE_NR", 5);
    child.SetValue("SPECIES_NR", 50);
    child.Post();
    EXPECT_EQ(species(), (std::vector<qint64>{50}));
    // Moves past the last master. Without a current master record the child shows no rows at all,
    // rather than all of them.
    master.Next();
    EXPECT_EQ(species(), std::vector<qint64>{});

    // Without the link the index orders all rows; without the index, record order.
    child.SetMasterLink(nullptr, {});
    child.First();
    // Sorted by RELEVE_NR, with equal values in record order: 30 and 32 for 3, 50 for 5, then 70
    // and 71 for 7.
    EXPECT_EQ(species(), (std::vector<qint64>{30, 32, 50, 70, 71}));
    child.SetIndex({});
    EXPECT_EQ(species(), (std::vector<qint64>{30, 70, 71, 32, 50}));
    // The index stays defined when the table is opened again; the link does not.
    child.Close();
    child.Open();
    child.SetIndex("RELEVE_NR");
    // The master stands on a record with rows of its own, so seeing all five rows proves that the
    // link is gone.
    master.First();
    EXPECT_EQ(species(), (std::vector<qint64>{30, 32, 50, 70, 71}));
    child.SetMasterLink(&master, "RELEVE_NR");
    EXPECT_EQ(species(), (std::vector<qint64>{70, 71}));
    EXPECT_EQ(
        ErrorOf([&] { child.SetIndex("SPECIES"); }),
        S("No index SPECIES in the indexes of dBase table \"" + dir.File("ksabund.dbf") + "\""));
}

// ------------------------------------------------------------------ file names and locks

TEST(DbfTable, FileNamesInAnyCaseAndExclusiveUse)
{
    TempFolder dir;
    // The file is created in capitals and opened in small letters, which must also work where the
    // file system distinguishes case.
    Table::Create(dir.File("REMARKS.DBF"), {{"REMARKS", 'C', 25, 0}});
    Table upper(dir.File("remarks.dbf"));
    upper.Open(OpenMode::ReadOnly);
    EXPECT_EQ(upper.FieldCount(), 1);
    upper.Close();

    // A new table replaces the one of another spelling.
    Table::Create(dir.File("Remarks.dbf"), {{"RELEVE_NR", 'N', 6, 0}, {"REMARKS", 'C', 25, 0}});
    // Leaving the old spelling in place would give two files that match the same name, and opening
    // would have to choose between them.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"Remarks.dbf"});
    // ExistingFile returns the path with the spelling found on disk, not the one asked for.
    EXPECT_EQ(dbf::ExistingFile(dir.File("REMARKS.dbf")), dir.File("Remarks.dbf"));
    dir.WriteFile("Remarks.MDX", "stale");
    EXPECT_TRUE(dbf::RemoveFile(dir.File("remarks.mdx")));
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"Remarks.dbf"});

    Table first(dir.File("Remarks.dbf"));
    // The second argument asks for exclusive use, which holds until the table is closed.
    first.Open(OpenMode::ReadWrite, true);
    Table second(dir.File("Remarks.dbf"));
    EXPECT_EQ(ErrorOf([&] { second.Open(OpenMode::ReadWrite, true); }),
              S("dBase table \"" + dir.File("Remarks.dbf") + "\" is in use"));
    first.Close();
    // The Table whose Open was refused can be used again once the other has released the file.
    second.Open(OpenMode::ReadWrite, true);
    EXPECT_TRUE(second.IsOpen());
}
