/*
 * Compares the model shapes of each selected habitat with that habitat's reported grid and returns
 * the counts as text. The workbook gives the codes, and each code leads to two layer paths. The
 * grid is converted to OGR and summed in area first, because the pass over the model shapes then
 * tests against those converted cells.
 */
#include "AnnexIValidation.h"

#include <QDir>
#include <QSet>
#include <cmath>
#include <ogr_api.h>
#include <ogr_geometry.h>

#include "platform/gis/VectorLayer.h"
#include "platform/workbook/Workbook.h"

namespace reporting {

std::vector<std::pair<QString, QString>> LoadHabitatSelection(const QString& selectionWorkbook)
{
    const workbook::Workbook book = workbook::Workbook::Load(selectionWorkbook);
    std::vector<std::pair<QString, QString>> habitats;
    if (book.SheetCount() == 0) return habitats;
    const workbook::Sheet& sheet = book.SheetAt(0);
    QSet<QString> seen;
    for (int row = 1; row < sheet.RowCount(); ++row) {
        const QString code = sheet.Text(row, 0).trimmed();
        if (code.isEmpty() || seen.contains(code)) continue;
        seen.insert(code);
        habitats.emplace_back(code, sheet.Text(row, 1).trimmed());
    }
    return habitats;
}

QStringList ValidateAnnexIMaps(const QString& selectionWorkbook, const QString& gridFolder,
                               const QString& modelFolder)
{
    QStringList lines;
    for (const auto& [code, name] : LoadHabitatSelection(selectionWorkbook)) {
        if (code == QLatin1String("1310")) continue;
        const auto grid = gis::VectorLayer::Open(
            QDir(gridFolder).filePath(QStringLiteral("Art17_2020_EU_%1.shp").arg(code)));
        const auto model = gis::VectorLayer::Open(
            QDir(QDir(modelFolder).filePath(QStringLiteral("H") + code))
                .filePath(QStringLiteral("H%1_thresholded_100m.shp").arg(code)));
        // A cell's position here equals its shape index in the grid, so the indices from
        // ShapesInExtent can address it directly.
        std::vector<std::unique_ptr<OGRGeometry, void (*)(OGRGeometry*)>> cells;
        double area = 0;
        for (int g = 0; g < grid->ShapeCount(); ++g) {
            cells.push_back(grid->ShapeGeometry(g).ToOgr());
            if (const auto* surface = dynamic_cast<const OGRSurface*>(cells.back().get()))
                area += surface->get_Area();
            else if (const auto* multi = dynamic_cast<const OGRMultiSurface*>(cells.back().get()))
                area += multi->get_Area();
        }
        QSet<QString> metCells;
        qint64 met = 0;
        qint64 modelled = 0;
        const int dn = model->FieldIndex(QStringLiteral("DN"));
        for (int m = 0; m < model->ShapeCount(); ++m) {
            bool ok = false;
            // A negative dn skips every shape, and the second line then reads 0/0.
            if (dn < 0 || model->Value(m, dn).toLongLong(&ok) != 1 || !ok) continue;
            ++modelled;
            const gis::Geometry& shape = model->ShapeGeometry(m);
            const auto ogr = shape.ToOgr();
            for (int g : grid->ShapesInExtent(shape.Extent(), 0)) {
                // The extent search only narrows the candidates; this exact test decides.
                if (!ogr->Intersects(cells[std::size_t(g)].get())) continue;
                ++met;
                const gis::Point centre = grid->ShapeGeometry(g).Centroid();
                // The truncated centre identifies a cell, so ten shapes that meet the same cell
                // raise met by 10 but add one entry here. The break below keeps met from exceeding
                // modelled.
                metCells.insert(QString::number(qint64(std::trunc(centre.X))) + QLatin1Char(';') +
                                QString::number(qint64(std::trunc(centre.Y))));
                break;
            }
        }
        // Square metres become hectares: an area of 300,000,000 gives 30000.
        lines << QStringLiteral("Art17 grid cells %1/%2")
                     .arg(metCells.size())
                     .arg(qint64(std::trunc(area / 10000)));
        lines << QStringLiteral("Thresholded cells 100m %1/%2").arg(met).arg(modelled);
    }
    return lines;
}

}  // namespace reporting
