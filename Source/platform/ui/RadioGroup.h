#pragma once
// A framed group of radio buttons, one of which is chosen by its index.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace ui {

class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit RadioGroup(QWidget* parent = nullptr);
    // A named group under the caption with one button per item, the first one chosen.
    static RadioGroup* Make(const QString& name, const QString& caption, const QStringList& items,
                            QWidget* parent);

    // Replaces the buttons by one per item, in order; none is chosen afterwards.
    void SetItems(const QStringList& items);
    int Count() const;
    // The button of the item; null outside the list.
    QRadioButton* Button(int index) const;
    // The chosen item; -1 when none is.
    int ItemIndex() const;
    // Chooses the item; an index outside the list chooses none.
    void SetItemIndex(int index);

private:
    QButtonGroup* FButtons;
};

}  // namespace ui
