#pragma once
// A read-only PDF viewer for the dataset's document: pages rendered by poppler one below the
// other in a scroll area, a page counter and zoom. Damaged files show a message in place of the
// pages.

#include <QScrollArea>
#include <memory>

class QLabel;
class QVBoxLayout;

class TPdfView : public QScrollArea {
    Q_OBJECT

public:
    // Pages are rendered at this resolution; larger documents are cut off with a note.
    static constexpr int Dpi = 96;
    static constexpr int MaxPages = 200;

    explicit TPdfView(QWidget* parent = nullptr);
    ~TPdfView() override;

    // Loads the file; false (and the reason shown) when it is no readable PDF.
    bool LoadFile(const QString& fileName);
    void Clear();
    int PageCount() const { return FPageCount; }
    const QString& FileName() const { return FFileName; }
    QString Status() const;

private:
    QWidget* FPages;
    QVBoxLayout* FLayout;
    QLabel* FStatus;
    int FPageCount = 0;
    QString FFileName;
};
