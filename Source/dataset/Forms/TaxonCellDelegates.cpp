/*
 * Lets a grid cell be edited by name while another cell of the same row holds the matching id. A
 * delegate's createEditor makes the editor, and its setModelData writes the trimmed text and then
 * passes the id, or an invalid QVariant that clears it, to SetId. The taxon editor fetches its
 * suggestions from the database once TaxonSearchDue accepts the typed text; the list editor is
 * filled from FItems.
 */
#include "TaxonCellDelegates.h"

#include <QComboBox>

#include "core/DbModule.h"
#include "platform/ui/TypeAheadEdit.h"

namespace {
void SetId(QAbstractItemModel* model, const QModelIndex& index, int idColumn, const QVariant& id)
{
    // PreviousColumn is resolved per cell: a name in column 4 puts its id in column 3. A name in
    // column 0 has no column before it, so the result is -1 and no id is written.
    if (idColumn == NoIdColumn) return;
    const int column = idColumn == PreviousColumn ? index.column() - 1 : idColumn;
    if (column >= 0) model->setData(index.siblingAtColumn(column), id);
}
}  // namespace

TTaxonCellDelegate::TTaxonCellDelegate(TmodDb& db, int taxonListID, QObject* parent, int idColumn)
    : QStyledItemDelegate(parent), FDb(db), FTaxonListID(taxonListID), FIdColumn(idColumn)
{
}

bool TaxonSearchDue(QString& text)
{
    text.truncate(255);
    if (text.size() < 2) return false;
    const QChar last = text.back();
    if (last == QLatin1Char('/') || last == QLatin1Char('*')) {
        text.chop(1);
        return true;
    }
    // "Poa a" has five characters and its first blank at 3, so it is due. Without a blank indexOf
    // gives -1, which cannot equal size - 2 because the size is at least 2 here.
    return text.size() == 7 || text.indexOf(QLatin1Char(' ')) == text.size() - 2;
}

QWidget* TTaxonCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const
{
    // The search works on copies of these values and not on the delegate, so an open editor keeps
    // the loading callback it was created with.
    TmodDb* db = &FDb;
    const int list = FTaxonListID;
    const std::function<void(bool)> loading = FLoading;
    auto* edit = new ui::TypeAheadEdit(
        [db, list, loading](const QString& typed, int limit) {
            QList<ui::TypeAheadEdit::Item> items;
            const QString text = typed.trimmed();
            if (text.isEmpty()) return items;
            TCaptionList<TTaxon> taxa;
            if (loading) loading(true);
            try {
                db->GetTaxa(list, taxa, true, false, text);
            } catch (const std::exception&) {
                // A failed query shows as no suggestions, and catching it here lets loading(false)
                // below still run.
                taxa.clear();
            }
            if (loading) loading(false);
            for (const auto& t : taxa) {
                if (!t.Object || items.size() >= limit) continue;
                items.push_back({t.Object->ID, t.Caption});
            }
            return items;
        },
        parent);
    edit->SetSearchRule(TaxonSearchDue);
    return edit;
}

void TTaxonCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    auto* edit = static_cast<ui::TypeAheadEdit*>(editor);
    const QString text = edit->text().trimmed();
    model->setData(index, text);
    // Text without a chosen taxon clears the id, so that the id of the former name cannot stay
    // beside the new one.
    SetId(model, index, FIdColumn,
          text.isEmpty() || edit->ChosenID() == -1 ? QVariant() : QVariant(edit->ChosenID()));
}

TListCellDelegate::TListCellDelegate(QList<QPair<int, QString>> items, bool editable,
                                     QObject* parent, int idColumn)
    : QStyledItemDelegate(parent),
      FItems(std::move(items)),
      FEditable(editable),
      FIdColumn(idColumn)
{
}

QWidget* TListCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->setMaxVisibleItems(25);
    box->setEditable(FEditable);
    // The blank entry takes index 0, which is why setModelData accepts an id only for i > 0.
    box->addItem(QString(), QVariant());
    for (const auto& item : FItems) box->addItem(item.second, item.first);
    return box;
}

void TListCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    const int i = box->findText(index.data().toString());
    if (i >= 0)
        box->setCurrentIndex(i);
    else if (FEditable)
        box->setEditText(index.data().toString());
}

void TListCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    const QString text = box->currentText().trimmed();
    const int i = box->findText(text);
    model->setData(index, text);
    SetId(model, index, FIdColumn, i > 0 && !text.isEmpty() ? box->itemData(i) : QVariant());
}
