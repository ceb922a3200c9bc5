#pragma once
// The plot observations of the current selection as two tab-delimited text files: a header
// table with one line per plot observation and a species table with one line per taxon
// record, optionally in the shape the vegetation analysis program JUICE reads (relevé
// numbers, a ".hea" header file, cover letters, a placeholder line for a plot observation
// without species). Both files are written together or not at all.

#include <QHash>
#include <QString>
#include <functional>
#include <map>

#include "core/KSFields.h"

class TmodDb;
class TExpertMapper;
class TEuroPlusMedMapper;

namespace delimited {

enum TTaxonConcepts { tcReridure2Only, tcMatchedOnly, tcReridure2MatchedExcl, tcReridure2MatchedIncl };

// The choices of the export dialog.
struct TOptions {
    QString FileName;  // the general file name the two file names are made of
    bool MergeLayers = false;
    bool OnlyGeoReferenced = false;
    bool Synoptic = false;
    TTaxonConcepts TaxonConcepts = tcReridure2Only;
    bool IncludeGUID = false;
    int Profile = 0;  // -1: the composed HeaderFields; 0: the default fields; else a profile id
    bool HeaderDataOnly = false;
    bool YearOnly = false;
    bool OriginalConcepts = true;
    bool Juice = false;
    qint64 StartID = 1;
    bool ReplaceSynonyms = false;
    bool OnlyVascularPlants = false;
    int CurrentTaxonListID = 0;
    // An sPlot database: the species-data values go into one column titled "x_", and an
    // abundance-type field's code is written as the record's cover code.
    bool SPlot = false;
};

// The cover code that an sPlot database writes for a value of the species-data field, or an
// empty text for a field that is no abundance type.
QString SPlotAbundanceCode(const QString& fieldName);

struct TFileNames {
    QString Header;
    QString Species;  // empty when only the header table is written
};

// The files of a general file name F: E is F's extension (".csv" when it has none), B the
// file name without E at its end. JUICE: B+E and B+".hea"; header data only: B+".csv";
// otherwise B+"_species"+E and B+"_header"+E.
TFileNames FileNames(const QString& F, bool juice, bool headerOnly);

// The JUICE cover letter of a cover percentage.
QString PercentageToJuiceCode(double p);

// Feedback of a running export: status texts and the share done in percent.
struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int)> Progress;
};

class TExport {
public:
    // The synonyms are those of the current taxon list; the mappers are the caller's.
    TExport(TmodDb& db, const TExpertMapper& expertMapper, const TEuroPlusMedMapper& emMapper);

    // Writes the files; throws std::exception on any failure, with no file left.
    // headerFields is used as it stands for profile -1 and refilled otherwise;
    // speciesFields and traitFields as chosen (speciesFields is cleared under JUICE).
    TFileNames Run(const TOptions& options, TKSFields& headerFields, TKSFields& speciesFields,
                   const TKSFields& traitFields, const TFeedback& feedback = {});

    // Trait values of the selection's taxa: taxon id -> trait field id -> value. Two values of
    // one trait for one taxon throw std::runtime_error.
    static std::map<int, std::map<int, QString>> LoadTraitData(TmodDb& db,
                                                                const TKSFields& traitFields);

private:
    TmodDb& FDb;
    const TExpertMapper& FExpertMapper;
    const TEuroPlusMedMapper& FEMMapper;
};

}  // namespace delimited
