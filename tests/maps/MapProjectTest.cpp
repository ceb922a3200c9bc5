// Map project files: a mapping project's layer set is written as "kartering.ttkgp" beside its
// data and opened again with the styles, order and extent; an existing project file is replaced
// only after asking; damaged and hostile project files are refused with the file and the line.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QtTest/QTest>
#include <memory>
#include <stdexcept>

#include "GisFiles.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "maps/Forms/MapFrame.h"
#include "maps/MapProject.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

using testsupport::ScopedDialogs;

namespace {

// A file that cannot be opened reads as an empty array, just like an empty file, so a test that
// relies on the content has to check it: a project file that was not written shows up as a missing
// text or a failed isEmpty assertion.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed when the function returns, so the bytes are on disk before the reader opens
// the same path. Opening for writing also empties the file first, so nothing of a longer earlier
// case stays behind a shorter one.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Frame is declared last and so is destroyed first, while the temporary folder, the scripted
// dialogs and the database still exist. That order is needed, because destroying the frame is what
// writes the project file and may ask a question.
class MapProjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Fx.Db().Open(Fx.NewDatabase("mapping.db", false)));
        // The script is cut at every semicolon and run piece by piece, so none of its statements
        // may hold a semicolon inside a literal. The blank piece after the last one is skipped.
        for (const QString& piece :
             GeneralFunctions::ResourceText("V_VEGETATIONMAPS").split(QLatin1Char(';')))
            if (!piece.trimmed().isEmpty()) testsupport::Exec(Fx.Db().DBMain, piece);
        // Both files hold the same polygon of 10 by 10, the one named lijnen.shp too; the map type
        // given to Register is independent of the shapes in the file.
        for (const char* name : {"vlakken.shp", "lijnen.shp"})
            mapstest::WriteShapefile(Tmp.File(name), 28992, "polygon", {"CODE"},
                                     {{"POLYGON((0 0,0 10,10 10,10 0,0 0))", {"a"}}});
        NewFrame();
    }

    // The assignment builds the new frame before it destroys an old one. Tests therefore call
    // Frame.reset() first when the new frame has to find the project file of the old one.
    void NewFrame()
    {
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->SetMappingProject(true);
        Frame->SetDatasetID(1);
        // The size is the same for each frame, because the first test compares the visible extent
        // of a reopened map with that of the closed one.
        Frame->resize(800, 600);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }

    // Stores the registration straight in the database, without the dialog, under the dataset id
    // that NewFrame gives the frame.
    void Register(const QString& layer, TMappingType type)
    {
        TMappingFile file;
        file.DatasetID = 1;
        file.GeoDatabase = Tmp.Path() + "/";
        file.Layer = layer;
        file.MappingType = type;
        Fx.Db().StoreMappingFile(file);
    }

    QList<QVariantList> Registrations()
    {
        return testsupport::Rows(Fx.Db().DBMain,
                                 "SELECT DatasetID, GeoDatabase, Layer, MappingType "
                                 "FROM VegetationMaps ORDER BY ID");
    }

    QString ProjectFile() const { return Tmp.File("kartering.ttkgp"); }

    testsupport::DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    testsupport::TempFolder Tmp;
    std::unique_ptr<TframeMap> Frame;
};

}  // namespace

TEST_F(MapProjectTest, TheLayerSetIsKeptBesideTheDataAndOpenedWithItsStyles)
{
    Register("vlakken.shp", mtPolygons);
    Register("lijnen.shp", mtLines);
    // Taken before the map is saved and opened, and compared at the end: reading the project file
    // back must neither add a registration nor drop one.
    const QList<QVariantList> registered = Registrations();
    // With false as second argument the layer is added without the registration dialog.
    Frame->AddLayer(Tmp.File("vlakken.shp"), false);
    Frame->AddLayer(Tmp.File("lijnen.shp"), false);
    auto& areas = static_cast<gis::VectorLayer&>(*Frame->GIS->Get("vlakken.shp"));
    areas.Style().AreaColor = QColor(10, 200, 30);
    areas.Style().Pattern = gis::AreaPattern::Clear;
    areas.Style().OutlineWidth = 3;
    areas.Style().LabelField = "CODE";
    areas.Style().Marker = gis::MarkerShape::TriangleUp;
    gis::Layer& lines = *Frame->GIS->Get("lijnen.shp");
    lines.SetActive(false);
    // The minimum needs 17 significant digits to come back as the same double, which is compared
    // exactly below. The maximum lies just under the largest double and has to stay finite, since
    // the reader refuses "inf".
    lines.SetScaleRange(1.6666666666666668e-7, 1.7e308);
    // A layer made in memory has no file to keep.
    Frame->GIS->Add(std::make_unique<gis::VectorLayer>(QStringLiteral("Plot data")));
    Frame->GIS->SetVisibleExtent({-5, -5, 20, 15});
    // The extent is read back from the canvas instead of repeating the numbers set, as the canvas
    // may show more than it was asked for.
    const gis::Extent shown = Frame->GIS->VisibleExtent();
    // Destroying the frame writes the project file, so the file can be read only from here on.
    Frame.reset();

    const QByteArray text = ReadAll(ProjectFile());
    // Paths beside the project are relative, so the folder can move.
    EXPECT_TRUE(text.contains("\nPath=vlakken.shp\n")) << text.constData();
    EXPECT_FALSE(text.contains("Plot data"));

    NewFrame();
    Frame->GetMappingFiles();
    gis::MapCanvas& map = *Frame->GIS;
    // Two layers, not three: the one made in memory is not in the file. Their indexes follow the
    // order of the AddLayer calls.
    ASSERT_EQ(map.LayerCount(), 2);
    EXPECT_EQ(map.LayerAt(0)->Name(), "vlakken.shp");
    EXPECT_EQ(map.LayerAt(1)->Name(), "lijnen.shp");
    EXPECT_EQ(map.Epsg(), 28992);
    const auto& style = static_cast<gis::VectorLayer&>(*map.LayerAt(0)).Style();
    EXPECT_EQ(style.AreaColor, QColor(10, 200, 30));
    EXPECT_EQ(style.Pattern, gis::AreaPattern::Clear);
    EXPECT_EQ(style.OutlineWidth, 3);
    EXPECT_EQ(style.LabelField, "CODE");
    EXPECT_EQ(style.Marker, gis::MarkerShape::TriangleUp);
    EXPECT_TRUE(map.LayerAt(0)->Active());
    EXPECT_FALSE(map.LayerAt(1)->Active());
    EXPECT_EQ(map.LayerAt(1)->MinScale(), 1.6666666666666668e-7);
    const gis::Extent reopened = map.VisibleExtent();
    EXPECT_NEAR(reopened.XMin, shown.XMin, 1e-9);
    EXPECT_NEAR(reopened.YMax, shown.YMax, 1e-9);
    EXPECT_EQ(Registrations(), registered);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
}

// The first frame writes a project of one layer; every later frame is closed over that file, with
// the same map or with a layer more.
TEST_F(MapProjectTest, AnExistingProjectFileIsReplacedOnlyWhenTheUserAgrees)
{
    Frame->AddLayer(Tmp.File("vlakken.shp"), false);
    Frame.reset();
    const QByteArray first = ReadAll(ProjectFile());
    ASSERT_FALSE(first.isEmpty());

    // The same map again: nothing to replace, nothing asked.
    NewFrame();
    Frame->AddLayer(Tmp.File("vlakken.shp"), false);
    Frame.reset();
    EXPECT_TRUE(Dialogs->Questions.isEmpty());

    // The question shows the path with the separators of the platform, so the expected text has to
    // convert it as well.
    const QString question = "The map project file " + QDir::toNativeSeparators(ProjectFile()) +
                             " exists already. Do you want to replace it?";
    // The order matters. After No the file still holds one layer, so the map of two layers differs
    // from it again and the second round asks too. With Yes first, the second round would find its
    // own map in the file and ask nothing.
    for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
        NewFrame();
        Frame->AddLayer(Tmp.File("vlakken.shp"), false);
        Frame->AddLayer(Tmp.File("lijnen.shp"), false);
        Dialogs->Questions.clear();
        // The answer has to wait in the queue before the reset, because the question comes up
        // while the frame is being destroyed.
        Dialogs->Answers.enqueue(answer);
        Frame.reset();
        EXPECT_EQ(Dialogs->Questions, QStringList{question});
        const std::size_t layers = maps::ReadMapProject(ProjectFile()).Layers.size();
        EXPECT_EQ(layers, answer == ui::Answer::No ? 1u : 2u);
    }
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    // The pattern ends in a star to catch a temporary or backup file as well, such as
    // "kartering.ttkgp.bak", that a replacement might leave in the folder.
    EXPECT_TRUE(QDir(Tmp.Path()).entryList({"*.ttkgp*"}, QDir::Files) == QStringList{"kartering.ttkgp"});
}

TEST_F(MapProjectTest, DamagedAndHostileProjectFilesAreRefused)
{
    const QByteArray head = "[Reridure3 map project]\nVersion=1\nEPSG=28992\n";
    // One section above the limit of 500, with a count that agrees with the sections, so that only
    // the limit can be the reason for the refusal.
    QByteArray many = head + "Layers=501\n";
    for (int i = 0; i < 501; ++i) many += "[Layer]\nPath=x.shp\n";
    struct Case {
        QByteArray Text;
        QString Reason;  // after the file name
    } cases[] = {
        {head + "Layers=2\n\n[Layer1]\nPath=vlakken.shp\n",
         " line 4: Layers=2 but the file holds 1 layers"},
        {head + "Layers=1\n[Layer1]\nPath=vlakken.shp\nMinScale=1,5\n",
         " line 7: MinScale is not a number (1,5)"},
        {head + "Layers=1\n[Layer1]\nPath=vlakken.shp\nMarker=star\n", " line 7: Marker is unknown (star)"},
        {head + "Layers=1\n[Layer1]\nName=x\n", " line 5: the layer has no Path"},
        {head + "Extent=0;0;1\nLayers=0\n", " line 4: Extent is not xmin;ymin;xmax;ymax (0;0;1)"},
        // Read as numbers, these would centre the map on NaN and be saved as "nan".
        {head + "Extent=-inf;0;inf;1\nLayers=0\n",
         " line 4: Extent is not xmin;ymin;xmax;ymax (-inf;0;inf;1)"},
        {head + "Layers=1\n[Layer1]\nPath=vlakken.shp\nMinScale=nan\n",
         " line 7: MinScale is not a number (nan)"},
        {head + "Layers=1\n[Layer1]\nPath=vlakken.shp\nMaxScale=inf\n",
         " line 7: MaxScale is not a number (inf)"},
        {head + "Layers=0\nthis is not a setting\n", " line 5: no key=value line (this is not a setting)"},
        {"\x89PNG\r\n\x1a\n\0\0\0", ": the file is not a map project of this program"},
        {"[TatukGIS]\nFoo=1\n", ": the file is not a map project of this program"},
        {head + QByteArray(2 * 1024 * 1024, ';'), ": the file is larger than 1048576 bytes"},
        {many, ": more than 500 layers"},
    };
    const QString file = Tmp.File("bad.ttkgp");
    for (const Case& c : cases) {
        WriteAll(file, c.Text);
        try {
            maps::ReadMapProject(file);
            ADD_FAILURE() << "read: " << c.Reason.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), file + c.Reason);
        }
    }

    // Through "Add layer" the map keeps its layers and says why.
    Frame->AddLayer(Tmp.File("vlakken.shp"), false);
    // The loop left the text of its last case in the file, so the first case is written again.
    WriteAll(file, cases[0].Text);
    Dialogs->FileNames.enqueue(file);
    Frame->actAddLayer->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"An error ocurred while loading the file\n" + file + cases[0].Reason});
    EXPECT_EQ(Frame->GIS->LayerCount(), 1);
}

TEST_F(MapProjectTest, LayersThatAreGoneOrNoFilesAreSkipped)
{
    const QString file = Tmp.File("map.ttkproject");
    // "/dev/zero" exists but is no regular file and would be read without end, so a test for
    // existence alone does not do. "gone.shp" is missing, and "lijnen.shp" is found relative to
    // the project's folder. "Layers=3" counts the sections, not the layers that open.
    WriteAll(file,
             "[Reridure3 map project]\nVersion=1\nEPSG=28992\nLayers=3\n"
             "[Layer1]\nPath=/dev/zero\n[Layer2]\nPath=gone.shp\n[Layer3]\nPath=lijnen.shp\n");
    Frame->AddLayer(file, false);
    ASSERT_EQ(Frame->GIS->LayerCount(), 1);
    EXPECT_EQ(Frame->GIS->LayerAt(0)->Name(), "lijnen.shp");
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}
