// The standard XML import dialog itself: a damaged file or one without cover scales leaves
// "Import" disabled with the message; a prepared package shows its counts, colours and the
// mapping summary, and a missing mapping is refused before anything is stored.
#include "ImportCase.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "import/Forms/ImportXMLStandardForm.h"
#include "reference/Forms/TaxonMappingForm.h"
#include "support/ModalWindows.h"

using namespace importtest;
namespace sx = StandardXml;

namespace {

const QByteArray Package = R"(<?xml version="1.0" encoding="UTF-8"?>
<Plot_package ReridureVersion="Reridure 2.5" SpeciesList="Sample flora" CreationDate="x">
<Plot guid="5E000000-0000-4000-8000-000000000001"><header_data><standard_record RELEVE_NR="1" COVERSCALE="NS"/></header_data>
<species_data><species_record nr="1" cover="r" layer="6"/></species_data></Plot>
<Coverscale_list><code>NS</code><description>New scale</description><data_record code="r" percentage="1"/></Coverscale_list>
<Species_list><species nr="1" name="Fagus sylvatica" nativename=""/><species nr="2" name="Festuca rubra" nativename=""/><species nr="3" name="Nomen nudum" nativename=""/></Species_list>
</Plot_package>
)";

class StandardXmlFormTest : public ImportCase {
protected:
    std::unique_ptr<TformImportXMLStandard> Open(const QByteArray& content)
    {
        WriteText(Folder.File("p.xml"), content);
        auto form = std::make_unique<TformImportXMLStandard>(Main());
        form->SetXMLfile(Folder.File("p.xml"));
        form->SetTaxonListID(1);
        form->SetDatasetID(1);
        form->show();
        form->Timer->stop();
        form->Prepare();
        return form;
    }
    QColor Colour(TformImportXMLStandard& form, int col, int row)
    {
        return form.GridSpecies->model()->index(row, col).data(Qt::BackgroundRole).value<QColor>();
    }
    testsupport::TempFolder Folder;
};

TEST_F(StandardXmlFormTest, RefusedFilesLeaveImportDisabled)
{
    const struct {
        QByteArray Content;
        QString Message;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<Plot_package ReridureVersion=\"Reridure 2\" SpeciesList=\"Sample flora\">\n<Plot>",
         "The file p.xml is not a readable XML file (line 3): Premature end of document.\nImport aborted"},
        {QByteArray(Package).replace("<data_record code=\"r\" percentage=\"1\"/>", ""),
         "The XML file holds no cover scale values\nImport aborted"},
        {QByteArray(Package).replace("Reridure 2.5", "R"),
         "The input file is not a Reridure2 standard XML file\nImport aborted"},
    };
    for (const auto& c : cases) {
        Dialogs->Messages.clear();
        auto form = Open(c.Content);
        EXPECT_FALSE(form->btnImport->isEnabled());
        ASSERT_EQ(Dialogs->Texts(), QStringList(c.Message));
        EXPECT_EQ(Dialogs->Messages[0].Kind, ui::MessageKind::Error);
    }
}

TEST_F(StandardXmlFormTest, PreparedPackageShowsCountsColoursAndTheSummary)
{
    QString counts;
    testsupport::WhenModal<TformTaxonMapping>([&](TformTaxonMapping& summary) {
        counts = QStringList({summary.lblMapped->text(), summary.lblUncertainAuto->text(),
                              summary.lblUncertainManual->text(), summary.lblUnmapped->text()})
                     .join(',');
    });
    auto form = Open(Package);
    EXPECT_EQ(counts, "1,1,0,1") << counts.toStdString();
    EXPECT_TRUE(form->btnImport->isEnabled());
    EXPECT_EQ(form->lblTaxa->text(), "Number of taxa: 3");
    EXPECT_EQ(form->lblPlots->text(), "Number of plot observations: 1");
    EXPECT_EQ(Colour(*form, sx::scXmlName, 1), QColor());
    EXPECT_EQ(Colour(*form, sx::scXmlName, 2), QColor(255, 201, 174));
    EXPECT_EQ(Colour(*form, sx::scXmlName, 3), QColor(255, 128, 128));
    EXPECT_EQ(form->GridCoverScales->model()->index(1, sx::csXmlName).data(Qt::BackgroundRole).value<QColor>(),
              QColor(255, 128, 128));

    // The new scale has no name yet: refused, nothing stored.
    const qint64 before = Count("SELECT COUNT(*) FROM PlotObservations");
    form->btnImport->click();
    EXPECT_EQ(Dialogs->Texts().last(), "Not all cover scale methods have been defined");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), before);

    // Named: stored, and the window closes.
    form->FCoverScaleGrid.SetCell(sx::csDbName, 1, "New scale");
    form->btnImport->click();
    EXPECT_EQ(Dialogs->Texts().last(), "1 plot observation imported into '" +
                                           Db().GetDatasetName(1) + "'; 1 taxon not matched");
    EXPECT_EQ(Dialogs->Messages.last().Kind, ui::MessageKind::Information);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), before + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations s JOIN CoverCodes cc ON "
                    "cc.ID = s.CoverCodeID JOIN LookupData ld ON ld.ID = cc.LookupDataID "
                    "WHERE ld.Description1 = 'New scale' AND s.TaxonID = 1"),
              1);
}

}  // namespace
