#pragma once
// The input file of the ITERATIO classification program: a block of chosen header values with
// one column per plot observation of the current selection that has species, followed by a
// block of taxa with one cover class per such plot observation. Tab-separated, in the Windows
// code page the program reads, CR LF line ends; written completely or not at all.

#include <QString>
#include <functional>
#include <vector>

class TmodDb;

namespace iteratio {

struct TField {
    int ID = 0;
    QString Description;
};

// Every distinct header field used by the plot observations of the current selection.
std::vector<TField> FieldsOfSelection(TmodDb& db);

// The file name with its extension changed to ".csv".
QString CsvFileName(const QString& fileName);

// Writes the file. fieldIDs: the chosen fields in box order (the relevé number, field 1, is
// never written); localTypeID: the field chosen as local type (0 for none), whose label gets
// "* " in front. progress gets the share done in percent. Throws std::runtime_error.
void WriteFile(TmodDb& db, const QString& fileName, const std::vector<int>& fieldIDs,
               int localTypeID, const std::function<void(int)>& progress = {});

}  // namespace iteratio
