#include "Mnemonics.h"

#include <QSet>
#include <QVector>

namespace ui {

namespace {

// The positions in the caption of the characters that are shown, skipping the "&" of every
// "&&" pair and every single marker.
QVector<int> ShownPositions(const QString& caption)
{
    QVector<int> positions;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                positions << i + 1;
                ++i;
            }
            continue;
        }
        positions << i;
    }
    return positions;
}

}  // namespace

QChar MnemonicOf(const QString& caption)
{
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return {};
}

QString WithoutMnemonic(const QString& caption)
{
    QString shown;
    for (int position : ShownPositions(caption)) shown += caption[position];
    return shown;
}

QStringList WithMnemonics(const QStringList& captions)
{
    QSet<QChar> used;
    for (const QString& caption : captions)
        if (const QChar mark = MnemonicOf(caption); !mark.isNull()) used.insert(mark);

    QStringList result;
    for (const QString& caption : captions) {
        if (caption.isEmpty() || !MnemonicOf(caption).isNull()) {
            result << caption;
            continue;
        }
        const QVector<int> shown = ShownPositions(caption);
        QVector<int> candidates;
        for (qsizetype k = 0; k < shown.size(); ++k) {
            const QChar c = caption[shown[k]];
            const bool wordStart = k == 0 || !caption[shown[k - 1]].isLetterOrNumber();
            if (wordStart && c.isLetterOrNumber()) candidates << shown[k];
        }
        for (int position : shown)
            if (caption[position].isLetterOrNumber() && !candidates.contains(position))
                candidates << position;
        QString marked = caption;
        for (int position : candidates) {
            const QChar letter = caption[position].toUpper();
            if (used.contains(letter)) continue;
            used.insert(letter);
            marked.insert(position, QLatin1Char('&'));
            break;
        }
        result << marked;
    }
    return result;
}

}  // namespace ui
