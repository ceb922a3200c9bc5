// The plot-count map of countries of the database overview: the country polygons of a base
// map coloured by the number of plot observations per country or by their density.

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "MapFrame.h"
#include "core/MainWindowServices.h"
#include "maps/CountryMap.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/VectorLayer.h"

namespace {

const QString CountsLayer = QStringLiteral("Total # of plot obs/country");
const QString DensityLayer = QStringLiteral("# of plot obs/100 km\u00b2");

}  // namespace

// Joins country records to polygons by the first two characters of the code field, writes count
// and density as layer fields, then colours the shapes through one legend section per class. Both
// fields are filled whichever map is asked for; _densityMap picks only the name, the classes and
// the field they test.
void TframeMap::ShowMetadataMap(const TOwnedList<TCountry>& _countries, bool _densityMap)
{
    // Both names go, so that switching between counts and density replaces the earlier map, and
    // before the IsEmpty test below, which would otherwise still see that map.
    RemoveLayer(CountsLayer);
    RemoveLayer(DensityLayer);
    const bool sPlot = FMainWindow.IssPlotDb();
    const QString relative = sPlot ? QStringLiteral("world/World_Countries.shp")
                                   : QStringLiteral("countries.shp");
    const QString codeField = sPlot ? QStringLiteral("ISO2") : QStringLiteral("CODE");
    const QDir maps(FMainWindow.GetFolder(ftMaps));
    QString file = maps.filePath(relative);
    // For example, countries.shp is tried first, then europe/countries.shp; the second path goes
    // to Open without a check.
    if (!QFileInfo::exists(file)) file = maps.filePath(QStringLiteral("europe/") + relative);
    std::unique_ptr<gis::VectorLayer> layer = gis::VectorLayer::Open(file);
    layer->SetName(_densityMap ? DensityLayer : CountsLayer);
    layer->Style().AreaColor = QColor(255, 255, 255);
    layer->AddField(QStringLiteral("count"), gis::FieldType::Integer, 8, 0);
    layer->AddField(QStringLiteral("density"), gis::FieldType::Real, 10, 2);

    // Areas on the ellipsoid, whatever the file's system: square degrees are no area.
    const int code = layer->FieldIndex(codeField);
    // A country may have several polygons, so this pass over all shapes must end before any
    // density is computed from Area.
    for (int i = 0; i < layer->ShapeCount(); ++i)
        CountryMap::AddCountryArea(_countries, layer->Value(i, code).toString().left(2),
                                   CountryMap::GeodesicArea(layer->ShapeGeometry(i), layer->Epsg()));
    for (int i = 0; i < layer->ShapeCount(); ++i) {
        const TCountry* country =
            CountryMap::FindCountry(_countries, layer->Value(i, code).toString().left(2));
        // Shapes without a record or a positive area get no values, which also keeps a zero area
        // out of the density.
        if (!country || country->Area <= 0) continue;
        layer->SetValue(i, QStringLiteral("count"), qlonglong(country->Count));
        layer->SetValue(i, QStringLiteral("density"), CountryMap::Density(*country));
    }

    const auto& classes =
        _densityMap ? CountryMap::DensityClasses(sPlot) : CountryMap::CountClasses();
    const int valueField = layer->FieldIndex(_densityMap ? QStringLiteral("density") : QStringLiteral("count"));
    for (const CountryMap::Class& c : classes) {
        gis::LayerSection section;
        section.Legend = c.Legend;
        section.Style = layer->Style();
        section.Style.AreaColor = c.Colour;
        // The class is captured by value because the section outlives this loop; a null value
        // matches no class.
        section.Matches = [c, valueField](const gis::VectorLayer& l, int shape) {
            const QVariant v = l.Value(shape, valueField);
            return !v.isNull() && c.Holds(v.toDouble());
        };
        layer->Sections().push_back(std::move(section));
    }
    // The system is read from the layer here because the move below leaves the pointer empty.
    if (GIS->IsEmpty() && layer->Epsg() > 0) GIS->SetEpsg(layer->Epsg());
    gis::Layer* added = GIS->Add(std::move(layer));
    GIS_ControlLegend->Refresh();
    GIS_ControlLegend->SetSelectedLayer(added);
    GIS->FullExtent();
}
