/*
 * Looks up rare species of plot observations at a web service and gathers the answers in an
 * in-memory workbook. Run loads the rare-taxon table and passes one plot observation at a time to
 * ValidateOccurrences, which reads its records, sends each rare one through Ask and writes a row
 * per answer. The two row counters live as long as the object, so successive calls append to the
 * same sheets. A failed request becomes an answer with a remark, and the run goes on.
 */
#include "OccurrenceValidation.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "core/DbModule.h"
#include "platform/net/HttpClient.h"

namespace {

// The header FieldID whose ValueFloat supplies the year. SQLite's strftime reads a bare number as
// a Julian day, so 2451545.0 yields "2000".
constexpr int DateField = 6;

}  // namespace

TOccurrenceValidator::TOccurrenceValidator(TmodDb& db, const QString& serverBaseUrl, int pauseMs)
    : FDb(db), FServer(serverBaseUrl), FPauseMs(pauseMs)
{
    const QStringList titles{"PlotObsID", "Jaar",      "KS3 taxonnaam", "NDFF taxonnaam",
                             "Opmerking", "Longitude", "Latitude"};
    // The order matters: ValidateOccurrences picks sheets by index, 0 to be checked and 1
    // plausible. Titles take row 0, which is why both row counters start at 1.
    for (const QString& name : {SheetCheck, SheetPlausible}) {
        workbook::Sheet& sheet = FBook.AddSheet(name);
        for (int c = 0; c < titles.size(); ++c) sheet.SetText(0, c, titles[c]);
    }
}

QString TOccurrenceValidator::RequestUrl(const QString& serverBaseUrl, qint64 xKm, qint64 yKm,
                                         const QString& taxonUri, const QString& year)
{
    // The multi-argument arg() substitutes in a single pass. Chained calls would take an escape
    // such as "%2F" in the encoded taxon URI for a place marker.
    return serverBaseUrl + QStringLiteral("tarnel2/validator.aspx?x=%1&y=%2&taxon=%3&year=%4")
                               .arg(QString::number(xKm), QString::number(yKm),
                                    QString::fromLatin1(QUrl::toPercentEncoding(taxonUri)),
                                    QString::fromLatin1(QUrl::toPercentEncoding(year)));
}

TValidationAnswer TOccurrenceValidator::ParseValidationResponse(const QByteArray& body)
{
    TValidationAnswer problem{-1, ProblemRemark};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return problem;
    // An empty array leaves this as it is: outcome -1 with no remark, unlike the malformed cases.
    // With several objects the last one decides.
    TValidationAnswer answer{-1, QString()};
    for (const QJsonValue& item : doc.array()) {
        if (!item.isObject()) return problem;
        const QJsonObject o = item.toObject();
        for (const char* member : {"taxon", "taxon_code", "validation", "error_message"})
            if (!o.contains(QLatin1String(member))) return problem;
        const QJsonValue v = o.value(QLatin1String("validation"));
        // Accepts a JSON boolean or the exact text "true"; any other value, "True" or a number
        // included, counts as not plausible.
        const bool valid = v.isBool() ? v.toBool() : v.toString() == QLatin1String("true");
        answer.Outcome = valid ? 1 : 0;
        const QJsonValue m = o.value(QLatin1String("error_message"));
        QString remark = m.isString() ? m.toString() : QString();
        const qsizetype null = remark.indexOf(QLatin1String("null"));
        // Cuts out the first "null" in the text, so "nullUnknown taxon" becomes "Unknown taxon".
        if (null >= 0) remark.remove(null, 4);
        answer.Remark = remark;
    }
    return answer;
}

void TOccurrenceValidator::Pause()
{
    if (FPauseMs <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(FPauseMs, &loop, &QEventLoop::quit);
    // Waits in a local event loop so that timers and repaints go on; user input stays queued until
    // the loop has ended.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

TValidationAnswer TOccurrenceValidator::Ask(const QString& url)
{
    Pause();
    try {
        net::HttpOptions options;
        options.ConnectTimeoutMs = TimeoutMs;
        options.IdleTimeoutMs = TimeoutMs;
        net::HttpClient client(options);
        // The callback turns false once more than 1,048,576 bytes have come in.
        client.SetProgress([](qint64 received, qint64) { return received <= MaxAnswerBytes; });
        return ParseValidationResponse(client.Get(url));
    } catch (const std::exception&) {
        return {-1, ProblemRemark};
    }
}

void TOccurrenceValidator::ValidateOccurrences(qint64 plotObservationID)
{
    if (!FRareRead) {
        FDb.GetUrisZeldzameTaxa(FRare);
        FRareRead = true;
    }
    struct Occurrence {
        int TaxonID;
        QString Name, Year;
        double XMin, YMin;
    };
    // All records are fetched before the first request, so the statement's scope has closed by the
    // time the slow pauses and downloads begin.
    std::vector<Occurrence> rows;
    {
        // Only current records: a deleted species is no occurrence, and a replaced date (kept
        // as history) no year of it.
        auto st = FDb.DBMain.Prepare(QStringLiteral(
            "SELECT so.TaxonID, t.ScientificName, strftime('%Y', h.ValueFloat), l.Xmin, l.Ymin "
            "FROM SpeciesObservations so JOIN PlotObservations po ON po.ID = so.PlotObservationID "
            "JOIN Plots p ON p.ID = po.PlotID JOIN Locations l ON l.ID = p.LocationID "
            "JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID AND h.FieldID = ? "
            "AND COALESCE(h.Deleted, 0) = 0 "
            "JOIN Taxa t ON t.ID = so.TaxonID WHERE so.PlotObservationID = ? AND "
            "COALESCE(so.Deleted, 0) = 0 ORDER BY so.ID, h.ID"));
        st->Bind_Int(1, DateField);
        st->Bind_Int64(2, plotObservationID);
        while (st->Step() == TDISQLite3Statement::StepRow)
            rows.push_back({st->Column_Int(0), st->Column_Str(1), st->Column_Str(2),
                            st->Column_Double(3), st->Column_Double(4)});
    }
    for (const Occurrence& o : rows) {
        const auto rare = FRare.constFind(o.TaxonID);
        // Taxa that aren't rare, or have no URI to ask about, cost no request and get no row.
        if (rare == FRare.constEnd() || rare->Uri.isEmpty()) continue;
        // Metres become whole kilometres, rounded down: an Xmin of 155999 gives 155. floor also
        // takes -500 to -1, where a plain cast would give 0.
        const QString url = RequestUrl(FServer, qint64(std::floor(o.XMin / 1000)),
                                       qint64(std::floor(o.YMin / 1000)), rare->Uri, o.Year);
        const TValidationAnswer answer = Ask(url);
        const bool check = answer.Outcome == 0;
        workbook::Sheet& sheet = FBook.SheetAt(check ? 0 : 1);
        // A reference, so that the increment at the end advances the member counter of the chosen
        // sheet.
        int& row = check ? FRowCheck : FRowPlausible;
        sheet.SetNumber(row, 0, double(plotObservationID));
        bool ok = false;
        const int year = o.Year.toInt(&ok);
        if (ok)
            sheet.SetNumber(row, 1, year);
        else
            sheet.SetText(row, 1, o.Year);
        sheet.SetText(row, 2, o.Name);
        sheet.SetText(row, 3, rare->ScientificName);
        if (!answer.Remark.isEmpty()) sheet.SetText(row, 4, answer.Remark);
        ++row;
    }
}

void TOccurrenceValidator::Run(const QList<qint64>& plotObservationIDs,
                               const std::function<bool(int, int)>& progress)
{
    // Reads the table afresh on every run; the flag then keeps ValidateOccurrences from reading it
    // again.
    FDb.GetUrisZeldzameTaxa(FRare);
    FRareRead = true;
    const int total = int(plotObservationIDs.size());
    for (int i = 0; i < total; ++i) {
        ValidateOccurrences(plotObservationIDs[i]);
        if (progress && !progress(i + 1, total)) break;
    }
}
