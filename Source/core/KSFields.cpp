/*
 * Keeps catalogue fields in list order and finds them by linear search, so the first of several
 * matching entries wins. Both ways of adding go through one append that enforces the size limit.
 * Ownership is stored in the deleter of each entry, so one list can hold owned and borrowed fields
 * side by side. Null entries count as positions but are passed over by the searches. The range
 * helpers at the end turn the stored "no range" into infinite bounds.
 */
#include "KSFields.h"

#include <QLocale>
#include <limits>
#include <stdexcept>

namespace {

// Letters outside a to z stay as they are: "Höhe" becomes "HöHE" and so does not match "HÖHE",
// while the result does not depend on the locale.
QString UpperAsciiLetters(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}

// Here "Höhe" does become "HÖHE", but the mapping follows the default locale, so a match can
// differ between systems.
QString UpperLocale(const QString& text)
{
    return QLocale().toUpper(text);
}

}  // namespace

TKSFields::TKSFields(bool aOwnsObjects) : FOwnsObjects(aOwnsObjects) {}

TKSFields::~TKSFields() = default;

void TKSFields::Append(TEntry entry)
{
    if (Count() >= MaxCount) {
        // Without the release the entry's deleter would free an owned field while the exception
        // leaves, although the caller still holds it.
        entry.release();  // the caller keeps what it handed over
        throw std::length_error(
            QStringLiteral("The field list is full (%1 entries)").arg(MaxCount).toStdString());
    }
    FItems.push_back(std::move(entry));
}

void TKSFields::Add(TKSField* _field)
{
    // The list's ownership flag is copied into the entry here; Delete and Clear later go by the
    // entry's copy.
    Append(TEntry(_field, TEntryDeleter{FOwnsObjects}));
}

TKSField* TKSFields::Add(std::unique_ptr<TKSField> _field)
{
    TKSField* field = _field.get();
    Append(TEntry(field, TEntryDeleter{true}));
    // Given up after the append has succeeded: when the list is full, _field still owns the object
    // and frees it.
    _field.release();
    return field;
}

void TKSFields::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range(
            QStringLiteral("Field list index out of bounds (%1); the list holds %2")
                .arg(index)
                .arg(Count())
                .toStdString());
    // Erasing runs the entry's deleter, which frees an owned field and leaves a borrowed one
    // alone. Later entries move down one position.
    FItems.erase(FItems.begin() + index);
}

void TKSFields::Clear()
{
    FItems.clear();
}

TKSField* TKSFields::GetItem(int _index) const
{
    if (_index < 0 || _index >= Count()) return nullptr;
    return FItems[static_cast<size_t>(_index)].get();
}

TKSField* TKSFields::GetItemByID(int _ID) const
{
    const int i = IndexByID(_ID);
    return i < 0 ? nullptr : GetItem(i);
}

int TKSFields::IndexByID(int _ID) const
{
    for (int i = 0; i < Count(); ++i) {
        const TKSField* f = GetItem(i);
        if (f && f->ID == _ID) return i;
    }
    return -1;
}

int TKSFields::IndexByFieldname(const QString& _field) const
{
    for (int i = 0; i < Count(); ++i) {
        const TKSField* f = GetItem(i);
        if (f && f->FieldName == _field) return i;
    }
    return -1;
}

TKSField* TKSFields::GetItemByFieldName(const QString& _fieldName) const
{
    const QString wanted = UpperAsciiLetters(_fieldName);
    for (const TEntry& f : FItems) {
        if (f && UpperAsciiLetters(f->FieldName) == wanted) return f.get();
    }
    return nullptr;
}

TKSField* TKSFields::GetItemByFieldName(const QString& _fieldName, const QString& _fieldtype) const
{
    for (const TEntry& f : FItems) {
        if (f && f->FieldName == _fieldName && f->FieldType == _fieldtype) return f.get();
    }
    return nullptr;
}

TKSField* TKSFields::GetItemByFieldName(const QString& _fieldName, TKSDataType _dataType) const
{
    for (const TEntry& f : FItems) {
        if (f && f->FieldName == _fieldName && f->DataType == _dataType) return f.get();
    }
    return nullptr;
}

int TKSFields::GetIDByFieldName(const QString& _name) const
{
    const QString wanted = UpperLocale(_name);
    for (const TEntry& f : FItems) {
        if (f && UpperLocale(f->FieldName) == wanted) return f->ID;
    }
    return -1;
}

int TKSFields::GetIDByFieldDescription(const QString& _description) const
{
    const QString wanted = UpperLocale(_description);
    for (const TEntry& f : FItems) {
        if (f && UpperLocale(f->Description) == wanted) return f->ID;
    }
    return -1;
}

QString TKSFields::GetDescriptionByName(const QString& _fieldName) const
{
    const QString wanted = UpperLocale(_fieldName);
    for (const TEntry& f : FItems) {
        if (f && UpperLocale(f->FieldName) == wanted) return f->Description;
    }
    return QString();
}

QString TKSFields::CommaStringIds() const
{
    QStringList ids;
    ids.reserve(Count());
    for (const TEntry& f : FItems) {
        if (f) ids << QString::number(f->ID);
    }
    return ids.join(u',');
}

namespace KSFields {

void NoRangeAsInfinite(double& valMin, double& valMax)
{
    // A single 0 is a real bound: 0 and 100 stay as they are, while 0 and 0 become minus and plus
    // infinity.
    if (valMin == 0 && valMax == 0) {
        valMin = -std::numeric_limits<double>::infinity();
        valMax = std::numeric_limits<double>::infinity();
    }
}

void SetCatalogueRange(TKSField& field, double valMin, double valMax)
{
    NoRangeAsInfinite(valMin, valMax);
    field.ValMin = valMin;
    field.ValMax = valMax;
}

}  // namespace KSFields
