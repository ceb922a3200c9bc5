/*
 * Builds a tab-separated table in memory and writes it at the end. WriteFile first gives every
 * plot observation that has species a column, then fills header rows and taxon rows through that
 * same column map, so the two blocks line up. Text from the database is put through IteratioClean
 * where a stray tab or line break would upset the layout. Because the file is opened only after
 * all data is gathered, an invalid cover stops the export before any output exists.
 */
#include "IteratioInput.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <cmath>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/ExportFiles.h"
#include "platform/dbf/TextCodec.h"
#include "platform/sqlite/JulianDay.h"

namespace iteratio {

namespace {

const QChar IteratioTab = QLatin1Char('\t');

// Replaces each tab, carriage return and line feed by one space, so a value can neither split into
// two cells nor break its row. The length of the text stays the same.
QString IteratioClean(QString text)
{
    for (QChar& c : text)
        if (c == IteratioTab || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return text;
}

}  // namespace

std::vector<TField> FieldsOfSelection(TmodDb& db)
{
    // DISTINCT reduces the many values of the selection to one row per field. The sort on ID after
    // Description keeps fields with equal descriptions in a fixed order.
    auto st = db.DBMain.Prepare(QStringLiteral(
        "SELECT DISTINCT Fields.ID, Fields.FieldName, Fields.Description "
        "FROM PlotObservationHeaderData "
        "INNER JOIN Fields ON Fields.ID = PlotObservationHeaderData.FieldID "
        "WHERE PlotObservationHeaderData.PlotObservationID IN "
        "(SELECT id FROM mem._plotobservations) "
        "AND PlotObservationHeaderData.Deleted ISNULL ORDER BY Fields.Description, Fields.ID"));
    std::vector<TField> fields;
    while (st->Step() == TDISQLite3Statement::StepRow)
        fields.push_back({st->Column_Int(0), st->Column_Str(2)});
    return fields;
}

QString CsvFileName(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.suffix().isEmpty()) return fileName + QStringLiteral(".csv");
    // Only the characters after the last dot are replaced and the dot itself stays, so
    // "plots.old.txt" becomes "plots.old.csv".
    return fileName.left(fileName.size() - info.suffix().size()) + QStringLiteral("csv");
}

// Works in four steps that depend on each other: the columns, the header rows, the taxa and then
// the output. The column map has to be complete before the other steps, which use it both to place
// values and to leave out plot observations without a column.
void WriteFile(TmodDb& db, const QString& fileName, const std::vector<int>& fieldIDs,
               int localTypeID, const std::function<void(int)>& progress)
{
    const int selectionSize = std::max(1, db.TempPlotObsCount());
    // The columns: every plot observation of the selection with a species record, in id order.
    QHash<qint64, int> columnOf;
    // Two leading cells match the taxon rows, which start with the name and an empty cell. The
    // first plot observation therefore gets column 2.
    QStringList plotObsRow{QStringLiteral("PlotObsID"), QString()};
    {
        auto st = db.DBMain.Prepare(QStringLiteral(
            "SELECT PlotObservations.ID FROM PlotObservations "
            "INNER JOIN mem._plotobservations ON mem._plotobservations.id = PlotObservations.ID "
            "WHERE PlotObservations.Deleted ISNULL AND EXISTS (SELECT 1 FROM SpeciesObservations "
            "WHERE SpeciesObservations.PlotObservationID = PlotObservations.ID "
            "AND SpeciesObservations.Deleted ISNULL) ORDER BY PlotObservations.ID"));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 id = st->Column_Int64(0);
            columnOf.insert(id, static_cast<int>(plotObsRow.size()));
            plotObsRow << QString::number(id);
        }
    }
    const int exported = static_cast<int>(columnOf.size());
    // Room for the two leading cells and the two that follow the classes in a taxon row. With 10
    // selected and 6 exported, header rows have 14 cells; taking the larger number keeps every
    // column index inside the row.
    const int cells = std::max(selectionSize, exported) + 4;
    while (plotObsRow.size() < cells) plotObsRow << QString();

    // Header values, one row per field (keyed by id) in the order the fields are first met.
    std::vector<int> rowFields;
    QHash<int, int> rowOfField;
    QList<QStringList> fieldRows;
    // Starting with field 1 means the list is never empty and each chosen id can simply be added
    // after a comma. The rows this brings in for field 1 are dropped in the loop.
    QString idList = QStringLiteral("1");
    for (int id : fieldIDs) idList += QLatin1Char(',') + QString::number(id);
    {
        auto st = db.DBMain.Prepare(
            QStringLiteral(
                "SELECT B.PlotObservationID, B.FieldID, Fields.Description, Fields.DataTypeID, "
                "B.ValueString, B.ValueInteger, B.LookupDataID, B.ValueFloat, Lookupdata.Code "
                "FROM PlotObservationHeaderData B "
                "INNER JOIN mem._plotobservations ON mem._plotobservations.id = B.PlotObservationID "
                "INNER JOIN Fields ON Fields.ID = B.FieldID "
                "LEFT JOIN Lookupdata ON Lookupdata.ID = B.LookupDataID "
                "WHERE B.Deleted ISNULL AND B.FieldID IN (%1) "
                "ORDER BY B.PlotObservationID, B.FieldID")
                .arg(idList));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const auto column = columnOf.constFind(st->Column_Int64(0));
            const int fieldID = st->Column_Int(1);
            // A plot observation can have header values but no column, for example when it has no
            // species records; its values are left out.
            if (column == columnOf.constEnd() || fieldID == 1) continue;
            auto row = rowOfField.constFind(fieldID);
            // The row is made when the first value of a field turns up, so a chosen field without
            // any value in the exported plot observations gets no row. All cells start empty,
            // which leaves a blank wherever a plot observation lacks the field.
            if (row == rowOfField.constEnd()) {
                QStringList cellsOfRow(cells, QString());
                cellsOfRow[0] = (fieldID == localTypeID ? QStringLiteral("* ") : QString()) +
                                IteratioClean(st->Column_Str(2));
                fieldRows << cellsOfRow;
                row = rowOfField.insert(fieldID, static_cast<int>(fieldRows.size()) - 1);
            }
            QString value;
            switch (st->Column_Int(3)) {
            case 0:
                value = st->Column_Str(4);
                break;
            case 1:
                // For a lookup value the code of the entry is written; without a code, the stored
                // integer is used.
                value = !st->Column_IsNull(8) && !st->Column_Str(8).isEmpty()
                            ? st->Column_Str(8)
                            : st->Column_Str(5);
                break;
            case 2:
                if (!st->Column_IsNull(7)) value = QString::number(st->Column_Double(7), 'g', 15);
                break;
            case 3: {
                // A date is a Julian day in ValueFloat or, if that is null, in ValueInteger. When
                // both are null, or the day isn't finite or gives no valid date, the cell stays
                // blank.
                const int column3 = st->Column_IsNull(7) ? 5 : 7;
                if (!st->Column_IsNull(column3)) {
                    const double day = st->Column_Double(column3);
                    const QDate date =
                        std::isfinite(day) ? QDateFromDateTime(JulianDayToDate(day)) : QDate();
                    if (date.isValid()) value = date.toString(QStringLiteral("yyyy/MM/dd"));
                }
                break;
            }
            default:
                break;
            }
            fieldRows[*row][*column] = IteratioClean(value);
        }
    }

    // Species: consecutive rows of one name in one plot observation are one taxon.
    struct TTaxon {
        QString Name;
        QString ValidID;
        QString Vernacular;
        // One class per exported plot observation, in column order; 0 means that the taxon doesn't
        // occur there and is written as an empty cell.
        std::vector<int> Classes;
    };
    std::vector<TTaxon> taxa;
    QHash<QString, int> taxonOf;
    {
        auto st = db.DBMain.Prepare(QStringLiteral(
            "SELECT SpeciesObservations.PlotObservationID, Taxa.ScientificName, "
            "Taxa.VernacularName, Taxa.KS2ValidID, CoverCodes.Percentage_mean "
            "FROM SpeciesObservations "
            "INNER JOIN mem._plotobservations "
            "ON mem._plotobservations.id = SpeciesObservations.PlotObservationID "
            "INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID "
            "INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID "
            "INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID "
            "WHERE PlotObservations.Deleted ISNULL AND SpeciesObservations.Deleted ISNULL "
            "ORDER BY SpeciesObservations.PlotObservationID, Taxa.ScientificName"));
        bool any = false;
        qint64 plotObs = 0;
        QString name;
        QString validID;
        QString vernacular;
        double cover = 0;
        int k = 0;
        // Closes the current run of equal names: adds the taxon when its name is new and enters
        // the class of the combined cover. The valid id and vernacular name are kept from the
        // first run stored under a name; later runs only add classes.
        auto store = [&] {
            auto it = taxonOf.constFind(name);
            if (it == taxonOf.constEnd()) {
                taxa.push_back({name, validID, vernacular, std::vector<int>(exported, 0)});
                it = taxonOf.insert(name, static_cast<int>(taxa.size()) - 1);
            }
            // The class is taken from the combined cover of the whole run, not from single
            // records, and a negative index means that the percentage fits no class.
            const int index = GeneralFunctions::CoverClassIndex(cover);
            if (index < 0)
                throw std::runtime_error(
                    QStringLiteral("Invalid cover percentage %1 of %2 in plot observation %3")
                        .arg(QString::number(cover), name, QString::number(plotObs))
                        .toStdString());
            // Table columns count from 2 and classes from 0, so the plot observation in column 5
            // has its class at index 3.
            const auto column = columnOf.constFind(plotObs);
            if (column != columnOf.constEnd())
                taxa[static_cast<size_t>(*it)].Classes[static_cast<size_t>(*column - 2)] = index;
        };
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 id = st->Column_Int64(0);
            QString rowName = IteratioClean(st->Column_Str(1));
            rowName.replace(QLatin1Char(','), QLatin1Char(';'));
            const double p = st->Column_Double(4);
            // Repeated records of a taxon stand next to each other thanks to the sort order of the
            // query. The cleaned names are compared, so names that differ only in characters
            // replaced above also merge.
            if (any && id == plotObs && rowName == name) {
                cover = GeneralFunctions::CombineCover(cover, p);
            } else {
                // The finished run has to be stored before the variables below take over the new
                // row, because store reads them.
                if (any) store();
                if (!any || id != plotObs) {
                    ++k;
                    if (progress) progress(static_cast<int>(k * 100.0 / selectionSize));
                }
                any = true;
                plotObs = id;
                name = rowName;
                cover = p;
            }
            // Set after the call to store, which still needs the values of the run before. Within
            // a run the last record's values remain.
            validID = st->Column_Str(3);
            vernacular = IteratioClean(st->Column_Str(2));
        }
        // No later row closes the last run, so it is stored here; an empty result stores nothing.
        if (any) store();
    }

    // The file
    dbf::TextCodec codec(dbf::SystemAnsiCodePage());
    TExportFiles files;
    const int out = files.Open(fileName);
    auto line = [&](const QString& text) { files.Write(out, codec.Encode(text) + "\r\n"); };
    line(plotObsRow.join(IteratioTab));
    for (const QStringList& row : fieldRows) line(row.join(IteratioTab));
    QStringList last(exported + 4, QString());
    // This row separates the header block from the taxa. Its other cells are empty, and it is as
    // wide as a taxon row: 6 exported plot observations give 10 cells.
    last[0] = QStringLiteral("_ITERATIO2_");
    line(last.join(IteratioTab));
    for (const TTaxon& taxon : taxa) {
        QString text = taxon.Name + IteratioTab + IteratioTab;
        // Each class is followed by a tab even when it is blank, so the valid id always lands in
        // the cell after the last plot observation.
        for (int c : taxon.Classes) {
            if (c > 0) text += QString::number(c);
            text += IteratioTab;
        }
        text += taxon.ValidID + IteratioTab + taxon.Vernacular;
        line(text);
    }
    files.Commit();
}

}  // namespace iteratio
