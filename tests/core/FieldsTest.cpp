// The field catalogue and data profiles of a project database: look-ups, the field lists of the
// dataset views and editors, storing fields and profile entries.
#include <QStringList>
#include <limits>

#include "ProjectDatabaseCase.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using projectdb::ProjectDatabaseCase;
// Stands for an absent bound: a field without a lower or upper limit reads as -Inf or Inf here,
// while its column in Fields holds NULL.
constexpr double Inf = std::numeric_limits<double>::infinity();
// Largest 32-bit int, passed as the order of a profile entry. The store puts such an entry one
// after the highest order in the profile, so it gets 1 in an empty profile and 8 after an entry at
// 7.
constexpr int AtTheEnd = 2147483647;

// GoogleTest builds a new fixture object for each test, so the profile ids start at 0 every time
// and a test that needs profiles A and B has to call MakeProfilesAandB itself. The expected ids
// and counts depend on a catalogue that starts with 39 fields, numbered 1 to 39.
class Fields : public ProjectDatabaseCase {
protected:
    // The ids come in list order, so one string comparison checks which fields are present, their
    // order and the absence of doubles.
    static QString Ids(const TKSFields& fields) { return fields.CommaStringIds(); }

    // Two profiles that share DATE at different places, for datasets 1 (A) and 2 (B).
    void MakeProfilesAandB()
    {
        FProfileA = int(Db().StoreProfileRecord("A"));
        FProfileB = int(Db().StoreProfileRecord("B"));
        // RELEVE_NR, DATE (mandatory), ALTITUDE, LONGITUDE
        Db().StoreProfileDataRecord(FProfileA, 1, 1, true, false, false);
        // The arguments after the profile are field id, order, shown, mandatory and read-only.
        // DATE is mandatory here but not in profile B, which lets a test see whose flags a merged
        // list takes.
        Db().StoreProfileDataRecord(FProfileA, 9, 2, true, true, false);
        Db().StoreProfileDataRecord(FProfileA, 13, 3, true, false, false);
        Db().StoreProfileDataRecord(FProfileA, 37, 4, true, false, false);
        // REMARKS (read-only), COUNTRY, SURF_AREA, DATE, LATITUDE, PRECISION (not shown)
        Db().StoreProfileDataRecord(FProfileB, 36, 1, true, false, true);
        Db().StoreProfileDataRecord(FProfileB, 2, 2, true, false, false);
        // Order 3 is left unused in this profile. The orders only need to sort, they need not be
        // consecutive.
        Db().StoreProfileDataRecord(FProfileB, 11, 4, true, false, false);
        Db().StoreProfileDataRecord(FProfileB, 9, 5, true, false, false);
        Db().StoreProfileDataRecord(FProfileB, 38, 6, true, false, false);
        Db().StoreProfileDataRecord(FProfileB, 39, 7, false, false, false);
        // Written straight to the table; from here on the header lists for datasets 1 and 2 are
        // built from A and B.
        Exec("UPDATE Datasets SET ProfileID = ? WHERE ID = 1", {FProfileA});
        Exec("UPDATE Datasets SET ProfileID = ? WHERE ID = 2", {FProfileB});
    }

    int FProfileA = 0;
    int FProfileB = 0;
};

// ------------------------------------------------------------------ catalogue look-ups

TEST_F(Fields, LookUpsByNameTypeAndDescription)
{
    TmodDb& db = Db();
    // Name and domain must both match, and the name exactly: "DATE" in domain 0 is field 9, while
    // "date" in domain 0 and "DATE" in domain 2 both give -1.
    const struct {
        const char* Name;
        quint8 Domain;
        int Expected;
    } byName[] = {{"RELEVE_NR", 1, 1}, {"DATE", 0, 9},      {"date", 0, -1},
                  {"DATE", 2, -1},     {"NO_FIELD", 0, -1}, {"LONGITUDE", 1, 37}};
    for (const auto& c : byName)
        EXPECT_EQ(db.GetFieldID(c.Name, c.Domain), c.Expected) << c.Name << " " << int(c.Domain);
    // This overload also compares the type letter, case included. Changing only the third
    // argument, or only "N" to "n", turns the hit on 28 into -1.
    EXPECT_EQ(db.GetFieldID("SHRUB_HIGH", "N", 1, 0), 28);
    EXPECT_EQ(db.GetFieldID("SHRUB_HIGH", "N", 0, 0), -1);
    EXPECT_EQ(db.GetFieldID("SHRUB_HIGH", "n", 1, 0), -1);

    // The existence tests ignore the case of the letters A to Z.
    EXPECT_TRUE(db.FieldNameExists("releve_nr"));
    EXPECT_TRUE(db.FieldNameExists("Cov_Total"));
    EXPECT_FALSE(db.FieldNameExists("NO_FIELD"));
    EXPECT_TRUE(db.FieldDescriptionExists("DATE OF RECORDING"));
    // The whole description has to match. "Date" is only the beginning of "Date of recording", so
    // it does not count.
    EXPECT_FALSE(db.FieldDescriptionExists("Date"));

    // An unknown id leaves the caller's variables as they were. The preset values make that
    // visible, and a caller must not take them for field data.
    QString name = "keep", type = "X";
    quint16 width = 7, decimals = 3;
    db.GetFieldInfo(999, name, type, width, decimals);
    EXPECT_EQ(QStringList({name, type}), QStringList({"keep", "X"}));
    EXPECT_EQ(width, 7);
    db.GetFieldInfo(28, name, type, width, decimals);
    EXPECT_EQ(QStringList({name, type}), QStringList({"SHRUB_HIGH", "N"}));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(decimals, 1);

    // Starts with a type other than the expected one, so that dtDate below can only come from the
    // call.
    TKSDataType dataType = dtText;
    EXPECT_EQ(db.GetFieldInfo("Date of recording", name, width, decimals, dataType), 9);
    EXPECT_EQ(name, "DATE");
    EXPECT_EQ(dataType, dtDate);
    // Unlike FieldDescriptionExists, this look-up by description respects case: a description
    // reported as existing can still give -1 here.
    EXPECT_EQ(db.GetFieldInfo("date of recording", name, width, decimals, dataType), -1);

    EXPECT_EQ(db.GetFieldDescription(9), "Date of recording");
    // An unknown id gives an empty description and, in GetFieldWidth below, a width of 0; neither
    // throws.
    EXPECT_EQ(db.GetFieldDescription(999), "");
    EXPECT_EQ(db.GetFieldWidth(3), 2);  // COUNTRY uses the countries
    EXPECT_EQ(db.GetFieldWidth(99), 0);
}

TEST_F(Fields, FieldDataIsTheCurrentValueOfItsColumn)
{
    TmodDb& db = Db();
    EXPECT_EQ(db.GetFieldData("RELEVE_NR", 1), QVariant(1));
    EXPECT_EQ(db.GetFieldData("SURF_AREA", 1), QVariant(100.0));
    EXPECT_EQ(db.GetFieldData("REMARKS", 1), QVariant("Old beech stand"));
    // The result is the country's name, which is longer than the width of 2 that GetFieldWidth
    // reports for this field.
    EXPECT_EQ(db.GetFieldData("COUNTRY", 1), QVariant("Netherlands"));
    // Plot observation 2 has only a replaced remark.
    EXPECT_FALSE(db.GetFieldData("REMARKS", 2).isValid());
    // An unknown column, or a known one in the wrong case, gives an invalid QVariant, the same
    // answer as a missing value. The caller cannot tell these cases apart.
    EXPECT_FALSE(db.GetFieldData("NO_FIELD", 1).isValid());
    EXPECT_FALSE(db.GetFieldData("remarks", 1).isValid());
}

// ------------------------------------------------------------------ lists for pickers

TEST_F(Fields, PickerListsCarryIdAndCaption)
{
    TmodDb& db = Db();
    TCaptionList<TIdName> units;
    db.GetUnits(units);
    // ASSERT instead of EXPECT, because the lines below index the list and must not run on a
    // shorter one.
    ASSERT_GE(units.size(), 2u);
    EXPECT_EQ(units[0].Caption, "");
    // The first entry is blank and has no object behind it, so code that handles a picked unit has
    // to test Object before reading its ID.
    EXPECT_EQ(units[0].Object, nullptr);
    EXPECT_EQ(units[1].Caption, "metre (m)");
    EXPECT_EQ(units[1].Object->ID, 1);
    EXPECT_EQ(units[1].Object->Name, "metre (m)");

    TCaptionList<TIdName> groups;
    db.GetFieldGroups(groups);
    QStringList captions;
    for (const auto& g : groups) captions << g.Caption;
    // The groups have no blank first entry, unlike the units.
    EXPECT_EQ(captions, QStringList({"General", "Site", "Vegetation structure", "Location"}));
    TOwnedList<TIdName> some;
    // The order of the ids in the argument does not matter: "4,2" returns group 2, Site, before
    // group 4.
    db.GetFieldGroups("4,2", some);
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0]->Name, "Site");
    EXPECT_EQ(some[1]->ID, 4);

    // By description in exact text order: a small first letter sorts after every capital.
    double lo = 0, hi = 0;
    QString valIn;
    // The two -1 after the domain mean no look-up table and no unit, and the -1 near the end means
    // no field group. The bounds and the value list are passed as variables because the call can
    // write to them.
    db.StoreFieldRecord(doHeaderData, -1, -1, 4, 0, "AA", "C", "aardvark", dtText, lo, hi, valIn,
                        "", -1, "");
    TCaptionList<TIdName> fields;
    db.GetFields(fields);
    // The 39 fields of the catalogue and the one just stored.
    ASSERT_EQ(fields.size(), 40u);
    EXPECT_EQ(fields.front().Caption, "Altitude (m)");
    EXPECT_EQ(fields.back().Caption, "aardvark");
    EXPECT_EQ(fields.front().Object->ID, 13);
}

// ------------------------------------------------------------------ field-list builders

TEST_F(Fields, HeaderFieldsOfDatasetsFollowProfileOrderAndListEachFieldOnce)
{
    MakeProfilesAandB();
    TmodDb& db = Db();
    // Entries are merged by their order, and on equal order A's comes first: 1 and 36 at order 1,
    // 9 and 2 at 2, 13 at 3, 37 and 11 at 4. DATE returns at 5 in B and is skipped, 38 follows at
    // 6, and 39 is hidden. The flags then remove 37 and 38, or 36.
    const struct {
        bool ExclLngLat, ExcludeRemarks;
        const char* Expected;
    } cases[] = {{false, false, "1,36,9,2,13,37,11,38"},
                 {true, false, "1,36,9,2,13,11"},
                 {false, true, "1,9,2,13,37,11,38"}};
    for (const auto& c : cases) {
        TKSFields fields;
        db.GetHeaderFields("1,2", false, fields, false, c.ExclLngLat, c.ExcludeRemarks);
        EXPECT_EQ(Ids(fields), c.Expected);
    }
    TKSFields fields;
    // A space after the comma in the id list is accepted.
    db.GetHeaderFields("1, 2", true, fields, false, false, false);
    // DATE is listed at its first place, with the flags of profile A's entry.
    EXPECT_TRUE(fields.GetItemByID(9)->Mandatory);
    EXPECT_TRUE(fields.GetItemByID(36)->ReadOnly);
    // RELEVE_NR is read-only in the catalogue, not in the profile entry.
    EXPECT_FALSE(fields.GetItemByID(1)->ReadOnly);
    EXPECT_EQ(fields.GetItemByID(13)->UnitValue, "m");

    // A second call merges into the same list without doubles.
    db.GetHeaderFields("", false, fields, false, false, false);
    EXPECT_EQ(fields.Count(), 39);
}

TEST_F(Fields, HeaderFieldsOfTheSelectionAndTheRestrictedList)
{
    MakeProfilesAandB();
    TmodDb& db = Db();
    // Fills the selection that SelectionDatasetID stands for when it is passed in place of a real
    // dataset id.
    db.TempAddPlotObservationID(1, false);  // dataset 1, profile A
    db.TempAddPlotObservationID(3, false);  // dataset 2, profile B
    const QString selection = QString::number(SelectionDatasetID);

    // In the first row 39 appears although profile B hides it; a list built for the datasets "1,2"
    // would leave it out. The restriction in the second row drops 37, 38 and 39, the ids above the
    // standard fields.
    const struct {
        const char* Profile;  // the main window's
        bool Ticked, Restricted;
        const char* Expected;
    } cases[] = {
        // Every entry of the profiles of the selected datasets, shown or not.
        {"0", false, false, "1,36,9,2,13,37,11,38,39"},
        {"0", false, true, "1,36,9,2,13,11"},
        // Ticked plot observation 3: the shown entries of profile B.
        {"0", true, false, "36,2,11,9,38"},
        // The main window's profile decides, and the restriction does not apply.
        {"B", false, true, "36,2,11,9,38"},
        {"B", true, true, "36,2,11,9,38"},
    };
    // Ticked once for all cases, yet only those that pass Ticked as true look at it: the first two
    // rows still combine both profiles.
    Main().SelectedObservations().Add(3, false);
    for (const auto& c : cases) {
        // ProfileValue is text, and "0" means that no profile is chosen. The id of B is known only
        // at run time, so the table carries a letter that is translated here.
        Main().ProfileValue = QString(c.Profile) == "B" ? QString::number(FProfileB) : "0";
        TKSFields fields;
        db.GetHeaderFields(selection, c.Restricted, fields, c.Ticked, false, false);
        EXPECT_EQ(Ids(fields), c.Expected) << c.Profile << c.Ticked << c.Restricted;
    }

    // With a main-window profile a list of datasets gets that profile too.
    Main().ProfileValue = QString::number(FProfileA);
    TKSFields imposed;
    // Dataset 2 has profile B, but the result is A's list: the main window's profile replaces the
    // dataset's own.
    db.GetHeaderFields("2", false, imposed, false, false, false);
    EXPECT_EQ(Ids(imposed), "1,9,13,37");

    // No datasets and no profile: every header field by id, none mandatory or read-only.
    Main().ProfileValue = "0";
    TKSFields all;
    db.GetHeaderFields("", false, all, false, false, false);
    QStringList ids;
    for (int id = 1; id <= 39; ++id) ids << QString::number(id);
    EXPECT_EQ(Ids(all), ids.join(','));
    // RELEVE_NR is read-only in the catalogue, yet this builder leaves its flag off, because
    // without a profile there is no entry to take flags from.
    for (int i = 0; i < all.Count(); ++i) {
        EXPECT_FALSE(all[i]->Mandatory);
        EXPECT_FALSE(all[i]->ReadOnly);
    }
    TKSFields restricted;
    db.GetHeaderFields("", true, restricted, false, false, false);
    // The restriction keeps the ids up to MaxStandardFieldID, so with no gaps in the ids the count
    // equals that constant.
    EXPECT_EQ(restricted.Count(), MaxStandardFieldID);
}

TEST_F(Fields, HeaderFieldsOfAProfileTakeReadOnlyFromTheCatalogue)
{
    MakeProfilesAandB();
    TKSFields fields;
    // This overload takes a profile id instead of a dataset list. Passing true leaves LONGITUDE
    // (37) out of A's 1, 9, 13, 37.
    Db().GetHeaderFields(FProfileA, fields, true);
    EXPECT_EQ(Ids(fields), "1,9,13");
    EXPECT_TRUE(fields.GetItemByID(1)->ReadOnly);
    EXPECT_TRUE(fields.GetItemByID(9)->Mandatory);
    TKSFields b;
    Db().GetHeaderFields(FProfileB, b, false);
    EXPECT_EQ(Ids(b), "36,2,11,9,38");
    // The entry in profile B marks REMARKS as read-only, but the catalogue does not, and here the
    // catalogue decides. For field 1 above it is the reverse. The overload for datasets takes the
    // flag from the entry instead.
    EXPECT_FALSE(b.GetItemByID(36)->ReadOnly);
}

TEST_F(Fields, RangesWithoutBoundsAreInfiniteThroughEveryBuilder)
{
    TmodDb& db = Db();
    // A range of 0 to 0 means no range. The call stores NULL for both bounds and hands them back
    // as infinities.
    double lo = 0, hi = 0;
    QString valIn;
    const qint64 ph = db.StoreFieldRecord(doHeaderData, -1, -1, 5, 1, "SOIL_PH", "N", "Soil pH",
                                          dtReal, lo, hi, valIn, "", -1, "");
    EXPECT_EQ(lo, -Inf);
    EXPECT_EQ(hi, Inf);
    // Seven NULLs: ids given as -1 and empty texts are stored as NULL too, not as -1 or "".
    EXPECT_EQ(Row("SELECT ValMin, ValMax, LookupTableID, UnitID, FieldGroupID, ValIn, Hint FROM "
                  "Fields WHERE ID = ?",
                  {ph}),
              QVariantList(7, QVariant()));

    const int profile = int(db.StoreProfileRecord("Ranges"));
    // The counterpart with a real range: its lower bound of 0 must come back as 0 and not be taken
    // for a missing one.
    db.StoreProfileDataRecord(profile, 16, 1, true, false, false);  // COV_TOTAL, 0 to 100
    db.StoreProfileDataRecord(profile, int(ph), 2, true, false, false);
    Exec("UPDATE Datasets SET ProfileID = ?", {profile});

    TKSFields byDomain, byDataset, byProfile;
    db.GetFields(byDomain, doHeaderData, true);
    db.GetHeaderFields("1", false, byDataset, false, false, false);
    db.GetHeaderFields(profile, byProfile, false);
    // The same field can reach a view or editor by any of these three builders, so they have to
    // agree on its range.
    for (TKSFields* list : {&byDomain, &byDataset, &byProfile}) {
        ASSERT_NE(list->GetItemByID(16), nullptr);
        EXPECT_EQ(list->GetItemByID(16)->ValMin, 0);
        EXPECT_EQ(list->GetItemByID(16)->ValMax, 100);
        EXPECT_EQ(list->GetItemByID(int(ph))->ValMin, -Inf);
        EXPECT_EQ(list->GetItemByID(int(ph))->ValMax, Inf);
        EXPECT_EQ(list->GetItemByID(int(ph))->Decimals, 1);
    }
}

TEST_F(Fields, AMissingBoundStaysInfiniteWhenReadAndWhenHandedBack)
{
    TmodDb& db = Db();
    const int profile = int(db.StoreProfileRecord("One-sided"));
    Exec("UPDATE Datasets SET ProfileID = ?", {profile});
    // Each bound is treated on its own: 5 to Inf is stored as 5 and NULL and reads back as 5 to
    // Inf. Only the pair 0 and 0 drops both.
    const struct {
        const char* Name;
        double Min, Max;  // as given
        QVariantList Stored;
        double ReadMin, ReadMax;
    } cases[] = {
        {"WATER_DEPTH", 5, Inf, {5.0, QVariant()}, 5, Inf},
        {"MIN_TEMP", -Inf, 40, {QVariant(), 40.0}, -Inf, 40},
        {"NO_RANGE", 0, 0, {QVariant(), QVariant()}, -Inf, Inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Copies, since the call takes the bounds by reference and may change them, while the
        // table is const.
        double lo = c.Min, hi = c.Max;
        QString valIn;
        const qint64 id = db.StoreFieldRecord(doHeaderData, -1, -1, 5, 1, c.Name, "N", c.Name,
                                              dtReal, lo, hi, valIn, "", -1, "");
        EXPECT_EQ(Row("SELECT ValMin, ValMax FROM Fields WHERE ID = ?", {id}), c.Stored);
        // Appends the field, so the profile grows by one entry with each case and the builders can
        // find it through the datasets.
        db.StoreProfileDataRecord(profile, int(id), AtTheEnd, true, false, false);

        // Read back by the builders of the dataset views and editors.
        TKSFields byDomain, byDataset, byProfile;
        db.GetFields(byDomain, doHeaderData, true);
        db.GetHeaderFields("1", false, byDataset, false, false, false);
        db.GetHeaderFields(profile, byProfile, false);
        for (TKSFields* list : {&byDomain, &byDataset, &byProfile}) {
            const TKSField* f = list->GetItemByID(int(id));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->ValMin, c.ReadMin);
            EXPECT_EQ(f->ValMax, c.ReadMax);
        }

        // Handed back by a second store of the same field, as a second import of it does.
        double againLo = -Inf, againHi = Inf;
        EXPECT_EQ(db.StoreFieldRecord(doHeaderData, -1, -1, 5, 1, c.Name, "N", c.Name, dtReal,
                                      againLo, againHi, valIn, "", -1, ""),
                  id);
        EXPECT_EQ(againLo, c.ReadMin);
        EXPECT_EQ(againHi, c.ReadMax);
    }
}

TEST_F(Fields, StoringAnExistingFieldReturnsItAndWidensIt)
{
    TmodDb& db = Db();
    double lo = 1, hi = 9;
    QString valIn = "a,b";
    const qint64 id = db.StoreFieldRecord(doHeaderData, -1, 1, 10, 0, "SOIL", "C", "Soil type",
                                          dtText, lo, hi, valIn, "hint", 2, "meta");
    // Ids 1 to 39 belong to the catalogue, so a new field has to lie above them.
    ASSERT_GT(id, 39);
    EXPECT_EQ(Row("SELECT UnitID, FieldGroupID, Hint, Metadata FROM Fields WHERE ID = ?", {id}),
              QVariantList({1, 2, "hint", "meta"}));

    // The stored width grows but never shrinks: 10 becomes 25, and the later 5 leaves it at 25.
    // The second case relies on the first having run.
    const struct {
        int Width;
        int Stored;
    } cases[] = {{25, 25}, {5, 25}};
    for (const auto& c : cases) {
        double newLo = 0, newHi = 0;
        QString newValIn;
        // Domain, name and type letter identify the field; the different description does not make
        // a new one. The range and value list already stored win over the empty ones given and are
        // written back to the caller.
        EXPECT_EQ(db.StoreFieldRecord(doHeaderData, -1, -1, c.Width, 0, "SOIL", "C", "Other",
                                      dtText, newLo, newHi, newValIn, "", -1, ""),
                  id);
        EXPECT_EQ(newLo, 1);
        EXPECT_EQ(newHi, 9);
        EXPECT_EQ(newValIn, "a,b");
        EXPECT_EQ(Count("SELECT Width FROM Fields WHERE ID = ?", {id}), c.Stored);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Fields WHERE FieldName = 'SOIL'"), 1);
    // Another domain or type letter is another field.
    double a = 0, b = 0;
    QString v;
    EXPECT_NE(db.StoreFieldRecord(doSpeciesData, -1, -1, 10, 0, "SOIL", "C", "Soil", dtText, a, b,
                                  v, "", -1, ""),
              id);
}

TEST_F(Fields, SpeciesTraitAndPartialLists)
{
    TmodDb& db = Db();
    double lo = 0, hi = 0;
    QString valIn;
    const int sociability =
        int(db.StoreFieldRecord(doSpeciesData, -1, -1, 1, 0, "SOC", "N", "Sociability", dtInteger,
                                lo, hi, valIn, "", -1, ""));
    const int vitality = int(db.StoreFieldRecord(doSpeciesData, -1, -1, 1, 0, "VIT", "C",
                                                 "Vitality", dtText, lo, hi, valIn, "", -1, ""));
    const int height = int(db.StoreFieldRecord(doTraitData, -1, 1, 4, 1, "HEIGHT", "N",
                                               "Plant height", dtReal, lo, hi, valIn, "", -1, ""));
    // Two taxa have a value for the same trait, yet the trait lists below must name the field
    // once.
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (1, ?, '30')", {height});
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (2, ?, '20')", {height});

    const int profile = int(db.StoreProfileRecord("Species"));
    // Vitality is placed first although it was stored second, so profile order and the order
    // without a profile give different strings.
    db.StoreProfileDataRecord(profile, vitality, 1, true, true, false);
    db.StoreProfileDataRecord(profile, sociability, 2, true, false, true);
    Exec("UPDATE Datasets SET ProfileID = ? WHERE ID = 1", {profile});

    TKSFields ofProfile, ofDataset, ofNone, traits, traitsOfList, all;
    db.GetSpeciesFields(profile, ofProfile);
    db.GetSpeciesFields("1", ofDataset, false);
    db.GetSpeciesFields("", ofNone, false);
    db.GetTraitFields(traits);
    db.GetFields(1, traitsOfList);
    db.GetAllFields(all);
    const QString order = QString("%1,%2").arg(vitality).arg(sociability);
    EXPECT_EQ(Ids(ofProfile), order);
    EXPECT_TRUE(ofProfile[0]->Mandatory);
    EXPECT_TRUE(ofProfile[1]->ReadOnly);
    EXPECT_EQ(Ids(ofDataset), order);
    // Without datasets no profile applies, and sociability comes first again.
    EXPECT_EQ(Ids(ofNone), QString("%1,%2").arg(sociability).arg(vitality));
    EXPECT_EQ(Ids(traits), QString::number(height));
    EXPECT_EQ(traits[0]->FieldName, "HEIGHT");
    EXPECT_EQ(Ids(traitsOfList), QString::number(height));
    EXPECT_EQ(traitsOfList[0]->UnitID, 1);
    // The 39 header fields and the two species fields. The trait field is left out, so looking it
    // up by id gives a null pointer.
    EXPECT_EQ(all.Count(), 41);
    EXPECT_EQ(all.GetItemByID(9)->DataType, dtDate);
    EXPECT_EQ(all.GetItemByID(height), nullptr);

    TOwnedList<TKSField> standard;
    db.GetStdFields(standard, false);
    ASSERT_EQ(standard.size(), 36u);
    EXPECT_EQ(standard[35]->FieldName, "REMARKS");
    OpenCopy(true);
    TOwnedList<TKSField> dutch;
    db.GetStdFields(dutch, true);
    // The list for the other setting is one field shorter and ends with EXPERIMENT instead of
    // REMARKS; the size is asserted first because index 34 is read next.
    ASSERT_EQ(dutch.size(), 35u);
    EXPECT_EQ(dutch[34]->FieldName, "EXPERIMENT");
}

TEST_F(Fields, BadInputIsRefused)
{
    TmodDb& db = Db();
    TKSFields fields;
    try {
        // The text would close a bracketed id list and add a condition that is true for every row.
        // Try and catch are used so that the message can be compared too; FAIL ends the test if
        // nothing is thrown.
        db.GetHeaderFields("1) OR (1=1", false, fields, false, false, false);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(
            e.what(),
            "Invalid id list (1) OR (1=1): only integers separated by commas are accepted");
    }
    TOwnedList<TIdName> groups;
    EXPECT_THROW(db.GetFieldGroups("1; DROP TABLE Fields", groups), std::invalid_argument);
    // The refused text left the table as it was, with all 39 rows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Fields"), 39);

    // A stored width beyond 16 bits stops the list; the entries before it stay.
    Exec("UPDATE Fields SET Width = 70000 WHERE ID = 5");
    try {
        // Fields are added one by one in id order, so the exception at field 5 leaves 1 to 4 in
        // the list. A caller that catches it holds a partial list.
        db.GetFields(fields, doHeaderData, true);
        FAIL() << "accepted";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Field 5: width 70000 is out of range (0 to 65535)");
    }
    EXPECT_EQ(Ids(fields), "1,2,3,4");
}

// ------------------------------------------------------------------ profiles

TEST_F(Fields, ProfilesByNameAndDataset)
{
    TmodDb& db = Db();
    EXPECT_EQ(db.GetProfileID("default"), 1);
    EXPECT_EQ(db.GetProfileID("DEFAULT"), 1);
    EXPECT_EQ(db.GetProfileID("nothing"), -1);
    // Names are compared without regard to case, so storing "DeFault" returns the existing profile
    // 1 and adds no row.
    EXPECT_EQ(db.StoreProfileRecord("DeFault"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Profiles"), 1);
    const qint64 alpha = db.StoreProfileRecord("alpha");
    db.StoreProfileRecord("Zeta");
    TOwnedList<TProfile> profiles;
    db.GetProfiles(profiles);
    ASSERT_EQ(profiles.size(), 3u);
    // Sorted without regard to case: alpha, Default, Zeta. In exact text order, as GetFields uses,
    // alpha would come last.
    EXPECT_EQ(profiles[0]->Name, "alpha");
    EXPECT_EQ(profiles[0]->ID, alpha);
    EXPECT_EQ(profiles[1]->Name, "Default");
    db.UpdateProfileRecord(int(alpha), "Beta");
    EXPECT_EQ(db.GetProfileID("beta"), alpha);
    EXPECT_THROW(db.UpdateProfileRecord(99, "x"), std::invalid_argument);

    // With a number the argument is a dataset id, not a profile. A stored 0 is returned as 0,
    // while -1 means that there is no such dataset.
    EXPECT_EQ(db.GetProfileID(1), 1);
    Exec("UPDATE Datasets SET ProfileID = 0 WHERE ID = 2");
    EXPECT_EQ(db.GetProfileID(2), 0);
    EXPECT_EQ(db.GetProfileID(99), -1);

    // New means without entries: alpha exists but has none yet.
    EXPECT_TRUE(db.IsNewProfile(int(alpha)));
    EXPECT_FALSE(db.IsNewProfile(1));
    // The maximum is taken over the entries, not over the profiles: alpha and Zeta have higher ids
    // but no entries, so the answer is 1, and 0 once the entries of profile 1 are gone.
    EXPECT_EQ(db.GetMaxProfileID(), 1);
    db.DeleteProfileData(1);
    EXPECT_EQ(db.GetMaxProfileID(), 0);
}

TEST_F(Fields, ProfileEntriesInOrderAtTheEndAndOnce)
{
    TmodDb& db = Db();
    const int p = int(db.StoreProfileRecord("Entries"));
    EXPECT_EQ(Count("SELECT \"Order\" FROM ProfileData WHERE ID = ?",
                    {db.StoreProfileDataRecord(p, 5, AtTheEnd, true, false, false)}),
              1);
    db.StoreProfileDataRecord(p, 9, 7, true, true, false);
    const int last = db.StoreProfileDataRecord(p, 13, AtTheEnd, false, false, true);
    EXPECT_EQ(Count("SELECT \"Order\" FROM ProfileData WHERE ID = ?", {last}), 8);

    // The field again: the entry that is there; ids that do not exist: nothing.
    EXPECT_EQ(db.StoreProfileDataRecord(p, 13, 3, true, true, true), last);
    EXPECT_EQ(db.StoreProfileDataRecord(99, 1, 1, true, false, false), -1);
    EXPECT_EQ(db.StoreProfileDataRecord(p, 999, 1, true, false, false), -1);
    // Profile 99 is counted as well, to show that the refused call left no stray row under it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData WHERE ProfileID IN (?, 99)", {p}), 3);

    TOwnedList<TProfileData> entries;
    db.GetProfileData(p, entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]->FieldName, "DATE");
    EXPECT_EQ(entries[1]->Description, "Date of recording");
    EXPECT_EQ(entries[1]->FieldDomain, doHeaderData);
    EXPECT_TRUE(entries[1]->Mandatory);
    EXPECT_FALSE(entries[2]->Show);
    EXPECT_TRUE(entries[2]->ReadOnly);
    // The row holds order 8, but this member reads 0. In this list the position of an entry tells
    // its order, not the member.
    EXPECT_EQ(entries[2]->Order, 0);

    // Rewrites the whole entry, including the field it refers to: 13 becomes 16. The flags are
    // stored as 1 and 0.
    db.UpdateProfileDataRecord(last, p, 16, 2, true, true, false);
    EXPECT_EQ(Row("SELECT FieldID, \"Order\", \"Show\", Mandatory, ReadOnly FROM ProfileData "
                  "WHERE ID = ?",
                  {last}),
              QVariantList({16, 2, 1, 1, 0}));
    // Unlike the store, which answers -1 for unknown ids, an update with an unknown entry or field
    // throws.
    EXPECT_THROW(db.UpdateProfileDataRecord(9999, p, 16, 2, true, true, false),
                 std::invalid_argument);
    EXPECT_THROW(db.UpdateProfileDataRecord(last, p, 999, 2, true, true, false),
                 std::invalid_argument);
    // A profile id of -1 deletes the entry, and the other values are then of no account.
    db.UpdateProfileDataRecord(last, -1, 0, 0, false, false, false);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData WHERE ID = ?", {last}), 0);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
    // Three entries were stored and one was deleted above; without field 5 only DATE remains.
    db.DeleteProfileDataRecord(entries[0]->ID);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData WHERE ProfileID = ?", {p}), 1);
}

TEST_F(Fields, DeletingAProfileCascadesToItsEntriesAndRefusesOneInUse)
{
    TmodDb& db = Db();
    const int unused = int(db.StoreProfileRecord("Unused"));
    db.StoreProfileDataRecord(unused, 1, 1, true, false, false);

    // Profile 1 is the profile of both datasets.
    EXPECT_FALSE(db.DeleteProfile(1));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData WHERE ProfileID = 1"), 36);
    {
        // Inside a transaction foreign keys cannot be switched on: refused, nothing removed.
        sqlite::Transaction transaction(db.DBMain);
        EXPECT_FALSE(db.DeleteProfile(unused));
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Profiles WHERE ID = ?", {unused}), 1);
    EXPECT_TRUE(db.DeleteProfile(unused));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Profiles WHERE ID = ?", {unused}), 0);
    // The entries go through the foreign key cascade, which works only while foreign keys are
    // switched on.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProfileData WHERE ProfileID = ?", {unused}), 0);
    // DeleteProfile switches foreign keys on just for its own work; they must be off again
    // afterwards for the rest of the connection's use.
    EXPECT_FALSE(sqlite::ForeignKeysOn(db.DBMain));
    // The profile is already gone, and deleting it again gives false without throwing.
    EXPECT_FALSE(db.DeleteProfile(unused));
}

}  // namespace
