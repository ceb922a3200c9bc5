#pragma once
// What the expert-system window does besides showing: the species of the plot observations to
// classify, read plot by plot; the code formats; and storing the results in a file or as the
// header field of the classification.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

#include "core/ConstantsAndTypes.h"

class TmodDb;
class TDISQLite3Statement;
class TEuroPlusMedMapper;

namespace ExpertSystemRun {

// A code list as one text: the first "_" becomes "-", trimmed; with "!" everything after the
// last "!" and every "!" are dropped; then one final "-", "." or "&" ("A1_2!x!y" -> "A1-2x").
QString FormatCodeGeneral(const QString& codes);
// The national format of each code of a "," list ("16RG2" -> "r16RG02", "16R12" -> "r16RG12",
// "16Ab1a" -> "r16AB01A", "16xxx" -> "r16", "16-A1" -> "r16A1"); "*****" and codes of at most
// three characters stay as they are.
QString FormatCodeNational(const QString& codes);

// The species of the plot observations to classify (the current selection, or one plot
// observation), ordered by plot observation, so that every plot arrives whole.
class TPlotSpeciesReader {
public:
    // plotObsID -1: the current selection. synonyms: synonym -> accepted name of the current
    // taxon list; aggregation: the rule file's member -> aggregate; mapper: the Euro+Med
    // crosswalk (databases other than the Dutch national one; may be null).
    TPlotSpeciesReader(TmodDb& db, qint64 plotObsID, const QHash<QString, QString>& synonyms,
                       const QHash<QString, QString>& aggregation,
                       const TEuroPlusMedMapper* mapper);
    ~TPlotSpeciesReader();
    // The next plot observation and its taxa (name -> combined cover); false at the end.
    bool Next(qint64& plotObsID, QMap<QString, double>& plot);

private:
    void Add(QMap<QString, double>& plot, QSet<QString>& seen);

    TmodDb& FDb;
    bool FDutch;
    const QHash<QString, QString>& FSynonyms;
    const QHash<QString, QString>& FAggregation;
    const TEuroPlusMedMapper* FMapper;
    std::unique_ptr<TDISQLite3Statement> FStatement;
    bool FHasRow = false;
};

// The field that the results go to: "_SALT_" ("DARA-classificatie", width 8) for the Dutch
// national database and a rule file whose name holds "DARA", "_EXPERT_" ("EXPERT-classificatie"
// there, "Expert classification" elsewhere, width 20).
struct TResultField {
    QString Name;
    QString Description;
    int Width;
};
TResultField ResultField(bool dutch, const QString& ruleFileName);
// The text of the field label when "Database" is chosen.
QString FieldLabel(bool dutch, const QString& ruleFileName);

// ".csv" (any case): "PlotObsID<tab>Code" and one line per result with the formatted codes;
// other extensions: a workbook "PlotObsID", "Code 1", "Code 2" with the codes split at the
// first ",". Raises on failure; no half-written file stays.
void SaveResultsToFile(const QList<TResultES>& results, const QString& fileName, bool national);
// One transaction: the field found or created and added to the profiles of the datasets, each
// result's old values replaced by its formatted codes. A failure rolls everything back and
// raises.
void SaveResultsToDatabase(TmodDb& db, const QList<TResultES>& results, const QString& datasets,
                           const QString& ruleFileName);

// The rule package: downloaded into the temporary folder and unpacked into the folder (plain
// file names only, at most 200 entries of 64 MB each). False when nothing was unpacked; the
// download shows its own failure.
bool DownloadDefinitions(const QString& url, const QString& folder);

}  // namespace ExpertSystemRun
