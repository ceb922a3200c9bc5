#pragma once
// The standard XML plot package (root element "Plot_package") of the current selection: per
// plot observation its header values (the predecessor's standard fields as attributes of one
// standard record, the fields after REMARKS as user-defined records) and species, then the
// cover scales, lookup lists and species list the plots use, and the predecessor's data
// dictionary. Two variants: UTF-8, and the ANSI variant of the predecessor program and JUICE,
// written in the character set its declaration names. Every text is escaped; every list comes
// in a fixed order; the file is streamed, and it appears only when it is complete.

#include <QDate>
#include <QString>
#include <functional>

class TmodDb;

namespace standardxml {

// The character sets of the ANSI variant: the name written into the declaration and its
// description, in list order.
struct TCharacterSet {
    const char* Name;
    const char* Description;
};
extern const TCharacterSet CharacterSets[21];

inline const QString NotUniqueMessage = QStringLiteral("Relevé numbers are not unique.");
inline const QString RemarksFieldMessage =
    QStringLiteral("The field REMARKS is missing from the field catalogue or has an id above 255.");

struct TOptions {
    QString FileName;
    bool Utf8 = true;
    QString CharacterSet;  // ANSI: the declared character set ("ISO-8859-1" ...)
    bool ExcludeRemarks = false;       // ANSI only
    bool OnlyStandardFields = false;   // ANSI only
    bool CompleteLookupTables = false; // Dutch databases only
    QString FileVersion;               // the program's file version text
    int TaxonListID = -1;              // the one taxon list of the selection
    QString Taxonomy;                  // its name in lower case
    QDate Today;                       // invalid: the current date
};

struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int percent)> Progress;
};

// Writes the package. Throws std::runtime_error with the message to show (and the database's
// errors); the target is left as it was after a failure.
void WritePackage(TmodDb& db, const TOptions& options, const TFeedback& feedback = {});

}  // namespace standardxml
