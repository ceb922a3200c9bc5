#include "Mnemonics.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <functional>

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
    QSet<QChar> fixed;  // letters of the captions that bring their own marker
    for (const QString& caption : captions)
        if (const QChar mark = MnemonicOf(caption); !mark.isNull()) fixed.insert(mark);

    // The letters each unmarked caption could take, in the order it prefers them: the first
    // letters of its words, then its other letters and digits; one position per letter.
    struct TCandidate {
        QChar Letter;
        int Position;
    };
    QVector<QVector<TCandidate>> candidates(captions.size());
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const QString& caption = captions[i];
        if (caption.isEmpty() || !MnemonicOf(caption).isNull()) continue;
        const QVector<int> shown = ShownPositions(caption);
        QSet<QChar> seen;
        for (int pass = 0; pass < 2; ++pass)
            for (qsizetype k = 0; k < shown.size(); ++k) {
                const QChar c = caption[shown[k]];
                const bool wordStart = k == 0 || !caption[shown[k - 1]].isLetterOrNumber();
                if (!c.isLetterOrNumber() || (pass == 0 && !wordStart)) continue;
                const QChar letter = c.toUpper();
                if (fixed.contains(letter) || seen.contains(letter)) continue;
                seen.insert(letter);
                candidates[i] << TCandidate{letter, shown[k]};
            }
    }

    // As many captions as possible get a letter of their own: a caption may take a letter
    // from an earlier one when that one can move to another of its letters.
    QHash<QChar, qsizetype> owner;
    QVector<int> chosen(captions.size(), -1);
    std::function<bool(qsizetype, QSet<QChar>&)> assign = [&](qsizetype i, QSet<QChar>& visited) {
        for (const TCandidate& candidate : candidates[i]) {
            if (visited.contains(candidate.Letter)) continue;
            visited.insert(candidate.Letter);
            const auto held = owner.constFind(candidate.Letter);
            if (held == owner.constEnd() || assign(held.value(), visited)) {
                owner.insert(candidate.Letter, i);
                chosen[i] = candidate.Position;
                return true;
            }
        }
        return false;
    };
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QSet<QChar> visited;
        if (!candidates[i].isEmpty()) assign(i, visited);
    }

    QStringList result;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QString marked = captions[i];
        if (chosen[i] >= 0) marked.insert(chosen[i], QLatin1Char('&'));
        result << marked;
    }
    return result;
}

}  // namespace ui
