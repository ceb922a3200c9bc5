/*
 * Shows lookup tables on the left and the items of the current table on the right. OpenTables
 * loads the left set and then calls OpenDetails, which keeps the current table's ID in
 * FLookupTableID and queries the items with it; a scroll of the left set in browse state repeats
 * that step. Adding, editing and merging items all use FLookupTableID, so OpenDetails has to run
 * before them. UpdateDetailCaption and UpdateHarmonise bring the item count and the harmonise
 * controls up to date after the items change.
 */
#include "ManageLookupTablesForm.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "AddLookupdataForm.h"
#include "HarmoniseLookupDataForm.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageLookupTables::TformManageLookupTables(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageLookupTables"), true, parent)
{
    setWindowTitle(Caption);
    panelCaptionLeft->setText(QStringLiteral("Lookup tables"));
    btnImport->show();
    DBNavigator2->SetVisibleButtons({ui::NavButton::First, ui::NavButton::Last,
                                     ui::NavButton::Insert, ui::NavButton::Delete,
                                     ui::NavButton::Post, ui::NavButton::Cancel});

    btnLoadData = new QPushButton(QStringLiteral("&Load data"), panelLeft);
    btnLoadData->setObjectName(QStringLiteral("btnLoadData"));
    btnLoadData->setAutoDefault(false);
    panelLeft->layout()->addWidget(btnLoadData);
    btnEditItem = new QToolButton(DBNavigator2);
    btnEditItem->setObjectName(QStringLiteral("btnEditItem"));
    btnEditItem->setText(QStringLiteral("Edit"));
    DBNavigator2->layout()->addWidget(btnEditItem);
    actHarmonise = new QAction(QStringLiteral("Harmonise list"), this);
    actHarmonise->setObjectName(QStringLiteral("actHarmonise"));
    btnHarmonise = new QPushButton(QStringLiteral("Harmonise list"), panelRight);
    btnHarmonise->setObjectName(QStringLiteral("btnHarmonise"));
    btnHarmonise->setAutoDefault(false);
    panelRight->layout()->addWidget(btnHarmonise);

    connect(btnLoadData, &QPushButton::clicked, this, [this] { Guarded([&] { OpenDetails(); }); });
    connect(btnEditItem, &QToolButton::clicked, this,
            [this] { Guarded([&] { EditLookupItem(); }); });
    connect(actHarmonise, &QAction::triggered, this, [this] { Guarded([&] { HarmoniseItems(); }); });
    // The button goes through the action, so both share one handler, and a disabled action also
    // stops a click on the button.
    connect(btnHarmonise, &QPushButton::clicked, actHarmonise, &QAction::trigger);
    connect(DBGrid2, &QAbstractItemView::doubleClicked, this, [this] {
        Guarded([&] {
            if (ClientDataSet2->IsOpen() && !ClientDataSet2->IsEmpty()) EditLookupItem();
        });
    });
    // Resets and removals change the item count whichever code causes them, so the caption and the
    // harmonise controls follow the model's own signals.
    connect(ClientDataSet2, &QAbstractItemModel::modelReset, this, [this] {
        UpdateDetailCaption();
        UpdateHarmonise();
    });
    connect(ClientDataSet2, &QAbstractItemModel::rowsRemoved, this, [this] {
        UpdateDetailCaption();
        UpdateHarmonise();
    });
    UpdateHarmonise();
}

void TformManageLookupTables::OpenTables(quint8)
{
    ui::WaitCursor wait;
    // The items are closed before the master set they depend on. A master set that turns out empty
    // is closed again, so that later calls see it as not open.
    ClientDataSet2->Close();
    ClientDataSet1->Close();
    OpenSet(*ClientDataSet1, QStringLiteral("lookuptables"), MasterQuery);
    if (ClientDataSet1->IsEmpty()) {
        ClientDataSet1->Close();
        return;
    }
    DBGrid1->Column(QStringLiteral("ID")) = {QString(), 0, ui::EditorKind::None, true, {}};
    // FileName is not typed by the user: BeforePost derives it from the description, which is the
    // one editable column here.
    DBGrid1->Column(QStringLiteral("FileName")) = {QString(), 0, ui::EditorKind::None, true, {}};
    DBGrid1->Column(QStringLiteral("Description")) = {QString(), 300, ui::EditorKind::Text,
                                                      false, {}};
    DBGrid1->ApplyColumns();
    ClientDataSet1->Field(ClientDataSet1->FieldIndex(QStringLiteral("FileName"))).Size = 200;
    ClientDataSet1->Field(ClientDataSet1->FieldIndex(QStringLiteral("Description"))).Size = 200;
    OpenDetails();
}

void TformManageLookupTables::OpenDetails()
{
    if (!ClientDataSet1->IsOpen() || ClientDataSet1->IsEmpty()) return;
    // The ID is kept in a member because the dialogs and stores that follow need the table whose
    // items are on screen.
    FLookupTableID = ClientDataSet1->CurrentValue(QStringLiteral("ID")).toInt();
    OpenSet(*ClientDataSet2, QStringLiteral("lookupdata"), DetailQuery, {FLookupTableID});
    // No item column has an editor; item rows change through EditLookupItem and its dialog.
    for (const char* name : {"ID", "LookupTableID"})
        DBGrid2->Column(QLatin1String(name)) = {QString(), 0, ui::EditorKind::None, true, {}};
    for (const char* name : {"Code", "Uri"})
        DBGrid2->Column(QLatin1String(name)) = {QString(), 80, ui::EditorKind::None, true, {}};
    for (int d = 1; d <= 4; ++d)
        DBGrid2->Column(QStringLiteral("Description%1").arg(d)) = {QString(), 200,
                                                                   ui::EditorKind::None, true, {}};
    DBGrid2->ApplyColumns();
    UpdateDetailCaption();
    UpdateHarmonise();
}

void TformManageLookupTables::ClientDataSet1AfterScroll()
{
    // While a master row is being inserted or edited, FLookupTableID and the item grid stay with
    // the table loaded last.
    if (ClientDataSet1->State() != ui::RowState::Browse) return;
    OpenDetails();
}

void TformManageLookupTables::UpdateDetailCaption()
{
    if (!ClientDataSet1->IsOpen()) {
        panelCaptionRight->clear();
        return;
    }
    // A table 'Soil' with 12 items is captioned "Soil  (12)".
    panelCaptionRight->setText(
        ClientDataSet1->CurrentValue(QStringLiteral("Description")).toString() +
        QStringLiteral("  (") + QString::number(ClientDataSet2->RecordCount()) +
        QLatin1Char(')'));
}

void TformManageLookupTables::UpdateHarmonise()
{
    actHarmonise->setEnabled(ClientDataSet2->IsOpen() && ClientDataSet2->RecordCount() > 0);
    // The button asks for the manager role on top of the condition for the action, which is at
    // least one item.
    btnHarmonise->setEnabled(actHarmonise->isEnabled() &&
                             MainWindow().AccessRoles().Contains(arManager));
}

// Tries the bare placeholder first and then adds _2, _3 and so on, ignoring case. With "xxxxxxxxx"
// and "xxxxxxxxx_2" taken, the result is "xxxxxxxxx_3". The current row is left out, so its own
// file name does not count as taken.
QString TformManageLookupTables::FreeFileName() const
{
    const int f = ClientDataSet1->FieldIndex(QStringLiteral("FileName"));
    QStringList taken;
    for (int r = 0; r < ClientDataSet1->RecordCount(); ++r)
        if (r != ClientDataSet1->CurrentRow())
            taken << ClientDataSet1->Value(r, f).toString().toLower();
    QString name = NoFileName;
    for (int n = 2; taken.contains(name.toLower()); ++n)
        name = NoFileName + QLatin1Char('_') + QString::number(n);
    return name;
}

void TformManageLookupTables::DBNavigator1Click(ui::NavButton button)
{
    TformManageBase::DBNavigator1Click(button);
    // The base class has to open the new row first. The state check covers the case that it did
    // not, where the write would land in an existing row.
    if (button == ui::NavButton::Insert && ClientDataSet1->State() == ui::RowState::Insert)
        ClientDataSet1->SetFieldValue(ClientDataSet1->FieldIndex(QStringLiteral("FileName")),
                                      FreeFileName());
}

// Adjusts the file name of a master row and never refuses the post. The name follows the
// description each time: "Soil types" gives "Soil types.dbf". Without a description an existing
// file name stays, and only an empty one gets a placeholder.
bool TformManageLookupTables::BeforePost(ui::SqlTableModel& set)
{
    if (&set != ClientDataSet1) return true;
    const QString description = set.CurrentValue(QStringLiteral("Description")).toString();
    const int fileName = set.FieldIndex(QStringLiteral("FileName"));
    if (!description.isEmpty())
        set.SetFieldValue(fileName, description + QStringLiteral(".dbf"));
    else if (set.CurrentValue(QStringLiteral("FileName")).toString().isEmpty())
        set.SetFieldValue(fileName, FreeFileName());
    return true;
}

// Fields.LookupTableID has no foreign key, so a table without items would go unnoticed and leave
// its fields pointing at nothing.
bool TformManageLookupTables::BeforeDelete(ui::SqlTableModel& set)
{
    // Item rows and master rows that are being inserted or edited pass without the check.
    if (&set != ClientDataSet1 || set.State() != ui::RowState::Browse) return true;
    const QStringList fields =
        Db().FieldNamesUsingLookupTable(set.CurrentValue(QStringLiteral("ID")).toInt());
    if (fields.isEmpty()) return true;
    // Both values go into InUse in a single arg call, so a "%2" inside a description is not taken
    // for the place of the field list.
    GeneralFunctions::ShowWarning(
        DeleteRefused + QStringLiteral("\n\n") +
        InUse.arg(set.CurrentValue(QStringLiteral("Description")).toString(),
                  fields.join(QStringLiteral(", "))));
    return false;
}

void TformManageLookupTables::DBNavigator2Click(ui::NavButton button)
{
    // Insert is answered with the dialog and does not reach the base class, so no blank row is
    // opened in the grid.
    if (button == ui::NavButton::Insert) {
        AddLookupItem();
        return;
    }
    TformManageBase::DBNavigator2Click(button);
    if (button == ui::NavButton::Delete) UpdateDetailCaption();
}

void TformManageLookupTables::AddLookupItem()
{
    if (!ClientDataSet2->IsOpen()) return;
    TformAddLookupData dialog(MainWindow(), this);
    dialog.SetMaxWidthCode(Db().GetFieldWidth(FLookupTableID));
    if (dialog.exec() != QDialog::Accepted) return;
    TDescriptions descriptions;
    descriptions << dialog.edtDescription1->text() << dialog.edtDescription2->text()
                 << dialog.edtDescription3->text() << dialog.edtDescription4->text();
    // This writes to the database and not through the model, so the grid shows the new item only
    // after the Refresh below. A negative result is reported as a duplicate.
    const qint64 id = Db().StoreLookupDataRecord(FLookupTableID, dialog.edtCode->text(),
                                                 descriptions, dialog.edtUri->text());
    if (id < 0)
        GeneralFunctions::ShowWarning(DuplicateItem);
    else
        SetSaved();
    ClientDataSet2->Refresh();
    UpdateDetailCaption();
    UpdateHarmonise();
}

void TformManageLookupTables::EditLookupItem()
{
    ui::SqlTableModel& set = *ClientDataSet2;
    if (!set.IsOpen() || set.IsEmpty()) return;
    TformAddLookupData dialog(MainWindow(), this);
    dialog.SetMaxWidthCode(Db().GetFieldWidth(FLookupTableID));
    dialog.edtCode->setText(set.CurrentValue(QStringLiteral("Code")).toString());
    dialog.edtUri->setText(set.CurrentValue(QStringLiteral("Uri")).toString());
    // The index is one behind the field number: boxes[0] belongs to Description1 and boxes[3] to
    // Description4, both when filling and when reading back.
    QLineEdit* boxes[] = {dialog.edtDescription1, dialog.edtDescription2, dialog.edtDescription3,
                          dialog.edtDescription4};
    for (int d = 0; d < 4; ++d)
        boxes[d]->setText(set.CurrentValue(QStringLiteral("Description%1").arg(d + 1)).toString());
    if (dialog.exec() != QDialog::Accepted) return;
    // Nothing is written to the row until the dialog has been accepted, so a cancel leaves it
    // untouched.
    set.SetFieldValue(set.FieldIndex(QStringLiteral("Code")), dialog.edtCode->text());
    set.SetFieldValue(set.FieldIndex(QStringLiteral("Uri")), dialog.edtUri->text());
    for (int d = 0; d < 4; ++d)
        set.SetFieldValue(set.FieldIndex(QStringLiteral("Description%1").arg(d + 1)),
                          boxes[d]->text());
    PostRow(set);
    if (set.IsOpen()) set.Refresh();
}

void TformManageLookupTables::HarmoniseItems()
{
    bool succes = false;
    {
        TformHarmoniseLookupData dialog(MainWindow(), this);
        dialog.SetLookupTableID(FLookupTableID);
        dialog.exec();
        // The outcome is read from the dialog itself, not from the result of exec. The inner block
        // destroys the dialog before the grid is reread and the message appears.
        succes = dialog.Succes();
    }
    if (!succes) return;
    SetSaved();
    ClientDataSet2->Refresh();
    UpdateDetailCaption();
    UpdateHarmonise();
    GeneralFunctions::ShowInfo(Ready);
}

void TformManageLookupTables::actImportExecute()
{
    ImportLookupItemsFromExcel();
    // Items imported into the database become visible by querying the current table again.
    OpenDetails();
}
