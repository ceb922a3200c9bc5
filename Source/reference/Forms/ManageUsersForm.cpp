/*
 * Edits the rows of the users table in a grid and turns a typed password into a hash before it is
 * posted. The constructor opens the users database and keeps it open until the destructor, while
 * the admin database is open only long enough to read the profile pick list. FStoredPassword links
 * browsing and posting: it holds the password last seen in browse state, and BeforePost compares
 * the edited value with it.
 */
#include "ManageUsersForm.h"

#include <QLabel>
#include <QPushButton>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/SqlTableModel.h"
#include "platform/ui/UserDialogs.h"

TformManageUsers::TformManageUsers(MainWindowServices& mainWindow, QWidget* parent)
    : TformManageBase(mainWindow, QStringLiteral("formManageUsers"), false, parent)
{
    setWindowTitle(Caption);
    HideMaster();
    panelCaptionRight->hide();
    btnSaveToExcel->hide();
    btnImport->hide();
    // The copy is taken in browse state only, so during an edit it still holds the value from
    // before the typing.
    auto keep = [this] {
        if (ClientDataSet2->State() == ui::RowState::Browse)
            FStoredPassword = ClientDataSet2->CurrentValue(QStringLiteral("Password"));
    };
    connect(ClientDataSet2, &ui::SqlTableModel::currentRowChanged, this, keep);
    connect(ClientDataSet2, &ui::SqlTableModel::stateChanged, this, keep);
    connect(ClientDataSet2, &QAbstractItemModel::modelReset, this, keep);

    Db().OpenUsers();
    try {
        Db().OpenAdmin(true);
        Db().GetPickLists(FPickLists, {QStringLiteral("UserProfiles")}, Db().DBAdmin);
    } catch (...) {
        // A constructor that throws gets no destructor call, so both databases are closed here
        // before the error goes on.
        Db().CloseAdmin();
        Db().CloseUsers();
        throw;
    }
    Db().CloseAdmin();
}

TformManageUsers::~TformManageUsers()
{
    // The set reads from the users database, so it is closed first.
    ClientDataSet2->Close();
    Db().CloseUsers();
}

void TformManageUsers::OpenTables(quint8)
{
    ui::WaitCursor wait;
    ClientDataSet2->Close();
    OpenSet(Db().DBUsers, *ClientDataSet2, QStringLiteral("users"), Query);
    DBGrid2->Column(QStringLiteral("ID")) = {QString(), 40, ui::EditorKind::None, true, {}};
    DBGrid2->Column(QStringLiteral("UserProfileID")) = {QString(), 100, ui::EditorKind::Button,
                                                        false, {}};
    DBGrid2->Column(QStringLiteral("Username")) = {QString(), 100, ui::EditorKind::Text, false, {}};
    // The mask ignores its argument: each cell shows the same eight asterisks, whatever the length
    // of the hash.
    DBGrid2->Column(QStringLiteral("Password")) = {
        QString(), 100, ui::EditorKind::Text, false,
        [](const QVariant&) { return HiddenPassword; }};
    DBGrid2->ApplyColumns();
}

void TformManageUsers::FormShow()
{
    TformManageBase::FormShow();
    DBGrid2->SetCurrentColumn(1);
}

bool TformManageUsers::BeforeDelete(ui::SqlTableModel& set)
{
    if (set.State() != ui::RowState::Browse) return true;
    if (set.CurrentValue(QStringLiteral("UserProfileID")).toInt() != AdministratorProfile)
        return false;
    const QString user = set.CurrentValue(QStringLiteral("Username")).toString().toLower();
    if (user != GeneralFunctions::GetWindowsUserName().toLower()) return false;
    return GeneralFunctions::AskYesNo(DeleteOwnQuestion);
}

bool TformManageUsers::BeforePost(ui::SqlTableModel& set)
{
    // An inserted row skips the comparison, because FStoredPassword may still belong to the row
    // that was current before it.
    const QVariant typed = set.CurrentValue(QStringLiteral("Password"));
    // Only a typed password is hashed: the stored hash of an unchanged cell stays as it is.
    if (set.State() != ui::RowState::Insert && typed == FStoredPassword) return true;
    const QString text = typed.toString();
    if (text.isEmpty()) {
        GeneralFunctions::ShowWarning(EmptyPassword);
        return false;
    }
    set.SetFieldValue(set.FieldIndex(QStringLiteral("Password")), TmodDb::HashPassword(text));
    return true;
}
