/*
 * Gives one SQL interface to a mapping database whatever its file type. An SQLite file is opened
 * in place for reading, while an Access file is copied table by table into a database in memory.
 * The connection is stored only after opening or copying has succeeded, so queries need a
 * successful Open first and a failed one leaves the object closed.
 */
#include "VudaMappingDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "core/ADOModule.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

// Brings every reason for a failed Open under one message text and exception type.
[[noreturn]] void MappingFail(const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("Unable to connect to the Access database\n%1").arg(reason).toStdString());
}

bool IsSqliteFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The file header of SQLite is 16 bytes long with its closing zero, so the length is given
    // explicitly; a plain C string would end before that zero.
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

}  // namespace

TVudaMappingDatabase::TVudaMappingDatabase() = default;
TVudaMappingDatabase::~TVudaMappingDatabase() = default;

void TVudaMappingDatabase::Close()
{
    FDb.reset();
}

bool TVudaMappingDatabase::IsConnected() const
{
    return FDb && FDb->Connected();
}

void TVudaMappingDatabase::Open(const QString& fileName)
{
    // Closed before any check, so a failure never leaves the previous database answering queries.
    Close();
    const QFileInfo info(fileName);
    if (fileName.trimmed().isEmpty() || !info.isFile())
        MappingFail(QStringLiteral("File not found: %1").arg(fileName));
    if (info.size() > MaxFileBytes) MappingFail(QStringLiteral("File too large: %1").arg(fileName));
    if (IsSqliteFile(fileName)) {
        auto db = std::make_unique<TDISQLite3Database>(fileName);
        try {
            db->OpenReadOnly();
            // A damaged file shows itself on the first read of its schema.
            db->Prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"))->Step();
        } catch (const std::exception& e) {
            MappingFail(QString::fromStdString(e.what()));
        }
        FDb = std::move(db);
        return;
    }
    TmodADO access;
    access.Open(fileName);
    if (!access.IsConnected()) MappingFail(QStringLiteral("Provider: mdbtools"));
    auto db = std::make_unique<TDISQLite3Database>(QStringLiteral(":memory:"));
    db->CreateDatabase();
    try {
        for (const QString& table : access.TableNames()) {
            const TAccessTable rows = access.ReadTable(table);
            // A table without columns cannot be created in SQL, so it is left out.
            if (rows.FieldNames.isEmpty()) continue;
            QStringList columns, marks;
            for (const QString& field : rows.FieldNames) {
                columns << sqlite::QuoteIdentifier(field) + QStringLiteral(" TEXT");
                marks << QStringLiteral("?");
            }
            const QString name = sqlite::QuoteIdentifier(table);
            db->Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns.join(", ")));
            // One transaction per table spares a separate commit for each inserted row.
            sqlite::Transaction transaction(*db);
            auto insert = db->Prepare(
                QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(name, marks.join(",")));
            for (const QStringList& row : rows.Rows) {
                // The statement is prepared once and must be reset before it takes the next row.
                insert->Reset();
                for (int i = 0; i < rows.FieldNames.size(); ++i) {
                    // value() gives an empty text where a row is shorter than the field list.
                    // Parameters count from 1, so field 0 binds to parameter 1.
                    const QString value = row.value(i);
                    sqlite::BindTextOrNull(*insert, i + 1, value);
                }
                insert->Step();
            }
            transaction.Commit();
        }
    } catch (const std::exception& e) {
        MappingFail(QString::fromStdString(e.what()));
    }
    FDb = std::move(db);
}

std::unique_ptr<TDISQLite3Statement> TVudaMappingDatabase::Query(const QString& sql)
{
    if (!IsConnected()) throw std::runtime_error("The mapping database is not open");
    return FDb->Prepare(sql);
}
