// The exchange with the outside classification program: the Cornell condensed file byte by
// byte, the control file, rounds, the result file read (damaged and hostile files refused), the
// results stored, and the dialog running a stand-in program that reads the Cornell file and
// writes a result file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <stdexcept>
#include <tuple>

#include "ExportCase.h"
#include "core/DbModule.h"
#include "export/CorvaneExchange.h"
#include "export/Forms/ExportCorvaneForm.h"
#include "platform/settings/IniStore.h"

namespace {

using corvane::TCornellRow;

// The two header lines of a Cornell condensed file, line ends included. The layout tests put them
// before the data they expect, and the dialog test checks that the file given to the program
// starts with them.
const QString Title = "Identification" + QString(56, ' ') + "T\r\n";
// Fortran notation for a data line: a plot number in 5 places, then up to five pairs of a species
// number in 5 places and a value in 8 places with 2 decimals.
const QString Format = "(I5,5(I5,F8.2))" + QString(54, ' ') + "5\r\n";

// The number of rounds is n / 50000 rounded up: 50000 still fits in one, 50001 opens a second, and
// nothing to classify needs none.
TEST(CorvaneRounds, RoundsOfFiftyThousand)
{
    const std::pair<qint64, int> cases[] = {{0, 0},      {1, 1},      {49999, 1}, {50000, 1},
                                            {50001, 2}, {100000, 2}, {100001, 3}};
    for (const auto& [n, rounds] : cases) EXPECT_EQ(corvane::Rounds(n), rounds) << n;
}

// Both records belong to one plot and one species, which gives 100 - 50 * 50 / 100 = 75. The
// argument true asks for the logarithm, and 4.33 is the natural logarithm of 75 + 1; that of 75
// itself would print as 4.32. The code of eight characters is cut to seven and followed by a 0.
TEST(CornellFile, TwoLayersCombineAndAreWrittenAsTheirLogarithm)
{
    const QString text = corvane::CornellText({{7, "ABCDEFGH", 50}, {7, "ABCDEFGH", 50}}, true);
    EXPECT_EQ(text, Title + Format + "    1    1    4.33\r\n0000\r\nABCDEFG0\r\n       7\r\n");
    EXPECT_EQ(Title.size(), 73);  // 71 characters and CR LF
    EXPECT_EQ(Format.size(), 72);
}

TEST(CornellFile, SixSpeciesContinueOnALineOfTheSamePlot)
{
    std::vector<TCornellRow> rows;
    for (int s = 1; s <= 6; ++s) rows.push_back({3, QString("SPEC%1XX").arg(s), 10.0 * s});
    rows.push_back({12, "SPEC1XX", 100});
    EXPECT_EQ(corvane::CornellText(rows, false),
              Title + Format +
                  "    1    1   10.00    2   20.00    3   30.00    4   40.00    5   50.00\r\n"
                  "    1    6   60.00\r\n"
                  "    2    1  100.00\r\n"
                  "0000\r\n"
                  "SPEC1XX0SPEC2XX0SPEC3XX0SPEC4XX0SPEC5XX0SPEC6XX0\r\n"
                  "       3      12\r\n");
    // Five species fill one line.
    rows.resize(5);
    // With exactly five pairs the end marker follows at once, without an empty continuation line.
    EXPECT_TRUE(corvane::CornellText(rows, false)
                    .contains("    5   50.00\r\n0000\r\n"));
}

// The file keeps seven characters of a code, so codes that are equal that far combine as layers
// do: 100 - 80 * 50 / 100 = 60. A shorter code is padded with blanks to seven before the 0. The
// argument false writes the percentage itself.
TEST(CornellFile, CodesSharingSevenCharactersAreOneSpecies)
{
    EXPECT_EQ(corvane::CornellText({{1, "ABCDEFGH", 20}, {1, "ABCDEFGX", 50}, {1, "QRS", 5}},
                                   false),
              Title + Format + "    1    1   60.00    2    5.00\r\n0000\r\nABCDEFG0QRS    0\r\n"
                               "       1\r\n");
}

TEST(CornellFile, NamesGoTenToALine)
{
    std::vector<TCornellRow> rows;
    // The pattern gives codes of exactly seven characters, such as S000021, so none of them merge.
    // With one record per plot observation there are 23 plots, ids 101 to 123, as well as 23
    // species.
    for (int s = 1; s <= 23; ++s)
        rows.push_back({qint64(100 + s), QString("S%1").arg(s, 6, 10, QChar('0')), 1});
    const QStringList lines = corvane::CornellText(rows, false).split("\r\n");
    const int zero = lines.indexOf("0000");
    // Two header lines and one data line for each of the 23 plots come before the marker.
    ASSERT_EQ(zero, 2 + 23);
    EXPECT_EQ(lines[zero + 1].size(), 80);
    EXPECT_EQ(lines[zero + 2].size(), 80);
    // Twenty names fill two lines of 80 characters and the last three go on a third; the ids
    // repeat that pattern from zero + 4. The empty string at zero + 7 is what split leaves after
    // the final line end, so nothing follows the ids.
    EXPECT_EQ(lines[zero + 3], "S0000210S0000220S0000230");
    EXPECT_EQ(lines[zero + 4].size(), 80);
    EXPECT_EQ(lines[zero + 6], "     121     122     123");
    EXPECT_EQ(lines[zero + 7], "");
    EXPECT_EQ(lines.size(), zero + 8);
}

// An empty selection still gives a readable frame: the header lines and the end marker, with no
// lines of names or ids.
TEST(CornellFile, NoRowsGiveTheHeaderOnly)
{
    EXPECT_EQ(corvane::CornellText({}, true), Title + Format.chopped(2) + "\r\n0000\r\n");
}

TEST(CorvaneControlFile, NineLinesInTheWindowsCodePage)
{
    EXPECT_EQ(corvane::Ansi(corvane::ControlText("/sys/Gr\u00fcnland.sys", "/out/Corvane.cc!")),
              QByteArray("/sys/Gr\xfcnland.sys\r\n\r\n/out/Corvane.cc!\r\n0\r\n0.50\r\n0.50\r\n"
                         "0.4\r\n20\r\n5\r\n"));
}

// A result file in the program's layout: per plot observation 15 lines, the first character of
// each a blank; results as (code, index, normalised likelihood, incompleteness, weirdness).
struct Result {
    const char* Code;
    // The numbers are held as text so that a test can also write values that do not parse, such as
    // "----" or "x.5".
    const char* Index;
    const char* NormLh;
    const char* Incompl;
    const char* Weirdness;
};
// Builds the bytes of a result file. A result takes 16 characters: 8 for the code or blanks, 7 for
// a right-aligned number and 1 blank. After the leading blank of the line, result k, counted from
// 0, starts at position 1 + 16 * k, so its four numbers stand below each other. A plot observation
// without results still gets its 15 lines.
QByteArray Typall(const QList<std::pair<qint64, QList<Result>>>& blocks)
{
    QByteArray out;
    for (const auto& [id, results] : blocks) {
        QStringList lines(15, QString(" "));
        lines[0] = " PLOT " + QString::number(id).rightJustified(8);
        const auto column = [&](int line, auto text) {
            for (const Result& r : results) {
                lines[line] += QString(line == 7 ? QString(r.Code).leftJustified(8) : QString(8, ' ')) +
                               QString(text(r)).rightJustified(7) + " ";
            }
        };
        column(7, [](const Result& r) { return r.Index; });
        column(8, [](const Result& r) { return r.NormLh; });
        column(9, [](const Result& r) { return r.Incompl; });
        column(10, [](const Result& r) { return r.Weirdness; });
        out += lines.join("\r\n").toLatin1() + "\r\n";
    }
    return out;
}

TEST(CorvaneResults, BlocksOfFifteenLinesAreRead)
{
    testsupport::TempFolder temp;
    temp.WriteFile("typall.out",
                   Typall({{12, {{"16AA01", "1.25", "2.5", "3.5", "4.5"},
                                 {"BAD", "----", "0", "0", "0"},
                                 {"16BB02", "2", "6", "7", "8"}}},
                           {1234567, {{"16AA01", "0.5", "1", "2", "3"}}}}));
    // The second argument holds the ids that were classified. The index "----" marks a column
    // without a result, so BAD is dropped and two of the three results remain.
    const auto blocks = corvane::ReadResults(temp.File("typall.out"), {12, 1234567});
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].PlotObservationID, 12);
    ASSERT_EQ(blocks[0].Results.size(), 2);
    EXPECT_EQ(blocks[0].Results[0].Code, "16AA01");
    EXPECT_DOUBLE_EQ(blocks[0].Results[0].Index, 1.25);
    EXPECT_DOUBLE_EQ(blocks[0].Results[0].NormLh, 2.5);
    EXPECT_DOUBLE_EQ(blocks[0].Results[0].Incompl, 3.5);
    EXPECT_DOUBLE_EQ(blocks[0].Results[0].Weirdness, 4.5);
    // The column after the skipped one keeps its own numbers.
    EXPECT_EQ(blocks[0].Results[1].Code, "16BB02");
    EXPECT_DOUBLE_EQ(blocks[0].Results[1].Weirdness, 8);
    EXPECT_EQ(blocks[1].PlotObservationID, 1234567);
}

TEST(CorvaneResults, DamagedAndHostileFilesAreRefused)
{
    testsupport::TempFolder temp;
    const QString file = temp.File("typall.out");
    // Writes the bytes over the same file, reads it and returns the error text, or "no failure"
    // when the read went through. Another kind of exception is not caught here and would fail the
    // test.
    const auto failure = [&](const QByteArray& bytes, const QSet<qint64>& expected) {
        temp.WriteFile("typall.out", bytes);
        try {
            corvane::ReadResults(file, expected);
        } catch (const std::runtime_error& e) {
            return QString(e.what());
        }
        return QString("no failure");
    };
    EXPECT_EQ(failure(Typall({{5, {{"16AA01", "1", "x.5", "1", "1"}}}}), {5}),
              file + ": 'x.5' on line 9 is not a number");
    // The id is judged as soon as its line is read: the message is about the id, although the
    // other 14 lines of the block are absent.
    EXPECT_EQ(failure(" PLOT     abc\r\n", {5}), file + ": no plot observation id on line 1");
    // A plot observation that was not classified is never touched.
    EXPECT_EQ(failure(Typall({{99, {{"16AA01", "1", "1", "1", "1"}}}}), {5}),
              file + ": plot observation 99 on line 1 was not classified");
    // The limit is the number of expected ids, so two blocks are too many for one id even when
    // both carry it.
    EXPECT_EQ(failure(Typall({{5, {}}, {5, {}}}), {5}),
              file + " holds more plot observations than were classified");
    EXPECT_EQ(failure(QByteArray(" PLOT        5\r\n") + QByteArray(5000, 'x') + "\r\n", {5}),
              file + ": line 2 is too long");
    // An empty file is accepted and holds no blocks.
    EXPECT_EQ(failure("", {5}), "no failure");
}

// Stores results in the fixture database directly, without the dialog or a program. The lookup
// data know two syntaxa, 16AA01 with id 800 and 16BB02 with id 801. Blocks places the unknown code
// NOPE between them, so the tests see what a missing code does to the ranks after it.
class CorvaneStoreTest : public testsupport::ExportCaseOf<true> {
protected:
    void SetUp() override
    {
        ExportCaseOf<true>::SetUp();
        Exec("INSERT INTO LookupData (ID, LookupTableID, Code, Description1) VALUES (800, 4, "
             "'16AA01', 'Syntaxon one'), (801, 4, '16BB02', 'Syntaxon two')");
    }
    QList<corvane::TBlock> Blocks()
    {
        return {{1, {{"16AA01", 1.5, 2.5, 3.5, 4.5}, {"NOPE", 9, 9, 9, 9}, {"16BB02", 6, 7, 8, 9}}},
                {2, {{"16BB02", 0.5, 1, 2, 3}}}};
    }
    // Reads the current values only, those whose Deleted is null. The prefixes are compared with
    // substr because LIKE would take their underscore as a wildcard. Sorting by field name puts a
    // CORVANE_01 value in the first row.
    QList<QVariantList> Header(qint64 id)
    {
        return Rows("SELECT f.FieldName, h.LookupDataID, h.ValueString, h.ValueFloat FROM "
                    "PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID WHERE "
                    "h.PlotObservationID = ? AND h.Deleted IS NULL AND substr(f.FieldName, 1, 8) "
                    "IN ('CORVANE_', 'NORM_LH_', 'INCOMPL_', 'WEIRDNE_') ORDER BY f.FieldName",
                    {id});
    }
};

TEST_F(CorvaneStoreTest, ResultsBecomeRowsAndRankedHeaderData)
{
    // The third argument is the number of ranks that get header data. 16BB02 keeps rank 3 and does
    // not move up into the gap. Rank 1 refers to the lookup record, while rank 3 holds its code as
    // text.
    corvane::StoreResults(Db(), Blocks(), 3, 1);
    // The combined index is found in this table only; the header fields take the other three
    // numbers.
    EXPECT_EQ(Rows("SELECT PlotObservationID, LookupDataID, CombinedIndex, "
                   "Normalised_likelyhood, Incompleteness, Weirdness FROM corvane ORDER BY ID"),
              (QList<QVariantList>{{1, 800, 1.5, 2.5, 3.5, 4.5},
                                   {1, 801, 6.0, 7.0, 8.0, 9.0},
                                   {2, 801, 0.5, 1.0, 2.0, 3.0}}));
    // The unknown code held rank 2: nothing is stored for it.
    EXPECT_EQ(Header(1), (QList<QVariantList>{{"CORVANE_01", 800, QVariant(), QVariant()},
                                              {"CORVANE_03", QVariant(), "16BB02", QVariant()},
                                              {"INCOMPL_01", QVariant(), QVariant(), 3.5},
                                              {"INCOMPL_03", QVariant(), QVariant(), 8.0},
                                              {"NORM_LH_01", QVariant(), QVariant(), 2.5},
                                              {"NORM_LH_03", QVariant(), QVariant(), 7.0},
                                              {"WEIRDNE_01", QVariant(), QVariant(), 4.5},
                                              {"WEIRDNE_03", QVariant(), QVariant(), 9.0}}));
    // The fields of rank 2 are created even though plot observation 1 has no value to put in them.
    EXPECT_EQ(Row("SELECT Description, Width, Decimals, FieldDomainID FROM Fields WHERE "
                  "FieldName = 'WEIRDNE_02'"),
              (QVariantList{"Weirdeness (2)", 5, 1, 1}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData pd JOIN Fields f ON f.ID = pd.FieldID "
                    "WHERE pd.ProfileID = 1 AND f.FieldName LIKE 'CORVANE_0_'"),
              3);

    // A second run replaces the results; the old header values stay as history.
    corvane::StoreResults(Db(), {{1, {{"16BB02", 5, 5, 5, 5}}}}, 1, 1);
    // The second call brings one result for plot observation 1, which takes the place of the two
    // stored before.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM corvane WHERE PlotObservationID = 1"), 1);
    // One rank is current now, with its four fields: syntaxon, likelihood, incompleteness and
    // weirdness.
    EXPECT_EQ(Header(1).size(), 4);
    EXPECT_EQ(Header(1)[0], (QVariantList{"CORVANE_01", 801, QVariant(), QVariant()}));
    // The two retired values are ranks 1 and 3 of the first run; rank 2 never had one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = "
                    "h.FieldID WHERE h.PlotObservationID = 1 AND h.Deleted = 1 AND f.FieldName "
                    "LIKE 'CORVANE_0_'"),
              2);
}

TEST_F(CorvaneStoreTest, WithoutHeaderDataOnlyTheOldValuesGo)
{
    // This run creates the fields and the header values that the next one has to deal with.
    corvane::StoreResults(Db(), Blocks(), 2, 1);
    const qint64 fields = Count("SELECT COUNT(*) FROM Fields");
    // With 0 ranks no field is added and the earlier header values are no longer current, but the
    // result rows are still written: two for plot observation 1 and one for 2, as NOPE gives none.
    corvane::StoreResults(Db(), Blocks(), 0, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Fields"), fields);
    EXPECT_EQ(Header(1), QList<QVariantList>());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM corvane"), 3);
}

TEST_F(CorvaneStoreTest, AFailureKeepsEverythingAsItWas)
{
    corvane::StoreResults(Db(), Blocks(), 1, 1);
    QList<corvane::TBlock> blocks = Blocks();
    blocks[1].PlotObservationID = 999999;  // no such plot observation: its header data fails
    EXPECT_THROW(corvane::StoreResults(Db(), blocks, 1, 1), std::exception);
    // The counts are those of the first run: three result rows, and the four rank 1 values of plot
    // observation 1.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM corvane"), 3);
    EXPECT_EQ(Header(1).size(), 4);
}

// The dialog with a stand-in for the outside program: a script that reads the control file
// and the Cornell file it names and writes, per plot, the syntaxa "16AA01" and "16BB02".
const char* StandIn = R"(#!/usr/bin/env python3
import os, sys, time
mode = open("mode.txt").read() if os.path.exists("mode.txt") else ""
if mode == "hang":
    time.sleep(60)
if mode == "fail":
    sys.exit(3)
lines = open(sys.argv[1], encoding="cp1252", newline="").read().split("\r\n")
cornell = open(lines[2], encoding="cp1252", newline="").read().split("\r\n")
data = cornell[2:cornell.index("0000")]
plots = int(data[-1][:5]) if data else 0
names = []
for line in cornell[cornell.index("0000") + 1:]:
    names += [line[i:i + 8].strip() for i in range(0, len(line), 8)]
ids = names[-plots:] if plots else []
with open("typall.out", "w", newline="") as out:
    for i in ids:
        block = [" "] * 15
        block[0] = " PLOT " + i.rjust(8)
        block[7] = " " + "16AA01".ljust(8) + "1.5".rjust(7) + " " + "16BB02".ljust(8) + "2.5".rjust(7) + " "
        for n, v in ((8, "0.9"), (9, "0.1"), (10, "0.2")):
            block[n] = " " + (" " * 8 + v.rjust(7) + " ") * 2
        out.write("\r\n".join(block) + "\r\n")
with open("seen.txt", "w") as seen:
    seen.write(lines[0] + "\n" + str(len(data)))
os.remove(sys.argv[1])
)";

// Runs the dialog from the selection to the stored results, with the StandIn script installed as
// the program. The script uses bare names for mode.txt, typall.out and seen.txt, so it has to be
// started with the output folder as its working directory. Without mode.txt it classifies what it
// reads. In seen.txt it leaves the first control line and the number of data lines, and at the end
// it deletes the control file.
class ExportCorvaneFormTest : public CorvaneStoreTest {
protected:
    void SetUp() override
    {
        CorvaneStoreTest::SetUp();
        const QString program = Main().AppFolder + "corvane.exe";
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(StandIn);
        file.close();
        // Despite its name the file is a script that the system starts through its first line, and
        // that needs the execute permission.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Systems = Main().GetFolder(ftIdentification);
        // A file name field keeps seven characters of a code. TAXON1X and TAXON12 stay distinct,
        // but ids of three digits would merge: 123 and 124 both give TAXON12.
        Exec("UPDATE Taxa SET Lettercode = 'TAXON' || ID || 'X'");
        QFile(Systems + "Heide.sys").open(QIODevice::WriteOnly);
        QFile(Systems + "Bos.SYS").open(QIODevice::WriteOnly);
        Main().SelectedDatasetsText = "1";
    }
    // A test may already have deleted these files itself; QFile::remove then just returns false.
    void TearDown() override
    {
        QFile::remove(Systems + "Heide.sys");
        QFile::remove(Systems + "Bos.SYS");
        CorvaneStoreTest::TearDown();
    }
    QString Systems;
};

TEST_F(ExportCorvaneFormTest, TheProgramClassifiesTheSelection)
{
    TformExportCorvane form(Main());
    form.show();
    EXPECT_EQ(form.windowTitle(), "Classify plot observations with Corvane");
    EXPECT_EQ(form.cmxSystem->count(), 2);
    EXPECT_EQ(form.SysFile(), Systems + form.cmxSystem->itemText(0) + ".sys");
    EXPECT_TRUE(form.edtMaxExpose->isEnabled());
    // One rank is exposed by default. Header data therefore get 16AA01 alone, while the result
    // table gets both syntaxa.
    EXPECT_EQ(form.edtMaxExpose->value(), 1);
    form.edtFolder->setText(Temp.Path());
    // The handler is called directly and returns after the program has ended and its results are
    // stored, so the checks can follow at once.
    form.btnExecuteClick();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Finished"});
    EXPECT_FALSE(form.isVisible());
    // The 4 is the number of data lines: one per plot observation, as none of them has more than
    // five species.
    EXPECT_EQ(Temp.ReadFile("seen.txt"), (form.SysFile() + "\n4").toUtf8());
    EXPECT_FALSE(QFile::exists(Temp.File("Corvane.dat")));
    EXPECT_TRUE(Temp.ReadFile("Corvane.cc!").startsWith(Title.toLatin1() + Format.toLatin1()));
    // Four plot observations with two syntaxa each.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM corvane"), 8);
    EXPECT_EQ(Header(3), (QList<QVariantList>{{"CORVANE_01", 800, QVariant(), QVariant()},
                                              {"INCOMPL_01", QVariant(), QVariant(), 0.1},
                                              {"NORM_LH_01", QVariant(), QVariant(), 0.9},
                                              {"WEIRDNE_01", QVariant(), QVariant(), 0.2}}));
}

TEST_F(ExportCorvaneFormTest, ProgramFailuresAreReportedAndStoreNothing)
{
    // The interpreter may take a while to start: only the hanging program gets one second.
    const std::tuple<const char*, int, QString> cases[] = {
        {"fail", 60000, "Error code: 3"},
        {"hang", 1000, "The classification program did not finish within 1 seconds"}};
    for (const auto& [mode, timeout, message] : cases) {
        // The output folder is also where the script looks for mode.txt, so a folder per mode
        // keeps the cases apart.
        const QString folder = Temp.MakeDir(mode);
        QFile file(folder + "mode.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mode);
        file.close();
        // The recorder keeps its messages from one round to the next, and the check below expects
        // only those of this round.
        Dialogs->Messages.clear();
        TformExportCorvane form(Main());
        form.show();
        // In "hang" mode the script sleeps for 60 seconds, far past the limit of 1000 ms, which
        // the message gives as 1 second. In "fail" mode it exits with code 3, the number in the
        // other message.
        form.TimeoutMs = timeout;
        form.edtFolder->setText(folder);
        form.btnExecuteClick();
        EXPECT_EQ(Dialogs->Texts(), QStringList{message}) << mode;
        EXPECT_EQ(Dialogs->Messages.value(0).Kind, ui::MessageKind::Warning);
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM corvane"), 0);
}

TEST_F(ExportCorvaneFormTest, MissingFoldersAndSystemsAreSaid)
{
    TformExportCorvane form(Main());
    form.show();
    form.edtFolder->setText(Temp.File("missing"));
    form.btnExecuteClick();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Output folder does not exist"});

    QFile::remove(Systems + "Heide.sys");
    QFile::remove(Systems + "Bos.SYS");
    // A new dialog is needed after the files are gone, since the first one was opened while they
    // existed. The message appears on showing it, before any button is pressed.
    TformExportCorvane empty(Main());
    empty.show();
    // The message about the output folder is still in the list, so only the last one is compared.
    EXPECT_EQ(Dialogs->Texts().last(), "No CORVANE system files found in folder '" +
                                           Main().AppFolder + "Identification/'");
    EXPECT_FALSE(empty.btnExecute->isEnabled());
}

}  // namespace
