/*
 * Draws one distribution map per species from a PostgreSQL database. The caller gets the
 * connection settings from the ini store and hands them to DrawFloraMaps, which puts the outline
 * on the canvas, queries the grid squares species by species and swaps one reused layer in and
 * out. FloraMapFileName and WriteMapPicture turn the state of the canvas into a picture file, so
 * the layer has to be in place before they run.
 */
#include "FloraMaps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "ReportingSettings.h"
#include "core/GeneralFunctions.h"
#include "maps/MyGisFunctions.h"
#include "platform/crypt/DataProtection.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"

namespace reporting {

namespace {
const QString FlorbaseLayer = QStringLiteral("florbase");
// Counted in UTF-8 bytes, because common file systems limit a name to 255 bytes, not characters.
// With "SL0012 (" and ").png" a name of 200 becomes 213, which leaves room for a suffix such as
// ".aux.xml".
constexpr int MaxNameBytes = 200;  // of the name inside a picture's file name
}  // namespace

pg::ConnectionParams ReadFloraConnection(settings::IniStore& store)
{
    pg::ConnectionParams params;
    params.Host = RequiredSetting(store, keys::FloraHost);
    params.Port = store.ReadInteger(Section, keys::FloraPort, 5432);
    params.Database = RequiredSetting(store, keys::FloraDatabase);
    params.User = RequiredSetting(store, keys::FloraUser);
    params.Password = crypto::DataProtection::ReadSecret(store, Section, keys::FloraPassword);
    params.SslMode = store.ReadString(Section, keys::FloraSslMode, QStringLiteral("verify-full"));
    return params;
}

QString FloraMapFileName(qint64 speciesNr, const QString& name)
{
    // Number 12 with the name "a/b" gives "SL0012 (a_b).png".
    QString safe = name;
    safe.remove(QLatin1Char('"'));
    for (QChar& ch : safe)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control)
            ch = QLatin1Char('_');
    while (safe.toUtf8().size() > MaxNameBytes) safe.chop(1);
    return QStringLiteral("SL") + GeneralFunctions::ZeroPad(speciesNr, 4) + QStringLiteral(" (") +
           safe + QStringLiteral(").png");
}

void WriteMapPicture(const QString& fileName, gis::MapCanvas& map, gis::Layer* layer, int width)
{
    MyGisFunctions::ExportMapImage(fileName, map, layer, quint16(width), false);
    QString base = fileName;
    // For "x.png" the base is "x", giving "x.pgw" but "x.png.prj". QFile::remove just returns
    // false for a file that does not exist, so the list may name more than the export wrote.
    if (base.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) base.chop(4);
    for (const QString& side :
         {base + QStringLiteral(".pgw"), base + QStringLiteral(".wld"),
          fileName + QStringLiteral(".prj"), base + QStringLiteral(".tab"),
          fileName + QStringLiteral(".aux.xml")})
        QFile::remove(side);
}

int DrawFloraMaps(const pg::ConnectionParams& connection, const QString& outlineLayer,
                  const QString& mapFolder, gis::MapCanvas& map,
                  const std::function<void(int percent)>& progress)
{
    pg::Connection db;
    db.Open(connection);
    auto outline = gis::VectorLayer::Open(outlineLayer);
    outline->Style().Pattern = gis::AreaPattern::Clear;
    map.Add(std::move(outline));
    // The outline pointer is empty after the move, so the layer is reached through the canvas. A
    // coordinate system already set on the canvas is kept.
    if (map.Epsg() == 0 && map.LayerAt(0)->Epsg() > 0) map.SetEpsg(map.LayerAt(0)->Epsg());
    QDir().mkpath(mapFolder);

    const pg::Result species = db.Query(QStringLiteral(
        "SELECT species_nr, nednaam, wetnaam FROM soortenlijst WHERE species_nr < 10000"));
    int written = 0;
    for (qsizetype i = 0; i < species.Rows.size(); ++i) {
        const QVariantList& row = species.Rows[i];
        bool ok = false;
        // A null or non-numeric number converts to not ok, and its row is skipped.
        const qint64 number = row.value(0).toString().toLongLong(&ok);
        if (!ok) continue;
        QString name = row.value(1).toString();
        if (name.trimmed().isEmpty()) name = row.value(2).toString();
        name.remove(QLatin1Char('"'));
        const pg::Result squares = db.Query(
            QStringLiteral("SELECT x, y FROM florbase_2011 WHERE species_nr = $1"), {number});
        // Reported before the test for squares, so species without a map count too: three species
        // give 33, 66 and 100.
        if (progress) progress(int((i + 1) * 100 / species.Rows.size()));
        if (squares.Rows.isEmpty()) continue;

        map.Delete(FlorbaseLayer);
        auto layer = std::make_unique<gis::VectorLayer>(FlorbaseLayer);
        layer->SetEpsg(map.LayerAt(0)->Epsg());
        layer->Style().AreaColor = QColor(0x8F, 0xB3, 0x0C);
        layer->Style().OutlineColor = QColor(0x8F, 0xB3, 0x0C);
        for (const QVariantList& square : squares.Rows) {
            // Grid numbers are kilometres and the map is in metres: 155, 463 becomes the square
            // from 155000, 463000 to 156000, 464000. The first corner is repeated to close the
            // ring.
            const double x = square.value(0).toString().toDouble() * 1000;
            const double y = square.value(1).toString().toDouble() * 1000;
            layer->AddShape(gis::Geometry(gis::GeometryType::Polygon,
                                          {{{x, y}, {x, y + 1000}, {x + 1000, y + 1000},
                                            {x + 1000, y}, {x, y}}}));
        }
        map.Add(std::move(layer));
        WriteMapPicture(QDir(mapFolder).filePath(FloraMapFileName(number, name)), map,
                        map.LayerAt(0), 400);
        ++written;
    }
    // Takes the last species off the canvas again; the outline stays.
    map.Delete(FlorbaseLayer);
    return written;
}

}  // namespace reporting
