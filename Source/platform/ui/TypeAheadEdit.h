#pragma once
// A one-line editor that offers, while the user types, the names that begin with (or contain)
// the text typed so far, from a provider the owner gives (for example the taxa of the current
// taxon list). Choosing a name keeps its id.

#include <QLineEdit>
#include <functional>

class QCompleter;
class QStandardItemModel;

namespace ui {

class TypeAheadEdit : public QLineEdit {
    Q_OBJECT

public:
    struct Item {
        qint64 ID = 0;
        QString Name;
    };
    // The names matching the typed text, at most the limit.
    using Provider = std::function<QList<Item>(const QString& typed, int limit)>;

    // Decides whether the text typed so far starts a search; it may shorten the text (a key
    // typed only to start the search), and the edit then shows the shortened text. Without a
    // rule every edit searches.
    using SearchRule = std::function<bool(QString& text)>;

    explicit TypeAheadEdit(Provider provider, QWidget* parent = nullptr);

    // Between searches the names of the last search stay offered, narrowed by the text.
    void SetSearchRule(SearchRule rule) { FRule = std::move(rule); }

    static constexpr int MaxItems = 50;
    // -1 until a name of the list was chosen (or typed exactly).
    qint64 ChosenID() const { return FChosenID; }
    // The names offered for the current text.
    QStringList Offered() const;

signals:
    void chosen(qint64 id, const QString& name);

private:
    void Refill(const QString& typed);

    Provider FProvider;
    SearchRule FRule;
    QCompleter* FCompleter;
    QStandardItemModel* FItems;
    qint64 FChosenID = -1;
};

}  // namespace ui
