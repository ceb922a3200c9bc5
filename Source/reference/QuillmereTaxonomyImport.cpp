/*
 * Turns a server taxonomy into a local taxon list. FetchTaxonomies builds one text entry per flora
 * and ImportTaxonomy takes an entry apart again with SplitEntry, so the entry text is the link
 * between them and its form must change in both together. The list record is stored first and on
 * its own; the species request and the taxa follow. Failures up to and including the list record
 * throw, later ones show only as TaxaStored false.
 */
#include "QuillmereTaxonomyImport.h"

#include <stdexcept>

#include "Lettercodes.h"
#include "core/CompanionServer.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HttpResponseModule.h"

namespace quillmere {

QStringList FetchTaxonomies()
{
    TModHttpResponse http;
    QStringList entries;
    for (const auto& row :
         companion::Fetch(http, companion::DataUrl(GeneralFunctions::ServerBaseUrl(), FlorasSql)))
        entries << GeneralFunctions::ZeroPad(row.Text(QStringLiteral("id")).trimmed(), 2) +
                       QStringLiteral(" - ") + row.Text(QStringLiteral("short_name")) +
                       QStringLiteral(" [") + row.Text(QStringLiteral("description")) +
                       QLatin1Char(']');
    return entries;
}

bool SplitEntry(const QString& entry, int& id, QString& name, QString& description)
{
    // The first " - " ends the id, so a short name may contain another: "07 - A - B [x]" gives 7,
    // "A - B" and "x".
    const qsizetype dash = entry.indexOf(QStringLiteral(" - "));
    if (dash < 0) return false;
    bool ok = false;
    id = entry.left(dash).toInt(&ok);
    if (!ok || id <= 0) return false;
    const QString rest = entry.mid(dash + 3);
    const qsizetype bracket = rest.indexOf(QStringLiteral(" ["));
    if (bracket < 0) {
        name = rest;
        description.clear();
    } else {
        name = rest.left(bracket);
        description = rest.mid(bracket + 2);
        if (description.endsWith(QLatin1Char(']'))) description.chop(1);
    }
    return !name.trimmed().isEmpty();
}

TTaxonomyImport ImportTaxonomy(TmodDb& db, const QString& entry)
{
    int qmrID = 0;
    QString name, description;
    if (!SplitEntry(entry, qmrID, name, description))
        throw std::runtime_error(QStringLiteral("Not a taxonomy: '%1'").arg(entry).toStdString());
    TTaxonomyImport result;
    const qint64 list = db.StoreTaxonListRecord(name, description, qmrID);
    if (list <= 0)
        throw std::runtime_error(
            QStringLiteral("Unable to store the taxon list '%1'").arg(name).toStdString());
    result.ListID = static_cast<int>(list);
    try {
        TModHttpResponse http;
        const auto rows = companion::Fetch(
            http, companion::DataUrl(GeneralFunctions::ServerBaseUrl(), SpeciesSql.arg(qmrID)));
        TLettercodes codes;
        // Begun only after the request has succeeded, so a failed request leaves no transaction
        // open.
        db.BeginTransaction();
        for (const auto& row : rows) {
            bool ok = false;
            const int nr = row.Text(QStringLiteral("ks_species_nr")).trimmed().toInt(&ok);
            // A row without a positive species number is passed over and does not fail the import.
            if (!ok || nr <= 0) continue;
            const QString groupText = row.Text(QStringLiteral("group_nr")).trimmed();
            // The text "null" becomes -1, while other text that is not a number gives 0.
            const int group = groupText == QLatin1String("null") ? -1 : groupText.toInt();
            const QString genus = row.Text(QStringLiteral("genus_name"));
            const QString epithet = row.Text(QStringLiteral("species_name"));
            db.StoreTaxonRecord(
                result.ListID, group, nr, nr,
                GeneralFunctions::NormaliseTaxonName(genus + QLatin1Char(' ') + epithet), QString(),
                GeneralFunctions::NormaliseTaxonName(row.Text(QStringLiteral("full_name"))),
                codes.MakeLettercode(genus, epithet), QString(),
                row.Int(QStringLiteral("ks_synonym")) != 0, row.Int(QStringLiteral("qmr_species_nr")),
                false, QString());
        }
        db.CommitTransaction();
        result.TaxaStored = true;
    } catch (const std::exception&) {
        // The taxa go back as a whole; the list stays.
        try {
            // The request can fail before BeginTransaction, hence the test. A failing rollback is
            // swallowed so that the caller still receives ListID.
            if (db.DBMain.InTransaction()) db.RollbackTransaction();
        } catch (const std::exception&) {
        }
    }
    return result;
}

}  // namespace quillmere
