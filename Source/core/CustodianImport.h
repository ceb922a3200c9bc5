#pragma once
// The custodian list refreshed from an Access file: the administration database's custodians
// replaced by the file's, the project database's added or updated.

#include <QString>
#include <functional>

#include "ADOModule.h"

class TmodDb;

namespace custodianimport {

// The custodians of an Access file (rows of its table "custodians", columns id, name,
// institution and e-mail by position); throws with the reader's message.
using TReader = std::function<TAccessTable(const QString& fileName)>;
TAccessTable ReadCustodiansFromMDB(const QString& fileName);

constexpr int MaxCustodians = 100000;

// Reads the file (nothing changes when that fails), applies the rows and shows "Ready".
void ImportCustodiansFromMDB(TmodDb& db, const QString& fileName,
                             const TReader& reader = ReadCustodiansFromMDB);
// Custodian 999 left out: replaces the administration database's custodians by the rows and
// adds them to the project database, updating institution and e-mail (not the name) of the
// ids it holds. One transaction per database; any failure before the commits rolls both back
// and is thrown.
void ApplyCustodians(TmodDb& db, const TAccessTable& table);

}  // namespace custodianimport
