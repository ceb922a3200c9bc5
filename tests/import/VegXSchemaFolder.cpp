/*
 * Runs the external xmllint program to check a file against the root schema, in a folder fixed at
 * compile time, and turns a failed run into text.
 */
#include "VegXSchemaFolder.h"

#include <QDir>
#include <QProcess>

namespace importtest {

QString VegXSchemaFolder()
{
    return QDir::cleanPath(QStringLiteral(RR_VEGX_SCHEMA_DIR));
}

QString VegXSchemaErrors(const QString& file)
{
    const QString schema = VegXSchemaFolder() + QStringLiteral("/veg.xsd");
    if (!QFile::exists(schema)) return QStringLiteral("no schema at ") + schema;
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, file});
    if (!xmllint.waitForFinished(60000)) return QStringLiteral("xmllint did not finish");
    if (xmllint.exitStatus() == QProcess::NormalExit && xmllint.exitCode() == 0) return {};
    const QString said = QString::fromUtf8(xmllint.readAllStandardError()).trimmed();
    // A run that fails without a word still needs text, because an empty result means acceptance.
    return said.isEmpty() ? xmllint.errorString() : said;
}

}  // namespace importtest
