/*
 * Fills a table from image number to icon with a style's standard icons, so that later requests
 * are plain lookups.
 */
#include "IndexImages.h"

#include <QApplication>
#include <QStyle>

TIndexImages::TIndexImages(QStyle* style)
{
    // The fallback needs a running QApplication.
    if (style == nullptr) style = QApplication::style();
    const struct {
        int Image;
        QStyle::StandardPixmap Pixmap;
    } images[] = {
        {Database, QStyle::SP_DriveHDIcon},
        {Scanning, QStyle::SP_BrowserReload},
        {Selections, QStyle::SP_DirOpenIcon},
        {TaxonList, QStyle::SP_FileDialogDetailedView},
        {Backups, QStyle::SP_DialogSaveButton},
        {DatasetGroup, QStyle::SP_DirIcon},
        {Dataset, QStyle::SP_FileIcon},
        {Selection, QStyle::SP_FileDialogListView},
        {SharedDatabase, QStyle::SP_DriveNetIcon},
    };
    // The icons are taken once, so a later change of style does not alter them.
    for (const auto& image : images) FIcons.insert(image.Image, style->standardIcon(image.Pixmap));
}
