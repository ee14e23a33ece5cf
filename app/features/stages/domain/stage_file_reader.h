#pragma once

// The one reader of a stage file's JSON text that builds no document: one
// pass with nlohmann's event parser (under the nesting limit of
// core/json/json_parse.h) that keeps the few top-level keys the stage list
// and the synchronisation need, sums the round count and skips everything
// else. StageSummary::fromJsonBytes and the local repository's bookkeeping
// read both go through it.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellomar {

struct StageFileFacts {
    // One top-level value of a key that should hold a text. A repeated key
    // counts as its last occurrence, as in a parsed object.
    struct Text {
        enum State { absent, null, present, wrongType } state = absent;
        // Set when `state` is `present`.
        std::string text;

        // The text, or none when absent or null (or of the wrong type).
        std::optional<QString> value() const;
    };

    // A top-level list as found.
    enum class ListState {
        absent, // missing or null
        value,
        // Not an array, or an element of the wrong type (for "objects": a
        // prop or face that is not an object, or a count that is not a whole
        // number in the 64-bit range).
        wrongType,
    };

    // Why the text is no JSON object at all: "not valid JSON", "not a JSON
    // object" or "nested deeper than <n> levels"; empty when it is one. The
    // other fields mean nothing when it is set.
    QString error;

    Text sport, name, authorName, matchName, createdAt, updatedAt, remoteId, syncedAt;
    // The synchronisation's own bookkeeping (see StageScene).
    Text syncedUpdatedAt, ownerUserId, tooLargeUpdatedAt;

    // Why the times, the server id and the bookkeeping cannot be taken as
    // they stand: `error`, or the first of them that is not a text; empty
    // when they can.
    QString bookkeepingError() const;

    ListState tagsState = ListState::absent;
    // The texts of "tags" when `tagsState` is `value`.
    std::vector<QString> tags;

    ListState objectsState = ListState::absent;
    // The scored hit count of "objects" when `objectsState` is `value`: the
    // paper faces' hits of each prop, or the prop's own hits when it has no
    // faces; an absent or null count, or one below zero, gives 0, and the
    // sum saturates as the document's does.
    std::int64_t roundCount = 0;
};

// How much of a stage file a read needs.
enum class StageFileScope {
    // The top-level texts only; "tags" and "objects" are skipped unread, so
    // their states stay absent.
    texts,
    // The texts, the tags and the round count.
    all,
};

// Reads `text` in one pass. Never throws for any text (only when memory runs
// out).
StageFileFacts readStageFileFacts(const QByteArray& text, StageFileScope scope = StageFileScope::all);

} // namespace vellomar
