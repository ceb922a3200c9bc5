/*
 * Searches a shared species table in PostgreSQL, keeps the found rows in memory for editing and
 * writes the differences back. ParseSearchText turns typed text into patterns or a number,
 * TCentralSpeciesList fetches rows through a TCentralSpeciesSource, and edits go through SetValue,
 * which stamps the row and marks it for Submit. FRows, FOriginal and FChanged share row indexes,
 * so Retrieve renews all three together. Editing operations that can be refused return a message,
 * and an empty string means success. The last functions build web search addresses and split a
 * distribution text.
 */
#include "CentralSpeciesEditor.h"

#include <QDateTime>
#include <QUrl>
#include <stdexcept>

#include "core/DatasnapModule.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"

namespace centralspecies {

// Gives either a number or a pair of LIKE patterns. "Que rob" becomes "que%" and "rob%", "* robur"
// becomes "%" and "robur%", and the single word "Quercus" becomes "quercus" with "%", which
// matches that genus name in full and every species in it.
TSearchParams ParseSearchText(const QString& text)
{
    TSearchParams params;
    QString s = text.trimmed();
    if (s == QLatin1String("0")) {
        params.Refusal = NotValidForSearching;
        return params;
    }
    s.remove(QLatin1Char('\''));
    while (s.contains(QLatin1String("  "))) s.replace(QLatin1String("  "), QLatin1String(" "));
    if (GeneralFunctions::IsFloatText(s)) {
        // The fraction is cut off, so 12.7 searches for number 12.
        params.Number = int(GeneralFunctions::StrToFloatDot(s));
        return params;
    }
    const int blank = int(s.indexOf(QLatin1Char(' ')));
    if (blank < 0) {
        params.Genus = s;
        params.Species = QStringLiteral("%");
    } else {
        const QString genus = s.left(blank);
        params.Genus = genus == QLatin1String("*") ? QStringLiteral("%") : genus + QLatin1Char('%');
        params.Species = s.mid(blank + 1) + QLatin1Char('%');
    }
    // The query compares against lower(genus_name) and lower(species_name), so a pattern with
    // capitals would find nothing.
    params.Genus = params.Genus.toLower();
    params.Species = params.Species.toLower();
    return params;
}

// An empty result lets the search go on. With exactMatch a single word such as "Quercus" is
// refused, while "Quercus robur" and a number such as 1234 pass.
QString MainSearchRefusal(const QString& text, bool exactMatch)
{
    QString s = text;
    while (s.startsWith(QLatin1Char(' '))) s.remove(0, 1);
    if (s == QLatin1String("0")) return NoSearchForZero;
    const QString t = s.trimmed();
    if (exactMatch && !GeneralFunctions::IsFloatText(t) && !t.contains(QLatin1Char(' ')))
        return EpithetRequired;
    return {};
}

// The retired ids are the six listed ones and the range 26 to 30, both ends included.
// TCentralSpeciesList::Passes uses this to hide rows.
bool IsRetiredFlora(int flora)
{
    switch (flora) {
    case 5: case 6: case 11: case 16: case 19: case 20:
        return true;
    default:
        return flora >= 26 && flora <= 30;
    }
}

// ---------------------------------------------------------------------------------------------

TPgCentralSpeciesSource::TPgCentralSpeciesSource(pg::ConnectionParams params)
{
    if (params.Schema.isEmpty()) params.Schema = TmodDatasnap::Schema;
    FConnection.Open(params);
}

pg::Result TPgCentralSpeciesSource::Retrieve(const TSearchParams& params)
{
    // A row is found by both names together or by the number alone, since the OR stands outside
    // the bracketed name conditions.
    return FConnection.Query(
        QStringLiteral("SELECT * FROM species_list WHERE (lower(genus_name) LIKE $1 AND "
                       "lower(species_name) LIKE $2) OR qmr_species_nr = $3 ORDER BY genus_name, "
                       "species_name, flora_list, ks_species_nr"),
        {params.Genus, params.Species, params.Number});
}

pg::Result TPgCentralSpeciesSource::Lookup(const QString& sql) { return FConnection.Query(sql); }

// Each call uses up a value of the sequence, and PostgreSQL does not take it back when the number
// is later dropped, so gaps in the numbering are normal.
int TPgCentralSpeciesSource::NewNumber()
{
    const pg::Result r =
        FConnection.Query(QStringLiteral("SELECT nextval('species_list_qmr_nr_seq')"));
    // No row gives -1 and text that is not a number gives 0; both are refused by the test below.
    const int nr = r.Rows.isEmpty() ? -1 : r.Rows.first().value(0).toString().toInt();
    if (nr <= 0) throw pg::Error(NoNewNumber);
    return nr;
}

void TPgCentralSpeciesSource::Submit(const QList<TChange>& changes)
{
    // flora_list, ks_species_nr and ks_synonym are absent because they identify the row in the
    // WHERE clause; a changed value in one of them is passed over.
    static const QSet<QString> writable = {
        "qmr_species_nr", "rank",   "genus_name", "species_name", "family_nr",
        "group_nr",       "name",   "authority",  "source",       "type_record",
        "remarks",        "exclude", "distribution", "changed_by", "changed_on",
        "parent",         "full_name"};
    // All updates run inside one transaction.
    FConnection.InTransaction([&] {
        for (const TChange& c : changes) {
            QStringList sets;
            QVariantList values;
            for (int i = 0; i < c.Columns.size(); ++i) {
                // Column names come from the retrieved result; only known ones go into SQL.
                if (!writable.contains(c.Columns[i])) continue;
                // The value is added before the text is made, so the list's size is already its
                // 1-based parameter number.
                values << c.Values[i];
                sets << QStringLiteral("%1 = $%2").arg(c.Columns[i]).arg(values.size());
            }
            if (sets.isEmpty()) continue;
            const int n = int(values.size());
            // The key values follow the n column values. Two changed columns take $1 and $2, which
            // leaves $3, $4 and $5 for the keys.
            values << c.Flora << c.KsSpeciesNr << c.KsSynonym;
            FConnection.Execute(QStringLiteral("UPDATE species_list SET %1 WHERE flora_list = $%2 "
                                               "AND ks_species_nr = $%3 AND ks_synonym = $%4")
                                    .arg(sets.join(QStringLiteral(", ")))
                                    .arg(n + 1)
                                    .arg(n + 2)
                                    .arg(n + 3),
                                values);
        }
    });
}

// ---------------------------------------------------------------------------------------------

TCentralSpeciesSource& TCentralSpeciesList::Source() const
{
    // NewNumber and Submit catch this exception and return a message; Retrieve lets it through to
    // its caller.
    if (!FSource) throw std::runtime_error("No connection to the central species list");
    return *FSource;
}

void TCentralSpeciesList::Retrieve(const TSearchParams& params)
{
    // If the source throws here, the rows, originals and change marks of the previous search are
    // still in place.
    FRows = Source().Retrieve(params);
    FOriginal = FRows.Rows;
    FChanged.clear();
}

// A row outside the list or an unknown column gives an invalid QVariant, which IntValue reads as
// 0.
QVariant TCentralSpeciesList::Value(int row, const QString& column) const
{
    const int c = Col(column);
    if (row < 0 || row >= RowCount() || c < 0) return {};
    return FRows.Rows[row][c];
}

// Null, a missing column and text that is not a whole number all give 0, so such a ks_synonym
// counts as "not a synonym" and such a qmr_species_nr as "no number".
int TCentralSpeciesList::IntValue(int row, const QString& column) const
{
    const QVariant v = Value(row, column);
    return v.isNull() ? 0 : v.toString().trimmed().toInt();
}

bool TCentralSpeciesList::Passes(int row, const TFilter& filter) const
{
    const int flora = IntValue(row, QStringLiteral("flora_list"));
    bool pass = filter.Synonyms || IntValue(row, QStringLiteral("ks_synonym")) == 0;
    // A type record passes this step even when it is a synonym or belongs to a retired flora. For
    // a maintainer this step is skipped, so retired floras stay visible.
    if (filter.Floras == TFilter::InUse && !filter.Maintainer)
        pass = (pass && !IsRetiredFlora(flora)) || IntValue(row, QStringLiteral("type_record")) != 0;
    else if (filter.Floras == TFilter::One)
        pass = pass && flora == filter.FloraId;
    // Applied last, so the group limit holds for type records too.
    if (filter.GroupId != 0) pass = pass && IntValue(row, QStringLiteral("group_nr")) == filter.GroupId;
    return pass;
}

// Changes the row in memory; nothing reaches the database before Submit. The stamp and the mark
// are set even when the new value equals the old one.
void TCentralSpeciesList::SetValue(int row, const QString& column, const QVariant& value)
{
    const int c = Col(column);
    if (row < 0 || row >= RowCount() || c < 0) return;
    FRows.Rows[row][c] = value;
    if (const int by = Col(QStringLiteral("changed_by")); by >= 0) FRows.Rows[row][by] = UserName;
    if (const int on = Col(QStringLiteral("changed_on")); on >= 0)
        FRows.Rows[row][on] =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FChanged.insert(row);
}

// A name that is already there is kept; otherwise one is made from genus and species.
void TCentralSpeciesList::FillName(int row)
{
    if (!Value(row, QStringLiteral("name")).toString().isEmpty() || Col("name") < 0) return;
    const QString full = Value(row, QStringLiteral("genus_name")).toString() + QLatin1Char(' ') +
                         Value(row, QStringLiteral("species_name")).toString();
    SetValue(row, QStringLiteral("name"), TmodDb::TransformSpeciesname(full, false));
}

void TCentralSpeciesList::ToggleFlag(int row, const QString& column)
{
    // Any value other than 0 counts as set and turns to 0.
    const int now = IntValue(row, column) == 0 ? 1 : 0;
    SetValue(row, column, now);
    if (column == QLatin1String("type_record") && now == 1) FillName(row);
}

// Both refusals come before the source is asked, so a refused row does not use up a number.
QString TCentralSpeciesList::NewNumber(int row)
{
    if (IntValue(row, QStringLiteral("qmr_species_nr")) != 0) return MustBeZero;
    if (IntValue(row, QStringLiteral("ks_synonym")) != 0) return SynonymUnchangeable;
    int nr = -1;
    try {
        nr = Source().NewNumber();
    } catch (const std::exception&) {
        return NoNewNumber;
    }
    if (nr <= 0) return NoNewNumber;
    SetValue(row, QStringLiteral("qmr_species_nr"), nr);
    // Set directly instead of through ToggleFlag, which would switch off a flag that is already
    // on.
    SetValue(row, QStringLiteral("type_record"), 1);
    FillName(row);
    return {};
}

// Synonyms are passed over. Without its number a row does not stay a type record, so that flag is
// cleared as well, but its name is left alone.
void TCentralSpeciesList::Zero(const QList<int>& rows)
{
    for (int row : rows) {
        if (IntValue(row, QStringLiteral("ks_synonym")) != 0) continue;
        SetValue(row, QStringLiteral("qmr_species_nr"), 0);
        if (IntValue(row, QStringLiteral("type_record")) != 0)
            SetValue(row, QStringLiteral("type_record"), 0);
    }
}

// Spreads the one number among the selected rows to those without one: 0, 120, 0 becomes 120 in
// all three. With 120, 120, 0 it refuses, even though the two numbers agree. Synonyms neither
// supply a number nor receive one, and no row is changed until both checks have passed.
QString TCentralSpeciesList::Equal(const QList<int>& rows)
{
    if (rows.size() < 2) return OnlyOneSelected;
    int number = 0;
    for (int row : rows) {
        if (IntValue(row, QStringLiteral("ks_synonym")) != 0) continue;
        const int nr = IntValue(row, QStringLiteral("qmr_species_nr"));
        if (nr == 0) continue;
        if (number != 0) return OnlyOneNumbered;
        number = nr;
    }
    if (number == 0) return SelectOneNumbered;
    for (int row : rows)
        if (IntValue(row, QStringLiteral("ks_synonym")) == 0 &&
            IntValue(row, QStringLiteral("qmr_species_nr")) == 0)
            SetValue(row, QStringLiteral("qmr_species_nr"), number);
    return {};
}

QString TCentralSpeciesList::Submit()
{
    if (FChanged.isEmpty()) return {};
    QList<TCentralSpeciesSource::TChange> changes;
    QList<int> rows = FChanged.values();
    // A QSet has no fixed order; sorting makes the updates follow the order of the rows.
    std::sort(rows.begin(), rows.end());
    const int flora = Col(QStringLiteral("flora_list")), ks = Col(QStringLiteral("ks_species_nr")),
              syn = Col(QStringLiteral("ks_synonym"));
    for (int row : rows) {
        // One negative number stops the whole submission before anything is sent.
        if (IntValue(row, QStringLiteral("qmr_species_nr")) < 0) return InvalidNumber;
        TCentralSpeciesSource::TChange change;
        const QVariantList& old = FOriginal[row];
        auto intOf = [](const QVariant& v) { return v.toString().trimmed().toInt(); };
        // The keys come from the rows as retrieved, because the database still holds those values.
        change.Flora = intOf(old.value(flora));
        change.KsSpeciesNr = intOf(old.value(ks));
        change.KsSynonym = intOf(old.value(syn));
        for (int c = 0; c < FRows.Columns.size(); ++c) {
            // Only columns that differ from the retrieved row are sent, which normally includes
            // the changed_by and changed_on stamps set by SetValue.
            if (FRows.Rows[row][c] == old[c]) continue;
            change.Columns << FRows.Columns[c];
            change.Values << FRows.Rows[row][c];
        }
        changes << change;
    }
    try {
        Source().Submit(changes);
    } catch (const std::exception& e) {
        // The originals and the marks are kept on failure, so another Submit sends the same
        // changes again.
        return SubmitFailed + QStringLiteral("\n") + QString::fromUtf8(e.what());
    }
    // The stored state becomes the new base for comparison; without this the next Submit would
    // send these differences again.
    FOriginal = FRows.Rows;
    FChanged.clear();
    return {};
}

// ---------------------------------------------------------------------------------------------

QString SearchName(const QString& genus, const QString& species)
{
    QString name = (genus + QLatin1Char(' ') + species).trimmed();
    // The blanks on both sides limit this to a separate "s." between two words: "Aus bus s. cus"
    // becomes "Aus bus subsp. cus".
    name.replace(QLatin1String(" s. "), QLatin1String(" subsp. "));
    return name;
}

namespace {

// The words of the name, each percent-encoded, joined by "+".
QString PlusJoined(const QString& name)
{
    // Encoding word by word keeps the joining "+" literal, while a "+" inside a word becomes %2B.
    QStringList words;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words << QString::fromLatin1(QUrl::toPercentEncoding(word));
    return words.join(QLatin1Char('+'));
}

}  // namespace

// The name is normalised first, unlike in the two functions below. In all three, base must end
// with a slash because the path is appended directly.
QString PesiSearchUrl(const QString& base, const QString& name)
{
    return base + QStringLiteral("portal/search.php?search=simp&txt_Search=") +
           PlusJoined(GeneralFunctions::NormaliseTaxonName(name)) + QStringLiteral("&btn_Search=");
}

QString ThePlantListSearchUrl(const QString& base, const QString& name)
{
    return base + QStringLiteral("tpl1.1/search?q=") + PlusJoined(name);
}

QString WebSearchUrl(const QString& base, const QString& name)
{
    // The name is encoded as a whole here, so its blanks become %20 instead of "+".
    return base + QStringLiteral("search?hl=en&q=") +
           QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("&meta=");
}

QStringList DistributionSites(const QString& distribution)
{
    QStringList sites;
    // SkipEmptyParts drops empty parts but not blank ones, hence the second test: "A; ;B " gives
    // "A" and "B".
    for (const QString& site : distribution.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!site.trimmed().isEmpty()) sites << site.trimmed();
    return sites;
}

}  // namespace centralspecies
