#pragma once
// One field of a dBase table as its descriptor gives it: name, native type letter, size in
// bytes and number of decimals.

#include <QString>

namespace dbf {

// The type letters this layer reads: C text, N and F numbers, D date (yyyymmdd), L logical,
// M, B and G memo blocks. Tables are written with C, N, D and L only.
struct FieldDef {
    QString Name;  // at most 10 characters
    char Type = 'C';
    int Size = 0;      // width in bytes (C fields read up to 65535: decimals byte as high byte)
    int Decimals = 0;  // N and F only

    bool operator==(const FieldDef&) const = default;
};

}  // namespace dbf
