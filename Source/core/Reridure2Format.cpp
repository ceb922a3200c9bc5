/*
 * Builds field layouts as vectors whose order is the order of the fields in the table. Two short
 * helpers make character and numeric fields and a third appends runs of numeric fields with one
 * shared width; other field types are written out in full. Each call returns a fresh vector, so a
 * caller may extend its copy. RELEVE_NR is 6 wide in each layout that has it and SPECIES_NR is 5
 * wide in both of its tables, so a change of width must be made in all of them together.
 */
#include "Reridure2Format.h"

#include "platform/dbf/FileNames.h"

namespace Reridure2Format {

namespace {

dbf::FieldDef C(const char* name, int width)
{
    return {QString::fromLatin1(name), 'C', width, 0};
}

// In a dBASE file the width counts the sign and the decimal point as well as the digits: width 8
// with 2 decimals holds at most 99999.99.
dbf::FieldDef N(const char* name, int width, int decimals = 0)
{
    return {QString::fromLatin1(name), 'N', width, decimals};
}

// Appends in the order of the names, so the place of the call among the other additions fixes the
// fields' positions.
void AddNumbers(std::vector<dbf::FieldDef>& fields, std::initializer_list<const char*> names,
                int width, int decimals = 0)
{
    for (const char* name : names) fields.push_back(N(name, width, decimals));
}

}  // namespace

QString IndexFileOf(const QString& tableFile)
{
    return dbf::WithExtension(tableFile, QStringLiteral(".mdx"));
}

std::vector<dbf::FieldDef> HabitaInternational()
{
    // dBASE field names hold at most 10 characters, which is why INCLINATIO is cut short.
    std::vector<dbf::FieldDef> f = {
        N("RELEVE_NR", 6), C("COUNTRY", 2),    C("REFERENCE", 6),    C("TABLE_NR", 6),
        C("NR_IN_TAB", 3), C("COVERSCALE", 2), C("PROJECT", 4),      C("AUTHOR", 4),
        C("DATE", 8),      C("SYNTAXON", 7),   N("SURF_AREA", 8, 2), C("UTM", 15),
        C("ALTITUDE", 4),  C("EXPOSITION", 3), C("INCLINATIO", 2),   N("COV_TOTAL", 3)};
    AddNumbers(f,
               {"COV_TREES", "COV_SHRUBS", "COV_HERBS", "COV_MOSSES", "COV_LICHEN", "COV_ALGAE",
                "COV_LITTER", "COV_WATER", "COV_ROCK"},
               3);
    AddNumbers(f, {"TREE_HIGH", "TREE_LOW"}, 2);
    AddNumbers(f, {"SHRUB_HIGH", "SHRUB_LOW"}, 4, 1);
    AddNumbers(f, {"HERB_HIGH", "HERB_LOW", "HERB_MAX", "CRYPT_HIGH"}, 3);
    f.push_back(C("MOSS_IDENT", 1));
    f.push_back(C("LICH_IDENT", 1));
    f.push_back(C("REMARKS", RemarkWidth));
    // 13 characters are just enough for a sign, three digits, the point and 8 decimals, as in
    // -179.12345678.
    AddNumbers(f, {"LONGITUDE", "LATITUDE"}, 13, 8);
    f.push_back(N("PRECISION", 6));
    return f;
}

std::vector<dbf::FieldDef> HabitaDutch(bool maintainer)
{
    std::vector<dbf::FieldDef> f = {
        N("RELEVE_NR", 6), C("REFERENCE", 6),    C("COVERSCALE", 2),   C("PROJECT", 3),
        C("AUTHOR", 4),    C("DATE", 8),         N("KM_HOK_X", 10, 6), N("KM_HOK_Y", 10, 6),
        C("BLOK", 8),      C("SYNTAXON", 7),     C("NEW_SYNTAX", 8),   N("LENGTH", 6, 2),
        N("WIDTH", 5, 2),  N("SURF_AREA", 8, 2), C("EXPOSITION", 3),   C("INCLINATIO", 2)};
    AddNumbers(f,
               {"COV_TOTAL", "COV_TREES", "COV_SHRUBS", "COV_HERBS", "COV_MOSSES", "COV_ALGAE",
                "COV_LITTER"},
               3);
    AddNumbers(f, {"TREE_HIGH", "TREE_LOW"}, 2);
    AddNumbers(f, {"SHRUB_HIGH", "SHRUB_LOW"}, 4, 1);
    AddNumbers(f, {"HERB_HIGH", "HERB_LOW", "HERB_MAX"}, 3);
    for (const dbf::FieldDef& x : {C("MOSS_IDENT", 1), C("PQ", 1), C("TRANSECT", 1),
                                   C("SBBCODE", 8), C("REMARKS", RemarkWidth), C("EXPERIMENT", 1)})
        f.push_back(x);
    // These three fields come before PRECISION and _PLOTOBSID, which therefore stand three places
    // further on with maintainer; their positions depend on the flag, their names do not.
    if (maintainer) {
        f.push_back(C("COUNTRY", 2));
        AddNumbers(f, {"LONGITUDE", "LATITUDE"}, 13, 8);
    }
    f.push_back(N("PRECISION", 6));
    f.push_back(N("_PLOTOBSID", 7));
    return f;
}

std::vector<dbf::FieldDef> HabitaEVA()
{
    // There is no RELEVE_NR here, because these fields extend a header table and do not form one
    // of their own.
    return {C("LOCALITY", 100), C("SYNOPTIC", 1), C("FULL_LIST", 1), C("NAME_ASS", 100),
            C("NAME_ALL", 100), C("EVC_ORIG", 7), C("EVC_ALT", 7),   N("EVA_ACCESS", 1)};
}

std::vector<dbf::FieldDef> HabitasPlot()
{
    std::vector<dbf::FieldDef> f = {C("LOCALITY", 100), C("FL_FORMAT", 56)};
    AddNumbers(f, {"FOREST", "SHRUBLAND", "GRASSLAND", "WETLAND", "SPARSE_VEG", "NATURALNES"}, 1);
    for (const dbf::FieldDef& x :
         {C("VEG_TYPE", 30), C("PLANTS_REC", 70), C("HERB_IDENT", 1), C("DB_ORIG_NR", 30),
          C("RESURVEY", 1), C("RS_PLOT", 15), C("RS_OBSERV", 15), C("LOC_METHOD", 2),
          C("MANIPULATE", 1), C("MANIPTYP", 100), C("LANDUSE", 50)})
        f.push_back(x);
    return f;
}

std::vector<dbf::FieldDef> Abund(bool dutch)
{
    // One digit limits LAYER to 0 to 9, two digits to 0 to 99.
    return {N("RELEVE_NR", 6), N("SPECIES_NR", 5), C("COVER_CODE", 2), N("LAYER", dutch ? 1 : 2)};
}

std::vector<dbf::FieldDef> Remarks()
{
    // A remark of 100 characters fills the 56 of the header field and needs at least two rows here
    // for the other 44.
    return {N("RELEVE_NR", 6), C("REMARKS", RemarkContinuationWidth)};
}

std::vector<dbf::FieldDef> Admin()
{
    // 38 characters fit a GUID written with hyphens and braces (36 + 2). The dates are true date
    // fields, always 8 wide, unlike the header's DATE, which is text.
    return {N("RELEVE_NR", 6),
            C("SOURCE_DB", 38),
            C("GUID", 38),
            C("CREAT_USER", 25),
            {QStringLiteral("CREAT_DATE"), 'D', 8, 0},
            C("MOD_USER", 25),
            {QStringLiteral("MOD_DATE"), 'D', 8, 0},
            N("NDFF_QUAL", 1)};
}

std::vector<dbf::FieldDef> Corvane()
{
    return {N("RELEVE_NR", 6), C("SYNTAXON", 8), N("INDEX", 1), N("VALUE", 5, 1)};
}

std::vector<dbf::FieldDef> KsWin()
{
    std::vector<dbf::FieldDef> f = {C("FLORA", 100)};
    AddNumbers(f, {"MINALLOW", "MAXALLOW", "MINACTUAL", "MAXACTUAL"}, 6);
    f.push_back(C("MAP", 100));
    f.push_back(C("DICTIONARY", 100));
    f.push_back(C("META", 200));
    return f;
}

std::vector<dbf::FieldDef> Species(int abbreviatedNameWidth)
{
    // Only the width of ABBREVIAT varies; VALID_NR is as wide as SPECIES_NR, so it can hold any
    // number that field can.
    return {N("SPECIES_NR", 5),
            C("LETTERCODE", 7),
            C("SHORTNAME", 22),
            {QStringLiteral("ABBREVIAT"), 'C', abbreviatedNameWidth, 0},
            C("NATIVENAME", 56),
            C("AUTHOR", 150),
            {QStringLiteral("SYNONYM"), 'L', 1, 0},
            N("VALID_NR", 5)};
}

}  // namespace Reridure2Format
