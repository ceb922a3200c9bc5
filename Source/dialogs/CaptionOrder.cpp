#include "CaptionOrder.h"

#include <QCollator>

namespace CaptionOrder {

bool Less(const QString& a, const QString& b)
{
    // Built once: setting up a collator costs far more than a comparison.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int order = collator.compare(a, b);
    if (order != 0) return order < 0;
    return a < b;
}

}  // namespace CaptionOrder
