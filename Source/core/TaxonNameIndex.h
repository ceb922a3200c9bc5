#pragma once
// The names of one taxon list held in memory, so that matching a name costs a few hash
// look-ups instead of a pass over the list: scientific names, author texts and vernacular
// names lower-cased (A to Z), with an n-gram index for the "contains" searches.

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class TTaxonNameIndex {
public:
    struct TEntry {
        int ID = 0;
        QString ScientificName;
        // NULL in SQL ordering: before every value.
        qint64 SynonymKey = 0;
        bool Accepted = false;
    };

    // Taxa are added in ascending id order; "the first row" of the tolerant search is the
    // lowest id.
    void Add(int id, const QString& scientificName, const std::optional<QString>& author,
             const std::optional<QString>& vernacularName, const std::optional<qint64>& isSynonym);
    // After the last Add.
    void Finish();
    int Count() const { return static_cast<int>(FEntries.size()); }
    const TEntry& Entry(int index) const { return FEntries[index]; }

    // The exact search: a scientific name or an author text equal to n or name, or a
    // vernacular name equal to vernacular; accepted names first. An entry index, -1 when none.
    int MatchExact(const QString& n, const QString& name, const QString& vernacular) const;
    // A scientific name equal to one of the texts; accepted names first.
    int MatchAnyScientific(const std::vector<QString>& names) const;
    // The tolerant search: a scientific name contained in n or containing name, or the author
    // text of an accepted taxon contained in n or containing name; the lowest id. Empty texts
    // are never taken as contained.
    int MatchTolerant(const QString& n, const QString& name) const;

    // Lower case of the letters A to Z only, as the name matching compares names.
    static QString LowerAZ(QStringView text);

private:
    // The entries whose scientific name, author text or vernacular name is a text, each with
    // the kind of name: one table for the three, so that an exact match costs one or two
    // look-ups. The table is flat (open addressing, the hash kept in the slot, the texts in
    // one pool, the first entry of a text in its slot), so that a look-up reads few places of
    // memory: the slot, the text to confirm, then the entry found.
    enum TKind : quint8 { kScientific = 1, kAuthor = 2, kVernacular = 4 };
    struct TNamed {
        int Entry;
        TKind Kind;
    };
    struct TNames {
        TNamed First;
        std::vector<TNamed> More;
    };
    struct TSlot {
        quint32 Hash = 0;
        quint32 Text = 0;    // start in FNamePool
        quint32 Length = 0;  // 0: an empty slot (no text is empty)
        TNamed First{0, kScientific};
        quint32 More = 0;  // the further entries: FMoreNamed[More, More + MoreCount)
        quint32 MoreCount = 0;
    };
    // Substrings of up to three characters of a set of texts, to the entries whose text holds
    // them (ascending, each entry once).
    struct TGramIndex {
        std::unordered_map<quint64, std::vector<int>> Postings;
        std::vector<QString> Texts;  // per entry; empty when the entry has no text here
        void Add(int entry, const QString& text);
        // The lowest entry below limit whose text contains the pattern; -1 when none.
        int FirstContaining(QStringView pattern, int limit) const;
    };
    // Texts sorted, so that those that are prefixes of a piece of a name are found by
    // narrowing a range one character at a time. The texts lie one after the other in Pool,
    // in their sorted order, so that the narrowing reads neighbouring memory.
    struct TContainedIndex {
        std::vector<std::pair<QString, int>> Pending;
        std::vector<char16_t> Pool;
        std::vector<quint32> Start;  // per text, ascending order of the texts, distinct
        std::vector<quint32> Length;
        std::vector<int> First;  // the lowest entry of each text
        // The range of Texts that begins with two given characters, and the texts of one
        // character.
        std::unordered_map<quint32, std::pair<int, int>> Pairs;
        std::unordered_map<char16_t, int> Singles;
        void Add(int entry, const QString& text);
        void Finish();
        // The lowest entry below limit whose text is a substring of text; -1 when none.
        int FirstContainedIn(QStringView text, int limit) const;
    };
    static quint64 GramKey(QStringView gram);
    static quint32 HashOf(QStringView text);
    const TSlot* Find(QStringView text) const;
    // Accepted names first (the lowest synonym key), then the lowest entry: best becomes the
    // better of itself and the candidates of the kinds (a set of TKind).
    void TakeBest(const TSlot* candidates, int kinds, int& best) const;
    void TakeBest(const TNamed& candidate, int kinds, int& best) const;
    void AddName(const QString& text, int entry, TKind kind);
    void BuildNameTable();

    std::vector<TEntry> FEntries;
    QHash<QString, TNames> FPendingNames;  // until Finish
    std::vector<TSlot> FNameSlots;         // a power of two, at most half full
    std::vector<char16_t> FNamePool;
    std::vector<TNamed> FMoreNamed;
    TGramIndex FScientificGrams;
    TGramIndex FAcceptedAuthorGrams;
    TContainedIndex FScientificContained;
    TContainedIndex FAcceptedAuthorContained;
};
