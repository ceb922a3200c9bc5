#pragma once
// Tests of the analyses that store computed values as header data: planted plot observations
// with exact covers (from the duplicate-hunt case), the current selection, the values read back
// per field name, and a planted failure in the middle of storing.

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "HuntDuplicatesCase.h"

namespace headervalues {

class HeaderValuesCase : public hunt::HuntCase {
protected:
    void Select(const QList<qint64>& ids)
    {
        Db().TempClear(true);
        for (const qint64 id : ids) Db().TempAddPlotObservationID(id, false);
    }

    // The float (or integer) values of the header field of that name, per plot observation.
    QMap<qint64, QVariant> Values(const QString& fieldName)
    {
        QMap<qint64, QVariant> values;
        for (const QVariantList& row : Rows(
                 QStringLiteral("SELECT h.PlotObservationID, COALESCE(h.ValueFloat, "
                                "h.ValueInteger, h.ValueString) FROM PlotObservationHeaderData h "
                                "JOIN Fields f ON f.ID = h.FieldID WHERE f.FieldName = ? ORDER BY "
                                "h.ID"),
                 {fieldName})) {
            EXPECT_FALSE(values.contains(row[0].toLongLong()))
                << fieldName.toStdString() << " twice for " << row[0].toLongLong();
            values[row[0].toLongLong()] = row[1];
        }
        return values;
    }

    QList<QVariantList> Rows(const QString& sql, const QVariantList& args = {})
    {
        return testsupport::Rows(Db().DBMain, sql, args);
    }

    // Storing a value for the plot observation fails from now on.
    void PlantFailure(qint64 plotObs)
    {
        Exec(QStringLiteral("CREATE TEMP TRIGGER planted_failure BEFORE INSERT ON "
                            "PlotObservationHeaderData WHEN NEW.PlotObservationID = %1 BEGIN "
                            "SELECT RAISE(ABORT, 'planted failure'); END")
                 .arg(plotObs));
    }
    void RemoveFailure() { Exec(QStringLiteral("DROP TRIGGER planted_failure")); }
};

}  // namespace headervalues
