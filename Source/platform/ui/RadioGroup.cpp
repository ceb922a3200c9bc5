/*
 * Keeps the radio buttons in a button group whose ids are the item indexes, so choosing and
 * reading an item are plain id lookups.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), FButtons(new QButtonGroup(this))
{
    // Giving the layout this parent installs it as the group's layout, where SetItems adds its
    // buttons.
    new QVBoxLayout(this);
}

RadioGroup* RadioGroup::Make(const QString& name, const QString& caption, const QStringList& items,
                             QWidget* parent)
{
    auto* group = new RadioGroup(parent);
    group->setObjectName(name);
    group->setTitle(caption);
    group->SetItems(items);
    // With an empty item list there is no button 0, and nothing is chosen.
    group->SetItemIndex(0);
    return group;
}

void RadioGroup::SetItems(const QStringList& items)
{
    // buttons() returns a list of its own, so removing buttons from the group does not disturb the
    // loop.
    for (QAbstractButton* button : FButtons->buttons()) {
        FButtons->removeButton(button);
        delete button;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        FButtons->addButton(button, i);
        layout()->addWidget(button);
    }
}

int RadioGroup::Count() const
{
    return static_cast<int>(FButtons->buttons().size());
}

QRadioButton* RadioGroup::Button(int index) const
{
    return qobject_cast<QRadioButton*>(FButtons->button(index));
}

int RadioGroup::ItemIndex() const
{
    return FButtons->checkedId();
}

void RadioGroup::SetItemIndex(int index)
{
    if (QRadioButton* button = Button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group never lets its last chosen button go by itself.
    FButtons->setExclusive(false);
    for (QAbstractButton* button : FButtons->buttons()) button->setChecked(false);
    // Must be restored, or several buttons could be checked at once.
    FButtons->setExclusive(true);
}

}  // namespace ui
