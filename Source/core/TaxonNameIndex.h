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
    struct TViewHash {
        using is_transparent = void;
        // Not noexcept, so that the tables keep the hash codes of their keys.
        size_t operator()(QStringView s) const { return qHash(s); }
    };
    struct TViewEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    using TNameMap = std::unordered_map<QString, std::vector<int>, TViewHash, TViewEqual>;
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
    static void Collect(const TNameMap& map, QStringView key, std::vector<int>& into);
    int BestAccepted(const std::vector<int>& candidates) const;

    std::vector<TEntry> FEntries;
    TNameMap FScientific;
    TNameMap FAuthor;
    TNameMap FVernacular;
    TGramIndex FScientificGrams;
    TGramIndex FAcceptedAuthorGrams;
    TContainedIndex FScientificContained;
    TContainedIndex FAcceptedAuthorContained;
};
