// The copy of the whole project database into a schema of a local PostgreSQL server: tables
// compared row by row with the SQLite file, awkward values, quoted schema names, pages and
// statements, Stop and failures leaving the schema as it was, and the follow-up tables and
// views, on a server with PostGIS (the suites skip, with the reason, where it is missing).
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cmath>
#include <map>
#include <QRegularExpression>

#include "core/ConstantsAndTypes.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "export/PGServerExport.h"
#include "platform/pg/PgConnection.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/PostgresCheck.h"
#include "ExportCase.h"

using testsupport::LocalPostgres;

namespace {

using pgexport::TOptions;
using pgexport::TOutcome;

// Sets the schema and owner and leaves the other options at their defaults. An empty owner is what
// tests without rights checks pass.
TOptions Opt(const QString& schema, const QString& owner = {})
{
    TOptions options;
    options.Schema = schema;
    options.Owner = owner;
    return options;
}

// Checks the rewriting of SQLite definitions for the server. The leading words are normalised, so
// extra spaces and lower case vanish, and the table gets the quoted schema in front. A table named
// after REFERENCES gets it as well, otherwise the foreign key would be looked up along the search
// path instead of in the exported schema. A double quote inside the schema name is doubled:
// My"Schema becomes "My""Schema".
TEST(PGServerDefinitions, TablesAndIndexesGetTheSchema)
{
    struct Case {
        const char* Definition;
        const char* Schema;
        const char* Expected;
    };
    const Case cases[] = {
        {"create table metadata (key text not null, value text)", "public",
         "CREATE TABLE \"public\".metadata (key text not null, value text)"},
        {"  CREATE  TABLE plots (id bigint, datasetid integer references datasets (id))",
         "My\"Schema", "CREATE TABLE \"My\"\"Schema\".plots (id bigint, datasetid integer "
                       "REFERENCES \"My\"\"Schema\".datasets (id))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pgexport::TableDefinition(c.Definition, c.Schema), c.Expected) << c.Definition;

    // PostgreSQL takes no schema in front of a new index's name and puts the index in the schema
    // of its table. The schema therefore becomes a prefix inside the quoted name, as in
    // "nl_taxa_index02", while the table after ON is qualified in the usual way.
    const Case indexes[] = {
        {"create index \"taxa_index02\" on taxa (scientificname)", "nl",
         "CREATE INDEX \"nl_taxa_index02\" ON \"nl\".taxa (scientificname)"},
        {"CREATE UNIQUE INDEX \"fields_index01\" ON fields (fielddomainid, fieldname)", "A\"b",
         "CREATE UNIQUE INDEX \"A\"\"b_fields_index01\" ON \"A\"\"b\".fields (fielddomainid, "
         "fieldname)"},
    };
    for (const Case& c : indexes)
        EXPECT_EQ(pgexport::IndexDefinition(c.Definition, c.Schema), c.Expected) << c.Definition;
    // The table and columns an index names, so that one over a missing column is left out.
    const auto target = pgexport::IndexTarget("create index \"locations_index01\" on locations (epsg, WKT)");
    // Stops here when nothing was recognised, since the next checks dereference the optional.
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->Table, "locations");
    EXPECT_EQ(target->Columns, (QStringList{"epsg", "wkt"}));
    // Quotes and the sort direction are dropped and names are put in lower case, so "Name" DESC
    // gives name and can be compared with the server's column names.
    EXPECT_EQ(pgexport::IndexTarget("CREATE INDEX \"i\" ON \"Taxa\" (\"Name\" DESC)")->Columns,
              QStringList{"name"});
    // An index over an expression names no plain column, so there is no target to report rather
    // than a wrong one.
    EXPECT_FALSE(pgexport::IndexTarget("create index \"i\" on taxa (lower(name))").has_value());
    // Input of another form throws instead of passing through unchanged. In the second call the
    // index name has no quotes, unlike the ones accepted above.
    EXPECT_THROW(pgexport::TableDefinition("drop table x", "s"), std::runtime_error);
    EXPECT_THROW(pgexport::IndexDefinition("create index x on y (z)", "s"), std::runtime_error);
}

// The text format of COPY separates columns with tabs and rows with line ends, so these characters
// and the backslash itself must be escaped. NULL is written as \N, which keeps it apart from both
// the word NULL and an empty string. Quotes and dollar signs have no meaning there and stay as
// they are.
TEST(PGServerDefinitions, CopyValuesKeepEveryCharacter)
{
    struct Case {
        const char* Value;  // null: NULL
        const char* Expected;
    };
    const Case cases[] = {
        {nullptr, "\\N"},
        {"NULL", "NULL"},
        {"O'Brien $1 ^&^", "O'Brien $1 ^&^"},
        {"back\\slash", "back\\\\slash"},
        {"tab\there\nline\rend", "tab\\there\\nline\\rend"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        QByteArray line;
        const QString value = QString::fromUtf8(c.Value ? c.Value : "");
        // A null pointer stands for NULL; a pointer to an empty string stands for empty text.
        // Passing the value alone would lose that difference.
        pgexport::AppendCopyValue(line, c.Value ? &value : nullptr);
        EXPECT_EQ(line, QByteArray(c.Expected)) << (c.Value ? c.Value : "NULL");
    }
}

TEST(PGServerDefinitions, GridCellsStartAtTheFloorOfTheKilometre)
{
    struct Case {
        double X, Y;
        const char* Expected;
    };
    // The negative case shows why the cell must start at the floor: -1500 / 1000 is -1.5, whose
    // floor gives -2000, while cutting off the decimals would give -1000 and a cell beside the
    // point. In the last case the point lies on a corner and belongs to the cell that starts
    // there. The rings run south-west, north-west, north-east, south-east and back to the start.
    const Case cases[] = {
        {1500.5, 2999.9,
         "POLYGON((1000.00000 2000.00000,1000.00000 3000.00000,2000.00000 3000.00000,"
         "2000.00000 2000.00000,1000.00000 2000.00000))"},
        {-1500, -0.5,
         "POLYGON((-2000.00000 -1000.00000,-2000.00000 0.00000,-1000.00000 0.00000,"
         "-1000.00000 -1000.00000,-2000.00000 -1000.00000))"},
        {0, 1000,
         "POLYGON((0.00000 1000.00000,0.00000 2000.00000,1000.00000 2000.00000,"
         "1000.00000 1000.00000,0.00000 1000.00000))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pgexport::GridCellPolygon(c.X, c.Y), c.Expected) << c.X << " " << c.Y;
}

// Script returns a named script as separate statements, without closing semicolons, after putting
// in the schema, the owner and any extra tokens. The reading role is the owner's name with _r
// added inside the quotes, as in "vegetatie_r". An unknown script name throws.
TEST(PGServerDefinitions, ScriptsAreListsWithTheTokensQuoted)
{
    const QStringList grid = pgexport::Script("v_cactuscreate", "Car\"ib", "own");
    ASSERT_FALSE(grid.isEmpty());
    for (const QString& statement : grid) {
        EXPECT_FALSE(statement.contains("_SCHEMA_")) << statement.toStdString();
        EXPECT_FALSE(statement.trimmed().endsWith(';')) << statement.toStdString();
    }
    EXPECT_TRUE(grid.contains("DROP TABLE IF EXISTS \"Car\"\"ib\".grids CASCADE"));
    const QStringList levee = pgexport::Script("q_relevedata_nl_dijken", "nl", "vegetatie");
    EXPECT_TRUE(levee.contains("GRANT SELECT ON dijken.m_dijkopnamen TO \"vegetatie_r\""));
    EXPECT_TRUE(levee.contains("ALTER MATERIALIZED VIEW dijken.m_dijkopnamen OWNER TO \"vegetatie\""));
    EXPECT_THROW(pgexport::Script("nothing", "s", "o"), std::runtime_error);

    // The names are put in once: a schema or owner whose name holds a token stays one quoted
    // name, and the statements around it stay as they are.
    const std::map<QString, QString> n2k{{"[FIELDID_N2K]", "12"}, {"[LOOKUPTABLEID_N2K]", "34"}};
    for (const char* name : {"q_relevedata_nl", "q_relevedata_nl_dijken"}) {
        const QStringList plain = pgexport::Script(name, "S", "O", n2k);
        // These names contain the text of tokens and, for the owner, double quotes. If
        // replacements were made one after another over the whole text, a later one would also hit
        // the names put in earlier; if the quotes were not doubled, the owner would end early and
        // the rest would be read as SQL.
        const QStringList tokens =
            pgexport::Script(name, "s_OWNER_[FIELDID_N2K]", "o_OWNER_R_\" TO \"x", n2k);
        // The loop below reads both lists with one index, so their lengths must agree first.
        ASSERT_EQ(tokens.size(), plain.size()) << name;
        for (qsizetype i = 0; i < plain.size(); ++i) {
            EXPECT_FALSE(plain[i].contains("_N2K]")) << plain[i].toStdString();
            QString expected = plain[i];
            // Builds the expected statement from the plain one by exchanging only the quoted
            // names. The quotes are part of the search text, so "O" does not match inside "O_r"
            // and a bare letter elsewhere stays untouched.
            expected.replace("\"S\"", "\"s_OWNER_[FIELDID_N2K]\"")
                .replace("\"O_r\"", "\"o_OWNER_R_\"\" TO \"\"x_r\"")
                .replace("\"O\"", "\"o_OWNER_R_\"\" TO \"\"x\"");
            EXPECT_EQ(tokens[i], expected);
        }
    }
    // The number for the lookup table goes in bare, without quotes, next to the quoted schema in
    // the same statement.
    EXPECT_TRUE(pgexport::Script("q_relevedata_nl", "S", "O", n2k)
                    .contains("CREATE VIEW \"S\".v_n2kgebieden AS SELECT code, description1 AS "
                              "naam FROM \"S\".lookupdata WHERE lookuptableid = 34"));
    // With these sizes a full page of 100,000 rows is sent in ten statements of 10,000.
    EXPECT_EQ(pgexport::PageRows, 100000);
    EXPECT_EQ(pgexport::StatementRows, 10000);
    EXPECT_EQ(pgexport::BatchRows, 1000);
}

// Starts one PostgreSQL server per suite and shares it between the tests, which keep apart by
// using their own schemas and dropping them at the start instead of the end. Conn is the checking
// connection; Run opens another one for the export. The static Server exists once for each value
// of Dutch, so the two suites do not share a server.
template <bool Dutch>
class ServerExportCase : public testsupport::ExportCaseOf<Dutch> {
public:
    static void SetUpTestSuite()
    {
        testsupport::ExportCaseOf<Dutch>::SetUpTestSuite();
        LocalPostgres::Options options;
        options.Extensions = {"postgis"};
        // The options name owner1 only, but the rights scripts also grant to the role with _r
        // added. Both must exist before a test exports with that owner.
        options.Setup = {"CREATE ROLE owner1", "CREATE ROLE owner1_r"};
        Server = new LocalPostgres(options);
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
        testsupport::ExportCaseOf<Dutch>::TearDownTestSuite();
    }

protected:
    using Base = testsupport::ExportCaseOf<Dutch>;
    void SetUp() override
    {
        Base::SetUp();
        // A fatal failure or a skip inside a called function returns from that function only.
        // Without these checks SetUp would go on and use a server that is not there.
        if (this->HasFatalFailure()) return;
        testsupport::RequireServer(*Server);
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        if (!Server->MissingExtension().isEmpty()) {
            // The continuous build installs the spatial extension: there its absence is a fault.
            if (qgetenv("CI") == "true") FAIL() << Server->SkipReason().toStdString();
            GTEST_SKIP() << Server->SkipReason().toStdString();
        }
        // Opened last, when the server and its extension are known to be present.
        Conn.Open(Server->Params());
    }

    // Runs one export over a connection of its own, so that Conn sees just what the export has
    // committed. The exporter is declared after the connection and so is destroyed before it. Its
    // counts are copied to Stats first, as they would otherwise be lost on return.
    TOutcome Run(TOptions options, pgexport::TFeedback feedback = {})
    {
        pg::Connection connection;
        connection.Open(Server->Params());
        pgexport::TPGServerExport exporter(Base::Db(), connection, std::move(feedback));
        const TOutcome outcome = exporter.ExportDatabase(options);
        Stats = exporter.Stats();
        return outcome;
    }
    // Needs the superuser because some tests create schemas or tables that the test role does not
    // own and could not drop.
    void DropSchema(const QString& schema)
    {
        Server->ExecAsSuperuser("DROP SCHEMA IF EXISTS " + pg::QuoteIdentifier(schema) +
                                " CASCADE");
    }
    // Makes each row one string with | between the cells, so that results can be compared as
    // lists. NULL appears as <NULL> and stays distinct from empty text; booleans appear as t and
    // f.
    QStringList ServerRows(const QString& sql, const QVariantList& values = {})
    {
        QStringList out;
        for (const QVariantList& row : Conn.Query(sql, values).Rows) {
            QStringList cells;
            for (const QVariant& v : row) cells << (v.isNull() ? "<NULL>" : v.toString());
            out << cells.join('|');
        }
        return out;
    }
    // The information schema lists only tables that the connected role has some right on. A test
    // with tables of another owner has to read pg_catalog.pg_tables instead.
    QStringList Tables(const QString& schema)
    {
        return ServerRows("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                          "$1 ORDER BY 1",
                          {schema});
    }

    static inline LocalPostgres* Server = nullptr;
    pg::Connection Conn;
    pgexport::TStats Stats;
};

using PGServerExportTest = ServerExportCase<false>;
using PGServerExportDutchTest = ServerExportCase<true>;

// A value the same on both sides: numbers by their value, everything else by its text.
QString Normalised(const QVariant& value)
{
    if (value.isNull()) return QStringLiteral("<NULL>");
    bool number = false;
    // Both sides may write one number differently, such as 1.50 and 1.5, so whatever parses as a
    // number is compared by value, including numbers held in text columns.
    const double d = value.toString().toDouble(&number);
    // Fifteen significant digits hide differences in the last binary digits: 0.30000000000000004
    // becomes 0.3.
    if (number) return QString::number(d, 'g', 15);
    return value.toString();
}

QByteArray Checksum(QStringList rows)
{
    // The queries compared have no ORDER BY, so the two databases may return their rows in
    // different orders. Sorting the copy makes the checksum independent of that.
    rows.sort();
    return QCryptographicHash::hash(rows.join('\n').toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Walks through the master list of the SQLite database and compares the content of each table with
// its copy on the server, so a table added to the fixture is covered without changing the test.
TEST_F(PGServerExportTest, EveryTableArrivesWholeInTheSchema)
{
    DropSchema("copy");
    // Values that text-built statements used to change or to run as SQL.
    Exec("INSERT INTO Custodians (Name, Institution, Email, Metadata) VALUES (?, NULL, ?, ?)",
         {"O'Brien \\ $1 ^&^", "NULL", "'NULL'); DROP TABLE metadata; --\ttab\nline "});
    ASSERT_EQ(Run(Opt("copy")), TOutcome::Ready);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Ready"});

    TOwnedList<TMaster> objects;
    Db().GetMasterList(objects);
    int compared = 0;
    for (const auto& object : objects) {
        // Locations is left out because its geometry is stored differently on the server; the next
        // test checks it.
        if (object->_Type != "table" || object->TableName == "locations") continue;
        const pg::Result server = Conn.Query("SELECT * FROM \"copy\"." +
                                             pg::QuoteIdentifier(object->TableName));
        // The server's column count also limits the local read. Cells are matched by position, so
        // a column that is not exported, like the document of datasets, must come after the
        // exported ones in the local table.
        const int columns = int(server.Columns.size());
        QStringList serverRows, localRows;
        for (const QVariantList& row : server.Rows) {
            QStringList cells;
            for (const QVariant& v : row) cells << Normalised(v);
            serverRows << cells.join('|');
        }
        auto st = Db().DBMain.Prepare("SELECT * FROM \"" + object->TableName + "\"");
        while (st->Step() == TDISQLite3Statement::StepRow) {
            QStringList cells;
            // Numbers are read as doubles and written with 17 digits, enough to keep a double
            // exactly, before Normalised rounds them in the same way as the server's values. Text
            // goes to Normalised directly.
            for (int c = 0; c < columns; ++c)
                cells << (st->Column_IsNull(c) ? QStringLiteral("<NULL>")
                          : st->Column_Type(c) == TDISQLite3Statement::ColumnText
                              ? Normalised(st->Column_Str(c))
                              : Normalised(QString::number(st->Column_Double(c), 'g', 17)));
            localRows << cells.join('|');
        }
        EXPECT_EQ(serverRows.size(), localRows.size()) << object->TableName.toStdString();
        EXPECT_EQ(Checksum(serverRows), Checksum(localRows)) << object->TableName.toStdString();
        ++compared;
    }
    // Keeps the loop from passing because the list was empty or nearly so. The next line does the
    // same for the rows of a central table.
    EXPECT_GT(compared, 30);
    EXPECT_GT(Count("SELECT count(*) FROM PlotObservations"), 0);

    // The real NULL and the text NULL must arrive as different values, and the SQL inside the last
    // column as plain text, with its tab, line end and trailing space.
    EXPECT_EQ(ServerRows("SELECT name, institution, email, metadata FROM \"copy\".custodians "
                         "WHERE name LIKE 'O''Brien%'"),
              QStringList{"O'Brien \\ $1 ^&^|<NULL>|NULL|'NULL'); DROP TABLE metadata; "
                          "--\ttab\nline "});
    // The dataset document stays behind.
    EXPECT_EQ(ServerRows("SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                         "'copy' AND table_name = 'datasets' AND column_name = 'document'"),
              QStringList{"0"});
    // Finds the index under its prefixed name, which shows that indexes are created along with the
    // tables.
    EXPECT_EQ(ServerRows("SELECT count(*) FROM pg_indexes WHERE schemaname = 'copy' AND "
                         "indexname = 'copy_taxa_index02'"),
              QStringList{"1"});
}

TEST_F(PGServerExportTest, LocationsArePostgisGeometriesWithTheirSrid)
{
    struct Case {
        const char* Wkt;  // null: NULL
        QVariant Epsg;
        const char* Expected;  // id-less server row: SRID|type|text
    };
    // The SRID follows the EPSG column, and a missing code gives SRID 0. A row without WKT has no
    // geometry, so its code 4326 does not show up and all three functions return NULL. ST_AsText
    // writes its own spacing, which is why the expected text differs slightly from the input.
    const Case cases[] = {
        {"POINT (155000.5 463000.25)", 28992, "28992|ST_Point|POINT(155000.5 463000.25)"},
        {"POLYGON((5 52, 5.5 52, 5.5 52.5, 5 52))", 4326,
         "4326|ST_Polygon|POLYGON((5 52,5.5 52,5.5 52.5,5 52))"},
        {"MULTIPOINT((1 2),(3 4))", 3857, "3857|ST_MultiPoint|MULTIPOINT((1 2),(3 4))"},
        {"LINESTRING(0 0, 1 1)", QVariant(), "0|ST_LineString|LINESTRING(0 0,1 1)"},
        {nullptr, 4326, "<NULL>|<NULL>|<NULL>"},
    };
    QList<qint64> ids;
    for (const Case& c : cases) {
        Exec("INSERT INTO Locations (EPSG, WKT) VALUES (?, ?)",
             {c.Epsg, c.Wkt ? QVariant(QString(c.Wkt)) : QVariant()});
        // Each new row has the highest ID, so the maximum right after the insert belongs to this
        // case and ids keeps the order of cases.
        ids << Count("SELECT max(ID) FROM Locations");
    }
    DropSchema("geo");
    ASSERT_EQ(Run(Opt("geo")), TOutcome::Ready) << Dialogs->Texts().join("\n").toStdString();
    // Checks the column's real type, since text that merely looks like WKT would otherwise go
    // unnoticed until used.
    EXPECT_EQ(ServerRows("SELECT udt_name FROM information_schema.columns WHERE table_schema = "
                         "'geo' AND table_name = 'locations' AND column_name = 'geom'"),
              QStringList{"geometry"});
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(ServerRows("SELECT ST_SRID(geom), ST_GeometryType(geom), ST_AsText(geom) "
                             "FROM geo.locations WHERE id = $1",
                             {ids[i]}),
                  QStringList{cases[i].Expected})
            << cases[i].Expected;

    // Every fixture location: its SRID is its EPSG code and the point is where it was.
    const QList<QVariantList> local =
        Rows("SELECT ID, EPSG, Xmin, Ymin FROM Locations WHERE WKT LIKE 'POINT(%' AND "
             "Xmin NOTNULL ORDER BY ID");
    ASSERT_GT(local.size(), 3);
    QStringList localIds;
    // The IDs travel as one array parameter, for example {4,7,9}, which the server casts to
    // bigint[].
    for (const QVariantList& row : local) localIds << row[0].toString();
    const pg::Result server =
        Conn.Query("SELECT id, ST_SRID(geom), ST_X(geom), ST_Y(geom) FROM geo.locations "
                   "WHERE id = ANY($1::bigint[]) ORDER BY id",
                   {"{" + localIds.join(',') + "}"});
    ASSERT_EQ(server.Rows.size(), local.size());
    // Both results are ordered by ID and have equal length, so index i is the same location on
    // both sides.
    for (int i = 0; i < local.size(); ++i) {
        EXPECT_EQ(server.Rows[i][1].toString(), local[i][1].toString()) << i;
        EXPECT_NEAR(server.Rows[i][2].toString().toDouble(), local[i][2].toDouble(), 1e-7) << i;
        EXPECT_NEAR(server.Rows[i][3].toString().toDouble(), local[i][3].toDouble(), 1e-7) << i;
    }
}

TEST_F(PGServerExportTest, PagesAndStatementsFollowTheirSizes)
{
    DropSchema("public");
    // The options below name no schema, and the export then writes to public. It is made anew,
    // empty, and owned by rrtester.
    Server->ExecAsSuperuser("CREATE SCHEMA public AUTHORIZATION rrtester");
    // The three tables are emptied first, so the page and statement counts depend only on the rows
    // added here.
    Exec("DELETE FROM Projects");
    Exec("DELETE FROM TaxonFamilies");
    Exec("DELETE FROM ProjectDatasets");
    for (int i = 1; i <= 250; ++i) Exec("INSERT INTO Projects (Name) VALUES (?)", {QString::number(i)});
    for (int i = 1; i <= 100; ++i) Exec("INSERT INTO TaxonFamilies (Name) VALUES (?)", {"F" + QString::number(i)});
    TOptions options;  // no schema: public
    options.PageRows = 100;
    options.StatementRows = 10;
    ASSERT_EQ(Run(options), TOutcome::Ready);
    using Sizes = std::pair<int, int>;
    // Pairs of pages and statements. The 250 projects take three pages of at most 100 rows and 25
    // statements of 10.
    EXPECT_EQ(Stats.Tables["projects"], Sizes(3, 25));
    // Exactly 100 rows fill the first page, and a full page does not tell that the table has
    // ended. A second, empty page is read to find out, while the statements stay at 10.
    EXPECT_EQ(Stats.Tables["taxonfamilies"], Sizes(2, 10));
    // An empty table still costs one page to discover that it is empty, and sends no statement.
    EXPECT_EQ(Stats.Tables["projectdatasets"], Sizes(1, 0));
    EXPECT_EQ(ServerRows("SELECT count(*), count(DISTINCT name) FROM public.projects"),
              QStringList{"250|250"});
    EXPECT_EQ(ServerRows("SELECT count(*) FROM public.projectdatasets"), QStringList{"0"});
}

TEST_F(PGServerExportTest, AQuotedSchemaNameWithCapitalsWorks)
{
    // Capitals, a space and a double quote each need the name to be quoted; the double quote must
    // also be doubled, giving "Veg""Data 2" in the queries below.
    const QString schema = "Veg\"Data 2";
    DropSchema(schema);
    ASSERT_EQ(Run(Opt(schema)), TOutcome::Ready);
    EXPECT_TRUE(Tables(schema).contains("plotobservations"));
    EXPECT_EQ(ServerRows("SELECT count(*) FROM \"Veg\"\"Data 2\".plotobservations"),
              QStringList{QString::number(Count("SELECT count(*) FROM PlotObservations"))});
    // A second export replaces the tables.
    ASSERT_EQ(Run(Opt(schema)), TOutcome::Ready);
    EXPECT_EQ(ServerRows("SELECT count(*) FROM \"Veg\"\"Data 2\".plotobservations"),
              QStringList{QString::number(Count("SELECT count(*) FROM PlotObservations"))});
}

// Runs the same stop twice: on a schema with a table that the export would replace, and on a
// schema that does not exist yet. The first must keep its content and the second must not appear.
TEST_F(PGServerExportTest, StopLeavesTheSchemaAsItWas)
{
    for (const QString schema : {"kept", "fresh"}) {
        DropSchema(schema);
        if (schema == "kept") {
            Conn.Execute("CREATE SCHEMA kept");
            Conn.Execute("CREATE TABLE kept.metadata (key text, value text)");
            Conn.Execute("INSERT INTO kept.metadata VALUES ('marker', 'before')");
        }
        // Both rounds use the same dialogs, so the message of the first would otherwise be counted
        // in the second.
        Dialogs->Messages.clear();
        int polls = 0;
        pgexport::TFeedback feedback;
        // True at the sixth call only. An export that ignored this answer and asked again would
        // get false and go on, which the check on polls reveals: it must still be 6 afterwards.
        feedback.Stopped = [&] { return ++polls == 6; };
        TOptions options = Opt(schema);
        // Small pages and statements split the copy into many steps, so the stop can fall within
        // the work.
        options.PageRows = 5;
        options.StatementRows = 2;
        EXPECT_EQ(Run(options, feedback), TOutcome::Stopped);
        EXPECT_EQ(polls, 6);
        EXPECT_EQ(Dialogs->Texts(),
                  QStringList{"Export stopped: the schema is left as it was before."});
        if (schema == "kept") {
            EXPECT_EQ(Tables("kept"), QStringList{"metadata"});
            // The row with the marker shows that the old table itself survived and was not
            // replaced by an empty one of the same name.
            EXPECT_EQ(ServerRows("SELECT * FROM kept.metadata"), QStringList{"marker|before"});
        } else {
            EXPECT_EQ(ServerRows("SELECT count(*) FROM information_schema.schemata WHERE "
                                 "schema_name = 'fresh'"),
                      QStringList{"0"});
        }
    }
}

TEST_F(PGServerExportTest, AFailedDropIsReportedAndChangesNothing)
{
    DropSchema("locked");
    // The owner of a schema may drop every table in it: the schema belongs to the superuser,
    // the test role may only create tables in it.
    Server->ExecAsSuperuser("CREATE SCHEMA locked");
    Server->ExecAsSuperuser("GRANT USAGE, CREATE ON SCHEMA locked TO " +
                            pg::QuoteIdentifier(Server->Role()));
    // This table belongs to the superuser and cannot be dropped by the test role, unlike taxa on
    // the next line. Whichever the export tries first, both must be there afterwards, so a drop
    // that worked may not be kept when another one fails.
    Server->ExecAsSuperuser("CREATE TABLE locked.metadata (x integer)");
    Conn.Execute("CREATE TABLE locked.taxa (x integer)");
    EXPECT_EQ(Run(Opt("locked")), TOutcome::Failed);
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"An error occurred: ERROR:  must be owner of table metadata"});
    // The catalogue lists the tables the test role has no rights on as well.
    EXPECT_EQ(ServerRows("SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = $1 "
                         "ORDER BY 1",
                         {"locked"}),
              (QStringList{"metadata", "taxa"}));
}

// A row the server refuses leads to a question, and the answer decides the outcome: No rolls
// everything back and counts as stopped, Yes leaves out the statement and completes the export.
TEST_F(PGServerExportTest, ARefusedRowAsksAndNoStopsWithNothingChanged)
{
    DropSchema("refused");
    // SQLite stores text in an integer column when it cannot be converted, but PostgreSQL refuses
    // it. That makes this one value a failure of the copy that does not depend on rights or the
    // connection.
    Exec("UPDATE Fields SET Width = 'wide' WHERE ID = (SELECT MIN(ID) FROM Fields)");
    // The answer is queued before the run, because the question is asked and answered inside it.
    Dialogs->Answers.enqueue(ui::Answer::No);
    EXPECT_EQ(Run(Opt("refused")), TOutcome::Stopped);
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_TRUE(Dialogs->Questions[0].startsWith(
        "An error occurred: ERROR:  invalid input syntax for type integer: \"wide\""))
        << Dialogs->Questions[0].toStdString();
    EXPECT_TRUE(Dialogs->Questions[0].endsWith("\n\nContinue?"));
    EXPECT_EQ(Dialogs->Texts(), QStringList{pgexport::StoppedMessage});
    EXPECT_EQ(ServerRows("SELECT count(*) FROM information_schema.schemata WHERE "
                         "schema_name = 'refused'"),
              QStringList{"0"});

    // Going on leaves out the refused statement's rows and finishes.
    Dialogs->Messages.clear();
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    EXPECT_EQ(Run(Opt("refused")), TOutcome::Ready);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Ready"});
    // The whole table stays empty although only one value was wrong: its rows went in a single
    // statement, and that is the unit that is left out. The tables after it are still filled, as
    // the next line shows.
    EXPECT_EQ(ServerRows("SELECT count(*) FROM refused.fields"), QStringList{"0"});
    EXPECT_GT(ServerRows("SELECT count(*) FROM refused.plotobservations").value(0).toInt(), 0);
}

// Covers what follows the copy of the tables: the _expert table, the change log that is skipped
// here, and the rights of the owner and the reading role.
TEST_F(PGServerExportTest, ExpertTableChangeLogAndRights)
{
    Exec("INSERT INTO Fields (FieldDomainID, FieldName, FieldType, DataTypeID) "
         "VALUES (1, '_EXPERT_', 'C', 1)");
    const int field = Row("SELECT ID FROM Fields WHERE FieldName = '_EXPERT_'")[0].toInt();
    // Three kinds of value for the new field: a usable one with an apostrophe, a tilde, and one
    // that is marked deleted below. Only the first may reach the _expert table.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, ?, 'R''s 01'), (2, ?, '~'), (3, ?, 'X')",
         {field, field, field});
    Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE FieldID = ? AND "
         "PlotObservationID = 3", {field});
    DropSchema("follow");
    ASSERT_EQ(Run(Opt("follow", "owner1")), TOutcome::Ready);
    // Not a Dutch database: no change log.
    EXPECT_EQ(Stats.LogStatements, 0);
    EXPECT_EQ(ServerRows("SELECT * FROM follow._expert ORDER BY 1"), QStringList{"1|R's 01"});
    EXPECT_EQ(Stats.ExpertStatements, 1);
    // The owner may change the tables. The role with _r may read them, which takes USAGE on the
    // schema besides SELECT, but has no right to insert.
    EXPECT_EQ(ServerRows("SELECT has_table_privilege('owner1', 'follow.plots', 'INSERT'), "
                         "has_table_privilege('owner1_r', 'follow.plots', 'SELECT'), "
                         "has_table_privilege('owner1_r', 'follow.plots', 'INSERT'), "
                         "has_schema_privilege('owner1_r', 'follow', 'USAGE')"),
              QStringList{"t|t|f|t"});
}

// A role that does not exist ends the export as failed, with no question to continue. The message
// has a full stop and a line break after the first words, unlike the colon used for a failed drop.
// No schema may be left.
TEST_F(PGServerExportTest, AMissingOwnerRoleEndsTheExportWithItsMessage)
{
    DropSchema("norole");
    EXPECT_EQ(Run(Opt("norole", "nobody")), TOutcome::Failed);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"An error occurred.\nERROR:  role \"nobody\" does "
                                            "not exist"});
    EXPECT_EQ(ServerRows("SELECT count(*) FROM information_schema.schemata WHERE "
                         "schema_name = 'norole'"),
              QStringList{"0"});
}

// Builds the expected grid cells and view results from the SQLite data with the conversion
// functions of the program, then compares them with what the server holds.
TEST_F(PGServerExportTest, TheGridCellDatabaseGetsItsCellsAndViews)
{
    Exec("INSERT INTO Fields (FieldDomainID, FieldName, FieldType, DataTypeID) "
         "VALUES (1, 'ISLAND', 'C', 1)");
    const int island = Row("SELECT ID FROM Fields WHERE FieldName = 'ISLAND'")[0].toInt();
    // Only observations 1 to 3 get an island; the others must come out as NULL. The apostrophe in
    // one name checks that it is stored as data.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, ?, 'Bonaire'), (2, ?, 'Sint Eustatius''s'), (3, ?, 'Bonaire')",
         {island, island, island});
    // Too coarse for the species maps, still a grid cell.
    Exec("UPDATE Plots SET LocationUncertainty = 1000 WHERE ID = (SELECT PlotID FROM "
         "PlotObservations WHERE ID = 3)");
    DropSchema("cactus");
    TOptions options = Opt("cactus");
    options.GridCellDb = true;
    ASSERT_EQ(Run(options), TOutcome::Ready) << Dialogs->Texts().join("\n").toStdString();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Ready"});

    // One cell per located plot observation, a polygon in EPSG 3857.
    const QList<QVariantList> located = Rows(
        "SELECT po.ID, d.Name, p.LocationUncertainty, date(h.ValueFloat), l.WKT "
        "FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
        "JOIN Datasets d ON d.ID = p.DatasetID JOIN Locations l ON l.ID = p.LocationID "
        "LEFT JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID AND h.FieldID = 9 "
        "AND h.Deleted IS NULL WHERE po.Deleted IS NULL AND l.WKT NOTNULL ORDER BY po.ID");
    ASSERT_GT(located.size(), 3);
    QStringList expected;
    for (const QVariantList& row : located) {
        double cx = 0, cy = 0, x = 0, y = 0;
        // The centre of the location is taken in degrees and then moved to EPSG 3857. The order
        // matters, since the kilometre cell is cut in metres.
        CoordinateConversion::WktCentroid(row[4].toString(), cx, cy);
        CoordinateConversion::TransformEPSG(4326, 3857, cx, cy, x, y);
        // The floor also holds west of the zero meridian: x = -7600123.4 gives -7600.1234, floor
        // -7601, so the cell starts at -7601000 and ends at -7600000.
        const qint64 x0 = qint64(std::floor(x / 1000)) * 1000, y0 = qint64(std::floor(y / 1000)) * 1000;
        // Mirrors the three inserts above: ID 2 has its own island, 1 and 3 share Bonaire, and
        // higher IDs have none.
        const QString islandName = row[0].toInt() == 2   ? "Sint Eustatius's"
                                   : row[0].toInt() <= 3 ? "Bonaire"
                                                         : "<NULL>";
        // The observation's ID fills both gid and plotobsid. In the ring %6 and %9 are the left
        // and right x, %7 and %8 the lower and upper y, so the corners run south-west, north-west,
        // north-east, south-east and back.
        expected << QStringLiteral("%1|%1|%2|%3|%4|%5|3857|ST_Polygon|POLYGON((%6 %7,%6 %8,%9 %8,%9 %7,%6 %7))")
                        .arg(row[0].toString(), row[1].toString(), row[2].toString(),
                             row[3].isNull() ? "<NULL>" : row[3].toString(), islandName)
                        .arg(x0)
                        .arg(y0)
                        .arg(y0 + 1000)
                        .arg(x0 + 1000);
    }
    EXPECT_EQ(ServerRows("SELECT gid, plotobsid, dataset, precision, date, island, "
                         "ST_SRID(the_geom), ST_GeometryType(the_geom), ST_AsText(the_geom) "
                         "FROM cactus.grids ORDER BY gid"),
              expected);
    // The cells are sent together in one statement, not one for each observation.
    EXPECT_EQ(Stats.GridStatements, 1);
    // The column takes nothing but polygons of that system.
    EXPECT_THROW(Conn.Execute("INSERT INTO cactus.grids (gid, the_geom) VALUES (-1, "
                              "ST_GeomFromText('POINT(1 2)', 4326))"),
                 pg::Error);

    // The located observations without an island: all but the three given one above.
    const int others = int(located.size()) - 3;
    EXPECT_EQ(ServerRows("SELECT island, observations FROM cactus.v_statistics_observations "
                         "ORDER BY island NULLS LAST"),
              (QStringList{"Bonaire|2", "Sint Eustatius's|1", "<NULL>|" + QString::number(others)}));
    // Counts different taxa on the SQLite side. The argument goes inside IN (...), so it may be a
    // list of IDs or a subquery.
    const auto species = [&](const QString& where) {
        return QString::number(Count(
            "SELECT count(DISTINCT so.TaxonID) FROM SpeciesObservations so WHERE so.Deleted IS "
            "NULL AND so.PlotObservationID IN (" + where + ")"));
    };
    // A species found in both observations 1 and 3 counts once for Bonaire, so the expected number
    // comes from one query over both and not from adding two counts.
    EXPECT_EQ(ServerRows("SELECT island, species FROM cactus.v_statistics_species "
                         "ORDER BY island NULLS LAST"),
              (QStringList{"Bonaire|" + species("1, 3"), "Sint Eustatius's|" + species("2"),
                           "<NULL>|" + species("SELECT ID FROM PlotObservations WHERE ID > 3 "
                                               "AND Deleted IS NULL")}));
    // Species maps: observations of plots located to 500 m or better, as points where the plot
    // lies and as its cell.
    const QString fine = QString::number(
        Count("SELECT count(*) FROM SpeciesObservations so JOIN PlotObservations po ON po.ID = "
              "so.PlotObservationID JOIN Plots p ON p.ID = po.PlotID WHERE so.Deleted IS NULL "
              "AND po.Deleted IS NULL AND p.LocationUncertainty <= 500"));
    // Observation 3 is missing because its plot was set to an uncertainty of 1000; the other
    // located observations remain, hence the size minus 1. The points keep the degrees of EPSG
    // 4326, while the polygons checked next are the grid cells in 3857.
    EXPECT_EQ(ServerRows("SELECT count(*), count(DISTINCT plotobsid), bool_and(plotobsid <> 3), "
                         "min(ST_SRID(the_geom)), max(ST_SRID(the_geom)) "
                         "FROM cactus.v_speciesdata_caribbean_points"),
              QStringList{fine + "|" + QString::number(located.size() - 1) + "|t|4326|4326"});
    EXPECT_EQ(ServerRows("SELECT count(*), bool_and(plotobsid <> 3), min(ST_SRID(the_geom)), "
                         "bool_and(ST_GeometryType(the_geom) = 'ST_Polygon') "
                         "FROM cactus.v_speciesdata_caribbean_polygons"),
              QStringList{fine + "|t|3857|t"});
    // The point in the view must be the original location and not the centre of its cell. Located
    // is ordered by ID, so its first row is an observation on Bonaire.
    EXPECT_EQ(ServerRows("SELECT DISTINCT island, ST_Equals(the_geom, ST_GeomFromText($1, 4326)) "
                         "FROM cactus.v_speciesdata_caribbean_points WHERE plotobsid = $2",
                         {located[0][4], located[0][0]}),
              QStringList{"Bonaire|t"});
}

// In a Dutch database the custodians are checked before anything is sent. The outcome is Refused,
// which differs from Failed, and the server has no trace of the schema.
TEST_F(PGServerExportDutchTest, DatasetsWithoutCustodianSendNothing)
{
    DropSchema("nl");
    Exec("UPDATE Datasets SET CustodianID = NULL");
    EXPECT_EQ(Run(Opt("nl")), TOutcome::Refused);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Not all datasets are assigned to a custodian"});
    EXPECT_EQ(ServerRows("SELECT count(*) FROM information_schema.schemata WHERE "
                         "schema_name = 'nl'"),
              QStringList{"0"});
}

TEST_F(PGServerExportDutchTest, DutchReportingTablesAndChangeLog)
{
    DropSchema("nl");
    Exec("INSERT INTO Custodians (Name) VALUES ('Beheerder')");
    // Without this the export would be refused, as in the test before.
    Exec("UPDATE Datasets SET CustodianID = (SELECT MIN(ID) FROM Custodians)");
    Exec("INSERT INTO LookupTables (FileName, Description) VALUES ('n2k.dbf', 'Natura 2000')");
    const int table = Row("SELECT ID FROM LookupTables WHERE FileName = 'n2k.dbf'")[0].toInt();
    Exec("INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES (?, '57', 'Veluwe')",
         {table});
    const int code = Row("SELECT ID FROM LookupData WHERE LookupTableID = ?", {table})[0].toInt();
    Exec("INSERT INTO Fields (FieldDomainID, LookupTableID, FieldName, FieldType, DataTypeID) "
         "VALUES (1, ?, 'NAT2000GEB', 'C', 1)", {table});
    // The lookup table, its row and this field belong together: the header value of observation 1
    // points to the row, and the reporting table must show that row's code, 57, instead of its ID.
    const int field = Row("SELECT ID FROM Fields WHERE FieldName = 'NAT2000GEB'")[0].toInt();
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID) "
         "VALUES (1, ?, ?)", {field, code});
    Exec("CREATE TABLE IF NOT EXISTS SpeciesObservationsLog (SpeciesObservationID INTEGER "
         "PRIMARY KEY, DateChanged REAL)");
    struct Case {
        int LogRows;
        int Statements;
    };
    // The two sizes lie on either side of the limit: 1001 rows need a second statement for the
    // last row, 1000 fit in one. The second round exports into the schema of the first and so also
    // checks that the log is replaced, not extended.
    for (const Case c : {Case{1001, 2}, Case{1000, 1}}) {
        Exec("DELETE FROM SpeciesObservationsLog");
        // Julian days begin at noon, so a number ending in .5 is midnight: 2460310.5 is the start
        // of 1 January 2024.
        for (int i = 1; i <= c.LogRows; ++i)
            Exec("INSERT INTO SpeciesObservationsLog VALUES (?, ?)", {i, 2460310.5});
        Dialogs->Messages.clear();
        ASSERT_EQ(Run(Opt("nl", "owner1")), TOutcome::Ready)
            << Dialogs->Texts().join("\n").toStdString();
        EXPECT_EQ(Dialogs->Texts(), QStringList{"Ready"});
        // At most 1,000 rows a statement; the date is the day of the Julian day number.
        EXPECT_EQ(Stats.LogStatements, c.Statements) << c.LogRows;
        EXPECT_EQ(ServerRows("SELECT count(*), min(datechanged)::text FROM "
                             "nl.speciesobservationslog"),
                  QStringList{QString::number(c.LogRows) + "|2024-01-01"});
    }
    // The header table has one row for each observation that is not deleted, whether or not it has
    // values in the fields added here.
    const qint64 present = Count("SELECT count(*) FROM PlotObservations WHERE Deleted IS NULL");
    EXPECT_EQ(ServerRows("SELECT count(*) FROM nl._headerdata"),
              QStringList{QString::number(present)});
    EXPECT_EQ(ServerRows("SELECT n2k_id FROM nl._headerdata WHERE plotobservationid = 1"),
              QStringList{"57"});
    EXPECT_EQ(ServerRows("SELECT code, naam FROM nl.v_n2kgebieden"), QStringList{"57|Veluwe"});
    EXPECT_EQ(ServerRows("SELECT count(*) FROM nl.v_getplotobservationspecies")[0].toInt(),
              Count("SELECT count(*) FROM SpeciesObservations so JOIN PlotObservations po "
                    "ON po.ID = so.PlotObservationID WHERE po.Deleted IS NULL AND so.Deleted "
                    "IS NULL"));
    // Only checks that the view can be queried and has a row; its content is not compared.
    EXPECT_EQ(ServerRows("SELECT releve_nr::text FROM nl.v_headerdata_ks2 ORDER BY releve_nr "
                         "LIMIT 1")
                  .size(),
              1);
}

// The plot observation on each location of the Dutch fixture, with its national grid point.
struct DutchPlot {
    qint64 Observation;
    qint64 Plot;
    // In metres, taken from Xmin and Ymin of the location.
    double X, Y;
};

// Prepares four plots that differ in position, uncertainty and distance to a levee, then runs the
// full Dutch export and queries the grid codes, the views and the levee selection.
TEST_F(PGServerExportDutchTest, GridCodesViewsAndLeveePlotsAnswerQueries)
{
    Exec("INSERT INTO Custodians (Name) VALUES ('Beheerder')");
    Exec("UPDATE Datasets SET CustodianID = (SELECT MIN(ID) FROM Custodians)");
    Exec("INSERT INTO LookupTables (FileName, Description) VALUES ('n2k.dbf', 'Natura 2000')");
    const int n2kTable = Row("SELECT ID FROM LookupTables WHERE FileName = 'n2k.dbf'")[0].toInt();
    Exec("INSERT INTO Fields (FieldDomainID, LookupTableID, FieldName, FieldType, DataTypeID) "
         "VALUES (1, ?, 'NAT2000GEB', 'C', 1)", {n2kTable});
    Exec("INSERT INTO Fields (FieldDomainID, FieldName, FieldType, DataTypeID) "
         "VALUES (1, '_EXPERT_', 'C', 1)");
    const int expert = Row("SELECT ID FROM Fields WHERE FieldName = '_EXPERT_'")[0].toInt();
    Exec("INSERT INTO Fields (FieldDomainID, FieldName, FieldType, DataTypeID) "
         "VALUES (1, 'RL2000KORT', 'C', 1)");
    const int redList = Row("SELECT ID FROM Fields WHERE FieldName = 'RL2000KORT'")[0].toInt();
    // Only the values EB and KW may reach the table checked below; GE is there to be left out.
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (1, ?, 'EB'), (2, ?, 'GE'), "
         "(3, ?, 'KW')", {redList, redList, redList});

    QList<DutchPlot> plots;
    for (const QVariantList& row :
         Rows("SELECT po.ID, p.ID, l.Xmin, l.Ymin FROM PlotObservations po JOIN Plots p ON "
              "p.ID = po.PlotID JOIN Locations l ON l.ID = p.LocationID WHERE po.Deleted IS "
              "NULL ORDER BY po.ID"))
        plots << DutchPlot{row[0].toLongLong(), row[1].toLongLong(), row[2].toDouble(),
                           row[3].toDouble()};
    // The test uses plots 0 to 3 by index, so fewer would read past the end of the list.
    ASSERT_GE(plots.size(), 4);
    // Two plots share one association, so its distribution has either two squares with one plot or
    // one square with two.
    for (const DutchPlot& p : plots.mid(0, 2))
        Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
             "VALUES (?, ?, 'Ass. A')", {p.Observation, expert});
    // A plot at 0 km east of the grid's origin gets no grid code.
    plots[3].X = 850;
    // The database and the plot in memory are changed together, because the expected codes and the
    // levee line are worked out from the latter.
    Exec("UPDATE Locations SET WKT = 'POINT(850 446000)', Xmin = 850, Xmax = 850, Ymin = 446000, "
         "Ymax = 446000 WHERE ID = (SELECT LocationID FROM Plots WHERE ID = ?)", {plots[3].Plot});
    plots[3].Y = 446000;

    // Levee lines 10 m north of plots 0, 1 and 3 and 25 m north of plot 2. Plot 0 has no
    // location uncertainty, plot 1 one too coarse (2).
    Exec("UPDATE Plots SET LocationUncertainty = NULL WHERE ID = ?", {plots[0].Plot});
    Exec("UPDATE Plots SET LocationUncertainty = 2 WHERE ID = ?", {plots[1].Plot});
    // The levee script has this schema name built in, so the export's schema option does not keep
    // it apart. It is dropped before use and again at the end.
    Server->ExecAsSuperuser("DROP SCHEMA IF EXISTS dijken CASCADE");
    Server->ExecAsSuperuser("CREATE SCHEMA dijken");
    Server->ExecAsSuperuser("CREATE TABLE dijken.waterkering (id serial PRIMARY KEY, "
                            "geom geometry(LineString, 28992))");
    // Each line runs 100 m to either side of its plot at a fixed height, so the shortest distance
    // is the vertical offset: 10 m, or 25 m for plot 2, which falls outside the limit of 20 m.
    for (int i = 0; i < 4; ++i) {
        const double y = plots[i].Y + (i == 2 ? 25 : 10);
        Server->ExecAsSuperuser(QStringLiteral("INSERT INTO dijken.waterkering (geom) VALUES "
                                               "(ST_GeomFromText('LINESTRING(%1 %2, %3 %2)', 28992))")
                                    .arg(plots[i].X - 100, 0, 'f', 2)
                                    .arg(y, 0, 'f', 2)
                                    .arg(plots[i].X + 100, 0, 'f', 2));
    }
    // The export makes a view in this schema and hands it to owner1. PostgreSQL then requires the
    // new owner to have CREATE on the schema as well.
    Server->ExecAsSuperuser("GRANT USAGE, CREATE ON SCHEMA dijken TO rrtester, owner1");
    Server->ExecAsSuperuser("GRANT SELECT ON dijken.waterkering TO rrtester, owner1");
    // A role that is not a superuser can hand an object only to a role it is a member of. Without
    // this grant changing the owner would fail.
    Server->ExecAsSuperuser("GRANT owner1 TO rrtester");

    DropSchema("nl");
    TOptions options = Opt("nl", "owner1");
    // The levee table lies in the database that is exported to, so both options name the same one.
    options.TargetDatabase = Server->Database();
    options.LeveeDatabase = Server->Database();
    ASSERT_EQ(Run(options), TOutcome::Ready) << Dialogs->Texts().join("\n").toStdString();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Ready"});

    // Grid codes of the national grid: kilometre square and its hour square.
    QStringList codes;
    for (const DutchPlot& p : plots) {
        // Cutting off the decimals gives the kilometre square: 155000.5 becomes 155. For the plot
        // at 850 m this gives 0, the case without a code.
        const int x = int(p.X / 1000), y = int(p.Y / 1000);
        if (p.Plot == plots[3].Plot) {
            codes << QString::number(p.Observation) + "|<NULL>|<NULL>";
            continue;
        }
        // The hour square is the first four characters of the kilometre square's code.
        const QString code = CoordinateConversion::RDToAtlasBlockCode(x, y, false);
        codes << QString::number(p.Observation) + "|" + code + "|" + code.left(4);
    }
    EXPECT_EQ(ServerRows("SELECT plotobservationid, kmhok, uurhok FROM nl._headerdata ORDER BY 1"),
              codes);
    EXPECT_EQ(Stats.GridCodeStatements, 1);

    const QString first = QString::number(plots[0].Observation);
    const QString wkt = Row("SELECT WKT FROM Locations WHERE ID = (SELECT LocationID FROM Plots "
                            "WHERE ID = ?)", {plots[0].Plot})[0].toString();
    EXPECT_EQ(ServerRows("SELECT plotobservationid, ST_SRID(geom), ST_GeometryType(geom), "
                         "ST_Equals(geom, ST_GeomFromText($1, 28992)) FROM "
                         "nl.v_getlocationplotobservation WHERE plotobservationid = $2",
                         {wkt, plots[0].Observation}),
              QStringList{first + "|28992|ST_Point|t"});
    std::map<QString, int> squares;  // the association's plots per kilometre square
    // The middle part of each expected line is the kilometre square. Counting by square keeps the
    // expectation right whether the two plots share one or not.
    for (int i = 0; i < 2; ++i) ++squares[codes[i].section('|', 1, 1)];
    QStringList distribution;
    // The map is sorted by square, in line with the ORDER BY of the query.
    for (const auto& [square, count] : squares)
        distribution << "Ass. A|" + square + "|" + QString::number(count);
    EXPECT_EQ(ServerRows("SELECT syntaxonnaam, kmhok, opnamen FROM nl.v_verspreiding_associaties "
                         "ORDER BY kmhok"),
              distribution);
    EXPECT_EQ(ServerRows("SELECT taxonid, value FROM nl._ecodbase ORDER BY 1"),
              (QStringList{"1|EB", "3|KW"}));
    EXPECT_EQ(ServerRows("SELECT count(*) FROM nl.v_getplotobservationheader"),
              QStringList{QString::number(plots.size())});

    // Within 20 m of a levee and located to 4 or better (or not at all).
    EXPECT_EQ(ServerRows("SELECT plotobservationid FROM dijken.m_dijkopnamen ORDER BY 1"),
              (QStringList{first, QString::number(plots[3].Observation)}));
    // The view must belong to the given owner and be readable by the role with _r, which the levee
    // script arranges itself as it lies outside the exported schema.
    EXPECT_EQ(ServerRows("SELECT pg_get_userbyid(relowner), has_table_privilege('owner1_r', "
                         "oid, 'SELECT') FROM pg_class WHERE relname = 'm_dijkopnamen'"),
              QStringList{"owner1|t"});
    Server->ExecAsSuperuser("DROP SCHEMA dijken CASCADE");
}

}  // namespace
