// The main window's custodian exports on the sample database: the list of the custodians of
// the selection's datasets as a workbook (read back with openpyxl), and the e-mails to them
// through the custodian window, with the attachment removed afterwards.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QTableWidget>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/DISQLite3.h"
#include "reference/Forms/ExportCustodiansForm.h"
#include "support/LocalHttpServer.h"
#include "support/ModalWindows.h"
#include "support/XlsxReadBack.h"

namespace {

using shelltest::WhenModal;
using testsupport::N;
using testsupport::S;

class CustodianExportsTest : public shelltest::DatabaseWindowCase {
protected:
    // The sample as an archive database (its taxon list mapped to the companion taxonomy),
    // where the e-mail command is shown; the registry of plot databases is the local fixture.
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "European Vegetation Archive.db");
        Exec("CREATE TABLE _Qmr_TaxaCrosswalk (ID INTEGER)");
        Exec("CREATE TABLE _Qmr_Taxa (ID INTEGER)");
        Exec("UPDATE TaxonLists SET QmrTaxonlistID = 1");
        Registry.Serve("/api/givd/EU-00-001", "<givd><name>Alpine plots</name></givd>",
                       "application/xml");
        Set("GIVDRegistry", Registry.Url());
    }
    void Exec(const QString& sql) { ExecIn("European Vegetation Archive", sql); }
    std::unique_ptr<TformMain> ShowWithSelection(const TArrayOfInt64& ids)
    {
        return ShowOpen("European Vegetation Archive", ids);
    }
    testsupport::LocalHttpServer Registry;
};

TEST_F(CustodianExportsTest, TheCustodianListHoldsADatasetPerRowWithItsRegistryName)
{
    Exec("INSERT INTO Custodians (ID, Name, Institution, Email) VALUES "
         "(5, 'Ann Custodian', 'Alpine Institute', 'ann.custodian@example.org'), "
         "(6, 'Dan Deputy', 'Alpine Institute', 'dan@example.org')");
    Exec("UPDATE Datasets SET CustodianID = 5, DeputyCustodianID = 6, GIVDID = 'EU-00-001' "
         "WHERE ID = 1");
    auto window = ShowWithSelection({1, 2, 3});
    const QString file = Tmp.File("custodians.xlsx");
    Dlg->FileNames.enqueue(file);
    Run(*window, "actExportCustodiansList");
    EXPECT_EQ(Dlg->Texts(), QStringList{"Export completed"});
    const testsupport::XlsxContent book = testsupport::ReadXlsx(file);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(book.RowCells(1),
              (QStringList{S("Dataset name"), S("Dataset group"), S("GIVD code"),
                           S("GIVD database name"), S("Custodian"), S("Email custodian"),
                           S("Deputy custodian"), S("Email deputy custodian"), S("# of plots")}));
    ASSERT_EQ(book.MaxRow, 3);
    EXPECT_EQ(book.RowCells(2),
              (QStringList{S("Beech forests"), book.At(2, 2), S("EU-00-001"), S("Alpine plots"),
                           S("Ann Custodian"), S("ann.custodian@example.org"), S("Dan Deputy"),
                           S("dan@example.org"), N(2)}));
    // A dataset without custodian or code: empty cells, and no registry look-up for it.
    EXPECT_EQ(book.At(3, 1), S("Heathlands"));
    EXPECT_EQ(book.At(3, 5), "");
    EXPECT_EQ(book.At(3, 9), N(1));
    EXPECT_EQ(Registry.Requests(), QList<QByteArray>{"/api/givd/EU-00-001"});

    // A cancelled dialog writes nothing.
    Dlg->Messages.clear();
    Dlg->FileNames.enqueue(QString());
    Run(*window, "actExportCustodiansList");
    EXPECT_TRUE(Dlg->Texts().isEmpty());
}

TEST_F(CustodianExportsTest, TheEmailsGoThroughTheCustodianWindowAndTheAttachmentGoes)
{
    const QString attachment = GeneralFunctions::GetTempFolder() + "/Databaselist.xlsx";
    // No custodian for the selection's datasets.
    auto window = ShowWithSelection({3, 4});
    Run(*window, "actExportCustodians");
    EXPECT_EQ(Dlg->Texts(), QStringList{"No custodians defined for the selected plot observations"});
    EXPECT_FALSE(QFileInfo::exists(attachment));
    window.reset();

    Exec("INSERT INTO Custodians (ID, Name, Institution, Email) VALUES "
         "(5, 'Ann Custodian', 'Alpine Institute', 'ann.custodian@example.org')");
    Exec("UPDATE Datasets SET CustodianID = 5 WHERE ID = 2");
    window = ShowWithSelection({3, 4});
    Dlg->Messages.clear();
    QStringList shown;
    bool attachmentThere = false;
    WhenModal<TformPicklistCustodians>([&](TformPicklistCustodians& form) {
        shown << form.windowTitle() << form.Grid->item(0, TformPicklistCustodians::colName)->text()
              << form.Grid->item(0, TformPicklistCustodians::colCount)->text();
        attachmentThere = QFileInfo::exists(attachment);
    });
    Run(*window, "actExportCustodians");
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
    EXPECT_EQ(shown, (QStringList{"Send e-mail to custodians", "Ann Custodian", "2"}));
    EXPECT_TRUE(attachmentThere);
    EXPECT_FALSE(QFileInfo::exists(attachment));
}

}  // namespace
