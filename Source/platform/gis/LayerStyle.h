#pragma once
// How the shapes of a vector layer are drawn: areas, lines, markers and labels.

#include <QColor>
#include <QString>

namespace gis {

enum class MarkerShape { Circle, Box, TriangleUp, TriangleDown, Cross };
enum class AreaPattern { Solid, Clear };

// One drawing style. Sizes are in twips (1/1440 inch) as map symbols are; widths of pens in
// pixels (0: no pen).
struct FeatureStyle {
    QColor AreaColor = QColor(230, 230, 230);
    AreaPattern Pattern = AreaPattern::Solid;
    QColor OutlineColor = QColor(0, 0, 0);
    int OutlineWidth = 1;

    QColor LineColor = QColor(0, 0, 0);
    int LineWidth = 1;

    MarkerShape Marker = MarkerShape::Circle;
    int MarkerSize = 100;
    QColor MarkerColor = QColor(255, 0, 0);
    QColor MarkerOutlineColor = QColor(0, 0, 0);

    // The field whose value labels each shape; empty: no labels.
    QString LabelField;
    QColor LabelColor = QColor(0, 0, 0);
    // Labels of one text may appear more than once.
    bool LabelDuplicates = false;
    // Longer labels wrap at this width (twips); 0: one line.
    int LabelWidth = 0;
};

}  // namespace gis
