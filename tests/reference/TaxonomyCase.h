#pragma once
// The fixture database with its sample taxon list, a second list, and workbooks written by an
// independent writer (python3 with openpyxl).

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "GridCase.h"
#include "support/TempFolder.h"

namespace reftest {

class TaxonomyCase : public GridCase {
protected:
    void SetUp() override
    {
        GridCase::SetUp();
        Db().DBMain.Execute("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Second list')");
    }

    // Writes the sheets (each a list of rows of texts, numbers or nulls) with openpyxl.
    static void WriteXlsx(const QString& path, const QJsonArray& sheets)
    {
        QProcess python;
        python.start("/usr/bin/python3",
                     {"-c",
                      "import sys, json, openpyxl\n"
                      "wb = openpyxl.Workbook()\n"
                      "wb.remove(wb.active)\n"
                      "for i, rows in enumerate(json.loads(sys.argv[2])):\n"
                      "    ws = wb.create_sheet('Sheet%d' % (i + 1))\n"
                      "    for row in rows: ws.append(row)\n"
                      "wb.save(sys.argv[1])\n",
                      path, QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact))});
        ASSERT_TRUE(python.waitForFinished(30000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static void WriteRows(const QString& path, const QJsonArray& rows)
    {
        WriteXlsx(path, QJsonArray{rows});
    }
    // The sixteen columns of the taxa table as the export heads them.
    static QJsonArray TaxaHeader()
    {
        return {"ID",           "TaxonListID",  "TaxonGroupID", "TaxonFamilyID",
                "TaxonRankID",  "Parent",       "ScientificName", "VernacularName",
                "Author",       "KS2SpeciesID", "KS2ValidID",   "QmrSpeciesID",
                "Lettercode",   "IsSynonym",    "Uri",          "Metadata"};
    }
    // One taxa row: id, group, name, author, species number, valid number, synonym flag.
    static QJsonArray TaxaRow(const QJsonValue& id, const QJsonValue& group, const QString& name,
                              const QString& author, const QJsonValue& species,
                              const QJsonValue& valid, const QJsonValue& synonym,
                              const QJsonValue& qmr = QJsonValue())
    {
        return {id, 1, group, QJsonValue(), QJsonValue(), QJsonValue(), name, QJsonValue(), author,
                species, valid, qmr, QJsonValue(), synonym, QJsonValue(), QJsonValue()};
    }
    // A digest of the taxa table, to see that nothing changed.
    QString TaxaDigest()
    {
        QStringList rows;
        auto st = Other.Prepare(
            "SELECT ID, TaxonListID, TaxonGroupID, ScientificName, Author, KS2SpeciesID, "
            "KS2ValidID, IsSynonym FROM Taxa ORDER BY ID");
        while (st->Step() == TDISQLite3Statement::StepRow) {
            QStringList cells;
            for (int c = 0; c < 8; ++c) cells << st->Column_Str(c);
            rows << cells.join('|');
        }
        return rows.join('\n');
    }

    testsupport::TempFolder Tmp;
};

}  // namespace reftest
