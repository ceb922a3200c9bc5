/*
 * Lets the user tick data fields and cuts the caller's list FFields down to the ticked ones. The
 * first showing fills the list: FillFieldList remembers the ids in FFields as ticks, then reloads
 * FFields with the fields of the chosen domain. While the dialog is open only the ticks change;
 * ApplySelection carries them over to FFields once, when the dialog ends. Ticks can also be
 * written to a workbook and read back by field text.
 */
#include "PicklistDataFieldsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <exception>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/MainWindowServices.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"

TformPicklistDataFields::TformPicklistDataFields(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formPicklistDataFields"), parent)
{
    setWindowTitle(QStringLiteral("Select data fields"));
    auto* layout = new QVBoxLayout(RzPanel1);
    ListView = new QListWidget(RzPanel1);
    ListView->setObjectName(QStringLiteral("ListView"));
    layout->addWidget(ListView);

    btnSave = new QPushButton(QStringLiteral("Save"), RzPanel2);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    // The cast is unchecked and relies on RzPanel2 having a QHBoxLayout; index 0 puts the button
    // before those already there.
    static_cast<QHBoxLayout*>(RzPanel2->layout())->insertWidget(0, btnSave);
    connect(btnSave, &QPushButton::clicked, this, &TformPicklistDataFields::btnSaveClick);

    auto* tools = new QHBoxLayout();
    chkSelectAll = new QCheckBox(QStringLiteral("(De)select all"), RzPanel1);
    chkSelectAll->setObjectName(QStringLiteral("chkSelectAll"));
    btnSort = new QPushButton(QStringLiteral("Sort"), RzPanel1);
    btnSort->setObjectName(QStringLiteral("btnSort"));
    btnSort->setAutoDefault(false);
    btnSaveRestore = new QPushButton(QStringLiteral("Fields selection"), RzPanel1);
    btnSaveRestore->setObjectName(QStringLiteral("btnSaveRestore"));
    btnSaveRestore->setToolTip(QStringLiteral("Save/Restore criteria to disk"));
    btnSaveRestore->setAutoDefault(false);
    mnuSaveRestore = new QMenu(btnSaveRestore);
    actSaveToFile = mnuSaveRestore->addAction(QStringLiteral("Save to file"));
    actLoadFromFile = mnuSaveRestore->addAction(QStringLiteral("Load from file"));
    btnSaveRestore->setMenu(mnuSaveRestore);
    btnSaveRestore->hide();
    tools->addWidget(chkSelectAll);
    tools->addWidget(btnSort);
    tools->addWidget(btnSaveRestore);
    layout->addLayout(tools);
    // Exceptions must not leave a slot and enter Qt's event loop, so file errors end here as a
    // warning.
    auto guarded = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
        }
    };
    connect(chkSelectAll, &QCheckBox::clicked, this, [this] { InvertTicks(); });
    connect(btnSort, &QPushButton::clicked, this, [this] { SortItems(); });
    // The lambda copies guarded, since the local one is gone when the constructor returns.
    connect(actSaveToFile, &QAction::triggered, this, [=, this] {
        guarded([&] {
            const QString file = ui::Dialogs().SaveFileName(QStringLiteral("Save"),
                                                            SelectionFilter, QString());
            if (!file.isEmpty()) SaveSelectionToFile(file);
        });
    });
    connect(actLoadFromFile, &QAction::triggered, this, [=, this] {
        guarded([&] {
            const QString file =
                ui::Dialogs().OpenFileName(QStringLiteral("Open"), SelectionFilter, QString());
            if (!file.isEmpty()) LoadSelectionFromFile(file);
        });
    });
    resize(320, 420);
}

// The button is hidden by the constructor, so the file menu appears only after a call with true.
void TformPicklistDataFields::SetSaveRestore(bool _value)
{
    FSaveRestore = _value;
    btnSaveRestore->setVisible(_value);
}

// Each tick is flipped by itself, whatever the check box shows: on, off, on becomes off, on, off.
void TformPicklistDataFields::InvertTicks()
{
    for (int i = 0; i < ListView->count(); ++i) {
        QListWidgetItem* item = ListView->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// Items move with their ids and ticks, while FFields keeps its order; ApplySelection goes by id,
// so the two orders may differ.
void TformPicklistDataFields::SortItems()
{
    ListView->sortItems();
    btnSort->setEnabled(false);
}

void TformPicklistDataFields::SaveSelectionToFile(const QString& fileName)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    sheet.SetText(0, 0, QStringLiteral("Selected"));
    sheet.SetText(0, 1, QStringLiteral("Value"));
    for (int i = 0; i < ListView->count(); ++i) {
        const QListWidgetItem* item = ListView->item(i);
        // Row 0 holds the headings, so item 0 goes to row 1. An unticked item leaves its first
        // cell unset but still gets its text.
        if (item->checkState() == Qt::Checked) sheet.SetText(i + 1, 0, QStringLiteral("X"));
        sheet.SetText(i + 1, 1, item->text());
    }
    GeneralFunctions::SaveWorkbook(book, fileName, QString());
}

// Adds ticks to those already set and never clears one. Values that match no item are passed over,
// and items sharing the same text are all ticked.
void TformPicklistDataFields::LoadSelectionFromFile(const QString& fileName)
{
    ui::WaitCursor wait;
    std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
    reader->OpenSheet(0);
    int row = -1;
    std::vector<workbook::Cell> cells;
    for (int count = 0; reader->NextRow(row, cells); ++count) {
        // The limit counts rows delivered by the reader, the heading included: exactly
        // MaxSelectionRows rows pass, one more throws. Ticks set before that stay.
        if (count >= MaxSelectionRows)
            throw std::runtime_error(
                QStringLiteral("'%1' holds more than %2 rows").arg(fileName).arg(MaxSelectionRows)
                    .toStdString());
        if (cells.size() < 2) continue;
        const QString mark = cells[0].Display().trimmed();
        const QString value = cells[1].Display().trimmed();
        // Any text in the first cell counts as a mark, not just the X written on saving.
        if (mark.isEmpty() || value.isEmpty()) continue;
        for (int i = 0; i < ListView->count(); ++i)
            if (ListView->item(i)->text() == value) ListView->item(i)->setCheckState(Qt::Checked);
    }
}

void TformPicklistDataFields::showEvent(QShowEvent* event)
{
    TformBase::showEvent(event);
    if (FFilled) return;
    // Set before filling, so a failed fill is not tried again and a later showing keeps the user's
    // ticks.
    FFilled = true;
    try {
        FillFieldList();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QString::fromUtf8(e.what()));
    }
}

void TformPicklistDataFields::FillFieldList()
{
    FIsSaved = false;
    ListView->clear();
    if (!FFields) return;
    const QString caption = windowTitle();
    setWindowTitle(QStringLiteral("Retrieving field names..."));
    ui::WaitCursor wait;
    // The destructor puts the caption back on each way out, including the early return below and
    // an exception from the database.
    struct RestoreCaption {
        QWidget* Form;
        QString Caption;
        ~RestoreCaption() { Form->setWindowTitle(Caption); }
    } restore{this, caption};

    // The ids have to be collected before Clear, because the same list is refilled with the
    // available fields. If it held 3 and 7 and the database offers 3, 5 and 7, then 3 and 7 start
    // ticked and 5 does not.
    QSet<int> ticked;
    for (int i = 0; i < FFields->Count(); ++i) ticked.insert(FFields->GetItem(i)->ID);
    FFields->Clear();

    TmodDb& db = MainWindow().Db();
    // Below a dataset group the fields of the current selection, else those of the database.
    const PIndex node = MainWindow().CurrentIndexData();
    const QString datasets =
        node && node->Level > itDatasetGroup ? QStringLiteral("-999") : QString();
    switch (FFieldDomain) {
        case doNone:
            GeneralFunctions::ShowWarning(NoDomainMessage);
            return;
        case doHeaderData:
            db.GetHeaderFields(datasets, false, *FFields, false, false, false);
            break;
        case doSpeciesData:
            db.GetSpeciesFields(datasets, *FFields, false);
            break;
        case doTraitData:
            db.GetTraitFields(*FFields);
            break;
    }
    for (int i = 0; i < FFields->Count(); ++i) {
        const TKSField* field = FFields->GetItem(i);
        auto* item = new QListWidgetItem(field->Description, ListView);
        // ApplySelection finds the field again by this id, so equal descriptions do no harm there.
        item->setData(Qt::UserRole, field->ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(field->ID) ? Qt::Checked : Qt::Unchecked);
    }
}

// Works once only: after Save, accept calls done, which comes here again and finds FApplied set. A
// dialog that was never shown has no items and so removes nothing.
void TformPicklistDataFields::ApplySelection()
{
    if (FApplied || !FFields) return;
    FApplied = true;
    for (int i = 0; i < ListView->count(); ++i) {
        const QListWidgetItem* item = ListView->item(i);
        if (item->checkState() == Qt::Checked) continue;
        // The index is looked up anew for each item, since every Delete shifts the fields behind
        // it. With 3, 5 and 7 listed and 5 unticked, 3 and 7 remain.
        const int index = FFields->IndexByID(item->data(Qt::UserRole).toInt());
        if (index >= 0) FFields->Delete(index);
    }
}

void TformPicklistDataFields::btnSaveClick()
{
    ApplySelection();
    // Set before accept, so it already holds when the dialog finishes; the other ways out leave it
    // false although they trim FFields too.
    FIsSaved = true;
    accept();
}

void TformPicklistDataFields::done(int r)
{
    // Every way out (Close, Escape, the window's close box) leaves only the ticked fields.
    ApplySelection();
    TformBase::done(r);
}
