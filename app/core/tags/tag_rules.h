#pragma once

// The rules for a stage's tags: trimmed, inner white space collapsed to one
// blank, empty tags dropped, at most 40 characters (UTF-16 code units) per
// tag and 20 tags per stage, and tags that differ only in letter case count
// as one (the first stays). White space is the set of an ECMAScript regular
// expression's \s, which differs from QChar::isSpace (U+FEFF is in it,
// U+0085 is not).

#include <QString>

#include <stdexcept>
#include <vector>

namespace vellomar {

inline constexpr int kMaxTagLength = 40;
inline constexpr int kMaxTagCount = 20;

class TagValidationError : public std::runtime_error {
public:
    explicit TagValidationError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// `tag` trimmed with its inner runs of white space replaced by one blank.
QString cleanTag(const QString& tag);

// The cleaned list: each tag cleaned, empty ones dropped, later case-only
// duplicates dropped. Throws TagValidationError at the first tag longer than
// 40 characters ("Tag "<tag>" exceeds 40 characters"), and, once all are
// cleaned, when more than 20 remain ("Too many tags (<n>); max is 20").
std::vector<QString> normalizeTags(const std::vector<QString>& tags);

// Whether `candidate`, once cleaned, may be added to `tags`: not empty, at
// most 40 characters, fewer than 20 tags present, and no present tag equal
// to it but for letter case (present tags compared as they are). Never
// throws.
bool canAddTag(const std::vector<QString>& tags, const QString& candidate);

} // namespace vellomar
