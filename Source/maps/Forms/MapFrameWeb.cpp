// The web tile layers of the Dutch scope: the topographic map and the aerial photographs,
// drawn beneath all other layers.

#include <memory>

#include "MapFrame.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "maps/WebTileService.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/RasterLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

// A setting that is blank after trimming counts as not set, and the address from the built-in
// resources is used. TframeMapOSM asks here too for its aerial photographs.
QString TframeMap::WebServiceAddress(settings::IniStore& registry, bool topography)
{
    const QString address =
        registry.ReadString(GisSection, topography ? TopografieServiceKey : LuchtfotosServiceKey)
            .trimmed();
    if (!address.isEmpty()) return address;
    return GeneralFunctions::ResourceText(topography ? QStringLiteral("WMS_TOPOGRAFIE_NL")
                                                     : QStringLiteral("WMS_LUCHTFOTOS_NL"))
        .trimmed();
}

// Kind 0 is the topographic map, any other value the aerial photographs. The layer name doubles as
// the key: when the map already has it, the call just repaints.
void TframeMap::AddWebTileLayer(int kind)
{
    if (!FMainWindow.ConnectedToInternet()) {
        GeneralFunctions::ShowError(QStringLiteral("No internet connection"));
        return;
    }
    const bool topography = kind == 0;
    const QString name = topography ? QStringLiteral("Topografie") : QStringLiteral("Luchtfoto's");
    if (!GIS->Get(name)) {
        const QString address = WebServiceAddress(FMainWindow.Registry(), topography);
        std::unique_ptr<gis::RasterLayer> layer;
        ui::Dialogs().BeginWaitCursor();
        try {
            layer = maps::OpenWebTileLayer(name, address);
        } catch (const std::exception& e) {
            // Ended on this path as well, and before the warning, so that the dialog does not open
            // under a wait cursor.
            ui::Dialogs().EndWaitCursor();
            FMainWindow.StatusMessage(QString::fromUtf8(e.what()));
            GeneralFunctions::ShowWarning(QStringLiteral("Error loading WMTS layer"));
            return;
        }
        ui::Dialogs().EndWaitCursor();
        // Must come before Add: after it the map is no longer empty and would not take over the
        // coordinate system of its first layer.
        if (GIS->IsEmpty() && layer->Epsg() > 0) GIS->SetEpsg(layer->Epsg());
        gis::Layer* added = GIS->Add(std::move(layer));
        // Beneath all other layers.
        GIS->MoveLayer(added, 0);
        // With other layers present the user's current view is kept.
        if (GIS->LayerCount() == 1) GIS->FullExtent();
        GIS_ControlLegend->Refresh();
    }
    GIS->InvalidateWholeMap();
}
