/*
 * Builds one administration database per test program, hands out writable copies of it, and sets
 * up a fake main window around such a copy. The template is made on first use in a temporary
 * folder that lasts until the program ends, and later calls only copy the file. DatabaseFixture
 * puts its copy in place and registers the folder before it creates the database module, then
 * makes project databases through that module.
 */
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

#include "SampleContent.h"
#include "core/AdminDatabaseBuilder.h"
#include "core/DbModule.h"

namespace testsupport {

namespace {

// resources/admin of the source tree (not found from __FILE__, which ccache makes relative to
// the build folder).
QString AdminSqlFolder()
{
    return QStringLiteral(RR_ADMIN_SQL_FOLDER);
}

}  // namespace

const QString& AdminDatabaseTemplate()
{
    // Declared before path, so the folder exists when the lambda builds into it.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString target = folder.filePath(QStringLiteral("Admin.sqlite"));
        AdminDatabaseBuilder::Build(AdminSqlFolder(), target);
        return target;
    }();
    return path;
}

QString PutAdminDatabase(const QString& folder)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(QStringLiteral("Admin.sqlite"));
    // QFile::copy does not overwrite, so a file left from an earlier call has to go first.
    QFile::remove(target);
    if (!QFile::copy(AdminDatabaseTemplate(), target))
        throw std::runtime_error("Unable to copy the administration database");
    // A copy takes over the permissions of its source, so write access is set explicitly.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

DatabaseFixture::DatabaseFixture()
{
    Folder = Main.Folder(QStringLiteral("databases"));
    PutAdminDatabase(Folder);
    Main.Registry().WriteString(QStringLiteral("General"), QStringLiteral("PrivateDatabaseFolder"),
                                Folder);
    Main.CreateDb();
}

DatabaseFixture::~DatabaseFixture()
{
    Main.DestroyDb();
}

QString DatabaseFixture::NewDatabase(const QString& name, bool dutch, bool empty)
{
    const QString path = Folder + name;
    TmodDb& db = Db();
    if (!db.New(path, dutch, false, false))
        throw std::runtime_error(("TmodDb.New failed for " + path).toStdString());
    // New only creates the file; the sample needs the database open, and Close leaves it closed
    // for the test.
    if (!empty) {
        if (!db.Open(path)) throw std::runtime_error(("Unable to open " + path).toStdString());
        FillSampleContent(db);
        db.Close();
    }
    return path;
}

}  // namespace testsupport
