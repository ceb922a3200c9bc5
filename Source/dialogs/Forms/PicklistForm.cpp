/*
 * Fills a list from pick items or plain texts and ends with either one picked item or a set of
 * ticks. Items carry an index into FPickItems, which leads from a row back to its id even after
 * sorting. The check box mode changes what AddItem, Fill and Select do, so SetCheckboxes belongs
 * before Fill: it clears the ticks of items already there. The button, a double click and Enter
 * all run Select, which stores the result and accepts the dialog. Ticks can also go to a workbook
 * and come back by caption.
 */
#include "PicklistForm.h"

#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/GeneralFunctions.h"
#include "dialogs/CaptionOrder.h"
#include "platform/ui/ListItemDelegate.h"
#include "platform/ui/UserDialogs.h"
#include "platform/workbook/FileFilters.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"

namespace {

// Item data: the index of the item's pick item in FPickItems, -1 for a text.
constexpr int PickIndexRole = Qt::UserRole;
constexpr int CaptionMargin = 16;
constexpr int CheckBoxMargin = 10;

const QString SelectedHeader = QStringLiteral("Selected");
const QString ValueHeader = QStringLiteral("Value");

}  // namespace

TformPickList::TformPickList(MainWindowServices& mainWindow, QWidget* parent)
    : TformBase(mainWindow, QStringLiteral("formPickList"), parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Pick list"));

    ListView = new QListWidget(RzPanel1);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setFlow(QListView::TopToBottom);
    ListView->setResizeMode(QListView::Adjust);
    ListView->setWrapping(true);
    // Kept in a field because the column width lives in the delegate: UpdateColumnWidth sets it
    // and ColumnWidth reads it.
    FDelegate = new ui::ListItemDelegate(ListView);
    FDelegate->SetUnderlineHot(true);
    ListView->setItemDelegate(FDelegate);
    // Hot tracking: the item under the mouse is underlined and shows a hand.
    ListView->setMouseTracking(true);
    ListView->viewport()->setAttribute(Qt::WA_Hover);
    connect(ListView, &QListWidget::entered, this,
            [this] { ListView->viewport()->setCursor(Qt::PointingHandCursor); });
    connect(ListView, &QListWidget::viewportEntered, this,
            [this] { ListView->viewport()->unsetCursor(); });
    connect(ListView, &QListWidget::itemDoubleClicked, this, &TformPickList::ListViewDblClick);
    // Lets eventFilter see Return and Enter before the list handles them.
    ListView->installEventFilter(this);
    auto* layout = new QVBoxLayout(RzPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListView);

    btnSelect = new QPushButton(QStringLiteral("Select"), RzPanel2);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSort = new QPushButton(QStringLiteral("Sort"), RzPanel2);
    btnSort->setObjectName(QStringLiteral("btnSort"));
    btnSort->setVisible(false);
    btnSaveRestore = new QPushButton(QStringLiteral("Value selection"), RzPanel2);
    btnSaveRestore->setObjectName(QStringLiteral("btnSaveRestore"));
    btnSaveRestore->setToolTip(QStringLiteral("Save/Restore criteria to disk"));
    btnSaveRestore->setVisible(false);
    mnuSaveRestore = new QMenu(btnSaveRestore);
    actSaveToFile = mnuSaveRestore->addAction(QStringLiteral("Save to file"));
    actSaveToFile->setObjectName(QStringLiteral("actSaveToFile"));
    actLoadFromFile = mnuSaveRestore->addAction(QStringLiteral("Load from file"));
    actLoadFromFile->setObjectName(QStringLiteral("actLoadFromFile"));
    btnSaveRestore->setMenu(mnuSaveRestore);
    auto* bar = static_cast<QHBoxLayout*>(RzPanel2->layout());
    bar->insertWidget(0, btnSelect);
    bar->insertWidget(1, btnSort);
    bar->insertWidget(2, btnSaveRestore);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press one
    // of them.
    for (QPushButton* button : {btnSelect, btnSort, btnSaveRestore}) button->setAutoDefault(false);

    connect(btnSelect, &QPushButton::clicked, this, &TformPickList::Select);
    connect(btnSort, &QPushButton::clicked, this, &TformPickList::btnSortClick);
    connect(actSaveToFile, &QAction::triggered, this, &TformPickList::actSaveToFileExecute);
    connect(actLoadFromFile, &QAction::triggered, this, &TformPickList::actLoadFromFileExecute);
    // The close button cancels; Escape and the window's own close button only close.
    disconnect(btnClose, &QPushButton::clicked, this, &TformBase::btnCloseClick);
    // btnCloseClickPickList calls btnCloseClick itself, so with the base connection left in place
    // the base handler would run twice for one click.
    connect(btnClose, &QPushButton::clicked, this, &TformPickList::btnCloseClickPickList);
}

// Appends the item, which the list owns from its construction on. The check state is set only in
// check box mode, since an item that has one is drawn with a box.
QListWidgetItem* TformPickList::AddItem(const QString& caption, int pickIndex)
{
    auto* item = new QListWidgetItem(caption, ListView);
    item->setData(PickIndexRole, pickIndex);
    if (FCheckboxes) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return item;
}

// Adds to what is already there: neither the list nor FPickItems is cleared. The index comes from
// FPickItems and not from i, because items without a caption are skipped: captions "A", "" and "B"
// get the indexes 0 and 1.
void TformPickList::Fill(const TPickList& aPickList)
{
    for (int i = 0; i < aPickList.Count(); ++i) {
        const TPickItem& pick = aPickList[i];
        if (pick.Caption.isEmpty()) continue;
        FPickItems.push_back(pick);
        AddItem(pick.Caption, static_cast<int>(FPickItems.size()) - 1);
    }
    UpdateColumnWidth();
}

void TformPickList::Fill(const QStringList& aPickList, const QString& selectedValues)
{
    // The parts are not trimmed: "a;b" ticks a and b, while "a; b" looks for " b" with its space.
    // An empty string gives one empty part, which matches nothing because empty texts are skipped
    // below.
    const QStringList selected = selectedValues.split(QLatin1Char(';'));
    for (const QString& text : aPickList) {
        if (text.isEmpty()) continue;
        QListWidgetItem* item = AddItem(text, -1);
        if (FCheckboxes && selected.contains(text, Qt::CaseSensitive))
            item->setCheckState(Qt::Checked);
    }
    UpdateColumnWidth();
}

// Goes through the index stored in the item and not through the row, as sorting changes the rows
// but leaves FPickItems as it is. The pointer refers into that vector, so a later Fill may
// invalidate it.
const TPickItem* TformPickList::PickItem(int row) const
{
    const QListWidgetItem* item = ListView->item(row);
    // The list returns null for a row out of range, so such a row needs no check of its own.
    if (!item) return nullptr;
    const int index = item->data(PickIndexRole).toInt();
    if (index < 0 || index >= static_cast<int>(FPickItems.size())) return nullptr;
    return &FPickItems[static_cast<size_t>(index)];
}

int TformPickList::ColumnWidth() const
{
    return FDelegate->ItemWidth();
}

void TformPickList::UpdateColumnWidth()
{
    const QFontMetrics metrics(ListView->font());
    int widest = 0;
    for (int i = 0; i < ListView->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(ListView->item(i)->text()));
    // A widest caption of 100 pixels gives a column of 116, or 126 with check boxes. An empty list
    // keeps just the margins.
    FDelegate->SetItemWidth(widest + CaptionMargin + (FCheckboxes ? CheckBoxMargin : 0));
    ListView->doItemsLayout();
}

void TformPickList::SetCheckboxes(bool value)
{
    FCheckboxes = value;
    btnSelect->setText(value ? QStringLiteral("Save") : QStringLiteral("Select"));
    btnSelect->setIcon(value ? style()->standardIcon(QStyle::SP_DialogSaveButton) : QIcon());
    btnSaveRestore->setVisible(value);
    // Items already in the list are brought to the new mode too. Switching on, even a second time,
    // unticks them all.
    for (int i = 0; i < ListView->count(); ++i) {
        QListWidgetItem* item = ListView->item(i);
        if (value) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            // Taking the flag away only stops the user from toggling the box; it is drawn until
            // the item has no check state at all.
            item->setData(Qt::CheckStateRole, QVariant());
        }
    }
    UpdateColumnWidth();
}

void TformPickList::SetSortNeeded(bool value)
{
    btnSort->setVisible(value);
}

void TformPickList::SetReportStyle(bool value)
{
    ListView->setWrapping(!value);
}

// With check boxes the ticks themselves are the result and stay in the list for the caller to
// read. Otherwise the picked item is copied to the fields. With no item selected the dialog is
// still accepted, but FSaved is not set here, so callers need Saved() as well as the dialog's
// result.
void TformPickList::Select()
{
    if (FCheckboxes) {
        FSaved = true;
    } else {
        // The focused item: the current one, once the user has chosen it.
        QListWidgetItem* item = ListView->currentItem();
        if (item && item->isSelected()) {
            if (const TPickItem* pick = PickItem(ListView->row(item))) {
                FSelectedValue = pick->ID;
                FSelectedCaption = pick->Caption;
            } else {
                // An item of a text list has no id: only its caption is picked.
                FSelectedCaption = item->text();
            }
            FSaved = true;
        }
    }
    accept();
}

void TformPickList::ListViewDblClick()
{
    // Connected in both modes, so with check boxes a double click also ends the dialog and keeps
    // the ticks.
    FSaved = true;
    Select();
}

void TformPickList::btnCloseClickPickList()
{
    // Set first, so that the flag already holds while btnCloseClick runs.
    FCanceled = true;
    btnCloseClick();
}

bool TformPickList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Select();
            // The key counts as handled, so neither the list nor the dialog acts on it again.
            return true;
        }
    }
    return TformBase::eventFilter(watched, event);
}

void TformPickList::btnSortClick()
{
    std::vector<QListWidgetItem*> items;
    // Remembered before the items are taken out, since the list loses its current item when it is
    // emptied.
    QListWidgetItem* current = ListView->currentItem();
    while (ListView->count() > 0) items.push_back(ListView->takeItem(0));
    // takeItem hands each item over to this method, and addItem below gives it back to the list.
    // Ticks and pick indexes are stored in the items and move with them; items that compare equal
    // keep their order.
    std::stable_sort(items.begin(), items.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
        return CaptionOrder::Less(a->text(), b->text());
    });
    for (QListWidgetItem* item : items) ListView->addItem(item);
    // NoUpdate makes the item current without selecting it, so in single pick mode the user has to
    // select an item again before Select takes it.
    if (current) ListView->setCurrentItem(current, QItemSelectionModel::NoUpdate);
    btnSort->setEnabled(false);
}

void TformPickList::actSaveToFileExecute()
{
    // Errors are caught here and shown as a message, because an exception must not leave a slot
    // and pass through Qt's event loop.
    try {
        QString fileName = ui::Dialogs().SaveFileName(
            actSaveToFile->text(), workbook::WritableFilter(ValueSelectionFilter), {});
        if (fileName.isEmpty()) return;
        // A name typed without an extension, such as "ticks", becomes "ticks.xlsx".
        if (QFileInfo(fileName).suffix().isEmpty()) fileName += QStringLiteral(".xlsx");

        workbook::Workbook book;
        workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
        sheet.SetText(0, 0, SelectedHeader);
        sheet.SetText(0, 1, ValueHeader);
        // Row 0 holds the headings, so item i goes to row i + 1: the third item is on row 3.
        // Unticked items are written as well, with an empty first cell.
        for (int i = 0; i < ListView->count(); ++i) {
            const QListWidgetItem* item = ListView->item(i);
            if (item->checkState() == Qt::Checked) sheet.SetText(i + 1, 0, QStringLiteral("X"));
            sheet.SetText(i + 1, 1, item->text());
        }
        GeneralFunctions::SaveWorkbook(book, fileName, {});
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}

void TformPickList::actLoadFromFileExecute()
{
    try {
        const QString fileName =
            ui::Dialogs().OpenFileName(actLoadFromFile->text(), ValueSelectionFilter, {});
        if (fileName.isEmpty()) return;

        ui::WaitCursor wait;
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
        if (reader->SheetNames().isEmpty()) return;
        reader->OpenSheet(0);
        QSet<QString> values;
        int row = 0;
        std::vector<workbook::Cell> cells;
        while (reader->NextRow(row, cells)) {
            // A row may hold fewer than two cells; a missing one counts as empty, and the row is
            // then passed over below.
            const QString mark = cells.size() > 0 ? cells[0].Display().trimmed() : QString();
            const QString value = cells.size() > 1 ? cells[1].Display().trimmed() : QString();
            // The heading that "Save to file" writes is not a value.
            if (row == 0 && mark == SelectedHeader && value == ValueHeader) continue;
            // Whatever text stands in the first column counts as a tick, not just the "X" that
            // saving writes. Case folding makes "Abc" in the file match "ABC" in the list, whereas
            // Fill compares exactly.
            if (!mark.isEmpty() && !value.isEmpty()) values.insert(value.toCaseFolded());
        }
        for (int i = 0; i < ListView->count(); ++i) {
            QListWidgetItem* item = ListView->item(i);
            // Loading only adds ticks: items the file doesn't mark keep the state they had, and
            // values that are not in the list are passed over.
            if (values.contains(item->text().toCaseFolded())) item->setCheckState(Qt::Checked);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}
