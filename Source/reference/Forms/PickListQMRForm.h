#pragma once
// The central taxon editor's pick list: a stay-on-top tool window listing the entries of one
// look-up (taxon ranks, families or groups) by their text; the id of the entry chosen with
// "Select", a double-click or Enter is the result.

#include <QDialog>
#include <QList>
#include <QString>
#include <utility>

class QListWidget;
class QPushButton;

class TformPickListQMR : public QDialog {
    Q_OBJECT

public:
    explicit TformPickListQMR(QWidget* owner);

    // One item per entry, (id, text); id 0 (the empty entry) is left out.
    void Fill(const QList<std::pair<int, QString>>& entries);
    // Sorted by text (the default) or kept in the order given.
    void SetSortType(bool byText);

    // The id chosen; 0 when nothing was chosen.
    int SelectedItem = 0;

    QListWidget* ListView1 = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SelectCurrent();
};
