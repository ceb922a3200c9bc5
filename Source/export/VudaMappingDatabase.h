#pragma once
// The mapping database of a vegetation mapping, read-only, queried with SQL: an Access file
// (read through mdbtools into an in-memory SQLite database, every value as text) or an SQLite
// file holding the same tables.

#include <QString>
#include <QVariant>
#include <memory>

#include "platform/sqlite/DISQLite3.h"

class TVudaMappingDatabase {
public:
    // Files above this size are refused.
    static constexpr qint64 MaxFileBytes = qint64(2) << 30;

    TVudaMappingDatabase();
    ~TVudaMappingDatabase();

    // Opens the file (closing the one before). Throws std::runtime_error "Unable to connect to
    // the Access database\n<reason>" for a missing, oversized or unreadable file.
    void Open(const QString& fileName);
    void Close();
    bool IsConnected() const;

    // A prepared query; values are bound by the caller. Throws ESQLite3Error.
    std::unique_ptr<TDISQLite3Statement> Query(const QString& sql);

private:
    std::unique_ptr<TDISQLite3Database> FDb;
};
