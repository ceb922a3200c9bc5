#pragma once
// Builds the plain administration database "Admin.sqlite" from the SQL files of
// resources/admin: used by the build-time tool and by the test fixtures.

#include <QString>

namespace AdminDatabaseBuilder {

// Runs every "*.sql" file of sqlFolder, in file-name order, in one transaction on a new
// database and puts it at target (a temporary file beside it, renamed when complete).
// Raises std::runtime_error naming the file that failed; target is then left as it was.
void Build(const QString& sqlFolder, const QString& target);

}  // namespace AdminDatabaseBuilder
