// make-admin-db SQL_FOLDER TARGET: builds the plain administration database TARGET from the
// SQL files of SQL_FOLDER (resources/admin). The program encrypts it when it first opens it.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "core/AdminDatabaseBuilder.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make-admin-db SQL_FOLDER TARGET\n");
        return 2;
    }
    try {
        AdminDatabaseBuilder::Build(args[1], args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-admin-db: %s\n", e.what());
        return 1;
    }
    return 0;
}
