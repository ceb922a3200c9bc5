/*
 * Hands plot observations to an outside classification program and brings its answer into the
 * database. CornellText and ControlText make the input texts, RunProgram runs the program in the
 * folder that holds them, ReadResults parses its fixed-column output, and StoreResults puts the
 * blocks in place of earlier results. The functions share no state. ReadResults throws at the
 * first fault it finds, so a bad file yields no blocks to store.
 */
#include "CorvaneExchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/KSFields.h"
#include "platform/dbf/TextCodec.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/SqlHelpers.h"

namespace corvane {

namespace {

const QString CrLf = QStringLiteral("\r\n");

[[noreturn]] void Fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// A number written with "." as the decimal point, whatever the locale.
bool ReadNumber(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);  // QString::toDouble reads the C locale
    return ok && std::isfinite(value);
}

}  // namespace

// Division rounded up: 50000 gives 1, 50001 gives 2 and 0 gives 0. Testing the remainder avoids
// adding to n, which could overflow.
int Rounds(qint64 n)
{
    return int(n / RoundSize + (n % RoundSize != 0 ? 1 : 0));
}

QString CornellText(const std::vector<TCornellRow>& rows, bool logTransform)
{
    // The second line states the layout in Fortran notation: a five-column plot number, then up to
    // five pairs of a five-column species number and an eight-column cover with two decimals.
    // startLine and writeEntry must keep these widths.
    QString out = QStringLiteral("Identification") + QStringLiteral("T").rightJustified(57) + CrLf +
                  QStringLiteral("(I5,5(I5,F8.2))") + QStringLiteral("5").rightJustified(55);
    QStringList plots;
    QHash<qint64, bool> plotSeen;
    QHash<QString, int> species;
    QStringList speciesOrder;
    qint64 previous = -1;
    QString pendingKey;
    double pendingCover = -1;
    int entries = 0;
    // A data line opens with the plot's running number, not its id. That number is the count of
    // plots so far, so a plot must join the list before its first line starts.
    const auto startLine = [&] {
        out += CrLf + QString::number(plots.size()).rightJustified(5);
        entries = 0;
    };
    const auto writeEntry = [&] {
        const double value = logTransform ? std::log(pendingCover + 1) : pendingCover;
        out += QString::number(species.value(pendingKey)).rightJustified(5) +
               QString::asprintf("%8.2f", value);
        ++entries;
    };
    // Each row is held back as the pending entry until the next one shows whether it has the same
    // key, since only then is the combined cover final. Rows of one plot and key must therefore be
    // neighbours. Covers of 50 and 20 for one key give 50 + 50 * 20 / 100 = 60.
    bool first = true;
    for (const TCornellRow& row : rows) {
        const QString key = row.LetterCode.left(7);
        double p = row.Percentage;
        if (!plotSeen.contains(row.PlotObservationID)) {
            plotSeen.insert(row.PlotObservationID, true);
            plots << QString::number(row.PlotObservationID).rightJustified(8);
        }
        if (!species.contains(key)) {
            species.insert(key, int(species.size()) + 1);
            speciesOrder << key;
        }
        if (first) {
            startLine();
        } else if (row.PlotObservationID != previous) {
            // The last entry of the previous plot is still pending and belongs on that plot's
            // line, so it is written before the new line starts. The cover of -1 then marks that
            // nothing is pending.
            writeEntry();
            startLine();
            pendingKey.clear();
            pendingCover = -1;
        }
        if (!first && key == pendingKey) {
            p = pendingCover + (100 - pendingCover) * p / 100;
        } else if (pendingCover != -1) {
            writeEntry();
            // The current row still has to be written, so the new line cannot stay empty.
            if (entries == 5) startLine();
        }
        pendingCover = p;
        pendingKey = key;
        previous = row.PlotObservationID;
        first = false;
    }
    if (!first) writeEntry();
    out += CrLf + QStringLiteral("0000") + CrLf;
    // Breaks the line after each tenth name and after the last, so 23 names take lines of 10, 10
    // and 3.
    const auto names = [&](const QStringList& items, const std::function<QString(const QString&)>& f) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            out += f(items[i]);
            if (i % 10 == 9 || i == items.size() - 1) out += CrLf;
        }
    };
    // Short letter codes keep the names in their eight columns.
    names(speciesOrder, [](const QString& key) { return key.leftJustified(7) + QLatin1Char('0'); });
    names(plots, [](const QString& plot) { return plot; });
    return out;
}

QString ControlText(const QString& sysFile, const QString& cornellFile)
{
    const QStringList lines{sysFile, QString(), cornellFile, QStringLiteral("0"),
                            QStringLiteral("0.50"), QStringLiteral("0.50"), QStringLiteral("0.4"),
                            QStringLiteral("20"), QStringLiteral("5")};
    return lines.join(CrLf) + CrLf;
}

QByteArray Ansi(const QString& text)
{
    const dbf::TextCodec codec(dbf::SystemAnsiCodePage());
    return codec.Encode(text);
}

QList<TBlock> ReadResults(const QString& fileName, const QSet<qint64>& expected)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Unable to read %1: %2").arg(fileName, file.errorString()));
    if (file.size() > MaxResultBytes)
        Fail(QStringLiteral("%1 is too large (%2 bytes)").arg(fileName, QString::number(file.size())));
    const dbf::TextCodec codec(dbf::SystemAnsiCodePage());
    QList<TBlock> blocks;
    TBlock block;
    QList<int> columns;  // the column of each result read on line 8
    int counter = 0;
    int lineNo = 0;
    while (!file.atEnd()) {
        // The two extra bytes leave room for CR LF after a line of full length. A longer read
        // without a line feed means that the line goes on past the limit.
        const QByteArray raw = file.readLine(MaxLineLength + 2);
        ++lineNo;
        if (raw.size() > MaxLineLength && !raw.endsWith('\n'))
            Fail(QStringLiteral("%1: line %2 is too long").arg(fileName, QString::number(lineNo)));
        QString line = codec.Decode(raw);
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = line.mid(1);
        counter = counter % 15 + 1;
        if (counter == 1) {
            bool ok = false;
            block = TBlock{};
            columns.clear();
            block.PlotObservationID = line.mid(5, 8).trimmed().toLongLong(&ok);
            if (!ok)
                Fail(QStringLiteral("%1: no plot observation id on line %2")
                         .arg(fileName, QString::number(lineNo)));
            if (!expected.contains(block.PlotObservationID))
                Fail(QStringLiteral("%1: plot observation %2 on line %3 was not classified")
                         .arg(fileName, QString::number(block.PlotObservationID),
                              QString::number(lineNo)));
        } else if (counter == 8) {
            // Five slots of 16 characters, counted after the dropped first character: eight for
            // the code, seven for the index and one over. Slot 2 has its code at 32 and its index
            // at 40. A slot whose index does not read is left out, and columns remembers where
            // each kept result stood.
            for (int i = 0; i < 5; ++i) {
                TResult result;
                result.Code = line.mid(i * 16, 8).trimmed();
                if (ReadNumber(line.mid(i * 16 + 8, 7).trimmed(), result.Index)) {
                    block.Results << result;
                    columns << i;
                }
            }
        } else if (counter >= 9 && counter <= 11) {
            // Each measure stands under the slot of its result. If slots 0 and 2 were kept, the
            // second result reads at 2 * 16 + 8 = 40, not under slot 1.
            for (int r = 0; r < block.Results.size(); ++r) {
                const QString text = line.mid(columns[r] * 16 + 8, 7).trimmed();
                double value = 0;
                if (!ReadNumber(text, value))
                    Fail(QStringLiteral("%1: '%2' on line %3 is not a number")
                             .arg(fileName, text, QString::number(lineNo)));
                TResult& result = block.Results[r];
                (counter == 9 ? result.NormLh : counter == 10 ? result.Incompl : result.Weirdness) =
                    value;
            }
        } else if (counter == 12) {
            if (blocks.size() >= expected.size())
                Fail(QStringLiteral("%1 holds more plot observations than were classified")
                         .arg(fileName));
            blocks << block;
        }
    }
    return blocks;
}

void RunProgram(const QString& program, const QString& folder, int timeoutMs)
{
    QProcess process;
    // The control file is passed by its bare name, which the program resolves against this folder.
    process.setWorkingDirectory(folder);
    process.setProgram(program);
    process.setArguments({ControlFileName});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000))
        Fail(QStringLiteral("Error code: %1").arg(int(process.error())));
    QElapsedTimer clock;
    clock.start();
    // Waits in steps of 50 ms so that events are handled in between and windows keep responding.
    // waitForFinished also gives false for a process that has already ended, and the state check
    // leaves the loop then.
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning) break;
        QCoreApplication::processEvents();
        if (clock.elapsed() > timeoutMs) {
            process.kill();
            process.waitForFinished(5000);
            Fail(QStringLiteral("The classification program did not finish within %1 seconds")
                     .arg(timeoutMs / 1000));
        }
    }
    if (process.exitStatus() != QProcess::NormalExit)
        Fail(QStringLiteral("Error code: %1").arg(int(process.error())));
    if (process.exitCode() != 0) Fail(QStringLiteral("Error code: %1").arg(process.exitCode()));
}

// Kind 0 with rank 1 gives "CORVANE_01". kind indexes FieldKinds, so it must lie from 0 to 3.
QString FieldName(int kind, int rank)
{
    return FieldKinds[kind] + QStringLiteral("%1").arg(rank, 2, 10, QLatin1Char('0'));
}

void StoreResults(TmodDb& db, const QList<TBlock>& blocks, int maxExpose, int profileID,
                  const std::function<void(int)>& progress)
{
    static const char* const Descriptions[] = {"Corvane (%1)", "Normalised likelyhood (%1)",
                                               "Incompleteness (%1)", "Weirdeness (%1)"};
    // Ranks count from 1, so row 0 stays unused and maxExpose may be at most 3. The fields are
    // stored before the transaction below starts.
    int fields[4][4] = {};  // [rank][kind]
    for (int rank = 1; rank <= maxExpose; ++rank)
        for (int kind = 0; kind < 4; ++kind) {
            double valMin = 0, valMax = 0;
            QString valIn;
            const qint64 id = db.StoreFieldRecord(
                doHeaderData, 0, 0, kind == 0 ? 8 : 5, kind == 0 ? 0 : 1, FieldName(kind, rank),
                QStringLiteral("C"), QString::fromLatin1(Descriptions[kind]).arg(rank),
                kind == 0 ? dtText : dtReal, valMin, valMax, valIn, QString(), 0, QString());
            fields[rank][kind] = int(id);
            if (profileID > 0 && id > 0)
                db.StoreProfileDataRecord(profileID, int(id), 2147483647, true, false, false);
        }
    QHash<QString, int> syntaxa;
    db.GetSyntaxa(syntaxa);
    // The fields whose earlier values go, found by name in any domain.
    std::vector<int> resultFields;
    // Covers three ranks whatever maxExpose is, so a run that exposes one rank also clears values
    // left by an earlier run with three.
    for (int rank = 1; rank <= 3; ++rank)
        for (int kind = 0; kind < 4; ++kind) {
            const int id = db.GetFieldID(FieldName(kind, rank), 0);
            if (id > 0) resultFields.push_back(id);
        }

    TDISQLite3Database& main = db.DBMain;
    sqlite::Transaction transaction(main);
    auto deleteResults =
        main.Prepare(QStringLiteral("DELETE FROM corvane WHERE PlotObservationID = ?"));
    auto replaceHeader = main.Prepare(QStringLiteral(
        "UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = ? AND "
        "FieldID = ? AND Deleted IS NULL"));
    const int noInteger = std::numeric_limits<int>::max();
    const double noFloat = std::numeric_limits<double>::infinity();
    int done = 0;
    for (const TBlock& block : blocks) {
        ++done;
        if (progress) progress(int(qint64(done) * 100 / blocks.size()));
        // The old rows and values go first. After the storing below, both statements would hit the
        // new ones as well.
        deleteResults->Bind_Int64(1, block.PlotObservationID);
        deleteResults->StepAndReset();
        for (int field : resultFields) {
            replaceHeader->Bind_Int64(1, block.PlotObservationID);
            replaceHeader->Bind_Int(2, field);
            replaceHeader->StepAndReset();
        }
        for (int i = 0; i < block.Results.size() && i < 5; ++i) {
            const TResult& r = block.Results[i];
            const auto syntaxon = syntaxa.constFind(r.Code);
            // A result with an unknown code is passed over but keeps its rank: when the second is
            // unknown, the third still goes to the fields of rank 3.
            if (syntaxon == syntaxa.constEnd()) continue;
            db.StoreCorvaneRecord(block.PlotObservationID, *syntaxon, r.NormLh, r.Weirdness,
                                  r.Incompl, r.Index);
            if (i >= maxExpose) continue;
            const int rank = i + 1;
            if (i == 0)
                db.StorePlotObservationHeaderDataRecord(block.PlotObservationID, fields[rank][0],
                                                        *syntaxon, QString(), noInteger, noFloat);
            else
                db.StorePlotObservationHeaderDataRecord(block.PlotObservationID, fields[rank][0],
                                                        0, r.Code, noInteger, noFloat);
            // The order must follow kinds 1 to 3, since kind - 1 picks the value for the field.
            const double values[] = {r.NormLh, r.Incompl, r.Weirdness};
            for (int kind = 1; kind < 4; ++kind)
                db.StorePlotObservationHeaderDataRecord(block.PlotObservationID,
                                                        fields[rank][kind], 0, QString(),
                                                        noInteger, values[kind - 1]);
        }
    }
    transaction.Commit();
}

}  // namespace corvane
