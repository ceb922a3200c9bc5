// The standard XML plot package import of the IMPORT menu: the file asked for, the dialog
// opened on the shown dataset with its mapping and summary, "Abort import?" answered both ways,
// and the plots stored in that dataset.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "DatabaseWindowCase.h"
#include "import/Forms/ImportXMLStandardForm.h"
#include "platform/sqlite/DISQLite3.h"
#include "reference/Forms/TaxonMappingForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

// The species records point by nr into Species_list, and their cover codes into the scale TS. That
// scale lists "r" but not "zz", so the second record yields the one error the test expects. The
// guid's first digits are what the test later searches for in the database.
const char* const Package = R"(<?xml version="1.0" encoding="UTF-8"?>
<Plot_package UserName="tester" ReridureVersion="Reridure 2.5" SpeciesList="Field flora" CreationDate="20240101">
<Plot guid="{7C000000-0000-4000-8000-000000000001}" modify_user="ann" modify_date="20230615">
 <header_data><standard_record RELEVE_NR="901" COVERSCALE="TS" REMARKS="from the field"/></header_data>
 <species_data>
  <species_record nr="1" cover="r" layer="6"/>
  <species_record nr="2" cover="zz" layer="6"/>
 </species_data>
</Plot>
<Coverscale_list><scale><code>TS</code><description>Test scale</description>
 <data_record code="r" percentage="1"/></scale></Coverscale_list>
<Species_list>
 <species nr="1" name="Fagus sylvatica" author="L." synonym="no" nativename=""/>
 <species nr="2" name="Nonesuch plant" author="" synonym="no" nativename=""/>
</Species_list>
</Plot_package>
)";

// Gives each test an Alps database that already knows the cover scale TS, and helpers to open its
// Heathlands dataset and to look at the stored rows. SetUp changes the database file before a
// window is shown, so the program finds the scale when it opens the file.
class XmlStandardImportCommandTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
        // The code goes under both LookupTableID 1 and 2 with the package's own description, so
        // the package's scale has an entry to be matched to. The field app test looks up the ID of
        // the entry in table 2.
        for (const int table : {1, 2})
            ExecIn("Alps", QString("INSERT INTO LookupData (LookupTableID, Code, Description1) "
                                   "VALUES (%1, 'TS', 'Test scale')")
                               .arg(table));
    }
    // Each call opens a connection of its own, so the checks see what is stored in the database
    // file and not what the window holds in memory.
    QList<QVariantList> Rows(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        return testsupport::Rows(db, sql);
    }
    // The database must be open before the tree is searched for its datasets. When no dataset is
    // called Heathlands, the window comes back with only the database open, and the failure shows
    // in the caller's checks.
    std::unique_ptr<TformMain> ShowHeathlands()
    {
        auto window = Show();
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset &&
                Tree->NodeData(index)->Name == "Heathlands") {
                window->FocusIndexNode(index);
                window->OpenDataset(Tree->NodeData(index));
            }
        return window;
    }
    QString File()
    {
        const QString path = DbFolder + "package.xml";
        QFile f(path);
        // EXPECT is used because ASSERT needs a function that returns void. The file is closed
        // when f goes out of scope on return, so the caller gets the path of a completely written
        // file.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Package);
        return path;
    }
    // count(*) gives one row even for an empty table, so [0][0] exists.
    qint64 Observations() { return Rows("SELECT count(*) FROM PlotObservations")[0][0].toLongLong(); }
};

TEST_F(XmlStandardImportCommandTest, PackageIsImportedIntoTheShownDataset)
{
    auto window = ShowHeathlands();
    const qint64 before = Observations();
    // Answers are taken from the queue in the order the questions come up, so a question more or
    // less before the import would shift the two abort answers.
    Dlg->FileNames.enqueue(File());
    Dlg->Answers.enqueue(ui::Answer::Yes);  // import into the shown dataset
    Dlg->Answers.enqueue(ui::Answer::Yes);  // the taxon list differs: go on
    Dlg->Answers.enqueue(ui::Answer::Yes);  // errors found: abort
    Dlg->Answers.enqueue(ui::Answer::No);   // errors found: keep
    QStringList log;
    bool summaryShown = false, abortedStaysOpen = false, keptStaysOpen = false;
    // The dialog reads the file when shown and ends with the matching summary; the script
    // checks the prepared dialog there and goes on in the dialog once the summary is closed.
    WhenModal<TformTaxonMapping>([&](TformTaxonMapping& summary) {
        summaryShown = true;
        auto* form = qobject_cast<TformImportXMLStandard*>(summary.parentWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->lblTaxa->text(), "Number of taxa: 2");
        EXPECT_EQ(form->lblPlots->text(), "Number of plot observations: 1");
        EXPECT_EQ(form->lblTaxonomy->text(), "Taxonomy in XML: Field flora");
        // The package's scale TS is matched to the entry that SetUp stored under the same code.
        EXPECT_EQ(form->FCoverScaleGrid.Cell(StandardXml::csDbName, 1), "Test scale");
        EXPECT_EQ(form->FSpeciesGrid.Cell(StandardXml::scAssigned, 1), "Fagus sylvatica");
        EXPECT_TRUE(form->btnImport->isEnabled());
        // The timer lets this script return, and the summary close, before the import dialog is
        // used. form is captured by value because it is a local of the script, which has ended by
        // then; the variables captured by reference belong to the test and outlive the dialog. As
        // the timer's context, form also cancels the call if it is destroyed first.
        QTimer::singleShot(0, form, [&, form] {
            // This click meets the answer Yes to "Abort import?": no row may be added, and the
            // button must stay enabled for another try.
            form->btnImport->click();
            abortedStaysOpen = form->isVisible() && form->btnImport->isEnabled();
            EXPECT_EQ(Observations(), before);
            // The second click meets the answer No: the plot is kept despite the error, and the
            // button is disabled so that the package cannot be imported twice.
            form->btnImport->click();
            keptStaysOpen = form->isVisible() && !form->btnImport->isEnabled();
            // The log is copied out here because the checks on it come after Run, when the dialog
            // may no longer exist.
            for (int i = 0; i < form->lstErrors->count(); ++i) log << form->lstErrors->item(i)->text();
            // The dialog stays open after a finished import, so the script has to close it.
            form->reject();
        });
    });
    Run(*window, "actImportXMLStandard");
    EXPECT_TRUE(summaryShown);
    EXPECT_TRUE(abortedStaysOpen);
    EXPECT_TRUE(keptStaysOpen);
    ASSERT_EQ(Observations(), before + 1);
    // The pattern has no leading wildcard, so it finds the GUID only if it was stored without the
    // opening brace it has in the package.
    const QList<QVariantList> stored = Rows(
        "SELECT d.Name, po.GUID, po.ID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
        "JOIN Datasets d ON d.ID = p.DatasetID WHERE po.GUID LIKE '7C000000%'");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][0], "Heathlands");
    // Only "zz" is reported, under the ID of the stored plot observation; the cover "r" is in the
    // package's scale and leaves no entry.
    EXPECT_EQ(log, QStringList(stored[0][2].toString() + ": Unknown cover code: zz"));
    // Only the last two questions are compared: with one question for each of the four queued
    // answers, mid(2) leaves the third and fourth.
    EXPECT_EQ(Dlg->Questions.mid(Dlg->Questions.size() - 2),
              QStringList({"Errors have been found. Abort import?",
                           "Errors have been found. Abort import?"}));
    EXPECT_EQ(Rows("SELECT h.ValueString FROM PlotObservationHeaderData h JOIN Fields f ON "
                   "f.ID = h.FieldID WHERE f.FieldName = 'REMARKS' AND h.PlotObservationID = " +
                   stored[0][2].toString()),
              (QList<QVariantList>{{"from the field"}}));
}

TEST_F(XmlStandardImportCommandTest, DamagedFileIsRefusedWithItsLine)
{
    auto window = ShowHeathlands();
    const QString path = DbFolder + "broken.xml";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>\n<Plot_package ReridureVersion=\"Reridure 2\">\n<Plot>");
    }
    Dlg->FileNames.enqueue(path);
    Dlg->Answers.enqueue(ui::Answer::Yes);  // import into the shown dataset
    Dlg->Answers.enqueue(ui::Answer::Yes);  // the taxon list differs: go on
    const qint64 before = Observations();
    // The dialog shows the message and stays open until closed.
    WhenModal<TformImportXMLStandard>([&](TformImportXMLStandard& form) {
        // The delay lets the script return so that the dialog can read the file and report the
        // damage before it is closed.
        QTimer::singleShot(100, &form, [&form] { form.reject(); });
    });
    Run(*window, "actImportXMLStandard");
    EXPECT_EQ(Observations(), before);
    ASSERT_FALSE(Dlg->Messages.isEmpty());
    EXPECT_EQ(Dlg->Messages.last().Text,
              "The file broken.xml is not a readable XML file (line 3): Premature end of "
              "document.\nImport aborted");
}

}  // namespace

namespace {

TEST_F(XmlStandardImportCommandTest, FieldAppFileIsImportedIntoTheShownDataset)
{
    auto window = ShowHeathlands();
    const qint64 before = Observations();
    // The field app file names its cover scale by database ID and not by code, so the ID of the
    // entry made in SetUp is looked up first.
    const int scale = Rows("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = 'TS'")[0][0].toInt();
    // The taxon comes from the list that Heathlands uses, so its number is valid for that dataset;
    // ordering by ID makes the choice repeatable.
    const int taxon = Rows("SELECT t.ID FROM Taxa t JOIN Datasets d ON d.TaxonListID = t.TaxonListID "
                           "WHERE d.Name = 'Heathlands' ORDER BY t.ID LIMIT 1")[0][0].toInt();
    const QString path = DbFolder + "app.xml";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Both records carry releve_nr 9901, which ties the species to its plot. The first arg()
        // fills %1 with the scale and the second fills %2 with the taxon.
        f.write(QString("<?xml version=\"1.0\"?>\n<NewDataSet>"
                        "<settings><name>version</name><value>3.0</value></settings>"
                        "<dictionary><name>releve_nr</name><dbtype>int</dbtype></dictionary>"
                        "<plots><releve_nr>9901</releve_nr><__guid__/><coverscale>%1</coverscale>"
                        "<longitude>11.5</longitude><latitude>47.25</latitude></plots>"
                        "<opnamen><releve_nr>9901</releve_nr><species_nr>%2</species_nr><layer>6</layer>"
                        "<cover>x</cover></opnamen></NewDataSet>")
                    .arg(scale)
                    .arg(taxon)
                    .toUtf8());
    }
    Dlg->FileNames.enqueue(path);
    // The two answers belong to the two questions checked below: import into Heathlands, then
    // overwrite without warning.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actImportReridureXMLSD");
    EXPECT_EQ(Dlg->Questions.mid(Dlg->Questions.size() - 2),
              QStringList({"Import the data in the dataset 'Heathlands'?",
                           "Overwrite existing plot observations without warning?"}));
    ASSERT_EQ(Observations(), before + 1) << Dlg->Texts().join("|").toStdString();
    // The count has just grown by one, so the highest ID is taken as the imported plot. The point
    // has the longitude first and eight decimals: 11.5 and 47.25 become 11.50000000 and
    // 47.25000000.
    EXPECT_EQ(Rows("SELECT d.Name, l.WKT FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                   "JOIN Datasets d ON d.ID = p.DatasetID JOIN Locations l ON l.ID = p.LocationID "
                   "WHERE po.ID = (SELECT MAX(ID) FROM PlotObservations)"),
              (QList<QVariantList>{{"Heathlands", "POINT(11.50000000 47.25000000)"}}));
}

}  // namespace
