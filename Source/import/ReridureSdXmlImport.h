#pragma once
// The field-recording app's XML export (root element "NewDataSet": settings, a field
// dictionary, one element per plot and one per species record) imported into one dataset:
// new plot observations are created, existing ones of the dataset overwritten, header values
// stored through the field catalogue, species records through the dataset's taxon list. The
// whole import is one transaction.
//
//   ReridureSdXml::TSettings s{file, datasetID, databaseName};
//   ReridureSdXml::Import(db, s);   // asks and reports through the dialogs seam

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

class TmodDb;

namespace ReridureSdXml {

class TReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One element under the root with its child elements' names and texts, in document order.
struct TRow {
    QString Name;
    std::vector<std::pair<QString, QString>> Columns;
    bool Has(const QString& column) const;
    // Empty when absent.
    QString Value(const QString& column) const;
};

struct TDocument {
    QString RootName;
    std::vector<TRow> Rows;
};

struct TLimits {
    qint64 MaxFileSize = qint64(512) * 1024 * 1024;
    int MaxDepth = 16;
    qint64 MaxMilliseconds = 10 * 60 * 1000;  // reading time; negative for no bound
};

// Reads the file; damaged and hostile files raise TReadError naming the file and line.
TDocument Load(const QString& fileName, const TLimits& limits = {});

struct TSettings {
    QString FileName;
    int DatasetID = 0;
    QString Database;  // the open project database's name
    // The rows the dataset view shows; handed over by the main window, not read here.
    int NoOfPlots = 0;
};

// What a committed import did.
struct TResult {
    std::vector<qint64> PlotObservationIDs;  // made or overwritten, in file order
    // One line per value passed over (a header date that does not read: the relevé is stored
    // without it; a cover code its scale lacks, once per scale and code: the species records
    // are stored without a cover), as shown in its warning box.
    QStringList Warnings;
};

// The import: raises with the message to show, and nothing stays stored then; a header value
// that cannot be read is only warned about (through the dialogs seam) and counted.
TResult Run(TmodDb& db, const TSettings& settings);

// Run, with a failure shown as an error message followed by "Import is aborted". True when the
// import was committed.
bool Import(TmodDb& db, const TSettings& settings);

}  // namespace ReridureSdXml
