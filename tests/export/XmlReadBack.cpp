/*
 * Runs a python3 script on an XML file and turns its JSON output into a flat list of elements,
 * from which a plot package is then rebuilt. Read starts the process, waits for it and fills a
 * TDocument; failures go into its Error text instead of being thrown. ReadPackage walks that list
 * once in document order and remembers which plot, section and cover scale it is in, because the
 * elements carry a depth but no link to their parent.
 */
#include "XmlReadBack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace xmlreadback {

namespace {

// A file that does not parse still ends with exit code 0 and an "error" key, so that Read can tell
// it from a failed process. Attributes are written as pairs in a list, since Qt sorts the keys of
// a JSON object and the file order would be lost. The text is only what stands before the first
// child element.
const char* Script = R"PY(
import json, re, sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
head = open(path, 'rb').read(200)
m = re.search(rb'encoding="([^"]+)"', head)
out = {"encoding": m.group(1).decode() if m else "", "elements": []}
try:
    root = ET.parse(path).getroot()
except Exception as e:
    out["error"] = str(e)
    print(json.dumps(out)); sys.exit(0)
def walk(e, d):
    out["elements"].append([d, e.tag, [[k, v] for k, v in e.attrib.items()], (e.text or "").strip()])
    for c in e: walk(c, d + 1)
walk(root, 0)
print(json.dumps(out))
)PY";

// Falls back on the bare name when nothing is found; starting it then fails and Read reports that.
QString Python()
{
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return python.isEmpty() ? QStringLiteral("python3") : python;
}

}  // namespace

// A missing attribute and an empty one both give an empty string.
QString TElement::Attr(const QString& name) const
{
    for (const auto& a : Attributes)
        if (a.first == name) return a.second;
    return {};
}

QString TElement::AttributeText() const
{
    QStringList parts;
    // Both places are filled by one arg call, so a "%2" inside an attribute name is not taken for
    // a place to fill. Values are not escaped again.
    for (const auto& a : Attributes) parts << QStringLiteral("%1=\"%2\"").arg(a.first, a.second);
    return parts.join(QLatin1Char(' '));
}

QList<TElement> TDocument::Named(const QString& name) const
{
    QList<TElement> list;
    for (const TElement& e : Elements)
        if (e.Name == name) list << e;
    return list;
}

TDocument Read(const QString& fileName)
{
    TDocument doc;
    QProcess python;
    // With -c the file name arrives in the script as sys.argv[1].
    python.start(Python(), {QStringLiteral("-c"), QString::fromUtf8(Script), fileName});
    // The limit is 30 seconds. If python3 cannot be started there is no error output either, hence
    // the fixed text below.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        doc.Error = QString::fromUtf8(python.readAllStandardError());
        if (doc.Error.isEmpty()) doc.Error = QStringLiteral("python3 did not finish");
        return doc;
    }
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    doc.Error = root.value(QStringLiteral("error")).toString();
    doc.Encoding = root.value(QStringLiteral("encoding")).toString();
    for (const QJsonValue& v : root.value(QStringLiteral("elements")).toArray()) {
        const QJsonArray a = v.toArray();
        TElement e;
        // The positions 0 to 3 follow the order in which walk in the script writes them: depth,
        // tag, attributes, text.
        e.Depth = a.at(0).toInt();
        e.Name = a.at(1).toString();
        for (const QJsonValue& attr : a.at(2).toArray())
            e.Attributes.append({attr.toArray().at(0).toString(), attr.toArray().at(1).toString()});
        e.Text = a.at(3).toString();
        doc.Elements << e;
    }
    return doc;
}

TPackage ReadPackage(const QString& fileName)
{
    TPackage package;
    const TDocument doc = Read(fileName);
    package.Error = doc.Error;
    // Points into package.Plots, where an append can move the elements, so it is set anew right
    // after each one.
    TPlot* plot = nullptr;
    // Plots and species use the same record names. This flag, set at species_data and cleared at
    // the next Plot, decides which of the two a record belongs to.
    bool udfOfSpecies = false;
    QString scale;
    for (int i = 0; i < doc.Elements.size(); ++i) {
        const TElement& e = doc.Elements[i];
        if (e.Name == QLatin1String("Plot_package")) {
            for (const auto& a : e.Attributes) package.Metadata.insert(a.first, a.second);
        } else if (e.Name == QLatin1String("Plot")) {
            package.Plots.append(TPlot());
            plot = &package.Plots.last();
            plot->Database = e.Attr("database");
            plot->Guid = e.Attr("guid");
            plot->ReleveNr = e.Attr("releve_nr");
            udfOfSpecies = false;
        } else if (plot && e.Name == QLatin1String("species_data")) {
            udfOfSpecies = true;
        } else if (plot && e.Name == QLatin1String("standard_record") && !udfOfSpecies) {
            for (const auto& a : e.Attributes) plot->Standard.insert(a.first.toUpper(), a.second);
        } else if (plot && e.Name == QLatin1String("udf_record") && !udfOfSpecies) {
            // Names go to upper case for the plot, but stay as written for a species. A repeated
            // name keeps its last value.
            plot->Udf.insert(e.Attr("name").toUpper(), e.Attr("value"));
        } else if (plot && e.Name == QLatin1String("standard_record")) {
            // Each standard_record after species_data starts a new species, and the udf_record
            // elements that follow go to the last one.
            TSpecies species;
            species.Nr = e.Attr("nr");
            species.Cover = e.Attr("cover");
            species.Layer = e.Attr("layer");
            plot->Species.append(species);
        } else if (plot && e.Name == QLatin1String("udf_record") && !plot->Species.isEmpty()) {
            plot->Species.last().Values.insert(e.Attr("name"), e.Attr("value"));
        } else if (e.Name == QLatin1String("Coverscale_list")) {
            // The plots end here; without this, later records of the same names would still be
            // added to the last plot.
            plot = nullptr;
        } else if (e.Name == QLatin1String("code") && e.Depth == 4) {
            // The scale is entered at once, so one without any data_record is present with an
            // empty list.
            scale = e.Text;
            package.CoverScales.insert(scale, {});
        } else if (e.Name == QLatin1String("data_record")) {
            package.CoverScales[scale] << e.Attr("code") + QLatin1Char('=') + e.Attr("percentage");
        } else if (e.Name == QLatin1String("species_record")) {
            package.Taxa.insert(e.Attr("nr"), e.Attr("name"));
        } else if (e.Name.endsWith(QLatin1String("_record")) && e.Depth == 3 &&
                   e.Name != QLatin1String("coverscale_record")) {
            // Cuts off the 7 characters of "_record": a depth 3 element "abc_record" adds its code
            // to the list "ABC".
            const QString list = e.Name.left(e.Name.size() - 7).toUpper();
            package.LookupLists[list] << e.Attr("code");
        }
    }
    return package;
}

}  // namespace xmlreadback
