// The national vegetation package dialog: its lists and checks, a run that ends clean, the
// package made and read back with python's zipfile, the parameter file of 18 rows read again,
// a run with errors that makes no package and saves its log, and the log file's lines.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <memory>

#include "ExportCase.h"
#include "VudaFixture.h"
#include "XmlReadBack.h"
#include "core/GeneralFunctions.h"
#include "export/Forms/ExportVUDAVegetationPackageForm.h"
#include "export/VudaPackageText.h"
#include "maps/Forms/MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "support/LocalHttpServer.h"

namespace {

// Each test gets a local server answering the two code lists, a geopackage with its layers
// registered in the project, two mapping databases and a map frame. Dataset 4 is used with Clean
// and dataset 3 with Full, so a test picks a run without errors or one with errors by pairing the
// right two.
class ExportVudaFormTest : public testsupport::ExportCaseOf<true> {
protected:
    void SetUp() override
    {
        ExportCaseOf<true>::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        Settings = Temp.File("settings.ini");
        {
            // QSettings writes its pending values when it is destroyed, so the inner block puts
            // them on disk before the file becomes the settings override.
            QSettings ini(Settings, QSettings::IniFormat);
            ini.setValue("General/ServerBaseUrl", Server.Url("/"));
        }
        GeneralFunctions::testing::SetSettingsFileOverride(Settings);
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
        // This base has no closing slash while the maker base below has one. Keep it so: the clean
        // run reads a code URL back and depends on the difference.
        Main().Registry().WriteString("VUDA", "NdffCodeListBase", "https://ndff.example");
        Main().Registry().WriteString("VUDA", "MakerCodeListBase", "https://maker.example/");
        Server.Serve(vudatest::SyntaxaTarget, vudatest::SyntaxaJson(), "application/json");
        Server.Serve(vudatest::HoldersTarget, vudatest::SourceHoldersJson(), "application/json");
        Gpkg = Temp.File("kaart.gpkg");
        vudatest::WriteStandardLayers(Gpkg);
        Clean = Temp.File("schoon.sqlite");
        // The flag is true for the database that exports with 0 errors and false for the one whose
        // run gives 12.
        vudatest::WriteMappingDatabase(Clean, true);
        Full = Temp.File("kartering.sqlite");
        vudatest::WriteMappingDatabase(Full, false);
        vudatest::FillProjectData(Db(), "https://ndff.example/", "https://maker.example/");
        vudatest::RegisterLayer(Db(), 4, Gpkg, "schoon", mtPolygons);
        vudatest::RegisterLayer(Db(), 4, Gpkg, "grens", mtBoundary);
        vudatest::RegisterLayer(Db(), 3, Gpkg, "vlakken", mtPolygons);
        vudatest::RegisterLayer(Db(), 3, Gpkg, "lijnen", mtLines);
        vudatest::RegisterLayer(Db(), 3, Gpkg, "grens", mtBoundary);
        Frame = std::make_unique<TframeMap>(Main());
        // One frame serves both datasets, so "grens" is opened once although it is registered for
        // dataset 3 and for dataset 4.
        for (const char* layer : {"schoon", "vlakken", "lijnen", "grens"})
            Frame->GIS->Add(gis::VectorLayer::Open(Gpkg, layer));
        Out = Temp.MakeDir("uit");
    }
    void TearDown() override
    {
        // The frame was built on Main(), so it goes before the base class tears down. The two
        // overrides live outside the fixture and are cleared, or later tests would still read this
        // test's settings file and arguments.
        Frame.reset();
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
        ExportCaseOf<true>::TearDown();
    }
    // Dataset and frame are set before show(), and the events are processed so that work queued on
    // showing is done when the caller gets the form. The form holds a raw pointer to Frame and
    // must not outlive it; a form local to a test body is gone before TearDown resets the frame.
    std::unique_ptr<TformExportVUDAVegetationPackage> Open(int dataset)
    {
        auto form = std::make_unique<TformExportVUDAVegetationPackage>(Main());
        form->SetDatasetID(dataset);
        form->SetFrameMap(Frame.get());
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // Sets what the export checks ask for and leaves the classification, the vegetation type
    // fields and chkSend as they are. Index 1 of cmxBronhouder is "SBB".
    void Fill(TformExportVUDAVegetationPackage& form, const QString& mapping, const QString& name)
    {
        form.edtOutputFolder->setText(Out);
        form.cmxTypeKartering->setCurrentIndex(0);
        form.edtAccessDatabase->setText(mapping);
        form.edtNaamKartering->setText(name);
        form.cmxProtocol->setCurrentIndex(0);
        form.cmxBronhouder->setCurrentIndex(1);
    }
    // Gives each CSV row as one string with its fields joined by a bar, so an empty value shows as
    // a closing bar, as in "Waarnemer|". The check on opening is non-fatal because a fatal gtest
    // assertion cannot be used in a function that returns a value; callers must check the row
    // count themselves.
    QStringList ParameterRows(const TformExportVUDAVegetationPackage& form) const
    {
        QFile file(form.ParameterFileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << form.ParameterFileName().toStdString();
        QStringList rows;
        for (const QStringList& row : vudapackage::ParseCsv(QString::fromUtf8(file.readAll())))
            rows << row.join("|");
        return rows;
    }

    testsupport::LocalHttpServer Server;
    // Out is put directly in front of file names, so it has to end in a separator.
    QString Settings, Gpkg, Clean, Full, Out;
    std::unique_ptr<TframeMap> Frame;
};

// Triggers the export four times on one dialog: two runs stopped by a check, one clean run without
// a package, and one with it.
TEST_F(ExportVudaFormTest, ACleanRunIsReadyAndTheNextMakesThePackage)
{
    auto form = Open(4);
    EXPECT_EQ(form->windowTitle(),
              "Export naar VUDA vegetationpackage  [d0000000-0000-4000-8000-000000000004]");
    EXPECT_EQ(form->btnSave->text(), "Export");
    ASSERT_EQ(form->cmxBronhouder->count(), 2);
    EXPECT_EQ(form->cmxBronhouder->itemData(1).toString(), "SBB");
    EXPECT_EQ(form->cmxWaarnemer->count(), 1);
    EXPECT_EQ(form->cmxWaarnemer->itemText(0), "<Waarnemer niet uitvoeren>");
    EXPECT_FALSE(form->chkSend->isEnabled());

    // A failed check shows one message and ends the run. The first trigger stops at the missing
    // type; with the type set, the second gets as far as the protocol. A run that went on after a
    // failure would leave more than two texts.
    form->actExport->trigger();
    form->cmxTypeKartering->setCurrentIndex(0);
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), (QStringList{"Selecteer het type kartering", "Selecteer een protocol"}));
    // The messages pile up over the runs, so they are emptied to let the next check see only its
    // own run.
    Dialogs->Messages.clear();

    // The name cannot lead the files out of the output folder.
    Fill(*form, Clean, "../Kust");
    form->actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_EQ(form->lblProgress->text(), "Klaar, met 0 fouten");
    EXPECT_TRUE(QFile::exists(Out + "Kust.xml"));
    // Joined as typed, the name would give "uit/../Kust.xml", which is this path one level above
    // the output folder.
    EXPECT_FALSE(QFile::exists(Temp.File("Kust.xml")));
    EXPECT_FALSE(QFile::exists(Out + "Kust-log.csv"));
    // The box was disabled when the dialog opened; a run with 0 errors is what unlocks it.
    EXPECT_TRUE(form->chkSend->isEnabled());
    // The package takes its name from the identifier in the window title, not from the name of the
    // mapping.
    const QString zip = Out + "d0000000-0000-4000-8000-000000000004.zip";
    EXPECT_FALSE(QFile::exists(zip));
    const xmlreadback::TDocument doc = xmlreadback::Read(Out + "Kust.xml");
    EXPECT_EQ(doc.Error, "");
    // The code-list base of the settings gains its slash.
    EXPECT_EQ(doc.Named("{http://www.vuda.nl/schemas/imna/vuda/vegetatie/v1.00}"
                        "abundantieSchaalSchemaVegetatieSoort")
                  .value(0)
                  .Text,
              "https://ndff.example/codes/scales/tansley");

    form->chkSend->setChecked(true);
    form->actExport->trigger();
    EXPECT_EQ(form->lblProgress->text(), "Klaar, met 0 fouten");
    EXPECT_EQ(form->edtVersie->text(), "1");
    ASSERT_TRUE(QFile::exists(zip));
    EXPECT_EQ(vudatest::ZipNames(zip), QStringList{"Kust.xml|8"});
    QFile xml(Out + "Kust.xml");
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    EXPECT_EQ(vudatest::ZipEntry(zip, "Kust.xml"), xml.readAll());

    const QStringList rows = ParameterRows(*form);
    // Fatal, because the rows are indexed up to 17 below. The 18 rows are the heading and 17
    // parameters.
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows[0], "Parameter|Waarde");
    EXPECT_EQ(rows[1], "Uitvoerfolder|" + Out);
    EXPECT_EQ(rows[2], "Accessdatabase|" + Clean);
    // Only the file names are stripped of the folder part; the parameter keeps the name as it was
    // typed.
    EXPECT_EQ(rows[3], "Naam kartering|../Kust");
    EXPECT_EQ(rows[5], "Karteringsjaar (wordt niet meer gebruikt)|");
    EXPECT_EQ(rows[6], "Bronhouder|SBB");
    EXPECT_EQ(rows[8], "Kwaliteit kartering|0");
    EXPECT_EQ(rows[9], "Protocol|Vegetatiekartering met soorten");
    // The entry for no observer is stored as an empty value, not as the text shown in the list.
    EXPECT_EQ(rows[10], "Waarnemer|");
    EXPECT_EQ(rows[15], "Versie|1");
    EXPECT_EQ(rows[16], "Klassificatie|0");
    EXPECT_EQ(rows[17], "Type kartering|0");
}

TEST_F(ExportVudaFormTest, TheParametersComeBackAndAnEmptyVersionIsOne)
{
    {
        // The first dialog is destroyed before the second opens, so the values checked afterwards
        // must have been kept outside it.
        auto form = Open(4);
        Fill(*form, Clean, "Kust");
        form->cmxKlassificatie->setCurrentIndex(1);
        form->actExport->trigger();
        ASSERT_EQ(form->lblProgress->text(), "Klaar, met 0 fouten");
    }
    auto form = Open(4);
    EXPECT_EQ(form->edtOutputFolder->text(), Out);
    EXPECT_EQ(form->edtNaamKartering->text(), "Kust");
    EXPECT_EQ(form->cmxBronhouder->currentData().toString(), "SBB");
    EXPECT_EQ(form->cmxProtocol->currentIndex(), 0);
    EXPECT_EQ(form->cmxKlassificatie->currentData().toString(), "VVN");
    EXPECT_EQ(form->cmxTypeKartering->currentIndex(), 0);
    EXPECT_EQ(form->lblAccessDatabase->text(), "Access-database");
    const QString params = form->ParameterFileName();
    form.reset();

    // A number is kept, while an empty or non-numeric version falls back to 1.
    for (const auto& [version, shown] :
         std::vector<std::pair<QString, QString>>{{"7", "7"}, {"", "1"}, {"zeven", "1"}}) {
        QFile file(params);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The raw text is split and joined on the same line ending, so only the version row
        // changes. Index 15 is the row that ParameterRows also gives as rows[15].
        QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
        file.close();
        lines[15] = "Versie," + version;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join("\r\n").toUtf8());
        file.close();
        auto again = Open(4);
        EXPECT_EQ(again->edtVersie->text(), shown) << version.toStdString();
    }
    // The DARA kind names its file otherwise and fixes the classification.
    auto dara = Open(4);
    // The classification is first moved off 0, so finding 0 after the switch of type proves a real
    // reset.
    dara->cmxKlassificatie->setCurrentIndex(2);
    dara->cmxTypeKartering->setCurrentIndex(1);
    EXPECT_EQ(dara->lblAccessDatabase->text(), "DARA-vertaaltabel");
    EXPECT_EQ(dara->cmxKlassificatie->currentIndex(), 0);
    EXPECT_FALSE(dara->cmxKlassificatie->isEnabled());
    EXPECT_FALSE(dara->cmxLandelijkVegtype1->isEnabled());
}

TEST_F(ExportVudaFormTest, ARunWithErrorsMakesNoPackageAndSavesItsLog)
{
    auto form = Open(3);
    Fill(*form, Full, "Duinen");
    // findData gives -1 for an unknown field code, which would leave the list without a selection,
    // so these codes must exist in the project data.
    form->cmxLokaalVegtype->setCurrentIndex(form->cmxLokaalVegtype->findData("LOKVEG"));
    form->cmxLandelijkVegtype1->setCurrentIndex(form->cmxLandelijkVegtype1->findData("LANDVEG1"));
    form->cmxLandelijkVegtype2->setCurrentIndex(form->cmxLandelijkVegtype2->findData("LANDVEG2"));
    // setChecked also works on a disabled box. The package is thus asked for, and its absence
    // below cannot come from an unticked box.
    form->chkSend->setChecked(true);
    form->actExport->trigger();
    const QString log = Out + "Duinen-log.csv";
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Logbestand met fouten e.d. opgeslagen in '" + log + "'"});
    EXPECT_EQ(form->Errors(), 12);
    EXPECT_FALSE(QFile::exists(Out + "d0000000-0000-4000-8000-000000000003.zip"));
    EXPECT_FALSE(form->chkSend->isEnabled());
    EXPECT_EQ(form->edtVersie->text(), "1");
    EXPECT_EQ(form->PageControl->currentIndex(), 1);
    EXPECT_FALSE(form->btnSave->isEnabled());
    // The table has one row more than the number in the label. That number must agree in three
    // places: the table, the label and the saved file, which has one line for the heading besides.
    const int messages = form->lstLog->rowCount() - 1;
    EXPECT_EQ(form->lblProgress->text(),
              QString("%1 meldingen, waarvan 12 fout(en)").arg(messages));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skipping empty parts drops only the piece after the last line ending; a row of two empty
    // quoted fields would still count.
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), messages + 1);
    EXPECT_EQ(lines[0], "\"Categorie\",\"Melding\"");
    EXPECT_TRUE(lines.contains("\"Fout\",\"Lokaal vegetatietype ontbreekt in de opname 13\""));
    // Back on the settings tab the Export button returns; a second run counts only its own.
    form->PageControl->setCurrentIndex(0);
    EXPECT_TRUE(form->btnSave->isEnabled());
    form->actExport->trigger();
    // A count carried over from the first run would give 24 here.
    EXPECT_EQ(form->Errors(), 12);
    EXPECT_EQ(form->lstLog->rowCount() - 1, messages);
}

// AddLog takes a category and a message parted by a tab, and the category decides what counts as
// an error. The second entry has "Fouten" in its message but "Opmerking" as category, so the count
// stays 1.
TEST_F(ExportVudaFormTest, TheLogCountsEveryErrorAndDoublesQuotes)
{
    auto form = Open(4);
    form->AddLog("Fout\tCode \"x\", niet bekend");
    form->AddLog("Opmerking\tFouten komen voor");
    EXPECT_EQ(form->Errors(), 1);
    form->SaveLog(Temp.File("log.csv"));
    // Every field is quoted, which keeps the comma inside its message, and a quote within a field
    // is doubled. The expected text ends with a row of two empty fields.
    EXPECT_EQ(Temp.ReadFile("log.csv"),
              "\"Categorie\",\"Melding\"\r\n\"Fout\",\"Code \"\"x\"\", niet bekend\"\r\n"
              "\"Opmerking\",\"Fouten komen voor\"\r\n\"\",\"\"\r\n");
    // The loop adds 65536 errors to the one already there, giving 65537. A 16-bit counter would
    // have wrapped round to 1.
    for (int i = 1; i < 65537; ++i) form->AddLog("Fout\tx");
    EXPECT_EQ(form->Errors(), 65537);
}

TEST_F(ExportVudaFormTest, WithoutMapsOrSourceHoldersTheDialogCloses)
{
    Server.ServeStatus(vudatest::HoldersTarget, 500);
    {
        auto form = Open(4);
        QCoreApplication::processEvents();
        EXPECT_EQ(Dialogs->Texts(), QStringList{"Probleem met ophalen lijst van bronhouders"});
        EXPECT_FALSE(form->isVisible());
    }
    // The list of source holders works again, so the second half can fail only on the maps.
    // Removing them from the frame is enough, although the layers stay registered in the project.
    Server.Serve(vudatest::HoldersTarget, vudatest::SourceHoldersJson());
    Dialogs->Messages.clear();
    Frame->RemoveAllLayers();
    auto form = Open(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"No maps found"});
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
