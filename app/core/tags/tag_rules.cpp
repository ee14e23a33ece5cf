/*
 * Applies the tag rules. cleanTag trims and collapses white space, and normalizeTags and canAddTag
 * build on it to check length, count and duplicates that differ only in case.
 */
#include "core/tags/tag_rules.h"

#include <QSet>

namespace vellomar {

namespace {

// The characters of ECMAScript's \s: the white space and line terminators of
// the language, every Unicode space separator, and the byte order mark.
bool isTagSpace(char16_t c)
{
    switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case u'\u00a0': case u'\u1680': case u'\u2028': case u'\u2029': case u'\u202f':
    case u'\u205f': case u'\u3000': case u'\ufeff':
        return true;
    default:
        // The space separators U+2000 through U+200A, checked in one range test.
        return c >= u'\u2000' && c <= u'\u200a';
    }
}

} // namespace

QString cleanTag(const QString& tag)
{
    QString out;
    out.reserve(tag.size());
    bool pendingBlank = false;
    for (const QChar ch : tag) {
        if (isTagSpace(ch.unicode())) {
            // A blank is owed only after some text, so leading white space is dropped and a
            // trailing run is never written: "  a \t b  " gives "a b".
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += QLatin1Char(' ');
        pendingBlank = false;
        out += ch;
    }
    return out;
}

std::vector<QString> normalizeTags(const std::vector<QString>& tags)
{
    std::vector<QString> result;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        const QString cleaned = cleanTag(tag);
        if (cleaned.isEmpty())
            continue;
        // Length is checked after cleaning, so padding around a 40-character tag does not count.
        if (cleaned.size() > kMaxTagLength)
            throw TagValidationError(QStringLiteral("Tag \"%1\" exceeds %2 characters").arg(cleaned, QString::number(kMaxTagLength)));
        const QString key = cleaned.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.push_back(cleaned);
    }
    // The count is checked after duplicates are dropped: 25 tags with 6 case-only repeats leave 19
    // and pass.
    if (result.size() > static_cast<std::size_t>(kMaxTagCount)) {
        throw TagValidationError(
            QStringLiteral("Too many tags (%1); max is %2")
                .arg(QString::number(result.size()), QString::number(kMaxTagCount)));
    }
    return result;
}

bool canAddTag(const std::vector<QString>& tags, const QString& candidate)
{
    const QString cleaned = cleanTag(candidate);
    if (cleaned.isEmpty() || cleaned.size() > kMaxTagLength || tags.size() >= static_cast<std::size_t>(kMaxTagCount))
        return false;
    const QString key = cleaned.toLower();
    // Present tags are lower-cased but not cleaned before comparing.
    for (const QString& tag : tags) {
        if (tag.toLower() == key)
            return false;
    }
    return true;
}

} // namespace vellomar
