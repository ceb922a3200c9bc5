/*
 * Shows a list of texts in a modal window and hands back the id of the chosen one in SelectedItem.
 * Fill stores each id in its item's user role, and SelectCurrent reads it from there and accepts
 * the dialog. The Select button, a double-click and Enter all end in SelectCurrent, so they share
 * its check.
 */
#include "PickListQMRForm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TformPickListQMR::TformPickListQMR(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("formPickListQMR"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    ListView1 = new QListWidget(this);
    ListView1->setMouseTracking(true);  // hot-tracked items
    ListView1->setSortingEnabled(true);
    btnSelect = new QPushButton(QStringLiteral("Select"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // An auto-default button would take Enter as a click while it has the focus; without that,
    // Enter is left to keyPressEvent.
    btnSelect->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSelect);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnSelect, &QPushButton::clicked, this, &TformPickListQMR::SelectCurrent);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListView1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        ListView1->setCurrentItem(item);
        item->setSelected(true);
        SelectCurrent();
    });
}

void TformPickListQMR::Fill(const QList<std::pair<int, QString>>& entries)
{
    int widest = 0;
    const QFontMetrics metrics(ListView1->font());
    for (const auto& [id, text] : entries) {
        if (id == 0) continue;
        auto* item = new QListWidgetItem(text, ListView1);
        item->setData(Qt::UserRole, id);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The 16 pixels are added to the widest text: 200 pixels of text give a minimum width of 216.
    ListView1->setMinimumWidth(widest + 16);
}

void TformPickListQMR::SetSortType(bool byText)
{
    // Switching sorting off does not bring back an earlier order, so to keep the order given this
    // has to be called before Fill.
    ListView1->setSortingEnabled(byText);
    if (byText) ListView1->sortItems();
}

void TformPickListQMR::SelectCurrent()
{
    QListWidgetItem* item = ListView1->currentItem();
    // An item can be current without being selected; then the dialog stays open.
    if (!item || !item->isSelected()) return;
    SelectedItem = item->data(Qt::UserRole).toInt();
    accept();
}

void TformPickListQMR::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->geometry();
        move(owner.center() - rect().center());
    }
    ListView1->setFocus();
    if (ListView1->count() > 0) {
        // The first row is selected at each showing, so Enter pressed straight away chooses it.
        ListView1->setCurrentRow(0);
        ListView1->item(0)->setSelected(true);
    }
}

void TformPickListQMR::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        SelectCurrent();
        return;
    }
    QDialog::keyPressEvent(event);  // Escape rejects
}
