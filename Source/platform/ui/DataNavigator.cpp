/*
 * Builds one tool button per entry of a fixed table and keeps the enabled states in step with the
 * attached model. A click travels outward as buttonClicked and changes no data here; the model's
 * signals travel back into UpdateButtons, which works out the states afresh from the model.
 * Visibility is a separate set chosen by the owner, so a button can be enabled yet hidden, and
 * BtnClick demands both.
 */
#include "DataNavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "SqlTableModel.h"

namespace ui {

namespace {

struct ButtonLook {
    NavButton Button;
    const char* Name;
    const char* Glyph;
    const char* Hint;
};

// The order here is the order on screen. UpdateButtons looks up all eight values without a null
// check, so each NavButton needs an entry.
const ButtonLook Looks[] = {
    {NavButton::First, "nbFirst", "|\u25C0", "First"},
    {NavButton::Prior, "nbPrior", "\u25C0", "Prior"},
    {NavButton::Next, "nbNext", "\u25B6", "Next"},
    {NavButton::Last, "nbLast", "\u25B6|", "Last"},
    {NavButton::Insert, "nbInsert", "+", "Insert"},
    {NavButton::Delete, "nbDelete", "\u2212", "Delete"},
    {NavButton::Post, "nbPost", "\u2713", "Post"},
    {NavButton::Cancel, "nbCancel", "\u2717", "Cancel"},
};

}  // namespace

DataNavigator::DataNavigator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const ButtonLook& look : Looks) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(look.Name));
        b->setText(QString::fromUtf8(look.Glyph));
        b->setToolTip(QString::fromLatin1(look.Hint));
        b->setMinimumWidth(28);
        layout->addWidget(b);
        FButtons.insert(look.Button, b);
        FVisible.insert(look.Button);
        const NavButton which = look.Button;
        connect(b, &QToolButton::clicked, this, [this, which] { emit buttonClicked(which); });
    }
    layout->addStretch(1);
    UpdateButtons();
}

void DataNavigator::SetDataModel(SqlTableModel* model)
{
    // Without this the previous model would go on triggering updates, and setting the same model
    // twice would double the connections.
    if (FModel) disconnect(FModel, nullptr, this, nullptr);
    FModel = model;
    if (FModel) {
        connect(FModel, &SqlTableModel::stateChanged, this, &DataNavigator::UpdateButtons);
        connect(FModel, &SqlTableModel::currentRowChanged, this, &DataNavigator::UpdateButtons);
        connect(FModel, &QAbstractItemModel::modelReset, this, &DataNavigator::UpdateButtons);
        connect(FModel, &QAbstractItemModel::rowsInserted, this, &DataNavigator::UpdateButtons);
        connect(FModel, &QAbstractItemModel::rowsRemoved, this, &DataNavigator::UpdateButtons);
    }
    UpdateButtons();
}

void DataNavigator::SetVisibleButtons(const QSet<NavButton>& buttons)
{
    FVisible = buttons;
    for (auto it = FButtons.begin(); it != FButtons.end(); ++it)
        it.value()->setVisible(FVisible.contains(it.key()));
}

bool DataNavigator::IsButtonVisible(NavButton button) const
{
    return FVisible.contains(button);
}

bool DataNavigator::BtnClick(NavButton button)
{
    QToolButton* b = FButtons.value(button);
    // Tests the chosen set and not the widget's isVisible, which is false while the window itself
    // is hidden. True means the click was delivered, not that the owner's action succeeded.
    if (!b || !FVisible.contains(button) || !b->isEnabled()) return false;
    b->click();
    return true;
}

void DataNavigator::UpdateButtons()
{
    // A missing or closed model gives row -1 and count 0, which disables every button. In Browse
    // with 3 rows and row 2 current, 2 < 3 - 1 fails, so Next and Last go off while First and
    // Prior stay on.
    const bool open = FModel && FModel->IsOpen();
    const bool browse = open && FModel->State() == RowState::Browse;
    const bool pending = open && FModel->HasPendingChange();
    const int row = open ? FModel->CurrentRow() : -1;
    const int count = open ? FModel->RecordCount() : 0;
    FButtons[NavButton::First]->setEnabled(browse && row > 0);
    FButtons[NavButton::Prior]->setEnabled(browse && row > 0);
    FButtons[NavButton::Next]->setEnabled(browse && row >= 0 && row < count - 1);
    FButtons[NavButton::Last]->setEnabled(browse && row >= 0 && row < count - 1);
    FButtons[NavButton::Insert]->setEnabled(browse);
    FButtons[NavButton::Delete]->setEnabled(open && count > 0);
    FButtons[NavButton::Post]->setEnabled(pending);
    FButtons[NavButton::Cancel]->setEnabled(pending);
}

}  // namespace ui
