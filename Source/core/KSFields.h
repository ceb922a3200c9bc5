#pragma once
// The field catalogue in memory: one entry per row of the fields table, and ordered lists of them.

#include <QString>
#include <memory>
#include <vector>

#include "ConstantsAndTypes.h"

// How a field's value is held.
enum TKSDataType : quint8 { dtText, dtInteger, dtReal, dtDate, dtBoolean, dtNumeric };

// One catalogue field; created empty and filled member by member by whoever builds it.
class TKSField {
public:
    int ID = 0;
    int FieldDomainID = 0;  // a TFieldDomain ordinal
    int FieldGroupID = 0;
    int LookupTableID = 0;  // 0 or less: not a lookup field
    int LookupDataID = 0;   // carried along by users of a list; builders leave it 0
    QString FieldName;
    QString FieldType;  // predecessor type letter, "C" or "N"
    QString Description;
    TKSDataType DataType = dtText;
    int UnitID = 0;
    quint16 Width = 0;
    quint8 Decimals = 0;
    bool IsLookup = false;  // LookupTableID > 0
    quint8 LookupIndex = 0;
    bool Mandatory = false;
    bool ReadOnly = false;
    double ValMin = 0;  // minus infinity: no lower bound
    double ValMax = 0;  // plus infinity: no upper bound
    QString ValIn;
    QString Hint;
    QString UnitValue;
    bool IsSRID = false;  // stands for the EPSG code of the plot's location
};

// An ordered list of catalogue fields that owns its entries or not, as its creator chose.
class TKSFields {
public:
    static constexpr int MaxCount = 65536;

    explicit TKSFields(bool aOwnsObjects = true);
    ~TKSFields();
    TKSFields(const TKSFields&) = delete;
    TKSFields& operator=(const TKSFields&) = delete;
    TKSFields(TKSFields&&) noexcept = default;
    TKSFields& operator=(TKSFields&&) noexcept = default;

    bool OwnsObjects() const { return FOwnsObjects; }

    // Appends the entry; an owning list takes it over. A full list raises std::length_error
    // and takes nothing.
    void Add(TKSField* _field);
    // Appends the entry and takes it over, also in a list that does not own its other entries.
    TKSField* Add(std::unique_ptr<TKSField> _field);
    // Removes (in an owning list frees) the entry; a position outside the list raises
    // std::out_of_range.
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }

    // nullptr when the position is outside the list.
    TKSField* GetItem(int _index) const;
    TKSField* operator[](int _index) const { return GetItem(_index); }

    TKSField* GetItemByID(int _ID) const;
    int IndexByID(int _ID) const;
    // Exact comparison.
    int IndexByFieldname(const QString& _field) const;
    // Only the letters a to z are compared without regard to case.
    TKSField* GetItemByFieldName(const QString& _fieldName) const;
    // Exact comparison of name and type letter.
    TKSField* GetItemByFieldName(const QString& _fieldName, const QString& _fieldtype) const;
    // Exact comparison of the name.
    TKSField* GetItemByFieldName(const QString& _fieldName, TKSDataType _dataType) const;
    // The following compare with the locale's full case mapping.
    int GetIDByFieldName(const QString& _name) const;
    int GetIDByFieldDescription(const QString& _description) const;
    QString GetDescriptionByName(const QString& _fieldName) const;
    // The ids in list order joined by ",".
    QString CommaStringIds() const;

private:
    struct TEntryDeleter {
        bool Owns = true;
        void operator()(TKSField* f) const
        {
            if (Owns) delete f;
        }
    };
    using TEntry = std::unique_ptr<TKSField, TEntryDeleter>;

    void Append(TEntry entry);

    std::vector<TEntry> FItems;
    bool FOwnsObjects = true;
};

namespace KSFields {
// Sets an entry's range from a catalogue row: both bounds 0 mean no range, held as minus and
// plus infinity. The builders read a NULL bound as the infinity it stands for.
void SetCatalogueRange(TKSField& field, double valMin, double valMax);
// Both bounds 0 become minus and plus infinity (no range); other bounds stay.
void NoRangeAsInfinite(double& valMin, double& valMax);
}  // namespace KSFields
