#include "FakeMainWindow.h"

#include "core/DbModule.h"

#include <QDir>

namespace testsupport {

FakeMainWindow::FakeMainWindow()
{
    AppFolder = Folder("app");
    SelectionsFolder = Folder("selections");
    FRegistry = std::make_unique<settings::IniStore>(Root.filePath("settings.ini"));
}

FakeMainWindow::~FakeMainWindow() = default;

QString FakeMainWindow::Folder(const QString& name) const
{
    QDir(Root.path()).mkpath(name);
    return Root.filePath(name) + "/";
}

TmodDb& FakeMainWindow::CreateDb()
{
    // The old module goes first; assignment alone would construct the new one while the old still
    // lives.
    FDb.reset();
    FDb = std::make_unique<TmodDb>(*this);
    return *FDb;
}

void FakeMainWindow::DestroyDb() { FDb.reset(); }

TmodDb& FakeMainWindow::Db()
{
    if (!FDb) throw std::logic_error("FakeMainWindow: no database module created");
    return *FDb;
}

QString FakeMainWindow::GetFolder(TFolderType folder)
{
    if (folder == ftDbSelections) return SelectionsFolder;
    return Folder(QString("folder%1").arg(int(folder)));
}

}  // namespace testsupport
