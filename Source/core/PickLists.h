#pragma once
// Pick lists: the id-caption pairs that grids and combo boxes use to show an id as its caption.
// A list (and a collection of lists) owns its entries or only refers to them, as its creator
// chose; an owning one frees them with itself.

#include <QString>
#include <memory>
#include <vector>

// One id with its caption; ID_ is a second id that users of a list may set.
class TPickItem {
public:
    TPickItem() = default;
    TPickItem(int id, const QString& caption) : ID(id), Caption(caption) {}
    int ID = 0;
    int ID_ = 0;
    QString Caption;
};

// A named, ordered list of pick items.
class TPickList {
public:
    explicit TPickList(bool aOwnsObjects = true);
    ~TPickList();
    TPickList(const TPickList&) = delete;
    TPickList& operator=(const TPickList&) = delete;

    QString Name;

    // An owning list takes the item over; one that does not own keeps a reference only.
    void Add(TPickItem* aPickItem);
    // Hands a new item to an owning list; a list that does not own raises std::logic_error.
    void Add(std::unique_ptr<TPickItem> aPickItem);
    // Raises std::out_of_range for a position outside the list.
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises std::out_of_range for a position outside the list.
    TPickItem& GetItem(int Index) const;
    TPickItem& operator[](int Index) const { return GetItem(Index); }
    // The caption of the first item with the id; "?" when there is none.
    QString GetCaption(int _id) const;
    bool OwnsObjects() const { return FOwnsObjects; }

private:
    void Release(TPickItem* item);
    bool FOwnsObjects;
    std::vector<TPickItem*> FItems;
};

// An ordered collection of pick lists.
class TPickLists {
public:
    explicit TPickLists(bool aOwnsObjects = true);
    ~TPickLists();
    TPickLists(const TPickLists&) = delete;
    TPickLists& operator=(const TPickLists&) = delete;

    // An owning collection takes the list over; one that does not own keeps a reference only.
    void Add(TPickList* aPickList);
    // Hands a new list to an owning collection; one that does not own raises std::logic_error.
    void Add(std::unique_ptr<TPickList> aPickList);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Removes every list (freeing them when the collection owns them).
    void Clear();
    // Raises std::out_of_range for a position outside the collection.
    TPickList& GetItem(int Index) const;
    TPickList& operator[](int Index) const { return GetItem(Index); }
    // The first list whose name equals aName when both are lower-cased (A to Z); null when none.
    TPickList* GetList(const QString& aName) const;

private:
    bool FOwnsObjects;
    std::vector<TPickList*> FItems;
};
