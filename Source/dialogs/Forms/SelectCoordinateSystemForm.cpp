/*
 * Reads the EPSG systems from PJ's database into a list sorted by code, searches it by code or
 * name, and lets the user choose from the matches. The list is built on first use and shared by
 * all lookups; CoordinateSystemName relies on its order for a binary search. In the dialog each
 * change of the search text refills FShown and the visible list together, so that a row number is
 * also an index into FShown. A line edit linked to the chooser keeps the chosen code in properties
 * beside the name it shows, and CoordinateSystemOf reads it back.
 */
#include "SelectCoordinateSystemForm.h"

#include <proj.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace dialogs {

namespace {

std::vector<TCoordinateSystemEntry> ReadCatalogue()
{
    std::vector<TCoordinateSystemEntry> entries;
    PJ_CONTEXT* context = proj_context_create();
    // Without a context, as without a list further down, the catalogue is simply empty; no error
    // is reported.
    if (!context) return entries;
    int count = 0;
    PROJ_CRS_INFO** list =
        proj_get_crs_info_list_from_database(context, "EPSG", nullptr, &count);
    for (int i = 0; list && i < count; ++i) {
        const PROJ_CRS_INFO* info = list[i];
        if (!info || info->deprecated || !info->code || !info->name) continue;
        bool ok = false;
        // PROJ gives codes as text; an entry whose code is not a positive whole number is left
        // out.
        const int code = QString::fromUtf8(info->code).toInt(&ok);
        if (!ok || code <= 0) continue;
        entries.push_back({code, QString::fromUtf8(info->name)});
    }
    // The names were copied into QStrings above, so the list can go now; the entries hold no
    // pointers into it.
    if (list) proj_crs_info_list_destroy(list);
    proj_context_destroy(context);
    // The binary search in CoordinateSystemName needs this order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.Code < b.Code; });
    return entries;
}

QString ItemText(const TCoordinateSystemEntry& entry)
{
    return QStringLiteral("%1 (EPSG:%2)").arg(entry.Name).arg(entry.Code);
}

}  // namespace

const std::vector<TCoordinateSystemEntry>& EpsgCoordinateSystems()
{
    // Initialised once, on the first call, even when several threads arrive together. The
    // reference stays valid until the program ends, and an empty result is kept too, without
    // another try.
    static const std::vector<TCoordinateSystemEntry> catalogue = ReadCatalogue();
    return catalogue;
}

QString CoordinateSystemName(int code)
{
    const auto& all = EpsgCoordinateSystems();
    // Finds the first entry whose code is not below the wanted one, which can be a different
    // system: with 4324 and 4326 as neighbours, 4325 lands on 4326. The code is therefore compared
    // again before the name is returned.
    const auto it = std::lower_bound(all.begin(), all.end(), code,
                                     [](const auto& entry, int c) { return entry.Code < c; });
    return it != all.end() && it->Code == code ? it->Name : QString();
}

std::vector<TCoordinateSystemEntry> FindCoordinateSystems(const QString& text)
{
    const QString search = text.trimmed();
    std::vector<TCoordinateSystemEntry> found;
    bool number = false;
    // Only the flag matters; the comparison below works on the digits as text, so "43" finds 4326
    // but not 2143.
    search.toInt(&number);
    const QStringList words = search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const auto& entry : EpsgCoordinateSystems()) {
        // Stays true when there are no words, which is how an empty search returns the whole
        // catalogue in code order.
        bool match = true;
        if (number)
            match = QString::number(entry.Code).startsWith(search);
        else
            for (const QString& word : words)
                if (!entry.Name.contains(word, Qt::CaseInsensitive)) {
                    match = false;
                    break;
                }
        if (match) found.push_back(entry);
    }
    // An exact code comes first; of names, the closest (shortest) match.
    if (number)
        std::stable_partition(found.begin(), found.end(), [&](const auto& entry) {
            return QString::number(entry.Code) == search;
        });
    else if (!words.isEmpty())
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            // The sort is stable, so names of equal length stay in code order.
            return a.Name.size() < b.Name.size();
        });
    return found;
}

TformSelectCoordinateSystem::TformSelectCoordinateSystem(const QString& caption, int initialCode,
                                                         QWidget* parent)
    : QDialog(parent)
{
    setObjectName(FormName);
    setWindowTitle(caption);
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Search (name or EPSG code)"), this));
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setClearButtonEnabled(true);
    search->addWidget(edtSearch, 1);
    layout->addLayout(search);
    lstSystems = new QListWidget(this);
    lstSystems->setObjectName(QStringLiteral("lstSystems"));
    layout->addWidget(lstSystems, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(edtSearch, &QLineEdit::textChanged, this, [this](const QString& text) { Fill(text); });
    connect(lstSystems, &QListWidget::currentRowChanged, this,
            [this](int row) { btnOK->setEnabled(row >= 0); });
    connect(lstSystems, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Selected()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Fills the list with the whole catalogue, so the initial code can be found in FShown and its
    // index used as the row.
    Fill(QString());
    const QString initial = CoordinateSystemName(initialCode);
    if (!initial.isEmpty()) {
        const auto it = std::find_if(FShown.begin(), FShown.end(),
                                     [&](const auto& entry) { return entry.Code == initialCode; });
        if (it != FShown.end()) lstSystems->setCurrentRow(int(it - FShown.begin()));
    }
    btnOK->setEnabled(lstSystems->currentRow() >= 0);
    edtSearch->setFocus();
}

void TformSelectCoordinateSystem::Fill(const QString& text)
{
    // Replaced before the list is touched, because clearing and filling the list can send row
    // changes while this method is still running.
    FShown = FindCoordinateSystems(text);
    lstSystems->clear();
    for (const auto& entry : FShown) lstSystems->addItem(ItemText(entry));
    if (!FShown.empty()) lstSystems->setCurrentRow(0);
    // Set directly as well: a list that had no current row sends no change when it is cleared.
    btnOK->setEnabled(!FShown.empty());
}

std::optional<TCoordinateSystemEntry> TformSelectCoordinateSystem::Selected() const
{
    const int row = lstSystems->currentRow();
    // The row is -1 while nothing is selected, for example after a search without matches.
    if (row < 0 || row >= int(FShown.size())) return std::nullopt;
    return FShown[size_t(row)];
}

std::optional<TCoordinateSystemEntry> SelectCoordinateSystem(const QString& caption,
                                                             int initialCode)
{
    TformSelectCoordinateSystem form(caption, initialCode, QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    // Returns a copy, as the form and its FShown are gone once this function ends.
    return form.Selected();
}

void AddCoordinateSystemSearch(QLineEdit* box, const QString& caption)
{
    QAction* search = box->addAction(box->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                     QLineEdit::TrailingPosition);
    search->setObjectName(QStringLiteral("actSearchCoordinateSystem"));
    search->setToolTip(QStringLiteral("Search coordinate system"));
    // With the box as context the connection ends when the box is destroyed. The caption is
    // captured by value because the caller's string may no longer exist when the button is
    // pressed.
    QObject::connect(search, &QAction::triggered, box, [box, caption] {
        const int current = CoordinateSystemOf(box);
        // A box that names no system opens the chooser on code 4326. Cancelling leaves the box as
        // it was.
        if (const auto system = SelectCoordinateSystem(caption, current > 0 ? current : 4326))
            ShowCoordinateSystem(box, system->Code);
    });
}

void ShowCoordinateSystem(QLineEdit* box, int code)
{
    const QString name = CoordinateSystemName(code);
    // Both properties are set before the text, so that a handler of the text change that calls
    // CoordinateSystemOf already gets the new code.
    box->setProperty("EpsgCode", code);
    box->setProperty("EpsgName", name);
    // A code without a name is shown as its number, which CoordinateSystemOf reads back as typed
    // digits.
    box->setText(name.isEmpty() ? QString::number(code) : name);
}

int CoordinateSystemOf(const QLineEdit* box)
{
    const QString text = box->text().trimmed();
    const QString name = box->property("EpsgName").toString();
    // The stored code counts only while the box still shows its name; once the user edits the
    // text, only a number is accepted. "4326" gives 4326, while "-5" and "abc" give 0.
    if (!name.isEmpty() && text == name) return box->property("EpsgCode").toInt();
    bool ok = false;
    const int code = text.toInt(&ok);
    return ok && code > 0 ? code : 0;
}

}  // namespace dialogs
