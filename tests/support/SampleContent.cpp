/*
 * Fills a fresh project database with a small fixed content: a taxon list, two datasets and four
 * observations, each with a location, a plot, header values and three species. Parents are
 * inserted before the rows that refer to them, all within one transaction. Both kinds of database
 * are filled from the same arrays; IsDutchDb selects the field ids, names, coordinates and cover
 * scale. Ids are given explicitly where later rows must refer to them, and the others are looked
 * up or read back.
 */
#include "SampleContent.h"

#include <QVariant>
#include <stdexcept>

#include "core/DbModule.h"
#include "platform/sqlite/SqlHelpers.h"

namespace testsupport {

namespace {

// The ids run from 1 without a gap in array order, because FillSampleContent finds a name by
// position from its id.
struct Taxon {
    int ID;
    int Group;
    const char* Name;
    const char* Author;
};

// Group 1 vascular plants; 0 stands for the mosses, group 2 internationally and 3 in a
// Dutch database.
const Taxon Taxa[] = {{1, 1, "Fagus sylvatica", "L."},
                      {2, 1, "Anemone nemorosa", "L."},
                      {3, 1, "Deschampsia flexuosa", "(L.) Trin."},
                      {4, 1, "Calluna vulgaris", "(L.) Hull"},
                      {5, 1, "Molinia caerulea", "(L.) Moench"},
                      {6, 0, "Polytrichum formosum", "Hedw."}};

// One plot with one visit. Its place in the array, counted from 1, becomes the id of its location,
// its plot and its observation. Species[s] and Covers[s] belong together: the first entry has
// taxon 1 in layer 1 with cover code "4". Remark may be empty but not null, since its first
// character is read.
struct Observation {
    int Dataset;
    double X, Y;  // WGS84 (international) or the Dutch national grid (Dutch)
    const char* Date;
    double Area;
    int TotalCover;
    const char* Remark;
    // (taxon, layer, cover code) three times
    int Species[3][2];
    const char* Covers[3];
};

// Dataset must be 1 or 2, the ids inserted below, and each taxon must be in Taxa. A cover code
// that the scale does not have makes Scalar throw.
const Observation Observations[] = {
    {1,
     5.8712,
     52.0431,
     "2019-06-12",
     100.0,
     95,
     "Old beech stand",
     {{1, 1}, {2, 6}, {6, 9}},
     {"4", "1", "+"}},
    {1, 5.8790, 52.0465, "2019-06-13", 100.0, 85, "", {{1, 1}, {3, 6}, {6, 9}}, {"5", "2", "1"}},
    {2,
     5.9102,
     52.0611,
     "2020-08-02",
     16.0,
     90,
     "Dry heath",
     {{4, 6}, {3, 6}, {6, 9}},
     {"4", "1", "2"}},
    {2,
     5.9150,
     52.0640,
     "2020-08-03",
     16.0,
     80,
     "Wet heath",
     {{4, 6}, {5, 6}, {6, 9}},
     {"3", "3", "r"}},
};

// Binds each argument by its variant type, so numbers are not stored as text by the binding. Null
// is tested first, because a null variant can still carry a type. Parameters count from 1 and the
// list from 0.
void Exec(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {})
{
    auto st = db.Prepare(sql);
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        if (v.isNull())
            st->Bind_Null(i + 1);
        else if (v.typeId() == QMetaType::Double)
            st->Bind_Double(i + 1, v.toDouble());
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            st->Bind_Int64(i + 1, v.toLongLong());
        else
            st->Bind_Str(i + 1, v.toString());
    }
    st->Step();
}

// Gives the first column of the first row and throws when there is no row, so a missing reference
// row stops the filling. Arguments are all bound as text, which suits the codes looked up with it.
qint64 Scalar(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {})
{
    auto st = db.Prepare(sql);
    for (int i = 0; i < args.size(); ++i) st->Bind_Str(i + 1, args[i].toString());
    if (st->Step() != TDISQLite3Statement::StepRow)
        throw std::runtime_error(("sample content: nothing for " + sql).toStdString());
    return st->Column_Int64(0);
}

}  // namespace

void FillSampleContent(TmodDb& module)
{
    TDISQLite3Database& db = module.DBMain;
    const bool dutch = module.IsDutchDb();
    // Header field ids of the two reference sets.
    const int fCoverScale = dutch ? 3 : 6, fDate = dutch ? 6 : 9, fArea = dutch ? 13 : 11;
    // fCountry serves the international database only; a Dutch one gets a value for field 33 in
    // its place.
    const int fRemarks = dutch ? 34 : 36, fCountry = 2;
    const int mossGroup = dutch ? 3 : 2;

    sqlite::Transaction transaction(db);

    Exec(db, "INSERT INTO TaxonLists (ID, Name) VALUES (1, ?)",
         {dutch ? QString("Voorbeeldflora") : QString("Sample flora")});
    // Group 0 becomes mossGroup, so Polytrichum formosum goes into group 3 in a Dutch database and
    // group 2 otherwise. Each taxon refers to itself as the valid one and is no synonym.
    for (const Taxon& t : Taxa)
        Exec(db,
             "INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, Author, "
             "KS2SpeciesID, "
             "KS2ValidID, IsSynonym) VALUES (?, 1, ?, ?, ?, ?, ?, 0)",
             {t.ID, t.Group ? t.Group : mossGroup, t.Name, t.Author, t.ID, t.ID});

    qint64 scale = 0;
    if (dutch) {
        // The cover scale of a Dutch database is an item of lookup table 1.
        Exec(db,
             "INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES (1, '01', "
             "'Braun-Blanquet')");
        // Read before the next insert, which would replace it; the cover codes below refer to this
        // id.
        scale = db.LastInsertRowID();
        // For + and for 2 to 5 the mean is the middle of the range, such as (25 + 50) / 2 = 37.5
        // for code 3; for r and 1 it lies below the middle.
        const struct {
            const char* Code;
            double Mean, Min, Max;
        } codes[] = {{"r", 0.1, 0, 1},    {"+", 0.5, 0, 1},    {"1", 2.5, 1, 5},
                     {"2", 15, 5, 25},    {"3", 37.5, 25, 50}, {"4", 62.5, 50, 75},
                     {"5", 87.5, 75, 100}};
        for (const auto& c : codes)
            Exec(db,
                 "INSERT INTO CoverCodes (LookupDataID, Code, Percentage_mean, Percentage_min, "
                 "Percentage_max) VALUES (?, ?, ?, ?, ?)",
                 {scale, c.Code, c.Mean, c.Min, c.Max});
        // A data profile with the standard fields up to the remarks, as the dataset dialog makes.
        Exec(db, "INSERT INTO Profiles (ID, Name) VALUES (1, 'Standaard')");
        // Takes each field's id as its order number. A comparison gives 1 or 0 in SQLite, so ID =
        // 3, the cover scale, becomes the mandatory field and ID = 1 the read-only one.
        Exec(
            db,
            "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\", Mandatory, "
            "ReadOnly) "
            "SELECT 1, ID, ID, 1, ID = 3, ID = 1 FROM Fields WHERE FieldDomainID = 1 AND ID <= 34");
    } else {
        // Here the scale and its cover codes must exist already, so only the id is looked up.
        scale = Scalar(db, "SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '01'");
    }
    const qint64 group = Scalar(db, "SELECT MIN(ID) FROM DatasetGroups");
    const qint64 country =
        dutch ? 0 : Scalar(db, "SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'");

    // The first index is dutch as 0 or 1. The second, plus 1, gives the dataset id that the
    // observations refer to.
    const char* names[2][2] = {{"Beech forests", "Heathlands"}, {"Beukenbossen", "Heiden"}};
    for (int d = 0; d < 2; ++d)
        Exec(db,
             "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, GUID) "
             "VALUES (?, ?, ?, 1, 1, ?)",
             {d + 1, names[dutch][d], group,
              QString("5a3e0000-0000-4000-8000-00000000000%1").arg(d + 1)});

    int n = 0;
    for (const Observation& o : Observations) {
        ++n;
        // Dutch national grid coordinates for a Dutch database, WGS84 otherwise.
        const double x = dutch ? 190000.0 + (o.X - 5.87) * 68000.0 : o.X;
        // A linear conversion that takes a degree as 68 km eastwards and 111 km northwards from a
        // fixed point. The first observation, at 5.8712 and 52.0431, gets x = 190000 + 0.0012 *
        // 68000 = 190081.6 and y = 446000 + 0.0031 * 111000 = 446344.1.
        const double y = dutch ? 446000.0 + (o.Y - 52.04) * 111000.0 : o.Y;
        const int epsg = dutch ? 28992 : 4326;
        // The extent of a point is the point itself, so minimum and maximum are equal.
        Exec(db,
             "INSERT INTO Locations (ID, EPSG, WKT, Xmin, Xmax, Ymin, Ymax) VALUES (?, ?, ?, ?, ?, "
             "?, ?)",
             {n, epsg, QString::asprintf("POINT(%.8f %.8f)", x, y), x, x, y, y});
        Exec(db,
             "INSERT INTO Plots (ID, DatasetID, LocationID, LocationUncertainty) VALUES (?, ?, ?, "
             "10)",
             {n, o.Dataset, n});
        // The number n is the last digit of the GUID, which keeps its length for up to nine
        // observations.
        Exec(db,
             "INSERT INTO PlotObservations (ID, PlotID, GUID, ChangedBy, CreatedWhen, Synoptic, "
             "AccessRegime) VALUES (?, ?, ?, 'sample', julianday(?), 0, 1)",
             {n, n, QString("0b5e0000-0000-4000-8000-00000000000%1").arg(n), o.Date});

        // A header value is a row of its own with one value column filled and the others NULL. A
        // date goes into ValueFloat as a Julian day number.
        const QString header =
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
            "LookupDataID, ValueString, ValueInteger, ValueFloat) VALUES ";
        Exec(db, header + "(?, 1, NULL, NULL, ?, NULL)", {n, n});
        Exec(db, header + "(?, ?, ?, NULL, NULL, NULL)", {n, fCoverScale, scale});
        Exec(db, header + "(?, ?, NULL, NULL, NULL, julianday(?))", {n, fDate, o.Date});
        Exec(db, header + "(?, ?, NULL, NULL, NULL, ?)", {n, fArea, o.Area});
        Exec(db, header + "(?, 16, NULL, NULL, ?, NULL)", {n, o.TotalCover});
        if (dutch)
            Exec(db, header + "(?, 33, NULL, ?, NULL, NULL)", {n, QString("r%1").arg(n)});
        else
            Exec(db, header + "(?, ?, ?, NULL, NULL, NULL)", {n, fCountry, country});
        // An empty remark is stored as a replaced value, so that every observation has seven rows.
        if (*o.Remark)
            Exec(db, header + "(?, ?, NULL, ?, NULL, NULL)", {n, fRemarks, o.Remark});
        else
            Exec(db,
                 "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
                 "Deleted) VALUES (?, ?, 'former remark', 1)",
                 {n, fRemarks});

        for (int s = 0; s < 3; ++s) {
            // Searching within the scale keeps the same code of another scale from being taken.
            const qint64 cover =
                Scalar(db,
                       QString("SELECT ID FROM CoverCodes WHERE LookupDataID = %1 AND Code = ?")
                           .arg(scale),
                       {o.Covers[s]});
            // Ids start at 1 and the array at 0, so taxon 6 takes its name from Taxa[5].
            Exec(db,
                 "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                 "CovercodeID, OriginalTaxonConcept) VALUES (?, ?, ?, ?, ?)",
                 {n, o.Species[s][0], o.Species[s][1], cover, Taxa[o.Species[s][0] - 1].Name});
        }
    }
    // Reached only when no lookup has thrown.
    transaction.Commit();
}

}  // namespace testsupport
