#pragma once
// Where the test program finds the VegX 2.0.6 schema files, and xmllint's verdict on a file.

#include <QString>

namespace importtest {

// The folder of the seven VegX 2.0.6 schema files (veg.xsd is the root schema).
QString VegXSchemaFolder();

// Empty when xmllint accepts the file against veg.xsd; else what it said.
QString VegXSchemaErrors(const QString& file);

}  // namespace importtest
