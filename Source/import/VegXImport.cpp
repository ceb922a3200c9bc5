#include "VegXImport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
#include <list>
#include <limits>
#include <stdexcept>

#include "NumberText.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/PlannerStatistics.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"

namespace VegX {

namespace {

constexpr int NoInteger = std::numeric_limits<int>::max();
constexpr double NoFloat = std::numeric_limits<double>::infinity();

[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// One element of a section entry: its local name, its "id" attribute, its own text and its
// child elements (comments and processing instructions are not kept).
struct TNode {
    QString Name;
    QString Id;
    QString Text;
    std::list<TNode> Children;  // stable references while the entry is read

    static bool Is(const QString& a, const QString& b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
    const TNode* Child(const QString& name) const
    {
        for (const TNode& c : Children)
            if (Is(c.Name, name)) return &c;
        return nullptr;
    }
    // The first element of that name, depth first, below this one.
    const TNode* Find(const QString& name) const
    {
        for (const TNode& c : Children) {
            if (Is(c.Name, name)) return &c;
            if (const TNode* found = c.Find(name)) return found;
        }
        return nullptr;
    }
    QString ChildText(const QString& name) const
    {
        const TNode* c = Child(name);
        return c ? c->Text.trimmed() : QString();
    }
    // The texts of the element and everything below it, joined by blanks.
    QString AllText() const
    {
        QStringList parts;
        if (!Text.trimmed().isEmpty()) parts << Text.trimmed();
        for (const TNode& c : Children) {
            const QString t = c.AllText();
            if (!t.isEmpty()) parts << t;
        }
        return parts.join(QLatin1Char(' '));
    }
    // The text of "value" below the child of that name.
    QString ValueOf(const QString& child) const
    {
        const TNode* c = Child(child);
        return c ? c->ChildText(QStringLiteral("value")) : QString();
    }
};

using TSection = std::list<TNode>;

const QStringList& SectionNames()
{
    static const QStringList names{
        "parties",          "literatureCitations",     "methods",
        "attributes",       "strata",                  "surfaceTypes",
        "organismNames",    "projects",                "plots",
        "plotObservations", "communityConcepts",       "communityDeterminations",
        "aggregateOrganismObservations", "stratumObservations", "surfaceCoverObservations"};
    return names;
}

// The second line of the file must mention the VegX namespace.
void CheckHead(QFile& file)
{
    const QByteArray head = file.read(65536);
    const QList<QByteArray> lines = head.split('\n');
    if (lines.size() < 2 ||
        !QString::fromUtf8(lines[1]).toLower().contains(QLatin1String("http://iavs.org/vegx/")))
        Fail(QStringLiteral("This is not a VegX XML data file"));
    file.seek(0);
}

// The line of the first byte sequence that is not UTF-8; 0 when the file is valid UTF-8. (The
// XML reader decodes ahead and names the line of its buffer, not that of the fault.)
qint64 FirstInvalidUtf8Line(QFile& file)
{
    file.seek(0);
    qint64 line = 1;
    int pending = 0;  // continuation bytes still expected
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 16);
        for (const char ch : chunk) {
            const auto c = static_cast<unsigned char>(ch);
            if (pending > 0) {
                if ((c & 0xC0) != 0x80) return line;
                --pending;
                continue;
            }
            if (c == '\n') ++line;
            if (c < 0x80) continue;
            if (c >= 0xC2 && c <= 0xDF) pending = 1;
            else if (c >= 0xE0 && c <= 0xEF) pending = 2;
            else if (c >= 0xF0 && c <= 0xF4) pending = 3;
            else return line;
        }
    }
    return pending > 0 ? line : 0;
}

// One pass over the file: the entries of the first element of every section name, wherever
// it stands (sections are not sought inside other sections).
std::map<QString, TSection> Stream(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(fileName)));
    if (file.size() > MaxFileSize)
        Fail(QStringLiteral("The file %1 is larger than %2 MB")
                 .arg(QDir::toNativeSeparators(fileName))
                 .arg(MaxFileSize / (1024 * 1024)));
    CheckHead(file);

    QXmlStreamReader xml(&file);
    xml.setNamespaceProcessing(true);
    std::map<QString, TSection> sections;
    TSection* section = nullptr;
    int sectionDepth = 0;
    int depth = 0;
    std::vector<TNode*> open;  // the elements of the entry being read, innermost last
    const auto fail = [&](const QString& reason) {
        Fail(QStringLiteral("Error in %1 at line %2: %3")
                 .arg(QDir::toNativeSeparators(fileName))
                 .arg(xml.lineNumber())
                 .arg(reason));
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                fail(QStringLiteral("document type declarations are not accepted"));
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("entity references are not accepted"));
            case QXmlStreamReader::StartElement: {
                if (++depth > MaxDepth)
                    fail(QStringLiteral("elements are nested deeper than %1 levels").arg(MaxDepth));
                const QString name = xml.name().toString();
                TNode* node = nullptr;
                if (!open.empty()) {
                    open.back()->Children.emplace_back();
                    node = &open.back()->Children.back();
                } else if (section && depth == sectionDepth + 1) {
                    section->emplace_back();
                    node = &section->back();
                } else if (!section) {
                    for (const QString& s : SectionNames())
                        if (TNode::Is(s, name) && !sections.count(s)) {
                            section = &sections[s];
                            sectionDepth = depth;
                        }
                }
                if (node) {
                    node->Name = name;
                    node->Id = xml.attributes().value(QLatin1String("id")).toString().trimmed();
                    open.push_back(node);
                }
                break;
            }
            case QXmlStreamReader::Characters:
                if (!open.empty() && !xml.isWhitespace()) open.back()->Text += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                if (!open.empty()) open.pop_back();
                if (section && depth == sectionDepth) section = nullptr;
                --depth;
                break;
            default:
                break;
        }
    }
    if (xml.hasError()) {
        const QString reason = xml.errorString();
        if (reason.contains(QLatin1String("encoded")))
            if (const qint64 line = FirstInvalidUtf8Line(file))
                Fail(QStringLiteral("Error in %1 at line %2: %3")
                         .arg(QDir::toNativeSeparators(fileName))
                         .arg(line)
                         .arg(reason));
        fail(reason);
    }
    return sections;
}

qint64 ToInt64(const QString& text, const QString& what)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) Fail(QStringLiteral("Invalid %1 (%2)").arg(what, text));
    return value;
}

double ToNumber(const QString& text, const QString& what)
{
    double value = 0;
    if (!NumberText::Read(text, value)) Fail(QStringLiteral("Invalid %1 (%2)").arg(what, text));
    return value;
}

class TReader {
public:
    TReader(std::map<QString, TSection> sections, const QMap<QString, int>& countries,
            TDocument& doc)
        : FSections(std::move(sections)), FCountries(countries), FDoc(doc)
    {
    }

    void Run()
    {
        ReadSimple(QStringLiteral("parties"), false, {}, FParties, [](const TNode& e) {
            return e.Children.empty() ? e.Text.trimmed() : e.Children.front().AllText();
        });
        ReadSimple(QStringLiteral("literatureCitations"), false,
                   QStringLiteral("literatureCitation"), FLiterature, [](const TNode& e) {
                       QString citation = e.ChildText(QStringLiteral("citationString"));
                       const QString doi = e.ChildText(QStringLiteral("DOI"));
                       if (!doi.isEmpty()) citation += QStringLiteral(" DOI: ") + doi;
                       return citation;
                   });
        ReadSimple(QStringLiteral("methods"), true, {}, FMethods,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("name")); });
        ReadSimple(QStringLiteral("attributes"), true, {}, FAttributes, [this](const TNode& e) {
            const QString method =
                e.Children.empty() ? QString() : e.Children.front().ChildText(QStringLiteral("methodID"));
            Ref(FMethods, method, QStringLiteral("method"));
            return method;
        });
        ReadSimple(QStringLiteral("strata"), true, {}, FStrata, [](const TNode& e) {
            const TNode* n = e.Find(QStringLiteral("stratumName"));
            return n ? n->Text.trimmed() : QString();
        });
        ReadSimple(QStringLiteral("surfaceTypes"), false, QStringLiteral("surfaceType"),
                   FSurfaceTypes,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("surfaceName")); });
        QHash<QString, QString> names;
        ReadSimple(QStringLiteral("organismNames"), true, {}, names, [this](const TNode& e) {
            FDoc.Taxa.emplace_back(e.Id, e.Text.trimmed());
            return e.Text.trimmed();
        });
        FNames = names;
        ReadSimple(QStringLiteral("projects"), false, {}, FProjects,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("title")); });
        ReadPlots();
        ReadPlotObservations();
        ReadCommunities();
        ReadAggregates();
        ReadStratumObservations();
        ReadSurfaceCovers();
    }

private:
    const TSection* Section(const QString& name, bool required)
    {
        auto it = FSections.find(name);
        if (it != FSections.end()) return &it->second;
        if (required) Fail(QStringLiteral("Section '%1' is missing in the XML").arg(name));
        return nullptr;
    }

    template <class F>
    void ReadSimple(const QString& name, bool required, const QString& entryName,
                    QHash<QString, QString>& dict, F value)
    {
        const TSection* s = Section(name, required);
        if (!s) return;
        for (const TNode& e : *s) {
            if (!entryName.isEmpty() && !TNode::Is(e.Name, entryName)) continue;
            if (dict.contains(e.Id))
                Fail(QStringLiteral("Duplicate id (%1) in section '%2'").arg(e.Id, name));
            dict.insert(e.Id, value(e));
        }
    }

    static QString Ref(const QHash<QString, QString>& dict, const QString& id, const QString& what)
    {
        auto it = dict.constFind(id);
        if (it == dict.constEnd()) Fail(QStringLiteral("Unknown %1 id (%2)").arg(what, id));
        return it.value();
    }

    TPlotObservation& Observation(const QString& id)
    {
        const qint64 key = ToInt64(id, QStringLiteral("plot observation id"));
        auto it = FDoc.PlotObservations.find(key);
        if (it == FDoc.PlotObservations.end())
            Fail(QStringLiteral("Unknown plot observation id (%1)").arg(id));
        return it->second;
    }

    void Log(const QString& line) { FDoc.Errors << line; }

    void ReadPlots()
    {
        for (const TNode& e : *Section(QStringLiteral("plots"), true)) {
            const qint64 id = ToInt64(e.Id, QStringLiteral("plot id"));
            if (FDoc.Plots.count(id))
                Fail(QStringLiteral("Duplicate id (%1) in section 'plots'").arg(e.Id));
            TPlot& plot = FDoc.Plots[id];
            FDoc.PlotOrder.push_back(id);
            for (const TNode& c : e.Children) {
                if (TNode::Is(c.Name, QStringLiteral("location"))) {
                    ReadLocation(c, plot);
                } else if (TNode::Is(c.Name, QStringLiteral("geometry")) && !c.Children.empty()) {
                    const QString area = c.ValueOf(QStringLiteral("area"));
                    double value = 0;
                    if (area.isEmpty()) continue;
                    if (NumberText::Read(area, value))
                        plot.SurfaceArea = value;
                    else
                        Log(QStringLiteral("Invalid surface area (%1)").arg(area));
                } else if (TNode::Is(c.Name, QStringLiteral("topography"))) {
                    const QString aspect = c.ValueOf(QStringLiteral("aspect"));
                    if (!aspect.isEmpty()) {
                        bool ok = false;
                        plot.Aspect = aspect.toInt(&ok);
                        if (!ok)
                            plot.Aspect = int(ToInt64(GeneralFunctions::ConvertCompass(aspect),
                                                      QStringLiteral("aspect")));
                    }
                    double slope = 0;
                    if (NumberText::Read(c.ValueOf(QStringLiteral("slope")), slope))
                        plot.Inclination = GeneralFunctions::RoundHalfUp(slope);
                }
            }
        }
    }

    void ReadLocation(const TNode& location, TPlot& plot)
    {
        for (const TNode& c : location.Children) {
            if (TNode::Is(c.Name, QStringLiteral("verticalCoordinates"))) {
                const QString altitude = c.ValueOf(QStringLiteral("elevation"));
                double value = 0;
                if (NumberText::Read(altitude, value))
                    plot.Altitude = GeneralFunctions::RoundHalfUp(value);
                else
                    Log(QStringLiteral("Invalid altitude (%1)").arg(altitude));
            } else if (TNode::Is(c.Name, QStringLiteral("horizontalCoordinates"))) {
                const TNode* coordinates = c.Find(QStringLiteral("coordinates"));
                if (!coordinates) continue;
                const QString x = coordinates->ChildText(QStringLiteral("valueX"));
                const QString y = coordinates->ChildText(QStringLiteral("valueY"));
                if (!x.isEmpty()) plot.X = ToNumber(x, QStringLiteral("coordinate"));
                if (!y.isEmpty()) plot.Y = ToNumber(y, QStringLiteral("coordinate"));
                const TNode* accuracy = coordinates->Child(QStringLiteral("locationAccuracy"));
                if (accuracy && !accuracy->Children.empty())
                    plot.LocationUncertainty = int(ToInt64(
                        accuracy->ChildText(QStringLiteral("value")), QStringLiteral("location accuracy")));
                const QString reference = coordinates->ChildText(QStringLiteral("spatialReference"));
                if (!reference.isEmpty()) {
                    bool ok = false;
                    const int epsg = QString(reference)
                                         .remove(QStringLiteral("EPSG:"), Qt::CaseInsensitive)
                                         .trimmed()
                                         .toInt(&ok);
                    if (ok)
                        plot.EPSG = epsg;
                    else
                        Log(QStringLiteral("Invalid spatial reference (%1)").arg(reference));
                }
            } else if (TNode::Is(c.Name, QStringLiteral("places"))) {
                const QString type = c.ChildText(QStringLiteral("placeType"));
                const QString name = c.ChildText(QStringLiteral("placeName"));
                if (type == QLatin1String("Locality")) {
                    plot.Locality = name;
                } else if (type == QLatin1String("Country name")) {
                    auto it = FCountries.constFind(name);
                    if (it != FCountries.constEnd())
                        plot.CountryLookupDataID = it.value();
                    else
                        Log(QStringLiteral("Invalid country name (%1)").arg(name));
                }
            }
        }
    }

    void ReadPlotObservations()
    {
        for (const TNode& e : *Section(QStringLiteral("plotObservations"), true)) {
            if (e.Children.empty()) continue;
            const qint64 id = ToInt64(e.Id, QStringLiteral("plot observation id"));
            if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
                Fail(QStringLiteral("Invalid plot observation id (%1)").arg(e.Id));
            if (FDoc.PlotObservations.count(id))
                Fail(QStringLiteral("Duplicate id (%1) in section 'plotObservations'").arg(e.Id));
            TPlotObservation& obs = FDoc.PlotObservations[id];
            FDoc.PlotObservationOrder.push_back(id);
            obs.Relevenr = int(id);
            bool hasPlot = false;
            for (const TNode& c : e.Children) {
                const QString text = c.Text.trimmed();
                if (TNode::Is(c.Name, QStringLiteral("plotID"))) {
                    obs.PlotID = ToInt64(text, QStringLiteral("plot id"));
                    if (!FDoc.Plots.count(obs.PlotID))
                        Fail(QStringLiteral("Unknown plot id (%1) in plot observation %2")
                                 .arg(text)
                                 .arg(id));
                    hasPlot = true;
                } else if (TNode::Is(c.Name, QStringLiteral("obsStartDate"))) {
                    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
                    if (date.isValid())
                        obs.Date = DateToJulianDay(DateTimeFromQDate(date));
                    else
                        Log(QStringLiteral("Invalid date (%1) in plot observation %2")
                                .arg(text)
                                .arg(id));
                } else if (TNode::Is(c.Name, QStringLiteral("projectID"))) {
                    obs.Project = Ref(FProjects, text, QStringLiteral("project"));
                } else if (TNode::Is(c.Name, QStringLiteral("referencePublication")) &&
                           !c.Children.empty()) {
                    const QString citation = c.ChildText(QStringLiteral("citationID"));
                    if (!citation.isEmpty())
                        obs.Publication = Ref(FLiterature, citation, QStringLiteral("citation"));
                    obs.PublicationTable = c.ChildText(QStringLiteral("referenceTable"));
                    obs.PublicationPlot = c.ChildText(QStringLiteral("referencePlot"));
                } else if (TNode::Is(c.Name, QStringLiteral("simpleUserDefined"))) {
                    obs.UserDefined.push_back(
                        {c.ChildText(QStringLiteral("name")), c.ChildText(QStringLiteral("value"))});
                } else if (TNode::Is(c.Name, QStringLiteral("observationPartyID"))) {
                    obs.Party = Ref(FParties, text, QStringLiteral("party"));
                } else if (TNode::Is(c.Name, QStringLiteral("observationNote"))) {
                    obs.Remark = c.ChildText(QStringLiteral("text"));
                }
            }
            if (!hasPlot)
                Fail(QStringLiteral("Plot observation %1 names no plot").arg(id));
        }
    }

    void ReadCommunities()
    {
        QHash<QString, QString> concepts;
        ReadSimple(QStringLiteral("communityConcepts"), false, {}, concepts,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("name")); });
        const TSection* s = Section(QStringLiteral("communityDeterminations"), false);
        if (!s) return;
        for (const TNode& e : *s) {
            TPlotObservation& obs = Observation(e.ChildText(QStringLiteral("plotObservationID")));
            const TNode* assertion = e.Child(QStringLiteral("communityRelationshipAssertion"));
            if (!assertion) continue;
            obs.Syntaxon = Ref(concepts, assertion->ChildText(QStringLiteral("communityConceptID")),
                               QStringLiteral("community concept"));
        }
    }

    void ReadAggregates()
    {
        for (const TNode& e : *Section(QStringLiteral("aggregateOrganismObservations"), true)) {
            TPlotObservation* obs = nullptr;
            qint64 obsID = 0;
            QString organism, cover, method, stratum = QStringLiteral("0");
            for (const TNode& c : e.Children) {
                const QString text = c.Text.trimmed();
                if (TNode::Is(c.Name, QStringLiteral("plotObservationID"))) {
                    obs = &Observation(text);
                    obsID = ToInt64(text, QStringLiteral("plot observation id"));
                } else if (TNode::Is(c.Name, QStringLiteral("organismIdentityID"))) {
                    organism = text;
                    Ref(FNames, organism, QStringLiteral("organism"));
                } else if (TNode::Is(c.Name, QStringLiteral("aggregateOrganismMeasurement"))) {
                    cover = c.ChildText(QStringLiteral("value"));
                    const QString attribute = c.ChildText(QStringLiteral("attributeID"));
                    method = Ref(FMethods, Ref(FAttributes, attribute, QStringLiteral("attribute")),
                                 QStringLiteral("method"));
                } else if (TNode::Is(c.Name, QStringLiteral("stratumObservationID"))) {
                    stratum = text.isEmpty() ? QStringLiteral("0") : text;
                }
            }
            if (!obs) Fail(QStringLiteral("An aggregate organism observation names no plot observation"));
            if (organism.isEmpty())
                Fail(QStringLiteral("An aggregate organism observation of plot observation %1 "
                                    "names no organism")
                         .arg(obsID));
            if (obs->Method.isEmpty())
                obs->Method = method;
            else if (obs->Method != method)
                Log(QStringLiteral("Plot observation %1 may only have one cover scale assigned")
                        .arg(obsID));
            const QString key = organism + QLatin1Char('$') + stratum;
            bool known = false;
            for (const auto& t : obs->Taxa) known = known || t.first == key;
            if (known) {
                Log(QStringLiteral("Taxon %1 in plotobservation %2 may only be recorded once "
                                   "within a stratum")
                        .arg(FNames.value(organism))
                        .arg(obsID));
                continue;
            }
            TTaxonXML taxon;
            taxon.Cover = cover;
            taxon.StratumObservationID = stratum;
            taxon.Speciesname = FNames.value(organism);
            obs->Taxa.emplace_back(key, taxon);
        }
    }

    void ReadStratumObservations()
    {
        QSet<QString> ids;
        for (const TNode& e : *Section(QStringLiteral("stratumObservations"), true)) {
            if (ids.contains(e.Id))
                Fail(QStringLiteral("Duplicate id (%1) in section 'stratumObservations'").arg(e.Id));
            ids.insert(e.Id);
            const QString stratum =
                Ref(FStrata, e.ChildText(QStringLiteral("stratumID")), QStringLiteral("stratum"));
            TPlotObservation& obs = Observation(e.ChildText(QStringLiteral("plotObservationID")));
            const QString value = e.ValueOf(QStringLiteral("stratumMeasurement"));
            if (!value.isEmpty()) {
                obs.Layers.push_back({stratum, value});
                continue;
            }
            const int layer = LayerOfStratum(stratum);
            if (layer == 0) {
                Log(QStringLiteral("Unknown stratum '%1'").arg(stratum));
                continue;
            }
            for (auto& t : obs.Taxa)
                if (t.second.StratumObservationID == e.Id) t.second.Layer = layer;
        }
        for (const auto& [id, obs] : FDoc.PlotObservations)
            for (const auto& t : obs.Taxa)
                if (t.second.StratumObservationID != QLatin1String("0") &&
                    !ids.contains(t.second.StratumObservationID))
                    Fail(QStringLiteral("Unknown stratum observation id (%1)")
                             .arg(t.second.StratumObservationID));
    }

    void ReadSurfaceCovers()
    {
        for (const TNode& e : *Section(QStringLiteral("surfaceCoverObservations"), true)) {
            TPlotObservation& obs = Observation(e.ChildText(QStringLiteral("plotObservationID")));
            const QString type = Ref(FSurfaceTypes, e.ChildText(QStringLiteral("surfaceTypeID")),
                                     QStringLiteral("surface type"));
            obs.Layers.push_back({type, e.ValueOf(QStringLiteral("surfaceCover"))});
        }
    }

    std::map<QString, TSection> FSections;
    const QMap<QString, int>& FCountries;
    TDocument& FDoc;
    QHash<QString, QString> FParties, FLiterature, FMethods, FAttributes, FStrata, FSurfaceTypes,
        FNames, FProjects;
};

}  // namespace

TDocument Read(const QString& fileName, const QMap<QString, int>& countries)
{
    TDocument doc;
    TReader(Stream(fileName), countries, doc).Run();
    return doc;
}

int LayerOfStratum(const QString& name)
{
    static const QStringList names{"Tree_layer_high",  "Tree_layer_middle", "Tree_layer_low",
                                   "Shrub_layer_high", "Shrub_layer_low",   "Herb_layer",
                                   "Juvenile",         "Seedling",          "Moss_layer"};
    for (int i = 0; i < names.size(); ++i)
        if (TNode::Is(names[i], name)) return i + 1;
    return 0;
}

// ------------------------------------------------------------------------------ grids

namespace {

void NewGrid(TStringGrid& grid, int cols, int rows, const QStringList& captions)
{
    grid.Clear();
    grid.SetSize(cols, rows + 1);
    for (int c = 0; c < captions.size(); ++c) grid.SetCell(c + 1, 0, captions[c]);
    for (int r = 1; r <= rows; ++r) grid.SetCell(0, r, QString::number(r));
}

void FillNames(const QStringList& names, TStringGrid& grid, const QString& dbCaption)
{
    NewGrid(grid, 4, int(names.size()), {QStringLiteral("ID"), QStringLiteral("Name in XML"), dbCaption});
    for (int i = 0; i < names.size(); ++i) grid.SetCell(mcFileName, i + 1, names[i]);
}

}  // namespace

void FillSpeciesGrid(const TDocument& doc, TStringGrid& grid)
{
    NewGrid(grid, 5, int(doc.Taxa.size()),
            {QStringLiteral("TaxonID"), QStringLiteral("ID"), QStringLiteral("Name in XML"),
             QStringLiteral("Matching taxon")});
    for (size_t i = 0; i < doc.Taxa.size(); ++i) {
        grid.SetCell(scTaxonID, int(i) + 1, QStringLiteral("-1"));
        grid.SetCell(scOrganismID, int(i) + 1, doc.Taxa[i].first);
        grid.SetCell(scName, int(i) + 1, doc.Taxa[i].second);
    }
}

void FillCoverScaleGrid(const TDocument& doc, TStringGrid& grid)
{
    QStringList names;
    for (qint64 id : doc.PlotObservationOrder) {
        const QString& method = doc.PlotObservations.at(id).Method;
        if (!method.isEmpty() && !names.contains(method)) names << method;
    }
    FillNames(names, grid, QStringLiteral("Cover scale"));
}

void FillFieldGrid(const TDocument& doc, TStringGrid& grid)
{
    QStringList names;
    for (qint64 id : doc.PlotObservationOrder) {
        const TPlotObservation& obs = doc.PlotObservations.at(id);
        for (const auto* list : {&obs.Layers, &obs.UserDefined})
            for (const TUserDefined& u : *list)
                if (!u.Field.isEmpty() && !names.contains(u.Field)) names << u.Field;
    }
    FillNames(names, grid, QStringLiteral("Data field"));
}

ImportMatcher::TMatchCounts MatchSpecies(TmodDb& db, int taxonListID, TStringGrid& grid,
                                         const TImportProgress& progress)
{
    ImportMatcher::TMatchCounts counts;
    const int rows = grid.RowCount() - 1;
    ImportMatcher::TFileTaxonStages stages;
    stages.Normalise = false;
    stages.ManualMapping = false;
    stages.SpeciesNumber = false;
    for (int row = 1; row <= rows; ++row) {
        const ImportMatcher::TNameMatch match = ImportMatcher::MatchFileTaxon(
            db, nullptr, taxonListID, grid.Cell(scName, row), 0, stages);
        grid.SetCell(scTaxonID, row, QString::number(match.TaxonID));
        grid.SetCell(scAssigned, row, match.TaxonID == -1 ? QString() : match.Name);
        counts.Add(match.Kind);
        progress.Step(GeneralFunctions::RoundHalfUp(row * 100.0 / rows));
    }
    return counts;
}

void PremapFields(const TKSFields& fields, TStringGrid& grid)
{
    static const QHash<QString, QString> fixed{{"Cover total", "COV_TOTAL"},
                                               {"Tree_layer", "COV_TREES"},
                                               {"Shrub_layer", "COV_SHRUBS"},
                                               {"Herb_layer", "COV_HERBS"},
                                               {"Moss_layer", "COV_MOSSES"},
                                               {"Lichen_layer", "COV_LICHEN"},
                                               {"Algae_layer", "COV_ALGAE"}};
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString name = grid.Cell(mcFileName, row);
        const TKSField* field = fields.GetItemByFieldName(fixed.value(name, name));
        if (!field) continue;
        grid.SetCell(mcID, row, QString::number(field->ID));
        grid.SetCell(mcDbName, row, field->Description);
    }
}

void CheckMappingComplete(const TStringGrid& covers, const TStringGrid& fields)
{
    for (const TStringGrid* grid : {&covers, &fields})
        for (int row = 1; row < grid->RowCount(); ++row)
            if (grid->Cell(mcDbName, row).trimmed().isEmpty())
                throw std::invalid_argument("Input not completed");
}

// ------------------------------------------------------------------------------ storing

namespace {

class TStorer {
public:
    TStorer(TmodDb& db, TDocument& doc, const TStoreSettings& s, QStringList& errors)
        : FDb(db), FDoc(doc), FSettings(s), FErrors(errors), FFields(true)
    {
        FProfile = db.GetProfileID(s.DatasetID);
    }

    int StoreTextField(const QString& name, const QString& description)
    {
        double valMin = -NoFloat, valMax = NoFloat;
        QString valIn;
        const qint64 id =
            FDb.StoreFieldRecord(doHeaderData, 0, -1, 256, 0, name, QStringLiteral("C"),
                                 description, dtText, valMin, valMax, valIn, {}, -1, {});
        if (id <= 0) Fail(QStringLiteral("The field %1 could not be made").arg(name));
        return int(id);
    }

    void LoadFields()
    {
        FFields.Clear();
        FDb.GetFields(FFields, 0, true);
    }

    void AddToProfile(int fieldID)
    {
        if (FProfile > 0 && fieldID > 0)
            FDb.StoreProfileDataRecord(FProfile, fieldID, 2147483647, true, false, false);
    }

    // Stores the value in the column of the field's type; fields the database lacks are
    // passed over. A text the type cannot hold raises.
    void Put(qint64 obs, const TKSField* field, const QVariant& value)
    {
        if (!field) return;
        const auto refuse = [&] {
            Fail(QStringLiteral("Invalid value (%1) for field %2 in plot observation %3")
                     .arg(value.toString(), field->FieldName)
                     .arg(obs));
        };
        int lookup = -1, integer = NoInteger;
        QString text;
        double number = NoFloat;
        if (field->IsLookup) {
            lookup = value.toInt();
        } else if (field->DataType == dtText) {
            text = value.typeId() == QMetaType::Double ? NumberText::Plain(value.toDouble())
                                                       : value.toString();
        } else if (field->DataType == dtInteger || field->DataType == dtBoolean) {
            bool ok = false;
            integer = value.typeId() == QMetaType::Double
                          ? GeneralFunctions::RoundHalfUp(value.toDouble())
                          : value.toString().trimmed().toInt(&ok);
            if (value.typeId() != QMetaType::Double && !ok) refuse();
        } else {
            if (value.typeId() == QMetaType::QString) {
                if (!NumberText::Read(value.toString(), number)) refuse();
            } else {
                number = value.toDouble();
            }
        }
        FDb.StorePlotObservationHeaderDataRecord(obs, field->ID, lookup, text, integer, number);
    }
    void Put(qint64 obs, const QString& fieldName, const QVariant& value)
    {
        Put(obs, FFields.GetItemByFieldName(fieldName), value);
    }

    void StorePlots(const TImportProgress& progress, int& step, int steps)
    {
        for (qint64 id : FDoc.PlotOrder) {
            progress.Step(GeneralFunctions::RoundHalfUp(++step * 100.0 / steps));
            TPlot& plot = FDoc.Plots.at(id);
            qint64 location = 2147483647;
            int uncertainty = 2147483647;
            if (plot.X && plot.Y) {
                double lon = *plot.X, lat = *plot.Y;
                bool known = true;
                if (plot.EPSG > 0 && plot.EPSG != 4326) {
                    try {
                        CoordinateConversion::ToWGS84(plot.EPSG, *plot.X, *plot.Y, lon, lat);
                    } catch (const std::exception&) {
                        known = false;
                    }
                } else if (plot.EPSG <= 0 && (std::abs(lon) > 180 || std::abs(lat) > 90)) {
                    known = false;
                }
                if (known) {
                    location = FDb.StoreLocationRecord(
                        4326, QStringLiteral("POINT(%1 %2)")
                                  .arg(NumberText::Fixed(lon, 5), NumberText::Fixed(lat, 5)));
                    if (plot.LocationUncertainty > 0) uncertainty = plot.LocationUncertainty;
                } else {
                    FErrors << QStringLiteral("Unknown EPSG in plot %1").arg(id);
                }
            }
            plot.PlotID = FDb.StorePlotRecord(FSettings.DatasetID, location, uncertainty);
            if (plot.PlotID == -1) Fail(QStringLiteral("Plot %1 could not be stored").arg(id));
        }
    }

    void StoreObservations(const TStringGrid& species, const TStringGrid& covers,
                           const QHash<QString, int>& fieldOf, const TImportProgress& progress,
                           int& step, int steps)
    {
        QHash<QString, int> taxonOf, scaleOf;
        for (int row = 1; row < species.RowCount(); ++row)
            taxonOf.insert(species.Cell(scOrganismID, row), species.Cell(scTaxonID, row).toInt());
        for (int row = 1; row < covers.RowCount(); ++row) {
            const int scale = FSettings.CoverScales.value(covers.Cell(mcDbName, row), -1);
            if (scale <= 0) throw std::invalid_argument("Input not completed");
            scaleOf.insert(covers.Cell(mcFileName, row), scale);
        }
        int biblio = 0, community = 0, party = 0;
        const auto textField = [this](int& id, const QString& name, const QString& description) {
            if (id == 0) {
                id = StoreTextField(name, description);
                LoadFields();
            }
            AddToProfile(id);
            return FFields.GetItemByID(id);
        };
        int locality = FDb.GetFieldID(QStringLiteral("LOCALITY"), 0);
        if (locality <= 0) {
            locality = StoreTextField(QStringLiteral("LOCALITY"), QStringLiteral("Locality"));
            LoadFields();
        }
        for (qint64 id : FDoc.PlotObservationOrder) {
            progress.Step(GeneralFunctions::RoundHalfUp(++step * 100.0 / steps));
            const TPlotObservation& o = FDoc.PlotObservations.at(id);
            const TPlot& plot = FDoc.Plots.at(o.PlotID);
            const qint64 obs = FDb.StorePlotObservationRecord(
                plot.PlotID, GeneralFunctions::NewGuidText(), {}, -1, -1, false, -1, arUnDefined);
            if (obs == -1) Fail(QStringLiteral("Plot observation %1 could not be stored").arg(id));
            const int scale = scaleOf.value(o.Method, -1);
            Put(obs, QStringLiteral("RELEVE_NR"), o.Relevenr);
            Put(obs, QStringLiteral("COVERSCALE"), scale);
            if (plot.CountryLookupDataID != 0)
                Put(obs, QStringLiteral("COUNTRY"), plot.CountryLookupDataID);
            if (!o.Publication.isEmpty()) {
                Put(obs, textField(biblio, QStringLiteral("BIBLIOREF"),
                                   QStringLiteral("Biblio reference")),
                    o.Publication);
                Put(obs, QStringLiteral("TABLE_NR"), o.PublicationTable);
                Put(obs, QStringLiteral("NR_IN_TAB"), o.PublicationPlot);
            }
            if (!o.Syntaxon.isEmpty())
                Put(obs, textField(community, QStringLiteral("COMMUNITY"),
                                   QStringLiteral("Plant community")),
                    o.Syntaxon);
            if (!o.Party.isEmpty())
                Put(obs, textField(party, QStringLiteral("PARTY"), QStringLiteral("Party")),
                    o.Party);
            if (plot.SurfaceArea != 0) Put(obs, QStringLiteral("SURF_AREA"), plot.SurfaceArea);
            if (plot.Altitude != 0) Put(obs, QStringLiteral("ALTITUDE"), plot.Altitude);
            if (!o.Remark.isEmpty()) Put(obs, QStringLiteral("REMARKS"), o.Remark);
            if (plot.Aspect != 0) Put(obs, QStringLiteral("EXPOSITION"), plot.Aspect);
            if (plot.Inclination != 0) Put(obs, QStringLiteral("INCLINATIO"), plot.Inclination);
            if (o.Date != 0) Put(obs, QStringLiteral("DATE"), o.Date);
            AddToProfile(locality);
            if (!plot.Locality.isEmpty()) Put(obs, FFields.GetItemByID(locality), plot.Locality);

            for (const TUserDefined& u : o.UserDefined) {
                const TKSField* field = FFields.GetItemByID(fieldOf.value(u.Field));
                if (!field) continue;
                AddToProfile(field->ID);
                if (field->IsLookup || (field->DataType != dtText && field->DataType != dtInteger &&
                                        field->DataType != dtReal))
                    continue;
                if (!u.Value.isEmpty()) Put(obs, field, u.Value);
            }
            for (const TUserDefined& u : o.Layers) {
                const TKSField* field = FFields.GetItemByID(fieldOf.value(u.Field));
                if (!field || u.Value.isEmpty()) continue;
                bool ok = false;
                const int value = u.Value.trimmed().toInt(&ok);
                if (!ok)
                    Fail(QStringLiteral("Invalid value (%1) for field %2 in plot observation %3")
                             .arg(u.Value, field->FieldName)
                             .arg(obs));
                Put(obs, field, value);
            }
            for (const auto& [key, taxon] : o.Taxa) {
                const QString organism = key.section(QLatin1Char('$'), 0, 0);
                const int taxonID = taxonOf.value(organism, -1);
                const int code = FDb.GetCoverCodeID(scale, taxon.Cover);
                qint64 record = 0;
                if (taxonID < 0) {
                    record = FDb.StoreSpeciesObservation(obs, -1, taxon.Layer, code,
                                                         taxon.Speciesname);
                } else if (code == -1) {
                    FErrors << QStringLiteral("Invalid cover code (%1) in plot observation %2")
                                   .arg(taxon.Cover)
                                   .arg(obs);
                    continue;
                } else {
                    record = FDb.StoreSpeciesObservation(obs, taxonID, taxon.Layer, code, {});
                }
                if (record == -1)
                    Fail(QStringLiteral("A species record of plot observation %1 could not be "
                                        "stored")
                             .arg(id));
            }
        }
    }

    TKSFields& Fields() { return FFields; }

private:
    TmodDb& FDb;
    TDocument& FDoc;
    const TStoreSettings& FSettings;
    QStringList& FErrors;
    TKSFields FFields;
    int FProfile = 0;
};

}  // namespace

TStoreResult Store(TmodDb& db, TDocument& doc, const TStoreSettings& settings,
                   const TStringGrid& species, const TStringGrid& covers, TStringGrid& fields,
                   const std::function<bool(const QStringList&)>& continueWithErrors,
                   const TImportProgress& progress)
{
    CheckMappingComplete(covers, fields);
    TStoreResult result;
    result.Errors = doc.Errors;
    sqlite::Transaction transaction(db.DBMain);
    TStorer storer(db, doc, settings, result.Errors);

    // Fields the user named but the database lacks become text fields.
    QHash<QString, int> fieldOf;
    std::vector<std::pair<int, int>> made;  // grid row, new id
    for (int row = 1; row < fields.RowCount(); ++row) {
        const QString id = fields.Cell(mcID, row);
        int fieldID = id.toInt();
        if (id.isEmpty() || fieldID <= 0) {
            fieldID = storer.StoreTextField(fields.Cell(mcFileName, row).toUpper(),
                                            fields.Cell(mcDbName, row).trimmed());
            made.emplace_back(row, fieldID);
        }
        fieldOf.insert(fields.Cell(mcFileName, row), fieldID);
    }
    storer.LoadFields();

    int step = 0;
    const int steps = int(doc.PlotOrder.size() + doc.PlotObservationOrder.size());
    storer.StorePlots(progress, step, steps);
    storer.StoreObservations(species, covers, fieldOf, progress, step, steps);
    progress.Step(100);
    if (!result.Errors.isEmpty() && !(continueWithErrors && continueWithErrors(result.Errors)))
        return result;  // rolled back
    transaction.Commit();
    result.Committed = true;
    PlannerStatistics::Update(db.DBMain);
    for (const auto& [row, id] : made) fields.SetCell(mcID, row, QString::number(id));
    return result;
}

}  // namespace VegX
