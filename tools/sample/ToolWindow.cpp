/*
 * Hosts one database module without a GUI, handing it settings, folders and message output.
 * CreateDb must run before Db, and program folders are made on demand inside a temporary
 * directory.
 */
#include "ToolWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <stdexcept>

#include "core/DbModule.h"

TToolWindow::TToolWindow(const QString& databaseFolder, const QString& settingsFile)
{
    if (!FWork.isValid()) throw std::runtime_error("Unable to create a temporary folder");
    if (settingsFile.isEmpty()) {
        FRegistry = std::make_unique<settings::IniStore>(FWork.filePath("settings.ini"));
        FRegistry->WriteString(QStringLiteral("General"), QStringLiteral("PrivateDatabaseFolder"),
                               databaseFolder);
    } else {
        FRegistry = std::make_unique<settings::IniStore>(settingsFile);
    }
}

// Members go in reverse order: the database module first, then the settings store, and last the
// temporary folder.
TToolWindow::~TToolWindow() = default;

TmodDb& TToolWindow::CreateDb()
{
    // Destroys the old module before building the new one, so two never coexist. If construction
    // throws, FDb stays empty and Db raises logic_error.
    FDb.reset();
    FDb = std::make_unique<TmodDb>(*this);
    return *FDb;
}

void TToolWindow::DestroyDb()
{
    FDb.reset();
}

TmodDb& TToolWindow::Db()
{
    if (!FDb) throw std::logic_error("no database module created");
    return *FDb;
}

QString TToolWindow::GetFolder(TFolderType folder)
{
    // Enum value 2 gives "folder2/"; the trailing slash lets callers append a file name.
    const QString name = QStringLiteral("folder%1").arg(int(folder));
    QDir(FWork.path()).mkpath(name);
    return FWork.filePath(name) + QLatin1Char('/');
}

QString TToolWindow::ApplicationFolder() const
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString TToolWindow::MapsFolder() const
{
    return ApplicationFolder() + QStringLiteral("Maps/");
}

void TToolWindow::StatusMessage(const QString& text)
{
    if (!text.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(text));
}

void TToolWindow::ShowMessageWindow(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

void TToolWindow::TerminateProgram()
{
    throw std::runtime_error("the administration database cannot be opened");
}
