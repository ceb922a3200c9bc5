// Map project files in the frame: opening one replaces the map's layers; a mapping project's
// layer set is kept as "kartering.ttkgp" beside its data, replaced only after asking.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <stdexcept>

#include "MapFrame.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "maps/MapProject.h"
#include "maps/WebTileService.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/VectorLayer.h"

namespace {

// Translates between the layers on the canvas and the entries of a project file.
// SaveMappingProject has EntryOf describe each layer and writes the entries, the map's system and
// the visible extent; OpenProject reads such a file, empties the map and reopens the entries in
// their stored order. The kind set by EntryOf decides which reader OpenProject uses.
// GetMappingFiles looks for this same file name beside registered data, so the two must stay
// equal.
const QString MappingProjectFile = QStringLiteral("kartering.ttkgp");

// The project entry of a layer; false for a layer made in memory, which no file holds.
bool EntryOf(gis::Layer& layer, maps::ProjectLayer& entry)
{
    if (layer.Path().isEmpty()) return false;
    entry.Name = layer.Name();
    entry.Path = layer.Path();
    entry.Epsg = layer.Epsg();
    entry.Active = layer.Active();
    entry.MinScale = layer.MinScale();
    entry.MaxScale = layer.MaxScale();
    // Source stays empty when the layer bears its file's name, as roads.shp in roads.shp. A layer
    // "areas" in data.gpkg gets the source "areas", which OpenProject needs to find it in the file
    // again.
    if (auto* vector = dynamic_cast<gis::VectorLayer*>(&layer)) {
        entry.Kind = maps::ProjectLayerKind::Vector;
        entry.Style = vector->Style();
        // A layer of a file that holds several is named after its layer in that file.
        if (QFileInfo(layer.Path()).fileName().compare(layer.Name(), Qt::CaseInsensitive) != 0)
            entry.Source = layer.Name();
        return true;
    }
    auto* raster = dynamic_cast<gis::RasterLayer*>(&layer);
    // The entry is partly filled by now, so a caller must drop it when the result is false.
    if (!raster) return false;
    entry.Kind = raster->IsService() ? maps::ProjectLayerKind::Service : maps::ProjectLayerKind::Raster;
    return true;
}

}  // namespace

void TframeMap::OpenProject(const QString& fileName)
{
    // Reading comes before the lock and DeleteAll, so a project file that cannot be read throws
    // while the map still has its layers.
    const maps::MapProject project = maps::ReadMapProject(fileName);
    GIS->Lock();
    try {
        GIS->DeleteAll();
        if (project.Epsg > 0) GIS->SetEpsg(project.Epsg);
        QStringList skipped;
        for (const maps::ProjectLayer& entry : project.Layers) {
            std::unique_ptr<gis::Layer> layer;
            // A layer that fails to open does not end the loading: its reason is kept and shown in
            // the status line after the others are in place.
            try {
                switch (entry.Kind) {
                case maps::ProjectLayerKind::Vector: {
                    // Files that are gone, and devices, are skipped.
                    if (!QFileInfo(entry.Path).isFile() && !QFileInfo(entry.Path).isDir()) continue;
                    auto vector = entry.Source.isEmpty()
                                      ? gis::VectorLayer::Open(entry.Path)
                                      : gis::VectorLayer::Open(entry.Path, entry.Source);
                    vector->Style() = entry.Style;
                    layer = std::move(vector);
                    break;
                }
                case maps::ProjectLayerKind::Raster: {
                    // This continue acts on the loop over the entries, not on the switch; a
                    // missing file is passed over without a message, unlike one that fails to
                    // open.
                    if (!QFileInfo(entry.Path).isFile()) continue;
                    auto raster = gis::RasterLayer::Open(entry.Path);
                    // The project entry holds no raster colours, so they are worked out again from
                    // the values.
                    ColourRaster(*raster);
                    layer = std::move(raster);
                    break;
                }
                case maps::ProjectLayerKind::Service:
                    if (!FMainWindow.ConnectedToInternet()) continue;
                    layer = maps::OpenWebTileLayer(entry.Name, entry.Path);
                    break;
                }
            } catch (const std::exception& e) {
                skipped << QString::fromUtf8(e.what());
                continue;
            }
            // The stored name replaces the one given on opening, since the frame finds its layers
            // by name.
            if (!entry.Name.isEmpty()) layer->SetName(entry.Name);
            // The system found in the data wins; the stored one only fills a gap.
            if (layer->Epsg() == 0 && entry.Epsg > 0) layer->SetEpsg(entry.Epsg);
            layer->SetActive(entry.Active);
            layer->SetScaleRange(entry.MinScale, entry.MaxScale);
            if (GIS->Epsg() <= 0 && layer->Epsg() > 0) GIS->SetEpsg(layer->Epsg());
            GIS->Add(std::move(layer));
        }
        // The extent is set after the layers are added, because FullExtent depends on them.
        if (project.Extent)
            GIS->SetVisibleExtent(*project.Extent);
        else
            GIS->FullExtent();
        for (const QString& reason : skipped) FMainWindow.StatusMessage(reason);
    } catch (...) {
        GIS->Unlock();
        throw;
    }
    GIS->Unlock();
    GIS_ControlLegend->Refresh();
    // The highest index is the topmost layer, as LoadPixelMap puts rasters beneath the others at
    // index 0.
    if (!GIS->IsEmpty())
        GIS_ControlLegend->SetSelectedLayer(GIS->LayerAt(GIS->LayerCount() - 1));
}

void TframeMap::SaveMappingProject()
{
    maps::MapProject project;
    project.Epsg = GIS->Epsg();
    project.Extent = GIS->VisibleExtent();
    QString folder;
    for (int i = 0; i < GIS->LayerCount(); ++i) {
        maps::ProjectLayer entry;
        if (!EntryOf(*GIS->LayerAt(i), entry)) continue;
        // The project lies beside the data of the first layer read from a file.
        if (folder.isEmpty() && entry.Kind != maps::ProjectLayerKind::Service)
            folder = QFileInfo(entry.Path).absolutePath();
        project.Layers.push_back(std::move(entry));
    }
    // Without a layer read from a file there is no place for the project, so a map of web services
    // alone is not saved.
    if (folder.isEmpty()) return;
    const QString fileName = QDir(folder).filePath(MappingProjectFile);
    const QByteArray text = maps::WriteMapProject(project, folder);
    QFile existing(fileName);
    if (existing.exists()) {
        // An unchanged project is left as it is, without a question. One byte more than the new
        // text is read so that a longer file with the same beginning counts as different: for a
        // text of 500 bytes, a file of 620 yields 501.
        if (existing.open(QIODevice::ReadOnly) && existing.read(text.size() + 1) == text) return;
        // On Windows a file that is still open can block its own replacement below.
        existing.close();
        if (!GeneralFunctions::AskYesNo(
                QStringLiteral("The map project file %1 exists already. Do you want to replace it?")
                    .arg(QDir::toNativeSeparators(fileName))))
            return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier project whole.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw std::runtime_error(QStringLiteral("The map project file %1 cannot be written: %2")
                                     .arg(QDir::toNativeSeparators(fileName), out.errorString())
                                     .toStdString());
}
