#pragma once
// Import tests on a fresh fixture database with a few more taxa: a synonym, an aggregate, a
// Dutch combined name; and helpers to write the files the imports read.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "support/PlotDataCase.h"
#include "support/TempFolder.h"

namespace importtest {

template <bool Dutch>
class ImportCaseOf : public plotdata::PlotDataCaseOf<Dutch> {
protected:
    using Base = plotdata::PlotDataCaseOf<Dutch>;
    void SetUp() override
    {
        Base::SetUp();
        const char* insert =
            "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, KS2SpeciesID, "
            "KS2ValidID, IsSynonym) VALUES (?, 1, 1, ?, '', ?, ?, ?)";
        Base::Exec(insert, {20, "Avenella flexuosa", 20, 3, 1});
        Base::Exec(insert, {21, "Festuca rubra s.l.", 21, 21, 0});
        Base::Exec(insert, {22, "Rubus fruticosus/caesius", 22, 22, 0});
        Base::Exec(insert, {23, "Rubus fruticosus", 23, 23, 0});
    }
};

using ImportCase = ImportCaseOf<false>;
using DutchImportCase = ImportCaseOf<true>;

// Runs python3 with the script; fails the test on a non-zero exit.
inline void RunPython(const QString& script)
{
    QProcess p;
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    p.start(python, {QStringLiteral("-c"), script});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Writes the rows (cells joined by tabs in each text) as one sheet of an XLSX workbook through
// openpyxl; numbers stay texts unless they read as numbers in Python.
inline void WriteXlsx(const QString& file, const QList<QStringList>& rows,
                      const QStringList& extraSheets = {})
{
    QString data;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& c : row)
            cells << QStringLiteral("'%1'").arg(QString(c).replace("\\", "\\\\").replace("'", "\\'"));
        data += QStringLiteral("[%1],").arg(cells.join(','));
    }
    QString extra;
    for (const QString& s : extraSheets) extra += QStringLiteral("wb.create_sheet('%1')\n").arg(s);
    RunPython(QStringLiteral(R"(
import openpyxl
def val(c):
    if c == '': return None
    try:
        f = float(c)
        if c.strip() == c and not c.startswith('.') and not c.startswith(','):
            return int(f) if f.is_integer() and '.' not in c else f
    except ValueError:
        pass
    return c
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Table'
for row in [%1]:
    ws.append([val(c) for c in row])
%2
wb.save(r'%3')
)")
                  .arg(data, extra, file));
}

// The same as an Excel 97 workbook through xlwt (every cell a text, as typed).
inline void WriteXls(const QString& file, const QList<QStringList>& rows)
{
    QString data;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& c : row)
            cells << QStringLiteral("'%1'").arg(QString(c).replace("\\", "\\\\").replace("'", "\\'"));
        data += QStringLiteral("[%1],").arg(cells.join(','));
    }
    RunPython(QStringLiteral(R"(
import xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('Table')
for r, row in enumerate([%1]):
    for c, v in enumerate(row):
        if v != '':
            ws.write(r, c, v)
wb.save(r'%2')
)")
                  .arg(data, file));
}

inline void WriteText(const QString& file, const QByteArray& content)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

inline QByteArray FileBytes(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace importtest
