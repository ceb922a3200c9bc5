/*
 * Lists the datasets in a grid and passes creating and full editing on to the dataset dialog. The
 * Insert button opens an empty dialog, while the Edit button or a click in the Pdf column opens
 * one filled from the current row. Before either dialog the pending row is posted, and afterwards
 * the set is refreshed, because the dialog writes to the database and not to the grid. Deleting a
 * dataset that holds observations needs the manager role and a confirmation.
 */
#include "ManageDatasetsForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QToolButton>

#include "ManageDatasetForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageDatasets::TformManageDatasets(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageDatasets"), true, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->setText(QStringLiteral("Datasets"));
    btnEdit = new QToolButton(DBNavigator2);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnEdit->setText(QStringLiteral("Edit"));
    DBNavigator2->layout()->addWidget(btnEdit);
    connect(btnEdit, &QToolButton::clicked, this,
            [this] { Guarded([&] { EditDatasetInDialog(); }); });
    // The column is recognised by its field name, not its position. An empty Pdf cell opens the
    // dialog as well, so a report can be added there.
    connect(DBGrid2, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (DBGrid2->FieldName(index.column()).compare(QLatin1String("Pdf"),
                                                       Qt::CaseInsensitive) != 0)
            return;
        Guarded([&] { EditDatasetInDialog(); });
    });
    ReadPickLists();
}

// Runs again after a new dataset, since saving one without a profile creates a profile that the
// lists do not hold yet.
void TformManageDatasets::ReadPickLists()
{
    FPickLists.Clear();
    Db().GetPickLists(FPickLists,
                      {QStringLiteral("DatasetGroups"), QStringLiteral("Profiles"),
                       QStringLiteral("Taxonlists"), QStringLiteral("Custodians"),
                       QStringLiteral("DeputyCustodians"), QStringLiteral("AssociatedCustodians")},
                      Db().DBMain);
}

void TformManageDatasets::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    OpenSet(*ClientDataSet2, QStringLiteral("datasets"), Query);
    ui::SqlTableModel& set = *ClientDataSet2;
    // Pairs of column index and size; an index beyond the last column is skipped.
    const int sizes[][2] = {{1, 100}, {8, 100}, {9, 100}, {10, 1000}};
    for (const auto& s : sizes)
        if (s[0] < set.FieldCount()) set.Field(s[0]).Size = s[1];
    // Gives the columns after the first a common layout. It has to come before the lines below,
    // which replace or adjust single columns and would otherwise be overwritten.
    for (int c = 1; c < set.FieldCount(); ++c)
        DBGrid2->Column(set.Field(c).Name) = {QString(), 150, ui::EditorKind::Text, false, {}};
    DBGrid2->Column(QStringLiteral("ID")) = {QString(), 25, ui::EditorKind::None, true, {}};
    for (const char* name : {"DatasetGroupID", "ProfileID", "CustodianID", "DeputyCustodianID",
                             "AssociatedCustodianID"})
        DBGrid2->Column(QLatin1String(name)).Editor = ui::EditorKind::Button;
    // Without width and read-only, so the taxonomy is changed through the dialog and not in the
    // grid.
    DBGrid2->Column(QStringLiteral("TaxonListID")) = {QString(), 0, ui::EditorKind::None, true, {}};
    DBGrid2->Column(QStringLiteral("GUID")).ReadOnly = true;
    DBGrid2->Column(QStringLiteral("GUID")).Editor = ui::EditorKind::None;
    DBGrid2->Column(QStringLiteral("Metadata")).Editor = ui::EditorKind::Memo;
    DBGrid2->Column(QStringLiteral("Document")) = {QString(), 0, ui::EditorKind::None, true,
                                                   [](const QVariant&) { return QString(); }};
    // A stored document shows the document picture, centred on a white ground.
    ui::GridColumn& pdf = DBGrid2->Column(QStringLiteral("Pdf"));
    pdf = {QStringLiteral("Document"), 150, ui::EditorKind::None, true,
           [](const QVariant&) { return QString(); }};
    // The picture is loaded and scaled once, at the first call, and shared by all rows. An empty
    // value gives an empty pixmap.
    pdf.Picture = [](const QVariant& v) {
        static const QPixmap picture =
            QPixmap(DocumentPicture).scaledToWidth(16, Qt::SmoothTransformation);
        return v.toString().isEmpty() ? QPixmap() : picture;
    };
    DBGrid2->ApplyColumns();
}

// Insert never reaches the base form, so no blank row is added to the grid; the other buttons keep
// their usual handling.
void TformManageDatasets::DBNavigator2Click(ui::NavButton button)
{
    if (button == ui::NavButton::Insert) {
        NewDataset();
        return;
    }
    TformManageBase::DBNavigator2Click(button);
}

void TformManageDatasets::NewDataset()
{
    PostRow(*ClientDataSet2);
    int id = -1;
    {
        TformManageDataset dialog(MainWindow(), this);
        dialog.SetDatasetID(-1);
        dialog.exec();
        if (!dialog.Saved()) return;
        id = dialog.DatasetID();
    }
    SetSaved();
    ReadPickLists();
    ClientDataSet2->Refresh();
    const int f = ClientDataSet2->FieldIndex(QStringLiteral("ID"));
    // The refresh reads the rows anew, so the new dataset is looked up by its id. Without a match
    // the current row is left alone.
    for (int r = 0; r < ClientDataSet2->RecordCount(); ++r)
        if (ClientDataSet2->Value(r, f).toInt() == id) ClientDataSet2->SetCurrentRow(r);
}

void TformManageDatasets::EditDatasetInDialog()
{
    ui::SqlTableModel& set = *ClientDataSet2;
    if (!set.IsOpen() || set.IsEmpty()) return;
    PostRow(set);
    // A change still pending means the row was not posted. The dialog would then show values that
    // the database does not hold, so it is not opened.
    if (set.HasPendingChange()) return;
    bool saved = false;
    {
        TformManageDataset dialog(MainWindow(), this);
        // The id and report flag must be set before exec, as the dialog reads them when it is
        // first shown.
        dialog.SetDatasetID(set.CurrentValue(QStringLiteral("ID")).toInt());
        dialog.SetHasPdfFile(!set.CurrentValue(QStringLiteral("Pdf")).toString().isEmpty());
        dialog.edtDatasetName->setText(set.CurrentValue(QStringLiteral("Name")).toString());
        // NULL becomes -1, which selects the blank item in lists that have one.
        auto id = [&](const char* field) {
            const QVariant v = set.CurrentValue(QLatin1String(field));
            return v.isNull() ? -1 : v.toInt();
        };
        TformManageDataset::SelectID(dialog.cmxDatasetGroup, id("DatasetGroupID"));
        TformManageDataset::SelectID(dialog.cmxTaxonlist, id("TaxonListID"));
        TformManageDataset::SelectID(dialog.cmxProfile, id("ProfileID"));
        TformManageDataset::SelectID(dialog.cmxCustodian, id("CustodianID"));
        TformManageDataset::SelectID(dialog.cmxDeputyCustodian, id("DeputyCustodianID"));
        dialog.edtGIVDID->setText(set.CurrentValue(QStringLiteral("GIVDID")).toString());
        dialog.edtMetadata->setPlainText(set.CurrentValue(QStringLiteral("Metadata")).toString());
        dialog.exec();
        saved = dialog.Saved();
    }
    // "Remove report" acts at once, saved or not.
    SetSaved();
    (void)saved;
    set.Refresh();
}

// Answers whether the deletion may go on. A dataset without observations passes with no question
// here. With 250, say, a user without the manager role gets a warning and false, and a manager
// decides by yes or no.
bool TformManageDatasets::BeforeDelete(ui::SqlTableModel& set)
{
    if (set.State() != ui::RowState::Browse) return true;
    const int id = set.CurrentValue(QStringLiteral("ID")).toInt();
    const QString name = set.CurrentValue(QStringLiteral("Name")).toString();
    const qint64 observations = Db().DatasetPlotObservationCount(id);
    if (observations == 0) return true;
    if (!MainWindow().AccessRoles().Contains(arManager)) {
        GeneralFunctions::ShowWarning(ManagerOnly.arg(name).arg(observations));
        return false;
    }
    return GeneralFunctions::AskYesNo(DeleteQuestion.arg(name).arg(observations));
}
