/*
 * Writes one dataset's plot observations as a single XML document with the root element envelop,
 * followed by the cover codes, lookup tables, species list and field dictionary that explain the
 * values in them. WriteEnvelope builds a TWriter and calls Run, which writes the sections in file
 * order and commits at the end. The profile has to be read first, because the header values, the
 * lookup tables and the dictionary are all chosen by it. Within the observations, query rows are
 * gathered into one pending record, which is written out when the next observation begins or the
 * rows end. CheckXml stands apart and tests whether a finished file is well-formed.
 */
#include "ReridureSdEnvelope.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "export/XmlTextFile.h"
#include "platform/sqlite/JulianDay.h"

namespace reriduresd {

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
using xmltext::Real;

// ScientificParts and VernacularParts return text that has already been through here, so their
// results go into attributes as they are; a second pass would turn "&amp;" into "&amp;amp;".
QString EnvelopeEsc(const QString& text)
{
    return GeneralFunctions::XmlEscape(text);
}

// The entries are lower case and the comparison is case-sensitive, so names taken from the profile
// are lowered before they are looked up. Longitude, latitude, x_coord and y_coord are left out as
// ordinary fields because Location writes them from the plot's bounds and WriteDictionary declares
// them itself.
const QStringList ExcludedNames = {"reference", "blok",      "utm",      "table_nr", "nr_in_tab",
                                   "longitude", "latitude", "x_coord", "y_coord"};

// Header query columns used here (the query is shared with the standard XML package).
enum {
    // The numbers are zero-based positions in the select list of XML_HEADER_DATA. A column
    // inserted in that query shifts the later ones, and these values have to move with it.
    hPlotObs = 0,
    hFieldID = 1,
    hName = 2,
    hText = 6,
    hInteger = 7,
    hReal = 8,
    hXmin = 15,
    hYmin = 16,
    hXmax = 17,
    hYmax = 18,
    hLookupDataID = 20,
    hGuid = 22,
    hDataType = 26
};

// A copy of one profile row. Keeping the rows in memory lets the required-field check, the lookup
// tables and both passes of the dictionary walk the same fields in the same order without querying
// again.
struct TProfileField {
    int ID = 0;
    QString Name;  // as stored
    QString Description;
    int DataType = 0;
    int Width = 0;
    // Derived from LookupTableID being above 0; a null table id is read as 0 and so means no
    // lookup.
    bool Lookup = false;
    int LookupTableID = 0;
    bool Mandatory = false;
    bool ReadOnly = false;
};

// A negative count gives an empty string, so an odd width cannot ask for a negative length;
// Repeat('9', 3) gives "999".
QString Repeat(char c, int n)
{
    return QString(std::max(0, n), QLatin1Char(c));
}

// Serves one run. It holds references to the database, options and feedback, so these have to
// outlive it; WriteEnvelope meets this by keeping the writer as a local variable.
class TWriter {
public:
    TWriter(TmodDb& db, const TOptions& options, const TFeedback& feedback)
        : FDb(db), FOptions(options), FFeedback(feedback), FDutch(db.IsDutchDb()),
          FOut(options.FileName)
    {
    }

    // The order of the calls is the order of the elements in the file. WriteEnvelopeHeader leaves
    // envelop and releves open: WriteReleves closes the second, this method the first. Commit
    // comes last, so an exception in any section passes it by.
    void Run()
    {
        ReadProfile();
        Status(QStringLiteral("Exporting plot observations..."));
        WriteEnvelopeHeader();
        WriteReleves();
        Status(QStringLiteral("Exporting lcover codes tables..."));
        WriteCoverScaleData();
        Status(QStringLiteral("Exporting lookup tables..."));
        WriteLookupTables();
        Status(QStringLiteral("Exporting species list.."));
        WriteSpeciesList();
        Status(QStringLiteral("Finalising export..."));
        WriteDictionary();
        FOut.Line(0, QStringLiteral("</envelop>"));
        FOut.Commit();
    }

private:
    // The callback is optional. The test is needed because calling an empty std::function throws.
    void Status(const QString& text)
    {
        if (FFeedback.Status) FFeedback.Status(text);
    }

    // Returns the name unchanged or throws. Field names become attribute and element names, where
    // escaping is no help: a name with a blank in it, for example, would break the document.
    static QString Name(const QString& name)
    {
        if (!xmltext::IsXmlName(name))
            throw std::runtime_error(
                QStringLiteral("The field name \"%1\" is not a valid XML name.")
                    .arg(name)
                    .toStdString());
        return name;
    }

    // The fields the profile shows, in profile order.
    void ReadProfile()
    {
        // The row id as second sort key keeps the order stable when two fields share the same
        // "Order" value. That order also decides the position numbers in the dictionary.
        Statement st = FDb.DBMain.Prepare(QStringLiteral(
            "SELECT Fields.ID, Fields.FieldName, Fields.Description, Fields.DataTypeID, "
            "Fields.Width, Fields.LookupTableID, ProfileData.Mandatory, ProfileData.ReadOnly "
            "FROM ProfileData INNER JOIN Fields ON Fields.ID = ProfileData.FieldID "
            "WHERE ProfileData.ProfileID = ? AND ProfileData.\"Show\" = 1 "
            "ORDER BY ProfileData.\"Order\", ProfileData.ID"));
        st->Bind_Int(1, FOptions.ProfileID);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            TProfileField f;
            f.ID = st->Column_Int(0);
            f.Name = st->Column_Str(1);
            f.Description = st->Column_Str(2);
            f.DataType = st->Column_Int(3);
            f.Width = st->Column_Int(4);
            f.LookupTableID = st->Column_IsNull(5) ? 0 : st->Column_Int(5);
            f.Lookup = f.LookupTableID > 0;
            f.Mandatory = st->Column_Int(6) == 1;
            f.ReadOnly = st->Column_Int(7) == 1;
            // FShown answers by id whether a header value belongs to the profile, while FProfile
            // keeps the order and the details.
            FShown.insert(f.ID);
            FProfile.push_back(f);
        }
    }

    // Besides writing the opening tags it sets FDatasetName, which WriteReleves repeats on each
    // releve element, so it has to run before that method.
    void WriteEnvelopeHeader()
    {
        // A valid Today in the options fixes the creation date; otherwise the system date is used.
        const QDate today = FOptions.Today.isValid() ? FOptions.Today : QDate::currentDate();
        FDatasetName = FDb.GetDatasetName(FOptions.DatasetID);
        const QString version =
            FOptions.FileVersion + QStringLiteral(" (") +
            (FDutch ? QStringLiteral("Dutch") : QStringLiteral("International")) +
            QStringLiteral(" version)");
        FOut.Line(0, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        FOut.Line(0, QStringLiteral("<envelop>"));
        // All values go into one arg call, which fills the placeholders in a single pass. With
        // chained calls, a "%2" inside a user or dataset name would be taken for a placeholder.
        FOut.Line(1, QStringLiteral("<releves username=\"%1\" reridureversion=\"%2\" "
                                    "dictionary=\"default\" specieslist=\"%3\" description=\"\" "
                                    "creationdate=\"%4\" database=\"%5\">")
                         .arg(EnvelopeEsc(GeneralFunctions::GetWindowsUserName().toLower()), EnvelopeEsc(version),
                              EnvelopeEsc(FDb.GetTaxonomyName(FOptions.TaxonListID)),
                              today.toString(QStringLiteral("dd/MM/yyyy")),
                              EnvelopeEsc(FOptions.Database + QLatin1Char('$') + FDatasetName)));
    }

    // Throws unless the profile shows every required field. Names are compared as stored, in upper
    // case. The message lists the whole required set, not just the missing fields, so the user
    // sees what the profile has to contain.
    void CheckRequiredFields()
    {
        QStringList required{QStringLiteral("RELEVE_NR"), QStringLiteral("COVERSCALE")};
        if (FDutch) required << QStringLiteral("X_COORD") << QStringLiteral("Y_COORD");
        QSet<QString> shown;
        for (const TProfileField& f : FProfile) shown.insert(f.Name);
        bool all = true;
        for (const QString& name : required) all = all && shown.contains(name);
        if (all) return;
        QString message = QStringLiteral("For ReridureSD the fields");
        Statement st = FDb.DBMain.Prepare(
            QStringLiteral("SELECT Description FROM Fields WHERE FieldName = ? ORDER BY ID"));
        for (const QString& name : required) {
            st->Reset();
            st->Bind_Str(1, name);
            // The description with the lowest field id is shown; a field without a catalogue row
            // appears under its bare name.
            message += QLatin1Char('\n') +
                       (st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : name);
        }
        message += QStringLiteral("\nneed to be present in the profile");
        throw std::runtime_error(message.toStdString());
    }

    // The header query yields one row per field value, so an observation spans several rows. A
    // change of id marks the start of the next one, which requires the rows of one observation to
    // be adjacent and its releve_nr row to come first.
    void WriteReleves()
    {
        CheckRequiredFields();
        {
            // Counts the undeleted observations of the dataset whose ids are in
            // mem._plotobservations. With none, releves is closed at once and the method returns
            // before it looks up REMARKS or prepares the larger queries.
            Statement st = FDb.DBMain.Prepare(QStringLiteral(
                "SELECT COUNT(PlotObservations.ID) FROM PlotObservations INNER JOIN "
                "mem._plotobservations ON mem._plotobservations.id = PlotObservations.ID INNER "
                "JOIN Plots ON PlotObservations.PlotID = Plots.ID WHERE Plots.DatasetID = ? AND "
                "PlotObservations.Deleted ISNULL"));
            st->Bind_Int(1, FOptions.DatasetID);
            st->Step();
            if (st->Column_Int64(0) == 0) {
                FOut.Line(1, QStringLiteral("</releves>"));
                return;
            }
        }
        // The id serves as an upper bound in AddHeaderValue: a field called "date" is formatted as
        // a date only if its id is lower than this one. A missing or out-of-range id therefore
        // stops the export here.
        FRemarksID = FDb.GetFieldID(QStringLiteral("REMARKS"), 0);
        if (FRemarksID < 0 || FRemarksID > 255)
            throw std::runtime_error(
                "The field REMARKS is missing from the field catalogue or has an id above 255.");
        // Prepared once and then reset and bound again by CloseReleve for each observation.
        FSpecies = FDb.DBMain.Prepare(GeneralFunctions::ResourceText("XML_SPECIES_DATA"));
        Statement st = FDb.DBMain.Prepare(GeneralFunctions::ResourceText("XML_HEADER_DATA"));
        st->Bind_Int(1, FOptions.DatasetID);
        bool open = false;
        qint64 plotObs = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 id = st->Column_Int64(hPlotObs);
            // The open flag marks the first row, so the starting value 0 of plotObs need not be an
            // id that cannot occur.
            if (!open || id != plotObs) {
                if (st->Column_Str(hName) != QLatin1String("releve_nr"))
                    throw std::runtime_error(
                        QStringLiteral("RELEVE_NR is missing in plot observation %1")
                            .arg(id)
                            .toStdString());
                // The previous observation has to be written before the lines below overwrite
                // FGuid, FRecord and FNames, and before Location replaces FLocation, since
                // CloseReleve reads the pending state from these members.
                if (open) CloseReleve(plotObs);
                open = true;
                plotObs = id;
                FGuid = st->Column_Str(hGuid);
                FOut.Line(2, QStringLiteral("<releve database=\"%1\">").arg(EnvelopeEsc(FDatasetName)));
                FOut.Line(3, QStringLiteral("<header>"));
                FRecord = QStringLiteral("<record plotobsid=\"%1\"").arg(id);
                FNames.clear();
            }
            // Runs for every row and replaces the earlier result, so the record gets the location
            // of the observation's last row.
            Location(*st);
            AddHeaderValue(*st);
        }
        // No further row announces the end of the last observation, so it is closed here.
        if (open) CloseReleve(plotObs);
        FOut.Line(1, QStringLiteral("</releves>"));
    }

    // Reduces the plot's bounding box to its midpoint: bounds of 5.0 and 5.2 give 5.1. If any of
    // the four bounds is null, FLocation stays empty and the record carries no coordinate
    // attributes at all.
    void Location(const TDISQLite3Statement& st)
    {
        FLocation.clear();
        if (st.Column_IsNull(hXmin) || st.Column_IsNull(hXmax) || st.Column_IsNull(hYmin) ||
            st.Column_IsNull(hYmax))
            return;
        const double x = (st.Column_Double(hXmin) + st.Column_Double(hXmax)) / 2.0;
        const double y = (st.Column_Double(hYmin) + st.Column_Double(hYmax)) / 2.0;
        // Outside Dutch databases the midpoint itself is taken as longitude and latitude. For
        // Dutch ones it is first written as x_coord and y_coord without decimals, and the
        // unrounded values are then converted.
        double lon = x, lat = y;
        if (FDutch) {
            FLocation = QString::asprintf(" x_coord=\"%.0f\" y_coord=\"%.0f\"", x, y);
            CoordinateConversion::ToWGS84(28992, x, y, lon, lat);
        }
        FLocation += QString::asprintf(" longitude=\"%.5f\" latitude=\"%.5f\"", lon, lat);
    }

    // Appends one attribute to the pending record. The first filled column decides the value, in
    // the order text, integer, real, lookup id; if none is filled, the attribute is still written,
    // with an empty value.
    void AddHeaderValue(const TDISQLite3Statement& st)
    {
        // A row without a field id carries no header value, so there is nothing to add.
        if (st.Column_IsNull(hFieldID)) return;
        const int fieldID = st.Column_Int(hFieldID);
        const QString name = st.Column_Str(hName);
        if (!FShown.contains(fieldID) || ExcludedNames.contains(name)) return;
        // One attribute of a name: a second one would make the record unreadable.
        if (FNames.contains(name)) return;
        QString value;
        if (!st.Column_IsNull(hText))
            value = EnvelopeEsc(st.Column_Str(hText));
        else if (!st.Column_IsNull(hInteger))
            value = st.Column_Str(hInteger);
        else if (!st.Column_IsNull(hReal))
            value = Real(st.Column_Double(hReal));
        else if (!st.Column_IsNull(hLookupDataID) && st.Column_Int64(hLookupDataID) > 0)
            value = st.Column_Str(hLookupDataID);
        // Applied after the value is chosen, so a boolean field with no stored value becomes
        // "false" and not an empty attribute.
        if (st.Column_Int(hDataType) == dtBoolean) {
            value = BooleanText(value);
        } else if (fieldID < FRemarksID && name == QLatin1String("date")) {
            // For dates the real column goes before the integer one, the reverse of the order
            // above. The number is a Julian day: 2451545.0, noon on 1 January 2000, becomes
            // "2000/01/01".
            const int column = st.Column_IsNull(hReal) ? hInteger : hReal;
            // Cleared first, so that a null, infinite or otherwise unusable day number leaves an
            // empty attribute instead of the raw number.
            value.clear();
            if (!st.Column_IsNull(column) && std::isfinite(st.Column_Double(column))) {
                const QDate date = QDateFromDateTime(JulianDayToDate(st.Column_Double(column)));
                if (date.isValid()) value = date.toString(QStringLiteral("yyyy/MM/dd"));
            }
        }
        FRecord += QStringLiteral(" %1=\"%2\"").arg(Name(name), value);
        FNames.insert(name);
    }

    // Writes the pending record and the species of that observation. The species element is
    // written even when only header data is wanted, so the structure stays the same with or
    // without records in it.
    void CloseReleve(qint64 plotObs)
    {
        // The arg call applies to the last literal alone, not to the joined string, so a percent
        // sign in a header value collected in FRecord is left untouched.
        FOut.Line(4, FRecord + FLocation + QStringLiteral(" __guid__=\"%1\" />").arg(EnvelopeEsc(FGuid)));
        FOut.Line(3, QStringLiteral("</header>"));
        FOut.Line(3, QStringLiteral("<species>"));
        if (!FOptions.OnlyHeaderData) {
            // SQLite refuses new bindings on a statement that is still being stepped, so the reset
            // has to come before the bind.
            FSpecies->Reset();
            FSpecies->Bind_Int64(1, plotObs);
            qint64 last = -1;
            while (FSpecies->Step() == TDISQLite3Statement::StepRow) {
                // One line per species record, however many data values it has.
                const qint64 record = FSpecies->Column_Int64(18);
                if (record == last) continue;
                // Each row is compared just with the one before it, which relies on the query
                // delivering the rows of one species record next to each other.
                last = record;
                FOut.Line(4, QStringLiteral("<record species_nr=\"%1\" cover=\"%2\" layer=\"%3\"/>")
                                 .arg(QString::number(FSpecies->Column_Int64(17)),
                                      EnvelopeEsc(FSpecies->Column_Str(7)),
                                      QString::number(FSpecies->Column_Int64(6))));
            }
        }
        FOut.Line(3, QStringLiteral("</species>"));
        FOut.Line(2, QStringLiteral("</releve>"));
    }

    // Lists the codes of each cover scale with their mean, minimum and maximum percentage. Stored
    // scales come from CoverCodes; the percentage scale is recognised by its description and its
    // codes are computed.
    void WriteCoverScaleData()
    {
        FOut.Line(1, QStringLiteral("<coverscaledata>"));
        const int table = FDutch ? 1 : 2;  // the lookup table of the cover scales
        // Stays -1 when no percentage scale is found, which switches off the generated codes
        // below.
        qint64 percentage = -1;
        {
            Statement st = FDb.DBMain.Prepare(QStringLiteral(
                "SELECT ID, Description1 FROM LookupData WHERE LookupTableID = ? ORDER BY ID"));
            st->Bind_Int(1, table);
            // The loop runs to the end, so if several descriptions match, the one with the highest
            // id is taken.
            while (st->Step() == TDISQLite3Statement::StepRow) {
                const QString d = st->Column_Str(1);
                if (d.startsWith(QLatin1String("Procentueel"), Qt::CaseInsensitive) ||
                    d.startsWith(QLatin1String("Percentage"), Qt::CaseInsensitive))
                    percentage = st->Column_Int64(0);
            }
        }
        // The percentage scale is left out here, since any codes stored for it would otherwise
        // appear a second time beside the generated ones.
        Statement st = FDb.DBMain.Prepare(QStringLiteral(
            "SELECT LookupData.ID, CoverCodes.Code, CoverCodes.Percentage_mean, "
            "CoverCodes.Percentage_min, CoverCodes.Percentage_max FROM LookupData INNER JOIN "
            "CoverCodes ON CoverCodes.LookupDataID = LookupData.ID WHERE LookupData.LookupTableID "
            "= ? AND LookupData.ID <> ? ORDER BY LookupData.ID, CoverCodes.ID"));
        st->Bind_Int(1, table);
        st->Bind_Int64(2, percentage);
        while (st->Step() == TDISQLite3Statement::StepRow)
            FOut.Line(2, QStringLiteral("<record methodid=\"%1\" covercode=\"%2\" perc=\"%3\" "
                                        "min=\"%4\" max=\"%5\"/>")
                             .arg(QString::number(st->Column_Int64(0)),
                                  EnvelopeEsc(st->Column_Str(1)),
                                  QString::asprintf("%.2f", st->Column_Double(2)),
                                  QString::asprintf("%.2f", st->Column_Double(3)),
                                  QString::asprintf("%.2f", st->Column_Double(4))));
        // The percentage scale's codes are generated; without such a scale there are none.
        if (percentage >= 0) {
            // The code and its number are passed separately because they are written differently:
            // code "0.1" goes with the value "0.10". Mean, minimum and maximum are the same.
            auto fraction = [&](const QString& code, double v) {
                const QString t = QString::asprintf("%.2f", v);
                FOut.Line(2, QStringLiteral("<record methodid=\"%1\" covercode=\"%2\" perc=\"%3\" "
                                            "min=\"%3\" max=\"%3\"/>")
                                 .arg(QString::number(percentage), code, t));
            };
            // Together with the loops below this gives 111 codes: 0.01 and 0.05, nine tenths from
            // 0.1 to 0.9, and the whole numbers from 1 to 100.
            fraction(QStringLiteral("0.01"), 0.01);
            fraction(QStringLiteral("0.05"), 0.05);
            for (int i = 1; i <= 9; ++i) fraction(QStringLiteral("0.%1").arg(i), i / 10.0);
            for (int i = 1; i <= 100; ++i)
                FOut.Line(2, QStringLiteral("<record methodid=\"%1\" covercode=\"%2\" perc=\"%2\" "
                                            "min=\"%2\" max=\"%2\"/>")
                                 .arg(percentage)
                                 .arg(i));
        }
        FOut.Line(1, QStringLiteral("</coverscaledata>"));
    }

    // Writes one element per lookup field of the profile, named after the field and holding the
    // ids and descriptions that the header records refer to. Two fields that share a lookup table
    // each get their own copy.
    void WriteLookupTables()
    {
        FOut.Line(1, QStringLiteral("<lookup_tables>"));
        Statement values = FDb.DBMain.Prepare(QStringLiteral(
            "SELECT ID, Description1 FROM LookupData WHERE LookupTableID = ? ORDER BY ID"));
        for (const TProfileField& f : FProfile) {
            const QString name = f.Name.toLower();
            if (!f.Lookup || ExcludedNames.contains(name)) continue;
            // Called for its check alone: it throws before an invalid name can become an element.
            Name(name);
            FOut.Line(2, QStringLiteral("<%1>").arg(name));
            values->Reset();
            values->Bind_Int(1, f.LookupTableID);
            while (values->Step() == TDISQLite3Statement::StepRow)
                FOut.Line(3, QStringLiteral("<record id=\"%1\" desc=\"%2\"/>")
                                 .arg(QString::number(values->Column_Int64(0)),
                                      EnvelopeEsc(values->Column_Str(1))));
            FOut.Line(2, QStringLiteral("</%1>").arg(name));
        }
        // The vegetation layers do not depend on the profile. They explain the layer numbers in
        // the species records.
        FOut.Line(2, QStringLiteral("<layer>"));
        Statement layers =
            FDb.DBMain.Prepare(QStringLiteral("SELECT ID, Name FROM VegetationLayers ORDER BY ID"));
        while (layers->Step() == TDISQLite3Statement::StepRow)
            FOut.Line(3, QStringLiteral("<record id=\"%1\" desc=\"%2\"/>")
                             .arg(QString::number(layers->Column_Int64(0)),
                                  EnvelopeEsc(layers->Column_Str(1))));
        FOut.Line(2, QStringLiteral("</layer>"));
        FOut.Stored(GeneralFunctions::ResourceText(FDutch
                                                       ? QStringLiteral("XML_OTHER_LOOKUP_TABLES_NL")
                                                       : QStringLiteral("XML_OTHER_LOOKUP_TABLES_INT")));
        FOut.Line(1, QStringLiteral("</lookup_tables>"));
    }

    // A taxon can give two records with the same species_nr, one for its scientific and one for
    // its vernacular name.
    void WriteSpeciesList()
    {
        FOut.Line(1, QStringLiteral("<specieslist>"));
        // A null IsSynonym counts as not a synonym, so such taxa stay in the list when synonyms
        // are left out.
        Statement st = FDb.DBMain.Prepare(
            QStringLiteral("SELECT ID, ScientificName, VernacularName, TaxonGroupID FROM Taxa "
                           "WHERE TaxonListID = ? AND ID > 0") +
            (FOptions.IncludeSynonyms ? QString() : QStringLiteral(" AND IFNULL(IsSynonym, 0) = 0")) +
            QStringLiteral(" ORDER BY ScientificName, ID"));
        st->Bind_Int(1, FOptions.TaxonListID);
        // Expects both name parts to be escaped already, as the two splitting functions return
        // them.
        auto record = [&](qint64 id, const std::pair<QString, QString>& parts, qint64 group) {
            FOut.Line(2, QStringLiteral("<record species_nr=\"%1\" genus=\"%2\" species=\"%3\" "
                                        "group_nr=\"%4\"/>")
                             .arg(QString::number(id), parts.first, parts.second,
                                  QString::number(group)));
        };
        // Trimming matters for the split that follows: a leading blank would be found as the first
        // one and give an empty first part. Double quotes become apostrophes before the escaping.
        auto clean = [](QString name) {
            name = name.trimmed();
            name.replace(QLatin1Char('"'), QLatin1Char('\''));
            return name;
        };
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 id = st->Column_Int64(0);
            const qint64 group = st->Column_Int64(3);
            // Each of the two tests rules out the opposite choice, so any value of Taxa other than
            // taVernacular and taScientific writes both names. An empty vernacular name gives no
            // record.
            if (FOptions.Taxa != taVernacular)
                record(id, ScientificParts(clean(st->Column_Str(1))), group);
            const QString vernacular = clean(st->Column_Str(2));
            if (FOptions.Taxa != taScientific && !vernacular.isEmpty())
                record(id, VernacularParts(vernacular), group);
        }
        FOut.Line(1, QStringLiteral("</specieslist>"));
    }

    // Describes each exported field by type, length, input picture and flags, then adds the fields
    // that do not come from the profile, and finally the structure of the lookup tables.
    void WriteDictionary()
    {
        FOut.Line(1, QStringLiteral("<dictionary>"));
        FOut.Line(2, QStringLiteral("<header>"));
        int position = 0;
        auto tf = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        for (const TProfileField& f : FProfile) {
            // REMARKS is skipped before the counter moves, because it is declared with the fixed
            // fields further down.
            if (f.Name.compare(QLatin1String("REMARKS"), Qt::CaseInsensitive) == 0) continue;
            // Counted before the exclusion test, so an excluded field leaves a gap: if the second
            // of three fields is excluded, the others get positions 1 and 3.
            ++position;
            const QString name = f.Name.toLower();
            if (ExcludedNames.contains(name)) continue;
            const bool number = f.DataType == dtInteger || f.DataType == dtReal;
            QString type;
            switch (f.DataType) {
            case dtText: type = QStringLiteral("nvarchar"); break;
            case dtInteger: type = QStringLiteral("int"); break;
            case dtReal: type = QStringLiteral("float"); break;
            case dtDate: type = QStringLiteral("datetime"); break;
            case dtBoolean: type = QStringLiteral("bit"); break;
            default: break;
            }
            // A lookup field is declared as text of length 6 whatever its data type, in line with
            // the id column declared for the lookup tables below. Its picture still follows the
            // data type.
            if (f.Lookup) type = QStringLiteral("nvarchar");
            const QString picture = number                  ? Repeat('9', f.Width)
                                    : f.DataType == dtDate    ? QStringLiteral("9999/99/99")
                                    : f.DataType == dtBoolean ? QStringLiteral("!")
                                                              : Repeat('X', f.Width);
            FOut.Line(3, QStringLiteral("<record name=\"%1\" type=\"%2\" length=\"%3\" "
                                        "editpicture=\"%4\" min=\"%5\" max=\"%6\" partof=\"\" "
                                        "desc=\"%7\" lookup=\"%8\" required=\"%9\" readonly=\"%10\" "
                                        "visible=\"true\" position=\"%11\"/>")
                             .arg(EnvelopeEsc(name), type,
                                  QString::number(f.Lookup ? 6 : f.Width), picture,
                                  number ? QStringLiteral("-1") : QString(),
                                  number ? QStringLiteral("999999") : QString(),
                                  EnvelopeEsc(f.Description), tf(f.Lookup), tf(f.Mandatory),
                                  tf(f.ReadOnly), QString::number(position)));
        }
        // The fixed fields continue the numbering: with 12 positions used, x_coord gets 13 and
        // remarks 18. The __guid__ record stands outside the count with its own number.
        const int n = position;
        FOut.Line(3, QStringLiteral("<record name=\"__guid__\" type=\"nvarchar\" length=\"36\" "
                                    "editpicture=\"\" min=\"\" max=\"\" partof=\"\" desc=\"__guid__\" "
                                    "lookup=\"false\" required=\"false\" readonly=\"true\" "
                                    "visible=\"false\" position=\"999\"/>"));
        const char* fixed[] = {
            "<record name=\"x_coord\" type=\"float\" length=\"11\" editpicture=\"99999999.99\" "
            "min=\"-1\" max=\"9999999\" partof=\"\" desc=\"X-coordinate\" lookup=\"false\" "
            "required=\"false\" readonly=\"true\" visible=\"false\" position=\"%1\"/>",
            "<record name=\"y_coord\" type=\"float\" length=\"14\" editpicture=\"9999.999999999\" "
            "min=\"-1\" max=\"9999999\" partof=\"\" desc=\"Y-coordinate\" lookup=\"false\" "
            "required=\"false\" readonly=\"true\" visible=\"false\" position=\"%1\"/>",
            "<record name=\"longitude\" type=\"float\" length=\"14\" "
            "editpicture=\"9999.999999999\" min=\"-180\" max=\"180\" partof=\"\" "
            "desc=\"Longitude\" lookup=\"false\" required=\"false\" readonly=\"false\" "
            "visible=\"true\" position=\"%1\"/>",
            "<record name=\"latitude\" type=\"float\" length=\"14\" "
            "editpicture=\"9999.999999999\" min=\"-90\" max=\"90\" partof=\"\" desc=\"Latitude\" "
            "lookup=\"false\" required=\"false\" readonly=\"false\" visible=\"true\" "
            "position=\"%1\"/>",
            "<record name=\"plotobsid\" type=\"int\" length=\"7\" editpicture=\"9999999\" "
            "min=\"1\" max=\"9999999\" partof=\"\" desc=\"Plot observation ID\" lookup=\"false\" "
            "required=\"true\" readonly=\"true\" visible=\"true\" position=\"%1\"/>",
            "<record name=\"remarks\" type=\"ntext\" length=\"500\" editpicture=\"S56\" min=\"\" "
            "max=\"\" partof=\"\" desc=\"Remarks\" lookup=\"false\" required=\"false\" "
            "readonly=\"false\" visible=\"true\" position=\"%1\"/>"};
        // The bound has to equal the number of entries in the array above. Each entry holds a
        // single placeholder, its position.
        for (int i = 0; i < 6; ++i)
            FOut.Line(3, QString::fromLatin1(fixed[i]).arg(n + i + 1));
        FOut.Line(2, QStringLiteral("</header>"));
        // Declares the two columns, id and desc, that the records in WriteLookupTables carry.
        for (const TProfileField& f : FProfile) {
            if (!f.Lookup) continue;
            const QString name = Name(f.Name.toLower());
            FOut.Line(2, QStringLiteral("<%1>").arg(name));
            FOut.Line(3, QStringLiteral("<record name=\"id\" type=\"nvarchar\" length=\"6\"/>"));
            FOut.Line(3, QStringLiteral("<record name=\"desc\" type=\"nvarchar\" length=\"255\"/>"));
            FOut.Line(2, QStringLiteral("</%1>").arg(name));
        }
        FOut.Stored(GeneralFunctions::ResourceText(QStringLiteral("XML_DICTIONARY_ADDITIONAL")));
        FOut.Line(1, QStringLiteral("</dictionary>"));
    }

    TmodDb& FDb;
    const TOptions& FOptions;
    const TFeedback& FFeedback;
    const bool FDutch;
    TXmlTextFile FOut;
    std::vector<TProfileField> FProfile;
    QSet<int> FShown;
    QString FDatasetName;
    // Set by WriteReleves once there are observations to write; AddHeaderValue depends on it.
    int FRemarksID = -1;
    Statement FSpecies;
    QString FGuid;
    // The start tag of the current observation's record, still without its end; CloseReleve adds
    // the location, the guid and the closing slash.
    QString FRecord;
    QString FLocation;
    // Attribute names already in FRecord; emptied whenever a new observation starts.
    QSet<QString> FNames;
};

}  // namespace

// Whatever is not in the list of negatives counts as true: " nee " gives "false", while "1", "J"
// or an unexpected word gives "true". Blanks around the value and its case do not matter.
QString BooleanText(const QString& value)
{
    static const QStringList no = {"", "N", "NO", "NEE", "0", "FALSE"};
    return no.contains(value.trimmed().toUpper()) ? QStringLiteral("false") : QStringLiteral("true");
}

// Splits at the first blank, so "Quercus robur L." gives "Quercus" and "robur L.". A single word
// goes into the second part and leaves the genus empty.
std::pair<QString, QString> ScientificParts(const QString& name)
{
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0) return {QString(), EnvelopeEsc(name)};
    return {EnvelopeEsc(name.left(blank)), EnvelopeEsc(name.mid(blank + 1))};
}

// Puts the first word last, so that the record leads with the noun: "Common oak" gives "oak" and
// "Common". A name containing "(G)" keeps its order, and "Oak (G)" gives "Oak" and "(G)". A single
// word goes into the first part, unlike in ScientificParts.
std::pair<QString, QString> VernacularParts(const QString& name)
{
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0) return {EnvelopeEsc(name), QString()};
    if (name.contains(QLatin1String("(G)"), Qt::CaseInsensitive))
        return {EnvelopeEsc(name.left(blank)), EnvelopeEsc(name.mid(blank + 1))};
    return {EnvelopeEsc(name.mid(blank + 1)), EnvelopeEsc(name.left(blank))};
}

// Exceptions from the run, such as a required field missing from the profile, pass through to the
// caller.
void WriteEnvelope(TmodDb& db, const TOptions& options, const TFeedback& feedback)
{
    TWriter writer(db, options, feedback);
    writer.Run();
}

// Returns an empty string for a well-formed file, otherwise the reason, with line and column if
// parsing failed. It does not check whether the elements and attributes are the expected ones.
QString CheckXml(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    // The reader also reports its end after an error, so the loop stops at the first one and the
    // position in the message is the place where parsing broke off.
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) reader.readNext();
    if (!reader.hasError()) return {};
    return QStringLiteral("%1 (line %2, column %3)")
        .arg(reader.errorString(), QString::number(reader.lineNumber()),
             QString::number(reader.columnNumber()));
}

}  // namespace reriduresd
