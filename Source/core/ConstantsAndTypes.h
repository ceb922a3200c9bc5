#pragma once
// Plain data types shared by the database module and every other subsystem:
// enumerations, small records, record-like classes and fixed constants.

#include <QString>
#include <cstdint>
#include <initializer_list>

// A set over a small enumeration (ordinals 0..31).
template <typename E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items)
    {
        for (E e : items) Include(e);
    }
    constexpr void Include(E e) { FBits |= Bit(e); }
    constexpr void Exclude(E e) { FBits &= ~Bit(e); }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Clear() { FBits = 0; }
    constexpr bool operator==(const TEnumSet& o) const { return FBits == o.FBits; }

private:
    static constexpr std::uint32_t Bit(E e) { return std::uint32_t(1) << static_cast<int>(e); }
    std::uint32_t FBits = 0;
};

enum TFolderType {
    ftMaps,
    ftDbSelections,
    ftSelCriteria,
    ftCDS,
    ftVUDA,
    ftEXPERT,
    ftHuntDuplicates,
    ftIdentification,
    ftProxy,
    ftPrivateDatabases,
    ftSharedDatabases,
    ftBackupDatabases
};

enum TAccessRole { arViewer, arEditor, arManager, arAdministrator };
using TSetOfAccessRoles = TEnumSet<TAccessRole>;
