#pragma once
// The output files of one export, written through temporary files beside their targets and
// put in place together at the end: a failure anywhere leaves none of them behind (and an
// existing file of the same name as it was, unless a later rename of the set fails).

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class QSaveFile;

class TExportFiles {
public:
    TExportFiles();
    ~TExportFiles();  // discards every file not committed
    TExportFiles(const TExportFiles&) = delete;
    TExportFiles& operator=(const TExportFiles&) = delete;

    // Starts the next file of the set and gives its number. Throws std::runtime_error
    // "Unable to write <file>: <reason>" when its temporary file cannot be made.
    int Open(const QString& fileName);
    // Appends bytes to file number index (buffered). Throws as Open does.
    void Write(int index, const QByteArray& bytes);
    const QString& FileName(int index) const;
    // Puts every file in place, or none: a file made by this set is taken away again when a
    // later one cannot be put in place. Throws as Open does.
    void Commit();

    // Files below this size are kept in memory until Commit or the buffer fills.
    static constexpr qsizetype BufferSize = 1 << 20;

private:
    struct TFile;
    void Flush(TFile& file);
    [[noreturn]] static void Fail(const QString& fileName, const QString& reason);

    std::vector<std::unique_ptr<TFile>> FFiles;
};
