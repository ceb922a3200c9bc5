#pragma once
// Trait summaries per plot observation of the current selection: for each chosen trait one
// sheet with a row per plot observation, either one column per category of a nominal trait
// (a count, a share of the taxa or a cover-weighted share) or one mean of a trait with whole
// number values (unweighted, weighted by cover or by its square root). Trait values are those
// of the accepted taxon of each species record, found through the legacy valid numbers of the
// taxon list; records of one accepted taxon in a plot observation count once, with their
// covers combined. The sheets are written as one workbook, one comma-separated table or one
// point shapefile per trait; every output is all or nothing.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/workbook/Workbook.h"

class TmodDb;

namespace traits {

enum class TNominalCalc { Number, Presence, Weighted };
enum class TContinuousCalc { Presence, Weighted, WeightedSqrt };

struct TOptions {
    bool Continuous = false;
    TNominalCalc Nominal = TNominalCalc::Number;
    TContinuousCalc Ordinal = TContinuousCalc::Presence;
};

// The heading of column 1 of every sheet and the identifier field of the shapefiles.
inline const QString PlotObsIDHeading = QStringLiteral("PlotObsID");
inline const QString ShapeIDField = QStringLiteral("PLOTOBSID");
// The category of a species record whose accepted taxon has no value for the trait.
inline const QString UnknownCategory = QStringLiteral("Unknown");
inline constexpr int MaxSheetNameLength = 31;
inline constexpr int MaxShapeFieldLength = 10;

// x rounded half up to one decimal (33.35 gives 33.4).
double RoundOneDecimal(double x);
// A worksheet name for the text that spreadsheets accept and that no sheet of the book has yet
// (letter case ignored): forbidden characters ([ ] : * ? / \) become "_", at most 31
// characters, never empty, made unique by " (2)", " (3)", ...
QString ValidSheetName(const QString& text, const workbook::Workbook& book);
// A shapefile field name for the heading: without blanks, upper-cased, at most 10 bytes,
// unlike every name in taken (letter case ignored); a clash ends in "_2", "_3", ...
QString ShapeFieldName(const QString& heading, const QStringList& taken);

class TTraitSummaries {
public:
    TTraitSummaries(TmodDb& db, TOptions options);

    // Appends the sheet of the trait field, computed over the species records of the current
    // selection whose accepted taxon is in the taxon list. Throws std::runtime_error when no
    // species of the selection has a value for the trait. progress gets the share of the
    // selection done in percent.
    void Calculate(int fieldID, const QString& description, int taxonListID,
                   const std::function<void(int)>& progress = {});

    const workbook::Workbook& Book() const { return FBook; }
    // Plot observation ids in row order: the one of row r (from 1) is at r - 1.
    const std::vector<qint64>& PlotObservationIDs() const { return FRows; }

    // Every sheet into the workbook file (format by the extension).
    void SaveWorkbook(const QString& fileName) const;
    // One comma-separated table: "PlotObsID" and every value column of every sheet (headed by
    // the sheet name, or "<sheet> - <category>" for categories), a row per plot observation of
    // as many fields as the headings; in the system code page, lines ended by CR LF.
    void SaveCsv(const QString& fileName) const;
    // One point shapefile per sheet, <base>_<sheet name without blanks>.shp beside fileName,
    // the located plot observations at the centres of their locations, all in the reference
    // system of the first located plot observation. Throws std::runtime_error when none of the
    // plot observations has a location; a failure removes the files made so far. Returns the
    // files written.
    QStringList SaveShapefiles(const QString& fileName) const;

private:
    struct TLocation {
        int Epsg = 0;
        QString Wkt;
    };
    // value text -> accepted taxon id -> cover percentage, value texts in order of appearance.
    struct TPlotTraits {
        QStringList Values;
        QHash<QString, QHash<int, double>> Covers;
    };

    int RowOf(qint64 plotObservationID);
    void FinishPlotObservation(workbook::Sheet& sheet, QStringList& categories, qint64 id,
                               const TPlotTraits& data);

    TmodDb& FDb;
    TOptions FOptions;
    workbook::Workbook FBook;
    QHash<qint64, int> FPlotObsIDs;  // id -> row (from 1)
    std::vector<qint64> FRows;
    QHash<qint64, TLocation> FLocations;
};

}  // namespace traits
