#pragma once
// A row of buttons over a SqlTableModel (first, prior, next, last, insert, delete, post,
// cancel), enabled after the model's state. A click only reports the button: the owner
// carries it out, so that it can report refused changes its own way.

#include <QMap>
#include <QSet>
#include <QWidget>

class QToolButton;

namespace ui {

class SqlTableModel;

enum class NavButton { First, Prior, Next, Last, Insert, Delete, Post, Cancel };

class DataNavigator : public QWidget {
    Q_OBJECT

public:
    explicit DataNavigator(QWidget* parent = nullptr);

    void SetDataModel(SqlTableModel* model);
    // The buttons shown, in the fixed order above.
    void SetVisibleButtons(const QSet<NavButton>& buttons);
    bool IsButtonVisible(NavButton button) const;
    QToolButton* Button(NavButton button) const { return FButtons.value(button); }
    // Presses the button when it is shown and enabled; false otherwise.
    bool BtnClick(NavButton button);
    void UpdateButtons();

signals:
    void buttonClicked(ui::NavButton button);

private:
    SqlTableModel* FModel = nullptr;
    QMap<NavButton, QToolButton*> FButtons;
    QSet<NavButton> FVisible;
};

}  // namespace ui
