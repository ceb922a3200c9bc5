/*
 * Builds a dialog around one plain text editor and notes whether it was left through its save
 * action; the text stays in Memo, to be filled before and read after the dialog runs.
 */
#include "MemoForm.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TformMemo::TformMemo(MainWindowServices& mainWindow, QWidget* parent)
    : TformBaseSave(mainWindow, QStringLiteral("formMemo"), parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Memo"));

    Memo = new QPlainTextEdit(RzPanel1);
    Memo->setObjectName(QStringLiteral("Memo"));
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);

    btnClose->setText(QStringLiteral("Cancel"));
    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actSave, &QAction::triggered, this, &TformMemo::actSaveExecute);
    SetSaveAction(actSave);
}

void TformMemo::actSaveExecute()
{
    // Set before accept(), so the flag already holds when the dialog ends; cancelling leaves it
    // false.
    FSaved = true;
    accept();
}
