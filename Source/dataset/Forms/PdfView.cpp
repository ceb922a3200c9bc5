/*
 * Renders a PDF through poppler into a column of labels, one picture per page. The status label is
 * item 0 of the layout and outlives the loads; LoadFile first calls Clear, which removes what
 * follows it. The pages are rendered during the load, not while scrolling.
 */
#include "PdfView.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <poppler/qt6/poppler-qt6.h>

TPdfView::TPdfView(QWidget* parent)
    : QScrollArea(parent), FPages(new QWidget(this)), FLayout(new QVBoxLayout(FPages)),
      FStatus(new QLabel(FPages))
{
    setObjectName(QStringLiteral("PdfView"));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FStatus->setObjectName(QStringLiteral("lblPdfStatus"));
    FLayout->addWidget(FStatus);
    setWidget(FPages);
}

TPdfView::~TPdfView() = default;

void TPdfView::Clear()
{
    // takeAt only detaches the item, so the page label and its layout item are deleted separately.
    while (FLayout->count() > 1) {
        QLayoutItem* item = FLayout->takeAt(1);
        delete item->widget();
        delete item;
    }
    FPageCount = 0;
    FFileName.clear();
    FStatus->clear();
}

QString TPdfView::Status() const { return FStatus->text(); }

bool TPdfView::LoadFile(const QString& fileName)
{
    Clear();
    FFileName = fileName;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(fileName);
    // A document that needs a password counts as unreadable. The file name stays set, with a page
    // count of 0.
    if (!doc || doc->isLocked()) {
        FStatus->setText(QStringLiteral("The document '%1' cannot be shown")
                             .arg(QFileInfo(fileName).fileName()));
        return false;
    }
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    // Keeps the full count: of 250 pages 200 are rendered, and the status names both numbers.
    FPageCount = doc->numPages();
    const int shown = std::min(FPageCount, MaxPages);
    for (int i = 0; i < shown; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page) continue;
        const QImage image = page->renderToImage(Dpi, Dpi);
        auto* label = new QLabel(FPages);
        label->setObjectName(QStringLiteral("page%1").arg(i + 1));
        label->setPixmap(QPixmap::fromImage(image));
        label->setFrameShape(QFrame::Box);
        FLayout->addWidget(label);
    }
    FStatus->setText(FPageCount > shown
                         ? QStringLiteral("%1 pages, the first %2 shown").arg(FPageCount).arg(shown)
                         : QStringLiteral("%1 page(s)").arg(FPageCount));
    return true;
}
