/*
 * Streams one XML package: the plot observations with their header values and species, then the
 * lookup records and species list that go with them, then a stored template for the Dutch or the
 * international database. TWriter does the work, either in UTF-8 or in a named character set,
 * where it writes fewer attributes and refuses repeated relevé numbers. The header query delivers
 * one field per row; rows are gathered into one standard record plus a list of user-defined
 * records and written when the plot observation changes. While plots are written, the cover
 * scales, lookup values and species numbers they use collect in shared sets. The lookup section
 * reads those sets, so it has to come after the plots.
 */
#include "StandardXml.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <vector>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "export/XmlTextFile.h"
#include "platform/sqlite/JulianDay.h"

namespace standardxml {

// Labels repeat (there are three "Baltic" entries), so the encoding name is what tells two entries
// apart. The names are in the form an XML declaration takes.
const TCharacterSet CharacterSets[21] = {
    {"ISO-8859-1", "Western"},        {"ISO-8859-2", "Central European"},
    {"ISO-8859-3", "South European"}, {"ISO-8859-4", "Baltic"},
    {"ISO-8859-5", "Cyrillic"},       {"ISO-8859-7", "Greek"},
    {"ISO-8859-9", "Turkish"},        {"ISO-8859-10", "Nordic"},
    {"ISO-8859-13", "Baltic"},        {"ISO-8859-14", "Celtic"},
    {"ISO-8859-15", "Western"},       {"ISO-8859-16", "Romanian"},
    {"Windows-1250", "Central Europe"}, {"Windows-1251", "Cyrillic"},
    {"Windows-1252", "Latin 1"},      {"Windows-1253", "Greek"},
    {"Windows-1254", "Turkish"},      {"Windows-1255", "Hebrew"},
    {"Windows-1256", "Arabic"},       {"Windows-1257", "Baltic"},
    {"Windows-1258", "Vietnam"}};

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
using GeneralFunctions::XmlEscape;
using xmltext::Real;

// Escaped for an attribute value or element text; line breaks and tabs as character
// references, which a reader returns as they are (written raw, a reader would turn them into
// blanks).
QString Esc(const QString& text)
{
    // XmlEscape has to run first: done after the replacements, it would escape their ampersands
    // and turn "&#10;" into "&amp;#10;", which a reader returns as literal text instead of a line
    // break.
    QString s = XmlEscape(text);
    s.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    s.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    s.replace(QLatin1Char('\t'), QStringLiteral("&#9;"));
    return s;
}

// The name of a data type in the field definitions of the package.
QString DataTypeName(int dataType)
{
    // A number that is none of these gives an empty name, and the attribute is then written empty
    // rather than left out. Callers keep a missing data type away from here.
    switch (dataType) {
        case dtText: return QStringLiteral("text");
        case dtInteger: return QStringLiteral("integer");
        case dtReal: return QStringLiteral("real");
        case dtDate: return QStringLiteral("date");
        case dtBoolean: return QStringLiteral("boolean");
        case dtNumeric: return QStringLiteral("numeric");
    }
    return QString();
}

// The value must already be escaped. Both texts go in by one call, so a "%2" inside the name is
// not taken for the place of the value.
QString Attr(const QString& name, const QString& value)
{
    return QStringLiteral(" %1=\"%2\"").arg(name, value);
}

// Header query columns.
enum {
    // The values count from zero and are column positions in the result of XML_HEADER_DATA, so
    // this order has to follow the select list of that query. Inserting a column in one place
    // alone shifts the meaning of those after it.
    hPlotObs,
    hFieldID,
    hName,
    hType,
    hWidth,
    hDecimals,
    hText,
    hInteger,
    hReal,
    hCode,
    hDesc1,
    hDesc2,
    hDesc3,
    hDesc4,
    hLookupFile,
    hXmin,
    hYmin,
    hXmax,
    hYmax,
    hUncertainty,
    hLookupDataID,
    hFieldDescription,
    hGuid,
    hWkt,
    hLookupTableID,
    hFieldID2,
    hDataType,
    hLookupTableName
};

// Species query columns.
enum {
    // Positions in the result of XML_SPECIES_DATA, tied to its select list in the same way as the
    // header columns above.
    sKS2,
    sKS2Valid,
    sName,
    sLetterCode,
    sSynonym,
    sAuthor,
    sLayer,
    sCover,
    sFieldID,
    sFieldName,
    sFieldType,
    sWidth,
    sDecimals,
    sText,
    sInteger,
    sReal,
    sScale,
    sTaxonID,
    sRecordID,
    sOriginalConcept,
    sFieldDescription,
    sDataType
};

// An invalid date gives an empty text.
QString DateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Turns a stored day number into text in the given format. NaN and infinity are turned away before
// the conversion, and a day that gives no valid date also ends as an empty text, so a bad number
// leaves an empty attribute and does not stop the export.
QString JulianText(double day, const QString& format)
{
    if (!std::isfinite(day)) return {};
    const QDate date = QDateFromDateTime(JulianDayToDate(day));
    return date.isValid() ? date.toString(format) : QString();
}

// The midpoint of two columns: 154000 and 156000 give 155000. A null bound counts as 0, so the
// result is a true centre only when both bounds are there; HasBox tests that.
double Centre(const TDISQLite3Statement& st, int low, int high)
{
    return ((st.Column_IsNull(low) ? 0.0 : st.Column_Double(low)) +
            (st.Column_IsNull(high) ? 0.0 : st.Column_Double(high))) /
           2.0;
}

// One missing bound is enough to have no box, because Centre would otherwise average the other
// bound with 0.
bool HasBox(const TDISQLite3Statement& st)
{
    return !st.Column_IsNull(hXmin) && !st.Column_IsNull(hXmax) && !st.Column_IsNull(hYmin) &&
           !st.Column_IsNull(hYmax);
}

// Writes one package and is used for one run: the sets of used codes and numbers are never
// cleared, so a second run would mix them. Options and feedback are held by reference and must
// outlive the object.
class TWriter {
public:
    // For UTF-8 the text file gets an empty character set, whatever options.CharacterSet holds;
    // WritePackageHeader makes the same choice for the declared encoding.
    TWriter(TmodDb& db, const TOptions& options, const TFeedback& feedback)
        : FDb(db), FOptions(options), FFeedback(feedback), FDutch(db.IsDutchDb()),
          FAnsi(!options.Utf8),
          FOut(options.FileName, options.Utf8 ? QString() : options.CharacterSet)
    {
    }

    void Run()
    {
        // The ID of REMARKS is the border between standard fields (up to and including it) and
        // user-defined ones. AddHeaderRow relies on it for each row, so the export stops before
        // any output when it is not found: with -1 as the border, no regular field would count as
        // standard.
        FRemarksID = FDb.GetFieldID(QStringLiteral("REMARKS"), 0);
        if (FRemarksID < 0 || FRemarksID > 255) throw std::runtime_error(RemarksFieldMessage.toStdString());
        WritePackageHeader();
        WritePlots();
        WriteLookupTables();
        FOut.Stored(GeneralFunctions::ResourceText(FDutch ? QStringLiteral("XML_TEMPLATE_NL")
                                                          : QStringLiteral("XML_TEMPLATE_INT")));
        FOut.Line(0, QStringLiteral("</Plot_package>"));
        // Commit comes after the closing tag, so an exception in any earlier step skips it.
        FOut.Commit();
    }

private:
    void Status(const QString& text)
    {
        // Calling an empty std::function throws std::bad_function_call, so a caller who wants no
        // messages may leave it unset; Progress is tested in the same way.
        if (FFeedback.Status) FFeedback.Status(text);
    }

    // An element or attribute name made of a field name; one that XML cannot hold is refused.
    QString Name(const QString& name)
    {
        // A character outside the chosen character set can be written as a reference in a value,
        // but XML allows no references in element and attribute names. A name therefore has to fit
        // the character set as it is, besides being a valid XML name.
        if (!xmltext::IsXmlName(name) || !FOut.CanHold(name))
            throw std::runtime_error(
                QStringLiteral("The field name \"%1\" is not a valid XML name.")
                    .arg(name)
                    .toStdString());
        return name;
    }

    void WritePackageHeader()
    {
        // A caller can fix the creation date by setting Today, which makes the output repeatable.
        const QDate today = FOptions.Today.isValid() ? FOptions.Today : QDate::currentDate();
        // The declared encoding has to be the one the text file was opened with in the
        // constructor, or a reader would decode the text wrongly.
        FOut.Line(0, QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>")
                         .arg(FAnsi ? FOptions.CharacterSet : QStringLiteral("UTF-8")));
        // A FileVersion of "2.1" becomes "2.1 (Dutch version)" or "2.1 (International version)".
        const QString version =
            FOptions.FileVersion + QStringLiteral(" (") +
            (FDutch ? QStringLiteral("Dutch") : QStringLiteral("International")) +
            QStringLiteral(" version)");
        FOut.Line(0, QStringLiteral("<Plot_package UserName=\"%1\" EmailAddress=\"\" "
                                    "ReridureVersion=\"%2\" Dictionary=\"default\" "
                                    "SpeciesList=\"%3\" Description=\"\" "
                                    "ShareWithMembersOnly=\"no\" CreationDate=\"%4\">")
                         .arg(Esc(GeneralFunctions::GetWindowsUserName().toLower()),
                              Esc(version), Esc(FOptions.Taxonomy.toLower()), DateText(today)));
    }

    // ------------------------------------------------------------------ plots

    void WritePlots()
    {
        Status(QStringLiteral("Exporting plot observation data..."));
        // At least 1, since the progress below divides by it.
        const int total = std::max(1, FDb.TempPlotObsCount());
        FOut.Line(1, QStringLiteral("<Plots>"));
        // These two statements are prepared once and then reset and bound again for each plot
        // observation, while the header query is still being stepped.
        FMetadata = FDb.DBMain.Prepare(GeneralFunctions::ResourceText("XML_HEADER_METADATA"));
        FSpecies = FDb.DBMain.Prepare(GeneralFunctions::ResourceText("XML_SPECIES_DATA"));
        Statement st = FDb.DBMain.Prepare(GeneralFunctions::ResourceText("XML_HEADER_DATA"));
        st->Bind_Null(1);
        QSet<QString> releveNumbers;
        bool open = false;
        qint64 plotObs = 0;
        int n = 0;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 id = st->Column_Int64(hPlotObs);
            // A new plot starts when the ID differs from the previous row, so the rows of one
            // observation must come one after another; scattered rows would open a second Plot
            // element for the same ID. The test of open covers the first row, whose ID might equal
            // the initial 0.
            const bool first = !open || id != plotObs;
            if (first) {
                // Takes the previous ID, before plotObs changes: ClosePlot fetches the species by
                // it.
                if (open) ClosePlot(plotObs);
                ++n;
                if (FFeedback.Progress) FFeedback.Progress(int(n * 100.0 / total));
                plotObs = id;
                open = true;
                // The relevé number is field 1 and is looked for in the first row of the
                // observation alone, so the query has to deliver that field before the others.
                // Without it the Plot element carries -1 and the standard record an empty number.
                const bool hasNumber = !st->Column_IsNull(hFieldID) &&
                                       st->Column_Int(hFieldID) == 1 &&
                                       !st->Column_IsNull(hInteger);
                FReleveNr = hasNumber ? st->Column_Int64(hInteger) : -1;
                // This variant identifies a plot by its relevé number, so a repeated one ends the
                // export. Observations without a number share the -1, so a second one of these
                // also counts as a repeat.
                if (FAnsi) {
                    const QString key = QString::number(FReleveNr);
                    if (releveNumbers.contains(key))
                        throw std::runtime_error(NotUniqueMessage.toStdString());
                    releveNumbers.insert(key);
                }
                // Needs FReleveNr of this observation, set above. OpenPlot then clears what was
                // gathered for the previous plot, which ClosePlot must have written by now.
                WritePlotElement(id);
                OpenPlot(*st, hasNumber);
            }
            // The opening row is handed on too: when it is not the relevé number it holds an
            // ordinary field that would otherwise be lost.
            AddHeaderRow(*st, first);
        }
        // The loop closes a plot when the next one begins, so the last one is still open here.
        // Without any rows nothing was opened and the Plots element stays empty.
        if (open) ClosePlot(plotObs);
        FOut.Line(1, QStringLiteral("</Plots>"));
    }

    void WritePlotElement(qint64 plotObs)
    {
        // A statement that has been stepped must be reset before it is bound again. When no
        // metadata row is found the texts stay empty and the numbers 0, and the Plot element is
        // written all the same.
        FMetadata->Reset();
        FMetadata->Bind_Int64(1, plotObs);
        QString database, guid, changedBy, changedWhen, createdWhen, plotGuid, quality;
        qint64 synoptic = 0, count = 0, access = 0;
        if (FMetadata->Step() == TDISQLite3Statement::StepRow) {
            database = FMetadata->Column_Str(0);
            guid = FMetadata->Column_Str(1);
            changedBy = FMetadata->Column_Str(2);
            if (!FMetadata->Column_IsNull(3))
                changedWhen =
                    JulianText(FMetadata->Column_Double(3), QStringLiteral("dd/MM/yyyy"));
            synoptic = FMetadata->Column_Int64(4);
            count = FMetadata->Column_Int64(5);
            access = FMetadata->Column_Int64(6);
            if (!FMetadata->Column_IsNull(7))
                createdWhen =
                    JulianText(FMetadata->Column_Double(7), QStringLiteral("dd/MM/yyyy"));
            plotGuid = FMetadata->Column_Str(8);
            if (!FMetadata->Column_IsNull(9)) quality = QString::number(FMetadata->Column_Int64(9));
        }
        // Texts go in by one multi-argument call each: a "%1" in a value stays as it is.
        QString line = QStringLiteral("<Plot database=\"%1\" releve_nr=\"%2\" guid=\"{%3}\"")
                           .arg(Esc(database), QString::number(FReleveNr), Esc(guid));
        if (FAnsi)
            line += QStringLiteral(" create_user=\"\" create_date=\"01/01/1900\" modify_user=\"%1\" "
                                   "modify_date=\"%2\" ndff_qual=\"0\">")
                        .arg(Esc(changedBy), changedWhen);
        else
            // The plot's identity (the GUID of its first plot observation) keeps repeated
            // observations of one plot on one plot; the creation date and the quality mark
            // (empty for none) go with each one.
            line += QStringLiteral(" modify_user=\"%1\" modify_date=\"%2\" synoptic=\"%3\" "
                                   "nrofplotobservations=\"%4\" accessregime=\"%5\" "
                                   "plot_guid=\"{%6}\" create_date=\"%7\" quality=\"%8\">")
                        .arg(Esc(changedBy), changedWhen, QString::number(synoptic),
                             QString::number(count), QString::number(access), Esc(plotGuid),
                             createdWhen, quality);
        FOut.Line(2, line);
        FOut.Line(3, QStringLiteral("<header_data>"));
    }

    // Every plot observation gets one standard record, with its relevé number when it has
    // one, and its location's centre.
    void OpenPlot(const TDISQLite3Statement& st, bool hasNumber)
    {
        // The element is left open, without its "/>", because further attributes arrive row by
        // row; ClosePlot ends it.
        FRecord = QStringLiteral("<standard_record releve_nr=\"%1\"")
                      .arg(hasNumber ? QString::number(FReleveNr) : QString());
        // Holds the attribute names already in FRecord, starting with the one written just above.
        // XML forbids the same attribute twice in one element.
        FRecordNames = {QStringLiteral("releve_nr")};
        FUdf.clear();
        FUdfNames.clear();
        if (HasBox(st)) {
            const double x = Centre(st, hXmin, hXmax);
            const double y = Centre(st, hYmin, hYmax);
            // The Dutch package takes the centre in kilometres, so 155500 becomes 155.5; the
            // international one takes it as stored. Written before the header rows, these
            // attributes take precedence over coordinate fields that come later.
            if (FDutch) {
                AddAttribute(QStringLiteral("km_hok_x"), Real(x / 1000.0));
                AddAttribute(QStringLiteral("km_hok_y"), Real(y / 1000.0));
            } else {
                AddAttribute(QStringLiteral("longitude"), Real(x));
                AddAttribute(QStringLiteral("latitude"), Real(y));
            }
        }
        if (!FAnsi && !st.Column_IsNull(hWkt) && !st.Column_Str(hWkt).isEmpty())
            AddUdf(QStringLiteral("wkt"), QString(), QStringLiteral("C"), 255, 0,
                   Esc(st.Column_Str(hWkt)));
        if (!(FAnsi && FOptions.OnlyStandardFields) && !st.Column_IsNull(hUncertainty))
            AddUdf(QStringLiteral("precision"), QString(), QStringLiteral("N"), 6, 0,
                   st.Column_Str(hUncertainty));
    }

    void AddAttribute(const QString& name, const QString& value)
    {
        // Does not look for a duplicate or escape anything: the caller passes a name not yet in
        // FRecordNames and a value that is ready to write.
        FRecord += Attr(name, value);
        FRecordNames.insert(name);
    }

    // A user-defined header value. The UTF-8 variant defines the field fully: its data type
    // and, for a lookup field, the lookup table, after the value.
    void AddUdf(const QString& name, const QString& description, const QString& type, int len,
                int dec, const QString& value, int dataType = -1,
                const QString& lookupTable = QString())
    {
        // The value is expected to be escaped already, while name, description, type and lookup
        // table are escaped here. Escaping the value again would turn "&amp;" into "&amp;amp;".
        QString line = QStringLiteral("<udf_record ispredefined=\"false\" name=\"%1\"").arg(Esc(name));
        // The two records that OpenPlot makes itself are not database fields, so they get no
        // description, data type or lookup table in either variant.
        const bool defined = !FAnsi && name != QLatin1String("wkt") &&
                             name != QLatin1String("precision");
        if (defined) line += QStringLiteral(" desc=\"%1\"").arg(Esc(description));
        line += QStringLiteral(" type=\"%1\" len=\"%2\" dec=\"%3\" value=\"%4\"")
                    .arg(Esc(type), QString::number(len), QString::number(dec), value);
        if (defined && dataType >= 0)
            line += QStringLiteral(" datatype=\"%1\"").arg(DataTypeName(dataType));
        if (defined && !lookupTable.isEmpty())
            line += QStringLiteral(" lookuptable=\"%1\"").arg(Esc(lookupTable));
        line += QStringLiteral("/>");
        // Kept back and not written at once, because the standard record goes out before these and
        // is complete only after the last row of the plot.
        FUdf << line;
        FUdfNames.insert(name);
    }

    void AddHeaderRow(const TDISQLite3Statement& st, bool first)
    {
        // An observation can have a row without a field; it has opened its plot by now and adds no
        // value.
        if (st.Column_IsNull(hFieldID) || st.Column_IsNull(hName)) return;
        const int fieldID = st.Column_Int(hFieldID);
        QString name = st.Column_Str(hName);
        if (first && fieldID == 1) return;  // the relevé number opens the standard record
        // The value: text, integer, real, lookup code; a lookup value without a code stands
        // for the checksum of its descriptions. It is escaped once it is final: escaped text
        // upper-cased would hold references no reader knows ("&AMP;").
        QString value;
        bool lookup = false;
        if (!st.Column_IsNull(hText)) {
            value = st.Column_Str(hText);
        } else if (!st.Column_IsNull(hInteger)) {
            value = st.Column_Str(hInteger);
        } else if (!st.Column_IsNull(hReal)) {
            value = Real(st.Column_Double(hReal));
        } else if (!st.Column_IsNull(hCode)) {
            lookup = true;
            const QString code = st.Column_Str(hCode);
            // The four descriptions are joined without a separator for the checksum. The same
            // value is passed to CollectLookupRecord, so the code in the plot and the code in the
            // lookup list agree.
            value = !code.isEmpty() ? code
                                    : GeneralFunctions::StringChecksum(
                                          st.Column_Str(hDesc1) + st.Column_Str(hDesc2) +
                                          st.Column_Str(hDesc3) + st.Column_Str(hDesc4));
        }
        const bool standard = fieldID <= FRemarksID;
        const int dataType = st.Column_IsNull(hDataType) ? -1 : st.Column_Int(hDataType);
        // Replaces the raw day number chosen above, preferring the real column to the integer one.
        // When both are null, a value held as text stays as it is, whereas the standard date field
        // below then becomes empty. A lookup field keeps its code even if its type is date.
        if (!standard && !lookup && dataType == dtDate) {
            // A date as the format writes dates, not as the day number it is stored as.
            const int column = st.Column_IsNull(hReal) ? hInteger : hReal;
            if (!st.Column_IsNull(column))
                value = JulianText(st.Column_Double(column), QStringLiteral("yyyyMMdd"));
        } else if (standard && fieldID < FRemarksID && name == QLatin1String("date")) {
            const int column = st.Column_IsNull(hReal) ? hInteger : hReal;
            value = st.Column_IsNull(column)
                        ? QString()
                        : JulianText(st.Column_Double(column), QStringLiteral("yyyyMMdd"));
        } else if (FDutch) {
            // Renamed only when OpenPlot found no complete box. With a box the kilometre attribute
            // is already there, so the field keeps its own name and is dropped further down.
            if (name == QLatin1String("x_coord") && !FRecordNames.contains("km_hok_x")) {
                name = QStringLiteral("km_hok_x");
                value = Kilometres(value);
            } else if (name == QLatin1String("y_coord") && !FRecordNames.contains("km_hok_y")) {
                name = QStringLiteral("km_hok_y");
                value = Kilometres(value);
            } else if (name == QLatin1String("syntaxon")) {
                // The new name also goes to CollectLookupRecord, so the attribute, the record
                // element and the list share it.
                name = QStringLiteral("new_syntax");
                value = value.toUpper();
            } else if (FAnsi && name == QLatin1String("exposition")) {
                value = GeneralFunctions::DegreesToCompass(value);
            }
        } else if (name == QLatin1String("longitude") && !FRecordNames.contains(name)) {
            value = Real(Centre(st, hXmin, hXmax));
        } else if (name == QLatin1String("latitude") && !FRecordNames.contains(name)) {
            value = Real(Centre(st, hYmin, hYmax));
        }
        // From here on the value is final. The lookup record is collected before the tests below,
        // so it reaches the lookup section even when the attribute itself is then left out.
        value = Esc(value);
        if (lookup) CollectLookupRecord(st, fieldID, name, value);

        if (standard) {
            if (FAnsi && FOptions.ExcludeRemarks && name == QLatin1String("remarks")) return;
            if (name == QLatin1String("y_coord") || (FDutch && name == QLatin1String("x_coord")))
                return;
            // One attribute of a name: a second one would make the record unreadable.
            if (FRecordNames.contains(name)) return;
            AddAttribute(Name(name), value);
            return;
        }
        if (FAnsi && FOptions.OnlyStandardFields) return;
        // The first value of a name wins, and a user-defined field named like an attribute already
        // in the standard record is left out.
        if (FUdfNames.contains(name) || FRecordNames.contains(name)) return;
        AddUdf(name, st.Column_Str(hFieldDescription), st.Column_Str(hType),
               std::clamp(st.Column_Int(hWidth), 0, 65535),
               std::clamp(st.Column_Int(hDecimals), 0, 255), value, dataType,
               st.Column_IsNull(hLookupTableID) ? QString() : st.Column_Str(hLookupTableName));
    }

    static QString Kilometres(const QString& metres)
    {
        // "155500" becomes 155.5; a text that is not a number is returned unchanged.
        double v = 0;
        if (!GeneralFunctions::TryStrToFloatDot(metres, v)) return metres;
        return Real(v / 1000.0);
    }

    void CollectLookupRecord(const TDISQLite3Statement& st, int fieldID, const QString& name,
                             const QString& value)
    {
        // Cover scales get a list of their own, with their codes, from WriteCoverscaleList.
        if (name == QLatin1String("coverscale")) return;
        if (FOptions.CompleteLookupTables && fieldID > 39) return;
        if (FAnsi && FOptions.OnlyStandardFields) {
            // A field without a lookup table counts as table 0 and so passes the limit below.
            const int table = st.Column_IsNull(hLookupTableID) ? 0 : st.Column_Int(hLookupTableID);
            if (table > (FDutch ? 7 : 6)) return;
        }
        // Called for its check alone: the name is about to become part of element names here and
        // in WriteLookupTables, which does not check it again.
        Name(name);
        QString record;
        if (name == QLatin1String("reference")) {
            record = QStringLiteral("<%1_record code=\"%2\" author=\"%3\" year=\"%4\" title=\"%5\" "
                                    "published=\"%6\"/>")
                         .arg(name, value, Esc(st.Column_Str(hDesc1)), Esc(st.Column_Str(hDesc2)),
                              Esc(st.Column_Str(hDesc3)), Esc(st.Column_Str(hDesc4)));
        } else {
            QString description = st.Column_Str(hDesc1);
            // Tested by the name in the database, because the Dutch package has renamed syntaxon
            // by now.
            const QString original = st.Column_Str(hName);
            if (original == QLatin1String("syntaxon") ||
                original.startsWith(QLatin1String("corvane_"))) {
                // Removes a leading code from the description: in "A1 - Heath" the dash text is
                // found at 2, so the text from position 5, "Heath", remains. A description without
                // " - " is kept whole.
                const int dash = description.indexOf(QLatin1String(" - "));
                if (dash >= 0) description = description.mid(dash + 3);
            }
            record = QStringLiteral("<%1_record code=\"%2\" description=\"%3\"/>")
                         .arg(name, value, Esc(description));
        }
        // A set, so the same value used by many plots gives one record. Records differ as whole
        // texts: one code with two descriptions gives two.
        FLookupData[name].insert(record);
    }

    void ClosePlot(qint64 plotObs)
    {
        // The standard record has to wait until now, since any row of the plot could add an
        // attribute to it.
        FOut.Line(4, FRecord + QStringLiteral(" />"));
        if (!(FAnsi && FOptions.OnlyStandardFields))
            for (const QString& line : FUdf) FOut.Line(4, line);
        FOut.Line(3, QStringLiteral("</header_data>"));
        WriteSpeciesData(plotObs);
        FOut.Line(2, QStringLiteral("</Plot>"));
    }

    void WriteSpeciesData(qint64 plotObs)
    {
        FOut.Line(3, QStringLiteral("<species_data>"));
        FSpecies->Reset();
        FSpecies->Bind_Int64(1, plotObs);
        // The second parameter has to be bound along with the plot; it widens the selection as
        // said beside it.
        FSpecies->Bind_Int(2, 1);  // unmatched records and records without a cover code too
        bool open = false;
        QString lastName;
        qint64 lastLayer = -1;
        while (FSpecies->Step() == TDISQLite3Statement::StepRow) {
            // A record of an unmatched taxon goes under its original name, with a number of
            // its own below every legacy number, so that a reader finds it unmatched again.
            const bool unmatched =
                FSpecies->Column_IsNull(sTaxonID) || FSpecies->Column_Int64(sTaxonID) <= 0;
            const QString original = FSpecies->Column_Str(sOriginalConcept);
            const QString name = unmatched ? original : FSpecies->Column_Str(sName);
            const qint64 layer = FSpecies->Column_Int64(sLayer);
            // A species record spans several rows, one per extra field, and a new element starts
            // when name or layer changes. The rows of one name and layer must therefore be
            // adjacent. Number, cover and cover scale are taken from the first row of the group.
            if (!open || name != lastName || layer != lastLayer) {
                if (open) FOut.Line(4, QStringLiteral("</species>"));
                open = true;
                lastName = name;
                lastLayer = layer;
                const qint64 nr = unmatched ? UnmatchedNumber(original)
                                            : FSpecies->Column_Int64(sKS2);
                FOut.Line(4, QStringLiteral("<species>"));
                FOut.Line(5, QStringLiteral("<standard_record nr=\"%1\" cover=\"%2\" layer=\"%3\"/>")
                                 .arg(QString::number(nr), Esc(FSpecies->Column_Str(sCover)),
                                      QString::number(layer)));
                if (!unmatched) {
                    // Remembered for WriteSpeciesList; unmatched names are remembered in
                    // FUnmatched by UnmatchedNumber instead.
                    FSpeciesNrs.insert(QString::number(nr));
                    // The name the record was given, which a reader keeps with it.
                    if (!original.isEmpty())
                        FOut.Line(5, QStringLiteral("<udf_record ispredefined=\"false\" "
                                                    "name=\"_orig_name\" type=\"C\" len=\"%1\" "
                                                    "dec=\"0\" value=\"%2\"/>")
                                         .arg(std::min<qsizetype>(original.size(), 65535))
                                         .arg(Esc(original)));
                }
                if (!FSpecies->Column_IsNull(sScale))
                    FCoverscales.insert(FSpecies->Column_Str(sScale));
            }
            // A record without extra fields ends here, with its standard record already written.
            if (FSpecies->Column_IsNull(sFieldID) || FSpecies->Column_IsNull(sFieldName)) continue;
            QString value;
            if (!FSpecies->Column_IsNull(sText))
                value = Esc(FSpecies->Column_Str(sText));
            else if (!FSpecies->Column_IsNull(sInteger))
                value = FSpecies->Column_Str(sInteger);
            else if (!FSpecies->Column_IsNull(sReal))
                value = !FSpecies->Column_IsNull(sDataType) &&
                                FSpecies->Column_Int(sDataType) == dtDate
                            ? JulianText(FSpecies->Column_Double(sReal), QStringLiteral("yyyyMMdd"))
                            : Real(FSpecies->Column_Double(sReal));
            QString line =
                QStringLiteral("<udf_record ispredefined=\"false\" name=\"%1\" type=\"%2\" "
                               "len=\"%3\" dec=\"%4\" value=\"%5\"")
                    .arg(Esc(FSpecies->Column_Str(sFieldName)),
                         Esc(FSpecies->Column_Str(sFieldType)),
                         QString::number(std::clamp(FSpecies->Column_Int(sWidth), 0, 65535)),
                         QString::number(std::clamp(FSpecies->Column_Int(sDecimals), 0, 255)),
                         value);
            // The UTF-8 variant defines the field: its description and data type.
            if (!FAnsi) {
                line += QStringLiteral(" desc=\"%1\"").arg(Esc(FSpecies->Column_Str(sFieldDescription)));
                if (!FSpecies->Column_IsNull(sDataType))
                    line += QStringLiteral(" datatype=\"%1\"")
                                .arg(DataTypeName(FSpecies->Column_Int(sDataType)));
            }
            FOut.Line(5, line + QStringLiteral("/>"));
        }
        // The loop closes a species when the next begins, so the last one is closed here. A plot
        // without species still gets one empty species element.
        if (open) {
            FOut.Line(4, QStringLiteral("</species>"));
        } else {
            FOut.Line(4, QStringLiteral("<species>"));
            FOut.Line(4, QStringLiteral("</species>"));
        }
        FOut.Line(3, QStringLiteral("</species_data>"));
    }

    // ------------------------------------------------------------------ lookup tables

    void WriteLookupTables()
    {
        Status(QStringLiteral("Export lookup tables..."));
        FOut.Line(1, QStringLiteral("<Lookup_tables>"));
        Status(QStringLiteral("Exporting lookup data..."));
        WriteCoverscaleList();
        if (FDutch) {
            FOut.Line(2, QStringLiteral("<Country_list>"));
            FOut.Line(3, QStringLiteral("<country_record code=\"NL\" description=\"Netherlands\"/>"));
            FOut.Line(2, QStringLiteral("</Country_list>"));
        }
        // Both the map and its sets are sorted, so the order of the lists and records does not
        // depend on the order of the plots.
        for (auto it = FLookupData.cbegin(); it != FLookupData.cend(); ++it) {
            const QString list =
                FDutch && it.key() == QLatin1String("new_syntax")
                    ? QStringLiteral("New_syntax")
                    : GeneralFunctions::CapitalizeFirst(it.key());
            FOut.Line(2, QStringLiteral("<%1_list>").arg(list));
            for (const QString& record : it.value()) FOut.Line(3, record);
            FOut.Line(2, QStringLiteral("</%1_list>").arg(list));
        }
        if (FOptions.CompleteLookupTables && FDutch) WriteLookupLists();
        Status(QStringLiteral("Exporting taxonomy data..."));
        WriteSpeciesList();
        FOut.Line(1, QStringLiteral("</Lookup_tables>"));
    }

    void WriteCoverscaleList()
    {
        FOut.Line(2, QStringLiteral("<Coverscale_list>"));
        Statement scale = FDb.DBMain.Prepare(
            QStringLiteral("SELECT Code, Description1 FROM LookupData WHERE ID = ?"));
        // Columns 0 and 1 repeat the scale itself; its cover codes are read from columns 2 and 3.
        Statement codes = FDb.DBMain.Prepare(QStringLiteral(
            "SELECT LookupData.Code, LookupData.Description1, CoverCodes.Code, "
            "CoverCodes.Percentage_mean FROM LookupData INNER JOIN CoverCodes ON "
            "CoverCodes.LookupDataID = LookupData.ID WHERE LookupData.ID=? ORDER BY CoverCodes.ID"));
        // The IDs are kept as text and so come in text order, "10" before "9". An ID that
        // LookupData does not hold is passed over without an element.
        for (const QString& id : FCoverscales) {
            scale->Reset();
            scale->Bind_Int64(1, id.toLongLong());
            if (scale->Step() != TDISQLite3Statement::StepRow) continue;
            const QString code = scale->Column_Str(0);
            FOut.Line(3, QStringLiteral("<coverscale_record>"));
            FOut.Line(4, QStringLiteral("<code>%1</code>").arg(Esc(code)));
            FOut.Line(4, QStringLiteral("<description>%1</description>")
                             .arg(Esc(scale->Column_Str(1))));
            // The scale with code "00" is written with its code and description but without data
            // records. For other scales a null percentage becomes an empty attribute, which keeps
            // it apart from a mean of 0.
            if (code != QLatin1String("00")) {
                codes->Reset();
                codes->Bind_Int64(1, id.toLongLong());
                while (codes->Step() == TDISQLite3Statement::StepRow)
                    FOut.Line(4, QStringLiteral("<data_record code=\"%1\" percentage=\"%2\"/>")
                                     .arg(Esc(codes->Column_Str(2)),
                                          codes->Column_IsNull(3)
                                              ? QString()
                                              : Real(codes->Column_Double(3))));
            }
            FOut.Line(3, QStringLiteral("</coverscale_record>"));
        }
        FOut.Line(2, QStringLiteral("</Coverscale_list>"));
    }

    // Writes one list element per run of rows with the same name, so the query must return the
    // rows of a table together. Name checks each new name before its element is opened, and the
    // last list is closed after the loop.
    void WriteLookupLists()
    {
        Statement st = FDb.DBMain.Prepare(GeneralFunctions::ResourceText("XML_LOOKUP_TABLES"));
        QString open;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const QString name = st->Column_Str(0);
            if (name != open) {
                if (!open.isEmpty()) FOut.Line(2, QStringLiteral("</%1_list>").arg(open));
                open = Name(name);
                FOut.Line(2, QStringLiteral("<%1_list>").arg(open));
            }
            FOut.Line(3, QStringLiteral("<%1_record code=\"%2\" description=\"%3\"/>")
                             .arg(name, Esc(st->Column_Str(1)), Esc(st->Column_Str(2))));
        }
        if (!open.isEmpty()) FOut.Line(2, QStringLiteral("</%1_list>").arg(open));
    }

    // The number of an unmatched taxon's original name: one per name, counting down from
    // below the smallest legacy number of the database.
    qint64 UnmatchedNumber(const QString& original)
    {
        // A name seen before keeps its number, so its records in all plots point to the same entry
        // of the species list.
        const auto it = FUnmatched.find(original);
        if (it != FUnmatched.end()) return it->second;
        // The minimum is read once, for the first unmatched name, and over all taxa lists, so the
        // number cannot meet a legacy number of another list. With a minimum of -3 the first name
        // gets -4 and the next -5; with a minimum of 1, or no taxa at all, counting starts at -1.
        if (FUnmatched.empty()) {
            Statement st = FDb.DBMain.Prepare(QStringLiteral("SELECT MIN(KS2SpeciesID) FROM Taxa"));
            FNextUnmatched = -1;
            if (st->Step() == TDISQLite3Statement::StepRow && !st->Column_IsNull(0))
                FNextUnmatched = std::min<qint64>(-1, st->Column_Int64(0) - 1);
        }
        const qint64 nr = FNextUnmatched--;
        FUnmatched.emplace(original, nr);
        return nr;
    }

    void WriteSpeciesList()
    {
        FOut.Line(2, QStringLiteral("<Species_list>"));
        Statement st = FDb.DBMain.Prepare(QStringLiteral(
            "SELECT ID, TaxonListID, TaxonGroupID, TaxonRankID, Parent, ScientificName, "
            "VernacularName, Author, KS2SpeciesID, KS2ValidID, QmrSpeciesID, Lettercode, "
            "IsSynonym, Uri, Metadata FROM taxa WHERE taxonlistid=? AND ks2speciesid=?"));
        // Looks up each number used by the plots in the chosen taxon list and takes the first
        // match; a number that this list does not hold gets no record.
        for (const QString& nr : FSpeciesNrs) {
            st->Reset();
            st->Bind_Int(1, FOptions.TaxonListID);
            st->Bind_Int64(2, nr.toLongLong());
            if (st->Step() != TDISQLite3Statement::StepRow) continue;
            FOut.Line(3, QStringLiteral("<species_record nr=\"%1\" code=\"%2\" name=\"%3\" "
                                        "author=\"%4\" valid_nr=\"%5\" valid_name=\"\" "
                                        "valid_author=\"\" synonym=\"%6\" nativename=\"%7\"/>")
                             .arg(nr, Esc(st->Column_Str(11)), Esc(st->Column_Str(5)),
                                  Esc(st->Column_Str(7)), QString::number(st->Column_Int64(9)),
                                  st->Column_Int(12) != 0 ? QStringLiteral("yes")
                                                          : QStringLiteral("no"),
                                  Esc(st->Column_Str(6))));
        }
        // FUnmatched is sorted by name, but the records are to follow the numbers from -1
        // downwards. Negated numbers sort that way in ascending order: -4 and -5 become 4 and 5,
        // and are negated back when written.
        std::vector<std::pair<qint64, QString>> unmatched;
        for (const auto& [name, nr] : FUnmatched) unmatched.emplace_back(-nr, name);
        std::sort(unmatched.begin(), unmatched.end());
        // The first arg fills both places of "%1", so an unmatched name refers to itself as its
        // valid taxon. The name goes in last, so a "%1" inside it is not replaced.
        for (const auto& [nr, name] : unmatched)
            FOut.Line(3, QStringLiteral("<species_record nr=\"%1\" code=\"\" name=\"%2\" "
                                        "author=\"\" valid_nr=\"%1\" valid_name=\"\" "
                                        "valid_author=\"\" synonym=\"no\" nativename=\"\"/>")
                             .arg(-nr)
                             .arg(Esc(name)));
        FOut.Line(2, QStringLiteral("</Species_list>"));
    }

    TmodDb& FDb;
    const TOptions& FOptions;
    const TFeedback& FFeedback;
    const bool FDutch;
    const bool FAnsi;
    TXmlTextFile FOut;
    // Set by Run before anything is written; the row handling depends on it.
    int FRemarksID = -1;
    Statement FMetadata;
    Statement FSpecies;

    // The plot observation being written.
    qint64 FReleveNr = -1;
    QString FRecord;
    QSet<QString> FRecordNames;
    // Finished element lines of the current plot, in the order of the rows.
    QStringList FUdf;
    QSet<QString> FUdfNames;

    // What the written plots use, in text order.
    std::set<QString> FSpeciesNrs;
    // LookupData IDs as text, taken from the species rows.
    std::set<QString> FCoverscales;
    std::map<QString, qint64> FUnmatched;  // original name -> its number
    qint64 FNextUnmatched = -1;
    // Field name, as written in the package, to its complete record elements, already escaped.
    QMap<QString, std::set<QString>> FLookupData;
};

}  // namespace

// Makes a fresh writer for each call, so no numbers or codes carry over between packages. The
// writer's references to the arguments last until Run returns, and an exception from Run goes on
// to the caller.
void WritePackage(TmodDb& db, const TOptions& options, const TFeedback& feedback)
{
    TWriter writer(db, options, feedback);
    writer.Run();
}

}  // namespace standardxml
