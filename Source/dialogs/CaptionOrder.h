#pragma once
// The order in which sorted lists of the dialogs show their captions: the user's language
// decides, letter case aside (and only breaks a tie).

#include <QString>

namespace CaptionOrder {

// True when a comes before b.
bool Less(const QString& a, const QString& b);

}  // namespace CaptionOrder
