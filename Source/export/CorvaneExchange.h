#pragma once
// The exchange with the outside classification program: the Cornell condensed file of a page
// of the current selection and the control file that name it, the program run in the output
// folder with a time-out, and its result file "typall.out" read back into classification
// results per plot observation.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TmodDb;

namespace corvane {

inline const QString CornellFileName = QStringLiteral("Corvane.cc!");
inline const QString ControlFileName = QStringLiteral("Corvane.dat");
inline const QString ResultFileName = QStringLiteral("typall.out");
constexpr int RoundSize = 50000;

// Rounds of at most RoundSize plot observations for a selection of n.
int Rounds(qint64 n);

// One species row of the Cornell query, in plot-observation id and letter-code order.
struct TCornellRow {
    qint64 PlotObservationID = 0;
    QString LetterCode;
    double Percentage = 0;
};

// The Cornell condensed file as text (CR LF line ends): title and format lines, the data lines
// of up to five entries each, "0000", the species names ten to a line and the plot names ten to
// a line. A species key is the first seven characters of the letter code; rows of one key in
// one plot combine as c = a + (100 - a) * p / 100; the value written is ln(c + 1) with
// logTransform. No rows give the header lines and "0000" only.
QString CornellText(const std::vector<TCornellRow>& rows, bool logTransform);

// The control file's nine lines, each ended with CR LF.
QString ControlText(const QString& sysFile, const QString& cornellFile);

// Text in the Windows ANSI code page that the program reads (dbf::SystemAnsiCodePage).
QByteArray Ansi(const QString& text);

// The results of one plot observation as the program ranks them.
struct TResult {
    QString Code;
    double Index = 0;
    double NormLh = 0;
    double Incompl = 0;
    double Weirdness = 0;
};
struct TBlock {
    qint64 PlotObservationID = 0;
    QList<TResult> Results;  // at most five
};

// Bounds of the result file.
constexpr qint64 MaxResultBytes = qint64(256) << 20;
constexpr int MaxLineLength = 4096;

// Reads "typall.out": blocks of 15 lines, the first character of each line dropped. Throws
// std::runtime_error naming the file and the line for a file that is too large, a line that
// is too long, a plot observation id that does not read, a number on lines 9 to 11 that does
// not read, a plot observation that is not in expected, or more blocks than expected holds.
QList<TBlock> ReadResults(const QString& fileName, const QSet<qint64>& expected);

// Runs the program in the folder with the control file's name as its argument and waits while
// events are handled, at most timeoutMs. Throws std::runtime_error "Error code: <n>" when the
// program does not start or ends with a code other than 0, and a time-out message when it
// runs too long (it is stopped then).
void RunProgram(const QString& program, const QString& folder, int timeoutMs);

// The header fields of the results, by rank (1 to 3) and kind.
inline const QStringList FieldKinds{QStringLiteral("CORVANE_"), QStringLiteral("NORM_LH_"),
                                    QStringLiteral("INCOMPL_"), QStringLiteral("WEIRDNE_")};
QString FieldName(int kind, int rank);

// Stores the blocks in one transaction, rolled back on a failure: the earlier results of each
// plot observation are removed, the earlier header values of the twelve result fields marked
// deleted, and each result whose code is a "SYNTAXON" code becomes a corvane row and, for the
// first maxExpose results, header data of its rank. With maxExpose > 0 the fields are made
// first and added to the profile (when it is above 0).
void StoreResults(TmodDb& db, const QList<TBlock>& blocks, int maxExpose, int profileID,
                  const std::function<void(int)>& progress = {});

}  // namespace corvane
