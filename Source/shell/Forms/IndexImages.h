#pragma once
// The main window's image list: the icon of each image number that the index tree and the
// status panes use.

#include <QHash>
#include <QIcon>

class QStyle;

class TIndexImages {
public:
    static constexpr int Database = 10;
    static constexpr int Scanning = 103;
    static constexpr int Selections = 122;
    static constexpr int TaxonList = 124;
    static constexpr int Backups = 125;
    static constexpr int DatasetGroup = 134;
    static constexpr int Dataset = 135;
    static constexpr int Selection = 194;
    static constexpr int SharedDatabase = 212;

    // Icons from the style (the application's style when none is given).
    explicit TIndexImages(QStyle* style = nullptr);

    // A null icon for a number that is not in the list.
    QIcon Icon(int imageIndex) const { return FIcons.value(imageIndex); }

private:
    QHash<int, QIcon> FIcons;
};
