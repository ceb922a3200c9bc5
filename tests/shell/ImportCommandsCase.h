/*
 * Copies the sample project database, extends it, and lets tests trigger menu actions in a main
 * window that works on the copy. SetUp has to finish before ShowHeathlands, which looks for the
 * node ALPS; after that Run fires an action and Rows reads what it stored. Exec and Rows open the
 * file through a connection of their own for one statement, so they see what is in the file and
 * not what the window holds.
 */
#pragma once
// The project database "Alps.db" with a test cover scale "TS" (codes r, + and 1) in both
// cover scale tables, a main window showing its dataset "Heathlands", and the helpers of the
// tests of the IMPORT menu.

#include <QAction>
#include <QFile>

#include "DatabaseWindowCase.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/SqlRows.h"

namespace shelltest {

class ImportCommandsCase : public DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(Samples().Alps, "Alps.db");
        for (const int table : {1, 2}) {
            Exec(QString("INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES "
                         "(%1, 'TS', 'Test scale')")
                     .arg(table));
            // max(ID) picks the scale row inserted just above for the same table, so that insert
            // has to come first. The first arg fills %1, the second %2.
            for (const char* code : {"r", "+", "1"})
                Exec(QString("INSERT INTO CoverCodes (LookupDataID, Code, Percentage_mean) "
                             "VALUES ((SELECT max(ID) FROM LookupData WHERE LookupTableID = %2 "
                             "AND Description1 = 'Test scale'), '%1', 1)")
                         .arg(code)
                         .arg(table));
        }
    }
    void Exec(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        db.Execute(sql);
    }
    QList<QVariantList> Rows(const QString& sql)
    {
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        return testsupport::Rows(db, sql);
    }
    std::unique_ptr<TformMain> ShowHeathlands()
    {
        auto window = Show();
        window->FocusIndexNode(Top("ALPS"));
        window->OpenDatabase();
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset &&
                Tree->NodeData(index)->Name == "Heathlands") {
                window->FocusIndexNode(index);
                window->OpenDataset(Tree->NodeData(index));
            }
        return window;
    }
    // ASSERT_TRUE leaves only Run: a disabled action is reported and not triggered, but the
    // calling test goes on.
    static void Run(TformMain& window, const char* action)
    {
        window.UpdateActions();
        QAction* a = window.Action(action);
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    // The file is closed when f goes out of scope, which flushes the text before an import reads
    // it.
    QString WriteFile(const QString& name, const QByteArray& text)
    {
        const QString path = DbFolder + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
};

}  // namespace shelltest
