/*
 * Fills a new project database with sample data in two steps that must run in this order.
 * FillSampleContent writes a small fixed set with explicit ids, and AddGeneratedContent adds four
 * larger datasets drawn from a seeded random generator. The second step relies on the first for
 * taxon list 1, the taxa 1 to 6 and, in a Dutch database, profile 1 and the cover scale. Each step
 * has a transaction of its own, committed at its end, and missing reference data raises an
 * exception. The kind of database, international or Dutch, decides field ids, lookup tables,
 * coordinates and names throughout.
 */
#include "SampleContent.h"

#include <QDate>
#include <QList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/DbModule.h"
#include "platform/sqlite/SqlHelpers.h"

namespace sample {

namespace {

// The ids run from 1 without gaps, and FillSampleContent relies on that when it finds a name at
// Taxa[id - 1].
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

// One row becomes a location, a plot, a plot observation, its header values and three species
// records.
struct Observation {
    int Dataset;
    // The table holds degrees for both kinds of database; FillSampleContent turns them into metres
    // for a Dutch one.
    double X, Y;  // WGS84 (international) or the Dutch national grid (Dutch)
    const char* Date;
    double Area;
    int TotalCover;
    const char* Remark;
    // (taxon, layer, cover code) three times
    int Species[3][2];
    // Covers[i] belongs to Species[i]. In the first observation {1, 1} with "4" means taxon 1,
    // Fagus sylvatica, in layer 1 with cover code 4.
    const char* Covers[3];
};

// The position in this table, counted from 1, becomes the id of the location, the plot and the
// observation.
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

// Runs one statement that returns no rows. The type of each value picks the bind call, so a number
// reaches SQLite as a number and not as text. Parameters are numbered from 1, hence i + 1.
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

// Returns the first column of the first row as an integer and throws when there is no row, which
// stops the filling at once when a code is missing. All arguments are bound as text, so it suits
// comparisons with text columns such as Code.
qint64 Scalar(TDISQLite3Database& db, const QString& sql, const QVariantList& args = {})
{
    auto st = db.Prepare(sql);
    for (int i = 0; i < args.size(); ++i) st->Bind_Str(i + 1, args[i].toString());
    if (st->Step() != TDISQLite3Statement::StepRow)
        throw std::runtime_error(("sample content: nothing for " + sql).toStdString());
    return st->Column_Int64(0);
}

}  // namespace

// Expects an open, newly made database, because it inserts fixed ids that would collide with those
// of an earlier run.
void FillSampleContent(TmodDb& module)
{
    TDISQLite3Database& db = module.DBMain;
    const bool dutch = module.IsDutchDb();
    // Header field ids of the two reference sets.
    const int fCoverScale = dutch ? 3 : 6, fDate = dutch ? 6 : 9, fArea = dutch ? 13 : 11;
    const int fRemarks = dutch ? 34 : 36, fCountry = 2;
    const int mossGroup = dutch ? 3 : 2;

    // An exception before the commit at the end leaves this part uncommitted.
    sqlite::Transaction transaction(db);

    Exec(db, "INSERT INTO TaxonLists (ID, Name) VALUES (1, ?)",
         {dutch ? QString("Voorbeeldflora") : QString("Sample flora")});
    // Both KS2 columns get the taxon's own id, which marks it as an accepted name; a synonym would
    // point to another id.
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
        // Read straight after the insert, as the cover codes inserted next change the last row id.
        scale = db.LastInsertRowID();
        const struct {
            const char* Code;
            double Mean, Min, Max;
        } codes[] = {{"r", 0.1, 0, 1},    {"+", 0.5, 0, 1},    {"1", 2.5, 1, 5},
                     {"2", 15, 5, 25},    {"3", 37.5, 25, 50}, {"4", 62.5, 50, 75},
                     {"5", 87.5, 75, 100}};
        // Every code used in Observations needs a row here, or the search for it below throws. The
        // mean percentages also give the generator its order from sparse to dense.
        for (const auto& c : codes)
            Exec(db,
                 "INSERT INTO CoverCodes (LookupDataID, Code, Percentage_mean, Percentage_min, "
                 "Percentage_max) VALUES (?, ?, ?, ?, ?)",
                 {scale, c.Code, c.Mean, c.Min, c.Max});
        // A data profile with the standard fields up to the remarks, as the dataset dialog makes.
        Exec(db, "INSERT INTO Profiles (ID, Name) VALUES (1, 'Standaard')");
        // The comparisons in the SELECT yield 1 or 0: field 3, the cover scale, becomes mandatory
        // and field 1, the number of the observation, read-only. The field id serves as the order
        // too.
        Exec(
            db,
            "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\", Mandatory, "
            "ReadOnly) "
            "SELECT 1, ID, ID, 1, ID = 3, ID = 1 FROM Fields WHERE FieldDomainID = 1 AND ID <= 34");
    } else {
        // An international database brings its own cover scales with their codes, so the scale is
        // looked up and not made.
        scale = Scalar(db, "SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '01'");
    }
    const qint64 group = Scalar(db, "SELECT MIN(ID) FROM DatasetGroups");
    // A Dutch database has no country field, so 0 is only a filler there and is not written.
    const qint64 country =
        dutch ? 0 : Scalar(db, "SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'");

    // The first index is the kind of database, with false as 0 and true as 1; the second is the
    // dataset.
    const char* names[2][2] = {{"Beech forests", "Heathlands"}, {"Beukenbossen", "Heiden"}};
    for (int d = 0; d < 2; ++d)
        Exec(db,
             "INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID, GUID) "
             "VALUES (?, ?, ?, 1, 1, ?)",
             {d + 1, names[dutch][d], group,
              QString("5a3e0000-0000-4000-8000-00000000000%1").arg(d + 1)});

    int n = 0;
    for (const Observation& o : Observations) {
        // n also forms the last digit of the GUID. The text before it has eleven digits of the
        // last group, so the pattern holds for up to nine observations.
        ++n;
        // Dutch national grid coordinates for a Dutch database, WGS84 otherwise.
        const double x = dutch ? 190000.0 + (o.X - 5.87) * 68000.0 : o.X;
        // A plain linear conversion, good enough for sample points near the reference point. For
        // the first observation, x is 190000 + 0.0012 * 68000 = 190081.6 and y is 446000 + 0.0031
        // * 111000 = 446344.1.
        const double y = dutch ? 446000.0 + (o.Y - 52.04) * 111000.0 : o.Y;
        const int epsg = dutch ? 28992 : 4326;
        // A point has no extent, so the minimum and maximum of each axis are the same.
        Exec(db,
             "INSERT INTO Locations (ID, EPSG, WKT, Xmin, Xmax, Ymin, Ymax) VALUES (?, ?, ?, ?, ?, "
             "?, ?)",
             {n, epsg, QString::asprintf("POINT(%.8f %.8f)", x, y), x, x, y, y});
        Exec(db,
             "INSERT INTO Plots (ID, DatasetID, LocationID, LocationUncertainty) VALUES (?, ?, ?, "
             "10)",
             {n, o.Dataset, n});
        // The GUID starts with 0b5e0000, while generated observations start with 0b5e0001, so the
        // two sets cannot share one.
        Exec(db,
             "INSERT INTO PlotObservations (ID, PlotID, GUID, ChangedBy, CreatedWhen, Synoptic, "
             "AccessRegime) VALUES (?, ?, ?, 'sample', julianday(?), 0, 1)",
             {n, n, QString("0b5e0000-0000-4000-8000-00000000000%1").arg(n), o.Date});

        // The data type of a field decides which of the four value columns is filled; the others
        // stay NULL.
        const QString header =
            "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
            "LookupDataID, ValueString, ValueInteger, ValueFloat) VALUES ";
        Exec(db, header + "(?, 1, NULL, NULL, ?, NULL)", {n, n});
        Exec(db, header + "(?, ?, ?, NULL, NULL, NULL)", {n, fCoverScale, scale});
        Exec(db, header + "(?, ?, NULL, NULL, NULL, julianday(?))", {n, fDate, o.Date});
        Exec(db, header + "(?, ?, NULL, NULL, NULL, ?)", {n, fArea, o.Area});
        Exec(db, header + "(?, 16, NULL, NULL, ?, NULL)", {n, o.TotalCover});
        // The sixth value differs by kind: field 33, the vegetation code, in a Dutch database and
        // the country in an international one.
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
            // The same code can occur in several scales, so the search is limited to this one. The
            // scale goes into the SQL text as a number because Scalar binds its arguments as text.
            const qint64 cover =
                Scalar(db,
                       QString("SELECT ID FROM CoverCodes WHERE LookupDataID = %1 AND Code = ?")
                           .arg(scale),
                       {o.Covers[s]});
            Exec(db,
                 "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
                 "CovercodeID, OriginalTaxonConcept) VALUES (?, ?, ?, ?, ?)",
                 {n, o.Species[s][0], o.Species[s][1], cover, Taxa[o.Species[s][0] - 1].Name});
        }
    }
    transaction.Commit();
}

// ---------------------------------------------------------------- generated content

namespace {

// Vegetation layers (the same ids in both kinds of database).
constexpr int LayerTree = 1, LayerTree2 = 2, LayerShrub = 4, LayerHerb = 6, LayerJuvenile = 7,
              LayerMoss = 9;
// Turns a layer id into a single bit, so that one int can hold several layers: L(1) | L(4) is 2 +
// 16 = 18.
constexpr int L(int layer)
{
    return 1 << layer;
}

// The vegetation types of the generated datasets, as bits of the taxa's occurrence.
constexpr int Forest = 1, Grassland = 2, Fen = 4, Dune = 8;

// The taxon group as the tables name it. Its number in the database depends on the kind and is
// chosen in AddTaxa.
enum class Kind { Vascular, Moss, Lichen };

// Describes where a taxon can turn up and how readily. A taxon is a candidate for a vegetation
// type when their type bits overlap, and Weight raises both its chance of being recorded and its
// cover.
struct PoolTaxon {
    const char* Name;
    const char* Author;
    Kind Group;
    int Layers;  // L(layer) bits
    int Types;   // vegetation type bits
    int Weight;  // 1 (rare) to 5 (dominant)
};

// The taxa of the fixed part keep their ids 1 to 6; these follow from 7.
// clang-format off
const PoolTaxon Pool[] = {
    {"Quercus robur", "L.", Kind::Vascular, L(LayerTree) | L(LayerShrub) | L(LayerJuvenile),
     Forest, 5},
    {"Carpinus betulus", "L.", Kind::Vascular, L(LayerTree) | L(LayerTree2) | L(LayerJuvenile),
     Forest, 5},
    {"Fraxinus excelsior", "L.", Kind::Vascular, L(LayerTree) | L(LayerJuvenile), Forest, 3},
    {"Tilia cordata", "Mill.", Kind::Vascular, L(LayerTree) | L(LayerTree2), Forest, 2},
    {"Acer pseudoplatanus", "L.", Kind::Vascular, L(LayerTree2) | L(LayerJuvenile), Forest, 3},
    {"Corylus avellana", "L.", Kind::Vascular, L(LayerShrub), Forest, 4},
    {"Crataegus monogyna", "Jacq.", Kind::Vascular, L(LayerShrub), Forest | Grassland, 2},
    {"Sambucus nigra", "L.", Kind::Vascular, L(LayerShrub), Forest, 2},
    {"Acer campestre", "L.", Kind::Vascular, L(LayerShrub) | L(LayerJuvenile), Forest, 2},
    {"Galium odoratum", "(L.) Scop.", Kind::Vascular, L(LayerHerb), Forest, 4},
    {"Stellaria holostea", "L.", Kind::Vascular, L(LayerHerb), Forest, 3},
    {"Milium effusum", "L.", Kind::Vascular, L(LayerHerb), Forest, 3},
    {"Poa nemoralis", "L.", Kind::Vascular, L(LayerHerb), Forest, 3},
    {"Hedera helix", "L.", Kind::Vascular, L(LayerHerb) | L(LayerShrub), Forest, 4},
    {"Lamium galeobdolon", "(L.) L.", Kind::Vascular, L(LayerHerb), Forest, 3},
    {"Oxalis acetosella", "L.", Kind::Vascular, L(LayerHerb), Forest, 2},
    {"Convallaria majalis", "L.", Kind::Vascular, L(LayerHerb), Forest, 2},
    {"Carex sylvatica", "Huds.", Kind::Vascular, L(LayerHerb), Forest, 2},
    {"Atrichum undulatum", "(Hedw.) P.Beauv.", Kind::Moss, L(LayerMoss), Forest, 2},
    {"Eurhynchium striatum", "(Hedw.) Schimp.", Kind::Moss, L(LayerMoss), Forest, 3},
    {"Bromus erectus", "Huds.", Kind::Vascular, L(LayerHerb), Grassland, 5},
    {"Brachypodium pinnatum", "(L.) P.Beauv.", Kind::Vascular, L(LayerHerb), Grassland, 4},
    {"Festuca rupicola", "Heuff.", Kind::Vascular, L(LayerHerb), Grassland, 3},
    {"Salvia pratensis", "L.", Kind::Vascular, L(LayerHerb), Grassland, 3},
    {"Sanguisorba minor", "Scop.", Kind::Vascular, L(LayerHerb), Grassland, 3},
    {"Plantago media", "L.", Kind::Vascular, L(LayerHerb), Grassland, 2},
    {"Briza media", "L.", Kind::Vascular, L(LayerHerb), Grassland | Fen, 2},
    {"Lotus corniculatus", "L.", Kind::Vascular, L(LayerHerb), Grassland | Dune, 2},
    {"Carex flacca", "Schreb.", Kind::Vascular, L(LayerHerb), Grassland, 3},
    {"Scabiosa columbaria", "L.", Kind::Vascular, L(LayerHerb), Grassland, 2},
    {"Helianthemum nummularium", "(L.) Mill.", Kind::Vascular, L(LayerHerb), Grassland, 2},
    {"Thymus pulegioides", "L.", Kind::Vascular, L(LayerHerb), Grassland, 2},
    {"Koeleria pyramidata", "(Lam.) P.Beauv.", Kind::Vascular, L(LayerHerb), Grassland, 2},
    {"Homalothecium lutescens", "(Hedw.) H.Rob.", Kind::Moss, L(LayerMoss), Grassland, 2},
    {"Rhytidiadelphus squarrosus", "(Hedw.) Warnst.", Kind::Moss, L(LayerMoss),
     Grassland | Fen, 3},
    {"Caltha palustris", "L.", Kind::Vascular, L(LayerHerb), Fen, 3},
    {"Lychnis flos-cuculi", "L.", Kind::Vascular, L(LayerHerb), Fen, 2},
    {"Cirsium palustre", "(L.) Scop.", Kind::Vascular, L(LayerHerb), Fen, 2},
    {"Juncus acutiflorus", "Ehrh. ex Hoffm.", Kind::Vascular, L(LayerHerb), Fen, 4},
    {"Lotus pedunculatus", "Cav.", Kind::Vascular, L(LayerHerb), Fen, 2},
    {"Carex panicea", "L.", Kind::Vascular, L(LayerHerb), Fen, 3},
    {"Filipendula ulmaria", "(L.) Maxim.", Kind::Vascular, L(LayerHerb), Fen, 3},
    {"Holcus lanatus", "L.", Kind::Vascular, L(LayerHerb), Fen | Grassland, 4},
    {"Anthoxanthum odoratum", "L.", Kind::Vascular, L(LayerHerb), Fen | Grassland, 3},
    {"Ranunculus acris", "L.", Kind::Vascular, L(LayerHerb), Fen, 3},
    {"Equisetum palustre", "L.", Kind::Vascular, L(LayerHerb), Fen, 2},
    {"Calliergonella cuspidata", "(Hedw.) Loeske", Kind::Moss, L(LayerMoss), Fen, 4},
    {"Climacium dendroides", "(Hedw.) F.Weber & D.Mohr", Kind::Moss, L(LayerMoss), Fen, 2},
    {"Corynephorus canescens", "(L.) P.Beauv.", Kind::Vascular, L(LayerHerb), Dune, 4},
    {"Festuca filiformis", "Pourr.", Kind::Vascular, L(LayerHerb), Dune, 4},
    {"Carex arenaria", "L.", Kind::Vascular, L(LayerHerb), Dune, 5},
    {"Jasione montana", "L.", Kind::Vascular, L(LayerHerb), Dune, 2},
    {"Rumex acetosella", "L.", Kind::Vascular, L(LayerHerb), Dune, 3},
    {"Hypochaeris radicata", "L.", Kind::Vascular, L(LayerHerb), Dune | Grassland, 3},
    {"Ammophila arenaria", "(L.) Link", Kind::Vascular, L(LayerHerb), Dune, 3},
    {"Sedum acre", "L.", Kind::Vascular, L(LayerHerb), Dune, 2},
    {"Aira praecox", "L.", Kind::Vascular, L(LayerHerb), Dune, 2},
    {"Polytrichum piliferum", "Hedw.", Kind::Moss, L(LayerMoss), Dune, 3},
    {"Campylopus introflexus", "(Hedw.) Brid.", Kind::Moss, L(LayerMoss), Dune, 3},
    {"Hypnum cupressiforme", "Hedw.", Kind::Moss, L(LayerMoss), Dune | Forest, 3},
    {"Cladonia portentosa", "(Dufour) Coem.", Kind::Lichen, L(LayerMoss), Dune, 3},
    {"Cladonia furcata", "(Huds.) Schrad.", Kind::Lichen, L(LayerMoss), Dune, 2},
    {"Cetraria aculeata", "(Schreb.) Fr.", Kind::Lichen, L(LayerMoss), Dune, 2},
};

// clang-format on

// Taxa of the fixed part that the generated plots use as well.
const PoolTaxon FixedInPools[] = {
    {"Fagus sylvatica", "L.", Kind::Vascular, L(LayerTree) | L(LayerJuvenile), Forest, 4},
    {"Anemone nemorosa", "L.", Kind::Vascular, L(LayerHerb), Forest, 4},
    {"Deschampsia flexuosa", "(L.) Trin.", Kind::Vascular, L(LayerHerb), Dune | Forest, 3},
    {"Calluna vulgaris", "(L.) Hull", Kind::Vascular, L(LayerHerb), Dune, 3},
    {"Molinia caerulea", "(L.) Moench", Kind::Vascular, L(LayerHerb), Fen, 3},
    {"Polytrichum formosum", "Hedw.", Kind::Moss, L(LayerMoss), Forest, 3},
};

// Synonyms kept in the list (not recorded): name, author, the accepted taxon of Pool.
const struct {
    const char* Name;
    const char* Author;
    // Has to be spelled exactly like a Name in Pool or FixedInPools, or AddTaxa throws.
    const char* Accepted;
} Synonyms[] = {
    {"Lamiastrum galeobdolon", "(L.) Ehrend. & Polatschek", "Lamium galeobdolon"},
    {"Silene flos-cuculi", "(L.) Greuter & Burdet", "Lychnis flos-cuculi"},
};

// The recipe for one generated dataset. Its position in Types also selects its syntaxon and its
// table number, so the entries have a meaningful order.
struct VegetationType {
    // A single type bit, which is compared with the Types bits of the taxa.
    int Type;
    const char* Dataset[2];  // international, Dutch
    const char* SyntaxonCode;
    const char* Syntaxon;
    const char* Vernacular[2];
    int Plots;
    // A value above 1 makes permanent plots. These all start in FirstYear, while plots seen once
    // get a year from FirstYear up to eight years later.
    int Visits;  // plot observations per plot, a year apart
    int FirstYear;
    int Month;
    // The spread is the distance to either side of the centre, not the full width.
    double Lon, Lat, SpreadDegrees;  // WGS84 (international)
    double X, Y, SpreadMetres;       // Dutch national grid (Dutch)
    const char* Country;
    const char* ScaleCode;  // of the international cover scales; a Dutch database has one
    double Area;
    // A range for the number of taxa aimed at per observation; an observation ends up with fewer
    // when the plot's own list is too short.
    int MinSpecies, MaxSpecies;
    // Altitudes run from Altitude to Altitude + AltitudeRange, so 220 and 180 give 220 to 400.
    int Altitude, AltitudeRange;
};

// clang-format off
const VegetationType Types[] = {
    {Forest, {"Oak-hornbeam forests", "Eiken-haagbeukenbossen"}, "SY01", "Carpinion betuli",
     {"Oak-hornbeam forests", "Eiken-haagbeukenbossen"}, 80, 1, 2012, 5, 9.9, 50.8, 0.6, 198000,
     330000, 12000, "DE", "02", 200.0, 14, 24, 220, 180},
    {Grassland, {"Dry grasslands", "Kalkgraslanden"}, "SY02", "Bromion erecti",
     {"Dry calcareous grasslands", "Kalkgraslanden"}, 80, 1, 2014, 6, 15.4, 49.4, 0.7, 183000,
     318000, 5000, "CZ", "01", 25.0, 16, 30, 380, 160},
    {Fen, {"Fen meadows", "Dotterbloemhooilanden"}, "SY03", "Calthion palustris",
     {"Wet meadows", "Dotterbloemhooilanden"}, 80, 1, 2016, 6, 4.6, 51.1, 0.4, 225000, 525000,
     20000, "BE", "00", 16.0, 12, 22, 15, 20},
    {Dune, {"Permanent plots in dunes", "Permanente kwadraten duinen"}, "SY04",
     "Corynephorion canescentis", {"Grey dunes", "Grijze duinen"}, 20, 4, 2019, 7, 4.7, 52.6,
     0.15, 104000, 510000, 6000, "NL", "03", 4.0, 8, 18, 8, 12},
};
// clang-format on

struct Fields {
    // The two tables below fill these members by position, so a new field has to be inserted at
    // the same place in both, with 0 where a kind lacks it.
    int ReleveNr, Country, Reference, TableNr, NrInTable, CoverScale, Project, Author, Date,
        Syntaxon, Area, Altitude, Exposition, Inclination, CoverTotal, CoverTrees, CoverShrubs,
        CoverHerbs, CoverMosses, CoverLichens, TreeHigh, ShrubHigh, HerbHigh, MossIdent,
        LichenIdent, Remarks, XCoord, YCoord, Block, Length, Width, Permanent, VegetationCode;
};
// 0: the kind of database has no such field.
// clang-format off
constexpr Fields International{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14, 15, 16, 17, 18,
                               19, 20, 21, 26, 28, 30, 34, 35, 36, 0,  0,  0,  0,  0,  0,  0};
constexpr Fields Dutch{1,  0,  2,  0,  0,  3,  4,  5,  6,  10, 13, 0,  14, 15, 16, 17, 18,
                       19, 20, 0,  23, 25, 27, 30, 0,  34, 7,  8,  9,  11, 12, 31, 33};
// clang-format on

// Prepared once, bound and stepped per row.
class Insert {
public:
    // Keeps a reference to the database, which has to outlive this object.
    Insert(TDISQLite3Database& db, const QString& sql) : FDb(db), FSt(db.Prepare(sql)) {}
    // Binds one row, inserts it and returns its row id. The arguments follow the order of the
    // question marks in the SQL.
    qint64 Run(const QVariantList& args)
    {
        FSt->Reset();
        // Resetting a SQLite statement keeps its old bindings. Clearing them makes a parameter
        // that gets no value NULL instead of a leftover from the previous row.
        FSt->ClearBindings();
        for (int i = 0; i < args.size(); ++i) {
            const QVariant& v = args[i];
            // An empty QVariant stands for NULL; the header values use this for the columns that
            // do not apply.
            if (v.isNull())
                FSt->Bind_Null(i + 1);
            else if (v.typeId() == QMetaType::Double)
                FSt->Bind_Double(i + 1, v.toDouble());
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                FSt->Bind_Int64(i + 1, v.toLongLong());
            else
                FSt->Bind_Str(i + 1, v.toString());
        }
        FSt->Step();
        // Ends the statement right away, so that it is not left active until the next row or the
        // commit.
        FSt->Reset();
        return FDb.LastInsertRowID();
    }

private:
    TDISQLite3Database& FDb;
    std::unique_ptr<TDISQLite3Statement> FSt;
};

// Holds the random engine, the id lists and the two statements that run most often while the
// generated datasets are written. It is meant for one call of Run: the lists and the observation
// counter only grow.
class Generator {
public:
    explicit Generator(TmodDb& module)
        : FDb(module.DBMain),
          FDutch(module.IsDutchDb()),
          F(FDutch ? Dutch : International),
          FRandom(FDutch ? 31 : 17),
          FHeader(FDb, QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, "
                                      "FieldID, LookupDataID, ValueString, ValueInteger, "
                                      "ValueFloat, Deleted) VALUES (?, ?, ?, ?, ?, ?, ?)")),
          FSpecies(FDb, QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, "
                                       "TaxonID, VegetationLayerID, CovercodeID, "
                                       "OriginalTaxonConcept) VALUES (?, ?, ?, ?, ?)"))
    {
    }

    // Taxa and lookup values come first, because AddPlots picks from the id lists that they fill.
    void Run()
    {
        sqlite::Transaction transaction(FDb);
        AddTaxa();
        AddLookupValues();
        const qint64 custodian = Add(QStringLiteral("INSERT INTO Custodians (Name, Institution, "
                                                    "Email) VALUES (?, ?, ?)"),
                                     {"A. Custodian", "Sample Institute", "custodian@example.org"});
        const qint64 deputy = Add(QStringLiteral("INSERT INTO Custodians (Name, Institution, "
                                                 "Email) VALUES (?, ?, ?)"),
                                  {"B. Deputy", "Sample Institute", "deputy@example.org"});
        const qint64 group = Add(QStringLiteral("INSERT INTO DatasetGroups (Name) VALUES (?)"),
                                 {FDutch ? QString("Veldonderzoek") : QString("Field surveys")});
        int d = 0;
        for (const VegetationType& type : Types) {
            // d starts from 1 and is padded to twelve digits in the GUID. The prefix 5a3e0001
            // keeps it apart from the fixed datasets, which use 5a3e0000.
            ++d;
            const qint64 dataset =
                Add(QStringLiteral("INSERT INTO Datasets (Name, DatasetGroupID, TaxonListID, "
                                   "ProfileID, CustodianID, DeputyCustodianID, GUID) VALUES (?, "
                                   "?, 1, 1, ?, ?, ?)"),
                    {type.Dataset[FDutch], group, custodian, deputy,
                     QString("5a3e0001-0000-4000-8000-%1").arg(d, 12, 10, QChar('0'))});
            AddPlots(type, dataset);
        }
        transaction.Commit();
    }

private:
    // For single rows. Statements that run in a loop are kept as an Insert, so that the SQL is
    // prepared only once.
    qint64 Add(const QString& sql, const QVariantList& args)
    {
        Insert insert(FDb, sql);
        return insert.Run(args);
    }

    // A value from 0 up to but not including 1. Every draw moves the one shared engine on, so
    // adding, removing or reordering a draw changes all the data generated after it.
    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(FRandom); }
    int Between(int low, int high)
    {
        // Both ends are included, so Between(0, 9) has ten outcomes.
        return std::uniform_int_distribution<int>(low, high)(FRandom);
    }

    // Writes the pool taxa and synonyms, and fills FTaxa with each taxon that plots may record,
    // together with its id.
    void AddTaxa()
    {
        // Mosses and lichens have other group numbers in a Dutch database; vascular plants are
        // group 1 in both.
        const int moss = FDutch ? 3 : 2, lichen = FDutch ? 4 : 3;
        Insert taxon(FDb, QStringLiteral("INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, "
                                         "ScientificName, Author, KS2SpeciesID, KS2ValidID, "
                                         "IsSynonym) VALUES (?, 1, ?, ?, ?, ?, ?, ?)"));
        const auto groupOf = [&](Kind kind) {
            return kind == Kind::Vascular ? 1 : kind == Kind::Moss ? moss : lichen;
        };
        int id = 0;
        // These six are in the database already, so they are only listed. Their order has to be
        // that of the fixed Taxa table, because the ids 1 to 6 are counted here and not read back.
        for (const PoolTaxon& t : FixedInPools) FTaxa.push_back({++id, &t});
        for (const PoolTaxon& t : Pool) {
            ++id;
            taxon.Run({id, groupOf(t.Group), t.Name, t.Author, id, id, 0});
            // Only the address is kept. That works because the pool tables are static and outlive
            // the generator.
            FTaxa.push_back({id, &t});
        }
        for (const auto& s : Synonyms) {
            const auto accepted = std::find_if(FTaxa.begin(), FTaxa.end(), [&](const auto& t) {
                // The search covers the taxa listed so far, so the synonyms have to come after
                // both pools.
                return QLatin1String(t.second->Name) == QLatin1String(s.Accepted);
            });
            if (accepted == FTaxa.end())
                throw std::logic_error(std::string("sample content: no taxon ") + s.Accepted);
            ++id;
            // The synonym gets an id of its own and points to the accepted taxon. Lamium
            // galeobdolon is the fifteenth of Pool and has id 6 + 15 = 21, which becomes the
            // KS2ValidID of its synonym. Synonyms do not enter FTaxa, so no plot records them.
            taxon.Run({id, 1, s.Name, s.Author, id, accepted->first, 1});
        }
    }

    void AddLookupValues()
    {
        // The same kinds of list have different table numbers in the two kinds of database.
        const int tReference = FDutch ? 5 : 1, tAuthor = FDutch ? 2 : 4, tProject = FDutch ? 3 : 5,
                  tSyntaxon = FDutch ? 4 : 6;
        Insert item(FDb, QStringLiteral("INSERT INTO LookupData (LookupTableID, Code, "
                                        "Description1, Description2, Description3, "
                                        "Description4) VALUES (?, ?, ?, ?, ?, ?)"));
        // The order matters: AddHeader takes the first reference for a first visit and the second
        // for later visits.
        FReferences << item.Run({tReference, "R001", "Sample team", "2024",
                                 "Generated relevés for trying the program",
                                 "Reridure3 sample databases"})
                    << item.Run({tReference, "R002", "Sample team", "2025",
                                 "Permanent plots revisited", "Reridure3 sample databases"});
        for (const char* a :
             {"AVK|A. van Kampen", "BMO|B. Moreau", "CNS|C. Novak", "DLH|D. Lindholm"}) {
            // Each text holds a code and a name, parted by a bar.
            const QStringList parts = QString::fromUtf8(a).split('|');
            FAuthors << item.Run({tAuthor, parts[0], parts[1], "", "", ""});
        }
        // Permanent plots use the first project; other plots draw one of the two.
        FProjects << item.Run({tProject, "P01", FDutch ? "Landelijke monitoring" : "Monitoring", "",
                               "", ""})
                  << item.Run(
                         {tProject, "P02", FDutch ? "Herstelbeheer" : "Restoration", "", "", ""});
        // Added in the order of Types, so that AddPlots can use a type's position as the index.
        for (const VegetationType& type : Types)
            FSyntaxa << item.Run(
                {tSyntaxon, type.SyntaxonCode, type.Syntaxon, type.Vernacular[FDutch], "", ""});
    }

    // The cover codes of a scale by ascending mean percentage.
    std::vector<std::pair<qint64, QString>> CoverCodes(qint64 scale)
    {
        std::vector<std::pair<qint64, QString>> codes;
        // AddSpecies turns a larger cover into a higher index, so the order has to run from sparse
        // to dense. The ID settles equal means, which keeps the result repeatable.
        auto st =
            FDb.Prepare(QStringLiteral("SELECT ID, Code FROM CoverCodes WHERE LookupDataID "
                                       "= ? ORDER BY Percentage_mean, ID"));
        st->Bind_Int64(1, scale);
        while (st->Step() == TDISQLite3Statement::StepRow)
            codes.emplace_back(st->Column_Int64(0), st->Column_Str(1));
        // AddSpecies subtracts 1 from the size of this list, which has no meaning for an empty
        // one.
        if (codes.empty()) throw std::runtime_error("sample content: a cover scale without codes");
        return codes;
    }

    // Finds the lookup item of the cover scale. A Dutch database has just the scale that
    // FillSampleContent added, whatever ScaleCode says.
    qint64 Scale(const VegetationType& type)
    {
        const int table = FDutch ? 1 : 2;
        const QString code = FDutch ? QStringLiteral("01") : QString::fromLatin1(type.ScaleCode);
        auto st = FDb.Prepare(
            QStringLiteral("SELECT ID FROM LookupData WHERE LookupTableID = ? AND Code = ?"));
        st->Bind_Int(1, table);
        st->Bind_Str(2, code);
        if (st->Step() != TDISQLite3Statement::StepRow)
            throw std::runtime_error("sample content: no cover scale " + code.toStdString());
        return st->Column_Int64(0);
    }

    // Called for international databases only, as the Dutch field table has no country.
    qint64 CountryOf(const VegetationType& type)
    {
        auto st = FDb.Prepare(
            QStringLiteral("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = ?"));
        st->Bind_Str(1, QString::fromLatin1(type.Country));
        if (st->Step() != TDISQLite3Statement::StepRow)
            throw std::runtime_error(std::string("sample content: no country ") + type.Country);
        return st->Column_Int64(0);
    }

    // One header value; a field the kind of database lacks is skipped.
    void Header(qint64 observation, int field, const QVariant& lookup, const QVariant& text,
                const QVariant& integer, const QVariant& real, bool replaced = false)
    {
        // This lets callers write every value without asking which kind of database it is, as a
        // missing field has id 0.
        if (field <= 0) return;
        // A current value has NULL in Deleted and a replaced one has 1, so queries for current
        // values test for NULL.
        FHeader.Run(
            {observation, field, lookup, text, integer, real, replaced ? QVariant(1) : QVariant()});
    }
    // These short forms each fill exactly one of the four value columns.
    void Integer(qint64 o, int field, int v) { Header(o, field, {}, {}, v, {}); }
    void Real(qint64 o, int field, double v) { Header(o, field, {}, {}, {}, v); }
    void Text(qint64 o, int field, const QString& v) { Header(o, field, {}, v, {}, {}); }
    void Lookup(qint64 o, int field, qint64 id) { Header(o, field, id, {}, {}, {}); }
    // Booleans are stored as text. Yes is "j" in a Dutch database and "y" in an international one;
    // no is "n" in both.
    void Boolean(qint64 o, int field, bool v)
    {
        Text(o, field,
             v ? (FDutch ? QStringLiteral("j") : QStringLiteral("y")) : QStringLiteral("n"));
    }

    // Makes the plots of one dataset, each with a location and one or more observations. What
    // belongs to the place is drawn once per plot and what belongs to a visit once per
    // observation.
    void AddPlots(const VegetationType& type, qint64 dataset)
    {
        const qint64 scale = Scale(type);
        const auto codes = CoverCodes(scale);
        const qint64 country = FDutch ? 0 : CountryOf(type);
        // The subtraction gives the position in Types, so type has to be a reference into that
        // array and not a copy.
        const qint64 syntaxon = FSyntaxa[int(&type - Types)];
        std::vector<std::pair<int, const PoolTaxon*>> pool;
        for (const auto& t : FTaxa)
            if (t.second->Types & type.Type) pool.push_back(t);

        Insert location(FDb, QStringLiteral("INSERT INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, "
                                            "Ymax) VALUES (?, ?, ?, ?, ?, ?)"));
        Insert plot(FDb, QStringLiteral("INSERT INTO Plots (DatasetID, LocationID, "
                                        "LocationUncertainty) VALUES (?, ?, ?)"));
        Insert observation(
            FDb, QStringLiteral("INSERT INTO PlotObservations (PlotID, GUID, ChangedBy, "
                                "CreatedWhen, Synoptic, AccessRegime) VALUES (?, ?, 'sample', "
                                "julianday(?), 0, ?)"));
        for (int p = 0; p < type.Plots; ++p) {
            double x, y;
            if (FDutch) {
                // Uniform() - 0.5, doubled, runs from -1 to 1. With a centre of 198000 and a
                // spread of 12000, x falls between 186000 and 210000.
                x = type.X + (Uniform() - 0.5) * 2 * type.SpreadMetres;
                y = type.Y + (Uniform() - 0.5) * 2 * type.SpreadMetres;
            } else {
                x = type.Lon + (Uniform() - 0.5) * 2 * type.SpreadDegrees;
                // A degree of latitude is longer on the ground than one of longitude this far
                // north. The factor 0.6 keeps the area from being stretched from north to south.
                y = type.Lat + (Uniform() - 0.5) * 2 * type.SpreadDegrees * 0.6;
            }
            const QString wkt = FDutch ? QString::asprintf("POINT(%.2f %.2f)", x, y)
                                       : QString::asprintf("POINT(%.6f %.6f)", x, y);
            const qint64 locationID = location.Run({FDutch ? 28992 : 4326, wkt, x, x, y, y});
            // Permanent plots get an uncertainty of 1; others get 5 to 50 in steps of 5.
            const qint64 plotID =
                plot.Run({dataset, locationID, type.Visits > 1 ? 1 : Between(1, 10) * 5});
            // The plot's own species: the visits draw from them.
            std::vector<std::pair<int, const PoolTaxon*>> own;
            // The chance grows with the weight: 0.40 for weight 1, 0.70 for weight 3 and 1.0 for
            // weight 5, so the dominant taxa are in every plot's list.
            for (const auto& t : pool)
                if (Uniform() < 0.25 + 0.15 * t.second->Weight) own.push_back(t);
            const int altitude = type.Altitude + Between(0, type.AltitudeRange);
            // A direction in steps of ten degrees, from 0 to 350.
            const int exposition = Between(0, 35) * 10;
            const int inclination =
                type.Type == Forest || type.Type == Grassland ? Between(0, 30) : Between(0, 5);
            // Stopping at 28 gives a valid date in any month.
            const int day = Between(1, 28);
            // The dunes start in 2019 and have four visits, so their plots are all seen in 2019,
            // 2020, 2021 and 2022.
            const int firstYear = type.FirstYear + (type.Visits > 1 ? 0 : Between(0, 8));
            for (int v = 0; v < type.Visits; ++v) {
                const QString date =
                    QString::asprintf("%04d-%02d-%02d", firstYear + v, type.Month, day);
                // Counts on across plots and datasets. It is raised before use, because the GUID
                // here and the numbers in AddHeader are both made from it.
                ++FObservations;
                // About four in five observations get access regime 1, the others 2.
                const qint64 obs = observation.Run(
                    {plotID,
                     QString("0b5e0001-0000-4000-8000-%1").arg(FObservations, 12, 10, QChar('0')),
                     date, Uniform() < 0.8 ? 1 : 2});
                // The position, altitude, exposition and slope come from the plot, so all visits
                // to it agree on them.
                AddHeader(type, obs, scale, country, syntaxon, date, x, y, altitude, exposition,
                          inclination, v);
                AddSpecies(type, obs, own, codes);
            }
        }
    }

    // Writes the header values of one observation. Which fields appear depends on the kind of
    // database, through field ids of 0, and on the vegetation type.
    void AddHeader(const VegetationType& type, qint64 obs, qint64 scale, qint64 country,
                   qint64 syntaxon, const QString& date, double x, double y, int altitude,
                   int exposition, int inclination, int visit)
    {
        // Numbers start at 1001, clear of the 1 to 4 of the fixed observations.
        Integer(obs, F.ReleveNr, int(1000 + FObservations));
        if (country) Lookup(obs, F.Country, country);
        Lookup(obs, F.Reference, FReferences[visit > 0 ? 1 : 0]);
        Lookup(obs, F.CoverScale, scale);
        Lookup(obs, F.Project, FProjects[type.Visits > 1 ? 0 : Between(0, 1)]);
        Lookup(obs, F.Author, FAuthors[Between(0, int(FAuthors.size()) - 1)]);
        // The julian day of midnight, as julianday() gives it.
        Real(obs, F.Date, double(QDate::fromString(date, Qt::ISODate).toJulianDay()) - 0.5);
        Lookup(obs, F.Syntaxon, syntaxon);
        if (F.TableNr) {
            Text(obs, F.TableNr, QStringLiteral("T%1").arg(int(&type - Types) + 1));
            // The number runs from 1 to 100 and then starts again: observation 99 gets 100 and
            // observation 100 gets 1.
            Text(obs, F.NrInTable, QString::number(FObservations % 100 + 1));
        }
        Real(obs, F.Area, type.Area);
        if (F.Length) {
            // The plot is taken as a square: an area of 25 has sides of 5, and 200 has sides of
            // about 14.14.
            const double side = std::sqrt(type.Area);
            Real(obs, F.Length, side);
            Real(obs, F.Width, side);
        }
        if (F.XCoord) {
            Real(obs, F.XCoord, std::round(x * 100) / 100);
            Real(obs, F.YCoord, std::round(y * 100) / 100);
            // Blocks are 5000 metres wide and high. A point at 198000, 330000 gives 39 and 66
            // after rounding down, written as "39-066".
            Text(obs, F.Block,
                 QStringLiteral("%1-%2")
                     .arg(int(x / 5000), 2, 10, QChar('0'))
                     .arg(int(y / 5000), 3, 10, QChar('0')));
        }
        if (F.Altitude) Integer(obs, F.Altitude, altitude);
        // Flat ground faces no direction, so without a slope the exposition is left out.
        if (inclination > 0) Integer(obs, F.Exposition, exposition);
        Integer(obs, F.Inclination, inclination);
        const int herbs = Between(40, 95);
        const int mosses = Between(type.Type == Forest ? 1 : 5, type.Type == Dune ? 60 : 30);
        int total = herbs;
        if (type.Type == Forest) {
            const int trees = Between(55, 90);
            Integer(obs, F.CoverTrees, trees);
            Integer(obs, F.CoverShrubs, Between(5, 40));
            Integer(obs, F.TreeHigh, Between(18, 32));
            // Drawn in tenths, which gives 2.0 to 6.0 with one decimal.
            Real(obs, F.ShrubHigh, Between(20, 60) / 10.0);
            total = std::min(100, trees + 10);
        }
        // Some observations were corrected: the old value stays as history.
        if (Between(0, 9) == 0)
            Header(obs, F.CoverTotal, {}, {}, std::max(0, total - 10), {}, true);
        // The current value follows its replaced one, if there is one. Both rows have the same
        // observation and field, and only Deleted tells them apart.
        Integer(obs, F.CoverTotal, total);
        Integer(obs, F.CoverHerbs, herbs);
        Integer(obs, F.CoverMosses, mosses);
        if (type.Type == Dune) Integer(obs, F.CoverLichens, Between(1, 25));
        Integer(obs, F.HerbHigh, type.Type == Dune ? Between(5, 20) : Between(20, 80));
        // True in four of five observations.
        Boolean(obs, F.MossIdent, Between(0, 4) > 0);
        if (type.Type == Dune) Boolean(obs, F.LichenIdent, true);
        if (F.Permanent) Boolean(obs, F.Permanent, type.Visits > 1);
        if (F.VegetationCode)
            Text(obs, F.VegetationCode,
                 QStringLiteral("%1-%2").arg(type.SyntaxonCode).arg(Between(1, 3)));
        static const char* remarks[] = {"Grazed by sheep", "Mown in late summer",
                                        "Trampled along a path", "Some litter of the last year",
                                        "Rabbit holes nearby"};
        // About one observation in four gets a remark. The second draw has to stay within the five
        // texts above.
        if (Between(0, 3) == 0) Text(obs, F.Remarks, QString::fromLatin1(remarks[Between(0, 4)]));
    }

    // Draws the species records of one visit from the plot's own list, so that visits to a plot
    // resemble each other without being equal.
    void AddSpecies(const VegetationType& type, qint64 obs,
                    const std::vector<std::pair<int, const PoolTaxon*>>& own,
                    const std::vector<std::pair<qint64, QString>>& codes)
    {
        const int wanted = Between(type.MinSpecies, type.MaxSpecies);
        int added = 0;
        for (const auto& [id, taxon] : own) {
            // The list is in id order, so once the wanted number is reached the taxa with the
            // highest ids are the ones left out.
            if (added >= wanted) break;
            // A taxon may be missed on a visit: four in ten times for weight 1, two in ten for
            // weight 3, and not at all for weight 5.
            if (Uniform() > 0.5 + 0.1 * taxon->Weight) continue;
            // Every layer the taxon grows in here, the main one always.
            bool first = true;
            for (int layer = 0; layer < 10; ++layer) {
                // The loop runs to 9, the highest layer id in use. A new layer with a higher id
                // would need a higher limit here.
                if (!(taxon->Layers & L(layer))) continue;
                // The lowest layer of the taxon is always recorded, so each chosen taxon has at
                // least one record; every further layer has an even chance.
                if (!first && Uniform() < 0.5) continue;
                const bool canopy = layer == LayerTree || layer == LayerTree2;
                // The exponent shifts the covers: 0.7 pushes trees up and 2.5 pushes the rest
                // down. A draw of 0.5 becomes 0.62 for a tree of weight 5, but 0.18 * 0.6 = 0.11
                // for a herb of weight 3.
                double u = std::pow(Uniform(), canopy ? 0.7 : 2.5) * taxon->Weight / 5.0;
                if (layer == LayerJuvenile) u *= 0.3;
                // Scales u to a position in the list. With the seven Dutch codes, 0.62 * 7 = 4.3
                // gives index 4, code "3", and 0.11 * 7 = 0.7 gives index 0, code "r". The minimum
                // keeps the index inside the list.
                const auto& code = codes[std::min(codes.size() - 1, size_t(u * codes.size()))];
                FSpecies.Run({obs, id, layer, code.first, QString::fromLatin1(taxon->Name)});
                first = false;
            }
            // Counts taxa and not records, so a taxon in three layers counts once.
            ++added;
        }
    }

    TDISQLite3Database& FDb;
    // Declared before F and FRandom, whose initial values depend on it: members are initialised in
    // the order of declaration.
    const bool FDutch;
    const Fields F;
    // Seeded with a fixed number for each kind, so that the same build draws the same data on
    // every run.
    std::mt19937 FRandom;
    Insert FHeader;
    Insert FSpecies;
    // Points into the static pool tables and owns nothing.
    std::vector<std::pair<int, const PoolTaxon*>> FTaxa;  // id, taxon
    // Row ids of the lookup items, in the order in which they were added; AddPlots and AddHeader
    // pick from them by index.
    QList<qint64> FReferences, FAuthors, FProjects, FSyntaxa;
    qint64 FObservations = 0;
};

}  // namespace

// Call it after FillSampleContent on the same open database, and once only: its GUIDs and taxon
// ids are the same on every call.
void AddGeneratedContent(TmodDb& module)
{
    Generator(module).Run();
}

}  // namespace sample
