// The reference catalogues of a new Dutch or mapping-project database and the trait
// catalogue, read from the companion server's catalogue endpoint.
#include <QHash>
#include <map>
#include <stdexcept>

#include "CompanionServer.h"
#include "DbModule.h"
#include "GeneralFunctions.h"
#include "HttpResponseModule.h"
#include "KSFields.h"
#include "MainWindowServices.h"

namespace {

const QString CatalogueWarning = QStringLiteral(
    "Catalogi kunnen momenteel niet worden ge\u00efmporteerd van de Quillmere-server.");
// Thrown as UTF-8 through std::runtime_error and turned back with fromUtf8 in the handlers.
const QString OfflineMessage = QStringLiteral("Not connected to the internet");

// At most this many trait fields come from "ecodbase_fields".
constexpr int MaxTraitFields = 256;

// Shared by the imports here. Failures are not handled at this level; they travel up to
// ImportCatalogues or ImportTraits, which show the warning.
std::vector<companion::TAnswerRow> FetchCatalogue(TModHttpResponse& http, const QString& table)
{
    return companion::Fetch(http, companion::CatalogueUrl(GeneralFunctions::ServerBaseUrl(), table));
}

// Three spellings count as true; other texts, such as "1" or an empty one, are false.
bool IsTrueText(const QString& text)
{
    return text == QLatin1String("true") || text == QLatin1String("True") ||
           text == QLatin1String("TRUE");
}

// The percentage codes of the scale "00": "NA", then the fractions of thousandths,
// hundredths and tenths written without and with the leading "0", then 1 to 100.
void CompletePercentageScale(TmodDb& db)
{
    // Without a scale "00" there is nothing to complete, so the function leaves quietly.
    const qint64 scale = db.GetLookupDataID(1, QStringLiteral("00"));
    if (scale <= 0) return;
    const int scaleID = static_cast<int>(scale);
    db.StoreCoverCodeRecord(scaleID, QStringLiteral("NA"), 0, 0, 0, QString());
    // A percentage is exact, so one value serves as mean, minimum and maximum.
    auto store = [&](const QString& code, double v) {
        db.StoreCoverCodeRecord(scaleID, code, v, v, v, QString());
    };
    // For i = 250 and divisor 1000 the text is "0.250", then "0.25" without its end zero, then
    // ".25"; both ".25" and "0.25" are stored with the value 0.25. Since i lies between 1 and
    // divisor - 1, a digit other than zero remains and the trimming stops behind the point.
    auto fraction = [&](int i, int divisor, int decimals) {
        const double v = static_cast<double>(i) / divisor;
        QString text = QString::number(v, 'f', decimals);
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        text.remove(0, 1);  // the leading "0"
        store(text, v);
        store(QStringLiteral("0") + text, v);
    };
    // The ranges overlap: 0.5 comes by as 500/1000, 50/100 and 5/10, each time with the same codes
    // and the same value.
    for (int i = 1; i <= 999; ++i) fraction(i, 1000, 3);
    for (int i = 1; i <= 99; ++i) fraction(i, 100, 2);
    for (int i = 1; i <= 9; ++i) fraction(i, 10, 1);
    for (int i = 1; i <= 100; ++i) store(QString::number(i), i);
}

void ImportFloraLists(TmodDb& db, TModHttpResponse& http)
{
    const QStringList editions{QStringLiteral("2017"), QStringLiteral("2020")};
    std::vector<int> listIDs;
    for (const QString& edition : editions) {
        // Each edition becomes a taxon list of its own. Their IDs are kept in listIDs because the
        // trait values further down are stored once for each list.
        const qint64 list = db.StoreTaxonListRecord(QStringLiteral("Floranld_") + edition,
                                                    QString(), -1);
        if (list <= 0)
            throw std::runtime_error(
                QStringLiteral("Unable to store the taxon list Floranld_%1").arg(edition).toStdString());
        const int listID = static_cast<int>(list);
        listIDs.push_back(listID);
        for (const auto& row : FetchCatalogue(http, QStringLiteral("v_floranld_") + edition)) {
            db.StoreTaxonRecord(listID, row.Integer(QStringLiteral("GROUP")),
                                row.Integer(QStringLiteral("SPECIES_NR")),
                                row.Integer(QStringLiteral("VALID_NR")),
                                GeneralFunctions::NormaliseTaxonName(row.Text(QStringLiteral("ABBREVIAT"))),
                                row.Text(QStringLiteral("NATIVENAME")),
                                row.Text(QStringLiteral("AUTHOR")),
                                row.Text(QStringLiteral("LETTERCODE")),
                                row.Text(QStringLiteral("NDFF_URI")),
                                IsTrueText(row.Text(QStringLiteral("SYNONYM"))), -1, false,
                                QString());
        }
        db.AddDummyTaxon(listID);
    }

    // The trait fields, by their position in the answer (counted from 1).
    std::vector<int> fieldIDs;
    for (const auto& row : FetchCatalogue(http, QStringLiteral("ecodbase_fields"))) {
        // Tested before the row is used, so 256 fields pass and the 257th stops the import. The
        // exception makes ImportCatalogues roll back the taxon lists as well.
        if (fieldIDs.size() >= MaxTraitFields)
            throw std::runtime_error(
                QStringLiteral("More than %1 trait fields in the catalogue").arg(MaxTraitFields).toStdString());
        const QString name = row.Text(QStringLiteral("fieldname"));
        const int width = row.Integer(QStringLiteral("fieldwidth"));
        // Widths 0 and 255 are both accepted.
        if (width < 0 || width > 255)
            throw std::runtime_error(
                QStringLiteral("Invalid width %1 of the trait field %2").arg(width).arg(name).toStdString());
        double valMin = 0, valMax = 0;
        QString valIn;
        db.StoreFieldRecord(doTraitData, -1, -1, width, 0, name, QStringLiteral("C"), name, dtText,
                            valMin, valMax, valIn, QString(), -1, QString());
        // The field of that name, also when one of another kind answers the store.
        const int id = db.GetFieldID(name, static_cast<quint8>(doTraitData));
        if (id <= 0)
            throw std::runtime_error(
                QStringLiteral("Unable to store the trait field %1").arg(name).toStdString());
        // A row must add exactly one entry, or throw, because the values refer to fields by
        // position. Skipping a field here would shift all later ones.
        fieldIDs.push_back(id);
    }

    // Fetched once and walked through for both editions.
    const auto values = FetchCatalogue(http, QStringLiteral("ecodbase_data"));
    for (const int listID : listIDs) {
        // Starts empty for each list, as the same species number leads to a different taxon in
        // another list.
        QHash<int, int> taxonOf;
        for (const auto& row : values) {
            const int species = row.Integer(QStringLiteral("speciesid"));
            const int position = row.Integer(QStringLiteral("fieldid"));
            const QString value = row.Text(QStringLiteral("value"));
            // Positions count from 1 and the vector from 0: position 1 is fieldIDs[0]. With 40
            // fields, positions 0 and 41 are passed over without an error.
            if (position < 1 || position > static_cast<int>(fieldIDs.size())) continue;
            auto it = taxonOf.find(species);
            // Failed lookups are remembered too, so a species that the list lacks is searched once
            // and not again for each of its values.
            if (it == taxonOf.end()) it = taxonOf.insert(species, db.GetTaxonID(species, listID));
            if (*it <= 0) continue;
            db.StoreTraitDataRecord(*it, fieldIDs[static_cast<size_t>(position - 1)], value);
        }
    }
}

// Fills scales with the server's scale ID as key and the ID of the stored lookup row as value.
// ImportCoverValues needs that map, because its rows name their scale by the server's ID.
void ImportCoverScales(TmodDb& db, TModHttpResponse& http, std::map<int, int>& scales)
{
    const qint64 table =
        db.StoreLookupTableRecord(QStringLiteral("ksschaal.dbf"), QStringLiteral("Opnameschalen"));
    for (const auto& row : FetchCatalogue(http, QStringLiteral("coverscales"))) {
        bool ok = false;
        const QString keyText = row.Text(QStringLiteral("ID")).trimmed();
        const int key = keyText.toInt(&ok);
        // An ID that is not a number stops the import, since the values of that scale could not be
        // linked.
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("Invalid cover scale ID '%1'").arg(keyText).toStdString());
        TDescriptions descriptions{row.Text(QStringLiteral("Name")), QString(), QString(),
                                   QString()};
        const qint64 id = db.StoreLookupDataRecord(
            static_cast<int>(table), row.Text(QStringLiteral("Code")).trimmed(), descriptions,
            row.TextOrEmpty(QStringLiteral("Uri")));
        if (id == -1)
            throw std::runtime_error(
                QStringLiteral("Unable to store the cover scale %1").arg(keyText).toStdString());
        // Of the negative answers only -1 is an error; others carry the row ID with its sign
        // reversed, so -17 is kept as 17. If the server repeats a key, the later row wins.
        scales[key] = static_cast<int>(id < 0 ? -id : id);
    }
}

void ImportCoverValues(TmodDb& db, TModHttpResponse& http, const std::map<int, int>& scales)
{
    for (const auto& row : FetchCatalogue(http, QStringLiteral("covervalues"))) {
        const auto it = scales.find(row.Int(QStringLiteral("ScaleID"), -1));
        const double mean = row.Number(QStringLiteral("pMean"));
        const double max = row.Number(QStringLiteral("pMax"));
        const double min = row.Number(QStringLiteral("pMin"));
        // Values of a scale that is absent from the map, or has no usable row ID, are left out
        // while the import goes on.
        if (it == scales.end() || it->second <= 0) continue;
        db.StoreCoverCodeRecord(it->second, row.Text(QStringLiteral("Value")).trimmed(), mean, min,
                                max, row.TextOrEmpty(QStringLiteral("Uri")));
    }
    // Runs after the server's values, when the scales have been stored and "00" can be found.
    CompletePercentageScale(db);
}

void ImportSyntaxa(TmodDb& db, TModHttpResponse& http, bool mappingProject)
{
    const qint64 table =
        db.StoreLookupTableRecord(QStringLiteral("syntaxa.dbf"), QStringLiteral("Valdoryn-syntaxa"));
    // The two kinds of project read different catalogues but fill the same lookup table.
    const QString catalogue =
        mappingProject ? QStringLiteral("syntaxa") : QStringLiteral("syntaxa_zonder_sbb");
    for (const auto& row : FetchCatalogue(http, catalogue)) {
        const QString code = row.Text(QStringLiteral("syntaxoncode"));
        // The code is put before both names: code "A1" and name "X" give "A1 - X".
        TDescriptions descriptions{code + QStringLiteral(" - ") + row.Text(QStringLiteral("wetnaam")),
                                   code + QStringLiteral(" - ") + row.Text(QStringLiteral("nednaam")),
                                   QString(), QString()};
        db.StoreLookupDataRecord(static_cast<int>(table), code, descriptions,
                                 row.Text(QStringLiteral("uri")));
    }
}

// Traits and TraitDescriptions, dropped first with replace, else made only when missing.
void CreateTraitTables(TDISQLite3Database& db, bool replace)
{
    // With replace, existing contents are lost. Without it, tables that are already there keep
    // their rows, so the call can be repeated.
    if (replace) {
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS Traits"));
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS TraitDescriptions"));
    }
    db.Execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Traits (ID INTEGER, FieldName TEXT, Description TEXT)"));
    db.Execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS TraitDescriptions (ID INTEGER, TraitID INTEGER, "
                       "TraitValue INTEGER, Description TEXT, DescriptionEnglish TEXT)"));
}

}  // namespace

void TmodDb::ImportCatalogues(bool mappingProject)
{
    try {
        // Tested before the transaction begins, so being offline needs no rollback and goes
        // straight to the outer handler.
        if (!FMainWindow.ConnectedToInternet()) throw std::runtime_error(OfflineMessage.toStdString());
        TModHttpResponse http;
        std::map<int, int> scales;
        // One transaction covers the four imports: a failure in the last also undoes the taxon
        // lists of the first. The calls keep their order because the cover values need the map
        // filled by the cover scales.
        BeginTransaction();
        try {
            ImportFloraLists(*this, http);
            ImportCoverScales(*this, http, scales);
            ImportCoverValues(*this, http, scales);
            ImportSyntaxa(*this, http, mappingProject);
            CommitTransaction();
        } catch (...) {
            // Undoes the work first; the exception then goes on to the outer handler, which makes
            // the trait tables outside the cancelled transaction.
            TryExecute(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (const std::exception& e) {
        // The Dutch indicator operations read the trait tables: they exist, empty.
        CreateTraitTables(DBMain, false);
        GeneralFunctions::ShowWarning(CatalogueWarning + QLatin1Char('\n') +
                                      QString::fromUtf8(e.what()));
        // The failure ends here with a warning, so the caller gets no exception and no result to
        // test.
        return;
    }
    // Comes after the commit because ImportTraits begins transactions of its own, which SQLite
    // does not nest. An existing Traits table is left as it is; otherwise ImportTraits would drop
    // and refill it.
    if (!TableExists(QStringLiteral("Traits"))) ImportTraits();
}


// Replaces both trait tables in three steps: make them empty, fetch both catalogues, then fill
// them one after the other. Failures are handled inside, so nothing is thrown on to
// ImportCatalogues for a failed download or insert.
void TmodDb::ImportTraits()
{
    // Both tables exist before anything is fetched, so that a failed download leaves them
    // empty rather than absent.
    try {
        CreateTraitTables(DBMain, true);
    } catch (const std::exception&) {
        return;
    }
    // Both answers are held in memory before the first insert, so no transaction stays open while
    // the server is being read, and a failure of the second download leaves both tables empty.
    std::vector<companion::TAnswerRow> traits, descriptions;
    try {
        if (!FMainWindow.ConnectedToInternet()) throw std::runtime_error(OfflineMessage.toStdString());
        TModHttpResponse http;
        traits = FetchCatalogue(http, QStringLiteral("traits"));
        descriptions = FetchCatalogue(http, QStringLiteral("trait_descriptions"));
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QStringLiteral("Error while loading traits") +
                                      QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return;
    }
    try {
        BeginTransaction();
        // Values go in by column order, so this must match the CREATE TABLE in CreateTraitTables:
        // ID, FieldName, Description.
        auto st = DBMain.Prepare(QStringLiteral("INSERT INTO Traits VALUES (?, ?, ?)"));
        for (const auto& row : traits) {
            st->Bind_Int(1, row.Int(QStringLiteral("id")));
            st->Bind_Str(2, row.Text(QStringLiteral("field")));
            st->Bind_Str(3, row.Text(QStringLiteral("description")));
            st->StepAndReset();
        }
        // Releases the statement before the commit. After an exception it is destroyed on leaving
        // the try block, so it is gone before the rollback as well.
        st.reset();
        CommitTransaction();
    } catch (const std::exception& e) {
        TryExecute(QStringLiteral("ROLLBACK"));
        GeneralFunctions::ShowWarning(QStringLiteral("Error while loading traits") +
                                      QLatin1Char('\n') + QString::fromUtf8(e.what()));
        // Stops here so that no descriptions are stored for traits that were rolled back.
        return;
    }
    try {
        // A second transaction: if the descriptions fail, the traits committed above remain and
        // TraitDescriptions stays empty.
        BeginTransaction();
        auto st = DBMain.Prepare(QStringLiteral("INSERT INTO TraitDescriptions VALUES (?, ?, ?, ?, ?)"));
        for (const auto& row : descriptions) {
            st->Bind_Int(1, row.Int(QStringLiteral("id")));
            // Links the description to the ID column of Traits; neither table declares a key, so
            // the database itself does not check the link.
            st->Bind_Int(2, row.Int(QStringLiteral("traitid")));
            st->Bind_Int(3, row.Int(QStringLiteral("value")));
            st->Bind_Str(4, row.Text(QStringLiteral("description")));
            st->Bind_Str(5, row.Text(QStringLiteral("descriptionenglish")));
            st->StepAndReset();
        }
        st.reset();
        CommitTransaction();
    } catch (const std::exception& e) {
        TryExecute(QStringLiteral("ROLLBACK"));
        GeneralFunctions::ShowWarning(QStringLiteral("Error while loading trait descriptions") +
                                      QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
}
