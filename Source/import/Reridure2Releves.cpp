// The relevé step of the predecessor import: dataset, plots, plot observations, locations,
// header values, species rows and classification results.

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Reridure2Module.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/CoordinateConversion.h"
#include "platform/dbf/Table.h"
#include "platform/sqlite/JulianDay.h"

namespace {

// Stands for "no value" wherever this step passes an int: location id, uncertainty, integer header
// values. Zero and negative numbers can be real values, so neither could serve. The same number is
// what TReridure2Geo::GetAltitude returns for no altitude, so such an answer flows on as an empty
// value without a test of its own.
constexpr int RelevesNoInt = 2147483647;
// The same marker for real values and dates. Infinity equals itself, unlike NaN, so the plain !=
// tests further down work.
constexpr double RelevesInf = std::numeric_limits<double>::infinity();

// dBase pads character fields with blanks, so text has to be trimmed before it is compared with a
// code or tested for being empty.
QString RelevesFieldText(const dbf::Table& t, int field) { return t.String(field).trimmed(); }
// A column that the table does not have reads as empty text. Callers can therefore ask for an
// optional column without testing for it first.
QString RelevesFieldText(const dbf::Table& t, const char* name)
{
    const int i = t.FieldIndex(QString::fromLatin1(name));
    return i < 0 ? QString() : RelevesFieldText(t, i);
}

double JulianOf(const QDate& date)
{
    return DateToJulianDay(DateTimeFromQDate(date));
}

// Longitude comes first, as x before y in WKT. The fixed notation with eight decimals avoids
// exponents for tiny values, and %1 ignores the locale, so the decimal sign is a point: 5.5 and
// 52.25 give POINT(5.50000000 52.25000000).
QString PointWkt(double lng, double lat)
{
    return QStringLiteral("POINT(%1 %2)").arg(lng, 0, 'f', 8).arg(lat, 0, 'f', 8);
}

// The name-based GUID of relevé nr of the source database folder name.
QString SourceGuid(const QString& source, int nr)
{
    // This value must stay as it is. Another name space would give every derived GUID a new value,
    // and a repeated import would no longer recognise the relevés it stored before.
    static const QUuid space(QStringLiteral("{6f3c2a71-58d4-4c0e-9b1a-3e7d2f90c4b5}"));
    // Hashes "folder/number", so the same folder name and relevé number give the same GUID on each
    // run, while a renamed folder gives other ones. Braces are left out to match the form in which
    // ImportReleves keeps the GUIDs of the source.
    return QUuid::createUuidV5(space, QStringLiteral("%1/%2").arg(source).arg(nr))
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

// Species columns in which zero means "not recorded". ImportSpeciesRows drops an integer below 1
// in them and a real number that rounds to 0 or less: 0.4 is left out, 0.5 rounds to 1 and is
// stored as 0.5.
const QStringList& CountLikeFields()
{
    static const QStringList names = {"BASAL_AREA", "INDI_COUNT", "STEM_COUNT", "IMPORTANCE",
                                      "PERC_FREQ",  "REL_FREQ",   "BIOMASS"};
    return names;
}

// The whole number scaled by the whole part of a mapping's multiplier; false when no int holds
// the product or it is the no-value number (scaled keeps the product for the message).
bool ScaledByMapping(int value, double multiplier, double& scaled, int& result)
{
    // Only the whole part of the multiplier counts: 7 with 10.9 becomes 70. The product is formed
    // as a double, so it cannot overflow before TryToInt tests whether an int can hold it.
    scaled = double(value) * std::trunc(multiplier);
    return GeneralFunctions::TryToInt(scaled, result) && result != RelevesNoInt;
}

}  // namespace

// Registers the dataset with its profile, then makes one pass through FHabita and stores location,
// plot, observation, header values and species rows of each relevé in that order, because each
// record needs the id of an earlier one. The field definitions, lookup maps and taxon list must
// already be loaded. FAdmin, FRemarks, FAbund and FCorvaneTable are read from First() to Eof() as
// the rows of the current relevé, which relies on the links that OpenDatabase sets up.
void TmodReridure2::ImportReleves()
{
    if (FStop) return;
    const int rows = FHabita->RecordCount();
    Label(QStringLiteral("Importing releve data...(%1)").arg(rows));
    // Taken once, so that a run past midnight judges every relevé against the same day in
    // CheckDate.
    FToday = QDate::currentDate();

    // A missing group is raised as an exception, which rolls the import back; a dataset that is
    // refused further down ends the step through FStop with a warning instead.
    const int groupID = FDB.StoreDatasetGroupRecord(DatasetGroup, QString());
    if (groupID < 0)
        throw std::runtime_error(
            QStringLiteral("Unable to store the dataset group '%1'").arg(DatasetGroup).toStdString());
    QString datasetName = QDir(DatabasePath).dirName();
    // Relevés that get fresh GUIDs cannot be matched with those of an earlier import. The dataset
    // stored under the folder name is deleted first, or its relevés would stand in the project
    // twice.
    if (CreateNewGUIDs) {
        const int old = FDB.GetDatasetID(datasetName);
        if (old != -1) FDB.DeleteDataset(old);
    }
    QString metadata;
    // A dataset name chosen by the user replaces the folder name, which then lives on as metadata
    // of the dataset.
    if (!Dataset.isEmpty()) {
        metadata = datasetName;
        datasetName = Dataset;
    }
    const int profileID = int(FDB.StoreProfileRecord(datasetName));
    static const QString coordinateNames = QStringLiteral("LONGITUDE LATITUDE PRECISION ");
    // Writes the fields to the profile in source order, numbered from 1. A header field that the
    // workbook maps to a name not yet among the fields is entered under the id of its target, and
    // is left out when the target has no id. ImportHeaderValues applies the same test, so profile
    // and stored values refer to the same fields; change both together.
    for (int i = 0; i < FFields.Count(); ++i) {
        const TKSField* f = FFields[i];
        const auto m = FDictFieldMapping.find(f->FieldName);
        if (f->FieldDomainID == doHeaderData && m != FDictFieldMapping.end() &&
            m->second.MappedName != f->FieldName &&
            FFields.IndexByFieldname(m->second.MappedName) < 0) {
            if (m->second.ID > 0) {
                // The blank after the name keeps a mere beginning from matching: "LONG " is not
                // found in the list, "LONGITUDE " is. A mapped coordinate field is entered as
                // read-only.
                const bool coord = coordinateNames.contains(m->second.MappedName + QLatin1Char(' '));
                FDB.StoreProfileDataRecord(profileID, m->second.ID, i + 1, !coord, false, coord);
            }
        } else {
            const bool coord = coordinateNames.contains(f->FieldName + QLatin1Char(' '));
            FDB.StoreProfileDataRecord(profileID, f->ID, i + 1, !coord, f->Mandatory, f->ReadOnly);
        }
    }
    if (DutchVersion) GIVD = DutchGIVD;
    FDatasetID = FDB.StoreDatasetRecord(groupID, FTaxonListID, profileID, Custodian, DeputyCustodian,
                                        AssociatedCustodian, GIVD, datasetName,
                                        GeneralFunctions::NewGuidText(), metadata);
    // The dataset id is needed by every plot below, so nothing more can be stored. FStop tells the
    // rest of the import, and the return keeps the relevé loop from running with -1.
    if (FDatasetID == -1) {
        GeneralFunctions::ShowWarning(
            QStringLiteral("Unable to register the dataset '%1'\nPlease check if the dataset is not "
                           "already present and connected to a different taxonomy and/or dataset "
                           "group.")
                .arg(datasetName));
        FStop = true;
        return;
    }
    // Only the first PDF that the folder listing gives is attached; the break ends the loop after
    // it.
    for (const QString& pdf : QFileInfo(FHabitaFile).dir().entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        FDB.StoreDatasetDocument(FDatasetID, QFileInfo(FHabitaFile).dir().filePath(pdf));
        break;
    }
    FDB.StoreProjects(FDatasetID, Projects);

    // The archive's own import: altitudes it cannot trust come from the elevation model.
    const bool eva =
        FMain.CurrentDatasetName().contains(QLatin1String("European Vegetation Archive"));
    // Read from the path again because datasetName may by now hold the user's name. GUIDs derived
    // from the source must not change when the import is repeated under another dataset name.
    const QString sourceName = QDir(DatabasePath).dirName();
    // These columns are optional in the source. They are looked up once here rather than for every
    // relevé.
    const bool hasSynoptic = FHabita->HasField(QStringLiteral("SYNOPTIC"));
    const bool hasNrOfRel = FHabita->HasField(QStringLiteral("NR_OF_REL"));
    const bool hasEvaAccess = FHabita->HasField(QStringLiteral("EVA_ACCESS"));
    const bool hasResurvey = FHabita->HasField(QStringLiteral("RESURVEY"));
    const bool hasQuality = FAdmin && FAdmin->HasField(QStringLiteral("NDFF_QUAL"));

    int row = 0;
    for (FHabita->First(); !FHabita->Eof(); FHabita->Next()) {
        ++row;
        Progress.Step(rows > 0 ? row * 100 / rows : 100);
        const int nr = int(FHabita->Integer(QStringLiteral("RELEVE_NR")).value_or(0));
        // Error lines, derived GUIDs and the keys of the side data are all built on the relevé
        // number, so a row with an empty, zero or negative number is passed over.
        if (nr < 1) continue;

        QString guid, changedBy;
        double changedWhen = -1;
        int quality = -1;
        // With new GUIDs the administration record is not read at all: the user stays empty, and
        // date and quality stay at -1.
        if (!CreateNewGUIDs) {
            bool linked = false;
            if (FAdmin) {
                // Being at the end right after First() means that this relevé has no
                // administration record.
                FAdmin->First();
                linked = !FAdmin->Eof();
            }
            if (linked) {
                guid = RelevesFieldText(*FAdmin, "GUID");
                // Braces are removed so that a GUID recorded as {...} and one recorded without
                // them compare as equal in the project database.
                const int open = guid.indexOf(QLatin1Char('{'));
                if (open >= 0) guid.remove(open, 1);
                const int close = guid.indexOf(QLatin1Char('}'));
                if (close >= 0) guid.remove(close, 1);
                changedBy = RelevesFieldText(*FAdmin, "MOD_USER");
                const auto date = FAdmin->Date(QStringLiteral("MOD_DATE"));
                // An administration record without a date gets 30 December 1899, day zero of the
                // Delphi and OLE calendars. That keeps it apart from -1, which means that there
                // was no record.
                changedWhen = JulianOf(date ? *date : QDate(1899, 12, 30));
                if (hasQuality) quality = int(FAdmin->Integer(QStringLiteral("NDFF_QUAL")).value_or(-1));
            }
        }
        // The source stays read-only, so a relevé without a GUID of its own gets one derived
        // from the source and its number: importing the database again finds it.
        if (guid.isEmpty())
            guid = CreateNewGUIDs ? GeneralFunctions::NewGuidText() : SourceGuid(sourceName, nr);

        qint64 plotID = -1, plotObsID = -1;
        QString otherDataset;
        int otherReleve = 0;
        qint64 otherPlot = -1, otherObs = -1;
        if (!FDB.IsGUIDUnique(guid, otherDataset, otherReleve, otherPlot, otherObs)) {
            // A known GUID is overwritten only when the relevé number agrees as well. The plot and
            // observation keep their ids, while header values and species rows are removed so that
            // the steps below fill them afresh and old rows do not collide with new ones. In any
            // other case the relevé is reported and skipped.
            if (OverwritePlotsObservations && otherReleve == nr) {
                FDB.UndeletePlotObservation(otherObs);
                FDB.DeletePlotObservationHeaderDatas(otherObs);
                FDB.DeleteSpeciesObservations(otherObs);
                plotID = otherPlot;
                plotObsID = otherObs;
            } else {
                AddError(QStringLiteral("%1: GUID not unique; probably double entry with releve %2 (%3)")
                             .arg(nr)
                             .arg(otherReleve)
                             .arg(otherDataset));
                continue;
            }
        }

        qint64 locationID = RelevesNoInt;
        int uncertainty = RelevesNoInt;
        double lng = 0, lat = 0;
        // Comes before the plot is stored, because the plot record holds the location id and the
        // uncertainty. The coordinates are kept for the elevation model in ImportHeaderValues.
        ImportLocation(nr, datasetName, locationID, uncertainty, lng, lat);
        if (plotObsID != -1)
            FDB.UpdatePlotRecord(plotID, locationID, uncertainty);
        else
            plotID = FDB.StorePlotRecord(FDatasetID, locationID, uncertainty);
        if (plotID < 0)
            throw std::runtime_error(QStringLiteral("Unable to store the plot of releve %1").arg(nr).toStdString());

        // A remark from the folder "Source" replaces the text of the tables completely; the two
        // are not joined.
        QString remark;
        if (auto p = FDictPlotRecords.find(unsigned(nr)); p != FDictPlotRecords.end())
            remark = p->second.Remark;
        else {
            // The parts were cut at fixed widths; blanks at a cut belong to the text.
            QStringList parts;
            // Runs parallel to parts: the field width of each piece, needed to restore the blanks
            // that were lost at its end. Both lists must grow and shrink together.
            QList<int> widths;
            const int ri = FHabita->FieldIndex(QStringLiteral("REMARKS"));
            if (ri >= 0) {
                parts << FHabita->String(ri);
                widths << FHabita->Fields()[size_t(ri)].Size;
            }
            // The text goes on in the second field of each linked row, in the order in which the
            // table gives the rows.
            for (FRemarks->First(); !FRemarks->Eof(); FRemarks->Next())
                if (FRemarks->FieldCount() > 1) {
                    parts << FRemarks->String(1);
                    widths << FRemarks->Fields()[1].Size;
                }
            // Empty pieces at the end are dropped first, otherwise the last real piece would be
            // padded to full width and the remark would end in a run of blanks.
            while (!parts.isEmpty() && parts.last().isEmpty()) {
                parts.removeLast();
                widths.removeLast();
            }
            // Each piece but the last is filled up to its field width: "ab" from a field of width
            // 4 followed by "cd" gives "ab  cd", where plain joining would give "abcd".
            for (int i = 0; i < parts.size(); ++i)
                remark += i + 1 < parts.size() ? parts[i].leftJustified(widths[i], QLatin1Char(' '))
                                               : parts[i];
        }

        bool synoptic = false;
        int nrOfObs = -1;
        if (hasSynoptic) {
            synoptic = RelevesFieldText(*FHabita, "SYNOPTIC") == QLatin1String("Y");
            if (hasNrOfRel) nrOfObs = int(FHabita->Integer(QStringLiteral("NR_OF_REL")).value_or(-1));
        }
        // The order sets the priority: hiding the species outranks the relevé's own EVA_ACCESS,
        // and that outranks membership of project 1. With none of them the AccessRegime property
        // is used as it stands. Only a new observation is given the regime; the update call does
        // not take it.
        if (HideSpecies)
            AccessRegime = arRestricted;
        else if (hasEvaAccess && !RelevesFieldText(*FHabita, "EVA_ACCESS").isEmpty())
            AccessRegime = TAccessRegime(FHabita->Integer(QStringLiteral("EVA_ACCESS")).value_or(0));
        else if (Projects.contains(1))
            AccessRegime = arSemiRestricted;

        if (plotObsID != -1)
            FDB.UpdatePlotObservationRecord(plotObsID, changedBy, changedWhen, quality, synoptic, nrOfObs);
        else
            plotObsID = FDB.StorePlotObservationRecord(plotID, guid, changedBy, changedWhen, quality,
                                                       synoptic, nrOfObs, AccessRegime);
        if (plotObsID < 0)
            throw std::runtime_error(
                QStringLiteral("Unable to store the plot observation of releve %1").arg(nr).toStdString());

        // A mapping may be used once per relevé. Without the reset, the Used marks of the first
        // relevé would keep the mapped values of all later ones from being stored.
        ResetFieldMapUsed();
        QString coverScaleCode;
        int coverScaleID = -1;
        // Must run before the species rows, since it reads the cover scale of the relevé, without
        // which their cover codes cannot be resolved.
        ImportHeaderValues(nr, plotObsID, remark, eva, uncertainty, lng, lat, coverScaleCode,
                           coverScaleID);
        // Counts the rows really stored, so a relevé whose rows were all refused is handled like
        // one without rows. A filled RESURVEY other than "N" marks a relevé that may be empty: it
        // gets no error line and is not marked as deleted.
        const int stored = ImportSpeciesRows(nr, plotObsID, coverScaleCode, coverScaleID, profileID);
        if (stored == 0) {
            const QString resurvey = hasResurvey ? RelevesFieldText(*FHabita, "RESURVEY") : QString();
            if (resurvey.isEmpty() || resurvey == QLatin1String("N")) {
                AddError(QStringLiteral("%1: No species found").arg(nr));
                if (MarkEmptyPlotsAsDeleted) FDB.DeletePlotObservation(plotObsID);
            }
        }
        if (FCorvane) ImportCorvane(plotObsID);
    }
}

// ------------------------------------------------------------------------------------ locations

void TmodReridure2::GridCellToPolygon(const QString& block, int x, int y, QString& wkt,
                                      int& uncertainty)
{
    // Emptied at once, so the early returns below hand back "no location" whatever the caller
    // passed in.
    wkt.clear();
    // The kind of cell, from coarse to fine: 0 no location, 1 a 5 km block, 2 a 1 km cell, 3 a 100
    // m cell, 4 a 10 m cell, 5 a point to the metre. It picks both the uncertainty and the size of
    // the polygon.
    int cls = 0;
    // Written with six digits, the coordinates show their own precision: the last digit that is
    // not zero, in x or in y, tells how finely the place was recorded. 155300 and 463000 have a
    // digit in the hundreds, so the cell is 100 m wide (class 3).
    const QString xs = QString::number(x).rightJustified(6, QLatin1Char('0'));
    const QString ys = QString::number(y).rightJustified(6, QLatin1Char('0'));
    if (block.size() <= 3 && x <= 0 && y <= 0)
        cls = 0;
    else if (block.size() == 4)
        cls = 1;
    else if (xs[5] != QLatin1Char('0') || ys[5] != QLatin1Char('0'))
        cls = 5;
    else if (xs[4] != QLatin1Char('0') || ys[4] != QLatin1Char('0'))
        cls = 4;
    else if (xs[3] != QLatin1Char('0') || ys[3] != QLatin1Char('0'))
        cls = 3;
    else
        cls = (block.size() > 5 || (x > 0 && y > 0)) ? 2 : 0;
    // Indexed by cls, in metres; keep the order in step with the classes above.
    static const int uncertainties[] = {RelevesNoInt, 5000, 1000, 100, 10, 3};
    uncertainty = uncertainties[cls];
    if (cls == 0) return;
    const auto corner = [](const QString& code, int& cx, int& cy) {
        // AtlasBlockCodeToRD reports an unknown code as -999 for both coordinates; the lambda
        // turns that into false and otherwise gives the corner of the cell.
        double dx = 0, dy = 0;
        CoordinateConversion::AtlasBlockCodeToRD(code, dx, dy);
        cx = int(dx);
        cy = int(dy);
        return !(dx == -999 && dy == -999);
    };
    int side = 0;
    switch (cls) {
    case 1:
        // A four-character code names a whole block, but the conversion needs a cell. Cell 51
        // supplies the lower left corner from which the 5000 m square is drawn. Any grid
        // coordinates of the relevé are ignored here.
        if (!corner(block + QStringLiteral("51"), x, y)) {
            uncertainty = -1;
            return;
        }
        side = 5000;
        break;
    case 2:
        // Grid coordinates take precedence over the block code; the code is looked up only when
        // both are 0.
        if (x != 0 || y != 0) {
            x = int(std::floor(x / 1000.0)) * 1000;
            y = int(std::floor(y / 1000.0)) * 1000;
        } else if (!corner(block, x, y)) {
            uncertainty = -1;
            return;
        }
        side = 1000;
        break;
    case 3:
        // The coordinates become the lower left corner of the cell: 155300 and 463000 give a
        // square from 155300 to 155400 and from 463000 to 463100.
        x = int(std::floor(x / 100.0)) * 100;
        y = int(std::floor(y / 100.0)) * 100;
        side = 100;
        break;
    case 4:
        x = int(std::floor(x / 10.0)) * 10;
        y = int(std::floor(y / 10.0)) * 10;
        side = 10;
        break;
    default:
        break;
    }
    // The corners in 64 bits: a damaged file's grid values near the ends of the int range give
    // corners beyond it.
    const qint64 cx = x, cy = y;
    QList<QPair<qint64, qint64>> pts;
    // A point to the metre gets a square of 2 m around it, the coarser classes a square up and to
    // the right of their corner. The first corner is repeated at the end because a WKT polygon
    // ring must be closed.
    if (cls == 5)
        pts = {{cx - 1, cy - 1},
               {cx - 1, cy + 1},
               {cx + 1, cy + 1},
               {cx + 1, cy - 1},
               {cx - 1, cy - 1}};
    else
        pts = {{cx, cy}, {cx, cy + side}, {cx + side, cy + side}, {cx + side, cy}, {cx, cy}};
    QStringList texts;
    for (const auto& p : pts) texts << QStringLiteral("%1 %2").arg(p.first).arg(p.second);
    wkt = QStringLiteral("POLYGON((") + texts.join(QLatin1Char(',')) + QStringLiteral("))");
}

namespace {

// The text of a degree value laid out in width characters with the decimals, as the
// coordinate format asks.
QString Reformatted(double v, const TFormatLngLat& format)
{
    return QString::number(v, 'f', format.Decimals).rightJustified(format.Width, QLatin1Char(' '));
}

// Brings a coordinate from a number or text column into one plain form for the two parsers below.
// False means unreadable; blank text becomes "0", which both parsers turn into 0 degrees.
bool DegreeText(const QVariant& value, const TFormatLngLat& format, QString& s)
{
    if (value.isNull()) return false;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
        value.typeId() == QMetaType::Int) {
        double v = value.toDouble();
        s = value.toString();
        // The parsers find the parts by the decimal point, so a whole number is read again with
        // zeros behind a point: 523045 with two decimals is tried as 523045.00.
        if (format.Decimals > 0 && !s.contains(QLatin1Char('.'))) {
            double w = 0;
            if (!GeneralFunctions::TryStrToFloatDot(s + QLatin1Char('.') + QString(format.Decimals, QLatin1Char('0')), w))
                return false;
            v = w;
        }
        s = Reformatted(v, format);
    } else {
        s = value.toString();
        if (s.trimmed().isEmpty()) {
            s = QStringLiteral("0");
            return true;
        }
        // Signs and blanks between the parts are dropped and a decimal comma becomes a point: "52
        // 30,5" is read as 5230.5.
        s.remove(QLatin1Char('\'')).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        // Going through a number drops leading zeros and fixes the count of decimals. With width 0
        // the digits stay exactly as recorded.
        if (format.Width > 0) {
            double v = 0;
            if (!GeneralFunctions::TryStrToFloatDot(s, v)) return false;
            s = Reformatted(v, format);
        }
    }
    s = s.trimmed();
    return true;
}

}  // namespace

// Cuts the text by position into degrees, two digits of minutes and the seconds, and returns
// degrees + minutes / 60 + seconds / 3600. "523045.5" gives 52, 30 and 45.5, so about 52.51264.
// result is left untouched when false is returned.
bool TmodReridure2::ParseDegreesMinSec(const QVariant& value, const TFormatLngLat& format,
                                       double& result)
{
    QString s;
    if (!DegreeText(value, format, s)) return false;
    // A lone zero has no digits for the minutes, so the cutting below could not read it. It is
    // answered here as 0 degrees.
    if (s == QLatin1String("0")) {
        result = 0;
        return true;
    }
    // A point directly behind the degrees is a separator, not a decimal sign. Without it "52.3045"
    // becomes "523045" and is cut into 52, 30 and 45, which gives 52.5125.
    if ((s.size() > 1 && s[1] == QLatin1Char('.')) || (s.size() > 2 && s[2] == QLatin1Char('.')))
        s.remove(QLatin1Char('.'));
    // The position of the decimal point counted from 1, or 0 when there is none. From 8 on, at
    // least seven digits stand before it, so the degrees take three of them: "1203045.5" has it at
    // 8 and gives 120, 30 and 45.5. Otherwise the degrees take two digits.
    const int p = s.indexOf(QLatin1Char('.')) + 1;
    QString deg, min, sec;
    if (p >= 8) {
        deg = s.mid(0, 3);
        min = s.mid(3, 2);
        sec = s.mid(5);
    } else {
        deg = s.mid(0, 2);
        min = s.mid(2, 2);
        sec = s.mid(4);
    }
    double d = 0, m = 0, sc = 0;
    if (!GeneralFunctions::TryStrToFloatDot(deg, d) || !GeneralFunctions::TryStrToFloatDot(min, m))
        return false;
    result = d + m / 60.0;
    // Seconds may be missing: "5230" still gives 52.5.
    if (GeneralFunctions::TryStrToFloatDot(sec, sc)) result += sc / 3600.0;
    return true;
}

// Splits the number at the hundreds: 5230.5 gives 52 degrees and 30.5 minutes, about 52.50833.
// Unlike the parser above it works by arithmetic, so the number of degree digits does not matter.
bool TmodReridure2::ParseDegreesDecMin(const QVariant& value, const TFormatLngLat& format,
                                       double& result)
{
    // Degrees followed by two digits of whole minutes and their decimals (ddmm.mmm or
    // dddmm.mmm).
    QString s;
    if (!DegreeText(value, format, s)) return false;
    double v = 0;
    if (!GeneralFunctions::TryStrToFloatDot(s, v)) return false;
    // The sign is set aside first, since floor() on a negative number would take one degree too
    // many: -5230.5 / 100 would go down to -53.
    const bool negative = v < 0;
    v = std::fabs(v);
    const double degrees = std::floor(v / 100.0);
    const double minutes = v - degrees * 100.0;
    // Sixty minutes or more cannot be in this format: 5275 would be 75 minutes. The caller then
    // treats the pair as not given.
    if (minutes >= 60.0) return false;
    result = degrees + minutes / 60.0;
    if (negative) result = -result;
    return true;
}

// Finds the place in one of three ways: the national grid cell of a Dutch database, the
// coordinates of the record, or the fallback location of the dataset or country. Without any of
// them locationID and uncertainty go back as RelevesNoInt. lng and lat are filled only from the
// coordinates of the record; for a grid cell or a fallback location they go back as 0.
void TmodReridure2::ImportLocation(int nr, const QString& datasetName, qint64& locationID,
                                   int& uncertainty, double& lng, double& lat)
{
    locationID = RelevesNoInt;
    uncertainty = RelevesNoInt;
    lng = lat = 0;
    dbf::Table& h = *FHabita;
    if (DutchVersion) {
        // Kilometres to metres; false beyond the int range, where the cast is undefined.
        const auto metres = [&](const QString& field, int& value) {
            // Rounding matters because GridCellToPolygon reads the precision from the last digits.
            // A product that came out as 155299.99 would otherwise be cut to 155299 and be taken
            // for a point to the metre instead of a 100 m cell.
            return GeneralFunctions::TryToInt(std::nearbyint(h.Float(field).value_or(0) * 1000),
                                              value);
        };
        int x = 0, y = 0;
        if (!metres(QStringLiteral("KM_HOK_X"), x) || !metres(QStringLiteral("KM_HOK_Y"), y)) {
            // Read as an empty cell: the block code alone places the relevé, if it can.
            AddError(QStringLiteral("%1: Invalid grid cell (%2, %3)")
                         .arg(nr)
                         .arg(RelevesFieldText(h, "KM_HOK_X"), RelevesFieldText(h, "KM_HOK_Y")));
            x = y = 0;
        }
        QString wkt;
        GridCellToPolygon(RelevesFieldText(h, "BLOK"), x, y, wkt, uncertainty);
        // The -1 is only a signal for an unknown block. It is turned into the no-value number
        // before it can reach the plot record as an uncertainty.
        if (uncertainty == -1) {
            AddError(QStringLiteral("%1: Unknown block code (%2)").arg(nr).arg(RelevesFieldText(h, "BLOK")));
            uncertainty = RelevesNoInt;
        }
        // 28992 is the EPSG code of the Dutch national grid, so the polygon is stored in metres of
        // that grid. The locations further down are stored under 4326, longitude and latitude in
        // WGS 84.
        locationID = FDB.StoreLocationRecord(28992, wkt);
        if (!wkt.isEmpty() && Geo && !Geo->IsInWorldMap(wkt))
            AddError(QStringLiteral("%1: Location beyond the Dutch borders").arg(nr));
        return;
    }
    const bool lngLat = h.HasField(QStringLiteral("LONGITUDE")) && h.HasField(QStringLiteral("LATITUDE"));
    const bool degLngLat = h.HasField(QStringLiteral("DEG_LON")) && h.HasField(QStringLiteral("DEG_LAT"));
    if (!lngLat && !degLngLat) return;
    // Sets lng and lat only when both columns hold a number, so a half-filled pair leaves them
    // unchanged. An exception from a damaged field counts as unreadable and does not end the
    // import.
    const auto readPair = [&](const char* a, const char* b) {
        try {
            const auto x = h.Float(QString::fromLatin1(a));
            const auto y = h.Float(QString::fromLatin1(b));
            if (!x || !y) return false;
            lng = *x;
            lat = *y;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    const auto value = [&](const char* name) {
        const int i = h.FieldIndex(QString::fromLatin1(name));
        return i < 0 ? QVariant() : h.Value(i);
    };
    switch (FormatLngLat.Format) {
    case llDecDegrees:
        // DEG_LON and DEG_LAT are tried only when LONGITUDE and LATITUDE are absent or cannot be
        // read.
        if (!(lngLat && readPair("LONGITUDE", "LATITUDE")) && !(degLngLat && readPair("DEG_LON", "DEG_LAT")))
            lng = lat = 0;
        break;
    case llDegreesMinSec:
    case llDegreesDecMin: {
        // Both parsers have the same signature, so one call serves the two formats. They are
        // applied to LONGITUDE and LATITUDE only.
        const auto parse = FormatLngLat.Format == llDegreesMinSec ? &ParseDegreesMinSec : &ParseDegreesDecMin;
        bool ok = false;
        try {
            ok = lngLat && parse(value("LONGITUDE"), FormatLngLat, lng) &&
                 parse(value("LATITUDE"), FormatLngLat, lat);
        } catch (const std::exception&) {
            ok = false;
        }
        // The longitude may have been written before the latitude failed. Both are reset so that
        // half a pair cannot pass as a position.
        if (!ok) lng = lat = 0;
        break;
    }
    }
    // A pair of missing values, the pair 0/0 and a position outside the globe count as "no
    // coordinates" and lead to the fallback location. A single 0 is accepted, since it lies on the
    // equator or the prime meridian.
    const bool unusable = (lng == MissingValue && lat == MissingValue) || (lng == 0 && lat == 0) ||
                          lng < -180 || lng > 180 || lat < -90 || lat > 90;
    const QString country = h.HasField(QStringLiteral("COUNTRY")) ? RelevesFieldText(h, "COUNTRY").left(2) : QString();
    if (unusable) {
        lng = lat = 0;
        // The dataset name is tried before the country. The search is made in lower case, so the
        // keys of FDictLocations must be in lower case too.
        auto entry = FDictLocations.find(datasetName.toLower());
        if (entry == FDictLocations.end() && !country.isEmpty())
            entry = FDictLocations.find(country.toLower());
        if (entry != FDictLocations.end()) {
            locationID = FDB.StoreLocationRecord(4326, PointWkt(entry->second.Longitude, entry->second.Latitude));
            uncertainty = entry->second.Precision;
        }
        return;
    }
    // The source's own PRECISION column decides when it is there, even if it is empty: text that
    // is not a whole number, or is below 0, means that the uncertainty is unknown, and mapped
    // columns are not consulted.
    if (h.HasField(QStringLiteral("PRECISION"))) {
        int p = 0;
        bool ok = false;
        p = RelevesFieldText(h, "PRECISION").toInt(&ok);
        uncertainty = ok && p >= 0 ? p : RelevesNoInt;
    } else {
        // More than one column may be mapped to PRECISION. They are read in key order without
        // stopping, so the last filled one decides. A column in kilometres with multiplier 1000
        // turns 5 into 5000.
        for (const auto& [key, map] : FDictFieldMapping) {
            if (map.MappedName != QLatin1String("PRECISION") || !h.HasField(key)) continue;
            const QString text = h.String(key).trimmed();
            if (text.isEmpty()) continue;
            // The whole part of the multiplier, as for header values; a product beyond the int
            // range or below 0 is no uncertainty.
            bool ok = false;
            const int value = text.toInt(&ok);
            double scaled = 0;
            int p = 0;
            if (ok && ScaledByMapping(value, map.Multiplier, scaled, p) && p >= 0) {
                uncertainty = p;
            } else {
                AddError(QStringLiteral("%1: invalid value for %2 (%3)")
                             .arg(nr)
                             .arg(key, ok ? QString::number(scaled, 'f', 0) : text));
                uncertainty = RelevesNoInt;
            }
        }
    }
    locationID = FDB.StoreLocationRecord(4326, PointWkt(lng, lat));
    if (!Geo) return;
    QString found;
    if (FMain.IssPlotDb()) {
        // The source is never written: the country found is only used for this import.
        return;
    }
    // The location is already stored at this point; the check only adds an error line. Which one
    // depends on whether the record names a country and whether the map has one at the point.
    if (!Geo->GetCountryCode(country, found, lng, lat)) {
        if (!country.isEmpty())
            AddError(QStringLiteral("%1: Country code '%2' does not match with geographical coordinates")
                         .arg(nr)
                         .arg(country) +
                     (found.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(found)));
        else if (!found.isEmpty())
            AddError(QStringLiteral("%1: Location has been assign to country code '%2'").arg(nr).arg(found));
        else
            AddError(QStringLiteral("%1: Unable to assign a country code. The location is outside "
                                    "the boundaries of the map")
                         .arg(nr));
    }
}

// ------------------------------------------------------------------------------------ header values

double TmodReridure2::CheckDate(int nr, const QString& text)
{
    // Brings the recorded text into the form yyyymmdd before it is checked. The first asterisk and
    // all slashes are dropped: "1987/06/15" becomes "19870615".
    QString s = text;
    const int star = s.indexOf(QLatin1Char('*'));
    if (star >= 0) s.remove(star, 1);
    s.remove(QLatin1Char('/'));
    s = s.trimmed();
    // Fewer than four characters cannot hold a year. This counts as no date and, unlike the
    // failures below, adds no error line.
    if (s.size() < 4) return RelevesInf;
    // A dash behind the year starts a period or remark, and only the year is kept: "1987-1990"
    // becomes "1987".
    const int dash = s.indexOf(QLatin1Char('-'));
    if (dash >= 4) s = s.left(4);
    const auto invalid = [&] {
        AddError(QStringLiteral("%1: invalid date (%2)").arg(nr).arg(text));
        return RelevesInf;
    };
    // Missing parts are filled with 1: "1987" becomes 19870101, "19876" becomes 19870601, "198706"
    // becomes 19870601 and "1987065" becomes 19870605. After the switch the text has eight
    // characters, which the cutting further down relies on.
    switch (s.size()) {
    case 4: s += QStringLiteral("0101"); break;
    case 5: s = s.left(4) + QLatin1Char('0') + s.mid(4, 1) + QStringLiteral("01"); break;
    case 6: s += QStringLiteral("01"); break;
    case 7: s = s.left(6) + QLatin1Char('0') + s.mid(6, 1); break;
    case 8: {
        bool okM = false, okD = false;
        const int month = s.mid(4, 2).toInt(&okM);
        const int day = s.mid(6, 2).toInt(&okD);
        if (!okM || !okD) return invalid();
        // An impossible month or day keeps the year: "19871315" is stored as 1 January 1987 with
        // an error line. A day that is merely wrong for its month, such as 19870231, passes here
        // and is refused by isValid() below.
        if (month > 12 || day > 31) {
            s = s.left(4) + QStringLiteral("0101");
            AddError(QStringLiteral("%1: invalid date (%2). Corrected to %3").arg(nr).arg(text, s));
        }
        break;
    }
    default: return invalid();
    }
    // Four digits of the year, two of the month and two of the day; a month or day 00 is 01.
    const auto digits = [&](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = s.at(i).unicode();
            // Stricter than toInt(), which would also accept a sign such as "+1" as a month.
            if (c < '0' || c > '9') return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const int year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
    if (year < 0 || month < 0 || day < 0) return invalid();
    const QDate date(year, std::max(month, 1), std::max(day, 1));
    if (!date.isValid()) return invalid();
    // FToday is set by ImportReleves; when the method is called without that step, the current day
    // is used.
    if (date > (FToday.isValid() ? FToday : QDate::currentDate())) {
        AddError(QStringLiteral("%1: Future date (%2)").arg(nr).arg(text));
        return RelevesInf;
    }
    if (date.year() < 1700) return invalid();
    return JulianOf(date);
}

// Accepts degrees or the name of a direction. A number from 0 to 360 is returned as it is; other
// text is looked up in FAspects in upper case, so "n." is searched as "N". Empty text gives the
// no-value number silently, anything unknown gives it with an error line.
int TmodReridure2::GetAspectCode(int nr, const QString& text)
{
    QString s = text.toUpper();
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0) s.remove(dot, 1);
    s = s.trimmed();
    if (s.isEmpty()) return RelevesNoInt;
    bool ok = false;
    const int v = s.toInt(&ok);
    if (ok) {
        if (v >= 0 && v <= 360) return v;
        AddError(QStringLiteral("%1: Unknown aspect code (%2)").arg(nr).arg(v));
        return RelevesNoInt;
    }
    const QString value = FAspects.value(s);
    bool okValue = false;
    const int degrees = value.toInt(&okValue);
    if (okValue) return degrees;
    AddError(QStringLiteral("%1: Unknown aspect code (%2)").arg(nr).arg(s));
    return RelevesNoInt;
}

// Takes the columns of the current relevé one by one: finds the field definition, applies the
// mapping workbook, converts the value into a lookup id, text, integer or real number, removes
// missing values, scales and stores. coverScaleCode and coverScaleID are set from COVERSCALE for
// ImportSpeciesRows and stay as passed in when that column is empty.
void TmodReridure2::ImportHeaderValues(int nr, qint64 plotObsID, const QString& remark,
                                       bool evaMode, int uncertainty, double lng, double lat,
                                       QString& coverScaleCode, int& coverScaleID)
{
    dbf::Table& h = *FHabita;
    // Marks the field ids already stored for this relevé. Two columns can lead to the same field
    // through the mapping; the first value stored wins and later ones are ignored.
    std::vector<bool> marks;
    const auto marked = [&](int id) { return id >= 0 && size_t(id) < marks.size() && marks[size_t(id)]; };
    const auto mark = [&](int id) {
        if (id < 0) return;
        if (size_t(id) >= marks.size()) marks.resize(size_t(id) + 1, false);
        marks[size_t(id)] = true;
    };
    const QString missingText = QString::number(MissingValue);
    static const QStringList DutchSkipped = {
        "SYNTAXON",   "SBBCODE",    "DOUBLE_REL", "CORVANE_02", "CORVANE_03", "CORVANE_04",
        "CORVANE_05", "INCOMPL_02", "INCOMPL_03", "INCOMPL_04", "INCOMPL_05", "WEIRDNE_02",
        "WEIRDNE_03", "WEIRDNE_04", "WEIRDNE_05", "NORM_LH_02", "NORM_LH_03", "NORM_LH_04",
        "NORM_LH_05"};
    // ImportReleves has already put these into the plot observation and its access regime, so they
    // are no header values.
    static const QStringList AlwaysSkipped = {"SYNOPTIC", "NR_OF_REL", "EVA_ACCESS"};
    for (int n = 0; n < h.FieldCount(); ++n) {
        const dbf::FieldDef& def = h.Fields()[size_t(n)];
        const QString original = def.Name;
        if ((DutchVersion && DutchSkipped.contains(original)) || AlwaysSkipped.contains(original) ||
            original.contains(QLatin1String("_MEA_")) || original.contains(QLatin1String("_STD_")) ||
            original.contains(QLatin1String("_MED_")))
            continue;
        // Two columns go by another name in the project: KM_HOK_X becomes X_COORD and KM_HOK_Y
        // becomes Y_COORD. All tests below, the mapping included, use the new name.
        const QString name = [&] {
            if (original == QLatin1String("NEW_SYNTAX")) return QStringLiteral("SYNTAXON");
            if (original.startsWith(QLatin1String("KM_HOK_")) && original.size() >= 8)
                return original.mid(7, 1) + QStringLiteral("_COORD");
            return original;
        }();
        // Searched from the end, so the last definition counts if a name occurs twice. A column
        // without a header field is skipped.
        const TKSField* field = nullptr;
        for (int i = FFields.Count() - 1; i >= 0; --i)
            if (FFields[i]->FieldDomainID == doHeaderData && FFields[i]->FieldName == name) {
                field = FFields[i];
                break;
            }
        if (!field) continue;
        const QString raw = h.String(n);
        const QString trimmed = raw.trimmed();
        if (def.Type == 'N' || def.Type == 'F') {
            if (trimmed.isEmpty()) continue;
            double v = 0;
            // Numeric columns hold 0 where nothing was entered, so 0 is taken as empty unless the
            // field's range reaches below 0, where zero is an ordinary value. Columns that are
            // neither numeric nor character are not imported here.
            if (GeneralFunctions::TryStrToFloatDot(trimmed, v) && v == 0 &&
                !(std::isfinite(field->ValMin) && field->ValMin < 0))
                continue;
        } else if (def.Type == 'C') {
            if (trimmed.isEmpty()) continue;
        } else
            continue;

        int fieldID = field->ID;
        double multiplier = 1;
        const auto m = FDictFieldMapping.find(name);
        if (m != FDictFieldMapping.end() && m->second.MappedName != name &&
            FFields.IndexByFieldname(m->second.MappedName) < 0) {
            // A value without a target gets id -1: it still goes through the checks and can add an
            // error line, but is not stored. That happens when the mapping was already used for
            // this relevé, or when it asks for a number and the source field is text.
            if (m->second.Used || (m->second.FieldType.startsWith(QLatin1Char('N')) && field->FieldType == QLatin1String("C")))
                fieldID = -1;
            else {
                fieldID = m->second.ID;
                // PRECISION is kept unscaled here; ImportLocation applies the multiplier itself
                // when it works out the uncertainty of the plot.
                if (m->second.MappedName != QLatin1String("PRECISION")) multiplier = m->second.Multiplier;
                m->second.Used = true;
            }
        }

        QString text, code;
        int integer = RelevesNoInt;
        double number = RelevesInf;
        int lookupID = -1;
        const auto invalid = [&](const QString& label, const QString& value) {
            AddError(QStringLiteral("%1: invalid value for %2 (%3)").arg(nr).arg(label, value));
        };
        // Falls back to the text of the field when the table cannot read it as a number.
        const auto readNumber = [&](double& v) {
            try {
                const auto f = h.Float(n);
                if (!f) return false;
                v = *f;
                return true;
            } catch (const std::exception&) {
                return GeneralFunctions::TryStrToFloatDot(trimmed, v);
            }
        };
        if (field->LookupTableID >= 1) {
            code = trimmed;
            if (name == QLatin1String("REFERENCE") && code == QLatin1String("------")) code.clear();
            // All scales that hold counts share the cover scale "04". coverScaleCode below still
            // gets the recorded code, because ImportSpeciesRows needs it to recognise and decode
            // the counts.
            if (name == QLatin1String("COVERSCALE") && IsCountScale(code)) code = QStringLiteral("04");
            const QString lookupField = name.startsWith(QLatin1String("CORVANE_")) ? QStringLiteral("SYNTAXON") : name;
            lookupID = FindLookupMapping(lookupField, code, field->LookupTableID);
            if (lookupID == -1 && !code.isEmpty() && code != missingText) invalid(name, code);
            if (name == QLatin1String("COVERSCALE")) {
                coverScaleCode = trimmed;
                coverScaleID = lookupID;
            }
            // Only the lookup id is stored for a coded field; a code left here would be written as
            // text as well.
            code.clear();
        } else {
            switch (field->DataType) {
            case dtText:
                code = trimmed;
                // In a text field the altitude stays text. The conversion, with a comma read as a
                // point, only tests whether it is a number.
                if (name == QLatin1String("ALTITUDE")) {
                    QString c = code;
                    const int comma = c.indexOf(QLatin1Char(','));
                    if (comma >= 0) c[comma] = QLatin1Char('.');
                    double v = 0;
                    if (!GeneralFunctions::TryStrToFloatDot(c, v)) {
                        invalid(QStringLiteral("ALTITUDE"), code);
                        code.clear();
                    }
                } else if (name == QLatin1String("INCLINATIO")) {
                    double v = 0;
                    if (!GeneralFunctions::TryStrToFloatDot(code, v)) {
                        invalid(QStringLiteral("INCLINATION"), code);
                        code.clear();
                    }
                } else if (name == QLatin1String("REMARKS"))
                    code = remark;
                // "@@@" is a placeholder for text kept outside the table. The key joins relevé
                // number and field name, so REMARKS of relevé 12 is found under "12_REMARKS". If
                // nothing is found, the placeholder itself is cleared before storing.
                if (code == QLatin1String("@@@"))
                    text = FUTF8StringsHeader.value(QString::number(nr) + QLatin1Char('_') + name);
                break;
            case dtInteger:
                if (name == QLatin1String("ALTITUDE")) {
                    QString s = trimmed;
                    const int comma = s.indexOf(QLatin1Char(','));
                    if (comma >= 0) s[comma] = QLatin1Char('.');
                    // A point at the end is cut off, so "250," is read as 250. Decimals are
                    // rounded half up: "12,5" gives 13.
                    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
                    double v = 0;
                    if (GeneralFunctions::TryStrToFloatDot(s, v) &&
                        GeneralFunctions::TryRoundHalfUp(v, integer)) {
                        // In this mode a height from 3950 on is replaced by that of the elevation
                        // model at the relevé's position. When the model has none, its answer
                        // equals RelevesNoInt and no altitude is stored.
                        if (evaMode && integer >= 3950 && Geo) integer = Geo->GetAltitude(uncertainty, lng, lat);
                    } else {
                        invalid(QStringLiteral("ALTITUDE"), s);
                        if (evaMode && Geo) integer = Geo->GetAltitude(uncertainty, lng, lat);
                    }
                } else if (name == QLatin1String("INCLINATIO")) {
                    double v = 0;
                    if (!GeneralFunctions::TryStrToFloatDot(trimmed, v) ||
                        !GeneralFunctions::TryRoundHalfUp(v, integer))
                        invalid(QStringLiteral("INCLINATION"), trimmed);
                } else if (name == QLatin1String("EXPOSITION"))
                    integer = GetAspectCode(nr, trimmed);
                else {
                    double v = 0;
                    if (!readNumber(v) || !GeneralFunctions::TryRoundHalfUp(v, integer)) {
                        invalid(name, trimmed);
                        break;
                    }
                    // A field that ends at 100 is treated as a percentage: 120 is stored as 100
                    // with an error line rather than being lost.
                    if (field->ValMax == 100 && integer >= 101) {
                        AddError(QStringLiteral("%1 : invalid value for %2 (%3). Corrected to 100")
                                     .arg(nr)
                                     .arg(name)
                                     .arg(integer));
                        integer = 100;
                    }
                    // A ValMax of 0 means no upper limit. The missing value is exempt from the
                    // lower limit, so it is removed silently further down instead of being
                    // reported.
                    const bool outside =
                        (field->ValMax > 0 && integer > field->ValMax && integer != RelevesNoInt) ||
                        (integer < field->ValMin && integer != MissingValue && integer != RelevesNoInt);
                    // Coordinates written as degrees and minutes, such as 523045, lie far beyond
                    // the range of decimal degrees and must not be reported for it.
                    if (outside && !((name == QLatin1String("LONGITUDE") || name == QLatin1String("LATITUDE")) &&
                                     FormatLngLat.Format != llDecDegrees)) {
                        invalid(name, QString::number(integer));
                        integer = RelevesNoInt;
                    }
                }
                break;
            case dtBoolean: {
                const QString u = trimmed.toUpper();
                if (QStringList{"Y", "J", "Q", "T", "1"}.contains(u))
                    code = QStringLiteral("Y");
                else if (u == QLatin1String("N") || u == QLatin1String("F") || u == QLatin1String("0"))
                    code = QStringLiteral("N");
                else
                    invalid(name, trimmed);
                break;
            }
            case dtReal:
            case dtDate:
            case dtNumeric:
                if (name == QLatin1String("DATE"))
                    number = CheckDate(nr, trimmed);
                else {
                    double v = 0;
                    if (!readNumber(v)) {
                        invalid(name, trimmed);
                        break;
                    }
                    number = v;
                    // Kilometres to metres for X_COORD and Y_COORD, the names given to the KM_HOK
                    // columns above: 155.3 becomes 155300.
                    if (DutchVersion && name.mid(1, 6) == QLatin1String("_COORD")) number *= 1000;
                }
                break;
            }
        }
        // Missing values.
        if (!code.isEmpty() && (code == missingText || code == QLatin1String("NA")))
            code.clear();
        else if (integer != RelevesNoInt && integer == MissingValue)
            integer = RelevesNoInt;
        else if (n < 34 && def.Type == 'N' && def.Decimals == 0 && integer != RelevesNoInt && integer < 0)
            integer = RelevesNoInt;
        else {
            if (number != RelevesInf && number == MissingValue) number = RelevesInf;
            if (n < 34 && def.Type == 'N' && def.Decimals > 0 && number != RelevesInf && number < 0) number = RelevesInf;
        }
        // Scaling comes after the missing values are removed; a scaled -9999 could no longer be
        // recognised as missing.
        if (integer != RelevesNoInt) {
            // A multiplier of the mapping workbook can take the value beyond an int.
            double scaled = 0;
            int value = 0;
            if (ScaledByMapping(integer, multiplier, scaled, value))
                integer = value;
            else {
                invalid(name, QString::number(scaled, 'f', 0));
                integer = RelevesNoInt;
            }
        }
        // Real numbers take the multiplier in full, integers only its whole part.
        if (number != RelevesInf) number *= multiplier;
        if (text.isEmpty()) text = code;
        if (text == QLatin1String("@@@")) text.clear();

        // The mark is set only when something is really stored, so an empty first column leaves
        // the field open for a later one that maps to it.
        if (fieldID != -1 && !marked(fieldID)) {
            if (!text.isEmpty() || integer != RelevesNoInt || number != RelevesInf || lookupID > 0) {
                FDB.StorePlotObservationHeaderDataRecord(plotObsID, fieldID, lookupID, text, integer, number);
                mark(fieldID);
            }
        }
    }
}

// ------------------------------------------------------------------------------------ species rows

int TmodReridure2::ImportSpeciesRows(int nr, qint64 plotObsID, const QString& coverScaleCode,
                                     int coverScaleID, int profileID)
{
    dbf::Table& a = *FAbund;
    const bool countScale = IsCountScale(coverScaleCode);
    const int origIndex = a.FieldIndex(QStringLiteral("_ORIG_NAME"));
    a.First();
    // Without rows the columns are not even looked up. The 0 lets ImportReleves decide whether the
    // empty relevé is an error.
    if (a.Eof()) return 0;
    const int speciesIndex = a.Require(QStringLiteral("SPECIES_NR"));
    const int coverIndex = a.Require(QStringLiteral("COVER_CODE"));
    const int layerIndex = a.Require(QStringLiteral("LAYER"));
    int stored = 0;
    // The species observations of the relevé by taxon and layer (and the recorded name of
    // taxa that are not in the list): a second row of one of them is a double entry.
    QSet<QPair<int, int>> seen;
    QSet<QString> seenRecorded;
    // The relevé has one cover scale: its codes are looked up once each.
    QHash<QString, int> coverIDs;
    for (; !a.Eof(); a.Next()) {
        int number = int(a.Integer(speciesIndex).value_or(0));
        QString recorded;
        // The species mapping comes before the synonyms, so a number it yields can itself be
        // replaced by its accepted one.
        if (auto m = FDictSpeciesMapping.find(number); m != FDictSpeciesMapping.end()) number = m->second;
        if (SynonymsToAcceptedNames) {
            if (auto s = FSpecies.find(number); s != FSpecies.end() && s->second.ValidNr != number &&
                                                s->second.ValidNr > 0) {
                // The name as recorded is kept beside the accepted taxon, marked with "(syn)".
                // ValidNr is followed for one step only.
                recorded = s->second.Name + QStringLiteral(" (syn)");
                number = s->second.ValidNr;
            }
        }
        const int taxonID = FindLookupMapping(QStringLiteral("__SPECIES"), QString::number(number), -1);
        // The original name of the row takes precedence over the synonym name set above. A value
        // starting with "@@@" is as a whole the key of the real text in FUTF8StringsTaxa.
        if (origIndex >= 0) {
            const QString orig = a.String(origIndex).trimmed();
            if (!orig.isEmpty()) {
                if (orig.startsWith(QLatin1String("@@@")))
                    recorded = FUTF8StringsTaxa.value(orig);
                else {
                    recorded = orig;
                    const int gt = recorded.indexOf(QLatin1Char('>'));
                    if (gt >= 0) recorded.remove(gt, 1);
                    recorded.remove(QLatin1Char('-'));
                }
            }
        }
        // A taxon missing from the list is still stored, with id -1, as long as a recorded name
        // tells what it was. Only a row with neither is refused.
        if (taxonID == -1 && recorded.isEmpty()) {
            AddError(QStringLiteral("%1: Unknown species id (%2)").arg(nr).arg(number));
            continue;
        }
        // A recorded name equal to the name in the species list adds nothing and is left out.
        if (!SynonymsToAcceptedNames) {
            if (auto s = FSpecies.find(number); s != FSpecies.end() && s->second.Name == recorded)
                recorded.clear();
        }
        QString cover = a.String(coverIndex);
        while (cover.startsWith(QLatin1Char(' '))) cover.remove(0, 1);
        // An unknown code is remembered as -1 too, so it is searched once but reported for each
        // row. On a count scale each row gets code "x" of scale "04", as the count itself is
        // stored separately below.
        auto known = coverIDs.constFind(cover);
        if (known == coverIDs.cend())
            known = coverIDs.insert(cover, countScale ? GetCoverCodeID(coverScaleID, QStringLiteral("04"),
                                                                       QStringLiteral("x"))
                                                      : GetCoverCodeID(coverScaleID, coverScaleCode, cover));
        const int coverID = *known;
        if (coverID == -1) {
            AddError(QStringLiteral("%1: Unknown cover value (%2)").arg(nr).arg(cover));
            continue;
        }
        const int layer = int(a.Integer(layerIndex).value_or(0));
        bool doubleEntry = false;
        // Taxa outside the list all share id -1, so layer and recorded name together tell them
        // apart. With synonyms turned into accepted names, two recorded species can fall on one
        // taxon; in the same layer the first row is stored and the second reported as double.
        if (taxonID == -1) {
            const QString key = QStringLiteral("%1|%2").arg(layer).arg(recorded);
            doubleEntry = seenRecorded.contains(key);
            seenRecorded.insert(key);
        } else {
            doubleEntry = seen.contains({taxonID, layer});
            seen.insert({taxonID, layer});
        }
        const qint64 soID =
            doubleEntry ? -1 : FDB.StoreSpeciesObservation(plotObsID, taxonID, layer, coverID, recorded);
        if (soID == -1) {
            AddError(QStringLiteral("%1: Double entry for species/layer combination").arg(nr));
            continue;
        }
        ++stored;
        if (countScale) {
            // The field for counts is looked up, or created and added to the profile, when the
            // first count appears. Its id is then kept for the relevés that follow.
            if (FIndiCountFieldID < 0) {
                FIndiCountFieldID = FDB.GetFieldID(QStringLiteral("INDI_COUNT"), doSpeciesData);
                if (FIndiCountFieldID < 0) {
                    double vmin = 0, vmax = 99999;
                    QString valIn;
                    FIndiCountFieldID = int(FDB.StoreFieldRecord(doSpeciesData, -1, -1, 5, 0, QStringLiteral("INDI_COUNT"),
                                                                 QStringLiteral("N"), QStringLiteral("Individuals count"),
                                                                 dtInteger, vmin, vmax, valIn, QString(), -1, QString()));
                    FDB.StoreProfileDataRecord(profileID, FIndiCountFieldID, RelevesNoInt, true, false, false);
                }
            }
            // The count is packed into the cover code field, so the raw bytes are decoded rather
            // than the text. The recorded scale code tells how to read them.
            const int count = GeneralFunctions::DecodeKS2SpeciesNr(coverScaleCode, a.Bytes(coverIndex));
            FDB.StoreSpeciesObservationDataRecord(soID, FIndiCountFieldID, -1, QString(), count, RelevesInf);
        }
        // The first four columns are passed over; the others are stored as extra values when a
        // species field of that name exists. The name column is already used, and on a count scale
        // INDI_COUNT was written just above.
        for (int c = 4; c < a.FieldCount(); ++c) {
            const QString fname = a.Fields()[size_t(c)].Name;
            if (c == origIndex || (countScale && fname == QLatin1String("INDI_COUNT"))) continue;
            const TKSField* field = nullptr;
            for (int i = FFields.Count() - 1; i >= 0; --i)
                if (FFields[i]->FieldDomainID == doSpeciesData && FFields[i]->FieldName == fname) {
                    field = FFields[i];
                    break;
                }
            if (!field) continue;
            QString text;
            int integer = RelevesNoInt;
            double number = RelevesInf;
            const bool countLike = CountLikeFields().contains(fname);
            try {
                if (field->DataType == dtText)
                    text = a.String(c).trimmed();
                else if (field->DataType == dtInteger) {
                    if (auto v = a.Integer(c); v && !(countLike && *v < 1)) integer = int(*v);
                } else if (field->DataType == dtReal) {
                    if (auto v = a.Float(c); v && !(countLike && GeneralFunctions::RoundHalfUp(*v) <= 0))
                        number = *v;
                }
            } catch (const std::exception&) {
                // Only this one value is lost; the species row and its other columns stay.
                AddError(QStringLiteral("%1: invalid value for %2 (%3)").arg(nr).arg(fname, QString::fromLatin1(a.Bytes(c))));
                continue;
            }
            if (!text.isEmpty() || integer != RelevesNoInt || number != RelevesInf)
                FDB.StoreSpeciesObservationDataRecord(soID, field->ID, -1, text, integer, number);
        }
    }
    return stored;
}

// Each classification result is spread over four rows with INDEX 1 to 4. The values are collected
// and one record is stored at index 4, so the rows of a result must come in that order. The next
// row with index 1 starts the next result.
void TmodReridure2::ImportCorvane(qint64 plotObsID)
{
    dbf::Table& c = *FCorvaneTable;
    int syntaxon = -1;
    double combined = 0, likelihood = 0, incompleteness = 0, weirdness = 0;
    for (c.First(); !c.Eof(); c.Next()) {
        const int index = int(c.Integer(QStringLiteral("INDEX")).value_or(0));
        const double value = c.Float(QStringLiteral("VALUE")).value_or(0);
        switch (index) {
        case 1:
            // A code that is not among the imported syntaxa gives -1, and the whole result is then
            // left out without an error line.
            syntaxon = FindLookupMapping(QStringLiteral("SYNTAXON"), c.String(QStringLiteral("SYNTAXON")).trimmed(), -1);
            combined = value;
            break;
        case 2: likelihood = value; break;
        case 3: incompleteness = value; break;
        case 4:
            weirdness = value;
            if (syntaxon != -1)
                FDB.StoreCorvaneRecord(plotObsID, syntaxon, likelihood, weirdness, incompleteness, combined);
            break;
        default: break;
        }
    }
}
