#pragma once
// The dBase writer of predecessor databases: one field layout per table, the tables of a
// database folder created from them, opened and closed, field values set on their current
// rows with long remarks split into continuation rows, and species lists (Species.dbf) with
// abbreviated names, short names and letter codes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <vector>

#include "DbfField.h"
#include "platform/dbf/Table.h"

class TmodDb;

enum TDbfTable { dtHabita, dtAbund, dtRemarks, dtCorvane, dtAdmin, dtSpecies, dtLookup, dtKsWin };

// Which set of extra header fields AddFields appends.
enum TDbfProject { dpDefault, dpEVA, dpsPlot };

class TModDbf {
public:
    // db: the project database that ExportSpeciesList reads (may be null otherwise).
    explicit TModDbf(TmodDb* db = nullptr);
    ~TModDbf();
    TModDbf(const TModDbf&) = delete;
    TModDbf& operator=(const TModDbf&) = delete;

    void DataModuleCreate();
    void DataModuleDestroy();

    // The table components; text is written and read byte for byte in the system's ANSI code
    // page. Habita is written at dBase level 3, the others at level 5.
    dbf::Table Habita;
    dbf::Table Species;
    dbf::Table Lookup;
    dbf::Table Abund;
    dbf::Table Admin;
    dbf::Table Remarks;
    dbf::Table KsWin;
    dbf::Table Corvane;

    bool IncludeAdminTable = false;
    quint16 LengthAbbreviatedTaxonName = 56;
    bool OemTranslate = false;  // kept for the callers; no operation reads it
    bool IsDutchDb = false;

    // The database folder, with a trailing "/" once CreateDatabase has run.
    const QString& DatabaseName() const { return FDatabaseName; }
    const std::vector<TDbfField>& Layout(TDbfTable aTable) const;

    void AddField(TDbfTable aTable, const QString& aName, QChar aType, quint16 aWidth,
                  quint8 aDecimals);
    void AddFields(TDbfProject aDbfProject, bool _dutchVersion);
    bool CreateDatabase(const QString& aDatabaseName, bool _includeAdminTable);
    void Open(const QString& aDatabaseName = {});
    void Close();
    void Zap();

    // Sets a field of the table's current row: for dtHabita with Edit before and Post after
    // when _post is set; for the other tables the caller has called Append or Edit and posts
    // itself; dtCorvane and dtKsWin are not set. A field the table does not have is ignored.
    // False when the value could not be set. The variant overload takes the field's name as
    // the variant's text.
    bool PutField(TDbfTable aTable, const QVariant& aField, const QVariant& aValue, bool _post);
    bool PutField(TDbfTable aTable, const QString& aField, int aValue, bool _post);
    bool PutField(TDbfTable aTable, const QString& aField, double aValue, bool _post);
    // Single-byte text, written unchanged.
    bool PutField(TDbfTable aTable, const QString& aField, const QByteArray& aValue, bool _post);
    // Text in the system's ANSI code page; a REMARKS text of the header table longer than 56
    // characters keeps its first 56 there and the rest goes to Remarks.dbf in rows of 25.
    bool PutField(TDbfTable aTable, const QString& aField, const QString& aValue, bool _post);
    bool PutField(TDbfTable aTable, const QString& aField, const char* aValue, bool _post)
    {
        return PutField(aTable, aField, QString::fromUtf8(aValue), _post);
    }

    bool CreateAdminTable(const QString& _path);
    void StoreNewAdminRecord(const QString& _sourceDB);
    void StoreRemark(const QString& remark);
    void ReplaceMissingValues(const QString& _path, int _replace, int _replaceWith);

    bool CreateSpecieslist(const QString& _path);
    // A null list only creates the table.
    bool CreateSpecieslist(const QString& _path, const QStringList* _taxa);
    void ExportSpeciesList(int _taxonListID, const QString& _path);
    void CreateLettercodes(const QString& _path);
    bool CreateLookupTable(const QString& _path, const QString& _table,
                           const QStringList& _fldNameArray,
                           const std::vector<int>& _fldWidthArray);

    // How many texts the tables have written with letters that their code page lacks, put in
    // as their base letters or as "?" (dbf::TextCodec::Encode).
    qint64 ReplacedTexts() const;

    static QString ShortenName(const QString& aName, quint8 theTotalLength);
    static QString StripSpeciesName(const QString& _name, QString& _author);
    static QString ConvertPercCover(const QString& _c, bool _acceptZero);

private:
    dbf::Table& TableOf(TDbfTable aTable);
    std::vector<TDbfField>& LayoutOf(TDbfTable aTable);
    void AddLayout(TDbfTable aTable, const std::vector<dbf::FieldDef>& fields);
    // Creates the table file of the component in the folder from its layout.
    void CreateTable(dbf::Table& table, TDbfTable layout, const QString& folder,
                     const QString& fileName, dbf::TableLevel level);
    QString PathOf(const QString& folder, const QString& fileName) const;
    bool SetField(TDbfTable aTable, const QString& aField, const QVariant& aValue, bool _post);
    void AppendRemarkRows(const QString& rest);

    TmodDb* FDb;
    QString FDatabaseName;
    std::vector<TDbfField> FStrHabita;
    std::vector<TDbfField> FStrAbund;
    std::vector<TDbfField> FStrRemarks;
    std::vector<TDbfField> FStrCorvane;
    std::vector<TDbfField> FStrAdmin;
    std::vector<TDbfField> FStrSpecies;
    std::vector<TDbfField> FStrLookup;
    std::vector<TDbfField> FStrKsWin;
};
