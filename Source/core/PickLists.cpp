/*
 * Keeps ordered lists of raw pointers whose ownership is a flag fixed at construction. The
 * raw-pointer Add appends without consulting that flag; clearing, deleting and destruction read it
 * to decide whether the objects are freed too. Captions and named lists are found by a scan from
 * the front, so among duplicates the one added first wins. Positions are checked before use, and a
 * bad one raises.
 */
#include "PickLists.h"

#include <stdexcept>

namespace {

// Lower case of the letters A to Z only, as the lists compare names.
QString LowerAZ(const QString& text)
{
    QString s = text;
    // "A" is 65 and "a" is 97, hence the 32; a letter such as "É" stays as it is, so names
    // differing only in its case do not match.
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return s;
}

[[noreturn]] void IndexError(int index)
{
    throw std::out_of_range(
        QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

}  // namespace

// ---------------------------------------------------------------- TPickList

TPickList::TPickList(bool aOwnsObjects) : FOwnsObjects(aOwnsObjects) {}

TPickList::~TPickList()
{
    Clear();
}

void TPickList::Release(TPickItem* item)
{
    if (FOwnsObjects) delete item;
}

void TPickList::Add(TPickItem* aPickItem)
{
    FItems.push_back(aPickItem);
}

void TPickList::Add(std::unique_ptr<TPickItem> aPickItem)
{
    if (!FOwnsObjects)
        throw std::logic_error("A pick list that does not own its items cannot take one over");
    // Appended before the release: if push_back throws, the unique_ptr still owns the item and
    // frees it.
    FItems.push_back(aPickItem.get());
    aPickItem.release();
}

void TPickList::Delete(int index)
{
    if (index < 0 || index >= Count()) IndexError(index);
    TPickItem* item = FItems[index];
    // The pointer leaves the list before the item is freed, so no dangling entry remains.
    FItems.erase(FItems.begin() + index);
    Release(item);
}

void TPickList::Clear()
{
    std::vector<TPickItem*> items;
    // The list is already empty while its former items are freed.
    items.swap(FItems);
    for (TPickItem* item : items) Release(item);
}

TPickItem& TPickList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return *FItems[Index];
}

QString TPickList::GetCaption(int _id) const
{
    for (const TPickItem* item : FItems)
        if (item->ID == _id) return item->Caption;
    return QStringLiteral("?");
}

// ---------------------------------------------------------------- TPickLists

TPickLists::TPickLists(bool aOwnsObjects) : FOwnsObjects(aOwnsObjects) {}

TPickLists::~TPickLists()
{
    if (FOwnsObjects)
        for (TPickList* list : FItems) delete list;
}

void TPickLists::Clear()
{
    if (FOwnsObjects)
        for (TPickList* list : FItems) delete list;
    FItems.clear();
}

void TPickLists::Add(TPickList* aPickList)
{
    FItems.push_back(aPickList);
}

void TPickLists::Add(std::unique_ptr<TPickList> aPickList)
{
    if (!FOwnsObjects)
        throw std::logic_error(
            "A pick-list collection that does not own its lists cannot take one over");
    // As with items, ownership passes only once the pointer is stored.
    FItems.push_back(aPickList.get());
    aPickList.release();
}

TPickList& TPickLists::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return *FItems[Index];
}

TPickList* TPickLists::GetList(const QString& aName) const
{
    const QString name = LowerAZ(aName);
    for (TPickList* list : FItems)
        if (LowerAZ(list->Name) == name) return list;
    return nullptr;
}
