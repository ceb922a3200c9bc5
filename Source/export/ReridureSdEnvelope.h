#pragma once
// The work file of the field-recording app ReridureSD (root element "envelop"): the plot
// observations of one dataset in the current selection with the header fields of a data-field
// profile and their species, the cover-scale codes, the lookup tables, the species list of the
// taxon list and the dictionary that tells the app how to show and edit every header field.
// Every value and name is escaped or checked; the file is streamed and appears only when it
// is complete.

#include <QDate>
#include <QString>
#include <functional>

class TmodDb;

namespace reriduresd {

enum TTaxa { taScientific = 0, taScientificAndVernacular = 1, taVernacular = 2 };

struct TOptions {
    QString FileName;
    QString Database;     // the open database's name, written before "$" and the dataset name
    int DatasetID = -1;
    int TaxonListID = -1;
    int ProfileID = 0;
    TTaxa Taxa = taScientific;
    bool IncludeSynonyms = false;
    bool OnlyHeaderData = false;
    QString FileVersion;
    QDate Today;          // invalid: the current date
};

struct TFeedback {
    std::function<void(const QString&)> Status;
};

// Writes the file. Throws std::runtime_error with the message to show (and the database's
// errors); the target is left as it was after a failure.
void WriteEnvelope(TmodDb& db, const TOptions& options, const TFeedback& feedback = {});

// A boolean header value as the app reads it: "false" for "N", "NO", "NEE", "0", "FALSE" and
// an empty value (any case, blanks ignored), "true" otherwise.
QString BooleanText(const QString& value);

// The species-list records of one name ("genus" and "species" attribute values, escaped) as
// the app splits it: a scientific name at its first blank; a vernacular name the other way
// round unless it holds "(G)".
std::pair<QString, QString> ScientificParts(const QString& name);
std::pair<QString, QString> VernacularParts(const QString& name);

// Checks the written file with a streaming XML reader; the reader's message and position,
// or an empty text when it is well-formed.
QString CheckXml(const QString& fileName);

}  // namespace reriduresd
