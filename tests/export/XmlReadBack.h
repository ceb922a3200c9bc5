#pragma once
// Reads a written XML file back with an independent parser (python3's xml.etree, which
// decodes the file in the character set its declaration names): every element in document
// order with its depth, name, attributes in file order and text. Also the plot observations
// of a standard XML plot package as a reader of the format sees them, so that a round trip
// can compare them with the database (ReadPackage; to be switched to the program's own
// reader of the format, which fills the same structure).

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

namespace xmlreadback {

struct TElement {
    int Depth = 0;  // the root is 0
    QString Name;
    QList<std::pair<QString, QString>> Attributes;
    QString Text;   // trimmed

    QString Attr(const QString& name) const;
    // name="value" for every attribute, joined with blanks.
    QString AttributeText() const;
};

struct TDocument {
    QString Error;     // the parser's message; empty when the file is well-formed
    QString Encoding;  // as the declaration names it
    QList<TElement> Elements;

    // The elements of that name, in document order.
    QList<TElement> Named(const QString& name) const;
};

TDocument Read(const QString& fileName);

// One plot of a package as its reader keeps it.
struct TSpecies {
    QString Nr, Cover, Layer;
    QMap<QString, QString> Values;  // user-defined values of the record, by name
};
struct TPlot {
    QString Database, Guid, ReleveNr;
    QMap<QString, QString> Standard;  // standard record, upper-case names
    QMap<QString, QString> Udf;       // user-defined values, upper-case names
    QList<TSpecies> Species;
};
struct TPackage {
    QString Error;
    QMap<QString, QString> Metadata;  // attributes of Plot_package
    QList<TPlot> Plots;
    QMap<QString, QStringList> CoverScales;   // scale code -> "code=percentage" texts
    QMap<QString, QStringList> LookupLists;   // list name (upper case) -> codes
    QMap<QString, QString> Taxa;              // species number -> name
};

TPackage ReadPackage(const QString& fileName);

}  // namespace xmlreadback
