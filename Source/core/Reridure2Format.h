#pragma once
// The one description of a predecessor (Reridure2) database: the file names of its tables
// and index files and the standard field layouts of the tables that the system writes.

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/dbf/FieldDef.h"

namespace Reridure2Format {

// Database folder
inline const QString HabitaFile = QStringLiteral("kshabita.dbf");
inline const QString HabitaModifiedFile = QStringLiteral("kshabita_modified.dbf");
inline const QString AbundFile = QStringLiteral("ksabund.dbf");
inline const QString RemarksFile = QStringLiteral("Remarks.dbf");
inline const QString AdminFile = QStringLiteral("KsAdmin.dbf");
inline const QString CorvaneFile = QStringLiteral("corvane.dbf");
inline const QString KsWinFile = QStringLiteral("Kswin.dbf");
// Dictionary folder
inline const QString FilesFile = QStringLiteral("files.dbf");
inline const QString DictionaryFile = QStringLiteral("dbasedic.dbf");
// Species folder
inline const QString SpeciesFile = QStringLiteral("Species.dbf");
inline const QString TraitsFile = QStringLiteral("ecodbase.dbf");

// The index file of a table: its name with the extension ".mdx".
QString IndexFileOf(const QString& tableFile);

// Text of kshabita.REMARKS and of the continuation rows in Remarks.dbf.
constexpr int RemarkWidth = 56;
constexpr int RemarkContinuationWidth = 25;
// The default width of Species.dbf's ABBREVIAT.
constexpr int AbbreviatedNameWidth = 56;

// kshabita of an international database, its 34 standard fields first.
std::vector<dbf::FieldDef> HabitaInternational();
// kshabita of a Dutch database; COUNTRY, LONGITUDE and LATITUDE only with maintainer.
std::vector<dbf::FieldDef> HabitaDutch(bool maintainer);
// The extra header fields of the European Vegetation Archive and of sPlot.
std::vector<dbf::FieldDef> HabitaEVA();
std::vector<dbf::FieldDef> HabitasPlot();
// ksabund: LAYER is 1 wide in Dutch, 2 in international databases.
std::vector<dbf::FieldDef> Abund(bool dutch);
std::vector<dbf::FieldDef> Remarks();
std::vector<dbf::FieldDef> Admin();
std::vector<dbf::FieldDef> Corvane();
std::vector<dbf::FieldDef> KsWin();
std::vector<dbf::FieldDef> Species(int abbreviatedNameWidth = AbbreviatedNameWidth);

}  // namespace Reridure2Format
