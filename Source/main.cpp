// Program entry: the application, the Qt dialogs and the main window, then the message loop.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/settings/IniStore.h"
#include "platform/ui/FileFolders.h"
#include "platform/ui/QtUserDialogs.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/WindowFit.h"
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
        // File dialogs open where the same kind of file was chosen last, also after a restart.
        settings::IniStore& store = formMain.Registry();
        const QString section = QStringLiteral("LastFolders");
        ui::FileFolders::SetStore(
            [&store, section](const QString& kind) { return store.ReadString(section, kind); },
            [&store, section](const QString& kind, const QString& folder) {
                store.WriteString(section, kind, folder);
            });
        // The first size of the window is cut to a small screen, status bar included.
        ui::FitIntoScreen(&formMain);
        formMain.show();
        const int result = app.exec();
        ui::FileFolders::SetStore({}, {});
        return result;
    } catch (const EProgramTerminated&) {
        return EXIT_FAILURE;
    } catch (const std::exception& e) {
        ui::Dialogs().Message(ui::MessageKind::Error, QString::fromUtf8(e.what()));
        return EXIT_FAILURE;
    }
}
