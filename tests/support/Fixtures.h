#pragma once
// Fixture databases built through the program's own creation code: the administration
// database from resources/admin, an administration folder with it, and Dutch and
// international project databases made by TmodDb.New with a small sample of plot data.

#include <QString>

#include "FakeMainWindow.h"

class TmodDb;

namespace testsupport {

// The plain administration database, built once per test program from resources/admin.
const QString& AdminDatabaseTemplate();
// A copy of it as folder + "Admin.sqlite" (folder created when missing); returns the path.
QString PutAdminDatabase(const QString& folder);

// A fake main window whose private database folder holds the administration database,
// and its database module.
class DatabaseFixture {
public:
    DatabaseFixture();
    ~DatabaseFixture();

    FakeMainWindow Main;
    QString Folder;  // the private database folder, with a trailing "/"

    TmodDb& Db() { return Main.Db(); }
    // A project database Folder + name made by TmodDb.New (international or Dutch), with the
    // sample content unless empty is set; it is left closed. Throws when New fails.
    QString NewDatabase(const QString& name, bool dutch, bool empty = false);
};

}  // namespace testsupport
