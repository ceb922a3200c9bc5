// The distribution-modelling input files of the fixture selection, read back with Python's csv
// module, with predictor rasters made by GDAL's own tools: the Maxent and Random Forest lines,
// the background points, the random subset and the failures that leave no file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QLocale>
#include <QProcess>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "ExportCase.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "export/Forms/ExportModellingForm.h"
#include "support/LocaleScope.h"
#include "support/ModalWindows.h"

namespace {

using CsvRows = QList<QStringList>;

// The rows of a CSV file as Python's csv module reads them.
CsvRows ReadCsv(const QString& path)
{
    // The script prints the rows as JSON, so commas, quotes and line breaks inside a cell survive
    // the way through standard output. It decodes plain UTF-8: a byte order mark would show up in
    // the first heading and break the comparison of row 0.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path});
    // waitForFinished also returns false when python3 cannot be started. The caller gets an empty
    // list after the recorded failure, so a test that indexes rows must assert their number first.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        ADD_FAILURE() << "csv reader failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    CsvRows rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// A GeoTIFF of one band in WGS84 made by gdal_create: every pixel holds value.
void MakeRaster(const QString& path, double west, double north, double east, double south,
                int value, bool noData = false)
{
    QStringList args{QStringLiteral("-of"),      QStringLiteral("GTiff"),
                     QStringLiteral("-outsize"), QStringLiteral("40"),
                     QStringLiteral("40"),       QStringLiteral("-bands"),
                     QStringLiteral("1"),        QStringLiteral("-ot"),
                     QStringLiteral("Int16"),    QStringLiteral("-burn"),
                     QString::number(value),     QStringLiteral("-a_srs"),
                     QStringLiteral("EPSG:4326"), QStringLiteral("-a_ullr"),
                     QString::number(west),      QString::number(north),
                     QString::number(east),      QString::number(south)};
    // Declaring the burned value itself as no-data turns every pixel into a gap, while the raster
    // keeps its extent.
    if (noData) args << QStringLiteral("-a_nodata") << QString::number(value);
    args << path;
    QProcess gdal;
    gdal.start(QStringLiteral("gdal_create"), args);
    ASSERT_TRUE(gdal.waitForFinished(20000));
    ASSERT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
}

// Gives the modelling tests a form with repeatable random draws and expected lines taken from the
// database. ExpectedMaxent queries at the moment of the call, so changes a test made to plots or
// header data before it are part of the expectation.
class ExportModellingTest : public testsupport::ExportCaseOf<false> {
protected:
    // The form is shown because a successful export closes it and a failed one leaves it open, and
    // tests tell the two apart by isVisible. The fixed seed makes background points and random
    // subsets repeatable. With no name given, model.csv also makes "model" the entity.
    std::unique_ptr<TformExportModelling> NewForm(const QString& file = {})
    {
        auto form = std::make_unique<TformExportModelling>(Main());
        form->SetRandomSeed(42);
        form->show();
        form->edtFileName->setText(file.isEmpty() ? Temp.File(QStringLiteral("model.csv")) : file);
        return form;
    }
    QStringList Files(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? Temp.Path() : folder).entryList(QDir::Files, QDir::Name);
    }
    // The Maxent lines the fixture's four plot observations give, computed by SQLite.
    CsvRows ExpectedMaxent()
    {
        // Row 0 is the heading, so plot observation n stands at index n. The last column stays
        // empty here; a test that adds a value for field 17 fills it in itself.
        CsvRows rows{{"entity", "x", "y", "locationUncertainty", "year", "surfaceArea", "coverTotal",
                   "coverTrees"}};
        // SQLite's printf writes a decimal point in any locale, so the expectation does not share
        // the formatting under test. strftime reads the number of field 9 as a Julian day and
        // yields its year. A missing year or cover becomes an empty cell, but a missing surface
        // area would become 0.0.
        for (const QVariantList& r : Rows_(
                 "SELECT printf('%.5f', l.Xmin), printf('%.5f', l.Ymin), p.LocationUncertainty, "
                 " (SELECT strftime('%Y', ValueFloat) FROM PlotObservationHeaderData "
                 "  WHERE PlotObservationID = po.ID AND FieldID = 9), "
                 " (SELECT ValueFloat FROM PlotObservationHeaderData "
                 "  WHERE PlotObservationID = po.ID AND FieldID = 11), "
                 " (SELECT ValueInteger FROM PlotObservationHeaderData "
                 "  WHERE PlotObservationID = po.ID AND FieldID = 16) "
                 "FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                 "JOIN Locations l ON l.ID = p.LocationID WHERE po.ID <= 4 ORDER BY po.ID"))
            rows << QStringList{"model",
                                r[0].toString(),
                                r[1].toString(),
                                r[2].toString(),
                                r[3].toString(),
                                QString::number(r[4].toDouble(), 'f', 1),
                                r[5].toString(),
                                ""};
        return rows;
    }
    static QList<QVariantList> Rows_(const QString& sql) { return Rows(sql); }
};

// Dutch writes 5,87120 for 5.87120. A number formatted with the user's locale would put an extra
// comma into a comma-separated line and shift the columns.
TEST_F(ExportModellingTest, MaxentListsEveryLocatedObservationWithPointDecimalsUnderACommaLocale)
{
    // Held in an optional so that reset can end the locale before the file is read back and
    // compared; creating the form and exporting both happen inside it.
    std::optional<testsupport::LocaleScope> dutch(std::in_place,
                                                  QLocale(QLocale::Dutch, QLocale::Netherlands));
    auto form = NewForm();
    form->radMaxent->setChecked(true);
    form->actExport->trigger();
    dutch.reset();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Files(), QStringList{"model.csv"});
    const CsvRows rows = ReadCsv(Temp.File("model.csv"));
    EXPECT_EQ(rows, ExpectedMaxent());
    // Fixed values beside the computed ones, so a mistake in the expectation query cannot hide one
    // in the export: 5.8712 is padded to five decimals.
    EXPECT_EQ(rows.value(1).value(1), "5.87120");
    EXPECT_EQ(rows.value(1).value(4), "2019");
}

TEST_F(ExportModellingTest, LeavesOutObservationsWithoutHeaderValuesAndDropsUncertaintyBelowOne)
{
    // Fields 9, 11, 16 and 17 feed the year, surface area, total cover and tree cover columns; an
    // observation with none of them gets no line.
    Exec("DELETE FROM PlotObservationHeaderData WHERE PlotObservationID = 2 "
         "AND FieldID IN (9, 11, 16, 17)");
    Exec("UPDATE Plots SET LocationUncertainty = 0 WHERE ID = 3");
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
         "VALUES (3, 17, 40)");
    auto form = NewForm(Temp.File("occurrences.txt"));
    form->radMaxent->setChecked(true);
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    // The extension becomes ".csv"; the entity is the file's name without it.
    const CsvRows rows = ReadCsv(Temp.File("occurrences.csv"));
    ASSERT_EQ(rows.size(), 4);
    CsvRows expected = ExpectedMaxent();
    // The expectation still lists observation 2, since its query does not filter on header values.
    // Once index 2 is removed, observation 3 moves there from index 3, so the assignments below
    // turn its uncertainty from 0 to empty and its tree cover to 40.
    expected.removeAt(2);
    for (int i = 1; i < expected.size(); ++i) expected[i][0] = "occurrences";
    expected[2][3] = "";
    expected[2][7] = "40";
    EXPECT_EQ(rows, expected);
}

TEST_F(ExportModellingTest, TransformsToTheChosenReference)
{
    auto form = NewForm();
    form->radMaxent->setChecked(true);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test emits it to make the form take over the code.
    form->cmxSpatialReference->setCurrentIndex(1);
    emit form->cmxSpatialReference->activated(1);
    EXPECT_EQ(form->EPSG(), 3035);
    form->actExport->trigger();
    const CsvRows rows = ReadCsv(Temp.File("model.csv"));
    ASSERT_EQ(rows.size(), 5);
    // 5.8712 E, 52.0431 N in the European equal-area grid (metres).
    EXPECT_NEAR(rows[1][1].toDouble(), 4037889.51304, 0.01);
    EXPECT_NEAR(rows[1][2].toDouble(), 3222818.01164, 0.01);
    EXPECT_EQ(rows[1][1].section('.', 1).size(), 5);
}

TEST_F(ExportModellingTest, CustomReferenceTakesACheckedCodeAndACancelWritesNothing)
{
    auto form = NewForm();
    const int custom = form->cmxSpatialReference->count() - 1;
    EXPECT_EQ(form->cmxSpatialReference->itemText(custom), "<custom select>");
    form->cmxSpatialReference->setCurrentIndex(custom);

    // The chooser opens on WGS 84; cancelled, nothing is chosen.
    testsupport::WhenModal<dialogs::TformSelectCoordinateSystem>([](dialogs::TformSelectCoordinateSystem& f) {
        EXPECT_EQ(f.windowTitle(), "Spatial reference");
        ASSERT_TRUE(f.Selected());
        EXPECT_EQ(f.Selected()->Code, 4326);
        EXPECT_EQ(f.Selected()->Name, "WGS 84");
        QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    });
    // activated opens the chooser, and the call returns once the handler set above has closed it.
    // The handler must therefore be in place before this line, and the results can be checked
    // right after it.
    emit form->cmxSpatialReference->activated(custom);
    EXPECT_EQ(form->EPSG(), -1);
    EXPECT_EQ(form->lblReferenceSystem->text(), "");
    EXPECT_TRUE(form->actExport->isEnabled());
    form->actExport->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Files(), QStringList());

    // A code that PROJ does not know lists nothing and cannot be confirmed.
    testsupport::WhenModal<dialogs::TformSelectCoordinateSystem>([](dialogs::TformSelectCoordinateSystem& f) {
        f.edtSearch->setText("99999");
        EXPECT_EQ(f.lstSystems->count(), 0);
        EXPECT_FALSE(f.btnOK->isEnabled());
        // Searched by name: every word counts, case ignored.
        f.edtSearch->setText("amersfoort rd new");
        ASSERT_GE(f.lstSystems->count(), 1);
        EXPECT_EQ(f.lstSystems->item(0)->text(), "Amersfoort / RD New (EPSG:28992)");
        QTest::mouseClick(f.btnOK, Qt::LeftButton);
    });
    emit form->cmxSpatialReference->activated(custom);
    EXPECT_EQ(form->EPSG(), 28992);
    EXPECT_EQ(form->lblReferenceSystem->text(), "Amersfoort / RD New");
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

// Blanks around a code are ignored, and words match in any order and without regard to case. The
// test looks at the first hit, so the ranking counts too.
TEST(CoordinateSystemSearch, FindsByCodeOrByEveryWordOfTheName)
{
    struct Case {
        const char* Text;
        int First;
        const char* Name;
    };
    for (const Case& c : {Case{"3035", 3035, "ETRS89-extended / LAEA Europe"},
                          Case{"  28992 ", 28992, "Amersfoort / RD New"},
                          Case{"LAEA europe etrs89-extended", 3035,
                               "ETRS89-extended / LAEA Europe"},
                          Case{"pseudo-mercator wgs", 3857, "WGS 84 / Pseudo-Mercator"}}) {
        SCOPED_TRACE(c.Text);
        const auto found = dialogs::FindCoordinateSystems(QString::fromUtf8(c.Text));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().Code, c.First);
        EXPECT_EQ(found.front().Name, QString::fromUtf8(c.Name));
    }
    EXPECT_TRUE(dialogs::FindCoordinateSystems("no such system anywhere").empty());
    EXPECT_EQ(dialogs::CoordinateSystemName(4326), "WGS 84");
    EXPECT_EQ(dialogs::CoordinateSystemName(99999), "");
}

TEST_F(ExportModellingTest, RandomForestTakesPredictorValuesAndDrawsBackgroundInsideTheExtent)
{
    const QString folder = Temp.MakeDir("predictors");
    // Whole-number positions x 5 and 6, y 50 to 52; y 50 lies south of both rasters.
    MakeRaster(folder + "/alt.tif", 5, 53.5, 7, 50.5, 5);
    // alt reaches x 7 but soil ends at 6.5. Of the positions named above, x 5 or 6 with y 51 or 52
    // lie in both rasters, which makes 2 x 2 = 4.
    MakeRaster(folder + "/soil.tif", 5, 53.5, 6.5, 50.5, 7);
    Exec("UPDATE Locations SET WKT = 'POINT(6.8 52.5)' WHERE ID = 4");  // no soil value there
    auto form = NewForm();
    EXPECT_TRUE(form->radRandomForest->isChecked());
    form->edtNameFolderPredictors->setText(folder);
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_EQ(Files(), (QStringList{"model.csv", "model.csv_background.csv"}));

    const CsvRows rows = ReadCsv(Temp.File("model.csv"));
    const CsvRows maxent = ExpectedMaxent();
    // Observation 4 now lies at x 6.8, inside alt but outside soil, and is left out because a line
    // needs a value in every predictor. The heading and three lines remain.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (QStringList{"x", "y", "model", "alt", "soil"}));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(rows[i], (QStringList{maxent[i][1], maxent[i][2], "1", "5", "7"}));

    const CsvRows background = ReadCsv(Temp.File("model.csv_background.csv"));
    ASSERT_EQ(background.size(), 5001);
    EXPECT_EQ(background[0], rows[0]);
    QSet<QString> positions;
    for (int i = 1; i < background.size(); ++i) {
        const QStringList& b = background[i];
        ASSERT_EQ(b.size(), 5);
        EXPECT_TRUE(b[0] == "5" || b[0] == "6") << b.join(',').toStdString();
        EXPECT_TRUE(b[1] == "51" || b[1] == "52") << b.join(',').toStdString();
        EXPECT_EQ(b.mid(2), (QStringList{"0", "5", "7"}));
        positions << b[0] + b[1];
    }
    // In 5000 draws all four positions must turn up; fewer would mean that part of the extent is
    // not reached. Joining x and y is unambiguous because x has one digit.
    EXPECT_EQ(positions.size(), 4);

    // The same seed draws the same points.
    const QByteArray first = Temp.ReadFile("model.csv_background.csv");
    // A new form starts again from seed 42 and overwrites both files; the bytes kept in first must
    // come out unchanged.
    auto again = NewForm();
    again->edtNameFolderPredictors->setText(folder);
    again->actExport->trigger();
    EXPECT_EQ(Temp.ReadFile("model.csv_background.csv"), first);
}

TEST_F(ExportModellingTest, RandomSelectDrawsDistinctObservationsOrAllAtTheSelectionSize)
{
    // Lines counts the heading: 0 means no subset and gives 1 + 4 = 5, 2 gives 1 + 2 = 3, and 4 or
    // 100, at or above the size of the selection, give all four observations without an error.
    const struct {
        int Random;
        int Lines;
    } cases[] = {{0, 5}, {2, 3}, {4, 5}, {100, 5}};
    for (const auto& c : cases) {
        auto form = NewForm();
        form->radMaxent->setChecked(true);
        form->edtRandom->setValue(c.Random);
        form->actExport->trigger();
        const CsvRows rows = ReadCsv(Temp.File("model.csv"));
        ASSERT_EQ(rows.size(), c.Lines) << c.Random;
        // The four observations have different x values, so the number of distinct x values shows
        // that no observation was drawn twice.
        QSet<QString> xs;
        for (int i = 1; i < rows.size(); ++i) xs << rows[i][1];
        EXPECT_EQ(xs.size(), c.Lines - 1) << c.Random;
    }
}

// The species name comes from the file name: a comma or quote in it stays in its one column,
// and its letters are written as UTF-8.
TEST_F(ExportModellingTest, ASpeciesNameWithACommaOrQuoteStaysOneColumn)
{
    const QString entity = "Carex \"nigra\", élégans";
    for (const bool maxent : {true, false}) {
        SCOPED_TRACE(maxent ? "Maxent" : "Random Forest");
        auto form = NewForm(Temp.File(entity + ".csv"));
        (maxent ? form->radMaxent : form->radRandomForest)->setChecked(true);
        form->actExport->trigger();
        EXPECT_EQ(Dialogs->Texts(), QStringList());
        const CsvRows rows = ReadCsv(Temp.File(entity + ".csv"));
        ASSERT_EQ(rows.size(), 5);
        const CsvRows expected = ExpectedMaxent();
        if (maxent) {
            EXPECT_EQ(rows[0], expected[0]);
            for (int i = 1; i < 5; ++i) {
                QStringList line = expected[i];
                line[0] = entity;
                EXPECT_EQ(rows[i], line);
            }
        } else {
            EXPECT_EQ(rows[0], (QStringList{"x", "y", entity}));
            for (int i = 1; i < 5; ++i)
                EXPECT_EQ(rows[i], (QStringList{expected[i][1], expected[i][2], "1"}));
        }
    }
}

class DutchModellingTest : public testsupport::ExportCaseOf<true> {};

TEST_F(DutchModellingTest, NationalGridPointsStayUntransformedInTheirOwnReference)
{
    auto form = std::make_unique<TformExportModelling>(Main());
    form->show();
    form->edtFileName->setText(Temp.File("rd.csv"));
    form->radMaxent->setChecked(true);
    form->cmxSpatialReference->setCurrentIndex(2);
    emit form->cmxSpatialReference->activated(2);
    EXPECT_EQ(form->EPSG(), 28992);
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    const CsvRows rows = ReadCsv(Temp.File("rd.csv"));
    ASSERT_EQ(rows.size(), 5);
    // Coordinates come straight from Locations with the same five decimals, so a transformation in
    // the export would show up. The date is field 6 in this variant of the fixture, not 9, and the
    // query takes location n to belong to observation n.
    const QList<QVariantList> expected = Rows(
        "SELECT printf('%.5f', Xmin), printf('%.5f', Ymin), "
        " (SELECT strftime('%Y', ValueFloat) FROM PlotObservationHeaderData "
        "  WHERE PlotObservationID = Locations.ID AND FieldID = 6) "
        "FROM Locations WHERE ID <= 4 ORDER BY ID");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i + 1][1], expected[i][0].toString());
        EXPECT_EQ(rows[i + 1][2], expected[i][1].toString());
        EXPECT_EQ(rows[i + 1][4], expected[i][2].toString());
    }
}

// Each failure shows its message, keeps the dialog open and leaves no file.
TEST_F(ExportModellingTest, FailuresShowTheMessageAndLeaveNoFile)
{
    const QString folder = Temp.MakeDir("predictors");
    const QString out = Temp.MakeDir("out");
    const QString missing = Temp.File("missing");
    // The cases run in order and share the predictor folder, so the later raster cases first
    // remove the file left by the case before.
    const struct {
        const char* Name;
        std::function<void(TformExportModelling&)> Arrange;
        // Compared in full, except for the word damaged, which marks the case where just the start
        // of the message is checked.
        QString Message;
    } cases[] = {
        {"no location",
         [this](TformExportModelling&) { Exec("UPDATE Plots SET LocationID = NULL"); },
         TformExportModelling::NoOccurrencesMessage},
        {"more draws than located observations",
         [this](TformExportModelling& f) {
             // Two located observations remain of the four selected. Three draws are fewer than
             // the selection size, so the form has to draw and fails for lack of candidates
             // instead of exporting everything.
             Exec("UPDATE Plots SET LocationID = NULL WHERE ID > 2");
             f.edtRandom->setValue(3);
         },
         "Unable to select 3 plot observations at random: only 2 plot observations of the "
         "selection have a location and header data."},
        {"unwritable folder",
         [&](TformExportModelling& f) {
             f.edtFileName->setText(missing + "/model.csv");
         },
         "Unable to write " + missing + "/model.csv: No such file or directory"},
        {"damaged raster",
         [&](TformExportModelling& f) {
             QFile file(folder + "/broken.tif");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // An array, not a pointer, because the text holds zero bytes: sizeof counts past
             // them, and - 1 leaves out the terminating zero.
             static constexpr char header[] = "II*\0\x08\0\0\0garbage";
             file.write(header, sizeof header - 1);
             file.close();
             f.edtNameFolderPredictors->setText(folder);
         },
         "damaged"},
        {"raster without values",
         [&](TformExportModelling& f) {
             QFile::remove(folder + "/broken.tif");
             // The burned -1 is also the no-data value, so every draw misses and the form gives up
             // after 250000 / 5000 = 50 positions per wanted point.
             MakeRaster(folder + "/empty.tif", 5, 53, 7, 51, -1, true);
             f.edtNameFolderPredictors->setText(folder);
         },
         "Only 0 of 5000 background points have a value in every predictor after 250000 "
         "random positions."},
        {"extent without a whole-number position",
         [&](TformExportModelling& f) {
             QFile::remove(folder + "/empty.tif");
             // 5.1 and 5.9 both appear as 5 in the message, cut to whole numbers. No whole x lies
             // between them, although y offers some, so x alone causes the failure.
             MakeRaster(folder + "/narrow.tif", 5.1, 53, 5.9, 51, 3);
             f.edtNameFolderPredictors->setText(folder);
         },
         "The extent of predictor 'narrow' (5, 51 - 5, 53) holds no whole-number position for "
         "background points."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first two cases clear LocationID, so it is set again before each case; plot n
        // belongs to location n in the fixture.
        Exec("UPDATE Plots SET LocationID = ID");
        auto form = NewForm(out + "/model.csv");
        c.Arrange(*form);
        Dialogs->Messages.clear();
        form->actExport->trigger();
        const QStringList texts = Dialogs->Texts();
        ASSERT_EQ(texts.size(), 1);
        if (c.Message == "damaged")
            EXPECT_TRUE(texts[0].startsWith("Unable to open " + QDir(folder).filePath("broken.tif") + ": "))
                << texts[0].toStdString();
        else
            EXPECT_EQ(texts[0], c.Message);
        EXPECT_TRUE(form->isVisible());
        // Covers the background file as well as the occurrences. The check below makes sure that
        // the export did not create the missing folder either.
        EXPECT_EQ(Files(out), QStringList());
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
}

}  // namespace
