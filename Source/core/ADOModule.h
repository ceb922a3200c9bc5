#pragma once
// Reads Access database files (read-only) through the mdb-tables and mdb-export programs of
// mdbtools.

#include <QList>
#include <QString>
#include <QStringList>

// The rows of one Access table as texts, in the order of the file.
struct TAccessTable {
    QStringList FieldNames;
    QList<QStringList> Rows;
};

class TmodADO {
public:
    TmodADO() = default;

    // Connects to the file: true when mdbtools can list its tables. Never throws; any
    // failure leaves the module unconnected.
    void Open(const QString& fileName);
    bool IsConnected() const { return FIsConnected; }

    QStringList TableNames() const { return FTableNames; }
    // The field names of a table and its rows (dates as "yyyy-mm-dd hh:mm:ss"); throws
    // std::runtime_error naming the file and table.
    TAccessTable ReadTable(const QString& table) const;
    QStringList FieldNames(const QString& table) const { return ReadTable(table).FieldNames; }

private:
    QString FFileName;
    bool FIsConnected = false;
    QStringList FTableNames;
};
