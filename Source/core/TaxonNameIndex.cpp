/*
 * Finds taxa by name through structures prepared in advance: a hash table for equal names and two
 * kinds of index for one text containing another. Entries are added one by one, then Finish is
 * called once, before the first lookup, to turn the pending texts into sorted arrays and the
 * table. Exact matching prefers the lowest synonym key, tolerant matching the lowest entry number;
 * both return an entry's position or -1. Stored texts are lower-cased from A to Z while queries
 * are compared as they come, so callers must lower-case them likewise.
 */
#include "TaxonNameIndex.h"

#include <algorithm>
#include <climits>
#include <limits>

QString TTaxonNameIndex::LowerAZ(QStringView text)
{
    QString s = text.toString();
    for (QChar& c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return s;
}

quint64 TTaxonNameIndex::GramKey(QStringView gram)
{
    // The length sits above three 16-bit characters, so pieces of different length never share a
    // key: "ab" gives 2, "a", "b", 0. A piece may hold at most three characters, as a fourth would
    // make the shift negative.
    quint64 key = quint64(gram.size()) << 48;
    for (qsizetype i = 0; i < gram.size(); ++i) key |= quint64(gram[i].unicode()) << (32 - 16 * i);
    return key;
}

// ---------------------------------------------------------------- n-grams

void TTaxonNameIndex::TGramIndex::Add(int entry, const QString& text)
{
    // Entries must arrive in ascending order: a lower number would cut off later texts here and
    // leave the postings unsorted.
    Texts.resize(entry + 1);
    Texts[entry] = text;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype len = 1; len <= 3 && i + len <= n; ++len) {
            std::vector<int>& posting = Postings[GramKey(QStringView(text).mid(i, len))];
            // "banana" contains "an" twice, but its entry is posted once; comparing with the last
            // posting is enough because entries ascend.
            if (posting.empty() || posting.back() != entry) posting.push_back(entry);
        }
}

int TTaxonNameIndex::TGramIndex::FirstContaining(QStringView pattern, int limit) const
{
    if (pattern.isEmpty()) return -1;
    if (pattern.size() <= 3) {
        const auto it = Postings.find(GramKey(pattern));
        // A pattern this short is itself a key, so its posting is the exact answer and the front
        // is the lowest entry.
        if (it == Postings.end() || it->second.front() >= limit) return -1;
        return it->second.front();
    }
    // The rarest three-character piece of the pattern names every candidate.
    const std::vector<int>* rarest = nullptr;
    for (qsizetype i = 0; i + 3 <= pattern.size(); ++i) {
        const auto it = Postings.find(GramKey(pattern.mid(i, 3)));
        // A text containing the whole pattern contains each of its pieces, so one unknown piece
        // rules out every entry.
        if (it == Postings.end()) return -1;
        if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
    }
    for (int entry : *rarest) {
        if (entry >= limit) break;
        // Sharing a piece proves nothing yet: "abcxbcd" has both pieces of "abcd" but not the
        // pattern. Entries ascend, so the first hit is the lowest.
        if (Texts[entry].contains(pattern)) return entry;
    }
    return -1;
}

// ---------------------------------------------------------------- contained texts

void TTaxonNameIndex::TContainedIndex::Add(int entry, const QString& text)
{
    if (!text.isEmpty()) Pending.emplace_back(text, entry);
}

void TTaxonNameIndex::TContainedIndex::Finish()
{
    // Sorts by text, then entry. The binary searches in FirstContainedIn rely on this order by
    // UTF-16 code unit.
    std::sort(Pending.begin(), Pending.end());
    const QString* last = nullptr;
    for (const auto& [text, entry] : Pending) {
        if (last && *last == text) continue;  // the lowest entry came first
        last = &text;
        Start.push_back(static_cast<quint32>(Pool.size()));
        Length.push_back(static_cast<quint32>(text.size()));
        Pool.insert(Pool.end(), text.utf16(), text.utf16() + text.size());
        First.push_back(entry);
    }
    Pending.clear();
    Pending.shrink_to_fit();
    for (int i = 0; i < static_cast<int>(Start.size()); ++i) {
        const char16_t* t = Pool.data() + Start[i];
        if (Length[i] == 1) {
            Singles.emplace(t[0], First[i]);
            continue;
        }
        // Texts with the same first two characters are neighbours, so one range [first, second)
        // covers them. The texts "a", "ab", "abc", "b", "bc" give "ab" the range [1, 3) and "bc"
        // the range [4, 5); "a" and "b" go to Singles.
        auto [at, added] = Pairs.try_emplace((quint32(t[0]) << 16) | t[1], i, i + 1);
        if (!added) at->second.second = i + 1;
    }
}

int TTaxonNameIndex::TContainedIndex::FirstContainedIn(QStringView text, int limit) const
{
    int best = -1;
    const auto take = [&](int entry) {
        if (entry < limit) {
            // Lowering the limit means that a later find counts only if its entry is lower still.
            limit = entry;
            best = entry;
        }
    };
    const char16_t* pool = Pool.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!Singles.empty()) {
            const auto single = Singles.find(text[i].unicode());
            if (single != Singles.end()) take(single->second);
        }
        if (i + 1 >= n) break;
        const auto pair = Pairs.find((quint32(text[i].unicode()) << 16) | text[i + 1].unicode());
        if (pair == Pairs.end()) continue;
        int lo = pair->second.first, hi = pair->second.second;
        // A text equal to the two characters sorts first in its range, and duplicates are gone, so
        // looking at lo suffices.
        if (Length[lo] == 2) take(First[lo]);
        // [lo, hi) holds the texts that begin with text[i, i + k).
        for (qsizetype k = 2; i + k < n; ++k) {
            const char16_t c = text[i + k].unicode();
            // The characters at k of a range's texts ascend; a text that ends before k
            // (the range's prefix itself) comes first.
            const auto at = [&](int t) { return Length[t] > k ? int(pool[Start[t] + k]) : -1; };
            // Finds the first text whose character at k is not below c. With "abc", "abd", "abde",
            // "abx" and c = "d", lo becomes 1 and the next search sets hi to 3.
            int a = lo, b = hi;
            while (a < b) {
                const int m = (a + b) / 2;
                if (at(m) < c)
                    a = m + 1;
                else
                    b = m;
            }
            lo = a;
            b = hi;
            while (a < b) {
                const int m = (a + b) / 2;
                if (at(m) <= c)
                    a = m + 1;
                else
                    b = m;
            }
            hi = a;
            if (lo == hi) break;
            // The text at lo ends exactly here, so the query contains it whole; longer ones stay
            // in the range for the next character.
            if (Length[lo] == k + 1) take(First[lo]);
        }
    }
    return best;
}

// ---------------------------------------------------------------- the list

void TTaxonNameIndex::Add(int id, const QString& scientificName,
                          const std::optional<QString>& author,
                          const std::optional<QString>& vernacularName,
                          const std::optional<qint64>& isSynonym)
{
    // The position in FEntries, taken before the append, is the number under which all the indexes
    // know this entry.
    const int entry = Count();
    TEntry e;
    e.ID = id;
    e.ScientificName = scientificName;
    // A missing synonym flag ranks before every other value in exact matches, yet it does not
    // count as accepted: that takes an explicit 0.
    e.SynonymKey = isSynonym ? *isSynonym : std::numeric_limits<qint64>::min();
    e.Accepted = isSynonym && *isSynonym == 0;
    FEntries.push_back(e);

    const QString sci = LowerAZ(scientificName);
    const QString aut = author ? LowerAZ(*author) : QString();
    // Empty names stay out of the table, where a length of 0 marks a free slot.
    if (!sci.isEmpty()) AddName(sci, entry, kScientific);
    if (!aut.isEmpty()) AddName(aut, entry, kAuthor);
    if (vernacularName && !vernacularName->isEmpty())
        AddName(LowerAZ(*vernacularName), entry, kVernacular);

    FScientificGrams.Add(entry, sci);
    FScientificContained.Add(entry, sci);
    // An entry that is not accepted adds an empty text, which yields no pieces but keeps Texts in
    // step with the entry numbers.
    FAcceptedAuthorGrams.Add(entry, e.Accepted ? aut : QString());
    if (e.Accepted) FAcceptedAuthorContained.Add(entry, aut);
}

void TTaxonNameIndex::Finish()
{
    FScientificContained.Finish();
    FAcceptedAuthorContained.Finish();
    BuildNameTable();
}

void TTaxonNameIndex::AddName(const QString& text, int entry, TKind kind)
{
    const auto it = FPendingNames.find(text);
    if (it == FPendingNames.end())
        FPendingNames.insert(text, TNames{{entry, kind}, {}});
    else
        it->More.push_back({entry, kind});
}

quint32 TTaxonNameIndex::HashOf(QStringView text) { return quint32(qHash(text)); }

void TTaxonNameIndex::BuildNameTable()
{
    // A power of two lets the mask replace a division, and at most half the slots are filled, so
    // each probe meets a free one. 20 names need 40 slots and get 64.
    size_t capacity = 16;
    while (capacity < 2 * size_t(FPendingNames.size())) capacity *= 2;
    FNameSlots.assign(capacity, TSlot{});
    const size_t mask = capacity - 1;
    for (auto it = FPendingNames.cbegin(); it != FPendingNames.cend(); ++it) {
        const QString& text = it.key();
        TSlot slot;
        slot.Hash = HashOf(text);
        slot.Text = quint32(FNamePool.size());
        slot.Length = quint32(text.size());
        FNamePool.insert(FNamePool.end(), text.utf16(), text.utf16() + text.size());
        slot.First = it->First;
        slot.More = quint32(FMoreNamed.size());
        slot.MoreCount = quint32(it->More.size());
        FMoreNamed.insert(FMoreNamed.end(), it->More.begin(), it->More.end());
        // On a collision the next slot is tried, wrapping at the end; Find walks the same path.
        size_t at = slot.Hash & mask;
        while (FNameSlots[at].Length) at = (at + 1) & mask;
        FNameSlots[at] = slot;
    }
    FPendingNames.clear();
    FPendingNames.squeeze();
}

const TTaxonNameIndex::TSlot* TTaxonNameIndex::Find(QStringView text) const
{
    if (FNameSlots.empty() || text.isEmpty()) return nullptr;
    const quint32 hash = HashOf(text);
    const size_t mask = FNameSlots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = FNameSlots[at];
        // Slots are not emptied one by one, so a free slot proves that the text is absent.
        if (!slot.Length) return nullptr;
        if (slot.Hash == hash && slot.Length == quint32(text.size()) &&
            std::equal(text.utf16(), text.utf16() + text.size(), FNamePool.data() + slot.Text))
            return &slot;
    }
}

void TTaxonNameIndex::TakeBest(const TNamed& candidate, int kinds, int& best) const
{
    if (!(candidate.Kind & kinds)) return;
    const int c = candidate.Entry;
    // Ties go to the lower entry, which makes the result independent of the order in which
    // candidates come.
    if (best < 0 || FEntries[c].SynonymKey < FEntries[best].SynonymKey ||
        (FEntries[c].SynonymKey == FEntries[best].SynonymKey && c < best))
        best = c;
}

void TTaxonNameIndex::TakeBest(const TSlot* candidates, int kinds, int& best) const
{
    if (!candidates) return;
    TakeBest(candidates->First, kinds, best);
    for (quint32 i = 0; i < candidates->MoreCount; ++i)
        TakeBest(FMoreNamed[candidates->More + i], kinds, best);
}

int TTaxonNameIndex::MatchExact(const QString& n, const QString& name,
                                const QString& vernacular) const
{
    int best = -1;
    // n and name are matched against scientific names and authors, vernacular against vernacular
    // names only. Equal arguments reuse the slot already found, which also lets the pointers be
    // compared below.
    const auto* forN = Find(n);
    const auto* forName = name == n ? forN : Find(name);
    const auto* forVernacular = vernacular == name ? forName
                                : vernacular == n  ? forN
                                                   : Find(vernacular);
    // A text found once is taken once with every kind it is looked up for.
    const auto take = [&](const TSlot* found) {
        int kinds = 0;
        if (found == forN) kinds |= kScientific | kAuthor;
        if (found == forName) kinds |= kScientific | kAuthor;
        if (found == forVernacular) kinds |= kVernacular;
        TakeBest(found, kinds, best);
    };
    take(forN);
    if (forName != forN) take(forName);
    if (forVernacular != forN && forVernacular != forName) take(forVernacular);
    return best;
}

int TTaxonNameIndex::MatchAnyScientific(const std::vector<QString>& names) const
{
    int best = -1;
    // best carries over from name to name, so the best entry of all the names wins, not the first
    // name that matches.
    for (const QString& name : names) TakeBest(Find(name), kScientific, best);
    return best;
}

int TTaxonNameIndex::MatchTolerant(const QString& n, const QString& name) const
{
    int limit = INT_MAX;
    int best = -1;
    const auto take = [&](int entry) {
        if (entry >= 0 && entry < limit) {
            limit = entry;
            best = entry;
        }
    };
    // Each search gets the limit left by the earlier ones: after a hit at entry 40, the rest can
    // only return entries below 40. Texts contained in n and texts that contain name are both
    // tried, first for scientific names, then for authors of accepted entries.
    take(FScientificContained.FirstContainedIn(n, limit));
    take(FScientificGrams.FirstContaining(name, limit));
    take(FAcceptedAuthorContained.FirstContainedIn(n, limit));
    take(FAcceptedAuthorGrams.FirstContaining(name, limit));
    return best;
}
