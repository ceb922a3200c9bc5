#pragma once
// Numbers in the program's own format (decimal point, no digit grouping), read and written the
// same whatever the system's locale.

#include <QString>

namespace NumberText {

// False when the trimmed text is no finite number in that format.
bool Read(const QString& text, double& value);
// "%.<decimals>f" with a decimal point.
QString Fixed(double value, int decimals);
// The shortest text that reads back as the value.
QString Plain(double value);

}  // namespace NumberText
