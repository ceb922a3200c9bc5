// The SQL functions registered on the project connection.
#include "DbModule.h"

void TmodDb::RegisterSqlFunctions(TDISQLite3Database&) {}
