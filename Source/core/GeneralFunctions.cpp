/*
 * Holds the program's shared free functions: message boxes, resource texts, file copying and
 * moving, system and settings look-ups, text and number conversion, statistics and rules for
 * vegetation data. The changeable state is three overrides, for the user name, the arguments and
 * the settings file, which the testing functions set and the look-ups consult first. Larger
 * functions rest on small ones: shell operations end in CopyEntry or MoveEntry, float parsing ends
 * in ReadFloatDot, and server addresses come from the first argument or the ini store. Failure is
 * reported by a return value or an exception, depending on the function.
 */
#include "GeneralFunctions.h"

#include "platform/workbook/Workbook.h"

#include <iconv.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "core/ConstantsAndTypes.h"
#include "platform/fs/FileSystem.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/UserDialogs.h"

namespace GeneralFunctions {

namespace {

// Empty while no override is set. The static lives inside the function so that it exists at the
// first call, whatever the order in which globals are initialised.
std::optional<QString>& UserNameOverride()
{
    static std::optional<QString> value;
    return value;
}

// Replaces the argument list as a whole, so item 0 must be the program name and item 1 the
// argument that FirstArgument reads.
std::optional<QStringList>& ArgumentsOverride()
{
    static std::optional<QStringList> value;
    return value;
}

std::optional<QString>& SettingsFileOverride()
{
    static std::optional<QString> value;
    return value;
}

const QString GeneralSection = QStringLiteral("General");
const QString DefaultServerBaseUrl = QStringLiteral("https://www.brenlow.org/");
const QString LocalServerBaseUrl = QStringLiteral("http://localhost/");

// The first command-line argument after the program name; empty when none was given.
QString FirstArgument()
{
    const QStringList args =
        ArgumentsOverride() ? *ArgumentsOverride() : QCoreApplication::arguments();
    return args.value(1);
}

std::unique_ptr<settings::IniStore> OpenSettings()
{
    if (SettingsFileOverride())
        return std::make_unique<settings::IniStore>(*SettingsFileOverride());
    return std::make_unique<settings::IniStore>();
}

// An empty folder stays empty, because a slash added to it would name the root of the file system.
QString WithSlash(const QString& folder)
{
    if (folder.isEmpty()) return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Copies one file; an existing target is replaced only once the copy is complete.
bool CopyFileReplacing(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    // QSaveFile writes to a temporary file and renames it over the target in commit; an early
    // return below drops that file and leaves an existing target as it was.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) return false;
    std::array<char, 65536> buffer{};
    for (;;) {
        const qint64 n = source.read(buffer.data(), qint64(buffer.size()));
        if (n < 0) return false;  // the unfinished copy is discarded
        if (n == 0) break;
        if (target.write(buffer.data(), n) != n) return false;
    }
    if (!target.commit()) return false;
    QFile::setPermissions(to, source.permissions());
    return true;
}

// Copies a file, or a folder by calling itself for each child. An existing target folder is merged
// into: files of the same name are replaced, others stay. The first failure ends the work, and
// what was copied until then remains.
bool CopyEntry(const QFileInfo& source, const QString& target)
{
    if (source.isDir()) {
        if (!QDir().mkpath(target)) return false;
        // Hidden and system entries are listed too: MoveEntry deletes the source folder after this
        // copy, so an entry left out here would be lost.
        const QFileInfoList children = QDir(source.filePath())
                                           .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
        for (const QFileInfo& child : children)
            if (!CopyEntry(child, target + QLatin1Char('/') + child.fileName())) return false;
        return true;
    }
    return CopyFileReplacing(source.filePath(), target);
}

bool MoveEntry(const QFileInfo& source, const QString& target)
{
    // A rename needs no copy, but it cannot merge two folders, so it is skipped when source and
    // target are both folders.
    if (!(source.isDir() && QFileInfo(target).isDir())) {
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(source.filePath()).toStdString(),
                                QFile::encodeName(target).toStdString(), ec);
        if (!ec) return true;
    }
    // Another file system, or a folder merged into an existing one.
    if (!CopyEntry(source, target)) return false;
    // Reached only after a complete copy, so a failed copy never costs the source. False here
    // means that the target is there but the source could not be fully removed.
    return source.isDir() ? QDir(source.filePath()).removeRecursively()
                          : QFile::remove(source.filePath());
}

// Upper limits in whole degrees, paired by index with CompassCodes. North stands at both ends, 0
// and 360, so the arrays must keep the same length and order.
const std::array<int, 17> CompassLimits = {0,   23,  45,  68,  90,  113, 135, 158, 180,
                                           203, 225, 248, 270, 293, 315, 338, 360};
const std::array<const char*, 17> CompassCodes = {"N",  "NNE", "NE", "ENE", "E",  "ESE",
                                                  "SE", "SSE", "S",  "SSW", "SW", "WSW",
                                                  "W",  "WNW", "NW", "NNW", "N"};

QString Iconv(const QByteArray& bytes, const QByteArray& fromCode)
{
    iconv_t cd = iconv_open("UTF-8", fromCode.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    QByteArray out;
    QByteArray in = bytes;
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    std::array<char, 4096> buffer{};
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), qsizetype(buffer.size() - outLeft));
        if (rc == size_t(-1)) {
            // The output buffer is full, the input is not bad: the converted part has been
            // appended above, and iconv has moved inPtr to where the next round resumes.
            if (errno == E2BIG) continue;
            // A byte the code page does not define.
            out.append("\xEF\xBF\xBD");
            // Without this step iconv would stop at the same byte for ever.
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

}  // namespace

// Takes a full stop as the decimal sign and allows blanks around the number. value is written only
// on success, so a caller's default survives a failure.
bool ReadFloatDot(const QString& text, double& value)
{
    // The C locale takes "," as a thousands separator: "2,500" would be a float of 2500 here
    // and 2.5 to StrToFloatDot.
    static const QLocale dot = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(c.numberOptions() | QLocale::RejectGroupSeparator);
        return c;
    }();
    bool ok = false;
    const double v = dot.toDouble(text.trimmed(), &ok);
    // The locale also reads "inf" and "nan" as numbers; they are refused here.
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Message boxes

void ShowWarning(const QString& text)
{
    ui::Dialogs().Message(ui::MessageKind::Warning, text);
}

void ShowError(const QString& text)
{
    ui::Dialogs().Message(ui::MessageKind::Error, text);
}

void ShowInfo(const QString& text)
{
    ui::Dialogs().Message(ui::MessageKind::Information, text);
}

bool AskYesNo(const QString& text)
{
    return ui::Dialogs().Ask(text, false) == ui::Answer::Yes;
}

// No and Cancel both give false, so a caller cannot tell them apart.
bool AskYesNoCancel(const QString& text)
{
    return ui::Dialogs().Ask(text, true) == ui::Answer::Yes;
}

// Turns a std::exception from the work into an error box and false. Exceptions of other types pass
// through to the caller.
bool ShowingErrors(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
}

void InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                QString& value, const QString& defaultText)
{
    // Cleared before the dialog runs, so cancelling leaves value empty. defaultText must therefore
    // not refer to the same string as value.
    value.clear();
    QString answer;
    if (ui::Dialogs().InputCombo(caption, prompt, items, answer, defaultText)) value = answer;
}

void InputCombo(const QString& caption, const QString& prompt, std::span<const QString> items,
                QString& value, const QString& defaultText)
{
    InputCombo(caption, prompt, QStringList(items.begin(), items.end()), value, defaultText);
}

// ---------------------------------------------------------------------------------------------
// Resources, files, folders and system

QString ResourceText(const QString& name)
{
    QFile file(QStringLiteral(":/") + name);
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Resource not found: " + name).toStdString());
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder(file.readAll());
}

// Replaces "%s" and "%u" alike, in order of appearance: "a=%s and b=%u" with 1 and 2 gives "a=1
// and b=2". Values go in unchanged and are not searched again, so a "%s" inside a value stays.
// Surplus values are ignored, too few throw. A percent sign before another character is copied as
// it is.
QString FillPlaceholders(const QString& text, const QStringList& values)
{
    QString result;
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() &&
            (text[i + 1] == QLatin1Char('s') || text[i + 1] == QLatin1Char('u'))) {
            if (next >= values.size()) throw std::logic_error("Too few values for the query");
            result += values[next++];
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Folders come back with a trailing slash, so that a file name can be appended directly, as
// TempHtmlFile does. Empty when no such folder is known.
QString GetSpecialFolder(TSpecialFolder kind)
{
    switch (kind) {
        case TSpecialFolder::Personal:
            return WithSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        case TSpecialFolder::AppData:
        // Linux has no machine-wide data folder that users may write to; the user's own data
        // folder serves for both.
        case TSpecialFolder::CommonAppData:
            return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        case TSpecialFolder::Temp:
            return WithSlash(QDir::tempPath());
    }
    return {};
}

QString GetCommonAppDataFolder()
{
    return GetSpecialFolder(TSpecialFolder::CommonAppData);
}

QString GetAppDataFolder()
{
    return GetSpecialFolder(TSpecialFolder::AppData);
}

QString GetTempFolder()
{
    return GetSpecialFolder(TSpecialFolder::Temp);
}

// Creates an empty file and returns its path. The file stays on disk, which keeps the name taken,
// and removing it is up to the caller.
QString TempHtmlFile()
{
    QTemporaryFile file(GetTempFolder() + QStringLiteral("tmpXXXXXX.html"));
    file.setAutoRemove(false);
    if (!file.open()) throw std::runtime_error(file.errorString().toStdString());
    const QString name = file.fileName();
    file.close();
    return name;
}

qint64 FileSize64(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return -1;
    return info.isDir() ? 0 : info.size();
}

// When to ends in a slash or is an existing folder, the source goes into it under its own name:
// "/a/f.txt" to "/b/" becomes "/b/f.txt". Otherwise to is the new path itself. Missing folders on
// the way are created first and stay even when the operation then fails.
bool ShellFileOp(const QString& from, const QString& to, TShellOperation operation)
{
    const QFileInfo source(from);
    if (from.isEmpty() || to.isEmpty() || !source.exists()) return false;
    QString target = to;
    if (to.endsWith(QLatin1Char('/')) || QFileInfo(to).isDir()) {
        if (!QDir().mkpath(to)) return false;
        target = QDir(to).filePath(source.fileName());
    } else if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        return false;
    }
    const QString sourcePath = source.absoluteFilePath();
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    // canonicalFilePath resolves links and is empty for a target that does not exist yet, so
    // equality means one and the same existing entry. A move is then already done.
    if (QFileInfo(targetPath).canonicalFilePath() == source.canonicalFilePath())
        return operation == TShellOperation::Move;  // copying a file onto itself would lose it
    // A folder cannot go inside itself, as the copy would run into its own output. The added slash
    // matters: "/a/b" must not block the target "/a/bc".
    if (source.isDir() && targetPath.startsWith(WithSlash(sourcePath))) return false;
    return operation == TShellOperation::Copy ? CopyEntry(source, targetPath)
                                              : MoveEntry(source, targetPath);
}

bool ShellCopyFiles(const QString& from, const QString& to)
{
    return ShellFileOp(from, to, TShellOperation::Copy);
}

bool ShellMoveFiles(const QString& from, const QString& to)
{
    return ShellFileOp(from, to, TShellOperation::Move);
}

// The documents folder, paths below it and its parent folders count as local without asking the
// file system, and so do paths shorter than three characters.
bool IsOnNetworkDrive(const QString& path)
{
    const QString documents = GetSpecialFolder(TSpecialFolder::Personal).toLower();
    const QString lower = path.toLower();
    if (!documents.isEmpty() && (lower.contains(documents) || documents.contains(lower)))
        return false;
    if (path.size() < 3) return false;
    return fs::IsNetworkFileSystem(path);
}

bool IsRemovableDrive(const QString& path)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    // The path may not exist yet, so this climbs to the nearest existing folder. The root is its
    // own parent, which ends the climb.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) return false;
        existing = parent;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(existing).constData(), &info) != 0) return false;
    // /sys/dev/block/<major>:<minor> leads to the device; a partition's parent is the disk.
    const QString link =
        QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
    QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty()) return false;
    // The kernel puts a file named partition in a partition's folder: for /dev/sdb1 the folder
    // ends in sdb/sdb1, and its parent sdb holds the file removable.
    if (QFileInfo::exists(device + QStringLiteral("/partition"))) device = QFileInfo(device).path();
    QFile removable(device + QStringLiteral("/removable"));
    if (!removable.open(QIODevice::ReadOnly)) return false;
    return removable.readAll().trimmed() == "1";
}

// The program runs natively here, never under a Windows compatibility layer.
bool IsWine()
{
    return false;
}

QString GetWindowsUserName()
{
    if (UserNameOverride()) return *UserNameOverride();
    QString name;
    std::array<char, 4096> buffer{};
    struct passwd pwd {};
    struct passwd* result = nullptr;
    // pw_name points into buffer, so it is copied at once. When the account has no entry or the
    // entry does not fit, the USER variable below fills in.
    if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result)
        name = QString::fromLocal8Bit(result->pw_name);
    if (name.isEmpty()) name = qEnvironmentVariable("USER");
    return name.left(256);
}

// Takes the HTTP entry out of a list: "http=proxy:8080;https=other:81" gives server "proxy" and
// port 8080. Text without "http=" is read as one address. The port is 0 when it is absent or not a
// number.
void ParseProxyList(const QString& list, QString& server, int& port)
{
    server = list;
    port = 0;
    const QString key = QStringLiteral("http=");
    const qsizetype at = server.indexOf(key);
    if (at >= 0) {
        server = server.mid(at + key.size());
        const qsizetype semicolon = server.indexOf(QLatin1Char(';'));
        if (semicolon >= 0) server.truncate(semicolon);
    }
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int p = server.mid(colon + 1).toInt(&ok);
        port = ok ? p : 0;
        server.truncate(colon);
    }
}

bool GetSystemProxy(TProxy& proxy, int& port)
{
    proxy.Server.clear();
    port = 0;
    QString text = qEnvironmentVariable("http_proxy").trimmed();
    if (text.isEmpty()) text = qEnvironmentVariable("HTTP_PROXY").trimmed();
    if (text.isEmpty()) return false;
    // An address such as "http://user@host:3128/" becomes "host:3128"; its user part is
    // not taken over.
    const QUrl url(text.contains(QStringLiteral("://")) ? text : QStringLiteral("http://") + text);
    // Text that does not parse as an address goes on unchanged. QUrl gives port -1 when the
    // address has none; then nothing is appended and port stays 0.
    if (url.isValid() && !url.host().isEmpty()) {
        text = url.host();
        if (url.port() > 0) text += QLatin1Char(':') + QString::number(url.port());
    }
    ParseProxyList(text, proxy.Server, port);
    return true;
}

bool IsCtrlDown()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

// Queues a key stroke for the object that has the focus. Ctrl+Shift+S becomes Control down, Shift
// down, S down, S up, Shift up, Control up. True means that the events were posted, not that they
// were handled; postEvent takes ownership of them.
bool PostKeyEx(int key, Qt::KeyboardModifiers shift, bool extended)
{
    Q_UNUSED(extended);
    if (key <= 0 || key >= Qt::Key_unknown) return false;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QObject* target = QGuiApplication::focusObject();
    if (!target) return false;

    struct Held {
        Qt::KeyboardModifier Modifier;
        Qt::Key Key;
    };
    const std::array<Held, 3> order = {Held{Qt::ControlModifier, Qt::Key_Control},
                                       Held{Qt::ShiftModifier, Qt::Key_Shift},
                                       Held{Qt::AltModifier, Qt::Key_Alt}};
    const Qt::KeyboardModifiers held =
        shift & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);

    QString text;
    // The stroke carries text only when neither Ctrl nor Alt is held, so that shortcuts do not
    // type a letter. Key codes of letters are upper case, hence the lowering when Shift is up:
    // Key_A gives "a".
    if (!(held & (Qt::ControlModifier | Qt::AltModifier))) {
        if (key == Qt::Key_Tab)
            text = QStringLiteral("\t");
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            text = QStringLiteral("\r");
        else if (key >= 0x20 && key <= 0x7e) {
            const QChar ch(key);
            text = held.testFlag(Qt::ShiftModifier) ? QString(ch) : QString(ch.toLower());
        }
    }

    Qt::KeyboardModifiers down;
    for (const Held& h : order) {
        if (!held.testFlag(h.Modifier)) continue;
        down |= h.Modifier;
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, h.Key, down));
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, held, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, held, text));
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!held.testFlag(it->Modifier)) continue;
        down &= ~Qt::KeyboardModifiers(it->Modifier);
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, it->Key, down));
    }
    return true;
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

// Without force this does nothing unless DebuggerAttached returns true. Success means that the
// text was read back equal; after five failed attempts it throws.
void SetClipboardText(const QString& text, bool force)
{
    if (!force && !DebuggerAttached()) return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("Cannot set clipboard");
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (clipboard) {
            clipboard->setText(text);
            if (clipboard->text() == text) return;
        }
        // The waits grow from 100 to 400 ms, one second in total, and block the calling thread.
        if (attempt < 5) QThread::msleep(100UL * attempt);
    }
    throw std::runtime_error("Cannot set clipboard");
}

void DebugOut(int value)
{
    qDebug().noquote() << QString::number(value);
}

void DebugOut(const QString& value)
{
    qDebug().noquote() << value;
}

QString NewGuidText()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull()) return {};
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// ---------------------------------------------------------------------------------------------
// Server address and maintainer mode

QString ServerBaseUrlFixed()
{
    QString url =
        OpenSettings()
            ->ReadString(GeneralSection, QStringLiteral("ServerBaseUrl"), DefaultServerBaseUrl)
            .trimmed();
    // A setting that is present but blank also falls back to the default. The slash added below
    // lets callers append a relative path.
    if (url.isEmpty()) url = DefaultServerBaseUrl;
    return WithSlash(url);
}

QString ServerBaseUrl()
{
    if (FirstArgument() == QLatin1String("localhost")) return LocalServerBaseUrl;
    return ServerBaseUrlFixed();
}

QString ServerHost()
{
    if (FirstArgument() == QLatin1String("localhost")) return QStringLiteral("localhost");
    return QUrl(ServerBaseUrlFixed()).host();
}

// True when the user name is in the comma-separated MaintainerAccounts setting, compared without
// regard to case. The argument "cursus", in upper or lower case, switches the mode off whoever the
// user is.
bool IsDeveloper()
{
    if (FirstArgument().toUpper() == QLatin1String("CURSUS")) return false;
    const QString user = GetWindowsUserName().toUpper();
    if (user.isEmpty()) return false;
    const QStringList accounts =
        OpenSettings()
            ->ReadString(GeneralSection, QStringLiteral("MaintainerAccounts"))
            .split(QLatin1Char(','));
    for (const QString& account : accounts) {
        const QString a = account.trimmed().toUpper();
        if (!a.isEmpty() && a == user) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Text and number helpers

bool SameStr(const QString& a, const QString& b)
{
    return a == b;
}

// last is an index, not a count, and is cut to the end of the list; -1 searches nothing. Returns
// the first match without regard to case, or -1.
int IndexOfText(const QStringList& list, int last, const QString& text)
{
    const int end = std::min<qsizetype>(last, list.size() - 1);
    for (int i = 0; i <= end; ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Doubles apostrophes, so d'Or becomes d''Or. The enclosing quotes are not added.
QString QuoteSql(const QString& text)
{
    QString s = text;
    return s.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString RemoveLineBreaks(const QString& text)
{
    QString s = text;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

namespace {

// XML 1.0 allows neither these characters nor references to them: one in a remark pasted from
// a spreadsheet would leave the whole file unreadable. Tabs and line breaks are allowed.
QString WithoutNonXmlChars(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The bounds test must come before the look at the next unit. A surrogate without its
        // partner falls through to the second test and is dropped, as are U+FFFE and U+FFFF.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += text[i];  // a pair: a character beyond U+FFFF, all of which XML allows
            clean += text[++i];
        } else if (c == 0x9 || c == 0xA || c == 0xD ||
                   (c >= 0x20 && c <= 0xFFFD && !QChar::isSurrogate(c))) {
            clean += text[i];
        }
    }
    return clean;
}

}  // namespace

QString XmlEscape(const QString& text)
{
    QString s = WithoutNonXmlChars(text);
    // The ampersand must go first; later it would turn the "&lt;" of another replacement into
    // "&amp;lt;".
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    s.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    // The typographic apostrophe is written as the plain one, so reading the XML back does not
    // restore it.
    s.replace(QChar(0x2019), QStringLiteral("&apos;"));
    return s;
}

// Lowers the rest of the text, unlike UpperFirst: "carex Nigra" gives "Carex nigra" here and
// "Carex Nigra" there.
QString CapitalizeFirst(const QString& text)
{
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString UpperFirst(const QString& text)
{
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString PadLeft(const QString& text, QChar ch, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), ch) + text;
}

QString PadRight(const QString& text, QChar ch, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), ch);
}

// The test is needed because QString::right returns the whole text for a negative count.
QString RightStr(const QString& text, int n)
{
    return n <= 0 ? QString() : text.right(n);
}

QString MidRightStr(const QString& text, int n, int m)
{
    return m <= 0 ? QString() : RightStr(text, n).left(m);
}

QString RepeatStr(const QString& text, int n)
{
    return n <= 0 ? QString() : text.repeated(n);
}

// keepEmpty concerns empty parts before a separator; an empty tail is dropped either way. "a;;b;"
// gives "a", "", "b" with it and "a", "b" without.
QStringList SplitToList(const QString& text, const QString& separator, bool keepEmpty)
{
    QStringList result;
    // An empty separator would be found at start without moving start on, so the loop below would
    // not end.
    if (separator.isEmpty()) {
        if (!text.isEmpty()) result << text;
        return result;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) break;
        const QString part = text.mid(start, at - start);
        if (keepEmpty || !part.isEmpty()) result << part;
        start = at + separator.size();
    }
    const QString tail = text.mid(start);
    if (!tail.isEmpty()) result << tail;
    return result;
}

QString ZeroPad(qint64 number, int width)
{
    return PadLeft(QString::number(number), QLatin1Char('0'), width);
}

QString ZeroPad(const QString& number, int width)
{
    bool ok = false;
    const qint64 n = number.trimmed().toLongLong(&ok);
    return ZeroPad(ok ? n : -1, width);
}

QString FormatThousandsLocale(qint64 number, const QLocale& locale)
{
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l.toString(number);
}

QString FormatThousands(qint64 number)
{
    return FormatThousandsLocale(number, QLocale::system());
}

// Adds the UTF-16 code unit and the 1-based position of each character: "AB" gives 1 + 65 + 2 + 66
// = 134.
QString StringChecksum(const QString& text)
{
    qint64 sum = 0;
    qint64 position = 0;
    for (const QChar ch : text) sum += ++position + ch.unicode();
    return QString::number(sum);
}

// Both values are evaluated before the call, so this cannot guard an expression that is valid only
// when flag is true.
QString IfThenStr(bool flag, const QString& a, const QString& b)
{
    return flag ? a : b;
}

int IfThenInt(bool flag, int a, int b)
{
    return flag ? a : b;
}

double IfThenFloat(bool flag, double a, double b)
{
    return flag ? a : b;
}

// Takes a comma as the decimal sign too: "2,5" gives 2.5 and "1,234" gives 1.234, while "1.234,5"
// becomes "1.234.5" and fails.
bool TryStrToFloatDot(const QString& text, double& value)
{
    QString s = text;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return ReadFloatDot(s, value);
}

double StrToFloatDot(const QString& text)
{
    double value = 0.0;
    if (!TryStrToFloatDot(text, value))
        throw std::invalid_argument(
            ("'" + text + "' is not a valid floating point value").toStdString());
    return value;
}

// Takes only a full stop: "2,5" is no float text here, although TryStrToFloatDot reads it.
bool IsFloatText(const QString& text)
{
    double value = 0.0;
    return ReadFloatDot(text, value);
}

// Goes through the text of the variant, so 3.0 gives 3, while 2.5, true and an empty string give
// def.
int VariantToIntDef(const QVariant& value, int def)
{
    if (!value.isValid() || value.isNull()) return def;
    bool ok = false;
    const int n = value.toString().toInt(&ok);
    return ok ? n : def;
}

// Compares the fraction with 0.5: 2.5 gives 3 and 2.4 gives 2. Adding 0.5 and cutting would give 1
// for the double just below 0.5, where this gives 0.
double RoundedHalfUp(double x)
{
    const double whole = std::trunc(x);
    return whole + (x - whole >= 0.5 ? 1 : 0);
}

// Converts only whole numbers within the int range and otherwise leaves value alone. The range
// test must precede the cast, which is undefined for a double outside it.
bool TryToInt(double whole, int& value)
{
    // NaN fails both comparisons.
    if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max()) ||
        whole != std::trunc(whole))
        return false;
    value = int(whole);
    return true;
}

bool TryRoundHalfUp(double x, int& value)
{
    return TryToInt(RoundedHalfUp(x), value);
}

// Always gives a number: NaN becomes 0, and values beyond the int range become its nearest end.
int RoundHalfUp(double x)
{
    int value = 0;
    if (TryRoundHalfUp(x, value)) return value;
    if (std::isnan(x)) return 0;
    return x > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

int YearOf(TDateTime dateTime)
{
    return QDateFromDateTime(dateTime).year();
}

// Decodes by code page number: 28592 becomes ISO-8859-2 and 1252 becomes CP1252 for iconv. A
// number of 0 or less, or one that iconv does not know, gives empty text.
QString AnsiToWide(const QByteArray& bytes, int codePage)
{
    if (bytes.isEmpty()) return {};
    QString text;
    switch (codePage) {
        case 65001:
            text = QStringDecoder(QStringDecoder::Utf8)(bytes);
            break;
        case 1200:
            text = QStringDecoder(QStringDecoder::Utf16LE)(bytes);
            break;
        case 1201:
            text = QStringDecoder(QStringDecoder::Utf16BE)(bytes);
            break;
        case 20127:
            text = Iconv(bytes, "ASCII");
            break;
        default:
            if (codePage >= 28591 && codePage <= 28605)
                text = Iconv(bytes, "ISO-8859-" + QByteArray::number(codePage - 28590));
            else if (codePage > 0)
                text = Iconv(bytes, "CP" + QByteArray::number(codePage));
            break;
    }
    // Composed form, so that an e followed by a combining accent equals the single accented letter
    // in comparisons.
    return text.normalized(QString::NormalizationForm_C);
}

// Returns the delimiter of the first line that holds a candidate. Tab goes before semicolon and
// semicolon before comma, so "1,5;2,5" gives the semicolon. A blank means an empty file or one
// that could not be opened, "-" that the lines read held no candidate. error is set on failure and
// not cleared on success.
QChar DetectDelimiter(const QString& fileName, QString& error)
{
    QChar result(' ');
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString());
        return result;
    }
    static const std::array<char, 3> candidates = {'\t', ';', ','};
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError) {
            error = QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString());
            return result;
        }
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        bool found = false;
        for (const char c : candidates) {
            if (line.contains(c)) {
                result = QLatin1Char(c);
                found = true;
                break;
            }
        }
        if (found) break;
        result = QLatin1Char('-');
    }
    return result;
}

QChar DetectDelimiter(const QString& fileName)
{
    QString error;
    return DetectDelimiter(fileName, error);
}

// Sorts the caller's vector in place. The deviation divides by n, not n - 1: 2 and 4 give mean 3
// and deviation 1. Without values the results are 0.
void MeanAndStdDev(std::vector<double>& values, int& n, double& mean, double& stdDev)
{
    std::sort(values.begin(), values.end());
    n = int(values.size());
    mean = 0.0;
    stdDev = 0.0;
    if (n == 0) return;
    double sum = 0.0;
    for (const double v : values) sum += v;
    mean = sum / n;
    double squares = 0.0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    stdDev = std::sqrt(squares / n);
}

// Sorts the caller's vector and picks values without interpolating: 40 values use positions 2, 10,
// 20, 30 and 38. With fewer than 20 values the lowest position is 0, and the five results stay 0.
void Percentiles(std::vector<double>& values, double& p5, double& p25, double& p50, double& p75,
                 double& p95)
{
    std::sort(values.begin(), values.end());
    p5 = p25 = p50 = p75 = p95 = 0.0;
    const qint64 n = qint64(values.size());
    // The 1-based positions floor(n * f) for f = 0.05, 0.25, 0.5, 0.75, 0.95.
    const std::array<qint64, 5> positions = {n * 5 / 100, n * 25 / 100, n * 50 / 100, n * 75 / 100,
                                             n * 95 / 100};
    for (const qint64 p : positions)
        if (p == 0) return;
    p5 = values[size_t(positions[0] - 1)];
    p25 = values[size_t(positions[1] - 1)];
    p50 = values[size_t(positions[2] - 1)];
    p75 = values[size_t(positions[3] - 1)];
    p95 = values[size_t(positions[4] - 1)];
}

// ---------------------------------------------------------------------------------------------
// Domain helpers

double CombineCover(double a, double b)
{
    // b covers its share and a covers its percentage of what b leaves free: 20 and 50 give 50 + 50
    // * 20 / 100 = 60. Inputs of 0 to 100 cannot give more than 100.
    return b + (100.0 - b) * a / 100.0;
}

// The index of the first limit not below the percentage: 4 gives index 4, whose limit is 6. Values
// of 0.01 or less give 0; values above 100 give -1.
int CoverClassIndex(double percentage)
{
    static const std::array<double, 10> limits = {0.01, 1, 2, 3, 6, 12, 25, 50, 75, 100};
    for (size_t i = 0; i < limits.size(); ++i)
        if (limits[i] >= percentage) return int(i);
    return -1;
}

// Works both ways. A whole number gives the code of the first limit not below it: 10 gives "NNE",
// 361 gives empty text. Other text is matched as a code, with case, and gives its degrees; "N"
// gives 0 because that entry comes before the one for 360.
QString ConvertCompass(const QString& text)
{
    bool whole = false;
    const int degrees = text.toInt(&whole);
    if (whole) {
        for (size_t i = 0; i < CompassLimits.size(); ++i)
            if (CompassLimits[i] >= degrees) return QString::fromLatin1(CompassCodes[i]);
        return {};
    }
    for (size_t i = 0; i < CompassCodes.size(); ++i)
        if (text == QLatin1String(CompassCodes[i])) return QString::number(CompassLimits[i]);
    return {};
}

// From whole degrees to the Dutch codes, one way only. A limit belongs to its own step: 23 gives
// "NNO" and 24 gives "NO". Values above 338 give "N".
QString DegreesToCompass(const QString& text)
{
    bool whole = false;
    const int d = text.toInt(&whole);
    if (!whole) return {};
    if (d == 0) return QStringLiteral("N");
    static const std::array<std::pair<int, const char*>, 16> steps = {{{23, "NNO"},
                                                                       {45, "NO"},
                                                                       {68, "ONO"},
                                                                       {90, "O"},
                                                                       {113, "OZO"},
                                                                       {135, "ZO"},
                                                                       {158, "ZZO"},
                                                                       {180, "Z"},
                                                                       {203, "ZZW"},
                                                                       {225, "ZW"},
                                                                       {248, "WZW"},
                                                                       {270, "W"},
                                                                       {293, "WNW"},
                                                                       {315, "NW"},
                                                                       {338, "NNW"}}};
    for (const auto& [limit, code] : steps)
        if (d <= limit) return QString::fromLatin1(code);
    return QStringLiteral("N");
}

namespace {

// " sectie " in any letter case; looked for at the blanks only, which a case-insensitive
// search of the whole name is many times slower than.
bool HasSectie(const QString& s)
{
    const QLatin1String sectie(" sectie ");
    for (qsizetype at = s.indexOf(QLatin1Char(' ')); at >= 0 && at + sectie.size() <= s.size();
         at = s.indexOf(QLatin1Char(' '), at + 1))
        if (QStringView(s).mid(at, sectie.size()).compare(sectie, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

// Brings spelling variants of a name to one form: "Carex" and "Carex spec." both become "Carex
// species", and "Rubus s. lat." becomes "Rubus s.l.". Empty text stays empty.
QString NormaliseTaxonName(const QString& name)
{
    QString s = RemoveLineBreaks(name).trimmed();
    if (s.isEmpty()) return s;
    if (!s.contains(QLatin1Char(' '))) {
        s += QStringLiteral(" species");
    } else if (s.contains(QLatin1Char('.')) || HasSectie(s)) {
        // Every abbreviation below holds a full stop, except " sectie ".
        struct Replacement {
            const char* From;
            const char* To;
            bool All;
            Qt::CaseSensitivity Case;
        };
        // Applied from top to bottom, so order counts: " s. lat." and " s. l." must go before " s.
        // ", which would otherwise turn them into " subsp. lat." and " subsp. l.".
        static const Replacement replacements[] = {
            {" s. lat.", " s.l.", false, Qt::CaseSensitive},
            {" s. l.", " s.l.", false, Qt::CaseSensitive},
            {" subsp. lat.", " s.l.", false, Qt::CaseSensitive},
            {" ag.", " aggr.", false, Qt::CaseSensitive},
            {" agr.", " aggr.", false, Qt::CaseSensitive},
            {" agg.", " aggr.", false, Qt::CaseSensitive},
            {" s.lat.", " s.l.", false, Qt::CaseSensitive},
            {" s.str.", " s.s.", false, Qt::CaseSensitive},
            {" sec. ", " sect. ", false, Qt::CaseInsensitive},
            {" sectie ", " sect. ", false, Qt::CaseInsensitive},
            {" s. ", " subsp. ", true, Qt::CaseSensitive},
            {" ssp. ", " subsp. ", true, Qt::CaseSensitive},
            {" v. ", " var. ", true, Qt::CaseSensitive},
            {" spec.", " species", false, Qt::CaseSensitive},
        };
        // Latin-1 views: a name is normalised for every look-up of the name matching, which
        // should not allocate for the replacements that do not apply.
        for (const Replacement& r : replacements) {
            const QLatin1String from(r.From);
            const QLatin1String to(r.To);
            if (r.All) {
                s.replace(from, to, r.Case);
            } else {
                const qsizetype at = s.indexOf(from, 0, r.Case);
                if (at >= 0) s.replace(at, from.size(), QString(to));
            }
        }
    }
    if (s.startsWith(QStringLiteral("x "))) s[1] = QLatin1Char('-');
    if (s.endsWith(QLatin1Char('*'))) s.remove(s.indexOf(QLatin1Char('*')), 1);
    return s.trimmed();
}

// Turns a code of one or two bytes into a number by a rule that depends on the list: bytes 2 and 5
// give 2 * 255 + 5 - 256 = 259 for "98" and 2 * 100 + 5 - 101 = 104 for "99". INT_MAX stands for
// an empty code or another list.
int DecodeKS2SpeciesNr(const QString& list, const QByteArray& code)
{
    if (code.isEmpty()) return INT_MAX;
    // Plain char may be signed, and bytes from 128 up would then count as negative. A missing
    // second byte counts as a blank, 32.
    const int first = static_cast<unsigned char>(code[0]);
    const int second = code.size() > 1 ? static_cast<unsigned char>(code[1]) : 32;
    if (list == QLatin1String("98")) return first * 255 + second - 256;
    if (list == QLatin1String("99")) return first * 100 + second - 101;
    return INT_MAX;
}

// ---------------------------------------------------------------------------------------------

namespace testing {

// std::nullopt brings back the real source. An override stays in force for the rest of the process
// until it is set again.
void SetUserNameOverride(std::optional<QString> name)
{
    UserNameOverride() = std::move(name);
}

void SetArgumentsOverride(std::optional<QStringList> arguments)
{
    ArgumentsOverride() = std::move(arguments);
}

void SetSettingsFileOverride(std::optional<QString> iniFile)
{
    SettingsFileOverride() = std::move(iniFile);
}

}  // namespace testing

// Turns a failed save into a warning box and false, so callers need not catch the std::exception
// themselves.
bool SaveWorkbook(const workbook::Workbook& aWorkbook, const QString& fileName,
                  const QString& delimiter)
{
    try {
        aWorkbook.Save(fileName, delimiter);
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace GeneralFunctions
