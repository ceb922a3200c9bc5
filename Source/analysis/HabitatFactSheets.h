#pragma once
// "EUNIS factsheets ETC/BD": one workbook of printable fact sheets, one block per level-3 habitat
// type of the EUNIS classification workbook: name, description, legal instruments (Annex I,
// Bern Convention Resolution 4), crosswalks, related phytosociological units, diagnostic,
// constant and dominant species and a distribution map picture.

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

namespace reporting {

// One habitat type's texts (HTML) and crosswalk lists; the lists of one crosswalk run in
// parallel.
struct TEUNIS {
    QString Name;
    QString Description;
    QString BernConventionName;
    QString BernConventionQualifier;
    QStringList EUNIS2012Code, EUNIS2012Qualifier, EUNIS2012Name;
    QStringList RLCode, RLName, RLQualifier;
    QStringList AllCodes, AllQualifiers, AllNames;
    QStringList AnnexICodes, AnnexIQualifiers, AnnexINames;
    QStringList DiagnosticSpecies, DominantSpecies, ConstantSpecies;
};
using HabitatDictionary = std::map<QString, std::unique_ptr<TEUNIS>>;

// The width of the text (its tags dropped) in points, in Liberation Sans at 10 points,
// truncated. When the font cannot be loaded, the application's default font measures and
// FontWarning tells why.
int TextWidth(const QString& html);
// Empty while the bundled font is in use.
QString FontWarning();

// The cell text cut at each ";<br>" (";</i><br>" and ";<i><br>" first become "</i>;<br>" and
// "<i>;<br>"); an empty text gives no item.
QStringList SplitHtmlList(const QString& text);
// Gives each item of a list its own italic tags where the cell's italics spanned items.
void RepairItalics(QStringList& list);

struct FactSheetFiles {
    QString ClassificationWorkbook;
    QString Resolution4Workbook;
    QString RelationshipsWorkbook;
    QString PictureFolder;
    QString FactSheetWorkbook;
};

// Marks the relationship rows whose 2012 code is a Resolution 4 code with "X" in column 6 and
// saves the relationships workbook over itself (every sheet kept; written beside it and renamed
// over it, so a failure leaves it as it was); returns the Resolution 4 dictionary.
HabitatDictionary LoadResolution4(const QString& resolution4Workbook,
                                  const QString& relationshipsWorkbook);
// The level-3 types of every sheet but the last, with the defaults for missing crosswalks.
// Throws std::runtime_error "The habitat code <code> occurs twice in <file>".
HabitatDictionary LoadHabitats(const QString& classificationWorkbook);

// The whole tool; returns the number of blocks written.
int WriteFactSheets(const FactSheetFiles& files);

}  // namespace reporting
