/*
 * Runs the external 7zz program as a child process to list or unpack an archive, and turns its
 * exit code and text into entries or an ArchiveError. Listing and unpacking share one runner,
 * which feeds the password, gathers the output under size and time bounds and picks the error kind
 * of a failure. A listing is parsed once the program has ended, while unpacking reads percentages
 * from the chunks as they arrive. The program is looked up on each run unless an override, shared
 * by the whole process, is set.
 */
#include "SevenZipProgram.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <optional>

namespace archives::sevenzip {

namespace {

using Kind = ArchiveError::Kind;

// No value means that the PATH is searched; a stored empty string means that the program counts as
// not installed.
std::optional<QString>& ProgramOverride()
{
    static std::optional<QString> path;
    return path;
}

// 64 MiB. It bounds the output of an unpacking run too, since RunProgram gathers that as well.
constexpr qint64 MaxOutputBytes = qint64(64) << 20;

struct Run {
    QByteArray Output;  // standard output and error together
    int ExitCode = -1;
};

// Runs 7zz with the arguments, the password and a line end on its standard input.
Run RunProgram(const QString& archivePath, const QStringList& arguments, const QString& password,
               const Limits& bounds, const std::function<bool(const QByteArray&)>& onOutput)
{
    const QString program = Program();
    const QString name = QFileInfo(archivePath).fileName();
    if (program.isEmpty())
        throw ArchiveError(Kind::Program, QStringLiteral("The archive '%1' is password-protected "
                                                         "and the program 7zz, which opens it, is "
                                                         "not installed")
                                              .arg(name));
    QProcess process;
    // One merged stream, so the failure texts searched for below are found whichever channel 7zz
    // prints them on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The failure texts and field names are matched in English, so the child must not run under
    // the user's locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        throw ArchiveError(Kind::Program, QStringLiteral("The program 7zz could not be started for "
                                                         "the archive '%1'")
                                              .arg(name));
    // An empty password still sends the line end. Closing the channel then gives 7zz an end of
    // input, so a second prompt cannot wait for an answer that never comes.
    process.write(password.toUtf8() + "\n");
    process.closeWriteChannel();
    Run run;
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    // Wakes at least every 100 ms, so the time limit and a cancel take effect even while 7zz
    // prints nothing.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        const QByteArray chunk = process.readAll();
        // Tested before appending, so a chunk that would pass the bound is not kept.
        if (run.Output.size() + chunk.size() > MaxOutputBytes) {
            process.kill();
            process.waitForFinished(5000);
            throw ArchiveError(Kind::Limit, QStringLiteral("The listing of the archive '%1' is too "
                                                           "large")
                                                .arg(name));
        }
        run.Output += chunk;
        if (clock.elapsed() > bounds.TimeoutMs) {
            process.kill();
            process.waitForFinished(5000);
            throw ArchiveError(Kind::Limit,
                               QStringLiteral("Unpacking the archive '%1' takes too long").arg(name));
        }
        // Called with an empty chunk too, which lets the callback stop a silent run.
        if (onOutput && !onOutput(chunk)) {
            stopped = true;
            process.kill();
            process.waitForFinished(5000);
            break;
        }
    }
    // Picks up what arrived between the last read and the end of the process. It counts for the
    // failure texts below but is not passed to onOutput.
    run.Output += process.readAll();
    // Must come before the exit code is judged: the killed process would otherwise be reported as
    // a failure of 7zz.
    if (stopped)
        throw ArchiveError(Kind::Cancelled,
                           QStringLiteral("Unpacking the archive '%1' was stopped").arg(name));
    // A crash becomes -1 and so takes the failure branch, as does every nonzero code, including 1,
    // which 7-Zip uses for warnings.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (run.ExitCode != 0) {
        const QString text = QString::fromUtf8(run.Output);
        // Tested before the signs of damage, because 7-Zip can report a data or CRC error together
        // with its hint at a wrong password; the other order would call such an archive damaged.
        if (text.contains(QStringLiteral("Wrong password"), Qt::CaseInsensitive))
            throw ArchiveError(Kind::Password,
                               QStringLiteral("The password for the archive '%1' is wrong").arg(name));
        if (text.contains(QStringLiteral("Can't open as archive"), Qt::CaseInsensitive) ||
            text.contains(QStringLiteral("Headers Error"), Qt::CaseInsensitive) ||
            text.contains(QStringLiteral("Data Error"), Qt::CaseInsensitive) ||
            text.contains(QStringLiteral("CRC Failed"), Qt::CaseInsensitive))
            throw ArchiveError(Kind::Damaged, QStringLiteral("The archive '%1' is damaged").arg(name));
        throw ArchiveError(Kind::Program, QStringLiteral("The program 7zz could not unpack the "
                                                         "archive '%1' (exit code %2)")
                                              .arg(name)
                                              .arg(run.ExitCode));
    }
    return run;
}

}  // namespace

QString Program()
{
    if (ProgramOverride()) return *ProgramOverride();
    return QStandardPaths::findExecutable(QStringLiteral("7zz"));
}

void SetProgram(const QString& path)
{
    // Null drops the override and brings back the PATH search; an empty string that is not null is
    // stored and makes Program() return empty.
    if (path.isNull())
        ProgramOverride().reset();
    else
        ProgramOverride() = path;
}

QList<Entry> List(const QString& archivePath, const QString& password, const Limits& bounds)
{
    // -slt prints each property as a "Name = value" line, and -ba leaves out the header with the
    // archive's own properties, so the first Path belongs to an entry. "--" ends the switches.
    const Run run = RunProgram(
        archivePath,
        {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), QStringLiteral("-y"),
         QStringLiteral("--"), QFileInfo(archivePath).absoluteFilePath()},
        password, bounds, {});
    QList<Entry> entries;
    std::optional<Entry> current;
    // Stores the entry being read, if there is one. The bound is tested before adding: with
    // MaxEntries 10000, the 10000th entry is accepted and the next one throws.
    auto finish = [&] {
        if (!current) return;
        if (entries.size() >= bounds.MaxEntries)
            throw ArchiveError(Kind::Limit, QStringLiteral("The archive '%1' holds more than %2 "
                                                           "entries")
                                                .arg(QFileInfo(archivePath).fileName())
                                                .arg(bounds.MaxEntries));
        entries << *current;
        current.reset();
    };
    for (const QByteArray& raw : run.Output.split('\n')) {
        // Trimming also cuts the blank after "=" when a value is empty, so such a line matches
        // none of the prefixes below and the field keeps its default.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QStringLiteral("Path = "))) {
            finish();
            current = Entry{};
            current->Name = line.mid(7);
        } else if (!current) {
            // Text before the first Path line, such as a password prompt, belongs to no entry.
            continue;
        } else if (line.startsWith(QStringLiteral("Size = "))) {
            current->Size = line.mid(7).toLongLong();
        } else if (line.startsWith(QStringLiteral("Folder = "))) {
            current->IsFolder = line.mid(9) == QLatin1String("+");
        } else if (line.startsWith(QStringLiteral("Encrypted = "))) {
            current->Encrypted = line.mid(12) == QLatin1String("+");
        } else if (line.startsWith(QStringLiteral("Attributes = "))) {
            // "A -rw-r--r--": the letters of the old attributes, then the Unix mode.
            const QString attributes = line.mid(13);
            // "D drwxr-xr-x" splits at index 1 into the letters "D" and the mode "drwxr-xr-x".
            // Without a blank the whole value is letters and the mode stays empty.
            const qsizetype blank = attributes.indexOf(QLatin1Char(' '));
            const QString mode = blank < 0 ? QString() : attributes.mid(blank + 1);
            if (attributes.left(blank < 0 ? attributes.size() : blank).contains(QLatin1Char('D')))
                current->IsFolder = true;
            // The first mode character gives the type: "d" is a folder, "-" a plain file.
            // Everything else is marked as a link, so "lrwxrwxrwx" is, and so is a device or a
            // pipe.
            if (!mode.isEmpty()) {
                if (mode[0] == QLatin1Char('d')) current->IsFolder = true;
                else if (mode[0] != QLatin1Char('-')) current->IsLink = true;
            }
        } else if (line.startsWith(QStringLiteral("Symbolic Link = ")) ||
                   line.startsWith(QStringLiteral("Hard Link = "))) {
            // Reached only with a link target present; an empty "Symbolic Link = " was trimmed and
            // no longer matches.
            current->IsLink = true;
        }
    }
    // No Path line follows the last entry, so it is stored here.
    finish();
    return entries;
}

void ExtractWithPaths(const QString& archivePath, const QString& folder, const QStringList& wanted,
                      const QString& password, const Limits& bounds, const Progress& feedback,
                      qint64 total)
{
    Q_UNUSED(wanted);
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})%"));
    qint64 position = 0;
    // The last percentage in a chunk wins, and a chunk without one repeats the earlier position.
    // Multiplying before dividing keeps the fraction: with a total of 2000, "45%" gives 2000 * 45
    // / 100 = 900. The cap at 100 is needed because the pattern accepts up to 999.
    auto onOutput = [&](const QByteArray& chunk) {
        if (!feedback.Position) return true;
        auto matches = percent.globalMatch(QString::fromLatin1(chunk));
        while (matches.hasNext())
            position = total * std::min<qint64>(matches.next().captured(1).toLongLong(), 100) / 100;
        return feedback.Position(position, total);
    };
    // -bsp1 sends the progress to standard output, where onOutput looks for it; -y answers the
    // program's questions, and -o takes the folder with no blank between.
    RunProgram(archivePath,
               {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bsp1"),
                QStringLiteral("-o") + folder, QStringLiteral("--"),
                QFileInfo(archivePath).absoluteFilePath()},
               password, bounds, onOutput);
}

}  // namespace archives::sevenzip
