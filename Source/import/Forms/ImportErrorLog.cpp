/*
 * Adds a page with a message list and a save button to a dialog's tabs. The dialog calls Clear
 * before a run and ShowMessages after it; the button stays disabled until there are messages. Save
 * passes the page's own list to SaveList, which works for other lists too.
 */
#include "ImportErrorLog.h"

#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "core/GeneralFunctions.h"
#include "platform/ui/UserDialogs.h"

namespace importforms {

TImportErrorLog::TImportErrorLog(QTabWidget& pages)
    : FPages(pages), FList(new QListWidget(this)),
      FSave(new QPushButton(QStringLiteral("Save error log"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList);
    layout->addWidget(FSave);
    FSave->setEnabled(false);
    // Save throws when writing fails, and an exception must not escape from a Qt slot, hence the
    // wrapper.
    connect(FSave, &QPushButton::clicked, this,
            [this] { GeneralFunctions::ShowingErrors([this] { Save(); }); });
    pages.addTab(this, QStringLiteral("Error log"));
}

void TImportErrorLog::Clear()
{
    FList->clear();
    FSave->setEnabled(false);
}

bool TImportErrorLog::ShowMessages(const QStringList& messages)
{
    FList->addItems(messages);
    if (FList->count() == 0) return false;
    FPages.setCurrentWidget(this);
    FSave->setEnabled(true);
    return true;
}

void TImportErrorLog::Save() const
{
    SaveList(*FList);
}

void TImportErrorLog::SaveList(const QListWidget& list, const QString& suggestedName)
{
    const QString file = ui::Dialogs().SaveFileName(
        QStringLiteral("Save error log"), QStringLiteral("Text file (*.txt)"), suggestedName);
    if (file.isEmpty()) return;
    // "log" becomes "log.txt", while "log.csv" keeps its own extension.
    const QString target =
        QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".txt") : file;
    // The target is replaced only by a successful commit; an error before that leaves an existing
    // file as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error(("Cannot write " + target).toStdString());
    for (int i = 0; i < list.count(); ++i)
        out.write((list.item(i)->text() + QLatin1Char('\n')).toUtf8());
    if (!out.commit()) throw std::runtime_error(("Cannot write " + target).toStdString());
}

}  // namespace importforms
