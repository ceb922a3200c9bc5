#pragma once
// Plain SQL for tests: run a statement with bound arguments and read its rows as variants
// (NULL as a null QVariant; doubles, integers and texts bound by their variant type).

#include "platform/sqlite/DISQLite3.h"

#include <QList>
#include <QVariant>

namespace testsupport {

void Exec(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {});
QList<QVariantList> Rows(TDISQLite3Database& db, const QString& sql,
                         const QVariantList& args = {});
// The first row; empty when there is none.
QVariantList Row(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {});
// The first column of the first row as an integer.
qint64 Count(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {});

}  // namespace testsupport
