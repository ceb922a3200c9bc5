// The administration and user databases.
#include "DbModule.h"

#include "MainWindowServices.h"
#include "platform/fs/FileSystem.h"
#include "platform/ui/UserDialogs.h"

#include <QFileInfo>

void TmodDb::OpenAdmin(bool keepMainOpen)
{
    if (!keepMainOpen) FIsOpen = false;
    FIsAdminOpen = false;
    QString path = FDbAdminFolder + AdminDatabaseFileName;
    if (!QFileInfo::exists(path)) {
        const QString picked = ui::Dialogs().SelectFolder(SelectFolderTitle, FDatabaseFolder);
        if (!picked.isEmpty()) FDatabaseFolder = fs::WithTrailingDelimiter(picked);
        path = FDatabaseFolder + AdminDatabaseFileName;
        if (QFileInfo::exists(path)) {
            AddDatabaseFolder(FDatabaseFolder);
            FDbAdminFolder = FDatabaseFolder;
        }
    }
    if (!QFileInfo::exists(path)) {
        ui::Dialogs().Message(ui::MessageKind::Error,
                              QStringLiteral("Unable to open the Admin database '") + path +
                                  QStringLiteral("'.\nThe program will be terminated"));
        FMainWindow.TerminateProgram();
    }
    DBAdmin.Close();
    DBAdmin.SetDatabaseName(path);
    DBAdmin.Open();
    FIsAdminOpen = true;
}

void TmodDb::CloseAdmin()
{
    DBAdmin.Close();
    FIsAdminOpen = false;
}

void TmodDb::CheckUsers() {}
