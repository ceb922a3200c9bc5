// The vegetation-map layers of a mapping project: their registration with the frame's dataset
// and their reopening when the dataset's map is shown.

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <memory>

#include "AddMappingFileForm.h"
#include "MapFrame.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "platform/gis/VectorLayer.h"

namespace {

// What a registration keeps of a layer: the folder (with a trailing "/") and the file name of
// a plain file; the file and the layer's name for a layer of a file that holds several.
std::pair<QString, QString> RegistrationOf(const gis::Layer& layer)
{
    const QFileInfo file(layer.Path());
    if (file.fileName().compare(layer.Name(), Qt::CaseInsensitive) == 0)
        return {QDir::cleanPath(file.absolutePath()) + QLatin1Char('/'), file.fileName()};
    return {file.absoluteFilePath(), layer.Name()};
}

}  // namespace

bool TframeMap::RegisterLayer(gis::Layer& layer, bool ask)
{
    const auto [geoDatabase, name] = RegistrationOf(layer);
    const int type = FMainWindow.Db().GetMappingType(FDatasetID, name);
    if (!ask && type >= 0) return false;
    TformAddMappingFile form(FMainWindow, this);
    form.SetDatasetID(FDatasetID);
    form.edtGeodatabase->setText(geoDatabase);
    form.edtLayer->setText(name);
    form.SetMappingType(type);
    return form.exec() == QDialog::Accepted;
}

void TframeMap::DeleteLayerRegistration(gis::Layer& layer)
{
    FMainWindow.Db().DeleteMappingFile(FDatasetID, RegistrationOf(layer).second);
}

void TframeMap::GetMappingFiles()
{
    TOwnedList<TMappingFile> files;
    FMainWindow.Db().GetMappingFiles(FDatasetID, files);
    if (files.empty()) return;
    // A mapping project file beside the data brings the layers with their styles.
    for (const auto& file : files) {
        const QFileInfo container(file->GeoDatabase);
        const QString folder = container.isFile() ? container.absolutePath() : file->GeoDatabase;
        const QString project = QDir(folder).filePath(QStringLiteral("kartering.ttkgp"));
        if (folder.isEmpty() || !QFileInfo(project).isFile()) continue;
        try {
            OpenProject(project);
        } catch (const std::exception& e) {
            // The registered files are opened instead.
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
            continue;
        }
        if (!GIS->IsEmpty()) return;
    }
    for (const auto& file : files) {
        const QFileInfo container(file->GeoDatabase);
        // Registered files that are gone are skipped.
        if (container.isFile()) {
            if (GIS->Get(file->Layer)) continue;
            try {
                gis::Layer* added = GIS->Add(gis::VectorLayer::Open(file->GeoDatabase, file->Layer));
                if (GIS->Epsg() <= 0 && added->Epsg() > 0) GIS->SetEpsg(added->Epsg());
            } catch (const gis::Error&) {
            }
            continue;
        }
        const QString path = QDir(file->GeoDatabase).filePath(file->Layer);
        if (QFileInfo::exists(path)) AddLayer(path, false);
    }
    GIS->FullExtent();
    GIS_ControlLegend->Refresh();
}
