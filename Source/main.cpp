// Program entry: the application, the Qt dialogs and the main window, then the message loop.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "dataset/Forms/PicklistForm.h"
#include "platform/ui/QtUserDialogs.h"
#include "platform/ui/UserDialogs.h"
#include "shell/Forms/MainForm.h"
#include "reference/Forms/ManageBaseForm.h"
#include "shell/ProgramTerminated.h"

namespace {

// The management grids pick ids for their lookup columns with the value pick list.
qint64 PickFromList(MainWindowServices& mainWindow, const TPickList& items)
{
    TformPickList form(mainWindow);
    form.Fill(items);
    form.exec();
    return form.SelectedValue();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brenlow"));
    QCoreApplication::setApplicationName(QStringLiteral("Reridure3"));
    ui::InstallDialogs(std::make_unique<ui::QtUserDialogs>());
    TformManageBase::SetPickDialog(PickFromList);

    try {
        TformMain::TStartup startup;
        startup.Arguments = QCoreApplication::arguments().mid(1);
        TformMain formMain(startup);
        formMain.show();
        return app.exec();
    } catch (const EProgramTerminated&) {
        return EXIT_FAILURE;
    } catch (const std::exception& e) {
        ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
        return EXIT_FAILURE;
    }
}
