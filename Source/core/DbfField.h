#pragma once
// One field of a table layout of the dBase writer: name (cut to 10 characters), type letter,
// width and decimals.

#include <QChar>
#include <QString>

class TDbfField {
public:
    TDbfField() = default;
    TDbfField(const QString& aName, QChar aType, quint16 aWidth, quint8 aDecimals)
        : Name(aName.left(10)), Type_(aType), Width(aWidth), Decimals(aDecimals)
    {
    }

    QString Name;
    QChar Type_ = QLatin1Char('C');
    quint16 Width = 0;
    quint8 Decimals = 0;
};
