/*
 * Writes vector data through GDAL, either a whole layer in one call or feature by feature through
 * a writer that is constructed, filled and then committed. Both ways build the files in a
 * temporary work folder and rename them to the target only after the dataset is closed, so an
 * error before that step, or a writer dropped without Commit, leaves an existing target as it was.
 * They share the rules for shapefile encoding, field widths and text length.
 */
#include "VectorFileWriter.h"

#include <gdal.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/fs/TemporaryFiles.h"
#include "CoordinateSystem.h"
#include "GdalSetup.h"
#include "Transformation.h"
#include "VectorLayer.h"

namespace gis {

namespace {

// Closes the dataset on every way out of a scope, thrown errors included.
struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

Error WriteError(const QString& fileName, const QString& reason)
{
    return Error(QStringLiteral("Unable to write %1: %2").arg(fileName, reason));
}

// The first geometry that is not empty decides the type of the whole file; later ones are not
// compared with it. A layer without any gives wkbUnknown.
OGRwkbGeometryType OgrTypeOf(VectorLayer& layer)
{
    for (int i = 0; i < layer.ShapeCount(); ++i) {
        const Geometry& g = layer.ShapeGeometry(i);
        if (g.IsEmpty()) continue;
        switch (g.Type()) {
            case GeometryType::Point:
                return wkbPoint;
            case GeometryType::Line:
                return wkbLineString;
            case GeometryType::Polygon:
                return wkbPolygon;
        }
    }
    return wkbUnknown;
}

bool IsShapefile(const QString& driver)
{
    return driver == QLatin1String("ESRI Shapefile");
}

// A shapefile's texts are written in UTF-8 and its .cpg says so: left to itself GDAL writes
// ISO-8859-1 and puts "?" for every letter outside it (Ł, Č, Ω...).
struct LayerOptions {
    explicit LayerOptions(const QString& driver)
    {
        // CSLSetNameValue may move the list, so its result has to be stored again. For other
        // drivers List stays null, which GDAL takes as no options.
        if (IsShapefile(driver)) List = CSLSetNameValue(List, "ENCODING", "UTF-8");
    }
    ~LayerOptions() { CSLDestroy(List); }
    // A copy would free the same list a second time.
    LayerOptions(const LayerOptions&) = delete;
    LayerOptions& operator=(const LayerOptions&) = delete;
    char** List = nullptr;
};

// A dBase text field of a shapefile holds at most 254 bytes.
constexpr qsizetype ShapefileTextBytes = 254;

// The width a field is created with: a shapefile's text field is at most 254 wide.
int FieldWidth(int width, OGRFieldType type, bool shapefile)
{
    // A text width of 300 becomes 254 in a shapefile and stays 300 elsewhere; number fields keep
    // their width.
    return shapefile && type == OFTString ? std::min(width, int(ShapefileTextBytes)) : width;
}

struct FittedText {
    QByteArray Utf8;
    bool Cut = false;  // shorter than the value
};

// The text as the file can hold it, in UTF-8: at most maxLetters characters (0: any number)
// and, for a shapefile, at most 254 bytes, cut only between two letters.
FittedText FittingText(const QString& text, int maxLetters, bool shapefile)
{
    // Lengths are counted in UTF-16 units, so a letter outside the basic plane counts as two.
    qsizetype letters = text.size();
    if (maxLetters > 0 && letters > maxLetters) {
        letters = maxLetters;
        // A cut between the halves of a surrogate pair would leave half a letter. With a limit of
        // 3, "ab" followed by such a letter is cut to "ab".
        if (text.at(letters - 1).isHighSurrogate()) --letters;
    }
    FittedText fitted{QStringView(text).left(letters).toUtf8(), letters < text.size()};
    if (shapefile && fitted.Utf8.size() > ShapefileTextBytes) {
        // This is the first byte to be dropped; while it is a continuation byte (10xxxxxx) the cut
        // moves back to the start of its letter. For "a" followed by 200 times "Ł", byte 254 is
        // the second half of a letter, so the cut moves to 253 and 126 whole "Ł" remain.
        qsizetype end = ShapefileTextBytes;
        while (end > 0 && (uchar(fitted.Utf8.at(end)) & 0xC0) == 0x80) --end;  // inside a letter
        fitted.Utf8.truncate(end);
        fitted.Cut = true;
    }
    return fitted;
}

// The side files of a shapefile that another program or an earlier write may have left
// beside it: a spatial index (OGR's .qix, the .sbn and .sbx of others), the code page and the
// coordinate system. When a shapefile is written over, those the new one does not bring are
// removed once it is in place, else they would describe the old file (a stale index hides
// shapes, a stale .prj misplaces all).
void RemoveOldSideFiles(const QStringList& written, const QFileInfo& target)
{
    static const QStringList sides = {"qix", "sbn", "sbx", "cpg", "prj"};
    const QDir folder = target.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QFileInfo file(name);
        // Files just written are kept, and so are those of other datasets: beside roads.shp, a
        // roads.v2.prj has the base name "roads.v2" and does not match. The suffix is compared
        // without case, as in "ROADS.PRJ" against "prj", the base name with it.
        if (written.contains(name) || file.completeBaseName() != target.completeBaseName() ||
            !sides.contains(file.suffix(), Qt::CaseInsensitive))
            continue;
        if (!QFile::remove(folder.filePath(name)))
            throw WriteError(folder.filePath(name),
                             QStringLiteral("cannot remove the side file of the old shapefile"));
    }
}

// Moves the files of the work folder into the target folder; rename replaces a file of the
// same name in one step. A shapefile written over loses the old side files the new one lacks.
void MoveIntoPlace(const QString& workFolder, const QFileInfo& target, bool shapefile)
{
    const QDir folder(workFolder);
    const QStringList written = folder.entryList(QDir::Files | QDir::Hidden);
    // Has to be asked before the renames, since afterwards the target exists in either case.
    const bool replacing = shapefile && QFile::exists(target.absoluteFilePath());
    for (const QString& name : written) {
        const QString destination = target.absoluteDir().filePath(name);
        std::error_code error;
        // QFile::rename would refuse to replace an existing file. The error_code form reports a
        // failure without a filesystem exception, so callers only see a gis::Error that names the
        // destination.
        std::filesystem::rename(folder.filePath(name).toStdString(), destination.toStdString(),
                                error);
        if (error)
            throw WriteError(destination, QStringLiteral("cannot move the file into place (%1)")
                                              .arg(QString::fromStdString(error.message())));
    }
    if (replacing) RemoveOldSideFiles(written, target);
}

}  // namespace

// Copies fields first and then shapes, each as the layer holds them; coordinates are not
// transformed here. The file is described by the layer's own EPSG code.
void WriteVectorFile(VectorLayer& layer, const QString& fileName, const QString& driver)
{
    // The drivers have to be registered before one can be found by name.
    EnsureGdalDrivers();
    GDALDriver* ogrDriver = GetGDALDriverManager()->GetDriverByName(driver.toUtf8().constData());
    if (!ogrDriver) throw WriteError(fileName, QStringLiteral("no driver %1").arg(driver));
    const QFileInfo target(fileName);
    fs::TemporaryFolder work(fileName);
    if (!work.IsValid()) throw WriteError(fileName, QStringLiteral("cannot write in the folder"));
    const QString written = work.FilePath(target.fileName());
    {
        // Lives only in this block: its end closes the dataset, which completes the files before
        // they are moved.
        std::unique_ptr<GDALDataset, DatasetCloser> dataset(
            ogrDriver->Create(written.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!dataset) throw WriteError(fileName, LastGdalError());
        std::unique_ptr<OGRSpatialReference> reference;
        if (layer.Epsg() > 0) {
            reference = std::make_unique<OGRSpatialReference>();
            // Keeps x as longitude or easting. By the authority's definition EPSG:4326 puts
            // latitude first, which would swap the axes.
            reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            // A code that GDAL does not know gives a file without a coordinate system, whereas
            // VectorFileWriter throws for it.
            if (reference->importFromEPSG(layer.Epsg()) != OGRERR_NONE) reference.reset();
        }
        const LayerOptions layerOptions(driver);
        OGRLayer* out = dataset->CreateLayer(target.completeBaseName().toUtf8().constData(),
                                             reference.get(), OgrTypeOf(layer),
                                             layerOptions.List);
        if (!out) throw WriteError(fileName, LastGdalError());
        const bool shapefile = IsShapefile(driver);
        for (int f = 0; f < layer.FieldCount(); ++f) {
            const LayerField& field = layer.Field(f);
            const OGRFieldType type = field.Type == FieldType::Integer ? OFTInteger64
                                      : field.Type == FieldType::Real  ? OFTReal
                                                                       : OFTString;
            OGRFieldDefn definition(field.Name.toUtf8().constData(), type);
            // A width or precision of 0 is not passed on, which leaves the choice to the driver.
            if (field.Width > 0) definition.SetWidth(FieldWidth(field.Width, type, shapefile));
            if (field.Decimals > 0) definition.SetPrecision(field.Decimals);
            if (out->CreateField(&definition) != OGRERR_NONE)
                throw WriteError(fileName, LastGdalError());
        }
        for (int i = 0; i < layer.ShapeCount(); ++i) {
            OGRFeature feature(out->GetLayerDefn());
            for (int f = 0; f < layer.FieldCount(); ++f) {
                const QVariant value = layer.Value(i, f);
                // A null value leaves the field unset, so it does not turn into 0 or an empty
                // text.
                if (value.isNull()) continue;
                switch (layer.Field(f).Type) {
                    case FieldType::Integer:
                        feature.SetField(f, GIntBig(value.toLongLong()));
                        break;
                    case FieldType::Real:
                        feature.SetField(f, value.toDouble());
                        break;
                    case FieldType::Text:
                        // The limit of 0 means that only a shapefile's byte limit applies; whether
                        // the text was cut is not recorded here.
                        feature.SetField(
                            f, FittingText(value.toString(), 0, shapefile).Utf8.constData());
                        break;
                }
            }
            // The feature takes ownership of the geometry, hence the release. A shape with an
            // empty geometry is still written, with its values only.
            if (!layer.ShapeGeometry(i).IsEmpty())
                feature.SetGeometryDirectly(layer.ShapeGeometry(i).ToOgr().release());
            if (out->CreateFeature(&feature) != OGRERR_NONE)
                throw WriteError(fileName, LastGdalError());
        }
    }
    MoveIntoPlace(work.Path(), target, IsShapefile(driver));
}

namespace {

// Formats whose files hold WGS84 whatever the data came in.
bool FixedToWgs84(const QString& driver)
{
    return driver == QLatin1String("KML") || driver == QLatin1String("LIBKML") ||
           driver == QLatin1String("GPX");
}

// Serves the writer, which must fix the layer's type before it has seen a single geometry.
OGRwkbGeometryType OgrTypeOf(GeometryType type)
{
    switch (type) {
        case GeometryType::Point:
            return wkbPoint;
        case GeometryType::Line:
            return wkbLineString;
        case GeometryType::Polygon:
            return wkbPolygon;
    }
    return wkbUnknown;
}

}  // namespace

// Work is declared before Dataset because members are destroyed in reverse order: the dataset is
// closed before its folder goes, even when the constructor throws and the writer's destructor does
// not run.
struct VectorFileWriter::State {
    QString FileName;
    QFileInfo Target;
    std::unique_ptr<fs::TemporaryFolder> Work;
    std::unique_ptr<GDALDataset, DatasetCloser> Dataset;
    std::unique_ptr<OGRSpatialReference> Reference;
    // Belongs to Dataset; null after Commit, by which Write knows that the file is closed.
    OGRLayer* Out = nullptr;
    std::vector<FileField> Fields;
    std::vector<int> OgrIndex;  // the OGR field index of each field
    std::vector<int> Cut;       // the values of each field cut to fit
    bool Shapefile = false;
    // Set only when the format demands WGS84 and the data come in another known system; otherwise
    // coordinates pass unchanged.
    std::optional<Transformation> ToFile;
    GeometryType Type = GeometryType::Point;
    int FileEpsg = 0;
    // True once a transaction has been started, which Commit then has to complete.
    bool Transaction = false;
};

// Checks the driver, the geometry type and the coordinate systems before it makes a folder, then
// creates dataset, layer and fields in the order GDAL needs. Fields must all exist before the
// first feature, as features are built from the layer's definition.
VectorFileWriter::VectorFileWriter(const QString& fileName, const QString& driver,
                                   int sourceEpsg, GeometryType geometryType,
                                   std::vector<FileField> fields)
    : F(std::make_unique<State>())
{
    EnsureGdalDrivers();
    F->FileName = fileName;
    F->Target = QFileInfo(fileName);
    F->Fields = std::move(fields);
    F->Cut.assign(F->Fields.size(), 0);
    F->Shapefile = IsShapefile(driver);
    F->Type = geometryType;
    GDALDriver* ogrDriver = GetGDALDriverManager()->GetDriverByName(driver.toUtf8().constData());
    if (!ogrDriver) throw WriteError(fileName, QStringLiteral("no driver %1").arg(driver));
    if (driver == QLatin1String("GPX") && geometryType != GeometryType::Point)
        throw WriteError(fileName, QStringLiteral("a GPS Exchange Format file holds points only"));

    F->FileEpsg = sourceEpsg;
    if (FixedToWgs84(driver)) {
        F->FileEpsg = 4326;
        // A source code of 0 or less is unknown: for a WGS84 format such coordinates are taken to
        // be WGS84 already and are written unmoved under 4326.
        if (sourceEpsg > 0 && sourceEpsg != 4326) {
            try {
                F->ToFile.emplace(CoordinateSystem::FromEpsg(sourceEpsg),
                                  CoordinateSystem::FromEpsg(4326));
            } catch (const Error& e) {
                // Thrown again so that the message names the file as well as the reason.
                throw WriteError(fileName, QString::fromUtf8(e.what()));
            }
        }
    }
    if (F->FileEpsg > 0) {
        F->Reference = std::make_unique<OGRSpatialReference>();
        F->Reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (F->Reference->importFromEPSG(F->FileEpsg) != OGRERR_NONE)
            throw WriteError(fileName, QStringLiteral("Unknown EPSG code: %1").arg(F->FileEpsg));
    }

    F->Work = std::make_unique<fs::TemporaryFolder>(F->Target.absoluteFilePath());
    if (!F->Work->IsValid())
        throw WriteError(fileName, QStringLiteral("cannot write in the folder"));
    const QString written = F->Work->FilePath(F->Target.fileName());
    char** options = nullptr;
    // Without this option the GPX driver refuses fields that are not part of the GPX schema.
    if (driver == QLatin1String("GPX"))
        options = CSLSetNameValue(options, "GPX_USE_EXTENSIONS", "YES");
    F->Dataset.reset(
        ogrDriver->Create(written.toUtf8().constData(), 0, 0, 0, GDT_Unknown, options));
    // Create only reads the options, so the list is freed here, before the check that may throw.
    CSLDestroy(options);
    if (!F->Dataset) throw WriteError(fileName, LastGdalError());
    const LayerOptions layerOptions(driver);
    // The GPX driver tells by the layer's name which kind of element to write, so the file's base
    // name cannot be used there. The temporary UTF-8 text lives until the call has returned.
    F->Out = F->Dataset->CreateLayer(
        driver == QLatin1String("GPX") ? "waypoints"
                                       : F->Target.completeBaseName().toUtf8().constData(),
        F->Reference.get(), OgrTypeOf(geometryType), layerOptions.List);
    if (!F->Out) throw WriteError(fileName, LastGdalError());
    for (const FileField& field : F->Fields) {
        OGRFieldType type = OFTString;
        switch (field.Type) {
            case FileFieldType::Integer:
                type = OFTInteger64;
                break;
            case FileFieldType::Real:
                type = OFTReal;
                break;
            case FileFieldType::Text:
                type = OFTString;
                break;
            case FileFieldType::Date:
                type = OFTDate;
                break;
            case FileFieldType::Boolean:
                type = OFTInteger;
                break;
        }
        OGRFieldDefn definition(field.Name.toUtf8().constData(), type);
        // A boolean is stored as an integer marked with a subtype: formats that know the mark can
        // keep it as a true boolean, others hold 1 or 0.
        if (field.Type == FileFieldType::Boolean) definition.SetSubType(OFSTBoolean);
        if (field.Width > 0) definition.SetWidth(FieldWidth(field.Width, type, F->Shapefile));
        if (field.Decimals > 0) definition.SetPrecision(field.Decimals);
        if (F->Out->CreateField(&definition) != OGRERR_NONE)
            throw WriteError(fileName, QStringLiteral("field %1: %2")
                                           .arg(field.Name, LastGdalError()));
        // Kept apart from the position in Fields because a layer may begin with fields of its
        // driver's own, as GPX waypoints do.
        F->OgrIndex.push_back(F->Out->GetLayerDefn()->GetFieldCount() - 1);
    }
    // Where the format supports it, all features go into one transaction, which spares database
    // formats a commit for each. Failing to start one is no error; the features are then written
    // without it.
    if (F->Dataset->TestCapability(ODsCTransactions) &&
        F->Dataset->StartTransaction() == OGRERR_NONE)
        F->Transaction = true;
}

VectorFileWriter::~VectorFileWriter()
{
    // The dataset closes before its folder is removed.
    if (F) F->Dataset.reset();
}

// 4326 for the formats fixed to WGS84, otherwise the source code as it was given.
int VectorFileWriter::FileEpsg() const
{
    return F->FileEpsg;
}

// The common end of both Add methods. The geometry must already be in the file's coordinate
// system, may be null for a feature without one, and passes into the feature's ownership.
void VectorFileWriter::Write(OGRGeometry* geometry, const QVariantList& values)
{
    if (!F->Out) throw WriteError(F->FileName, QStringLiteral("the file is closed"));
    OGRFeature feature(F->Out->GetLayerDefn());
    // Values are matched to fields by position. Three values for five fields leave the last two
    // unset; surplus values are ignored.
    const int count = std::min<int>(values.size(), int(F->Fields.size()));
    for (int f = 0; f < count; ++f) {
        const QVariant& value = values.at(f);
        if (value.isNull()) continue;
        const int index = F->OgrIndex[std::size_t(f)];
        const FileField& field = F->Fields[std::size_t(f)];
        switch (field.Type) {
            case FileFieldType::Integer:
                feature.SetField(index, GIntBig(value.toLongLong()));
                break;
            case FileFieldType::Real:
                feature.SetField(index, value.toDouble());
                break;
            case FileFieldType::Text: {
                // The field's width limits the characters, 0 meaning no limit: at width 10 a text
                // of 12 letters loses two and adds one to the field's count, which CutValues
                // reports.
                const FittedText text = FittingText(value.toString(), field.Width, F->Shapefile);
                if (text.Cut) ++F->Cut[std::size_t(f)];
                feature.SetField(index, text.Utf8.constData());
                break;
            }
            case FileFieldType::Date: {
                const QDate date = value.toDate();
                // A value that gives no valid date leaves the field unset, and the feature is
                // still written.
                if (date.isValid())
                    feature.SetField(index, date.year(), date.month(), date.day());
                break;
            }
            case FileFieldType::Boolean:
                feature.SetField(index, value.toBool() ? 1 : 0);
                break;
        }
    }
    if (geometry) feature.SetGeometryDirectly(geometry);
    if (F->Out->CreateFeature(&feature) != OGRERR_NONE)
        throw WriteError(F->FileName, LastGdalError());
}

void VectorFileWriter::Add(const Geometry* geometry, const QVariantList& values)
{
    // An empty geometry is treated like a missing one, so the values still get their row.
    if (!geometry || geometry->IsEmpty()) {
        Write(nullptr, values);
        return;
    }
    if (F->ToFile)
        Write(geometry->Transformed(*F->ToFile).ToOgr().release(), values);
    else
        Write(geometry->ToOgr().release(), values);
}

void VectorFileWriter::AddPoint(Point point, const QVariantList& values)
{
    // Done before the OGR point is made, so a point that cannot be transformed throws with nothing
    // allocated or written.
    if (F->ToFile) point = F->ToFile->Apply(point);
    Write(new OGRPoint(point.X, point.Y), values);
}

// Builds one sentence from the counts, such as "3 values of NAME and 1 value of CITY cut to fit
// the file"; the result is empty when nothing was cut. It reads only the counts, so it also works
// after Commit.
QString VectorFileWriter::CutValues() const
{
    QStringList parts;
    for (std::size_t f = 0; f < F->Fields.size(); ++f) {
        if (F->Cut[f] == 0) continue;
        // The word and the field name go in with one call, so that a "%1" inside a field name is
        // not taken for a place to fill.
        parts << QStringLiteral("%1 %2 of %3")
                     .arg(F->Cut[f])
                     .arg(F->Cut[f] == 1 ? QStringLiteral("value") : QStringLiteral("values"),
                          F->Fields[f].Name);
    }
    if (parts.isEmpty()) return {};
    // The last part is taken off to be joined with "and", the ones before it with commas: "a, b
    // and c".
    const QString last = parts.takeLast();
    const QString fields =
        parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return fields + QStringLiteral(" cut to fit the file");
}

// The order matters: the transaction is completed while the dataset is open, closing finishes the
// files, and only then are they moved. If the transaction fails, the target has not been touched.
// Afterwards a further Add or Commit throws "the file is closed".
void VectorFileWriter::Commit()
{
    if (!F->Dataset) throw WriteError(F->FileName, QStringLiteral("the file is closed"));
    if (F->Transaction && F->Dataset->CommitTransaction() != OGRERR_NONE)
        throw WriteError(F->FileName, LastGdalError());
    // The layer goes with its dataset, so the pointer is cleared before it would dangle.
    F->Out = nullptr;
    F->Dataset.reset();  // closing flushes the file and writes its side files
    MoveIntoPlace(F->Work->Path(), F->Target, F->Shapefile);
}

}  // namespace gis
