#pragma once
// Plain routines that every subsystem calls: message boxes, named text resources,
// folder and system look-ups, the maker's server address, the maintainer mode, and
// text, number and domain helpers. They keep no state.

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>
#include <functional>
#include <QStringList>
#include <QVariant>
#include <Qt>
#include <optional>
#include <span>
#include <vector>

#include "platform/sqlite/JulianDay.h"

namespace workbook {
class Workbook;
}

struct TProxy;

namespace GeneralFunctions {

// ---------------------------------------------------------------------------------------------
// Message boxes (through the dialogs seam)

void ShowWarning(const QString& text);
void ShowError(const QString& text);
void ShowInfo(const QString& text);
// True when Yes.
bool AskYesNo(const QString& text);
// Yes, No and Cancel; true only when Yes.
bool AskYesNoCancel(const QString& text);
// Runs the work of a window's command: an exception it raises is shown as an error message,
// never passed on. False when it raised.
bool ShowingErrors(const std::function<void()>& work);
// An editable drop-down list; value is the list's text on OK, empty otherwise.
void InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                QString& value, const QString& defaultText = {});
void InputCombo(const QString& caption, const QString& prompt, std::span<const QString> items,
                QString& value, const QString& defaultText = {});

// ---------------------------------------------------------------------------------------------
// Resources, files, folders and system

// The compiled-in text resource ":/<name>" as UTF-8; a missing one throws
// std::runtime_error "Resource not found: <name>".
QString ResourceText(const QString& name);
// The "%s" and "%u" placeholders of a stored query text filled with the values in their order;
// fewer values than placeholders raise std::logic_error.
QString FillPlaceholders(const QString& text, const QStringList& values);

// The folder kinds the program asks for.
enum class TSpecialFolder { Personal, AppData, CommonAppData, Temp };

// The folder of that kind with a trailing "/"; empty when the system cannot give it.
QString GetSpecialFolder(TSpecialFolder kind);
QString GetCommonAppDataFolder();
QString GetAppDataFolder();
QString GetTempFolder();
// A new, empty file "tmp*.html" in the temporary folder; throws std::runtime_error with the
// system's error text when it cannot be made.
QString TempHtmlFile();
// Size in bytes; -1 when the file cannot be examined.
qint64 FileSize64(const QString& path);

enum class TShellOperation { Copy, Move };

// Copies or moves a file or folder. A target that is an existing folder or ends in "/"
// receives the source under its own name; otherwise the target is the new name. Existing
// files are replaced. False when the operation failed.
bool ShellFileOp(const QString& from, const QString& to, TShellOperation operation);
bool ShellCopyFiles(const QString& from, const QString& to);
bool ShellMoveFiles(const QString& from, const QString& to);

bool IsOnNetworkDrive(const QString& path);
// True when the path lies on a block device that the kernel marks removable.
bool IsRemovableDrive(const QString& path);
bool IsWine();
// The login name of the user running the program (at most 256 characters); empty on failure.
QString GetWindowsUserName();

// The system proxy ("http_proxy", else "HTTP_PROXY"): fills proxy.Server and port; false
// when none is set.
bool GetSystemProxy(TProxy& proxy, int& port);
// The proxy-list part of GetSystemProxy: "host:port" or "http=host:port;https=...".
void ParseProxyList(const QString& list, QString& server, int& port);

bool IsCtrlDown();
// Posts a press and release of the Qt key to the focus object, the held modifiers (Ctrl,
// Shift, Alt) pressed around it. Qt key events know no extended-key flag, so extended is
// accepted and has no effect. False (nothing posted) for a key outside Qt's key range or
// when nothing has the focus.
bool PostKeyEx(int key, Qt::KeyboardModifiers shift, bool extended = false);
// The program runs under a debugger (a tracer is attached to the process).
bool DebuggerAttached();
// Only when force is set or a debugger is attached; throws std::runtime_error
// "Cannot set clipboard" when five tries fail.
void SetClipboardText(const QString& text, bool force);
void DebugOut(int value);
void DebugOut(const QString& value);
// A new GUID, 8-4-4-4-12 upper-case hexadecimal digits without braces.
QString NewGuidText();

// ---------------------------------------------------------------------------------------------
// Server address and maintainer mode (settings section "General")

QString ServerBaseUrl();
QString ServerBaseUrlFixed();
QString ServerHost();
bool IsDeveloper();

// ---------------------------------------------------------------------------------------------
// Text and number helpers

bool SameStr(const QString& a, const QString& b);
int IndexOfText(const QStringList& list, int last, const QString& text);
QString QuoteSql(const QString& text);
QString RemoveLineBreaks(const QString& text);
QString XmlEscape(const QString& text);
QString CapitalizeFirst(const QString& text);
QString UpperFirst(const QString& text);
QString PadLeft(const QString& text, QChar ch, int width);
QString PadRight(const QString& text, QChar ch, int width);
QString RightStr(const QString& text, int n);
QString MidRightStr(const QString& text, int n, int m);
QString RepeatStr(const QString& text, int n);
QStringList SplitToList(const QString& text, const QString& separator, bool keepEmpty);
QString ZeroPad(qint64 number, int width);
QString ZeroPad(const QString& number, int width);
QString FormatThousands(qint64 number);
QString FormatThousandsLocale(qint64 number, const QLocale& locale);
QString StringChecksum(const QString& text);
QString IfThenStr(bool flag, const QString& a, const QString& b);
int IfThenInt(bool flag, int a, int b);
double IfThenFloat(bool flag, double a, double b);
// The trimmed text as a finite number with "." as the decimal separator and no group
// separators; false (value as it is) otherwise.
bool ReadFloatDot(const QString& text, double& value);
// "," read as "."; false when the text is not a finite number.
bool TryStrToFloatDot(const QString& text, double& value);
// As TryStrToFloatDot; throws std::invalid_argument "'<text>' is not a valid floating point
// value".
double StrToFloatDot(const QString& text);
// The text reads as a float with "." as the decimal separator.
bool IsFloatText(const QString& text);
int VariantToIntDef(const QVariant& value, int def);
// x cut towards zero, plus 1 when the fraction is 0.5 or more: RoundHalfUp(2.5) = 3,
// RoundHalfUp(-2.5) = -2. RoundHalfUp gives the nearest end of the int range for a value beyond
// it and 0 for NaN; TryRoundHalfUp is false for those (and leaves value as it is), for values
// read from files; RoundedHalfUp is the same rounding without a range.
int RoundHalfUp(double x);
bool TryRoundHalfUp(double x, int& value);
// The whole number as an int; false (value as it is) for NaN, a fraction or a number beyond the
// int range, whose cast would be undefined.
bool TryToInt(double whole, int& value);
double RoundedHalfUp(double x);
int YearOf(TDateTime dateTime);
// Bytes of a Windows code page (1252, 850, 65001, ...) as Unicode, precomposed; empty for
// empty input or an unknown code page.
QString AnsiToWide(const QByteArray& bytes, int codePage);
// Tab, ";" or ","; "-" when a line was read that none splits; blank when nothing decided.
QChar DetectDelimiter(const QString& fileName);
QChar DetectDelimiter(const QString& fileName, QString& error);
// Sorts the values.
void MeanAndStdDev(std::vector<double>& values, int& n, double& mean, double& stdDev);
void Percentiles(std::vector<double>& values, double& p5, double& p25, double& p50, double& p75,
                 double& p95);

// ---------------------------------------------------------------------------------------------
// Domain helpers

double CombineCover(double a, double b);
// 0 to 9; -1 for a percentage above 100.
int CoverClassIndex(double percentage);
QString ConvertCompass(const QString& text);
QString DegreesToCompass(const QString& text);
QString NormaliseTaxonName(const QString& name);
// code: the one or two bytes of the count.
int DecodeKS2SpeciesNr(const QString& list, const QByteArray& code);

// ---------------------------------------------------------------------------------------------
// Test hooks: fix the user name, the command-line arguments and the settings file.
namespace testing {
void SetUserNameOverride(std::optional<QString> name);
void SetArgumentsOverride(std::optional<QStringList> arguments);
void SetSettingsFileOverride(std::optional<QString> iniFile);
}  // namespace testing

// Saves the workbook: with an empty delimiter in the format the file extension names,
// otherwise as text delimited by the delimiter's first character. A failure is shown as a
// warning and gives false; no partial file is left.
bool SaveWorkbook(const workbook::Workbook& aWorkbook, const QString& fileName,
                  const QString& delimiter);

}  // namespace GeneralFunctions
