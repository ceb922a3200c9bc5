/*
 * Reads an XML plot package in one forward pass into a TPackage of metadata, plots, cover codes,
 * lookup lists and taxa. Run dispatches on element names, and the nested readers draw their tokens
 * from the same Next, which holds the checks on time, depth and well-formedness. Values gather in
 * pending records that one attribute opens and another attribute or an end tag closes, so the
 * order of attributes matters. The overload taking a TmodDb derives the options from the database
 * and adds the cover codes of scale 00 when the file uses it.
 */
#include "StandardXmlImport.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>

#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "reference/OriginalTaxonConcepts.h"

namespace StandardXml {

namespace {

// Header fields dropped from a Dutch file. Both callers compare in upper case, so the names here
// must be upper case too.
const QSet<QString>& DutchSkipped()
{
    static const QSet<QString> names{
        "SYNTAXON",   "SBBCODE",    "DOUBLE_REL", "CORVANE_02", "CORVANE_03", "CORVANE_04",
        "CORVANE_05", "INCOMPL_02", "INCOMPL_03", "INCOMPL_04", "INCOMPL_05", "WEIRDNE_02",
        "WEIRDNE_03", "WEIRDNE_04", "WEIRDNE_05", "NORM_LH_02", "NORM_LH_03", "NORM_LH_04",
        "NORM_LH_05"};
    return names;
}

const QSet<QString>& InternationalSkipped()
{
    static const QSet<QString> names{"SYNOPTIC", "NR_OF_REL", "EVA_ACCESS"};
    return names;
}

// A data type of the package's field definitions; -1 for none or an unknown name.
int DataTypeOf(const QString& name)
{
    // The position in this list is the returned code (text 0, integer 1, date 3), so reordering it
    // would change the type of the fields read.
    static const QStringList names{"text", "integer", "real", "date", "boolean", "numeric"};
    return int(names.indexOf(name.trimmed().toLower()));
}

bool IsLongitude(const QString& name) { return name == "LONGITUDE" || name == "DEG_LON"; }
bool IsLatitude(const QString& name) { return name == "LATITUDE" || name == "DEG_LAT"; }

// Blank text is an error here, unlike in ReadBounded, which takes it as 0.
int ReadInteger(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) throw TReadError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value;
}

// Conversion failures are rethrown as TReadError, so that callers meet one exception type for bad
// file content.
double ReadNumber(const QString& text)
{
    try {
        return GeneralFunctions::StrToFloatDot(text.trimmed());
    } catch (const std::exception& e) {
        throw TReadError(e.what());
    }
}

// A whole number rounded half away from zero; refused when it lies beyond the int range, where
// the cast would wrap it onto another species.
int ReadSpeciesNumber(const QString& text)
{
    int number = 0;
    if (!GeneralFunctions::TryToInt(std::round(ReadNumber(text)), number))
        throw TReadError(QStringLiteral("Species no %1 is out of range").arg(text).toStdString());
    return number;
}

// Reads a whole number from 0 to max, blank counting as 0. The callers narrow the result to
// quint16 or quint8, and the range test keeps that from wrapping: 70000 would otherwise become a
// length of 4464.
int ReadBounded(const QString& text, int max, const char* what)
{
    if (text.trimmed().isEmpty()) return 0;
    const int value = ReadInteger(text);
    if (value < 0 || value > max)
        throw TReadError(
            QStringLiteral("%1 %2 is out of range (0 to %3)").arg(what, text).arg(max).toStdString());
    return value;
}

// Serves a single Run: the depth, the end flag and the pending records are not reset for a second
// one, and the package is moved out at the end.
class TReader {
public:
    TReader(const QString& fileName, const TReadOptions& options)
        : FFileName(fileName), FOptions(options)
    {
    }

    std::optional<TPackage> Run()
    {
        QFile file(FFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw TReadError(QStringLiteral("The file %1 cannot be opened: %2")
                                 .arg(FFileName, file.errorString())
                                 .toStdString());
        if (file.size() > FOptions.MaxFileSize)
            throw TReadError(QStringLiteral("The file %1 is larger than %2 bytes")
                                 .arg(FFileName)
                                 .arg(FOptions.MaxFileSize)
                                 .toStdString());
        // The XML reader keeps a pointer to this local file, so no token may be drawn after Run
        // has returned.
        FXml.setDevice(&file);
        FXml.setNamespaceProcessing(false);
        FTimer.start();
        while (Next()) {
            if (!FXml.isStartElement()) continue;
            const QStringView name = FXml.name();
            if (name == u"Plot_package") {
                FPackage.HasPackageTag = true;
                // The metadata must be read before CheckVersion, which looks at the version stored
                // by it. A refusal by the user ends the read without a package and without an
                // error.
                if (!ReadMetadata()) return std::nullopt;
                CheckVersion();
            } else if (name == u"Plot") {
                // The reference to the new plot stays valid while ReadPlot fills it, because
                // nothing is added to Plots in the meantime.
                FPackage.Plots.emplace_back();
                ReadPlot(FPackage.Plots.back());
            } else if (name == u"Coverscale_list") {
                // This call goes on through the lookup lists to the end of the document, so plots
                // have to stand before the cover scales.
                ReadCoverscaleList();
            }
        }
        // Has to wait for the whole file: the lists come after the plots whose fields name their
        // tables.
        NameLookupTables();
        return std::move(FPackage);
    }

private:
    // The next token; false at the end of the document. Malformed XML, a document type
    // declaration (entities) and too deep nesting are refused with the file and line.
    bool Next()
    {
        // Once a nested reader has met the end of the document, the loops around it stop here too
        // instead of reading on.
        if (FEnded) return false;
        // Time spent in questions is taken off, and a negative limit switches the bound off. The
        // test runs once per token.
        if (FOptions.MaxMilliseconds >= 0 &&
            FTimer.elapsed() - FAskedMilliseconds >= FOptions.MaxMilliseconds)
            Fail(QStringLiteral("reading took longer than %1 seconds")
                     .arg(double(FOptions.MaxMilliseconds) / 1000.0));
        const QXmlStreamReader::TokenType token = FXml.readNext();
        // A truncated file is reported as an error by the XML reader, so the nested loops cannot
        // mistake it for a regular end.
        if (FXml.hasError()) Fail(FXml.errorString());
        switch (token) {
            // Fail does not return, so these cases do not run on into the next. Predefined
            // entities such as &amp; are resolved by the XML reader and still work.
            case QXmlStreamReader::DTD:
                Fail(QStringLiteral("document type declarations and entities are not accepted"));
            case QXmlStreamReader::EntityReference:
                Fail(QStringLiteral("entity references are not accepted"));
            case QXmlStreamReader::StartElement:
                // At a start tag FDepth counts the element itself; at its end tag it has already
                // dropped to the parent's level. An element opened at depth 5 is thus closed when
                // FDepth reads 4, which is why the readers test for a depth below the one they
                // noted.
                if (++FDepth > FOptions.MaxDepth)
                    Fail(QStringLiteral("elements are nested deeper than %1 levels")
                             .arg(FOptions.MaxDepth));
                break;
            case QXmlStreamReader::EndElement: --FDepth; break;
            case QXmlStreamReader::EndDocument: FEnded = true; return false;
            default: break;
        }
        return !FXml.atEnd();
    }

    [[noreturn]] void Fail(const QString& reason) const
    {
        throw TReadError(QStringLiteral("The file %1 is not a readable XML file (line %2): %3")
                             .arg(QFileInfo(FFileName).fileName())
                             .arg(FXml.lineNumber())
                             .arg(reason)
                             .toStdString());
    }

    // The time the user takes to answer does not count as reading time.
    bool Ask(const QString& question)
    {
        // Without a callback the answer is yes, so an unattended read carries on.
        if (!FOptions.AskYesNo) return true;
        const qint64 start = FTimer.elapsed();
        const bool yes = FOptions.AskYesNo(question);
        FAskedMilliseconds += FTimer.elapsed() - start;
        return yes;
    }

    bool ReadMetadata()
    {
        TMetadata& m = FPackage.Metadata;
        for (const QXmlStreamAttribute& a : FXml.attributes()) {
            const QStringView n = a.qualifiedName();
            const QString v = a.value().toString();
            if (n == u"UserName") m.UserName = v;
            else if (n == u"EmailAddress") m.EmailAddress = v;
            else if (n == u"ReridureVersion") m.ReridureVersion = v;
            else if (n == u"Dictionary") m.Dictionary = v;
            else if (n == u"SpeciesList") m.TaxonList = v;
            else if (n == u"Description") m.Description = v;
            else if (n == u"ShareWithMembersOnly") m.ShareWithMembersOnly = v;
            else if (n == u"CreationDate") {
                m.CreationDate = v;
                break;
            }
        }
        // A null target name means no comparison is wanted. Otherwise the names are compared
        // without regard to case, and a difference leaves the decision to the user.
        if (!FOptions.TargetTaxonList.isNull() &&
            m.TaxonList.toLower() != FOptions.TargetTaxonList.toLower())
            return Ask(QStringLiteral("The taxon list related to the XML file (%1) differs from "
                                      "the one related to the target dataset (%2)\nDo you wish "
                                      "to continue?")
                           .arg(m.TaxonList, FOptions.TargetTaxonList));
        return true;
    }

    // Refuses a file whose kind does not match the Dutch option, in both directions. A missing
    // version is shorter than two characters and fails the first test.
    void CheckVersion() const
    {
        const QString& version = FPackage.Metadata.ReridureVersion;
        if (version.size() < 2)
            throw TReadError("The input file is not a Reridure2 standard XML file");
        const bool dutchFile = version.contains(QLatin1String("Dutch"));
        if (FOptions.Dutch && !dutchFile)
            throw TReadError("The input file is not a Dutch Reridure2 standard XML file");
        if (!FOptions.Dutch && dutchFile)
            throw TReadError("The input file is not an international Reridure2 standard XML file");
    }

    bool Skipped(const QString& name) const
    {
        return FOptions.Dutch ? DutchSkipped().contains(name) : InternationalSkipped().contains(name);
    }

    // The first readable coordinate other than zero wins; infinity and 0 both count as not yet
    // set. If LONGITUDE is unreadable the target becomes 0, a following DEG_LON of 5.2 sets it to
    // 5.2, and later values are ignored.
    static void TakeCoordinate(double& target, const QString& value)
    {
        if (!(std::isinf(target) || target == 0)) return;
        double v = 0;
        target = GeneralFunctions::TryStrToFloatDot(value.trimmed(), v) ? v : 0;
    }

    // Stores one attribute of a standard header record as a header field and, for a coordinate,
    // also in the plot's X or Y. The header keeps the text as it stands in the file.
    void StandardValue(TPlot& plot, const QXmlStreamAttribute& a)
    {
        QString name = a.qualifiedName().toString().toUpper();
        // The skip test must run before the renaming: NEW_SYNTAX becomes SYNTAXON below, a name
        // that is itself on the Dutch skip list and would be dropped.
        if (Skipped(name)) return;
        if (FOptions.Dutch) {
            if (name == "NEW_SYNTAX") name = "SYNTAXON";
            else if (name == "KM_HOK_X") name = "X_COORD";
            else if (name == "KM_HOK_Y") name = "Y_COORD";
        }
        TField field;
        field.Name = name;
        field.Value = a.value().toString();
        plot.Header.push_back(field);
        if (FOptions.Dutch) {
            double v = 0;
            const bool number = GeneralFunctions::TryStrToFloatDot(field.Value.trimmed(), v);
            // The plot gets a thousand times the header's number: 155.5 in the file gives X
            // 155500. An unreadable number gives 0, and a later attribute of the same name
            // replaces an earlier one, unlike in TakeCoordinate.
            if (name == "X_COORD") plot.X = number ? v * 1000 : 0;
            else if (name == "Y_COORD") plot.Y = number ? v * 1000 : 0;
        } else if (IsLongitude(name)) {
            TakeCoordinate(plot.X, field.Value);
        } else if (IsLatitude(name)) {
            TakeCoordinate(plot.Y, field.Value);
        }
    }

    // Collects a user-defined header value. The name attribute opens the pending field and must
    // come first, since attributes arriving without an open field are dropped.
    void UserValueAttribute(const QXmlStreamAttribute& a)
    {
        const QStringView n = a.qualifiedName();
        const QString v = a.value().toString();
        if (n == u"name") {
            FPendingField.reset();
            FPendingHasValue = false;
            const QString name = v.toUpper();
            // Leaves no field pending, so the remaining attributes of a skipped field fall through
            // without effect.
            if (Skipped(name)) return;
            FPendingField = TField{};
            FPendingField->Standard = false;
            FPendingField->Name = name;
            return;
        }
        if (!FPendingField) return;
        if (n == u"desc") FPendingField->Description = v;
        else if (n == u"type") FPendingField->FldType = v;
        else if (n == u"len") FPendingField->Len = quint16(ReadBounded(v, 65535, "Length"));
        else if (n == u"dec") {
            // Text that is no whole number counts as 0 decimals, while a number outside 0 to 255
            // stops the read: blank gives 0, 300 raises an error.
            bool ok = false;
            const int dec = v.trimmed().toInt(&ok);
            if (ok && (dec < 0 || dec > 255))
                throw TReadError(QStringLiteral("Decimals %1 is out of range (0 to 255)").arg(v).toStdString());
            FPendingField->Dec = ok ? quint8(dec) : 0;
        } else if (n == u"datatype") {
            FPendingField->DataType = DataTypeOf(v);
        } else if (n == u"lookuptable") {
            FPendingField->LookupTable = v;
        } else if (n == u"value") {
            FPendingField->Value = v;
            FPendingHasValue = true;
        }
    }

    // A user-defined value is complete with its element's attributes (the field's definition
    // may follow the value).
    void CompleteUserValue(TPlot& plot)
    {
        // A field still without a value stays pending, so an element further on in the same record
        // can supply it.
        if (!FPendingField || !FPendingHasValue) return;
        // Copies, because the pending field is cleared before they are used.
        const QString name = FPendingField->Name;
        const QString v = FPendingField->Value;
        plot.Header.push_back(*FPendingField);
        FPendingField.reset();
        FPendingHasValue = false;
        if (IsLongitude(name)) TakeCoordinate(plot.X, v);
        else if (IsLatitude(name)) TakeCoordinate(plot.Y, v);
        else if (name == "PRECISION") {
            double p = 0;
            // The text 0 and unreadable text both give 2147483647; a text of 25 gives 25.
            plot.Precision = v.trimmed() != "0" && GeneralFunctions::TryStrToFloatDot(v.trimmed(), p)
                                 ? p
                                 : 2147483647.0;
        } else if (name == "WKT") {
            plot.WKT = v;
        }
    }

    // Moves the pending species record into the plot. It does nothing when none is pending, so the
    // callers need not check.
    void FlushSpecies(TPlot& plot)
    {
        if (FPendingSpecies) plot.Species.push_back(*FPendingSpecies);
        FPendingSpecies.reset();
    }

    // Builds a species record from attributes: nr opens it and layer closes it. With nr 12, cover
    // 5 and layer 3 in that order one complete record is stored, while a cover standing after
    // layer finds nothing pending and is dropped. A record without a layer is stored at the next
    // nr, at a udf_record or at the end of its element.
    void SpeciesAttribute(TPlot& plot, const QXmlStreamAttribute& a)
    {
        const QStringView n = a.qualifiedName();
        const QString v = a.value().toString();
        if (n == u"nr") {
            FlushSpecies(plot);
            FPendingSpecies = TSpecies{};
            FPendingSpecies->Nr = ReadInteger(v);
            // Kept apart from the pending record because user-defined values need the number after
            // that record has been stored.
            FSpeciesNr = FPendingSpecies->Nr;
            FSpeciesDepth = FDepth;
        } else if (!FPendingSpecies) {
            return;
        } else if (n == u"cover") {
            FPendingSpecies->Cover = v;
        } else if (n == u"layer") {
            FPendingSpecies->Layer = quint8(ReadBounded(v, 255, "Layer"));
            FlushSpecies(plot);
        }
    }

    // Collects a user-defined value of a species, opened by its name attribute like a header
    // value. The name keeps its case here, and the value takes the number of the species read
    // last.
    void SpeciesValueAttribute(const QXmlStreamAttribute& a)
    {
        const QStringView n = a.qualifiedName();
        const QString v = a.value().toString();
        if (n == u"name") {
            FPendingValue = TSpecies{};
            FPendingValue->Standard = false;
            FPendingValue->Nr = FSpeciesNr;
            FPendingValue->Name = v;
            return;
        }
        if (!FPendingValue) return;
        if (n == u"type") FPendingValue->FldType = v;
        else if (n == u"len") FPendingValue->Len = quint16(ReadBounded(v, 65535, "Length"));
        else if (n == u"dec") {
            bool ok = false;
            const int dec = v.trimmed().toInt(&ok);
            // Unlike for header fields, decimals outside 0 to 255 become 0 instead of stopping the
            // read.
            FPendingValue->Dec = ok && dec >= 0 && dec <= 255 ? quint8(dec) : 0;
        } else if (n == u"desc") {
            FPendingValue->Description = v;
        } else if (n == u"datatype") {
            FPendingValue->DataType = DataTypeOf(v);
        } else if (n == u"value") {
            FPendingValue->Value = v;
            FPendingHasValue = true;
        }
    }

    void CompleteSpeciesValue(TPlot& plot)
    {
        if (FPendingValue && FPendingHasValue) {
            const QString v = FPendingValue->Value;
            // The original name does not become a record of its own. It goes to the nearest
            // standard record, searched from the end because user-defined values of the same
            // species may have been stored after it.
            if (FPendingValue->Name == "_orig_name") {
                for (auto it = plot.Species.rbegin(); it != plot.Species.rend(); ++it)
                    if (it->Standard) {
                        it->OrigName = v;
                        break;
                    }
            } else {
                plot.Species.push_back(*FPendingValue);
            }
            FPendingValue.reset();
        }
    }

    // Reads the attributes of a Plot element, then its content up to the closing Plot tag. An
    // unusable synoptic, count, access or quality value is noted in the plot's Problems and the
    // field keeps its default, so one bad attribute does not cost the whole file.
    void ReadPlot(TPlot& plot)
    {
        for (const QXmlStreamAttribute& a : FXml.attributes()) {
            const QStringView n = a.qualifiedName();
            const QString v = a.value().toString();
            if (n == u"database") plot.Database = v;
            else if (n == u"guid") {
                plot.GUID = v;
                // The braces go first, so a GUID of just {} counts as empty as well.
                plot.GUID.remove('{').remove('}');
                if (plot.GUID.isEmpty()) {
                    // The question comes once per file. After a yes, further plots with an empty
                    // GUID get a new one silently; a no aborts the whole read.
                    if (!FGuidAsked) {
                        FGuidAsked = true;
                        if (!Ask(QStringLiteral("Plot observation without GUID found!\nDo you "
                                                "want to continue and let Reridure create one?")))
                            throw TReadError("Empty GUID found. Import aborted");
                    }
                    plot.GUID = GeneralFunctions::NewGuidText();
                }
            } else if (n == u"modify_user") plot.ModifyUser = v;
            else if (n == u"modify_date") plot.ModifyDate = v;
            else if (n == u"synoptic") {
                bool ok = false;
                const int value = v.trimmed().toInt(&ok);
                if (ok && (value == 0 || value == 1)) plot.Synoptic = value == 1;
                else plot.Problems << QStringLiteral("Invalid synoptic value (%1)").arg(v);
            } else if (n == u"nrofplotobservations") {
                bool ok = false;
                const int value = v.trimmed().toInt(&ok);
                if (ok && value >= 0) plot.NrOfPlotObservations = value;
                else plot.Problems << QStringLiteral("Invalid number of plot observations (%1)").arg(v);
            } else if (n == u"accessregime") {
                bool ok = false;
                const int value = v.trimmed().toInt(&ok);
                if (ok && value >= arUnDefined && value <= arPrivateData) plot.AccessRegime = value;
                else plot.Problems << QStringLiteral("Unknown access regime (%1)").arg(v);
            } else if (n == u"quality") {
                bool ok = false;
                const int value = v.trimmed().toInt(&ok);
                if (ok && value >= 0) plot.Quality = value;
                else if (!v.trimmed().isEmpty())
                    plot.Problems << QStringLiteral("Invalid quality (%1)").arg(v);
            } else if (n == u"plot_guid") {
                plot.PlotGUID = v;
                plot.PlotGUID.remove('{').remove('}');
            } else if (n == u"create_date") {
                // The ANSI variant carries a fixed placeholder in place of a creation date.
                if (v != QLatin1String("01/01/1900")) plot.CreateDate = v;
            }
        }
        enum { none, header, species } part = none;
        // True from a udf_record until the next standard_record, so elements nested in the record
        // are read as user-defined values too.
        bool udf = false;
        // An unfinished record of the previous plot must not end up in this one.
        FPendingField.reset();
        FPendingSpecies.reset();
        FPendingValue.reset();
        FPendingHasValue = false;
        while (Next()) {
            if (FXml.isEndElement()) {
                const QStringView name = FXml.name();
                if (name == u"Plot") break;
                if (name == u"header_data") part = none;
                // Stores a record that had no layer when the element carrying its nr closes. With
                // nr at depth 5, end tags of its children leave FDepth at 5 or more and its own
                // leaves 4.
                if (part == species && FPendingSpecies && FDepth < FSpeciesDepth) FlushSpecies(plot);
                if (name == u"species_data") {
                    FlushSpecies(plot);
                    part = none;
                }
                continue;
            }
            if (!FXml.isStartElement()) continue;
            const QStringView name = FXml.name();
            // The species records are standard records too: only outside the species part
            // does one start the header part.
            if (name == u"standard_record" && part != species) {
                part = header;
                udf = false;
            } else if (name == u"species_data") {
                part = species;
                // The attributes of species_data itself are not species attributes.
                continue;
            }
            if (part == header) {
                if (name == u"udf_record") udf = true;
                for (const QXmlStreamAttribute& a : FXml.attributes())
                    udf ? UserValueAttribute(a) : StandardValue(plot, a);
                if (udf) CompleteUserValue(plot);
            } else if (part == species) {
                if (name == u"udf_record") {
                    // The species must be in the plot before its extra value is handled: an
                    // _orig_name is attached to a record already stored, and other values follow
                    // their species in order.
                    FlushSpecies(plot);
                    FPendingValue.reset();
                    FPendingHasValue = false;
                    for (const QXmlStreamAttribute& a : FXml.attributes())
                        SpeciesValueAttribute(a);
                    CompleteSpeciesValue(plot);
                } else {
                    for (const QXmlStreamAttribute& a : FXml.attributes()) SpeciesAttribute(plot, a);
                }
            }
        }
        FlushSpecies(plot);
    }

    // Reads the cover scales and then goes on to the lookup lists. The scale's code and
    // description are element texts, remembered for the data records after them, while a record's
    // own code and percentage are attributes.
    void ReadCoverscaleList()
    {
        QString scaleCode, scaleName, textOf, text;
        std::optional<TCoverValue> pending;
        bool percentageScale = false;
        while (Next()) {
            if (FXml.isStartElement()) {
                const QStringView name = FXml.name();
                if (name == u"code" || name == u"description") {
                    textOf = name.toString();
                    text.clear();
                } else if (name == u"data_record") {
                    // Starts from the scale texts read so far, so these have to precede the
                    // records. The trailing 0 is the scale's ID, which the file does not supply.
                    pending = TCoverValue{scaleCode, scaleName, {}, 0, 0};
                    for (const QXmlStreamAttribute& a : FXml.attributes()) {
                        if (!pending) break;
                        const QStringView n = a.qualifiedName();
                        QString v = a.value().toString();
                        if (n == u"code") pending->CoverCode = v;
                        else if (n == u"percentage") {
                            // A bare decimal point gets its zero before conversion: .5 is read as
                            // 0.5.
                            if (v.startsWith('.')) v.prepend('0');
                            pending->Percentage = ReadNumber(v);
                            FPackage.CoverValues.push_back(*pending);
                            // The percentage completes the record, so its code must come first;
                            // clearing it also keeps the end tag from storing it twice.
                            pending.reset();
                        }
                    }
                }
            } else if (FXml.isCharacters()) {
                // The XML reader may deliver one text in several pieces, hence the appending.
                if (!textOf.isEmpty()) text += FXml.text();
            } else if (FXml.isEndElement()) {
                const QStringView name = FXml.name();
                if (name == u"Coverscale_list") break;
                // A record without a percentage is stored here with 0.
                if (name == u"data_record" && pending) {
                    FPackage.CoverValues.push_back(*pending);
                    pending.reset();
                } else if (!textOf.isEmpty() && name == textOf) {
                    (textOf == "code" ? scaleCode : scaleName) = text;
                    // Scale 00 sets the flag on which Read fetches that scale's codes from the
                    // database.
                    if (textOf == "code" && text == "00") percentageScale = true;
                    textOf.clear();
                }
            }
        }
        FPackage.UsesPercentageScale = percentageScale;
        ReadLookupLists();
    }

    // Reads the remaining lists up to the end of the document. An element whose name ends in _list
    // opens a list, unless one is already open, and records inside it are gathered by the depth
    // rule described at Next. Species_list matches the ending too and is therefore tested first.
    void ReadLookupLists()
    {
        QString list;  // the element name of the list being read
        TLookupList current;
        std::optional<TLookupData> record;
        int recordDepth = 0;
        while (Next()) {
            if (FXml.isStartElement()) {
                const QStringView name = FXml.name();
                if (name == u"Species_list") {
                    ReadSpeciesList();
                } else if (list.isEmpty() && name.endsWith(u"_list")) {
                    list = name.toString();
                    // The last five characters are the ending: Habitat_list becomes HABITAT, which
                    // matches the upper-case field names of the plot headers.
                    current = TLookupList{list.left(list.size() - 5).toUpper(), {}, {}};
                } else if (!list.isEmpty()) {
                    for (const QXmlStreamAttribute& a : FXml.attributes()) {
                        const QStringView n = a.qualifiedName();
                        const QString v = a.value().toString();
                        if (n == u"code") {
                            record = TLookupData{v, {}, {}, {}, {}};
                            recordDepth = FDepth;
                        } else if (!record) {
                            // Literature lists share the record type: the author takes the place
                            // of the description, and year, title and published fill the further
                            // texts.
                            continue;
                        } else if (n == u"description" || n == u"author") record->Description1 = v;
                        else if (n == u"year") record->Description2 = v;
                        else if (n == u"title") record->Description3 = v;
                        else if (n == u"published") record->Description4 = v;
                    }
                }
            } else if (FXml.isEndElement() && !list.isEmpty()) {
                // Waits for the end of the element that carried the code, so elements nested in it
                // can still add texts.
                if (record && FDepth < recordDepth) {
                    KeepLookupRecord(current, *record);
                    record.reset();
                }
                if (FXml.name() == list) {
                    list.clear();
                    // Matches the header fields: the old SYNTAXON list is dropped and NEW_SYNTAX
                    // takes over its name, in whichever order the two stand in the file.
                    if (FOptions.Dutch && current.Name == "SYNTAXON") continue;
                    if (FOptions.Dutch && current.Name == "NEW_SYNTAX") current.Name = "SYNTAXON";
                    FPackage.LookupTables[current.Name] = std::move(current);
                    current = {};
                }
            }
        }
    }

    // Keeps a record that has both a code and a first description. Of records with the same code
    // the first stays, and the later ones are logged.
    void KeepLookupRecord(TLookupList& list, const TLookupData& record)
    {
        if (record.Code.isEmpty() || record.Description1.isEmpty()) return;
        for (const TLookupData& d : list.Values)
            if (d.Code == record.Code) {
                FPackage.Log << QStringLiteral("Duplicated lookup code (%1)").arg(record.Code);
                return;
            }
        list.Values.push_back(record);
    }

    // Stores the pending taxon and clears it, so a repeated call does nothing. The first taxon of
    // a number stays and later ones are logged. A name of just ? gets the number added, as in ?
    // (123), which tells such taxa apart.
    void CompleteTaxon(std::optional<TTaxon>& taxon)
    {
        if (!taxon) return;
        if (taxon->Name == "?") taxon->Name = QStringLiteral("? (%1)").arg(taxon->SpeciesNr);
        if (FPackage.Taxa.count(taxon->SpeciesNr))
            FPackage.Log << QStringLiteral("Species no %1 exists more than once").arg(taxon->SpeciesNr);
        else
            FPackage.Taxa.emplace(taxon->SpeciesNr, *taxon);
        taxon.reset();
    }

    // Reads the taxa up to the closing Species_list tag. The nr attribute opens a taxon and
    // nativename completes it; without a nativename it is completed by the next nr or the end of
    // its element. Attributes outside an open taxon are ignored.
    void ReadSpeciesList()
    {
        std::optional<TTaxon> taxon;
        int taxonDepth = 0;
        while (Next()) {
            if (FXml.isEndElement()) {
                if (taxon && FDepth < taxonDepth) CompleteTaxon(taxon);
                if (FXml.name() == u"Species_list") break;
                continue;
            }
            if (!FXml.isStartElement()) continue;
            for (const QXmlStreamAttribute& a : FXml.attributes()) {
                const QStringView n = a.qualifiedName();
                const QString v = a.value().toString();
                if (n == u"nr") {
                    CompleteTaxon(taxon);
                    taxon = TTaxon{};
                    taxon->SpeciesNr = ReadSpeciesNumber(v);
                    taxonDepth = FDepth;
                } else if (!taxon) {
                    continue;
                } else if (n == u"code") taxon->Code = v;
                else if (n == u"name") taxon->Name = v;
                else if (n == u"author") taxon->Author = v;
                else if (n == u"valid_nr") {
                    // A blank number leaves ValidNr at its default instead of failing the
                    // conversion.
                    if (!v.trimmed().isEmpty()) taxon->ValidNr = ReadSpeciesNumber(v);
                } else if (n == u"valid_name") taxon->ValidName = v;
                else if (n == u"valid_author") taxon->ValidAuthor = v;
                else if (n == u"synonym") taxon->Synonym = v != "no";
                else if (n == u"nativename") {
                    taxon->NativeName = v;
                    CompleteTaxon(taxon);
                }
            }
        }
        CompleteTaxon(taxon);
    }

    // Each lookup list learns the table that the package's field of its name refers to.
    void NameLookupTables()
    {
        for (const TPlot& plot : FPackage.Plots)
            for (const TField& field : plot.Header) {
                if (field.LookupTable.isEmpty()) continue;
                const auto it = FPackage.LookupTables.find(field.Name);
                // The first field that names a table decides; later fields of the same name do not
                // change it.
                if (it != FPackage.LookupTables.end() && it->second.TableName.isEmpty())
                    it->second.TableName = field.LookupTable;
            }
    }

    QString FFileName;
    // Held by reference, so the options must outlive the reader.
    const TReadOptions& FOptions;
    QXmlStreamReader FXml;
    QElapsedTimer FTimer;
    qint64 FAskedMilliseconds = 0;
    // Shared by the pending header field and the pending species value, which are not collected at
    // the same time.
    bool FPendingHasValue = false;
    TPackage FPackage;
    int FDepth = 0;
    bool FEnded = false;
    bool FGuidAsked = false;
    std::optional<TField> FPendingField;
    // FPendingSpecies is a standard record waiting for its layer, FPendingValue a user-defined
    // value waiting for its text.
    std::optional<TSpecies> FPendingSpecies, FPendingValue;
    int FSpeciesNr = 0;
    int FSpeciesDepth = 0;
};

}  // namespace

// Yields no package when the user declines the taxon list question; unreadable or unsuitable files
// raise TReadError.
std::optional<TPackage> Read(const QString& fileName, const TReadOptions& options)
{
    return TReader(fileName, options).Run();
}

std::optional<TPackage> Read(const QString& fileName, TmodDb& db, int taxonListID)
{
    TReadOptions options;
    options.Dutch = db.IsDutchDb();
    options.TargetTaxonList = db.GetTaxonListName(taxonListID);
    // A null name would switch off the comparison of taxon lists in ReadMetadata, so it is
    // replaced by a non-null text.
    if (options.TargetTaxonList.isNull()) options.TargetTaxonList = QLatin1String("");
    options.AskYesNo = [](const QString& q) { return GeneralFunctions::AskYesNo(q); };
    std::optional<TPackage> package = Read(fileName, options);
    if (package && package->UsesPercentageScale) {
        const qint64 scale = db.GetLookupDataID(db.IsDutchDb() ? 1 : 2, QStringLiteral("00"));
        // When the database does not know scale 00, the package keeps just the codes from the
        // file.
        if (scale > 0) {
            // The global TCoverValue of the database is a different type from the one of this
            // namespace, hence the leading colons and the copying field by field. The codes are
            // added after those from the file.
            TOwnedList<::TCoverValue> codes;
            db.GetCoverValues(int(scale), codes);
            for (const auto& c : codes)
                package->CoverValues.push_back(
                    TCoverValue{c->ScaleCode, c->ScaleName, c->CoverCode, c->CoverPercentage, c->ScaleID});
        }
    }
    return package;
}

}  // namespace StandardXml
