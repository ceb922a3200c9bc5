#pragma once
// One dBase table file (dBase III to 5, with its memo file): reading the header, the field
// descriptors and the records with their deletion marks, navigating in record order or along
// an index, appending and editing rows, and creating and emptying tables.

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "FieldDef.h"

namespace dbf {

class MemoFile;
class TextCodec;

// The table levels written: dBase III (no language driver) and dBase 5 for Windows (with the
// language driver of the ANSI code page). Both use the version byte 0x03.
enum class TableLevel { dBase3 = 3, dBase5 = 5 };

enum class OpenMode { ReadOnly, ReadWrite };

// Browse: a record (or none, at the end) is current; Edit: the current record is being
// changed; Insert: a new record is being filled that Post appends.
enum class TableState { Inactive, Browse, Edit, Insert };

class Table {
public:
    Table();
    explicit Table(const QString& fileName);
    // Closes the table; a pending edit is cancelled.
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Writes a new, empty table with the fields in this order, replacing any file of that
    // name (in any case). C fields are 1 to 255 and N fields 1 to 20 wide; D fields are 8 and
    // L fields 1 wide whatever size they are given.
    // Throws DbfError naming the file for a field that cannot be written (name, type, width,
    // decimals) or when the file cannot be written; no partial file is left.
    static void Create(const QString& fileName, const std::vector<FieldDef>& fields,
                       TableLevel level = TableLevel::dBase5);

    // The file name; a closed table only. Opening looks the name up ignoring case.
    void SetFileName(const QString& fileName);
    const QString& FileName() const { return FFileName; }

    // Opens the file and positions on the first record. Exclusive takes a lock that a second
    // exclusive open (by this or another program) does not get. Throws DbfError naming the
    // file when it is missing, in use, of another format, or its header, descriptors or memo
    // file are damaged.
    void Open(OpenMode mode = OpenMode::ReadWrite, bool exclusive = false);
    // A pending edit or append is cancelled. Closing a closed table does nothing.
    void Close();
    bool IsOpen() const { return FState != TableState::Inactive; }
    TableState State() const { return FState; }

    quint8 VersionByte() const { return FVersion; }
    quint8 LanguageDriver() const { return FLanguageDriver; }
    const std::vector<FieldDef>& Fields() const { return FFields; }
    int FieldCount() const { return int(FFields.size()); }
    // The field of that name ignoring case, -1 when there is none.
    int FieldIndex(const QString& name) const;
    bool HasField(const QString& name) const { return FieldIndex(name) >= 0; }
    // The field of that name ignoring case; throws when there is none.
    int Require(const QString& name) const;

    // The code page in which String and Value decode text and SetValue encodes it
    // (SystemAnsiCodePage unless set); Bytes and raw SetValue calls pass bytes unchanged.
    void SetCodePage(int codePage);
    int CodePage() const;

    // Deleted records are skipped by the navigation unless shown.
    void SetShowDeleted(bool show);
    bool ShowDeleted() const { return FShowDeleted; }

    // Every record in the file, deleted ones included.
    int RecordCount() const { return FRecordCount; }

    // Navigation in record order, or along the index set by SetIndex and within the master's
    // current key when a master link is set. A pending edit or append is posted first.
    void First();
    void Next();
    bool Eof() const { return FRecNo == 0; }
    // The current record (from 1), 0 at the end.
    int RecNo() const { return FRecNo; }
    // Makes the record (from 1, deleted or not) current.
    void Go(int recNo);
    bool IsDeleted() const;

    // Values of the current record (or of the record being edited or appended). A field
    // number runs from 0; a field name is looked up ignoring case, and one the table does not
    // have throws DbfError.
    // The stored bytes: C without trailing blanks, N, F, D and L without blanks around them,
    // memo fields the memo's bytes.
    QByteArray Bytes(int field) const;
    QByteArray Bytes(const QString& name) const { return Bytes(Require(name)); }
    // The bytes decoded in the table's code page.
    QString String(int field) const;
    QString String(const QString& name) const { return String(Require(name)); }
    bool IsNull(int field) const;
    bool IsNull(const QString& name) const { return IsNull(Require(name)); }
    // Empty for a blank value; throws DbfError naming the file, record, field and value when
    // the bytes do not read as that kind. Integer rounds a fraction half away from zero.
    std::optional<double> Float(int field) const;
    std::optional<double> Float(const QString& name) const { return Float(Require(name)); }
    std::optional<qint64> Integer(int field) const;
    std::optional<qint64> Integer(const QString& name) const { return Integer(Require(name)); }
    std::optional<QDate> Date(int field) const;
    std::optional<QDate> Date(const QString& name) const { return Date(Require(name)); }
    std::optional<bool> Boolean(int field) const;
    std::optional<bool> Boolean(const QString& name) const { return Boolean(Require(name)); }
    // By type: C and memo text QString, N without decimals qint64, N with decimals and F
    // double, D QDate, L bool; a null QVariant for a blank value.
    QVariant Value(int field) const;
    QVariant Value(const QString& name) const { return Value(Require(name)); }

    // Writing. Append starts a new blank record, Edit changes the current one; SetValue
    // fills fields of that record and Post writes it (Cancel drops it). Throws DbfError on a
    // read-only table, outside Edit and Insert, or for a value the field cannot hold (a
    // number too wide, a text that is no number or date); text longer than a C field is cut
    // to its width. A QByteArray value is written to a C field unchanged, any other text
    // encoded in the table's code page; a null QVariant blanks the field.
    void Append();
    void Edit();
    void SetValue(int field, const QVariant& value);
    void SetValue(const QString& name, const QVariant& value) { SetValue(Require(name), value); }
    // How many texts this table object has written with characters that its code page lacks
    // and that were replaced (see TextCodec::Encode).
    qint64 ReplacedTexts() const { return FReplacedTexts; }
    void Post();
    void Cancel();
    // Marks the current record deleted (at once, no Post).
    void Delete();
    // Removes every record.
    void Zap();

    // Indexes are kept in memory and follow every change of the table; no index file is
    // written. AddIndex adds (or replaces) the index of that tag name on a field; it stays
    // defined when the table is closed and opened again, until the file name changes.
    // SetIndex makes it the order of the navigation (an empty name: record order). Numeric
    // fields order by value, the others by their bytes; equal keys stay in record order.
    void AddIndex(const QString& tag, const QString& fieldName);
    void SetIndex(const QString& tag);
    const QString& IndexName() const { return FIndexName; }
    // Links this table to the current record of the master: First and Next visit only the
    // records whose key in the current index equals the master's field. The range follows the
    // master at each call of First. A null master, or closing the table, removes the link.
    void SetMasterLink(const Table* master, const QString& masterField);

private:
    struct Key {
        bool IsNumber = false;
        double Number = 0;
        QByteArray Text;
        bool operator<(const Key& other) const;
        bool operator==(const Key& other) const;
    };
    struct Index {
        QString FieldName;
        int Field = -1;                            // resolved when the index is built
        std::vector<std::pair<Key, int>> Entries;  // sorted by key, then record number
        bool Valid = false;
    };

    void RequireOpen() const;
    void RequireWritable() const;
    void RequireEditing() const;
    QString FieldLabel(int field) const;
    void CheckField(int field) const;
    // The stored bytes of a field within the current record (of a memo field its block
    // number): blanks cut off at the end, and at the start too when `leading`.
    QByteArrayView FieldView(int field, bool leading) const;
    void ReadRecord(int recNo);
    QByteArray ReadBytes(qint64 offset, qint64 length);
    void WriteBytes(qint64 offset, const QByteArray& bytes);
    void WriteHeaderCounts();
    void ReadHeader();
    void PostPending();
    void InvalidateIndexes();
    Key KeyOf(const QByteArray& bytes, bool numeric) const;
    Index& ActiveIndex();
    void BuildIndex(Index& index);
    void BuildView();
    void MoveInView(qsizetype from);
    bool Visible(int recNo);
    QString ErrorText(const QString& what) const;

    QString FFileName;
    QString FOpenedName;
    QFile FFile;
    int FLockFd = -1;
    bool FWritable = false;
    TableState FState = TableState::Inactive;
    quint8 FVersion = 0;
    quint8 FLanguageDriver = 0;
    int FHeaderLength = 0;
    int FRecordLength = 0;
    int FRecordCount = 0;
    std::vector<FieldDef> FFields;
    std::vector<int> FOffsets;
    std::unique_ptr<MemoFile> FMemo;
    std::unique_ptr<TextCodec> FCodec;
    bool FShowDeleted = false;
    bool FHeaderTouched = false;
    qint64 FReplacedTexts = 0;

    int FRecNo = 0;
    QByteArray FRecord;  // the current record, or the one being edited or appended

    // Read cache over the records part of the file.
    QByteArray FCache;
    qint64 FCacheStart = 0;

    std::map<QString, Index> FIndexes;  // by upper-cased tag
    QString FIndexName;
    const Table* FMaster = nullptr;
    int FMasterField = -1;
    bool FViewActive = false;  // navigation follows FView
    std::vector<int> FView;    // record numbers in navigation order
    qsizetype FViewPos = -1;
};

}  // namespace dbf
