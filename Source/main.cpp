// Program entry: the application, the Qt dialogs and the main window, then the message loop.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/ui/QtUserDialogs.h"
#include "platform/ui/UserDialogs.h"
#include "shell/Forms/MainForm.h"
#include "shell/ProgramTerminated.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brenlow"));
    QCoreApplication::setApplicationName(QStringLiteral("Reridure3"));
    ui::InstallDialogs(std::make_unique<ui::QtUserDialogs>());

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
