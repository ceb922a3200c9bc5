/*
 * Reads a VegX XML file into a TDocument, proposes how its names map to the database, and stores
 * the result. Read streams the file into small element trees per section, and TReader turns these
 * into plots, observations, taxa and strata linked by id. The Fill functions lay the names out in
 * grids, MatchSpecies and PremapFields propose matches, and Store reads the grids back as the
 * final mapping. Problems that cost one reference or record are collected as lines in Errors,
 * while those that make the import meaningless throw. Store works in one transaction, which is
 * committed when no errors were collected or the caller accepts them.
 */
#include "VegXImport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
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

// These two mark "no value" in the integer and number arguments of a header data record. Put
// starts from them and replaces the one that suits the field's type. StoreTextField also uses the
// infinity, with both signs, as open limits.
constexpr int VegXNoInteger = std::numeric_limits<int>::max();
constexpr double VegXNoFloat = std::numeric_limits<double>::infinity();

// Ends the import by exception. Inside Store this leaves the transaction uncommitted. Problems the
// import can survive go to TReader::Log or TStorer's FErrors instead.
[[noreturn]] void VegXFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// One element of a section entry: its local name, its "id" attribute, its own text and its
// child elements (comments and processing instructions are not kept).
struct TNode {
    QString Name;
    QString Id;
    QString Text;
    std::list<TNode> Children;  // stable references while the entry is read

    // Element names are compared without regard to case throughout the reader; the document
    // element, tested in Stream, is the exception.
    static bool Is(const QString& a, const QString& b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
    // Looks at direct children only and returns the first match, or null. Use Find where the
    // element may sit deeper.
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
            // The whole subtree of one child is searched before its next sibling, so a match deep
            // below the first child wins over a second child of that name.
            if (const TNode* found = c.Find(name)) return found;
        }
        return nullptr;
    }
    // Gives an empty text both for a missing child and for one without text of its own, so callers
    // that must tell these apart use Child. Text in elements below the child is not included.
    QString ChildText(const QString& name) const
    {
        const TNode* c = Child(name);
        return c ? c->Text.trimmed() : QString();
    }
    // The texts of the element and everything below it, joined by blanks.
    QString AllText() const
    {
        // The element's own text comes first, whatever its place between the children:
        // "a<b>x</b>c" has the own text "ac" and gives "ac x". Blank parts are left out, so no
        // double blanks arise from them.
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

// The sections Stream keeps; an element not named here is never stored as a section. The spelling
// matters, because Stream stores a section under the name in this list, whatever its case in the
// file, and TReader::Section looks it up by exactly that key. The order of the list has no effect.
const QStringList& SectionNames()
{
    static const QStringList names{"parties",
                                   "literatureCitations",
                                   "methods",
                                   "attributes",
                                   "strata",
                                   "surfaceTypes",
                                   "organismNames",
                                   "organismIdentities",
                                   "projects",
                                   "plots",
                                   "plotObservations",
                                   "communityConcepts",
                                   "communityDeterminations",
                                   "aggregateOrganismObservations",
                                   "stratumObservations",
                                   "surfaceCoverObservations"};
    return names;
}

// The line of the first byte sequence that is not UTF-8; 0 when the file is valid UTF-8. (The
// XML reader decodes ahead and names the line of its buffer, not that of the fault.)
qint64 FirstInvalidUtf8Line(QFile& file)
{
    // The XML reader has already consumed part of the file, so the scan must start over from the
    // beginning.
    file.seek(0);
    qint64 line = 1;
    // Declared outside the chunk loop, so a character split over two chunks is still followed
    // correctly.
    int pending = 0;  // continuation bytes still expected
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 16);
        for (const char ch : chunk) {
            const auto c = static_cast<unsigned char>(ch);
            if (pending > 0) {
                // A continuation byte has the top bits 10. For C3 A9, C3 sets pending to 1, and A9
                // & C0 gives 80, so the character is complete.
                if ((c & 0xC0) != 0x80) return line;
                --pending;
                continue;
            }
            if (c == '\n') ++line;
            if (c < 0x80) continue;
            // The lead byte tells how many bytes follow. C0 and C1 could only start overlong forms
            // and F5 upwards would lie beyond U+10FFFF, so these fall to the last branch, as does
            // a continuation byte without a lead.
            if (c >= 0xC2 && c <= 0xDF) pending = 1;
            else if (c >= 0xE0 && c <= 0xEF) pending = 2;
            else if (c >= 0xF0 && c <= 0xF4) pending = 3;
            else return line;
        }
    }
    // A file that ends in the middle of a character is faulty on its last line.
    return pending > 0 ? line : 0;
}

// One pass over the file: the entries of the first element of every section name, wherever
// it stands (sections are not sought inside other sections). The document element must be
// "vegX"; the schemas put it and everything below it in no namespace, so no namespace is asked.
std::map<QString, TSection> Stream(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        VegXFail(QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(fileName)));
    // Checked before parsing, since the sections are held in memory as trees.
    if (file.size() > MaxFileSize)
        VegXFail(QStringLiteral("The file %1 is larger than %2 MB")
                 .arg(QDir::toNativeSeparators(fileName))
                 .arg(MaxFileSize / (1024 * 1024)));

    QXmlStreamReader xml(&file);
    xml.setNamespaceProcessing(true);
    std::map<QString, TSection> sections;
    // The section being read, or null between sections. It points into the map, whose elements
    // stay in place when others are added.
    TSection* section = nullptr;
    int sectionDepth = 0;
    int depth = 0;
    bool root = false;
    // The pointers stay valid while siblings are appended, because children and entries live in
    // std::list. With a vector they would dangle on the first reallocation.
    std::vector<TNode*> open;  // the elements of the entry being read, innermost last
    // Limits the number of kept elements in proportion to the file size, because a TNode takes far
    // more memory than a very short element takes in the file.
    const qint64 maxKept = file.size() / BytesPerElement;
    qint64 kept = 0;
    // Throws through VegXFail and so never returns; the switch cases below that end in a call to
    // it do not fall through.
    const auto fail = [&](const QString& reason) {
        VegXFail(QStringLiteral("Error in %1 at line %2: %3")
                 .arg(QDir::toNativeSeparators(fileName))
                 .arg(xml.lineNumber())
                 .arg(reason));
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            // Document type declarations and entity references are refused outright, so no entity
            // text is expanded into the document.
            case QXmlStreamReader::DTD:
                fail(QStringLiteral("document type declarations are not accepted"));
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("entity references are not accepted"));
            case QXmlStreamReader::StartElement: {
                // The document element has depth 1. The depth is raised before the tests below and
                // lowered last in the EndElement case, so both see the depth of the element
                // itself.
                if (++depth > MaxDepth)
                    fail(QStringLiteral("elements are nested deeper than %1 levels").arg(MaxDepth));
                const QString name = xml.name().toString();
                // The first element decides whether this is a VegX file at all; here case does
                // matter.
                if (!root) {
                    if (name != QLatin1String("vegX"))
                        VegXFail(QStringLiteral("This is not a VegX XML data file"));
                    root = true;
                }
                TNode* node = nullptr;
                // An element inside an open entry becomes a child of the innermost open element.
                // With no entry open, a direct child of the section starts a new entry. Outside
                // any section the name may open one. For vegX/plots/plot the depths are 1, 2 and
                // 3: plots sets sectionDepth to 2, and plot at depth 3 becomes an entry.
                if (!open.empty()) {
                    open.back()->Children.emplace_back();
                    node = &open.back()->Children.back();
                } else if (section && depth == sectionDepth + 1) {
                    section->emplace_back();
                    node = &section->back();
                } else if (!section) {
                    // A section name that was met before does not open a second time, so a
                    // repeated section is not merged into the first.
                    for (const QString& s : SectionNames())
                        if (TNode::Is(s, name) && !sections.count(s)) {
                            section = &sections[s];
                            sectionDepth = depth;
                        }
                }
                // Document element, section elements and unknown elements outside sections have no
                // node and do not count towards the limit.
                if (node) {
                    if (++kept > maxKept)
                        fail(QStringLiteral("more than %1 elements in a file of %2 bytes")
                                 .arg(maxKept)
                                 .arg(file.size()));
                    node->Name = name;
                    node->Id = xml.attributes().value(QLatin1String("id")).toString().trimmed();
                    // Pushed for each kept element, empty ones too, so that the pop at its end tag
                    // always removes the same element.
                    open.push_back(node);
                }
                break;
            }
            case QXmlStreamReader::Characters:
                // The reader may deliver one text in several pieces, so they are appended. Pieces
                // of nothing but white space, such as indentation between elements, are dropped;
                // text outside an entry has nowhere to go.
                if (!open.empty() && !xml.isWhitespace()) open.back()->Text += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                // While an entry is open, every element in it has been pushed, so the innermost
                // one is the one that ends here. After the entry itself is popped the stack is
                // empty, and the end tag of the section pops nothing.
                if (!open.empty()) open.pop_back();
                // Must compare before depth is lowered. At the end tag of plots in the example
                // above, depth is 2 and equals sectionDepth, so the search for sections resumes.
                if (section && depth == sectionDepth) section = nullptr;
                --depth;
                break;
            default:
                break;
        }
    }
    if (xml.hasError()) {
        const QString reason = xml.errorString();
        // For an encoding error the file is scanned again to name the right line. When that scan
        // finds nothing, the reader's own line is reported below.
        if (reason.contains(QLatin1String("encoded")))
            if (const qint64 line = FirstInvalidUtf8Line(file))
                VegXFail(QStringLiteral("Error in %1 at line %2: %3")
                         .arg(QDir::toNativeSeparators(fileName))
                         .arg(line)
                         .arg(reason));
        fail(reason);
    }
    if (!root) VegXFail(QStringLiteral("This is not a VegX XML data file"));
    return sections;
}

// Raises on text that is no whole number, naming both the kind of value and the text itself so
// that the user can find it in the file.
qint64 ToInt64(const QString& text, const QString& what)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) VegXFail(QStringLiteral("Invalid %1 (%2)").arg(what, text));
    return value;
}

// A whole number that an int holds; beyond the int range it is invalid as well.
int ToInt(const QString& text, const QString& what)
{
    bool ok = false;
    // The conversion reports failure for an empty text, for decimals and for overflow alike, so
    // callers test for an empty optional value first.
    const int value = text.trimmed().toInt(&ok);
    if (!ok) VegXFail(QStringLiteral("Invalid %1 (%2)").arg(what, text));
    return value;
}

double ToNumber(const QString& text, const QString& what)
{
    double value = 0;
    // Number texts go through NumberText::Read throughout the import, which keeps what counts as a
    // number the same for coordinates, limits and covers.
    if (!NumberText::Read(text, value)) VegXFail(QStringLiteral("Invalid %1 (%2)").arg(what, text));
    return value;
}

// A number rounded half up to a whole number that an integer field holds.
int ToWhole(const QString& text, const QString& what)
{
    int value = 0;
    // Fails as well when the number is valid but its rounded value does not fit, so an
    // out-of-range value is never cut down silently.
    if (!GeneralFunctions::TryRoundHalfUp(ToNumber(text, what), value))
        VegXFail(QStringLiteral("Invalid %1 (%2)").arg(what, text));
    return value;
}

// An xsd:date, with or without its time zone ("2021-05-04", "2021-05-04Z",
// "2021-05-04+02:00"); invalid when it is none.
QDate ReadDate(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(Z|[+-]\\d{2}:\\d{2})?$"));
    const QRegularExpressionMatch m = form.match(text);
    // The time zone is accepted but not applied: "2021-05-04+02:00" is 4 May 2021. A well-formed
    // text that is no calendar day, such as 2021-02-30, passes the pattern but gives an invalid
    // QDate. The pattern allows no surrounding blanks, so the caller passes trimmed text.
    return m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")) : QDate();
}

// What a length in this unit is divided by to give metres; 0 when the unit is no length.
double PerMetre(const QString& unit)
{
    // Abbreviations must match in full, whereas the longer names match by their beginning, so
    // "metre", "meter" and "Meters" all give 1. "centimetre" does not begin with "met" and reaches
    // its own line. The result is a divisor: 50 with the unit cm becomes 50 / 100 = 0.5 m.
    const QString u = unit.trimmed().toLower();
    if (u == QLatin1String("m") || u.startsWith(QLatin1String("met"))) return 1;
    if (u == QLatin1String("cm") || u.startsWith(QLatin1String("centim"))) return 100;
    if (u == QLatin1String("mm") || u.startsWith(QLatin1String("millim"))) return 1000;
    if (u == QLatin1String("dm") || u.startsWith(QLatin1String("decim"))) return 10;
    return 0;
}

// Turns the sections into a TDocument by resolving ids. The dictionaries are filled by the early
// steps of Run and consulted by the later ones. It keeps references to the countries and the
// document, which must outlive it; the sections are its own.
class TReader {
public:
    TReader(std::map<QString, TSection> sections, const QMap<QString, int>& countries,
            TDocument& doc)
        : FSections(std::move(sections)), FCountries(countries), FDoc(doc)
    {
    }

    // The order is a rule, because a step can resolve only ids that were read before it. Methods
    // precede attributes, and attributes precede strata, which need the units. Names precede
    // identities, and plots, projects, parties and literature precede the plot observations.
    // Communities, aggregates, stratum observations and surface covers attach to plot
    // observations, and the stratum observations also complete the taxa added by the aggregates.
    void Run()
    {
        // The party is wrapped in an element whose name tells its kind. That name is not asked:
        // the texts of the first child are joined, and without children the entry's own text is
        // used.
        ReadSimple(QStringLiteral("parties"), {}, FParties, [](const TNode& e) {
            return e.Children.empty() ? e.Text.trimmed() : e.Children.front().AllText();
        });
        ReadSimple(QStringLiteral("literatureCitations"), QStringLiteral("literatureCitation"),
                   FLiterature, [](const TNode& e) {
                       QString citation = e.ChildText(QStringLiteral("citationString"));
                       const QString doi = e.ChildText(QStringLiteral("DOI"));
                       // The DOI is kept within the citation text, because the document has one
                       // publication text per observation.
                       if (!doi.isEmpty()) citation += QStringLiteral(" DOI: ") + doi;
                       return citation;
                   });
        ReadSimple(QStringLiteral("methods"), {}, FMethods,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("name")); });
        QHash<QString, QString> units;  // method id -> unit of its quantitative attribute
        // An attribute id is mapped to the id of its method, not to a name. ReadAggregates then
        // goes on through FMethods to the method's name. An attribute with an unknown method is
        // logged here but still recorded, so references to the attribute itself do not give a
        // second message.
        ReadSimple(QStringLiteral("attributes"), {}, FAttributes, [&, this](const TNode& e) {
            const TNode* kind = e.Children.empty() ? nullptr : &e.Children.front();
            const QString method = kind ? kind->ChildText(QStringLiteral("methodID")) : QString();
            if (!FMethods.contains(method))
                Log(QStringLiteral("Unknown method id (%1) in attribute %2").arg(method, e.Id));
            // The first quantitative attribute of a method settles its unit; later ones do not
            // change it.
            if (kind && TNode::Is(kind->Name, QStringLiteral("quantitative")) &&
                !units.contains(method))
                units.insert(method, kind->ChildText(QStringLiteral("unit")));
            return method;
        });
        ReadStrata(units);
        ReadSimple(QStringLiteral("surfaceTypes"), QStringLiteral("surfaceType"), FSurfaceTypes,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("surfaceName")); });
        ReadSimple(QStringLiteral("organismNames"), {}, FNames,
                   [](const TNode& e) { return e.Text.trimmed(); });
        ReadIdentities();
        ReadSimple(QStringLiteral("projects"), {}, FProjects,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("title")); });
        ReadPlots();
        ReadPlotObservations();
        ReadCommunities();
        ReadAggregates();
        ReadStratumObservations();
        ReadSurfaceCovers();
    }

private:
    // Null for a missing section means there is nothing to read. With required set, a missing
    // section ends the import instead; the plot observations are the one section read that way.
    const TSection* Section(const QString& name, bool required = false)
    {
        auto it = FSections.find(name);
        if (it != FSections.end()) return &it->second;
        if (required) VegXFail(QStringLiteral("Section '%1' is missing in the XML").arg(name));
        return nullptr;
    }

    // The lines are gathered in the document and form the start of the error list that Store shows
    // before it commits.
    void Log(const QString& line) { FDoc.Errors << line; }

    // False (and a line in the log) when the section has had an entry of that id already.
    bool FirstOf(QSet<QString>& seen, const QString& id, const QString& section)
    {
        // The first entry of an id wins and later ones are skipped by the callers. Entries without
        // an id share the empty id, so the second of them counts as a duplicate.
        if (seen.contains(id)) {
            Log(QStringLiteral("Duplicate id (%1) in section '%2'").arg(id, section));
            return false;
        }
        seen.insert(id);
        return true;
    }

    // Fills a dictionary from id to one text per entry. An empty entryName accepts entries of any
    // name, which suits sections whose entries differ in name. The value function runs for the
    // first entry of an id only, so a skipped duplicate has no side effects such as the log lines
    // of the attributes.
    template <class F>
    void ReadSimple(const QString& name, const QString& entryName, QHash<QString, QString>& dict,
                    F value)
    {
        const TSection* s = Section(name);
        if (!s) return;
        QSet<QString> seen;
        for (const TNode& e : *s) {
            if (!entryName.isEmpty() && !TNode::Is(e.Name, entryName)) continue;
            if (FirstOf(seen, e.Id, name)) dict.insert(e.Id, value(e));
        }
    }

    // The value of the id in the dictionary; a line in the log when there is none.
    std::optional<QString> Ref(const QHash<QString, QString>& dict, const QString& id,
                               const QString& what, const QString& where)
    {
        // An id that is known but has an empty text still gives a value; nullopt means unknown.
        // Some callers ignore the result and call this just to have an unknown id logged.
        auto it = dict.constFind(id);
        if (it != dict.constEnd()) return it.value();
        Log(QStringLiteral("Unknown %1 id (%2) in %3").arg(what, id, where));
        return std::nullopt;
    }

    // Finds the observation that a later section refers to, so it works only after
    // ReadPlotObservations. Null has been logged already, and callers need not report it again.
    TPlotObservation* Observation(const QString& id, const QString& where)
    {
        auto it = FDoc.PlotObservations.find(id);
        if (it != FDoc.PlotObservations.end()) return &it->second;
        Log(QStringLiteral("Unknown plot observation id (%1) in %2").arg(id, where));
        return nullptr;
    }

    void ReadStrata(const QHash<QString, QString>& units)
    {
        const TSection* s = Section(QStringLiteral("strata"));
        if (!s) return;
        QSet<QString> seen;
        for (const TNode& e : *s) {
            if (!FirstOf(seen, e.Id, QStringLiteral("strata"))) continue;
            TStratum stratum;
            stratum.ID = e.Id;
            // Searched at any depth, since the name may be wrapped in further elements below the
            // stratum.
            const TNode* name = e.Find(QStringLiteral("stratumName"));
            stratum.Name = name ? name->Text.trimmed() : QString();
            stratum.MethodID = e.ChildText(QStringLiteral("methodID"));
            // The unit is taken from the quantitative attribute of the stratum's method. With cm
            // the divisor is 100 and a limit of 50 becomes 0.5. A unit that PerMetre does not know
            // gives 0, which must not be used as a divisor, so 1 stays.
            double divisor = 1;  // limits are in metres unless the stratum's method says
            if (!stratum.MethodID.isEmpty()) {
                if (!FMethods.contains(stratum.MethodID))
                    Log(QStringLiteral("Unknown method id (%1) in stratum %2")
                            .arg(stratum.MethodID, e.Id));
                else if (const double d = PerMetre(units.value(stratum.MethodID)); d > 0)
                    divisor = d;
            }
            const QString order = e.ChildText(QStringLiteral("order"));
            // Order and limits are optional, but a text that is present and no number ends the
            // import.
            if (!order.isEmpty())
                stratum.Order = ToInt(order, QStringLiteral("stratum order"));
            // Both limits are handled alike through pointers into the stratum. An absent limit
            // stays unset, which ProposeLayers distinguishes from a limit of 0.
            for (const auto& [child, limit] :
                 {std::pair{QStringLiteral("lowerLimit"), &stratum.Lower},
                  std::pair{QStringLiteral("upperLimit"), &stratum.Upper}}) {
                const QString text = e.ChildText(child);
                if (!text.isEmpty())
                    *limit = ToNumber(text, QStringLiteral("stratum limit")) / divisor;
            }
            // Stratum observations need the name, because their covers are listed as fields under
            // the stratum's name.
            FStrata.insert(e.Id, stratum.Name);
            FDoc.Strata.push_back(stratum);
        }
        // Runs after the loop, since the tree and shrub layers depend on how the strata compare in
        // height.
        ProposeLayers(FDoc.Strata);
    }

    void ReadIdentities()
    {
        const TSection* s = Section(QStringLiteral("organismIdentities"));
        if (!s) return;
        QSet<QString> seen;
        for (const TNode& e : *s) {
            if (!FirstOf(seen, e.Id, QStringLiteral("organismIdentities"))) continue;
            // Recorded before the name is looked up. ReadAggregates can then tell an identity that
            // does not exist from one without a name, which has been logged here, and does not
            // report the latter again.
            FIdentities.insert(e.Id);
            const QString where = QStringLiteral("organism identity ") + e.Id;
            const auto name = Ref(FNames, e.ChildText(QStringLiteral("originalOrganismNameID")),
                                  QStringLiteral("organism name"), where);
            if (!name) continue;
            TOrganism organism{e.Id, *name, {}};
            // The preferred name is only a proposal for MatchSpecies. When it cannot be resolved
            // the identity is kept with an empty one and its original name is used.
            if (const TNode* preferred = e.Child(QStringLiteral("preferredTaxonNomenclature")))
                organism.Preferred =
                    Ref(FNames, preferred->ChildText(QStringLiteral("preferredOrganismNameID")),
                        QStringLiteral("organism name"), where)
                        .value_or(QString());
            FOrganisms.insert(e.Id, organism.Name);
            FDoc.Taxa.push_back(organism);
        }
    }

    void ReadPlots()
    {
        const TSection* s = Section(QStringLiteral("plots"));
        if (!s) return;
        // Duplicates are recognised by the map of plots itself, so no separate set of seen ids is
        // needed. PlotOrder keeps the order of the document for storing.
        for (const TNode& e : *s) {
            if (FDoc.Plots.count(e.Id)) {
                Log(QStringLiteral("Duplicate id (%1) in section 'plots'").arg(e.Id));
                continue;
            }
            TPlot& plot = FDoc.Plots[e.Id];
            plot.ID = e.Id;
            FDoc.PlotOrder.push_back(e.Id);
            for (const TNode& c : e.Children) {
                if (TNode::Is(c.Name, QStringLiteral("plotName"))) {
                    plot.Name = c.Text.trimmed();
                } else if (TNode::Is(c.Name, QStringLiteral("location"))) {
                    ReadLocation(c, plot);
                } else if (TNode::Is(c.Name, QStringLiteral("geometry")) && !c.Children.empty()) {
                    const QString area = c.ValueOf(QStringLiteral("area"));
                    double value = 0;
                    // Leaves only this geometry element, not the plot; the remaining children are
                    // still read.
                    if (area.isEmpty()) continue;
                    if (NumberText::Read(area, value))
                        plot.SurfaceArea = value;
                    else
                        Log(QStringLiteral("Invalid surface area (%1)").arg(area));
                } else if (TNode::Is(c.Name, QStringLiteral("topography"))) {
                    const QString aspect = c.ValueOf(QStringLiteral("aspect"));
                    // The aspect is tried as a whole number of its own first. Other texts, such as
                    // a compass direction, go through ConvertCompass, whose result must read as a
                    // whole number or the import ends.
                    if (!aspect.isEmpty()) {
                        bool ok = false;
                        plot.Aspect = aspect.toInt(&ok);
                        if (!ok)
                            plot.Aspect = int(ToInt64(GeneralFunctions::ConvertCompass(aspect),
                                                      QStringLiteral("aspect")));
                    }
                    double slope = 0;
                    // Unlike an invalid altitude or surface area, a slope that cannot be read
                    // leaves no line in the log.
                    if (NumberText::Read(c.ValueOf(QStringLiteral("slope")), slope))
                        GeneralFunctions::TryRoundHalfUp(slope, plot.Inclination);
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
                if (!NumberText::Read(altitude, value) ||
                    !GeneralFunctions::TryRoundHalfUp(value, plot.Altitude))
                    Log(QStringLiteral("Invalid altitude (%1)").arg(altitude));
            } else if (TNode::Is(c.Name, QStringLiteral("horizontalCoordinates"))) {
                // Searched at any depth below the horizontal coordinates. Without it the other
                // parts of the location are still read.
                const TNode* coordinates = c.Find(QStringLiteral("coordinates"));
                if (!coordinates) continue;
                const QString x = coordinates->ChildText(QStringLiteral("valueX"));
                const QString y = coordinates->ChildText(QStringLiteral("valueY"));
                // X and Y are optional apart from each other here, but StorePlots makes a location
                // only when both are set.
                if (!x.isEmpty()) plot.X = ToNumber(x, QStringLiteral("coordinate"));
                if (!y.isEmpty()) plot.Y = ToNumber(y, QStringLiteral("coordinate"));
                const TNode* accuracy = coordinates->Child(QStringLiteral("locationAccuracy"));
                if (accuracy && !accuracy->Children.empty())
                    plot.LocationUncertainty =
                        ToWhole(accuracy->ChildText(QStringLiteral("value")),
                                QStringLiteral("location accuracy"));
                const QString reference = coordinates->ChildText(QStringLiteral("spatialReference"));
                if (!reference.isEmpty()) {
                    bool ok = false;
                    // Accepts the code with or without its prefix in any case: "epsg: 28992" loses
                    // "epsg:", is trimmed and gives 28992. The copy is needed because remove
                    // changes the string it works on.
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
                // The type of the place decides where its name goes; places of other types are
                // passed over. The country name must equal a key of FCountries exactly, including
                // its case.
                const QString type = c.ChildText(QStringLiteral("placeType"));
                const QString name = c.ChildText(QStringLiteral("placeName"));
                if (TNode::Is(type, QStringLiteral("Locality"))) {
                    plot.Locality = name;
                } else if (TNode::Is(type, QStringLiteral("Country name")) ||
                           TNode::Is(type, QStringLiteral("country"))) {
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
        // The one section that must exist, because an import without plot observations has nothing
        // to store.
        for (const TNode& e : *Section(QStringLiteral("plotObservations"), true)) {
            if (e.Children.empty()) continue;
            if (FDoc.PlotObservations.count(e.Id)) {
                Log(QStringLiteral("Duplicate id (%1) in section 'plotObservations'").arg(e.Id));
                continue;
            }
            TPlotObservation& obs = FDoc.PlotObservations[e.Id];
            FDoc.PlotObservationOrder.push_back(e.Id);
            obs.ID = e.Id;
            bool number = false;
            // A numeric id is used as the relevé number. Otherwise the observation's place in the
            // order list is taken, counted from 1 because the id was appended just above: the
            // third one read, with id "obs-a", gets 3.
            obs.Relevenr = e.Id.toInt(&number);
            if (!number) obs.Relevenr = int(FDoc.PlotObservationOrder.size());
            const QString where = QStringLiteral("plot observation ") + e.Id;
            // Tells an observation without a plotID element from one whose plot id is unknown,
            // which get different keys and messages below.
            bool hasPlot = false;
            for (const TNode& c : e.Children) {
                const QString text = c.Text.trimmed();
                if (TNode::Is(c.Name, QStringLiteral("plotID"))) {
                    obs.PlotID = text;
                    hasPlot = true;
                } else if (TNode::Is(c.Name, QStringLiteral("obsStartDate"))) {
                    // An invalid date costs the date only: it is logged and obs.Date keeps its
                    // initial value.
                    const QDate date = ReadDate(text);
                    if (date.isValid())
                        obs.Date = DateToJulianDay(DateTimeFromQDate(date));
                    else
                        Log(QStringLiteral("Invalid date (%1) in plot observation %2")
                                .arg(text, e.Id));
                } else if (TNode::Is(c.Name, QStringLiteral("projectID"))) {
                    // The first project that can be resolved is kept. After an unknown id the text
                    // is still empty, so a later project element gets its chance. Party and remark
                    // follow the same rule.
                    if (obs.Project.isEmpty())
                        obs.Project = Ref(FProjects, text, QStringLiteral("project"), where)
                                          .value_or(QString());
                } else if (TNode::Is(c.Name, QStringLiteral("referencePublication")) &&
                           !c.Children.empty()) {
                    const QString citation = c.ChildText(QStringLiteral("citationID"));
                    if (!citation.isEmpty())
                        obs.Publication =
                            Ref(FLiterature, citation, QStringLiteral("citation"), where)
                                .value_or(QString());
                    obs.PublicationTable = c.ChildText(QStringLiteral("referenceTable"));
                    obs.PublicationPlot = c.ChildText(QStringLiteral("referencePlot"));
                } else if (TNode::Is(c.Name, QStringLiteral("simpleUserDefined"))) {
                    const QString name = c.ChildText(QStringLiteral("name"));
                    const QString in =
                        QStringLiteral("user-defined value %1 of plot observation %2")
                            .arg(name, e.Id);
                    // These lookups are made for the log alone. The user-defined value is kept
                    // even if its method or attribute is unknown.
                    if (const TNode* method = c.Child(QStringLiteral("methodID")))
                        Ref(FMethods, method->Text.trimmed(), QStringLiteral("method"), in);
                    if (const TNode* attribute = c.Child(QStringLiteral("attributeID")))
                        Ref(FAttributes, attribute->Text.trimmed(), QStringLiteral("attribute"),
                            in);
                    obs.UserDefined.push_back({name, c.ChildText(QStringLiteral("value"))});
                } else if (TNode::Is(c.Name, QStringLiteral("observationPartyID"))) {
                    if (obs.Party.isEmpty())
                        obs.Party =
                            Ref(FParties, text, QStringLiteral("party"), where).value_or(QString());
                } else if (TNode::Is(c.Name, QStringLiteral("observationNote"))) {
                    if (obs.Remark.isEmpty()) obs.Remark = c.ChildText(QStringLiteral("text"));
                }
            }
            // An observation that names no plot is keyed apart from every other: U+0000 can
            // stand in no XML text, so no plot id of a document is the same.
            if (!hasPlot)
                obs.PlotID = QChar(u'\0') + QString::number(FDoc.PlotObservationOrder.size());
            // A plot the document lacks: listed, and the observation gets a plot of its own
            // (without a location) should the user store it.
            if (!FDoc.Plots.count(obs.PlotID)) {
                // Logged once per missing plot. The plot made below is then in the map, so a
                // second observation with the same unknown plot id finds it and shares it.
                Log(hasPlot ? QStringLiteral("Unknown plot id (%1) in plot observation %2")
                                  .arg(obs.PlotID, e.Id)
                            : QStringLiteral("Plot observation %1 names no plot").arg(e.Id));
                TPlot& plot = FDoc.Plots[obs.PlotID];
                plot.ID = obs.PlotID;
                FDoc.PlotOrder.push_back(obs.PlotID);
            }
            const TPlot& plot = FDoc.Plots.at(obs.PlotID);
            // The plot name and the project title travel as user-defined values. That makes them
            // appear in the field grid, where the user can choose their field, and lets
            // StoreObservations write them like any other value.
            if (!plot.Name.isEmpty()) obs.UserDefined.push_back({PlotNameField, plot.Name});
            if (!obs.Project.isEmpty()) obs.UserDefined.push_back({ProjectTitleField, obs.Project});
        }
    }

    void ReadCommunities()
    {
        // Local, since the concepts are needed for nothing but the determinations that follow.
        QHash<QString, QString> concepts;
        ReadSimple(QStringLiteral("communityConcepts"), {}, concepts,
                   [](const TNode& e) { return e.ChildText(QStringLiteral("name")); });
        const TSection* s = Section(QStringLiteral("communityDeterminations"));
        if (!s) return;
        for (const TNode& e : *s) {
            const QString where = QStringLiteral("community determination ") + e.Id;
            // Both lookups come before the test, so a determination with an unknown observation is
            // logged even when it makes no assertion. When several determinations name the same
            // observation, the last one that can be resolved stays.
            TPlotObservation* obs =
                Observation(e.ChildText(QStringLiteral("plotObservationID")), where);
            const TNode* assertion = e.Child(QStringLiteral("communityRelationshipAssertion"));
            if (!obs || !assertion) continue;
            if (const auto name =
                    Ref(concepts, assertion->ChildText(QStringLiteral("communityConceptID")),
                        QStringLiteral("community concept"), where))
                obs->Syntaxon = *name;
        }
    }

    void ReadAggregates()
    {
        const TSection* s = Section(QStringLiteral("aggregateOrganismObservations"));
        if (!s) return;
        for (const TNode& e : *s) {
            const QString where = QStringLiteral("aggregate organism observation ") + e.Id;
            TPlotObservation* obs = nullptr;
            // Turns false when a reference of the record is unusable and has been logged already.
            // It keeps the tests after the loop from adding a second message for the same cause.
            bool known = true;
            // Stratum "0" stands for a record that belongs to no stratum observation;
            // ReadStratumObservations passes it over.
            QString organism, cover, method, stratum = QStringLiteral("0");
            bool measured = false;
            for (const TNode& c : e.Children) {
                const QString text = c.Text.trimmed();
                if (TNode::Is(c.Name, QStringLiteral("plotObservationID"))) {
                    obs = Observation(text, where);
                    known = known && obs;
                } else if (TNode::Is(c.Name, QStringLiteral("organismIdentityID"))) {
                    organism = text;
                    if (!FIdentities.contains(organism)) {
                        Log(QStringLiteral("Unknown organism identity id (%1) in %2")
                                .arg(organism, where));
                        known = false;
                    } else if (!FOrganisms.contains(organism)) {
                        known = false;  // its name is missing, listed with the identity
                    }
                } else if (TNode::Is(c.Name, QStringLiteral("aggregateOrganismMeasurement")) &&
                           !measured) {
                    // Set even when the measurement turns out to be unusable, so the cover and its
                    // scale come from the same, first measurement.
                    measured = true;
                    cover = c.ChildText(QStringLiteral("value"));
                    const auto attribute =
                        Ref(FAttributes, c.ChildText(QStringLiteral("attributeID")),
                            QStringLiteral("attribute"), where);
                    // Two steps lead to the cover scale: the attribute id gives a method id, and
                    // that gives the method's name. This name is what the cover scale grid lists.
                    if (attribute) method = FMethods.value(*attribute);
                } else if (TNode::Is(c.Name, QStringLiteral("stratumObservationID"))) {
                    stratum = text.isEmpty() ? QStringLiteral("0") : text;
                }
            }
            // With known still true, no plot observation was referred to at all, and that has not
            // been reported yet. The record is dropped either way.
            if (!obs) {
                if (known) Log(QStringLiteral("No plot observation in %1").arg(where));
                continue;
            }
            if (organism.isEmpty()) {
                Log(QStringLiteral("No organism identity in %1").arg(where));
                continue;
            }
            if (!known) continue;
            // The first record with a method sets the scale of the observation. A record with
            // another scale is logged but kept, and its cover will be looked up in the first scale
            // when it is stored.
            if (!method.isEmpty()) {
                if (obs->Method.isEmpty())
                    obs->Method = method;
                else if (obs->Method != method)
                    Log(QStringLiteral("Plot observation %1 may only have one cover scale assigned")
                            .arg(obs->ID));
            }
            // The same organism may occur in several strata of one observation but once in each.
            // With the stratum observations s1 and s2 both records stay; a second record for s1 is
            // logged and dropped.
            const TTaxonKey key{obs->ID, {organism, stratum}};
            if (FTaxonSource.contains(key)) {
                Log(QStringLiteral("Taxon %1 in plotobservation %2 may only be recorded once "
                                   "within a stratum")
                        .arg(FOrganisms.value(organism), obs->ID));
                continue;
            }
            TTaxonXML taxon;
            taxon.OrganismID = organism;
            // The cover stays a text here, because its code can be looked up only after the user
            // has chosen the scale.
            taxon.Cover = cover;
            taxon.StratumObservationID = stratum;
            taxon.Speciesname = FOrganisms.value(organism);
            obs->Taxa.push_back(taxon);
            // Remembers the record's id for the message about an unknown stratum observation,
            // which is found only in the next step.
            FTaxonSource.insert(key, e.Id);
        }
    }

    void ReadStratumObservations()
    {
        // Holds the ids of all entries in the section, while the map below leaves out those whose
        // plot observation is unknown. A taxon pointing to one of the latter therefore gives no
        // further message.
        QSet<QString> ids;
        // Stratum observation id -> its plot observation and its stratum (empty when unknown).
        QHash<QString, std::pair<QString, QString>> strata;
        if (const TSection* s = Section(QStringLiteral("stratumObservations"))) {
            for (const TNode& e : *s) {
                if (!FirstOf(ids, e.Id, QStringLiteral("stratumObservations"))) continue;
                const QString where = QStringLiteral("stratum observation ") + e.Id;
                const QString stratumID = e.ChildText(QStringLiteral("stratumID"));
                // Looked up before the observation is tested, so that both faults of one entry are
                // listed.
                const auto stratum = Ref(FStrata, stratumID, QStringLiteral("stratum"), where);
                TPlotObservation* obs =
                    Observation(e.ChildText(QStringLiteral("plotObservationID")), where);
                if (!obs) continue;
                // Also recorded when the stratum is unknown, with an empty id. The taxon's
                // StratumID then stays empty and its own Layer is used in storing.
                strata.insert(e.Id, {obs->ID, stratum ? stratumID : QString()});
                const TNode* measurement = e.Child(QStringLiteral("stratumMeasurement"));
                if (!measurement || !stratum) continue;
                Ref(FAttributes, measurement->ChildText(QStringLiteral("attributeID")),
                    QStringLiteral("attribute"), where);
                const QString value = measurement->ChildText(QStringLiteral("value"));
                // The total cover is kept under the stratum's name, which becomes a name in the
                // field grid.
                if (!value.isEmpty()) obs->Layers.push_back({*stratum, value});
            }
        }
        // A taxon goes to the stratum of its stratum observation when that belongs to the taxon's
        // plot observation, also when it carries a total cover.
        for (const QString& id : FDoc.PlotObservationOrder)
            for (TTaxonXML& taxon : FDoc.PlotObservations.at(id).Taxa) {
                if (taxon.StratumObservationID == QLatin1String("0")) continue;
                const auto it = strata.constFind(taxon.StratumObservationID);
                if (it != strata.constEnd()) {
                    // A stratum observation of another plot observation is not used, so the taxon
                    // keeps an empty StratumID.
                    if (it->first == id) taxon.StratumID = it->second;
                } else if (!ids.contains(taxon.StratumObservationID)) {
                    Log(QStringLiteral("Unknown stratum observation id (%1) in aggregate organism "
                                       "observation %2")
                            .arg(taxon.StratumObservationID,
                                 FTaxonSource.value(
                                     {id, {taxon.OrganismID, taxon.StratumObservationID}})));
                }
            }
    }

    // Surface covers join the stratum totals in Layers, under the name of the surface type. An
    // empty cover is added too: its name then appears in the field grid, but StoreObservations
    // skips the value.
    void ReadSurfaceCovers()
    {
        const TSection* s = Section(QStringLiteral("surfaceCoverObservations"));
        if (!s) return;
        for (const TNode& e : *s) {
            const QString where = QStringLiteral("surface cover observation ") + e.Id;
            TPlotObservation* obs =
                Observation(e.ChildText(QStringLiteral("plotObservationID")), where);
            const auto type = Ref(FSurfaceTypes, e.ChildText(QStringLiteral("surfaceTypeID")),
                                  QStringLiteral("surface type"), where);
            if (obs && type)
                obs->Layers.push_back({*type, e.ValueOf(QStringLiteral("surfaceCover"))});
        }
    }

    std::map<QString, TSection> FSections;
    const QMap<QString, int>& FCountries;
    TDocument& FDoc;
    // Each maps an id to one text. For FAttributes this is the id of the method; for the others it
    // is a name, title or citation.
    QHash<QString, QString> FParties, FLiterature, FMethods, FAttributes, FStrata, FSurfaceTypes,
        FNames, FProjects;
    QSet<QString> FIdentities;             // every identity of the document
    QHash<QString, QString> FOrganisms;    // identity id -> original name, for those with a name
    // (observation id, (organism identity id, stratum observation id)) -> the id of the record
    using TTaxonKey = std::pair<QString, std::pair<QString, QString>>;
    // Serves two ends: finding a second record of the same taxon in a stratum, and naming the
    // source record in a later message.
    QHash<TTaxonKey, QString> FTaxonSource;
};

}  // namespace

// The whole file is parsed before any of it is interpreted, so sections may stand in any order in
// it. An exception from either step leaves the caller without a document. The countries map a name
// to its lookup id.
TDocument Read(const QString& fileName, const QMap<QString, int>& countries)
{
    TDocument doc;
    TReader(Stream(fileName), countries, doc).Run();
    return doc;
}

// The place in the list, counted from 1, is the layer number, so the order must not change:
// "Herb_layer" has index 5 and gives 6. An unknown name gives 0.
int LayerOfStratum(const QString& name)
{
    static const QStringList names{"Tree_layer_high",  "Tree_layer_middle", "Tree_layer_low",
                                   "Shrub_layer_high", "Shrub_layer_low",   "Herb_layer",
                                   "Juvenile",         "Seedling",          "Moss_layer"};
    for (int i = 0; i < names.size(); ++i)
        if (TNode::Is(names[i], name)) return i + 1;
    return 0;
}

int LayerOfStratumName(const QString& name)
{
    // An exact layer name takes precedence over the words below, because "Shrub_layer_low" must
    // give 5, whereas the word "shrub" alone gives 4.
    if (const int layer = LayerOfStratum(name.trimmed())) return layer;
    // Tried from left to right, so the more telling word must come first: "Juvenile trees" gives 7
    // and not 1.
    static const QList<std::pair<QString, int>> words{
        {"juvenile", 7}, {"moss", 9}, {"herb", 6}, {"shrub", 4}, {"tree", 1}};
    for (const auto& [word, layer] : words)
        if (name.contains(word, Qt::CaseInsensitive)) return layer;
    return 0;
}

// Proposes a layer number for each stratum, first by its name and otherwise by its height limits
// in metres. Strata with neither a telling name nor a limit stay at 0.
void ProposeLayers(std::vector<TStratum>& strata)
{
    enum { None, Tree, Shrub, Herb, Moss };
    // Keeps None for strata settled by name, so these take no part in the ranking below and use up
    // none of its numbers.
    std::vector<int> kind(strata.size(), None);
    for (size_t i = 0; i < strata.size(); ++i) {
        TStratum& s = strata[i];
        s.Layer = LayerOfStratumName(s.Name);
        if (s.Layer != 0 || (!s.Lower && !s.Upper)) continue;
        // The lower limit is the better sign and is tested first: 5 to 20 m is Tree, 1 to 5 m is
        // Shrub. Then an upper limit of at most 0.05 m means Moss. A lower limit below 0.5 m
        // leaves Herb, as for 0 to 0.8 m. The remaining strata have just an upper limit: up to 1 m
        // is Herb, up to 5 m is Shrub, above that Tree. The upper limit can be read there, since
        // strata without any limit were skipped.
        if (s.Lower && *s.Lower >= 5)
            kind[i] = Tree;
        else if (s.Lower && *s.Lower >= 0.5)
            kind[i] = Shrub;
        else if (s.Upper && *s.Upper <= 0.05)
            kind[i] = Moss;
        else if (s.Lower || *s.Upper <= 1)
            kind[i] = Herb;
        else if (*s.Upper <= 5)
            kind[i] = Shrub;
        else
            kind[i] = Tree;
    }
    // The highest tree strata are 1, 2 and 3, the highest shrub strata 4 and 5.
    const auto rank = [&](int which, const std::vector<int>& layers) {
        std::vector<size_t> found;
        for (size_t i = 0; i < strata.size(); ++i)
            if (kind[i] == which) found.push_back(i);
        const auto height = [&](size_t i) {
            // The upper limit counts as the height; without one the lower limit stands in.
            return strata[i].Upper.value_or(strata[i].Lower.value_or(0));
        };
        // Strata of equal height keep the order of the document, which makes the proposal
        // repeatable.
        std::stable_sort(found.begin(), found.end(),
                         [&](size_t a, size_t b) { return height(a) > height(b); });
        // When there are more strata than numbers, the rest share the last one: trees with upper
        // limits of 30, 20, 10 and 7 m get 1, 2, 3 and 3.
        for (size_t n = 0; n < found.size(); ++n)
            strata[found[n]].Layer = layers[std::min(n, layers.size() - 1)];
    };
    rank(Tree, {1, 2, 3});
    rank(Shrub, {4, 5});
    for (size_t i = 0; i < strata.size(); ++i)
        if (kind[i] == Herb)
            strata[i].Layer = 6;
        else if (kind[i] == Moss)
            strata[i].Layer = 9;
}

// ------------------------------------------------------------------------------ grids

namespace {

// Makes an empty grid with a header in row 0 and row numbers in column 0. The data thus starts at
// (1, 1), which is why callers add 1 to their index. The column count must include the number
// column, as captions beyond it are ignored by SetCell.
void NewGrid(TStringGrid& grid, int cols, int rows, const QStringList& captions)
{
    // SetSize keeps old texts that fit the new size, so the grid is emptied first; otherwise a
    // former mapping would show through.
    grid.Clear();
    grid.SetSize(cols, rows + 1);
    for (int c = 0; c < captions.size(); ++c) grid.SetCell(c + 1, 0, captions[c]);
    for (int r = 1; r <= rows; ++r) grid.SetCell(0, r, QString::number(r));
}

// The ID and database columns stay empty. CheckMappingComplete refuses the grid until the database
// column has been filled by PremapFields or the user.
void FillNames(const QStringList& names, TStringGrid& grid, const QString& dbCaption)
{
    NewGrid(grid, 4, int(names.size()), {QStringLiteral("ID"), QStringLiteral("Name in XML"), dbCaption});
    for (int i = 0; i < names.size(); ++i) grid.SetCell(mcFileName, i + 1, names[i]);
}

}  // namespace

void FillSpeciesGrid(const TDocument& doc, TStringGrid& grid)
{
    NewGrid(grid, 6, int(doc.Taxa.size()),
            {QStringLiteral("TaxonID"), QStringLiteral("ID"), QStringLiteral("Name in XML"),
             QStringLiteral("Matching taxon"), QStringLiteral("Preferred name in XML")});
    for (size_t i = 0; i < doc.Taxa.size(); ++i) {
        // -1 means not matched. A species left so is stored by its name instead of a taxon id.
        grid.SetCell(scTaxonID, int(i) + 1, QStringLiteral("-1"));
        grid.SetCell(scOrganismID, int(i) + 1, doc.Taxa[i].ID);
        // The organism id in the row is the key by which StoreObservations finds the chosen taxon
        // again.
        grid.SetCell(scName, int(i) + 1, doc.Taxa[i].Name);
        grid.SetCell(scPreferred, int(i) + 1, doc.Taxa[i].Preferred);
    }
}

void FillCoverScaleGrid(const TDocument& doc, TStringGrid& grid)
{
    QStringList names;
    for (const QString& id : doc.PlotObservationOrder) {
        const QString& method = doc.PlotObservations.at(id).Method;
        if (!method.isEmpty()) names << method;
    }
    // Keeps the first occurrence of a name, so the rows follow the document.
    names.removeDuplicates();
    FillNames(names, grid, QStringLiteral("Cover scale"));
}

void FillFieldGrid(const TDocument& doc, TStringGrid& grid)
{
    QStringList names;
    for (const QString& id : doc.PlotObservationOrder) {
        const TPlotObservation& obs = doc.PlotObservations.at(id);
        // Stratum totals and surface covers are listed together with the user-defined values, so
        // one grid maps them all to fields. A name used by several observations gets one row.
        for (const auto* list : {&obs.Layers, &obs.UserDefined})
            for (const TUserDefined& u : *list)
                if (!u.Field.isEmpty()) names << u.Field;
    }
    names.removeDuplicates();
    FillNames(names, grid, QStringLiteral("Data field"));
}

void FillStrataGrid(const TDocument& doc, const QMap<int, QString>& layers, TStringGrid& grid)
{
    NewGrid(grid, 8, int(doc.Strata.size()),
            {QStringLiteral("LayerID"), QStringLiteral("ID"), QStringLiteral("Stratum in XML"),
             QStringLiteral("Order"), QStringLiteral("Lower limit (m)"),
             QStringLiteral("Upper limit (m)"), QStringLiteral("Layer")});
    // An unset limit shows as an empty cell and not as 0, which would be a real limit.
    const auto limit = [](const std::optional<double>& v) {
        return v ? NumberText::Plain(*v) : QString();
    };
    for (size_t i = 0; i < doc.Strata.size(); ++i) {
        const TStratum& s = doc.Strata[i];
        const int row = int(i) + 1;
        grid.SetCell(stLayerID, row, QString::number(s.Layer));
        grid.SetCell(stStratumID, row, s.ID);
        grid.SetCell(stName, row, s.Name);
        grid.SetCell(stOrder, row, s.Order ? QString::number(*s.Order) : QString());
        grid.SetCell(stLower, row, limit(s.Lower));
        grid.SetCell(stUpper, row, limit(s.Upper));
        // A layer number without a name in the given map is shown as the number itself.
        grid.SetCell(stLayer, row, layers.value(s.Layer, QString::number(s.Layer)));
    }
}

ImportMatcher::TMatchCounts MatchSpecies(TmodDb& db, int taxonListID, TStringGrid& grid,
                                         const TImportProgress& progress)
{
    ImportMatcher::TMatchCounts counts;
    const int rows = grid.RowCount() - 1;
    // The same reduced set of stages is used for both names, so the preferred and the original
    // name are matched by equal rules.
    ImportMatcher::TFileTaxonStages stages;
    stages.Normalise = false;
    stages.ManualMapping = false;
    stages.SpeciesNumber = false;
    for (int row = 1; row <= rows; ++row) {
        // The identity's preferred name is proposed where the taxon list has it.
        ImportMatcher::TNameMatch match;
        const QString preferred = grid.Cell(scPreferred, row);
        if (!preferred.isEmpty())
            match = ImportMatcher::MatchFileTaxon(db, nullptr, taxonListID, preferred, 0, stages);
        // Reached both when there is no preferred name and when it was not found. The first case
        // relies on a new TNameMatch having -1 as its TaxonID.
        if (match.TaxonID == -1)
            match = ImportMatcher::MatchFileTaxon(db, nullptr, taxonListID, grid.Cell(scName, row),
                                                  0, stages);
        grid.SetCell(scTaxonID, row, QString::number(match.TaxonID));
        grid.SetCell(scAssigned, row, match.TaxonID == -1 ? QString() : match.Name);
        // Counts one result per row, that of the last attempt; a failed preferred name is not
        // counted by itself.
        counts.Add(match.Kind);
        progress.Step(GeneralFunctions::RoundHalfUp(row * 100.0 / rows));
    }
    return counts;
}

void PremapFields(const TKSFields& fields, const TDocument& doc, TStringGrid& grid)
{
    // Names with a fixed cover field. Other names are looked up in the database as they stand.
    static const QHash<QString, QString> fixed{{"Cover total", "COV_TOTAL"},
                                               {"Tree_layer", "COV_TREES"},
                                               {"Shrub_layer", "COV_SHRUBS"},
                                               {"Herb_layer", "COV_HERBS"},
                                               {"Moss_layer", "COV_MOSSES"},
                                               {"Lichen_layer", "COV_LICHEN"},
                                               {"Algae_layer", "COV_ALGAE"}};
    // The cover field of each stratum's proposed layer, when that stratum alone goes to it.
    static const QHash<int, QString> layerCover{
        {1, "COV_TREES"},  {2, "COV_TREES"}, {3, "COV_TREES"}, {4, "COV_SHRUBS"},
        {5, "COV_SHRUBS"}, {6, "COV_HERBS"}, {9, "COV_MOSSES"}};
    QHash<QString, QString> byLayer;  // stratum name -> cover field
    QHash<QString, int> users;        // cover field -> number of stratum names going to it
    for (const TStratum& s : doc.Strata) {
        // Layers without an entry above, such as 7 and 8, give an empty name and are left to the
        // user. A stratum name that occurs more than once is counted once, since it has a single
        // row in the grid.
        const QString field = layerCover.value(s.Layer);
        if (field.isEmpty() || byLayer.contains(s.Name)) continue;
        byLayer.insert(s.Name, field);
        users[field] += 1;
    }
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString name = grid.Cell(mcFileName, row);
        const TKSField* field = fields.GetItemByFieldName(fixed.value(name, name));
        // Two strata proposed for layers 1 and 2 both lead to COV_TREES, so its count is 2 and
        // neither is mapped. Otherwise both totals would go to the same field of an observation.
        if (!field && byLayer.contains(name) && users.value(byLayer.value(name)) == 1)
            field = fields.GetItemByFieldName(byLayer.value(name));
        if (field) {
            grid.SetCell(mcID, row, QString::number(field->ID));
            grid.SetCell(mcDbName, row, field->Description);
        } else if (name == PlotNameField || name == ProjectTitleField) {
            // Kept in a new text field unless the user chooses another.
            grid.SetCell(mcID, row, QString());
            // With an empty ID and a filled database column the row passes CheckMappingComplete,
            // and Store makes a new text field with this text as its description.
            grid.SetCell(mcDbName, row,
                         name == PlotNameField ? QStringLiteral("Plot name")
                                               : QStringLiteral("Project title"));
        }
    }
}

// Looks at the database column alone, because an empty ID is allowed in the field grid and means a
// field yet to be made. Empty grids are complete.
void CheckMappingComplete(const TStringGrid& covers, const TStringGrid& fields)
{
    for (const TStringGrid* grid : {&covers, &fields})
        for (int row = 1; row < grid->RowCount(); ++row)
            if (grid->Cell(mcDbName, row).trimmed().isEmpty())
                throw std::invalid_argument("Input not completed");
}

// ------------------------------------------------------------------------------ storing

namespace {

// Writes the document to the database on behalf of Store, which owns the transaction. It holds
// references to the document, the settings and the error list, so these must outlive it.
// StorePlots must run before StoreObservations, and LoadFields before any value is put.
class TStorer {
public:
    TStorer(TmodDb& db, TDocument& doc, const TStoreSettings& s, QStringList& errors)
        : FDb(db), FDoc(doc), FSettings(s), FErrors(errors), FFields(true)
    {
        FProfile = db.GetProfileID(s.DatasetID);
    }

    // Makes a text field and returns its id. FFields does not know the new field until LoadFields
    // has run again.
    int StoreTextField(const QString& name, const QString& description)
    {
        double valMin = -VegXNoFloat, valMax = VegXNoFloat;
        QString valIn;
        const qint64 id =
            FDb.StoreFieldRecord(doHeaderData, 0, -1, 256, 0, name, QStringLiteral("C"),
                                 description, dtText, valMin, valMax, valIn, {}, -1, {});
        if (id <= 0) VegXFail(QStringLiteral("The field %1 could not be made").arg(name));
        return int(id);
    }

    void LoadFields()
    {
        // Replaces the whole list, so field pointers must be fetched anew afterwards, as textField
        // does below.
        FFields.Clear();
        FDb.GetFields(FFields, 0, true);
    }

    void AddToProfile(int fieldID)
    {
        // Without a profile for the dataset there is nothing to add to, and ids of 0 or less are
        // no fields.
        if (FProfile > 0 && fieldID > 0)
            FDb.StoreProfileDataRecord(FProfile, fieldID, 2147483647, true, false, false);
    }

    // Stores the value in the column of the field's type; fields the database lacks are
    // passed over. A text the type cannot hold raises.
    void Put(qint64 obs, const TKSField* field, const QVariant& value)
    {
        if (!field) return;
        const auto refuse = [&] {
            VegXFail(QStringLiteral("Invalid value (%1) for field %2 in plot observation %3")
                     .arg(value.toString(), field->FieldName)
                     .arg(obs));
        };
        // One of the four values is replaced according to the field's type; the others go to the
        // database call as they are here.
        int lookup = -1, integer = VegXNoInteger;
        QString text;
        double number = VegXNoFloat;
        // Tested before the data type, because a lookup field stores the id of its entry whatever
        // its type is.
        if (field->IsLookup) {
            lookup = value.toInt();
        } else if (field->DataType == dtText) {
            text = value.typeId() == QMetaType::Double ? NumberText::Plain(value.toDouble())
                                                       : value.toString();
        } else if (field->DataType == dtInteger || field->DataType == dtBoolean) {
            bool ok = false;
            // A number is rounded, but a text must be a whole number as it stands. For an integer
            // field the double 37.5 gives 38, while the text "37.5" is refused and ends the
            // import.
            if (value.typeId() == QMetaType::Double)
                ok = GeneralFunctions::TryRoundHalfUp(value.toDouble(), integer);
            else
                integer = value.toString().trimmed().toInt(&ok);
            if (!ok) refuse();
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
        for (const QString& id : FDoc.PlotOrder) {
            // The counter is shared with StoreObservations, so the progress runs on from plots to
            // observations without starting again.
            progress.Step(GeneralFunctions::RoundHalfUp(++step * 100.0 / steps));
            TPlot& plot = FDoc.Plots.at(id);
            qint64 location = 2147483647;
            int uncertainty = 2147483647;
            // A plot without both coordinates is stored without a location, and that is no error.
            if (plot.X && plot.Y) {
                double lon = *plot.X, lat = *plot.Y;
                bool known = true;
                // Another system than 4326 is converted. With 4326 the values are used as they
                // are, X as longitude and Y as latitude. Without a code they are taken for degrees
                // if they fit: 5.7 and 52 are accepted, 174000 is not.
                if (plot.EPSG > 0 && plot.EPSG != 4326) {
                    try {
                        CoordinateConversion::ToWGS84(plot.EPSG, *plot.X, *plot.Y, lon, lat);
                    } catch (const std::exception&) {
                        // A failed conversion costs the location only. The plot is still stored,
                        // and a line goes to the error list.
                        known = false;
                    }
                } else if (plot.EPSG <= 0 && (std::abs(lon) > 180 || std::abs(lat) > 90)) {
                    known = false;
                }
                if (known) {
                    location = FDb.StoreLocationRecord(
                        4326, QStringLiteral("POINT(%1 %2)")
                                  .arg(NumberText::Fixed(lon, 5), NumberText::Fixed(lat, 5)));
                    // The uncertainty is passed on only together with a location, since it says
                    // nothing without one.
                    if (plot.LocationUncertainty > 0) uncertainty = plot.LocationUncertainty;
                } else {
                    FErrors << QStringLiteral("Unknown EPSG in plot %1").arg(id);
                }
            }
            // The new database id is written back into the document, where StoreObservations reads
            // it for the observations of this plot.
            plot.PlotID = FDb.StorePlotRecord(FSettings.DatasetID, location, uncertainty);
            if (plot.PlotID == -1) VegXFail(QStringLiteral("Plot %1 could not be stored").arg(id));
        }
    }

    void StoreObservations(const TStringGrid& species, const TStringGrid& covers,
                           const TStringGrid& strata, const QHash<QString, int>& fieldOf,
                           const TImportProgress& progress, int& step, int steps)
    {
        QHash<QString, int> taxonOf, scaleOf, layerOf;
        // The choices are read from the grids and not from the document, so the user's changes
        // count. The ids in the rows link them to the document.
        for (int row = 1; row < strata.RowCount(); ++row)
            layerOf.insert(strata.Cell(stStratumID, row), strata.Cell(stLayerID, row).toInt());
        for (int row = 1; row < species.RowCount(); ++row)
            taxonOf.insert(species.Cell(scOrganismID, row), species.Cell(scTaxonID, row).toInt());
        for (int row = 1; row < covers.RowCount(); ++row) {
            const int scale = FSettings.CoverScales.value(covers.Cell(mcDbName, row), -1);
            // A scale that is filled in but not known in the settings also ends the storing,
            // because covers could not be turned into codes without it.
            if (scale <= 0) throw std::invalid_argument("Input not completed");
            scaleOf.insert(covers.Cell(mcFileName, row), scale);
        }
        // These fields are made at their first use, and 0 means not yet. A document without
        // publications, communities or parties thus adds no such fields.
        int biblio = 0, community = 0, party = 0;
        const auto textField = [this](int& id, const QString& name, const QString& description) {
            if (id == 0) {
                id = StoreTextField(name, description);
                // The list must be reloaded before GetItemByID can find the new field.
                LoadFields();
            }
            AddToProfile(id);
            return FFields.GetItemByID(id);
        };
        // Searched by name first, so that an existing field is used again.
        int locality = FDb.GetFieldID(QStringLiteral("LOCALITY"), 0);
        if (locality <= 0) {
            locality = StoreTextField(QStringLiteral("LOCALITY"), QStringLiteral("Locality"));
            LoadFields();
        }
        for (const QString& id : FDoc.PlotObservationOrder) {
            progress.Step(GeneralFunctions::RoundHalfUp(++step * 100.0 / steps));
            const TPlotObservation& o = FDoc.PlotObservations.at(id);
            const TPlot& plot = FDoc.Plots.at(o.PlotID);
            const qint64 obs = FDb.StorePlotObservationRecord(
                plot.PlotID, GeneralFunctions::NewGuidText(), {}, -1, -1, false, -1, arUnDefined);
            if (obs == -1) VegXFail(QStringLiteral("Plot observation %1 could not be stored").arg(id));
            // An observation without a method has no entry in scaleOf and gets -1, so no cover
            // scale is written for it.
            const int scale = scaleOf.value(o.Method, -1);
            Put(obs, QStringLiteral("RELEVE_NR"), o.Relevenr);
            if (scale > 0) Put(obs, QStringLiteral("COVERSCALE"), scale);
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
            // For the plot's measures and the date, 0 stands for "not given" and is not written.
            if (plot.SurfaceArea != 0) Put(obs, QStringLiteral("SURF_AREA"), plot.SurfaceArea);
            if (plot.Altitude != 0) Put(obs, QStringLiteral("ALTITUDE"), plot.Altitude);
            if (!o.Remark.isEmpty()) Put(obs, QStringLiteral("REMARKS"), o.Remark);
            if (plot.Aspect != 0) Put(obs, QStringLiteral("EXPOSITION"), plot.Aspect);
            if (plot.Inclination != 0) Put(obs, QStringLiteral("INCLINATIO"), plot.Inclination);
            if (o.Date != 0) Put(obs, QStringLiteral("DATE"), o.Date);
            AddToProfile(locality);
            if (!plot.Locality.isEmpty()) Put(obs, FFields.GetItemByID(locality), plot.Locality);

            for (const TUserDefined& u : o.UserDefined) {
                // The field chosen in the grid is found by the name used in the document; Store
                // has filled fieldOf for each row.
                const TKSField* field = FFields.GetItemByID(fieldOf.value(u.Field));
                if (!field) continue;
                AddToProfile(field->ID);
                // Only text, integer and real fields that are no lookups take a user-defined
                // value; a free text cannot be assumed to name a lookup entry.
                if (field->IsLookup || (field->DataType != dtText && field->DataType != dtInteger &&
                                        field->DataType != dtReal))
                    continue;
                if (!u.Value.isEmpty()) Put(obs, field, u.Value);
            }
            // Stratum totals and surface covers are numbers ("37.5" too).
            for (const TUserDefined& u : o.Layers) {
                const TKSField* field = FFields.GetItemByID(fieldOf.value(u.Field));
                if (!field || u.Value.isEmpty()) continue;
                double value = 0;
                // Reading the number here, instead of passing the text to Put, lets "37.5" go into
                // an integer field as 38.
                if (!NumberText::Read(u.Value, value))
                    VegXFail(QStringLiteral("Invalid value (%1) for field %2 in plot observation %3")
                             .arg(u.Value, field->FieldName)
                             .arg(obs));
                Put(obs, field, value);
            }
            for (const TTaxonXML& taxon : o.Taxa) {
                // The cover code is looked up by the observation's scale and the text from the
                // file. The layer comes from the strata grid when the stratum is known, and from
                // the taxon otherwise.
                const int taxonID = taxonOf.value(taxon.OrganismID, -1);
                const int code = FDb.GetCoverCodeID(scale, taxon.Cover);
                const int layer =
                    taxon.StratumID.isEmpty() ? taxon.Layer : layerOf.value(taxon.StratumID);
                // A record without a cover code is left out, whether its taxon matched or not.
                if (code == -1) {
                    FErrors << QStringLiteral("Invalid cover code (%1) in plot observation %2")
                                   .arg(taxon.Cover)
                                   .arg(obs);
                    continue;
                }
                // An unmatched taxon is stored with -1 and its name from the file, so it is not
                // lost; a matched one is stored by its id without a name.
                const qint64 record =
                    taxonID < 0
                        ? FDb.StoreSpeciesObservation(obs, -1, layer, code, taxon.Speciesname)
                        : FDb.StoreSpeciesObservation(obs, taxonID, layer, code, {});
                if (record == -1)
                    VegXFail(QStringLiteral("A species record of plot observation %1 could not be "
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
                   const TStringGrid& strata,
                   const std::function<bool(const QStringList&)>& continueWithErrors,
                   const TImportProgress& progress)
{
    // Comes before the transaction, so an incomplete mapping touches nothing in the database.
    CheckMappingComplete(covers, fields);
    TStoreResult result;
    // A copy, to which the storer adds its own lines through a reference. The document's list
    // stays as the reader left it, and a second attempt does not repeat lines of the first.
    result.Errors = doc.Errors;
    // Holds everything up to Commit. An exception or an early return leaves the scope without it,
    // and the changes are undone, new fields included.
    sqlite::Transaction transaction(db.DBMain);
    TStorer storer(db, doc, settings, result.Errors);

    // Fields the user named but the database lacks become text fields.
    QHash<QString, int> fieldOf;
    // The new ids are held back from the grid until the commit. After a rollback the grid would
    // otherwise name fields that do not exist.
    std::vector<std::pair<int, int>> made;  // grid row, new id
    for (int row = 1; row < fields.RowCount(); ++row) {
        const QString id = fields.Cell(mcID, row);
        int fieldID = id.toInt();
        if (id.isEmpty() || fieldID <= 0) {
            // The name from the file in capitals becomes the field name, and what stands in the
            // database column becomes its description.
            fieldID = storer.StoreTextField(fields.Cell(mcFileName, row).toUpper(),
                                            fields.Cell(mcDbName, row).trimmed());
            made.emplace_back(row, fieldID);
        }
        // Keyed by the name as it stands in the file, not the capitals, because the observations'
        // values carry that name.
        fieldOf.insert(fields.Cell(mcFileName, row), fieldID);
    }
    // Must follow the loop, so that the fields just made are found when values are put.
    storer.LoadFields();

    int step = 0;
    const int steps = int(doc.PlotOrder.size() + doc.PlotObservationOrder.size());
    storer.StorePlots(progress, step, steps);
    storer.StoreObservations(species, covers, strata, fieldOf, progress, step, steps);
    progress.Step(100);
    // The caller is asked after all is written, when the error list is complete. Without a
    // callback, any error means no import.
    if (!result.Errors.isEmpty() && !(continueWithErrors && continueWithErrors(result.Errors)))
        return result;  // rolled back
    // Belongs inside the transaction, so that the statistics are committed or undone together with
    // the data.
    PlannerStatistics::UpdateBeforeCommit(db.DBMain);
    transaction.Commit();
    result.Committed = true;
    for (const auto& [row, id] : made) fields.SetCell(mcID, row, QString::number(id));
    return result;
}

}  // namespace VegX
