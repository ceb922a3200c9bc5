/*
 * Keeps a set of output files in memory and in temporary files until one final step puts them in
 * place. Open hands out the index that Write takes, Write collects bytes and passes them on in
 * large blocks, and Commit writes the rest and renames file by file. Without a Commit, destroying
 * the set drops the temporary files.
 */
#include "ExportFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

struct TExportFiles::TFile {
    QString Name;
    std::unique_ptr<QSaveFile> Out;
    QByteArray Pending;
    // Taken before anything is written; Commit's rollback removes just the targets for which this
    // is false.
    bool Existed = false;
};

TExportFiles::TExportFiles() = default;
TExportFiles::~TExportFiles() = default;

void TExportFiles::Fail(const QString& fileName, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("Unable to write %1: %2").arg(fileName, reason).toStdString());
}

int TExportFiles::Open(const QString& fileName)
{
    auto file = std::make_unique<TFile>();
    file->Name = fileName;
    file->Existed = QFileInfo::exists(fileName);
    file->Out = std::make_unique<QSaveFile>(fileName);
    if (!file->Out->open(QIODevice::WriteOnly)) Fail(fileName, file->Out->errorString());
    // Added only once open has succeeded, so a failed Open uses up no index.
    FFiles.push_back(std::move(file));
    return static_cast<int>(FFiles.size()) - 1;
}

const QString& TExportFiles::FileName(int index) const
{
    return FFiles.at(static_cast<size_t>(index))->Name;
}

void TExportFiles::Flush(TFile& file)
{
    if (file.Pending.isEmpty()) return;
    // A short write counts as a failure too, and Pending is then kept.
    if (file.Out->write(file.Pending) != file.Pending.size())
        Fail(file.Name, file.Out->errorString());
    file.Pending.clear();
}

void TExportFiles::Write(int index, const QByteArray& bytes)
{
    TFile& file = *FFiles.at(static_cast<size_t>(index));
    file.Pending += bytes;
    if (file.Pending.size() >= BufferSize) Flush(file);
}

void TExportFiles::Commit()
{
    // Flushing the whole set first brings out write errors, such as a full disk, before any target
    // is replaced.
    for (auto& file : FFiles) Flush(*file);
    // All texts are in their temporary files; now each replaces its target. A file made here
    // is taken away again when a later one fails.
    for (size_t i = 0; i < FFiles.size(); ++i) {
        if (!FFiles[i]->Out->commit()) {
            const QString reason = FFiles[i]->Out->errorString();
            for (size_t k = 0; k < i; ++k)
                if (!FFiles[k]->Existed) QFile::remove(FFiles[k]->Name);
            Fail(FFiles[i]->Name, reason);
        }
    }
    FFiles.clear();
}
