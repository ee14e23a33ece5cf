/*
 * Counts a password's length in code points and checks it against the minimum.
 */
#include "features/auth/domain/password_rule.h"

#include <QChar>

namespace vellomar {

qsizetype passwordCharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair such as "😀" skips its low half and counts once, so "abc😀" gives 4.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

bool isPasswordLongEnough(QStringView text)
{
    return passwordCharacterCount(text) >= kMinPasswordCharacters;
}

} // namespace vellomar
