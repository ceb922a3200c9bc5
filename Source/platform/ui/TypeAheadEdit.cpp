/*
 * Each edit by the user runs Refill, which gets names from the provider, puts them in the item
 * model behind the completer and looks for an exact match. Picking from the popup sets the chosen
 * id directly and emits chosen, while an exact match sets the id silently.
 */
#include "TypeAheadEdit.h"

#include <QCompleter>
#include <QStandardItemModel>

namespace ui {

TypeAheadEdit::TypeAheadEdit(Provider provider, QWidget* parent)
    : QLineEdit(parent),
      FProvider(std::move(provider)),
      FCompleter(new QCompleter(this)),
      FItems(new QStandardItemModel(this))
{
    FCompleter->setModel(FItems);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    FCompleter->setFilterMode(Qt::MatchContains);
    FCompleter->setCompletionMode(QCompleter::PopupCompletion);
    FCompleter->setMaxVisibleItems(12);
    setCompleter(FCompleter);
    connect(this, &QLineEdit::textEdited, this, &TypeAheadEdit::Refill);
    connect(FCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) {
                FChosenID = index.data(Qt::UserRole).toLongLong();
                emit chosen(FChosenID, index.data(Qt::DisplayRole).toString());
            });
}

void TypeAheadEdit::Refill(const QString& typed)
{
    // An edit voids the earlier choice; only an exact match below or a pick from the popup sets an
    // id again.
    FChosenID = -1;
    if (typed.isEmpty() || !FProvider) {
        FItems->clear();
        return;
    }
    QString search = typed;
    const bool due = !FRule || FRule(search);
    // setText does not emit textEdited, so showing the shortened text does not run Refill again.
    if (search != typed) setText(search);
    if (due) {
        FItems->clear();
        for (const Item& item : FProvider(search, MaxItems)) {
            auto* row = new QStandardItem(item.Name);
            row->setData(item.ID, Qt::UserRole);
            FItems->appendRow(row);
        }
    }
    // Also runs when no search was due, against the names kept from the last one; letter case is
    // ignored and the first match wins.
    for (int r = 0; r < FItems->rowCount(); ++r)
        if (FItems->item(r)->text().compare(search, Qt::CaseInsensitive) == 0) {
            FChosenID = FItems->item(r)->data(Qt::UserRole).toLongLong();
            break;
        }
    FCompleter->setCompletionPrefix(search);
    if (due && FItems->rowCount() > 0 && hasFocus()) FCompleter->complete();
}

QStringList TypeAheadEdit::Offered() const
{
    QStringList names;
    for (int r = 0; r < FItems->rowCount(); ++r) names << FItems->item(r)->text();
    return names;
}

}  // namespace ui
