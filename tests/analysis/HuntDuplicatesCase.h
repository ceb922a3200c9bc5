#pragma once
// Duplicate-hunt tests on a fresh copy of the international (or Dutch) fixture database (made
// once per suite), with helpers that plant plot observations: relevé number, date, location
// centre and taxa with exact cover percentages (each percentage gets a cover code of its own).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QVariant>
#include <optional>
#include <ostream>
#include <utility>

#include "analysis/HuntDuplicates.h"
#include "core/DbModule.h"
#include "platform/sqlite/JulianDay.h"
#include "support/Fixtures.h"
#include "support/PlotDataCase.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"

namespace hunt {

// One planted plot observation.
struct TPlanted {
    int Dataset = 1;
    std::optional<int> Releve;
    std::optional<QDate> Date;
    std::optional<std::pair<double, double>> Location;  // centre (x, y) as stored
    QList<std::pair<int, double>> Species;              // taxon id, cover percentage
    int Layer = 6;
};

// The Julian day number of a calendar date, as the database stores dates.
inline double JulianDay(const QDate& date)
{
    return DateToJulianDay(DateTimeFromQDate(date));
}

template <bool Dutch>
class HuntCaseOf : public plotdata::PlotDataCaseOf<Dutch> {
protected:
    using Base = plotdata::PlotDataCaseOf<Dutch>;
    using Base::Count;
    using Base::Db;
    using Base::Exec;
    using Base::Main;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        Main().SelectedDatasetsText = QStringLiteral("1,2");
        // Taxa 101 to 140 of the fixture's taxon list for the planted plots.
        Exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 101 UNION ALL SELECT i + 1 FROM n WHERE i < 140) "
            "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, KS2SpeciesID, "
            "KS2ValidID, IsSynonym) SELECT i, 1, 1, 'Taxon ' || i, i, i, 0 FROM n"));
        // A cover scale of its own for the exact percentages.
        Exec(QStringLiteral("INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES "
                            "(?, 'TP', 'Test percentages')"),
             {Dutch ? 1 : 2});
        FCoverScale = int(Db().DBMain.LastInsertRowID());
        FDateFieldID = Db().GetFieldID(QStringLiteral("DATE"), 0);
        ASSERT_GT(FDateFieldID, 0);
    }

    // A cover code of the test scale whose mean is the percentage.
    int CoverCode(double percentage)
    {
        if (!FCoverCodes.contains(percentage)) {
            Exec(QStringLiteral("INSERT INTO CoverCodes (LookupDataID, Code, Percentage_mean) "
                                "VALUES (?, ?, ?)"),
                 {FCoverScale, QString::number(percentage), percentage});
            FCoverCodes[percentage] = int(Db().DBMain.LastInsertRowID());
        }
        return FCoverCodes[percentage];
    }

    // The new plot observation's id.
    qint64 Plant(const TPlanted& p)
    {
        QVariant location;
        if (p.Location) {
            const auto [x, y] = *p.Location;
            // Plots at one point share its location.
            const QString wkt = QString::asprintf("POINT(%.8f %.8f)", x, y);
            Exec(QStringLiteral("INSERT OR IGNORE INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, "
                                "Ymax) VALUES (?, ?, ?, ?, ?, ?)"),
                 {Dutch ? 28992 : 4326, wkt, x, x, y, y});
            location = Count(QStringLiteral("SELECT ID FROM Locations WHERE WKT = ?"), {wkt});
        }
        Exec(QStringLiteral("INSERT INTO Plots (DatasetID, LocationID) VALUES (?, ?)"),
             {p.Dataset, location});
        const qint64 plot = Db().DBMain.LastInsertRowID();
        Exec(QStringLiteral("INSERT INTO PlotObservations (PlotID, Synoptic) VALUES (?, 0)"),
             {plot});
        const qint64 id = Db().DBMain.LastInsertRowID();
        if (p.Releve)
            Exec(QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, "
                                "FieldID, ValueInteger) VALUES (?, 1, ?)"),
                 {id, *p.Releve});
        if (p.Date)
            Exec(QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, "
                                "FieldID, ValueFloat) VALUES (?, ?, ?)"),
                 {id, FDateFieldID, JulianDay(*p.Date)});
        for (const auto& [taxon, cover] : p.Species)
            Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                                "VegetationLayerID, CovercodeID) VALUES (?, ?, ?, ?)"),
                 {id, taxon, p.Layer, CoverCode(cover)});
        return id;
    }

    // Runs a hunt to its end; the outcome, or nothing when no run was started.
    std::optional<THuntOutcome> Run(THuntDuplicates& hunt, THuntMode mode, int datasetID = -1,
                                    const THuntParameters& parameters = {})
    {
        std::optional<THuntOutcome> outcome;
        const auto connection = QObject::connect(&hunt, &THuntDuplicates::Finished,
                                                 [&](const THuntOutcome& o) { outcome = o; });
        const bool started = hunt.HuntDuplicatesRun(mode, datasetID, parameters);
        // A safety net only: a run of these sizes ends in a fraction of a second.
        QElapsedTimer guard;
        guard.start();
        while (started && !outcome && guard.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QObject::disconnect(connection);
        EXPECT_EQ(started, outcome.has_value());
        return outcome;
    }

    int FDateFieldID = -1;
    int FCoverScale = -1;

private:
    QMap<double, int> FCoverCodes;
};

using HuntCase = HuntCaseOf<false>;
using HuntCaseDutch = HuntCaseOf<true>;

}  // namespace hunt
