// Creation and upgrade of project and selections databases.
#include "DbModule.h"

void TmodDb::UpgradeSchema() {}

void TmodDb::UpgradeSelectionsDatabase() {}

void TmodDb::ResetEmptyDatabase() {}
