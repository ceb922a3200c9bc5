#pragma once
// The file name a save dialog proposes for what the user works on: the open database, the
// dataset or selection in view and what is written ("ALPS Heathlands synoptic table.xlsx"),
// with the characters that file names cannot hold replaced by "_".

#include <QString>

class MainWindowServices;

// what and extension may be empty; extension with or without its ".". Without a database and
// a dataset the name is built from what alone, or is "Selection".
QString ProposedFileName(const MainWindowServices& window, const QString& what,
                         const QString& extension);
