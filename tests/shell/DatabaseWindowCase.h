#pragma once
// The main window over real project databases: a database folder of its own per test, one
// administration folder (with its user accounts) for all tests, sample databases, the
// selections database read and written independently, and modal dialogs driven from inside
// their exec().

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "shell/Forms/IndexTree.h"
#include "shell/Forms/MainForm.h"
#include "support/ModalWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace shelltest {

using testsupport::RejectModal;
using testsupport::WhenModal;

// Sample project databases, built once: Alps (private), Team (shared mark set).
struct SampleFiles {
    QString Alps;
    QString Team;
};
const SampleFiles& Samples();

// The accounts of the user database (name, level, password).
struct Account {
    QString Name;
    int Level;
    QString Password;
};
inline const Account Editor{"editor1", 1, "ed-pass"};
inline const Account Manager{"manager1", 2, "man-pass"};
inline const Account Administrator{"admin1", 3, "adm-pass"};

class DatabaseWindowCase : public ::testing::Test {
protected:
    // What the connection probe of the windows shown after this answers.
    bool Online = false;
    void SetUp() override;
    void TearDown() override;

    // The administration folder of all tests, with the accounts above in its user database.
    static QString AdminFolder();

    void Set(const QString& key, const QString& value);
    void Put(const QString& source, const QString& name);  // into the database folder
    // Logs in on the next login dialog with the profile (0 guest, 1 editor, 2 manager, as the
    // user picks it) and password.
    static void LogInWith(int profile, const QString& password, bool* stayedOpen = nullptr);
    // Shows the main window (file version 2.5.1.0) and scans the database folder.
    std::unique_ptr<TformMain> Show(const QStringList& arguments = {"nocheckforupdate"});

    // Shows the main window with the database <name>.db of the database folder open and the
    // plot observations selected.
    std::unique_ptr<TformMain> ShowOpen(const QString& name, const TArrayOfInt64& ids);
    // Triggers a command of the main window, which must be shown and enabled.
    static void Run(TformMain& window, const char* action);
    // Runs SQL in the database <name>.db of the database folder, with a connection of its own.
    void ExecIn(const QString& name, const QString& sql) const;

    // The top-level node of that name; invalid when there is none.
    QModelIndex Top(const QString& name) const;
    PIndex TopData(const QString& name) const { return Tree->NodeData(Top(name)); }
    int ChildCount(const QString& name) const;
    // The roles as "VEM" letters (viewer, editor, manager), "A" for the administrator role.
    static QString Roles(const TformMain& window);

    // A metadata value read from the file with a connection of its own; empty when none.
    static QString FileMetadata(const QString& path, const QString& key);
    static void SetFileMetadata(const QString& path, const QString& key, const QString& value);
    // Leaves a write-ahead log beside the database file that holds one more committed change
    // (the SQL), as a program that ended without closing the database leaves it; the scratch
    // folder holds the copy that wrote it.
    static void LeaveLog(const QString& file, const QString& sql, const QString& scratch);

    // The selections database of this test, written and read beside the program.
    QString SelectionsFile() const { return SelectionsFolder + "SelectedPlotObservations.db"; }
    void PutSelection(const QString& database, const QString& set, int members);
    // "DATABASE/SET:members" per stored set, ordered.
    QStringList StoredSelections() const;
    // All member rows, also those of no set.
    int MemberRows() const;

    testsupport::ScopedDialogs Dlg;
    testsupport::TempFolder Tmp;
    QString DbFolder;          // with a trailing "/"
    QString SelectionsFolder;  // with a trailing "/"
    TIndexTree* Tree = nullptr;
};

}  // namespace shelltest
