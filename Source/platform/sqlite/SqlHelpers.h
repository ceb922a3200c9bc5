#pragma once
// The one place that builds quoted SQL: identifiers, id lists, and the guards for
// transactions and foreign-key enforcement.

#include "DISQLite3.h"

#include <QString>
#include <QVariant>
#include <QStringList>
#include <optional>
#include <vector>

namespace sqlite {

// "name" with embedded double quotes doubled.
QString QuoteIdentifier(const QString& name);
// 'text' with embedded single quotes doubled (for the rare text that cannot be bound,
// such as the file name of ATTACH in older statements).
QString QuoteLiteral(const QString& text);
// The text with the LIKE wildcards "%" and "_" and the escape "\" itself preceded by "\",
// for a pattern bound to "LIKE ? ESCAPE '\'".
QString EscapeLike(const QString& text);
// Whether a value is a whole number (a logical value included), as BindVariant binds it.
bool IsIntegerVariant(const QVariant& value);
// Binds a value by its type: null, an integer (a logical value included), a real number,
// bytes as a blob, anything else as text.
void BindVariant(TDISQLite3Statement& st, int index, const QVariant& value);
// Binds the text, or NULL for an empty text.
void BindTextOrNull(TDISQLite3Statement& st, int index, const QString& text);
// The value of a result column by its storage class; NULL as an invalid variant.
QVariant ColumnVariant(const TDISQLite3Statement& st, int column);
// "1,2,3" from integers only.
QString IdList(const std::vector<qint64>& ids);
QString IdList(const std::vector<int>& ids);
// The integers of a comma-separated text (each part trimmed); nullopt when a part is not an
// integer. Callers decide what a blank text means and which message a refusal gives.
std::optional<std::vector<qint64>> ParseIdList(const QString& text,
                                               Qt::SplitBehavior parts = Qt::KeepEmptyParts);

// True when the connection has a table (or view, or index) of that name, any letter case.
bool SchemaObjectExists(TDISQLite3Database& db, const QString& type, const QString& name,
                        const QString& schema = QStringLiteral("main"));
// The column names of a table, as "PRAGMA table_info" lists them.
QStringList TableColumns(TDISQLite3Database& db, const QString& table);

// Begins a transaction; rolls back when the scope ends without Commit().
class Transaction {
public:
    explicit Transaction(TDISQLite3Database& db);
    ~Transaction();
    void Commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    TDISQLite3Database& FDb;
    bool FOpen = true;
};

// Switches foreign-key enforcement on for its scope. SQLite ignores the pragma
// inside a transaction, so the guard must be taken outside one; it checks that the
// switch took effect. Guards nest: the last one to go restores the state the
// first one found.
class ForeignKeysGuard {
public:
    explicit ForeignKeysGuard(TDISQLite3Database& db);
    ~ForeignKeysGuard();
    ForeignKeysGuard(const ForeignKeysGuard&) = delete;
    ForeignKeysGuard& operator=(const ForeignKeysGuard&) = delete;

private:
    TDISQLite3Database& FDb;
};

bool ForeignKeysOn(TDISQLite3Database& db);
// Sets the pragma; raises when inside a transaction or when it did not take effect.
void SetForeignKeys(TDISQLite3Database& db, bool on);

}  // namespace sqlite
