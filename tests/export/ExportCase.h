#pragma once
// The export tests' database: a fresh copy of the international (or Dutch) fixture database
// (made once per suite), opened, with all its plot observations in the current selection.

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "core/DbModule.h"
#include "support/Fixtures.h"
#include "support/PlotDataCase.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

namespace testsupport {

template <bool Dutch>
class ExportCaseOf : public plotdata::PlotDataCaseOf<Dutch> {
protected:
    using Base = plotdata::PlotDataCaseOf<Dutch>;
    using Base::Db;
    using Base::Exec;
    using Base::Main;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        for (qint64 id = 1; id <= 4; ++id) Db().TempAddPlotObservationID(id, false);
        ASSERT_EQ(Db().TempPlotObsCount(), 4);
    }

    testsupport::TempFolder Temp;
};

}  // namespace testsupport
