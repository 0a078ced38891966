/*
 * Checks the two pieces that take in a screen reader's requests without a bus or a window.
 * AtspiTextEdit turns an insertion, deletion or replacement into the resulting text, or into
 * nothing when it refuses. AtspiRequestQueue gathers requests until takeAll empties it, merging
 * those where only the latest counts and refusing more once it is full.
 */
#include "accessibility/AtspiRequestQueue.h"
#include "accessibility/AtspiTextEdit.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct EditCase
{
    const char* what;
    AtspiTextEdit::Kind kind;
    const char* text;
    int start, end;
    // No value means refused, which differs from an edit that succeeds and leaves the text as it
    // was.
    std::optional<juce::String> expected;
};

TEST (AtspiTextEdit, ReadsOffsetsAsGtkEntriesDo)
{
    using Kind = AtspiTextEdit::Kind;
    // Eight characters, so 8 is the end and 9 lies past it. Deleting from 1 to 5 takes out "srv/"
    // and leaves "/abc": the end offset is not included.
    const juce::String current = "/srv/abc";

    const EditCase cases[] = {
        { "insert at the end", Kind::insert, "X", 8, 0, juce::String ("/srv/abcX") },
        { "insert inside", Kind::insert, "X", 1, 0, juce::String ("/Xsrv/abc") },
        { "insert before the start goes at the end", Kind::insert, "X", -1, 0, juce::String ("/srv/abcX") },
        { "insert past the end goes at the end", Kind::insert, "X", 40, 0, juce::String ("/srv/abcX") },
        { "delete a range", Kind::remove, "", 1, 5, juce::String ("/abc") },
        { "delete with a negative end: to the end", Kind::remove, "", 5, -1, juce::String ("/srv/") },
        { "delete past the end: to the end", Kind::remove, "", 5, 99, juce::String ("/srv/") },
        { "delete with a negative start: from the beginning", Kind::remove, "", -3, 5, juce::String ("abc") },
        { "delete nothing", Kind::remove, "", 3, 3, current },
        { "delete with the end before the start is refused", Kind::remove, "", 6, 2, std::nullopt },
        { "delete starting past the end is refused", Kind::remove, "", 9, -1, std::nullopt },
        { "replace everything", Kind::replaceAll, "/tmp", 0, 0, juce::String ("/tmp") },
    };

    for (const auto& c : cases)
    {
        AtspiTextEdit edit;
        edit.kind = c.kind;
        edit.text = c.text;
        edit.start = c.start;
        edit.end = c.end;
        EXPECT_EQ (edit.applyTo (current), c.expected) << c.what;
    }
}

TEST (AtspiRequestQueue, KeepsWhatAFloodOfRequestsLeavesBounded)
{
    using Kind = AtspiRequest::Kind;
    AtspiRequestQueue queue;

    // Only the first request of a batch wakes the message thread.
    EXPECT_EQ (queue.add (AtspiRequest::of (Kind::grabFocus, 2)), AtspiRequestQueue::Added::first);

    // A flood of focus requests for the same control leaves one.
    for (int i = 0; i < 60000; ++i)
        EXPECT_NE (queue.add (AtspiRequest::of (Kind::grabFocus, 2)), AtspiRequestQueue::Added::refused);

    // Two values for one control become one entry, which carries the later value, 0.75.
    auto value = AtspiRequest::of (Kind::setValue, 3);
    value.value = 0.25;
    queue.add (value);
    value.value = 0.75;
    queue.add (value);

    // Presses keep their order up to the limit; beyond it they are refused.
    std::size_t refused = 0;

    // Equal presses are not merged, as each one counts. The focus and value requests already hold
    // two places, so with a limit of 10, say, 8 presses would be kept and 92 refused. A limit
    // above 102 would need more presses here to be reached.
    for (int i = 0; i < 100; ++i)
        refused += queue.add (AtspiRequest::of (Kind::action, 4)) == AtspiRequestQueue::Added::refused ? 1u : 0u;

    const auto taken = queue.takeAll();
    ASSERT_EQ (taken.size(), AtspiRequestQueue::maxWaiting);
    EXPECT_EQ (refused, 100 - (AtspiRequestQueue::maxWaiting - 2));
    EXPECT_EQ (taken[0].kind, Kind::grabFocus);
    EXPECT_EQ (taken[1].kind, Kind::setValue);
    EXPECT_EQ (taken[1].value, 0.75);
    EXPECT_EQ (taken[2].kind, Kind::action);

    // Once taken, the queue starts a new batch.
    EXPECT_TRUE (queue.takeAll().empty());
    EXPECT_EQ (queue.add (AtspiRequest::of (Kind::action, 4)), AtspiRequestQueue::Added::first);
}
} // namespace
