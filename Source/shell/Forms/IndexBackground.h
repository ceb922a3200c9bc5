#pragma once
// The pictures that the index tree shows behind its nodes for databases of the large plot
// archives, each known by its name.

#include <QPixmap>
#include <QString>

class TIndexBackground {
public:
    static inline const QString EVA = QStringLiteral("EVA");
    static inline const QString SPLOT = QStringLiteral("SPLOT");
    static inline const QString CIRCUMMED = QStringLiteral("CIRCUMMED");

    // The picture of that name, drawn once and kept; a null pixmap for any other name.
    static QPixmap Picture(const QString& name);
    // The picture that belongs to an open database of that node name: "EVA" when the name
    // contains "european", else "SPLOT" when it contains "splot", else "CIRCUMMED" when it
    // contains "circummed" (any case); empty for none.
    static QString PictureFor(const QString& databaseName);
};
