/*
 * Builds the XML package of a vegetation mapping by filling text templates and appending them to
 * one file. WriteXml steers the run: it loads the type tables, then writes header, schemas, plot
 * observations, mapped shapes and translations in the order of the document. Dara runs take types
 * and covers from a workbook and the map's attribute columns, other runs from the mapping
 * database, and many methods branch on this. Type tables, taxa and a running id are shared
 * members, so loading has to come before exporting. Most doubtful data is reported through the log
 * while the export goes on; missing maps, failed loading and write errors end it.
 */
#include "VudaPackage.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <set>
#include <stdexcept>

#include "VudaPackageText.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HttpResponseModule.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/workbook/Reader.h"

using vudapackage::TTemplateValues;

namespace {

const QString VudaSection = QStringLiteral("VUDA");
// Answers of the catalogue above this size are refused.
constexpr qsizetype MaxCatalogueBytes = 64 * 1024 * 1024;

// Paths such as "codes/scales/tansley" are joined straight onto these addresses, so exactly this
// closing slash has to be there.
QString WithSlash(QString url)
{
    url = url.trimmed();
    if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    return url;
}

// Fetches an address and insists on a JSON array. Anything else throws, so callers need a try
// block or must pass the exception on.
QJsonArray FetchArray(const QString& url)
{
    TModHttpResponse http;
    const QString text = http.GetResponseString(url);
    // Tested before parsing, so that an oversized answer is not also built up as a document.
    if (text.size() > MaxCatalogueBytes) throw std::runtime_error("Answer too large");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw std::runtime_error("Answer is not a JSON array");
    return doc.array();
}

// Gives the member as text whether the server sends it quoted or as a number. A null gives an
// empty text, while an absent member, a boolean or a nested value throws.
QString MemberText(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isString()) return value.toString();
    // With 15 significant digits a code such as 12345678 stays "12345678"; the default of 6 would
    // turn it into "1.23457e+07".
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
    if (value.isNull()) return {};
    throw std::runtime_error(("Missing member " + name).toStdString());
}

// "yyyy-mm-dd" of a stored date text (an Access date "yyyy-mm-dd hh:mm:ss" or a date alone);
// empty when the text is no date.
QString VudaDateText(const QString& stored)
{
    // Cutting to 10 characters drops a time of day: "2019-05-12 00:00:00" gives "2019-05-12". A
    // text in another order, such as "12-05-2019", gives an empty result.
    const QDate date = QDate::fromString(stored.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The letter is matched against locatietype in the mapping database and also becomes part of the
// written identification, as in "ElmID-v12".
QString KindLetter(int kind)
{
    return kind == 1 ? QStringLiteral("l") : QStringLiteral("v");
}

}  // namespace

// The address can be set in the settings store; the fixed one serves when the entry is absent.
QString NdffCodeListBase(settings::IniStore& registry)
{
    return WithSlash(registry.ReadString(VudaSection, QStringLiteral("NdffCodeListBase"),
                                         QStringLiteral("https://codes.ndff.nl/")));
}

QString MakerCodeListBase(settings::IniStore& registry)
{
    return WithSlash(registry.ReadString(VudaSection, QStringLiteral("MakerCodeListBase"),
                                         GeneralFunctions::ServerBaseUrlFixed() +
                                             QStringLiteral("codes/")));
}

// Returns pairs with the description first and the code second. Errors are not caught here but
// reach the caller as exceptions.
QList<QPair<QString, QString>> FetchSourceHolders()
{
    const QJsonArray array =
        FetchArray(GeneralFunctions::ServerBaseUrlFixed() +
                   QStringLiteral("reridure/.net/GetCVDUris.aspx?table=bronhouders&format=json"));
    QList<QPair<QString, QString>> holders;
    for (const QJsonValue& item : array) {
        if (!item.isObject()) throw std::runtime_error("Not an object");
        const QJsonObject object = item.toObject();
        if (!object.contains(QStringLiteral("omschrijving")) ||
            !object.contains(QStringLiteral("code")))
            throw std::runtime_error("Missing member");
        holders.append({MemberText(object, QStringLiteral("omschrijving")),
                        MemberText(object, QStringLiteral("code"))});
    }
    return holders;
}

// Reads the list of map files of the dataset once. The layer searches below use this list, so
// files added to the dataset later are not seen by this object.
TVudaPackage::TVudaPackage(TmodDb& db, int datasetID, gis::MapCanvas* viewer)
    : FDb(db), FDatasetID(datasetID), FViewer(viewer)
{
    FDb.GetMappingFiles(FDatasetID, FmappingFiles);
}

TVudaPackage::~TVudaPackage() = default;

// Passes a line to the log callback if one is set. The texts start with a severity word and a tab,
// which separates the two for the reader of the log.
void TVudaPackage::Log(const QString& text)
{
    if (AddLog) AddLog(text);
}

void TVudaPackage::Progress(const QString& text)
{
    if (SetProgressText) SetProgressText(text);
}

// Writes a fragment as UTF-8 and flushes at once, so that a full disk shows up at this fragment.
// FXmlFile must point to an open file, which holds only while WriteXml runs.
void TVudaPackage::Append(const QString& fragment)
{
    const QByteArray bytes = fragment.toUtf8();
    if (FXmlFile->write(bytes) != bytes.size() || !FXmlFile->flush())
        throw std::runtime_error(
            QStringLiteral("Unable to write %1: %2")
                .arg(FXmlFile->fileName(), FXmlFile->errorString())
                .toStdString());
}

// ------------------------------------------------------------------------------- sources

void TVudaPackage::LoadTaxa()
{
    // WriteXml does not call this method, and with an empty table each species is logged and left
    // out. It therefore has to run before the export.
    FTaxa.clear();
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "SELECT DISTINCT ks2speciesid, scientificname, uri FROM taxa WHERE issynonym=0 AND uri "
        "NOTNULL AND uri <> '' ORDER BY uri DESC"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int nr = st->Column_Int(0);
        // The order by descending uri makes the first row of a number the one with the highest
        // uri; later rows of the same number are passed over.
        if (FTaxa.count(nr)) continue;
        FTaxa[nr] = vudapackage::TTaxon{st->Column_Str(1), st->Column_Str(2)};
    }
}

// Turns the exception of a failed open into a message on screen and a false result, which WriteXml
// passes on as an abandoned run.
bool TVudaPackage::OpenMappingDatabase()
{
    try {
        FMappingDb.Open(FRun.MappingDatabase);
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromStdString(e.what()));
        return false;
    }
}

void TVudaPackage::LoadTansleyCodes()
{
    auto st = FMappingDb.Query(QStringLiteral("SELECT code, num_bedek FROM bedekkingsoort"));
    // Each entry is kept as "code=percentage" text, which TansleyPercentage splits again at the
    // first equals sign.
    while (st->Step() == TDISQLite3Statement::StepRow)
        FTansleyCodes << st->Column_Str(0) + QLatin1Char('=') + st->Column_Str(1);
}

// Looks a code up in the list from the mapping database, ignoring letter case: with a line "a=10"
// the code "A" gives "10". An empty code gives "-1" silently, an unknown one gives "-1" with a log
// entry, where context tells which kind of record held it.
QString TVudaPackage::TansleyPercentage(const QString& code, const QString& context)
{
    if (code.isEmpty()) return QStringLiteral("-1");
    for (const QString& line : FTansleyCodes) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(code, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    Log(QStringLiteral("Fout\tOnbekende Tansleycode (%1): '%2'").arg(context, code));
    return QStringLiteral("-1");
}

// Lower-cases the caller's text in place, because the stored addresses are compared in lower case
// and the caller can go on with the same spelling. The lookup goes to the cover codes of the main
// database, not to the list of the mapping database.
bool TVudaPackage::TansleyCodeKnown(QString& code)
{
    code = code.toLower();
    auto st = FDb.DBMain.Prepare(QStringLiteral("SELECT count(*) FROM covercodes WHERE uri = ?"));
    st->Bind_Str(1, NdffBase + QStringLiteral("codes/abundance/cover/tansley/") + code);
    st->Step();
    return st->Column_Int(0) > 0;
}

// Fills the national types from the server first and the local types second. The order matters
// because LoadDaraTable checks its codes against the national table. False means that the user has
// already been told.
bool TVudaPackage::LoadClassifications()
{
    Progress(QStringLiteral("Ophalen classificaties..."));
    try {
        const QJsonArray array = FetchArray(
            GeneralFunctions::ServerBaseUrl() +
            QStringLiteral("reridure/.net/GetCVDUris.aspx?table=syntaxa&format=json"));
        for (const QJsonValue& item : array) {
            if (!item.isObject()) throw std::runtime_error("Not an object");
            const QJsonObject object = item.toObject();
            const QString uri = MemberText(object, QStringLiteral("uri"));
            // The answer holds several classifications; the ones whose address does not contain
            // the chosen name are skipped.
            if (!uri.contains(FRun.Classification)) continue;
            TSyntaxon s;
            s.Code = MemberText(object, QStringLiteral("syntaxoncode")).trimmed();
            s.NedNaam = MemberText(object, QStringLiteral("nednaam"));
            s.Wetnaam = MemberText(object, QStringLiteral("wetnaam"));
            s.Uri = uri;
            s.Schema = uri;
            // The scheme is the address without its last code: ".../syntaxa/abc/05A1" with code
            // "05A1" leaves ".../syntaxa/abc".
            const qsizetype at = uri.indexOf(QLatin1Char('/') + s.Code);
            if (at >= 0) s.Schema.remove(at, s.Code.size() + 1);
            // A repeated code would silently replace the first one, so it counts as a failed load.
            if (FLandelijkeTypen.count(s.Code))
                throw std::runtime_error("Duplicate code " + s.Code.toStdString());
            FLandelijkeTypen[s.Code] = s;
        }
    } catch (const std::exception&) {
        // Whatever went wrong above, from the network to a malformed answer, leads to this one
        // message.
        GeneralFunctions::ShowError(
            QStringLiteral("Ophalen classificaties van de Quillmere-server is mislukt"));
        Progress(QString());
        return false;
    }
    try {
        if (!Dara()) {
            auto st = FMappingDb.Query(QStringLiteral(
                "SELECT A.code, A.gemeenschap, A.vorm, B.code, B.LandTypeNed, C.code, "
                "C.LandTypeNed FROM (vegetatietype AS A LEFT JOIN sbbtype AS B ON A.sbbtype = "
                "B.cata_id) LEFT JOIN sbbtype AS C ON A.sbbtype2 = C.cata_id"));
            while (st->Step() == TDISQLite3Statement::StepRow) {
                const QString key = st->Column_Str(0);
                // The code is the key for each later lookup of a local type, so a second row with
                // the same code ends the run.
                if (FLokaleTypen.count(key))
                    throw std::runtime_error(
                        QStringLiteral("Lokaal vegetatietype '%1' komt dubbel voor")
                            .arg(key)
                            .toStdString());
                TLokaalType t;
                t.LokaalTypeOrig = key;
                t.LokaalNaam = st->Column_Str(1);
                // Community and form are joined into one name, as in "community, form"; an empty
                // form adds no comma.
                if (!st->Column_Str(2).isEmpty()) t.LokaalNaam += ", " + st->Column_Str(2);
                // The left joins give an empty code where a local type has no national one. Such a
                // type is logged but still entered, so that shapes using it are recognised.
                if (!st->Column_Str(3).isEmpty()) {
                    t.LandelijkType1 = st->Column_Str(3);
                    t.LandelijkNaam1 = st->Column_Str(4);
                    t.LandelijkType2 = st->Column_Str(5);
                    t.LandelijkNaam2 = st->Column_Str(6);
                } else {
                    Log(QStringLiteral("Opmerking\tLokaal vegetatietype '%1' niet gekoppeld aan "
                                       "een landelijk type")
                            .arg(key));
                }
                FLokaleTypen[key] = t;
                FLokaleTypenOrder << key;
            }
            // Shapes without any type are exported as "NG", so this entry must exist. It is added
            // when the database lacks it, and its name and national type are set here in either
            // case.
            auto ng = FLokaleTypen.find(QStringLiteral("NG"));
            if (ng == FLokaleTypen.end()) {
                ng = FLokaleTypen.emplace(QStringLiteral("NG"), TLokaalType{}).first;
                ng->second.LokaalTypeOrig = QStringLiteral("NG");
                FLokaleTypenOrder << QStringLiteral("NG");
            }
            ng->second.LokaalNaam = QStringLiteral("Niet gekarteerd");
            ng->second.LandelijkType1 = QStringLiteral("NG");
        } else {
            LoadDaraTable();
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromStdString(e.what()));
        Progress(QString());
        return false;
    }
    Progress(QString());
    return true;
}

void TVudaPackage::LoadDaraTable()
{
    // Reads local types from a sheet of the workbook, with the local code in the first column, the
    // national one in the second and the name in the third. A bad code or a duplicate throws, and
    // LoadClassifications shows the message.
    auto reader = workbook::OpenReader(FRun.MappingDatabase);
    const QStringList sheets = reader->SheetNames();
    int sheet = -1;
    // The comparison is made in lower case, so the spelling in the message below also matches; the
    // loop ends at the first hit.
    for (int i = 0; i < sheets.size() && sheet < 0; ++i)
        if (sheets[i].toLower() == QLatin1String("rvvn_tbv_ks_vuda")) sheet = i;
    if (sheet < 0)
        throw std::runtime_error(
            "Tabblad 'rVvN_tbv_KS_VUDA' niet aangetroffen in de DARA-vertaaltabel");
    reader->OpenSheet(sheet);
    int row = 0;
    std::vector<workbook::Cell> cells;
    // A row can have fewer cells than the columns asked for; those count as empty.
    auto text = [&](std::size_t i) {
        return i < cells.size() ? cells[i].Display().trimmed() : QString();
    };
    while (reader->NextRow(row, cells)) {
        if (row == 0) continue;  // the header row
        const QString local = text(0);
        if (local.isEmpty()) continue;
        const QString national = vudapackage::NormaliseSyntaxonCode(text(1));
        TLokaalType t;
        t.LokaalTypeOrig = local;
        t.LokaalNaam = text(2);
        // An empty national code is allowed and leaves the type without a national counterpart. A
        // code that is filled in but unknown stops the run.
        if (const auto s = FLandelijkeTypen.find(national); s != FLandelijkeTypen.end()) {
            t.LandelijkType1 = national;
            t.LandelijkNaam1 = s->second.Wetnaam;
        } else if (!national.isEmpty()) {
            throw std::runtime_error(
                QStringLiteral("Onbekende landelijke code '%1' in de DARA-vertaaltabel")
                    .arg(national)
                    .toStdString());
        }
        // Attribute columns of the map are looked up by this normalised key, while LokaalTypeOrig
        // keeps the spelling of the workbook for the output.
        const QString key = vudapackage::NormaliseLocalCode(local, true);
        if (FLokaleTypen.count(key))
            throw std::runtime_error(
                QStringLiteral("DARA-code '%1' komt dubbel voor in de DARA-vertaaltabel")
                    .arg(key)
                    .toStdString());
        FLokaleTypen[key] = t;
        // The map sorts by key, so this list preserves the order of the sheet for
        // WriteSaltTranslations.
        FLokaleTypenOrder << key;
    }
}

// Decides between the two count schemes by looking at the values in use: as soon as one is not a
// number the answer is false. A table without rows gives true.
bool TVudaPackage::IsSbbCountScheme()
{
    auto st = FMappingDb.Query(QStringLiteral("SELECT DISTINCT aantalsklasse FROM karteringsoort"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString value = st->Column_Str(0);
        if (value != QLatin1String("0") && !GeneralFunctions::IsFloatText(value)) return false;
    }
    return true;
}

// Gives the address in front of a count class; callers append the class itself in lower case. An
// unknown class is logged and gives an empty prefix, so then just the class is written.
QString TVudaPackage::CountClassBase(const QString& code)
{
    if (code.isEmpty()) return {};
    if (const auto path = vudapackage::CountClassPath(code)) return NdffBase + *path;
    Log(QStringLiteral("Fout\tOnbekende AantalsKlasseCode '%1' aangetroffen").arg(code.left(1)));
    return {};
}

// Returns one layer with the shapes of the given kind, or null when there is none. The layer
// belongs to the viewer and must not be deleted by the caller. Several methods call this during
// one run, and the merging itself is done at the first call.
gis::VectorLayer* TVudaPackage::MergeMapLayers(TMappingType kind)
{
    if (!FViewer) return nullptr;
    // A merged layer records its kind in its name, so areas and lines are never mixed up.
    const QString mergedName = kind == mtPolygons
                                   ? MergedLayerName
                                   : QStringLiteral("%1 (%2)").arg(MergedLayerName).arg(int(kind));
    // A merged layer from an earlier call is found by its name and reused as it stands, so map
    // layers added afterwards are not in it.
    if (auto* merged = dynamic_cast<gis::VectorLayer*>(FViewer->Get(mergedName))) return merged;
    // A message appears only when the dataset has no map files whatever. If just this kind is
    // missing, null is returned silently and the caller decides whether that is an error.
    if (FmappingFiles.empty()) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Er is nog geen kaart toegevoegd aan het project"));
        return nullptr;
    }
    std::vector<gis::VectorLayer*> layers;
    for (const auto& file : FmappingFiles) {
        if (file->MappingType != kind) continue;
        if (auto* layer = dynamic_cast<gis::VectorLayer*>(FViewer->Get(file->Layer)))
            layers.push_back(layer);
    }
    if (layers.empty()) return nullptr;
    // A single layer needs no copy, so the original is returned and its name stays that of the map
    // file.
    if (layers.size() == 1) return layers.front();
    Progress(QStringLiteral("GIS-lagen worden samengevoegd..."));
    auto merged = std::make_unique<gis::VectorLayer>(mergedName);
    const gis::VectorLayer& first = *layers.front();
    // The first layer sets the fields of the result; fields that occur only in later layers are
    // not carried over.
    for (int f = 0; f < first.FieldCount(); ++f) {
        const gis::LayerField& field = first.Field(f);
        merged->AddField(field.Name, field.Type, field.Width, field.Decimals);
    }
    if (first.Epsg() > 0) merged->SetEpsg(first.Epsg());
    for (const gis::VectorLayer* layer : layers) {
        for (int s = 0; s < layer->ShapeCount(); ++s) {
            QVariantList values;
            // Values are fetched by field name and not by position, so layers may hold the same
            // fields in a different order.
            for (int f = 0; f < merged->FieldCount(); ++f)
                values << layer->Value(s, merged->Field(f).Name);
            merged->AddShape(layer->ShapeGeometry(s), values);
        }
    }
    // Ownership moves to the viewer here; the plain pointer that comes back stays valid for as
    // long as the viewer keeps the layer.
    auto* result = static_cast<gis::VectorLayer*>(FViewer->Add(std::move(merged)));
    FViewer->update();
    Progress(QString());
    return result;
}

// Finds the viewer's layer that belongs to a map file of the given kind by comparing cleaned paths
// without regard to letter case. When several match, the last one is returned.
gis::VectorLayer* TVudaPackage::FindMapLayer(TMappingType kind)
{
    if (!FViewer) return nullptr;
    gis::VectorLayer* found = nullptr;
    for (const auto& file : FmappingFiles) {
        if (file->MappingType != kind) continue;
        // For files in a folder the full path is folder plus layer name, such as "maps" and
        // "border.shp" giving "maps/border.shp".
        const QString expected = QDir::cleanPath(file->GeoDatabase + QLatin1Char('/') + file->Layer);
        for (int i = 0; i < FViewer->LayerCount(); ++i) {
            auto* layer = dynamic_cast<gis::VectorLayer*>(FViewer->LayerAt(i));
            if (!layer) continue;
            const bool samePath =
                QDir::cleanPath(layer->Path()).compare(expected, Qt::CaseInsensitive) == 0;
            // A layer of a file holding several (a GeoPackage) carries the file's path.
            const bool sameLayer =
                layer->Name() == file->Layer &&
                QDir::cleanPath(layer->Path()).compare(QDir::cleanPath(file->GeoDatabase),
                                                       Qt::CaseInsensitive) == 0;
            if (samePath || sameLayer) found = layer;
        }
    }
    return found;
}

// True when a shape lies within 10 map units of the point, so a point just outside the edge still
// counts as inside. Without a layer the answer is false.
bool TVudaPackage::InsideMappingArea(gis::VectorLayer* layer, double x, double y)
{
    if (!layer) return false;
    constexpr double buffer = 10.0;
    // The box quickly narrows the shapes down, but its corners are about 14.1 units away from the
    // point, so the exact distance is still tested.
    const gis::Extent box{x - buffer, y - buffer, x + buffer, y + buffer};
    for (const int shape : layer->ShapesInExtent(box, 0))
        if (layer->ShapeGeometry(shape).DistanceTo({x, y}) <= buffer) return true;
    return false;
}

// ------------------------------------------------------------------------------ the document

bool TVudaPackage::WriteXml(const TVudaRunSettings& settings, const QString& xmlFile)
{
    // Type tables from an earlier run are cleared first; otherwise the duplicate checks while
    // loading would reject each code the second time.
    FRun = settings;
    FLandelijkeTypen.clear();
    FLokaleTypen.clear();
    FLokaleTypenOrder.clear();
    FMappingDb.Close();
    // A Dara run leaves the mapping database closed. Methods that query it without a test of their
    // own may therefore be called only in the other branch.
    if (!Dara()) {
        if (!OpenMappingDatabase()) return false;
        LoadTansleyCodes();
    }
    // Loading is done before the file is created, so a failure here has not touched the disk.
    if (!LoadClassifications()) return false;
    const QFileInfo info(xmlFile);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error(
            QStringLiteral("Unable to create the folder %1").arg(info.absolutePath()).toStdString());
    // QSaveFile writes to a temporary file and puts it in place at commit. Any exception or early
    // return before that leaves an existing package as it was.
    QSaveFile file(xmlFile);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Unable to create %1: %2").arg(xmlFile, file.errorString()).toStdString());
    FXmlFile = &file;
    // FXmlFile points to a local variable, so this guard sets it back to null on each way out of
    // the method, exceptions included.
    struct Reset {
        QSaveFile*& File;
        ~Reset() { File = nullptr; }
    } reset{FXmlFile};
    if (!WritePackageHeader()) {
        file.cancelWriting();
        return false;
    }
    // These calls follow the order of the elements in the document, and the running id in FGMLID
    // goes on from one to the next. Moving a call changes both the structure and the ids.
    WriteSchemas();
    ExportPlotObservations();
    ExportMappedVegetation(0);
    if (!Dara()) {
        ExportMappedVegetation(1);
        WriteAdditions();
        ExportSpeciesObservations();
        WriteTypeTranslations();
    } else {
        WriteSaltTranslations();
    }
    Append(GeneralFunctions::ResourceText(QStringLiteral("CVD_FOOTER")));
    if (!file.commit())
        throw std::runtime_error(
            QStringLiteral("Unable to write %1: %2").arg(xmlFile, file.errorString()).toStdString());
    return true;
}

// Gives the first and last date of the fieldwork. Other runs ask the mapping database for them; a
// Dara run has years only and derives them from the polygon map. Both texts stay empty when
// nothing is found.
void TVudaPackage::MappingPeriod(QString& begin, QString& end)
{
    begin.clear();
    end.clear();
    if (!Dara()) {
        auto st = FMappingDb.Query(QStringLiteral("SELECT MIN(datum), MAX(datum) FROM element"));
        if (st->Step() == TDISQLite3Statement::StepRow) {
            begin = VudaDateText(st->Column_Str(0));
            end = VudaDateText(st->Column_Str(1));
        }
        // The limit of 1900 also catches an Access date of zero, which stands for 1899-12-30. Such
        // a date is only logged; the period is used as read.
        auto early = [](const QString& d) { return d.isEmpty() || d.left(4).toInt() < 1900; };
        if (early(begin) || early(end))
            Log(QStringLiteral("Fout\tEen of enkele datums ontbreken in de tabel 'Element' in de "
                               "Access-database"));
        return;
    }
    gis::VectorLayer* layer = MergeMapLayers(mtPolygons);
    if (!layer) return;
    // Starting values outside any real year, so that the first valid year replaces both.
    int first = 9999, last = -9999;
    bool any = false;
    for (int s = 0; s < layer->ShapeCount(); ++s) {
        // Shapes without an id are not exported either, so their missing year is no cause for a
        // log entry.
        if (layer->Value(s, QStringLiteral("GIS_UID")).isNull()) continue;
        bool ok = false;
        const int year = layer->Value(s, QStringLiteral("JAAR")).toString().toInt(&ok);
        if (ok && year != 0) {
            first = std::min(first, year);
            last = std::max(last, year);
            any = true;
        } else {
            Log(QStringLiteral("Fout\tEen of enkele datums ontbreken in de vlakkenkaart"));
        }
    }
    // Years are widened to whole calendar years: 2018 and 2020 give "2018-01-01" to "2020-12-31".
    if (any) {
        begin = QString::number(first) + QStringLiteral("-01-01");
        end = QString::number(last) + QStringLiteral("-12-31");
    }
}

// Needs both the polygon map and the boundary map. It returns false before anything has been
// appended, and WriteXml then cancels the file.
bool TVudaPackage::WritePackageHeader()
{
    gis::VectorLayer* area = MergeMapLayers(mtPolygons);
    if (!area) {
        GeneralFunctions::ShowError(QStringLiteral("Kaart met karteervlakken niet aangetroffen"));
        return false;
    }
    QString begin, end;
    MappingPeriod(begin, end);
    gis::VectorLayer* boundary = FindMapLayer(mtBoundary);
    if (!boundary) {
        GeneralFunctions::ShowError(QStringLiteral("Kaart met begrenzing niet aangetroffen"));
        return false;
    }
    // The boundary can consist of several shapes; their patches are strung together into one
    // geometry, and empty shapes are passed over.
    QString patches;
    for (int s = 0; s < boundary->ShapeCount(); ++s)
        if (!boundary->ShapeGeometry(s).IsEmpty())
            patches += vudapackage::AreaPatchesGml(boundary->ShapeGeometry(s));
    TTemplateValues v;
    // Plain values go in through Text. Patches go in through Markup because they are XML already
    // and their tags have to survive.
    v.Text(QStringLiteral("[BEGIN_TIJD]"), begin + QStringLiteral("T00:00:01"))
        .Text(QStringLiteral("[EIND_TIJD]"), end + QStringLiteral("T23:59:59"))
        .Text(QStringLiteral("[BRONHOUDER]"), FRun.SourceHolder)
        .Text(QStringLiteral("[GML_UID]"), QStringLiteral("id-") + vudapackage::NewLowerGuid())
        .Markup(QStringLiteral("[GEOMETRIE_VLAK]"), patches)
        .Text(QStringLiteral("[PACKAGE_INWINNER]"), FRun.DataCollector)
        .Text(QStringLiteral("[PACKAGE_NAAM]"), FRun.MappingName)
        .Text(QStringLiteral("[VEGETATIE_PACKAGE_OMSCHRIJVING]"), FRun.Description)
        .Text(QStringLiteral("[VEGETATIE_PROTOCOL]"), FRun.Protocol)
        .Text(QStringLiteral("[IDENTIFICATIE]"),
              FRun.MappingName + QLatin1Char('-') + QString::number(FRun.Version));
    Append(vudapackage::FillResource(QStringLiteral("CVD_HEADER"), v));
    return true;
}

void TVudaPackage::WriteSchemas()
{
    const QString tansley = NdffBase + QStringLiteral("codes/scales/tansley");
    // The test for a Dara run must come first: IsSbbCountScheme queries the mapping database,
    // which is closed in such a run and would throw.
    const QString count = !Dara() && IsSbbCountScheme()
                              ? NdffBase + QStringLiteral("codes/scales/sbb_count")
                              : NdffBase + QStringLiteral("codes/scales/floron_count");
    TTemplateValues v;
    v.Text(QStringLiteral("[ABUNDANTIE_VEGETATIE_SOORT]"), tansley)
        .Text(QStringLiteral("[ABUNDANTIE_WAARNEMING_SOORT]"), tansley)
        .Text(QStringLiteral("[VEGETATIE_VEGETATIE]"),
              NdffBase + QStringLiteral("codes/scales/sbb_karteer"))
        .Text(QStringLiteral("[AANTALKLASSE_WAARNEMING_SOORT]"), count)
        .Text(QStringLiteral("[AANTALSKLASSE_VEGETATIE_SOORT]"), count)
        .Text(QStringLiteral("[VEGETATIETYPE_LANDELIJK]"), FRun.Classification);
    Append(vudapackage::FillResource(QStringLiteral("CVD_SCHEMAS"), v));
}

// Reads the header data as one row per field, collects the rows of a plot observation in a record,
// and writes its element when the next id begins. Species are fetched per plot observation at that
// moment.
void TVudaPackage::ExportPlotObservations()
{
    gis::VectorLayer* area = MergeMapLayers(mtPolygons);
    if (!area) return;
    // Sorting by plot observation keeps the rows of one record together. Within it the field id
    // decides the order, and the code below relies on the X coordinate and the plot number coming
    // before the fields that use them.
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "SELECT PlotObservations.ID, PlotObservations.GUID, Fields.FieldName, "
        "PlotObservationHeaderData.ValueString, PlotObservationHeaderData.ValueInteger, "
        "PlotObservationHeaderData.ValueFloat, LookupData.Description1, LookupData.Uri FROM Plots "
        "INNER JOIN PlotObservations ON PlotObservations.PlotID = Plots.ID INNER JOIN "
        "PlotObservationHeaderData ON PlotObservationHeaderData.PlotObservationID = "
        "PlotObservations.ID INNER JOIN Fields ON PlotObservationHeaderData.FieldID = Fields.ID "
        "LEFT JOIN LookupData ON PlotObservationHeaderData.LookupDataID = LookupData.ID WHERE "
        "Plots.DatasetID = ? AND PlotObservations.Deleted ISNULL AND "
        "PlotObservationHeaderData.Deleted ISNULL ORDER BY PlotObservations.ID, Fields.ID"));
    st->Bind_Int(1, FDatasetID);

    struct Record {
        TTemplateValues Values;
        QString Covers, Heights;
        qint64 ReleveNr = 0;
        bool HasLocalType = false;
        double X = 0;
    } record;
    // Marks that no row has been read yet, so the first row does not close an empty record.
    qint64 current = -1;
    // Field names from the database are compared in upper case, so the configured names are
    // brought to the same form once.
    const QString fieldObserver = FRun.ObserverField.toUpper();
    const QString fieldLocal = FRun.LocalTypeField.toUpper();
    const QString fieldNational1 = FRun.NationalTypeField1.toUpper();
    const QString fieldNational2 = FRun.NationalTypeField2.toUpper();

    // Completes the collected values, appends the element and clears the record. It runs at each
    // change of id and once more after the last row.
    auto close = [&](qint64 plotObservationId) {
        ++FGMLID;
        TTemplateValues& v = record.Values;
        v.Text(QStringLiteral("[LOKAAL_ID]"),
               QStringLiteral("Opname-") + QString::number(record.ReleveNr))
            .Text(QStringLiteral("[GML_ID]"), QString::number(FGMLID))
            .Markup(QStringLiteral("[VEGETATIELAAGBEDEKKINGEN]"), record.Covers)
            .Markup(QStringLiteral("[VEGETATIELAAGHOOGTEN]"), record.Heights)
            .Markup(QStringLiteral("[VEGETATIE_OPNAME_SOORT]"),
                    PlotObservationSpecies(plotObservationId));
        // Reported here and not while reading, because only at the end is it certain that no row
        // supplied the type.
        if (!record.HasLocalType)
            Log(QStringLiteral("Fout\tLokaal vegetatietype ontbreekt in de opname %1")
                    .arg(record.ReleveNr));
        // What the record did not fill goes: elements whose value is missing, and the tokens
        // of a date, cover scale or location the plot observation does not have.
        for (const char* token :
             {"[EXPOSITIE]", "[INCLINATIE]", "[WAARNEMER]", "[CRYPTOGAMENGEIDENTIFICEERD]",
              "[VEGETATIETYPE_LANDELIJK1]", "[VEGETATIETYPE_LANDELIJK2]", "[GEOMETRIE]"})
            v.Markup(QString::fromLatin1(token), QString());
        for (const char* token : {"[OPPERVLAKTE]", "[OPMERKING]", "[VEGETATIETYPE_LOKAAL]",
                                  "[BEGIN_TIJD]", "[ABUNDANTIESCHAALSCHEMA]"})
            v.RemoveLine(QString::fromLatin1(token));
        Append(vudapackage::FillResource(QStringLiteral("CVD_VEGETATIEOPNAME"), v));
        // Without a new record the values and layer texts of this plot observation would run on
        // into the next.
        record = Record{};
    };

    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(0);
        if (current >= 0 && id != current) close(current);
        current = id;
        const QString field = st->Column_Str(2).toUpper();
        const QString text = st->Column_Str(3);
        // Tells a stored 0 from a missing value, which the integer alone cannot do.
        const bool hasInteger = !st->Column_IsNull(4);
        const qint64 integer = st->Column_Int64(4);
        const double real = st->Column_Double(5);
        TTemplateValues& v = record.Values;
        // The fixed field names are tested before the configured ones, so a configured field that
        // bears one of these names is handled as the fixed field.
        if (field == QLatin1String("RELEVE_NR")) {
            record.ReleveNr = integer;
        } else if (field == QLatin1String("DATE")) {
            // An absent date sets nothing, and the whole line with the token is dropped on
            // closing.
            if (!st->Column_IsNull(5)) {
                const QDateTime when = QDateTimeFromDateTime(JulianDayToDateTime(real));
                v.Text(QStringLiteral("[BEGIN_TIJD]"),
                       when.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")));
            }
        } else if (field == QLatin1String("COVERSCALE")) {
            // The address of the cover scale is preferred; its description stands in when the
            // lookup row has none.
            const QString uri = st->Column_Str(7);
            v.Text(QStringLiteral("[ABUNDANTIESCHAALSCHEMA]"), uri.isEmpty() ? st->Column_Str(6) : uri);
        } else if (field == QLatin1String("X_COORD")) {
            record.X = real;
        } else if (field == QLatin1String("Y_COORD")) {
            // The Y coordinate completes the point, so the location is checked and written at this
            // row with the X kept from before. A point outside the mapped area is logged but still
            // exported.
            if (!InsideMappingArea(area, record.X, real))
                Log(QStringLiteral("Waarschuwing\tLocatie opname %1 ligt niet binnen het "
                                   "karteringsgebied")
                        .arg(record.ReleveNr));
            TTemplateValues point;
            point.Markup(QStringLiteral("[GEOMETRIE_PUNT]"), vudapackage::PointGml(record.X, real));
            v.Markup(QStringLiteral("[GEOMETRIE]"),
                     vudapackage::FillResource(QStringLiteral("CVD_GEOMETRIEPUNTOPNAME"), point));
        } else if (field == QLatin1String("MOSS_IDENT")) {
            // A text that cannot be read as a yes or no answer gives no value, and the element is
            // left out on closing.
            if (const auto moss = vudapackage::MossIdentified(text))
                v.Markup(QStringLiteral("[CRYPTOGAMENGEIDENTIFICEERD]"),
                         QStringLiteral("<imna:cryptogamenGeidentificeerd>%1</imna:"
                                        "cryptogamenGeidentificeerd>")
                             .arg(*moss));
        } else if (field == QLatin1String("EXPOSITION")) {
            if (hasInteger)
                v.Markup(QStringLiteral("[EXPOSITIE]"),
                         QStringLiteral("<imna:expositie>%1</imna:expositie>")
                             .arg(GeneralFunctions::XmlEscape(
                                 GeneralFunctions::DegreesToCompass(QString::number(integer)))));
        } else if (field == QLatin1String("INCLINATIO")) {
            if (!text.isEmpty())
                v.Markup(QStringLiteral("[INCLINATIE]"),
                         QStringLiteral("<imna:inclinatie>%1</imna:inclinatie>")
                             .arg(GeneralFunctions::XmlEscape(text)));
        } else if (field == QLatin1String("REMARKS")) {
            if (!text.isEmpty()) v.Text(QStringLiteral("[OPMERKING]"), text);
        } else if (field == QLatin1String("SURF_AREA")) {
            if (!st->Column_IsNull(5)) v.Text(QStringLiteral("[OPPERVLAKTE]"), st->Column_Str(5));
        } else if (const QString cover = vudapackage::LayerCoverPath(field); !cover.isEmpty()) {
            // A plot observation has several layer fields, each a row of its own, so the elements
            // are strung together until the record closes.
            record.Covers += QStringLiteral(
                                 "<imna:vegetatieLaagBedekking><imna:vegetatieLaagBedekking>%1</"
                                 "imna:vegetatieLaagBedekking><imna:vegetatieLaagType>%2</"
                                 "imna:vegetatieLaagType></imna:vegetatieLaagBedekking>")
                                 .arg(QString::number(integer),
                                      GeneralFunctions::XmlEscape(MakerBase + cover));
        } else if (const QString height = vudapackage::LayerHeightPath(field); !height.isEmpty()) {
            record.Heights +=
                QStringLiteral("<imna:vegetatieLaagHoogte><imna:vegetatieLaagHoogte>%1</"
                               "imna:vegetatieLaagHoogte><imna:vegetatieLaagHoogteType>%2</"
                               "imna:vegetatieLaagHoogteType></imna:vegetatieLaagHoogte>")
                    .arg(vudapackage::LayerHeightText(field, integer, real),
                         GeneralFunctions::XmlEscape(MakerBase + height));
        } else if (!fieldObserver.isEmpty() && field == fieldObserver) {
            // The package has no element for the observer.
        } else if (!fieldLocal.isEmpty() && field == fieldLocal) {
            if (!text.isEmpty()) {
                // Normalised in the same way as the keys of the local table, as otherwise the
                // lookup would miss.
                const QString code = vudapackage::NormaliseLocalCode(text, Dara());
                const auto local = FLokaleTypen.find(code);
                if (local == FLokaleTypen.end())
                    Log(QStringLiteral("Fout\tOnbekend lokaal vegetatietype '%1' in opname %2")
                            .arg(code, QString::number(record.ReleveNr)));
                // A Dara run writes the spelling of the workbook when the type is known. In the
                // remaining cases the normalised code is written, also when it is unknown and has
                // been logged.
                v.Text(QStringLiteral("[VEGETATIETYPE_LOKAAL]"),
                       local != FLokaleTypen.end() && Dara() ? local->second.LokaalTypeOrig : code);
                record.HasLocalType = true;
            }
        } else if ((!fieldNational1.isEmpty() && field == fieldNational1) ||
                   (!fieldNational2.isEmpty() && field == fieldNational2)) {
            if (!text.isEmpty()) {
                QString uri;
                // Tried in turn are the code as entered, its alternative spelling, and finally the
                // entered text itself, which is then written instead of an address and logged.
                if (const auto s = FLandelijkeTypen.find(text); s != FLandelijkeTypen.end())
                    uri = s->second.Uri;
                else if (const auto r =
                             FLandelijkeTypen.find(vudapackage::AlternativeNationalCode(text));
                         r != FLandelijkeTypen.end())
                    uri = r->second.Uri;
                else {
                    uri = text;
                    Log(QStringLiteral("Fout\tOnbekend landelijk vegetatietype '%1' in opname %2")
                            .arg(text, QString::number(record.ReleveNr)));
                }
                v.Markup(field == fieldNational1 ? QStringLiteral("[VEGETATIETYPE_LANDELIJK1]")
                                                 : QStringLiteral("[VEGETATIETYPE_LANDELIJK2]"),
                         QStringLiteral("<imna:vegetatieTypeLandelijk><imna:vegetatieTypeLandelijk>"
                                        "%1</imna:vegetatieTypeLandelijk></"
                                        "imna:vegetatieTypeLandelijk>")
                             .arg(GeneralFunctions::XmlEscape(uri)));
            }
        }
    }
    // The last plot observation has no following row to close it. With no rows at all nothing is
    // written.
    if (current >= 0) close(current);
}

// Returns the species elements of one plot observation as one text, sorted by scientific name. A
// species without a taxon address or without a cover code address is logged and skipped; the rest
// of the plot observation still goes out.
QString TVudaPackage::PlotObservationSpecies(qint64 plotObservationId)
{
    auto st = FDb.DBMain.Prepare(QStringLiteral(
        "SELECT Taxa.KS2SpeciesID, Taxa.ScientificName, Taxa.Uri, CoverCodes.Code, "
        "CoverCodes.Uri, CoverCodes.Percentage_mean, CoverCodes.Percentage_min, "
        "CoverCodes.Percentage_max, VegetationLayers.Uri FROM SpeciesObservations INNER JOIN Taxa "
        "ON SpeciesObservations.TaxonID = Taxa.ID INNER JOIN PlotObservations ON "
        "SpeciesObservations.PlotObservationID = PlotObservations.ID INNER JOIN Plots ON "
        "PlotObservations.PlotID = Plots.ID INNER JOIN CoverCodes ON "
        "SpeciesObservations.CovercodeID = CoverCodes.ID INNER JOIN VegetationLayers ON "
        "SpeciesObservations.VegetationLayerID = VegetationLayers.ID WHERE PlotObservations.ID = "
        "? AND PlotObservations.Deleted ISNULL AND SpeciesObservations.Deleted ISNULL ORDER BY 2"));
    st->Bind_Int64(1, plotObservationId);
    QString fragments;
    const QString strataPrefix = MakerBase + QStringLiteral("strata/");
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int nr = st->Column_Int(0);
        const QString name = st->Column_Str(1);
        const auto taxon = FTaxa.find(nr);
        if (taxon == FTaxa.end() || taxon->second.Uri.isEmpty()) {
            Log(QStringLiteral("Waarschuwing\tGeen uri voor '%1' (%2). Soort niet geëxporteerd")
                    .arg(name, QString::number(nr)));
            continue;
        }
        QString stratum = st->Column_Str(8);
        // The template takes the part behind the common address, so that prefix is cut off; an
        // address from elsewhere is passed on whole.
        if (stratum.startsWith(strataPrefix)) stratum.remove(0, strataPrefix.size());
        const QString coverUri = st->Column_Str(4);
        if (coverUri.isEmpty()) {
            Log(QStringLiteral("Fout\tGeen uri voor bedekkingscode %1. Soort (%2) niet "
                               "geëxporteerd")
                    .arg(st->Column_Str(3), name));
            continue;
        }
        TTemplateValues v;
        v.Text(QStringLiteral("[ABUNDANTIE_SCHAAL_CODE]"), coverUri)
            .Text(QStringLiteral("[URI]"), taxon->second.Uri)
            .Text(QStringLiteral("[VEGETATIE_STRATUM]"), stratum);
        fragments += vudapackage::FillResource(QStringLiteral("CVD_VEGETATIEOPNAMESOORT"), v);
    }
    return fragments;
}

// --------------------------------------------------------------------------- mapped elements

void TVudaPackage::CheckSbbCoverCode(const QString& code)
{
    // Only reports. The code is written to the package whether or not it is known.
    if (!vudapackage::IsSbbCoverCode(code))
        Log(QStringLiteral("Fout\tOnbekende sbb_karteer-code '%1'").arg(code));
}

// Finds where the type columns start and logs the ones whose code is unknown. LoadElements depends
// on the column number stored here, so this must run first for each layer.
void TVudaPackage::CheckSaltColumns(gis::VectorLayer& layer)
{
    // A number beyond any column: until the WATER column has been met nothing counts as a type
    // column, and without it LoadElements reads none.
    FFirstTypeColumn = 9999;
    for (int c = 0; c < layer.FieldCount(); ++c) {
        const QString name = layer.Field(c).Name;
        if (name.compare(QLatin1String("WATER"), Qt::CaseInsensitive) == 0) FFirstTypeColumn = c;
        else if (c > FFirstTypeColumn && vudapackage::IsTypeColumn(name) &&
            !FLokaleTypen.count(vudapackage::NormaliseLocalCode(name, true)))
            Log(QStringLiteral("Fout\tOnbekende DARA-code '%1' in de GIS-attribuuttabel").arg(name));
    }
}

// Fills FElements with the types and covers per shape id, from a query or from the attribute
// columns. The table is emptied first, because areas and lines are loaded one after the other and
// could share ids.
void TVudaPackage::LoadElements(int kind, gis::VectorLayer& layer)
{
    FElements.clear();
    if (!Dara()) {
        auto st = FMappingDb.Query(GeneralFunctions::ResourceText(QStringLiteral("CVD_ELEMENTS")));
        st->Bind_Str(1, KindLetter(kind));
        while (st->Step() == TDISQLite3Statement::StepRow) {
            TElement e;
            e.BedekkingCode = st->Column_Str(1);
            e.BedekkingPercentage = st->Column_Int(2);
            // The order of these targets must match columns 3 to 15 of the query in the resource;
            // a change there needs the same change here.
            QString* texts[] = {&e.LokaalTypeCode,           &e.LokaalTypeNaam,
                                &e.Vorm,                     &e.LandTypeCode1,
                                &e.LandTypeNedNaam1,         &e.LandTypeWetNaam1,
                                &e.LandTypeCode2,            &e.LandTypeNedNaam2,
                                &e.LandTypeWetNaam2,         &e.SamengesteldeLegendaCode,
                                &e.SamengesteldeLegendaNaam, &e.VereenvoudigdeLegendaCode,
                                &e.VereenvoudigdeLegendaNaam};
            for (int i = 0; i < 13; ++i) *texts[i] = st->Column_Str(3 + i);
            // A shape can carry several types, so the rows of one id are gathered in a list.
            FElements[st->Column_Int(0)].push_back(e);
        }
        return;
    }
    CheckSaltColumns(layer);
    for (int s = 0; s < layer.ShapeCount(); ++s) {
        // A shape without a usable id ends up under 0, which the export skips.
        const int id =
            GeneralFunctions::VariantToIntDef(layer.Value(s, QStringLiteral("GIS_UID")), 0);
        // This makes an entry even when no type follows, so a shape without types has an empty
        // list.
        auto& list = FElements[id];
        for (int c = FFirstTypeColumn; c < layer.FieldCount(); ++c) {
            const QString name = layer.Field(c).Name;
            if (!vudapackage::IsTypeColumn(name)) continue;
            const double value = layer.Value(s, c).toDouble();
            const auto local = FLokaleTypen.find(vudapackage::NormaliseLocalCode(name, true));
            // A cell above zero is the cover percentage of the type its column is named after. The
            // fraction is dropped, so 12.7 becomes 12, and unknown types were already logged by
            // CheckSaltColumns.
            if (value > 0 && local != FLokaleTypen.end()) {
                TElement e;
                e.BedekkingPercentage = int(value);
                e.LokaalTypeCode = local->second.LokaalTypeOrig;
                e.LandTypeCode1 = local->second.LandelijkType1;
                list.push_back(e);
            }
        }
    }
}

// Gives the date of one element, or an empty text when it has none. It queries the mapping
// database and so is not for Dara runs.
QString TVudaPackage::ElementDate(int id)
{
    auto st = FMappingDb.Query(QStringLiteral("SELECT datum FROM element WHERE elmid=?"));
    st->Bind_Int(1, id);
    QString date;
    while (st->Step() == TDISQLite3Statement::StepRow) date = VudaDateText(st->Column_Str(0));
    return date;
}

// Returns the species mapped within one shape. The letter is part of the condition because an area
// and a line may bear the same id. Without a mapping database the result is empty, which lets a
// Dara run call it too.
QString TVudaPackage::ElementSpecies(int id, const QString& kindLetter)
{
    if (!FMappingDb.IsConnected()) return {};
    auto st = FMappingDb.Query(QStringLiteral(
        "SELECT A.soortcode, bedekking, aantalsklasse FROM karteringsoort AS A INNER JOIN element "
        "AS B ON A.locatie = B.intern_id WHERE B.elmID=? AND B.locatietype=?"));
    st->Bind_Int(1, id);
    st->Bind_Str(2, kindLetter);
    QString fragments;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int nr = st->Column_Int(0);
        const auto taxon = FTaxa.find(nr);
        if (taxon == FTaxa.end()) {
            Log(QStringLiteral("Waarschuwing\tOnbekende soortcode %1. Karteringsoort niet "
                               "geëxporteerd")
                    .arg(nr));
            continue;
        }
        if (taxon->second.Uri.isEmpty()) {
            Log(QStringLiteral("Waarschuwing\tGeen uri voor %1 (%2). Karteringsoort niet "
                               "geëxporteerd")
                    .arg(taxon->second.Naam, QString::number(nr)));
            continue;
        }
        QString code = st->Column_Str(1);
        // The call also lower-cases code, and that form goes into the address below.
        if (!TansleyCodeKnown(code)) {
            Log(QStringLiteral("Fout\tOnbekende Tansleycode '%1' aangetroffen").arg(code));
            continue;
        }
        const QString countClass = st->Column_Str(2);
        TTemplateValues v;
        v.Text(QStringLiteral("[ABUNDANTIESCHAALCODE]"),
               NdffBase + QStringLiteral("codes/abundance/cover/tansley/") + code)
            .Text(QStringLiteral("[SOORTCODE]"), taxon->second.Uri);
        // A missing count class removes the whole line, since an empty element would remain
        // otherwise.
        if (countClass.isEmpty())
            v.RemoveLine(QStringLiteral("[AANTALSKLASSECODE]"));
        else
            v.Text(QStringLiteral("[AANTALSKLASSECODE]"),
                   CountClassBase(countClass) + countClass.toLower());
        fragments += vudapackage::FillResource(QStringLiteral("CVD_SOORTKARTERING"), v);
    }
    return fragments;
}

// Lists the codes of the additions to one shape. Unlike ElementSpecies it does not test the
// connection, so it must be called with the mapping database open.
QString TVudaPackage::ElementAdditions(int id, const QString& kindLetter)
{
    auto st = FMappingDb.Query(QStringLiteral(
        "SELECT A.toevoeging FROM (KarteringToevoeging AS A INNER JOIN element AS B ON A.locatie "
        "= B.intern_id) INNER JOIN Toevoeging AS C ON A.Toevoeging = C.Code WHERE "
        "B.locatietype=? AND B.elmID=?"));
    st->Bind_Str(1, kindLetter);
    st->Bind_Int(2, id);
    QString fragments;
    while (st->Step() == TDISQLite3Statement::StepRow)
        fragments += QStringLiteral("<imna:vegetatieToevoeging><imna:toevoegingIdentificatie>%1</"
                                    "imna:toevoegingIdentificatie></imna:vegetatieToevoeging>")
                         .arg(GeneralFunctions::XmlEscape(st->Column_Str(0)));
    // The identifications collected here refer to the elements that WriteAdditions describes.
    return fragments;
}

// Writes one element per shape, for areas with kind 0 and for lines with kind 1. Geometry, date,
// species, additions and types are each prepared as a fragment and then put into one template.
void TVudaPackage::ExportMappedVegetation(int kind)
{
    gis::VectorLayer* layer = MergeMapLayers(kind == 0 ? mtPolygons : mtLines);
    if (!layer) {
        // A mapping without lines is normal, so a missing line layer is passed over silently.
        if (kind == 0)
            GeneralFunctions::ShowError(QStringLiteral("Vlakkenkaart kan niet worden geladen"));
        return;
    }
    Progress(QStringLiteral("Export naar XML..."));
    const int total = layer->ShapeCount();
    LoadElements(kind, *layer);
    const QString letter = KindLetter(kind);
    // The two kinds of run keep the shape id in different attribute fields.
    const QString idField = Dara() ? QStringLiteral("GIS_UID") : QStringLiteral("ELMID");
    std::set<int> seen;
    auto value = [&](int s, const char* name) {
        return layer->Value(s, QString::fromLatin1(name)).toString();
    };
    for (int s = 0; s < total; ++s) {
        // Calculated in 64 bits, since a shape count above roughly 21 million times 100 no longer
        // fits into an int.
        if (SetProgressPercent) SetProgressPercent(int(qint64(s + 1) * 100 / total));
        const int id = GeneralFunctions::VariantToIntDef(layer->Value(s, idField), 0);
        // Shapes without an id, or with one below 1, are not part of the export and take no
        // number.
        if (id < 1) continue;
        ++FGMLID;
        // A repeated id is logged, but the shape is still written with the types found under that
        // id.
        if (!seen.insert(id).second)
            Log(QStringLiteral("Fout\t%1 %2 in vlakkenkaart is niet uniek").arg(idField).arg(id));
        const gis::Geometry& shape = layer->ShapeGeometry(s);
        QString geometry;
        if (kind == 1) {
            TTemplateValues g;
            g.Text(QStringLiteral("[GML_UID]"), vudapackage::NewLowerGuid())
                .Markup(QStringLiteral("[GEOMETRIE_LIJN]"), vudapackage::LineGml(shape));
            geometry = vudapackage::FillResource(QStringLiteral("CVD_GEOMETRIELIJN"), g);
        } else {
            // An area made of several parts is only reported; its patches are written like those
            // of any other.
            if (vudapackage::IsMultiPolygon(shape)) {
                if (Dara())
                    Log(QStringLiteral("Fout\tGeometrie met VLAKNR, JAAR, GEBIED: %1, %2, %3 is "
                                       "een multipolygon")
                            .arg(value(s, "VLAKNR"), value(s, "JAAR"), value(s, "GEBIED")));
                else
                    Log(QStringLiteral("Fout\tGeometrie met ELMID %1 is een multipolygon").arg(id));
            }
            TTemplateValues g;
            g.Text(QStringLiteral("[GML_UID]"), vudapackage::NewLowerGuid())
                .Markup(QStringLiteral("[GEOMETRIE_VLAK]"), vudapackage::AreaPatchesGml(shape));
            geometry = vudapackage::FillResource(QStringLiteral("CVD_GEOMETRIEVLAK"), g);
        }
        TTemplateValues v;
        v.Text(QStringLiteral("[GML_ID]"), QString::number(FGMLID))
            .Markup(QStringLiteral("[GEOMETRIE]"), geometry);
        // A Dara map knows just the year, so "2019" becomes "2019-01-01"; other runs look up the
        // date of the element.
        const QString date = Dara() ? (value(s, "JAAR").trimmed().isEmpty()
                                           ? QString()
                                           : value(s, "JAAR").trimmed() + QStringLiteral("-01-01"))
                                    : ElementDate(id);
        if (date.isEmpty())
            v.RemoveLine(QStringLiteral("[VELDSITUATIEDATUM]"));
        else
            v.Markup(QStringLiteral("[VELDSITUATIEDATUM]"),
                     QStringLiteral("<imna:veldSituatieDatum>%1T00:00:00</imna:veldSituatieDatum>")
                         .arg(GeneralFunctions::XmlEscape(date)));
        v.RemoveLine(QStringLiteral("[OPMERKING]"));
        v.Markup(QStringLiteral("[SOORTENKARTERING]"), ElementSpecies(id, letter));
        v.Text(QStringLiteral("[IDENTIFICATIE]"), QStringLiteral("ElmID-") + letter + QString::number(id));
        // The order of this choice matters: ElementAdditions would throw in a Dara run, where no
        // mapping database is open.
        if (Dara())
            v.RemoveLine(QStringLiteral("[VEGETATIETOEVOEGING]"));
        else
            v.Markup(QStringLiteral("[VEGETATIETOEVOEGING]"), ElementAdditions(id, letter));
        // The index operator makes an empty list for an id without data, so the tests for
        // emptiness below also cover shapes unknown to the tables.
        std::vector<TElement>& list = FElements[id];
        // A shape without types counts as not mapped and gets the type "NG" over its full area.
        // With 100 percent it also passes the sum check below.
        if (!Dara() && list.empty()) {
            TElement ng;
            ng.LokaalTypeCode = QStringLiteral("NG");
            ng.BedekkingCode = QStringLiteral("d");
            ng.BedekkingPercentage = 100;
            list.push_back(ng);
        }
        QString types;
        if (list.empty()) {
            Log(QStringLiteral("Fout\tVlak zonder type-aanduiding (VLAKNR, JAAR, GEBIED: %1, %2, "
                               "%3)")
                    .arg(value(s, "VLAKNR"), value(s, "JAAR"), value(s, "GEBIED")));
        } else {
            qint64 sum = 0;
            for (const TElement& e : list) sum += e.BedekkingPercentage;
            // Covers of 60 and 30 give 90 and a warning, but they are exported as they are.
            if (sum != 100)
                Log(QStringLiteral("Waarschuwing\tSom van de bedekkingen bij elmID %1 is niet "
                                   "100%, maar %2")
                        .arg(id)
                        .arg(sum));
            for (const TElement& e : list) {
                const QString code = vudapackage::NormaliseLocalCode(e.LokaalTypeCode, Dara());
                const auto local = FLokaleTypen.find(code);
                if (local != FLokaleTypen.end()) {
                    const QString national = local->second.LandelijkType1;
                    // The national code may be stored in either of two spellings, so both are
                    // tried. A Dara run is exempt, because its table was already checked against
                    // the national types while loading.
                    if (!FLandelijkeTypen.count(national) &&
                        !FLandelijkeTypen.count(vudapackage::AlternativeNationalCode(national)) &&
                        !Dara())
                        Log(QStringLiteral("Fout\tOnbekend landelijk vegetatietype '%1' gekoppeld "
                                           "aan lokaal type '%2' (geometrie)")
                                .arg(national, code));
                } else {
                    Log(QStringLiteral("Fout\tOnbekend lokaal vegetatietype '%1' (geometrie)")
                            .arg(code));
                }
                if (!e.BedekkingCode.isEmpty()) CheckSbbCoverCode(e.BedekkingCode);
                TTemplateValues t;
                // Types from a Dara map have a percentage but no code, so the line for the code is
                // removed.
                if (e.BedekkingCode.isEmpty()) {
                    t.RemoveLine(QStringLiteral("[ABUNDANTIECODE]"));
                } else {
                    CheckSbbCoverCode(e.BedekkingCode);
                    t.Markup(QStringLiteral("[ABUNDANTIECODE]"),
                             QStringLiteral("<imna:abundantieSchaalCode>%1</imna:abundantieSchaalCode>")
                                 .arg(GeneralFunctions::XmlEscape(
                                     NdffBase + QStringLiteral("codes/abundance/cover/sbb_karteer/") +
                                     e.BedekkingCode)));
                }
                t.Markup(QStringLiteral("[ABUNDATIEPERCENTAGE]"),
                         QStringLiteral("<imna:bedekkingsPercentage>%1</imna:bedekkingsPercentage>")
                             .arg(e.BedekkingPercentage));
                // The same choice of spelling as for the plot observations, so that both refer to
                // the code written in the translation table.
                t.Text(QStringLiteral("[VEGTYPECODE_LOKAAL]"),
                       Dara() && local != FLokaleTypen.end() ? local->second.LokaalTypeOrig : code);
                types += vudapackage::FillResource(QStringLiteral("CVD_VEGETATIETYPELOKAAL"), t);
            }
        }
        v.Markup(QStringLiteral("[VEGETATIETYPEN_LOKAAL]"), types);
        Append(vudapackage::FillResource(QStringLiteral("CVD_VEGETATIE"), v));
    }
    Progress(QString());
}

// ------------------------------------------------------------- additions, points, translations

void TVudaPackage::WriteAdditions()
{
    if (!FMappingDb.IsConnected()) return;
    // DISTINCT gives each addition in use one description, however many shapes refer to it.
    // Additions that no shape uses are left out by the joins.
    auto st = FMappingDb.Query(QStringLiteral(
        "SELECT DISTINCT A.toevoeging, C.Omschrijving, C.Klasse FROM (KarteringToevoeging AS A "
        "INNER JOIN element AS B ON A.locatie = B.intern_id) INNER JOIN Toevoeging AS C ON "
        "A.Toevoeging = C.Code ORDER BY 1"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString klasse = st->Column_Str(2);
        TTemplateValues v;
        // An addition without a class is written with "NA".
        v.Text(QStringLiteral("[TOEVOEGING_OMSCHRIJVING]"), st->Column_Str(1))
            .Text(QStringLiteral("[TOEVOEGING_KLASSE]"),
                  klasse.isEmpty() ? QStringLiteral("NA") : klasse)
            .Text(QStringLiteral("[IDENTIFICATIE]"), st->Column_Str(0));
        Append(vudapackage::FillResource(QStringLiteral("CVD_VEGETATIETOEVOEGING"), v));
    }
}

// Writes the species found at single points. A record is skipped when its cover code is unknown or
// its species has no address; a point outside the mapped area gets a warning and is still written.
void TVudaPackage::ExportSpeciesObservations()
{
    gis::VectorLayer* area = MergeMapLayers(mtPolygons);
    if (!area) return;
    // Project is joined without a condition, so the observations come once each only while that
    // table holds a single row.
    auto st = FMappingDb.Query(QStringLiteral(
        "SELECT CbsSoort.SOORTNR, PuntLocatieSoort.X_COORD, PuntLocatieSoort.Y_COORD, "
        "PuntLocatieSoort.TANSLEY AS bedek, PuntLocatieSoort.SBB_KL AS aantalskl, "
        "PuntLocatieSoort.DATUM FROM Project, PuntLocatieSoort INNER JOIN CbsSoort ON "
        "PuntLocatieSoort.NUMMER = CbsSoort.SOORTNR"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        // Raised before the checks, so skipped records leave gaps in the numbering but no number
        // is used twice.
        ++FGMLID;
        const int nr = st->Column_Int(0);
        // TansleyCodeKnown changes the text it is given, so it gets a copy of its own. An empty
        // code is allowed here and leads to a warning further on.
        QString lowered = st->Column_Str(3);
        if (!lowered.isEmpty() && !TansleyCodeKnown(lowered)) {
            Log(QStringLiteral("Fout\tOnbekende Tansleycode '%1' bij soortwaarneming").arg(lowered));
            continue;
        }
        const auto taxon = FTaxa.find(nr);
        if (taxon == FTaxa.end()) {
            Log(QStringLiteral("Waarschuwing\tOnbekende soortcode %1. Soortwaarneming niet "
                               "geëxporteerd")
                    .arg(nr));
            continue;
        }
        if (taxon->second.Uri.isEmpty()) {
            Log(QStringLiteral("Waarschuwing\tGeen uri voor %1 (%2). Soortwaarneming niet "
                               "geëxporteerd")
                    .arg(taxon->second.Naam, QString::number(nr)));
            continue;
        }
        const double x = st->Column_Double(1), y = st->Column_Double(2);
        if (!InsideMappingArea(area, x, y))
            Log(QStringLiteral("Waarschuwing\tLocatie '%1' ligt niet binnen het karteringsgebied")
                    .arg(taxon->second.Naam));
        TTemplateValues point;
        point.Markup(QStringLiteral("[GEOMETRIE_PUNT]"), vudapackage::PointGml(x, y));
        const QString geometry =
            vudapackage::FillResource(QStringLiteral("CVD_GEOMETRIEPUNTWAARNEMING"), point);
        QString tansley = st->Column_Str(3);
        if (!tansley.isEmpty()) {
            // The percentage itself is not used. The call serves to test whether the mapping
            // database lists the code too, and the cover is left out when it does not.
            if (TansleyPercentage(tansley, QStringLiteral("waarneming")) == QLatin1String("-1")) {
                Log(QStringLiteral("Fout\tOnbekende Tansleycode '") + tansley + QLatin1Char('\''));
                tansley.clear();
            }
        } else {
            Log(QStringLiteral("Waarschuwing\tOntbrekende Tansleycode ''"));
        }
        const QString countClass = st->Column_Str(4);
        TTemplateValues v;
        // The running id is the identification here, because the point records are read without an
        // id of their own.
        v.Text(QStringLiteral("[DATUM]"), VudaDateText(st->Column_Str(5)) + QStringLiteral("T00:00:00"))
            .Text(QStringLiteral("[IDENTIFICATIE]"), QString::number(FGMLID))
            .Text(QStringLiteral("[SOORTURI]"), taxon->second.Uri)
            .Markup(QStringLiteral("[GEOMETRY]"), geometry);
        if (countClass.isEmpty())
            v.RemoveLine(QStringLiteral("[AANTALSKLASSECODE]"));
        else
            v.Text(QStringLiteral("[AANTALSKLASSECODE]"),
                   CountClassBase(countClass) + countClass.toLower());
        if (tansley.isEmpty())
            v.RemoveLine(QStringLiteral("[ABUNDANTIE_SCHAALCODE]"));
        else
            v.Text(QStringLiteral("[ABUNDANTIE_SCHAALCODE]"),
                   NdffBase + QStringLiteral("codes/abundance/cover/tansley/") + tansley);
        Append(vudapackage::FillResource(QStringLiteral("CVD_SOORTWAARNEMING"), v));
    }
}

// Writes which national types each local type stands for, straight from the mapping database.
// National codes get the address of the chosen classification in front.
void TVudaPackage::WriteTypeTranslations()
{
    const QString scheme = MakerBase + QStringLiteral("syntaxa/") + FRun.Classification + "/";
    // Left joins keep local types without a national type in the list.
    auto st = FMappingDb.Query(QStringLiteral(
        "SELECT vegetatietype.code AS code, vegetatietype.gemeenschap AS gemeenschap, "
        "vegetatietype.vorm AS vorm, sbbtype1.code AS code1, sbbtype2.code AS code2 FROM "
        "(vegetatietype LEFT JOIN sbbtype AS sbbtype1 ON sbbtype1.cata_id = vegetatietype.sbbtype) "
        "LEFT JOIN sbbtype AS sbbtype2 ON sbbtype2.cata_id = vegetatietype.sbbtype2 ORDER BY "
        "vegetatietype.code"));
    // Remembers whether the database lists "NG" itself, ignoring letter case, so that it is
    // neither missing nor written twice.
    bool hasNG = false;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString code = st->Column_Str(0);
        if (code.toUpper() == QLatin1String("NG")) hasNG = true;
        QString name = st->Column_Str(1);
        const QString form = st->Column_Str(2).trimmed();
        if (!form.isEmpty()) name += QStringLiteral(", ") + form;
        const QString second = st->Column_Str(4).trimmed();
        TTemplateValues v;
        v.Text(QStringLiteral("[VEGTYPECODE_LOKAAL]"), code)
            .Text(QStringLiteral("[VEGTYPENAAM_LOKAAL]"), name)
            .Text(QStringLiteral("[VEGTYPECODE_LANDELIJK1]"), scheme + st->Column_Str(3));
        // A second national type is optional; its line goes when there is none.
        if (second.isEmpty())
            v.RemoveLine(QStringLiteral("[VEGTYPECODE_LANDELIJK2]"));
        else
            v.Text(QStringLiteral("[VEGTYPECODE_LANDELIJK2]"), scheme + second);
        Append(vudapackage::FillResource(QStringLiteral("CVD_VERTAALLOKAALLANDELIJK"), v));
    }
    // Shapes without types were exported as "NG", so the package needs a translation for that code
    // even when the database has none.
    if (!hasNG) {
        TTemplateValues v;
        v.Text(QStringLiteral("[VEGTYPECODE_LOKAAL]"), QStringLiteral("NG"))
            .Text(QStringLiteral("[VEGTYPENAAM_LOKAAL]"), QStringLiteral("Niet gekarteerd"))
            .Text(QStringLiteral("[VEGTYPECODE_LANDELIJK1]"), scheme + QStringLiteral("NG"))
            .RemoveLine(QStringLiteral("[VEGTYPECODE_LANDELIJK2]"));
        Append(vudapackage::FillResource(QStringLiteral("CVD_VERTAALLOKAALLANDELIJK"), v));
    }
}

// The counterpart for a Dara run, taken from the table loaded earlier and in the order of its
// sheet. LoadDaraTable adds each key to the map and the list together, so at() finds it.
void TVudaPackage::WriteSaltTranslations()
{
    for (const QString& key : FLokaleTypenOrder) {
        const TLokaalType& t = FLokaleTypen.at(key);
        TTemplateValues v;
        // The second national code is set to an empty text because the workbook provides one
        // national code per local type.
        v.Text(QStringLiteral("[VEGTYPECODE_LOKAAL]"), t.LokaalTypeOrig)
            .Text(QStringLiteral("[VEGTYPENAAM_LOKAAL]"), t.LokaalNaam)
            .Text(QStringLiteral("[VEGTYPECODE_LANDELIJK1]"), t.LandelijkType1)
            .Text(QStringLiteral("[VEGTYPECODE_LANDELIJK2]"), QString());
        Append(vudapackage::FillResource(QStringLiteral("CVD_VERTAALLOKAALLANDELIJK"), v));
    }
}
