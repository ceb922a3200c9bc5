// The server-side reporting tables and views that follow the table copy, one statement per
// entry: they are sent one by one, so function bodies and literals holding ";" stay whole.
#include <stdexcept>

#include "PGServerExport.h"
#include "export/TokenFill.h"
#include "platform/pg/PgConnection.h"

namespace pgexport {

namespace {

// The current value of a header field of plot observation po, by the field's name: its
// lookup code for fields with a lookup table, else its stored text, number or integer.
QString ServerHeaderValue(const QString& fieldName, const QString& as = QStringLiteral("text"))
{
    // Picks the newest value: of the observation's rows for this field not marked deleted, the one
    // with the highest id. The LEFT JOIN keeps rows without a lookup value, so COALESCE can fall
    // through to the stored text or number. With no row at all the result is NULL. The outer query
    // must name the observation po, and fieldName must be upper case because it is compared with
    // upper(fieldname). A cast such as bigint is applied to the finished text, so text that is not
    // a whole number raises a server error.
    return QStringLiteral(
               "(SELECT COALESCE(ld.code, hd.valuestring, hd.valuefloat::text, "
               "hd.valueinteger::text) FROM _SCHEMA_.plotobservationheaderdata hd "
               "JOIN _SCHEMA_.fields f ON f.id = hd.fieldid "
               "LEFT JOIN _SCHEMA_.lookupdata ld ON ld.id = hd.lookupdataid "
               "WHERE hd.plotobservationid = po.id AND hd.deleted IS NULL "
               "AND upper(f.fieldname) = '%1' ORDER BY hd.id DESC LIMIT 1)")
               .arg(fieldName) +
           (as == QLatin1String("text") ? QString() : QStringLiteral("::") + as);
}

// The number of a header field as a real number ('' and text that is not a number: NULL).
QString HeaderNumber(const QString& fieldName)
{
    // The inner SELECT names the value v, so the pattern test and the cast look at the same text,
    // and the CASE casts only what passed the test. "12" and "-3.5" become numbers; "12,5", ".5"
    // and "1e5" give NULL instead of an error that would fail the whole CREATE TABLE.
    return QStringLiteral("(SELECT CASE WHEN v ~ '^-?[0-9]+(\\.[0-9]+)?$' THEN v::double precision "
                          "END FROM (SELECT %1 AS v) n)")
        .arg(ServerHeaderValue(fieldName));
}

// The description of the lookup value of a header field.
QString HeaderDescription(const QString& fieldName)
{
    // The lookup join is an inner one here, unlike in ServerHeaderValue: a newer row that holds
    // only plain text is passed over, and the newest row with a lookup value is taken.
    return QStringLiteral(
               "(SELECT ld.description1 FROM _SCHEMA_.plotobservationheaderdata hd "
               "JOIN _SCHEMA_.fields f ON f.id = hd.fieldid "
               "JOIN _SCHEMA_.lookupdata ld ON ld.id = hd.lookupdataid "
               "WHERE hd.plotobservationid = po.id AND hd.deleted IS NULL "
               "AND upper(f.fieldname) = '%1' ORDER BY hd.id DESC LIMIT 1)")
        .arg(fieldName);
}

// Builds the list in dependency order: old views and tables go, soft-deleted rows are purged, then
// _headerdata, _speciesdata and _ecodbase are made, and last the views that read them. For the
// date, 2451544.5 is truncated to 2451544, which to_date reads as 31 December 1999; adding 1 gives
// 1 January 2000.
QStringList DenormalisedTables()
{
    // The date is a Julian day number at midnight (x.5): its whole part is the day before.
    const QString date = QStringLiteral(
        "(SELECT to_date(trunc(hd.valuefloat)::bigint::text, 'J') + 1 "
        "FROM _SCHEMA_.plotobservationheaderdata hd JOIN _SCHEMA_.fields f ON f.id = hd.fieldid "
        "WHERE hd.plotobservationid = po.id AND hd.deleted IS NULL AND hd.valuefloat IS NOT NULL "
        "AND upper(f.fieldname) = 'DATE' ORDER BY hd.id DESC LIMIT 1)");
    // The SELECT is joined from three pieces, each filled before the joining, so each can count
    // its places from %1 again. The LATERAL subquery works out the date once for datum, jaar and
    // decade (1987 gives 1980), and as it yields one row even without a date, such an observation
    // stays with NULLs. The inner joins do drop an observation that lacks a plot or dataset. The
    // two bracketed N2K tokens have no default here and must come in through Script's values.
    const QString header =
        QStringLiteral(
            "CREATE TABLE _SCHEMA_._headerdata AS SELECT po.id AS plotobservationid, "
            "%1 AS releve_nr, d.name AS ks_database, %2 AS bedekkingschaal, "
            "x.datum, extract(year FROM x.datum)::integer AS jaar, "
            "(floor(extract(year FROM x.datum) / 10) * 10)::integer AS decade, "
            "%3 AS auteur, %4 AS kmhok, left(%4, 4) AS uurhok, %5 AS syntaxon_onderzoeker, "
            "%6 AS corvane_01, %7 AS normalised_likelyhood_01, %8 AS incompleteness_01, "
            "%9 AS weirdness_01, ")
            .arg(ServerHeaderValue("RELEVE_NR", "bigint"), ServerHeaderValue("COVERSCALE"),
                 ServerHeaderValue("AUTHOR"), ServerHeaderValue("BLOK"), ServerHeaderValue("SYNTAXON"),
                 ServerHeaderValue("CORVANE_01"), HeaderNumber("NORMLIK_01"),
                 HeaderNumber("INCOMPL_01"), HeaderNumber("WEIRD_01")) +
        QStringLiteral(
            "(SELECT ld.code FROM _SCHEMA_.plotobservationheaderdata hd "
            "JOIN _SCHEMA_.lookupdata ld ON ld.id = hd.lookupdataid "
            "WHERE hd.plotobservationid = po.id AND hd.deleted IS NULL "
            "AND hd.fieldid = [FIELDID_N2K] AND ld.lookuptableid = [LOOKUPTABLEID_N2K] "
            "ORDER BY hd.id DESC LIMIT 1) AS n2k_id, "
            "%1 AS oppervlakte, %2 AS bedekking_totaal, %3 AS bedekking_bomen, "
            "%4 AS bedekking_struiken, %5 AS bedekking_kruiden, %6 AS bedekking_mossen, "
            "%7 AS bedekking_algen, %8 AS bedekking_strooisel, %9 AS opmerkingen, ")
            .arg(HeaderNumber("SURF_AREA"), HeaderNumber("COV_TOTAL"),
                 HeaderNumber("COV_TREES"), HeaderNumber("COV_SHRUBS"),
                 HeaderNumber("COV_HERBS"), HeaderNumber("COV_MOSSES"),
                 HeaderNumber("COV_ALGAE"), HeaderNumber("COV_LITTER"), ServerHeaderValue("REMARKS")) +
        QStringLiteral(
            "%1 AS syntaxonnaam, %2 AS syntaxonnaam_onderzoeker, p.locationid AS gid "
            "FROM _SCHEMA_.plotobservations po JOIN _SCHEMA_.plots p ON p.id = po.plotid "
            "JOIN _SCHEMA_.datasets d ON d.id = p.datasetid "
            "CROSS JOIN LATERAL (SELECT %3 AS datum) x WHERE po.deleted IS NULL")
            .arg(ServerHeaderValue("_EXPERT_"), HeaderDescription("SYNTAXON"), date);
    // IF EXISTS lets the list run on a schema that has none of these yet. CASCADE also takes other
    // objects that depend on the three tables, and this list does not bring those back.
    // _speciesdata joins _headerdata, so it must come after it, and species of observations left
    // out there are left out too. Species rows marked deleted do stay in _speciesdata; the views
    // on it filter them out, and a new reader of the table has to do the same.
    return {
        "DROP VIEW IF EXISTS _SCHEMA_.v_verspreiding_associaties",
        "DROP VIEW IF EXISTS _SCHEMA_.v_headerdata_ks2",
        "DROP VIEW IF EXISTS _SCHEMA_.v_speciesdata_ks2",
        "DROP VIEW IF EXISTS _SCHEMA_.v_n2kgebieden",
        "DROP VIEW IF EXISTS _SCHEMA_.v_getlocationplotobservation",
        "DROP VIEW IF EXISTS _SCHEMA_.v_getplotobservationheader",
        "DROP VIEW IF EXISTS _SCHEMA_.v_getplotobservationspecies",
        "DROP MATERIALIZED VIEW IF EXISTS dijken.m_dijkopnamen",
        "DROP TABLE IF EXISTS _SCHEMA_._headerdata CASCADE",
        "DROP TABLE IF EXISTS _SCHEMA_._speciesdata CASCADE",
        "DROP TABLE IF EXISTS _SCHEMA_._ecodbase CASCADE",
        "DELETE FROM _SCHEMA_.plotobservationheaderdata WHERE deleted IS NOT NULL",
        "DELETE FROM _SCHEMA_.plotobservations WHERE deleted IS NOT NULL",
        header,
        "ALTER TABLE _SCHEMA_._headerdata ADD PRIMARY KEY (plotobservationid)",
        "CREATE INDEX ON _SCHEMA_._headerdata (releve_nr)",
        "CREATE INDEX ON _SCHEMA_._headerdata (gid)",
        "CREATE INDEX ON _SCHEMA_._headerdata (n2k_id)",
        "CREATE TABLE _SCHEMA_._speciesdata AS SELECT so.id, so.plotobservationid, h.releve_nr, "
        "so.taxonid, t.ks2validid AS species_nr, so.vegetationlayerid, "
        "vl.abbreviation AS vegetationlayer, cc.code AS cover_code, "
        "cc.percentage_mean AS cover_perc, so.deleted "
        "FROM _SCHEMA_.speciesobservations so "
        "JOIN _SCHEMA_._headerdata h ON h.plotobservationid = so.plotobservationid "
        "LEFT JOIN _SCHEMA_.taxa t ON t.id = so.taxonid "
        "LEFT JOIN _SCHEMA_.vegetationlayers vl ON vl.id = so.vegetationlayerid "
        "LEFT JOIN _SCHEMA_.covercodes cc ON cc.id = so.covercodeid",
        "CREATE INDEX ON _SCHEMA_._speciesdata (plotobservationid)",
        "CREATE INDEX ON _SCHEMA_._speciesdata (releve_nr)",
        "CREATE TABLE _SCHEMA_._ecodbase AS SELECT td.taxonid, td.value "
        "FROM _SCHEMA_.traitdata td JOIN _SCHEMA_.fields f ON f.id = td.fieldid "
        "WHERE upper(f.fieldname) = 'RL2000KORT' AND td.value IN ('EB', 'BE', 'KW')",
        "CREATE INDEX ON _SCHEMA_._ecodbase (taxonid)",
        "CREATE VIEW _SCHEMA_.v_verspreiding_associaties AS SELECT syntaxonnaam, kmhok, "
        "count(*) AS opnamen FROM _SCHEMA_._headerdata WHERE syntaxonnaam IS NOT NULL "
        "GROUP BY syntaxonnaam, kmhok",
        "CREATE VIEW _SCHEMA_.v_headerdata_ks2 AS SELECT releve_nr, ks_database, bedekkingschaal, "
        "datum, auteur, kmhok, uurhok, syntaxon_onderzoeker, oppervlakte, bedekking_totaal, "
        "bedekking_bomen, bedekking_struiken, bedekking_kruiden, bedekking_mossen, "
        "bedekking_algen, bedekking_strooisel, opmerkingen FROM _SCHEMA_._headerdata",
        "CREATE VIEW _SCHEMA_.v_speciesdata_ks2 AS SELECT releve_nr, species_nr, vegetationlayer, "
        "cover_code, cover_perc FROM _SCHEMA_._speciesdata WHERE deleted IS NULL",
        "CREATE VIEW _SCHEMA_.v_n2kgebieden AS SELECT code, description1 AS naam "
        "FROM _SCHEMA_.lookupdata WHERE lookuptableid = [LOOKUPTABLEID_N2K]",
        "CREATE VIEW _SCHEMA_.v_getlocationplotobservation AS SELECT h.plotobservationid, "
        "h.releve_nr, l.id AS gid, l.epsg, l.geom FROM _SCHEMA_._headerdata h "
        "JOIN _SCHEMA_.locations l ON l.id = h.gid",
        "CREATE VIEW _SCHEMA_.v_getplotobservationheader AS SELECT * FROM _SCHEMA_._headerdata",
        "CREATE VIEW _SCHEMA_.v_getplotobservationspecies AS SELECT s.plotobservationid, "
        "s.releve_nr, t.scientificname, s.vegetationlayer, s.cover_code, s.cover_perc "
        "FROM _SCHEMA_._speciesdata s LEFT JOIN _SCHEMA_.taxa t ON t.id = s.taxonid "
        "WHERE s.deleted IS NULL",
    };
}

// Needs the _headerdata table, so it can run only after the statements of DenormalisedTables.
QStringList LeveePlots()
{
    // A materialized view holds the rows as they were when it was made, so it is dropped and built
    // anew. EXISTS returns a plot once however many levee geometries lie near it. The distance 20
    // is in the units of the geometries' coordinate system, which both must share. A
    // locationuncertainty of NULL or 4 passes, 3 does not.
    return {
        "DROP MATERIALIZED VIEW IF EXISTS dijken.m_dijkopnamen",
        "CREATE MATERIALIZED VIEW dijken.m_dijkopnamen AS SELECT h.*, l.geom "
        "FROM _SCHEMA_._headerdata h JOIN _SCHEMA_.locations l ON l.id = h.gid "
        "JOIN _SCHEMA_.plotobservations po ON po.id = h.plotobservationid "
        "JOIN _SCHEMA_.plots p ON p.id = po.plotid "
        "WHERE (p.locationuncertainty IS NULL OR p.locationuncertainty >= 4) "
        "AND EXISTS (SELECT 1 FROM dijken.waterkering w WHERE ST_DWithin(w.geom, l.geom, 20))",
        "ALTER MATERIALIZED VIEW dijken.m_dijkopnamen OWNER TO _OWNER_",
        "GRANT SELECT ON dijken.m_dijkopnamen TO _OWNER_R_",
    };
}

// Makes grids empty and puts the views on top of it; the views read the table live, so rows added
// later appear without remaking them.
QStringList GridCellTables()
{
    // One SELECT serves both species views: %1 is the geometry column and %2 the extra joins it
    // needs. Text put in for %2 must end with a space, or it would run into WHERE. A precision of
    // 500 passes, while 501 and NULL are left out.
    const QString species = QStringLiteral(
        "SELECT so.id, g.plotobsid, t.scientificname, g.dataset, g.island, g.date, g.precision, "
        "%1 AS the_geom FROM _SCHEMA_.grids g "
        "JOIN _SCHEMA_.speciesobservations so ON so.plotobservationid = g.plotobsid "
        "AND so.deleted IS NULL LEFT JOIN _SCHEMA_.taxa t ON t.id = so.taxonid %2"
        "WHERE g.precision <= 500");
    // Rows for grids need a unique gid, and the geometry column accepts only polygons in EPSG
    // 3857. The two statistics views do not apply the precision limit, so their counts can exceed
    // what the species views show. Distinct taxonid values are counted without NULL, and an island
    // whose observations have no species is missing from the species count but present in the
    // observation count.
    return {
        "DROP VIEW IF EXISTS _SCHEMA_.v_speciesdata_caribbean_points",
        "DROP VIEW IF EXISTS _SCHEMA_.v_speciesdata_caribbean_polygons",
        "DROP VIEW IF EXISTS _SCHEMA_.v_statistics_observations",
        "DROP VIEW IF EXISTS _SCHEMA_.v_statistics_species",
        "DROP TABLE IF EXISTS _SCHEMA_.grids CASCADE",
        "CREATE TABLE _SCHEMA_.grids (gid int4 PRIMARY KEY, plotobsid int8, dataset varchar(30), "
        "precision int4, date date, island varchar(30), the_geom geometry(Polygon, 3857))",
        "CREATE INDEX ON _SCHEMA_.grids USING gist (the_geom)",
        "CREATE VIEW _SCHEMA_.v_speciesdata_caribbean_points AS " +
            species.arg("l.geom",
                        "JOIN _SCHEMA_.plotobservations po ON po.id = g.plotobsid "
                        "JOIN _SCHEMA_.plots p ON p.id = po.plotid "
                        "JOIN _SCHEMA_.locations l ON l.id = p.locationid "),
        "CREATE VIEW _SCHEMA_.v_speciesdata_caribbean_polygons AS " + species.arg("g.the_geom", ""),
        "CREATE VIEW _SCHEMA_.v_statistics_observations AS SELECT island, "
        "count(*) AS observations FROM _SCHEMA_.grids GROUP BY island",
        "CREATE VIEW _SCHEMA_.v_statistics_species AS SELECT g.island, "
        "count(DISTINCT so.taxonid) AS species FROM _SCHEMA_.grids g "
        "JOIN _SCHEMA_.speciesobservations so ON so.plotobservationid = g.plotobsid "
        "AND so.deleted IS NULL GROUP BY g.island",
    };
}

}  // namespace

// Chooses the list by exact, case-sensitive name, then fills the tokens in all its statements
// together.
QStringList Script(const QString& name, const QString& schema, const QString& owner,
                   const std::map<QString, QString>& values)
{
    QStringList statements;
    if (name == QLatin1String("q_relevedata_nl"))
        statements = DenormalisedTables();
    else if (name == QLatin1String("q_relevedata_nl_dijken"))
        statements = LeveePlots();
    else if (name == QLatin1String("v_cactuscreate"))
        statements = GridCellTables();
    else
        throw std::runtime_error(QStringLiteral("No server script '%1'").arg(name).toStdString());
    // Works on a copy, and the schema and owner tokens are set after it, so an entry of the same
    // name in values is overwritten.
    std::map<QString, QString> tokens = values;
    tokens[QStringLiteral("_SCHEMA_")] = pg::QuoteIdentifier(schema);
    // The suffix is added before quoting, so owner flora becomes the single identifier "flora_r";
    // added afterwards it would stand outside the quotes.
    tokens[QStringLiteral("_OWNER_R_")] = pg::QuoteIdentifier(owner + QStringLiteral("_r"));
    tokens[QStringLiteral("_OWNER_")] = pg::QuoteIdentifier(owner);
    // Filled in one pass; of two tokens that begin alike the longer is taken ("_OWNER_R_").
    return exporttext::FillTokens(std::move(statements), tokens);
}

}  // namespace pgexport
