/*
 * Checks which accessibility events a change to the user interface gives rise to. Each case starts
 * from the small tree of pageTree, edits a copy of it, and hands both states to describeChanges,
 * whose answer must equal the expected list in content and in order. The cases refer to nodes by
 * the numbers pageTree gives them, so renumbering there means changing them too. A separate test
 * covers the tree's own lookups, which answer -1 or null when there is nothing to find.
 */
#include "accessibility/AccessibleTree.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

// googletest prints both lists with this when a case fails. It stands outside the anonymous
// namespace so that argument-dependent lookup finds it from within googletest.
std::ostream& operator<< (std::ostream& out, const AccessibleEvent& e)
{
    return out << e.kind << ':' << e.member << ':' << e.detail << " on " << e.source << " (" << e.detail1 << ", " << e.detail2
               << ", " << e.dataText << e.dataNumber << '/' << e.dataObject << ')';
}

namespace
{
// States are bit numbers, not masks, and the AT-SPI enumeration runs past 31, so the one being
// shifted must be 64 bits wide. ATSPI_STATE_FOCUSED is 12 and gives 0x1000.
constexpr std::uint64_t bit (int state)
{
    return std::uint64_t { 1 } << state;
}

// The application, a window, and on its page a button and a progress bar.
AccessibleTree pageTree()
{
    AccessibleTree tree;
    auto& app = tree.nodes[0];
    app.role = ATSPI_ROLE_APPLICATION;
    app.children = { 1 };

    auto& window = tree.nodes[1];
    window.id = 1;
    window.parent = 0;
    window.role = ATSPI_ROLE_FRAME;
    window.children = { 2, 3 };

    auto& button = tree.nodes[2];
    button.id = 2;
    button.parent = 1;
    button.role = ATSPI_ROLE_PUSH_BUTTON;
    button.name = "Next";
    // The focus starts here, so a case that moves it must clear this bit as well as set the other
    // node's.
    button.states = bit (ATSPI_STATE_FOCUSABLE) | bit (ATSPI_STATE_FOCUSED);

    auto& bar = tree.nodes[3];
    bar.id = 3;
    bar.parent = 1;
    bar.role = ATSPI_ROLE_PROGRESS_BAR;
    // The value itself keeps its default, so that the progress case can raise it to 0.5 and see a
    // change.
    bar.hasValue = true;
    bar.maximum = 1.0;
    return tree;
}

using Event = AccessibleEvent;

// One row of the table: what becomes the test's name, change edits the copied tree in place, and
// expected must match to the last event; an event too many fails as well.
struct ChangeCase
{
    const char* what;
    std::function<void (AccessibleTree&)> change;
    std::vector<AccessibleEvent> expected;
};

class AccessibleChanges : public testing::TestWithParam<ChangeCase>
{
};

TEST_P (AccessibleChanges, AreTheEventsAScreenReaderNeeds)
{
    // Two full copies, so the edit cannot reach the state it is compared with.
    const auto before = pageTree();
    auto after = before;
    GetParam().change (after);
    EXPECT_EQ (describeChanges (before, after), GetParam().expected);
}

const ChangeCase changeCases[] = {
    { "nothing", [] (AccessibleTree&) {}, {} },

    { "the focus moves from the button to the progress bar",
      [] (AccessibleTree& t)
      {
          // The old holder reports its loss before the new one reports its gain, and the separate
          // Focus event comes last, for the new holder alone.
          t.nodes[2].states &= ~bit (ATSPI_STATE_FOCUSED);
          t.nodes[3].states |= bit (ATSPI_STATE_FOCUSED);
      },
      { Event (2, "Object", "StateChanged", "focused", 0), Event (3, "Object", "StateChanged", "focused", 1), Event (3, "Focus", "Focus") } },

    { "the progress rises", [] (AccessibleTree& t) { t.nodes[3].value = 0.5; },
      { Event (3, "Object", "PropertyChange", "accessible-value").withNumber (0.5) } },

    { "the language changes the button's name", [] (AccessibleTree& t) { t.nodes[2].name = juce::String::fromUTF8 ("次へ"); },
      { Event (2, "Object", "PropertyChange", "accessible-name").withText (juce::String::fromUTF8 ("次へ")) } },

    { "a label's text changes",
      [] (AccessibleTree& t)
      {
          // The node had no text before, so there is only an insertion and no deletion: at offset
          // 0, of the 6 characters of "Cancel". The name stays "Next", so no name change is
          // expected either.
          t.nodes[2].hasText = true;
          t.nodes[2].text = "Cancel";
      },
      { Event (2, "Object", "TextChanged", "insert", 0, 6).withText ("Cancel") } },

    { "the window becomes the active one", [] (AccessibleTree& t) { t.nodes[1].states |= bit (ATSPI_STATE_ACTIVE); },
      { Event (1, "Object", "StateChanged", "active", 1), Event (1, "Window", "Activate") } },

    { "a second window opens active",
      [] (AccessibleTree& t)
      {
          // Node 6 comes second in the list, hence the index 1 in the expected event.
          t.nodes[0].children = { 1, 6 };
          t.nodes[6].id = 6;
          t.nodes[6].parent = 0;
          t.nodes[6].role = ATSPI_ROLE_DIALOG;
          t.nodes[6].states = bit (ATSPI_STATE_ACTIVE);
      },
      // A screen reader speaks only for the window it knows to be active.
      { Event (0, "Object", "ChildrenChanged", "add", 1).withObject (6),
        Event (6, "Object", "StateChanged", "active", 1), Event (6, "Window", "Activate") } },

    { "a new page replaces the old one and brings the focus",
      [] (AccessibleTree& t)
      {
          // The removals carry places in the old list, 0 and 1, not shifted by the one before; the
          // additions carry places in the new list. The erased button held the focus, yet no loss
          // is reported for it, since its node is gone.
          t.nodes.erase (2);
          t.nodes.erase (3);
          t.nodes[1].children = { 4, 5 };
          t.nodes[4].id = 4;
          t.nodes[4].parent = 1;
          t.nodes[4].role = ATSPI_ROLE_LABEL;
          t.nodes[5].id = 5;
          t.nodes[5].parent = 1;
          t.nodes[5].role = ATSPI_ROLE_PUSH_BUTTON;
          t.nodes[5].states = bit (ATSPI_STATE_FOCUSED);
      },
      // The listener hears of the new page before the focus goes into it.
      { Event (1, "Object", "ChildrenChanged", "remove", 0).withObject (2),
        Event (1, "Object", "ChildrenChanged", "remove", 1).withObject (3),
        Event (1, "Object", "ChildrenChanged", "add", 0).withObject (4),
        Event (1, "Object", "ChildrenChanged", "add", 1).withObject (5),
        Event (5, "Object", "StateChanged", "focused", 1), Event (5, "Focus", "Focus") } },

    { "a named page shows with the focus in it",
      [] (AccessibleTree& t)
      {
          t.nodes.erase (2);
          t.nodes.erase (3);
          t.nodes[1].children = { 4 };
          t.nodes[4].id = 4;
          t.nodes[4].parent = 1;
          t.nodes[4].role = ATSPI_ROLE_PANEL;
          t.nodes[4].name = "Downloading";
          t.nodes[4].description = "Downloading the installer to your computer...";
          // The focused button lies inside the new panel. Only the panel is reported as added,
          // being the top of the new branch; node 5 is first mentioned when it takes the focus.
          // The announcement joins the panel's name and description with a full stop and a space.
          t.nodes[4].children = { 5 };
          t.nodes[5].id = 5;
          t.nodes[5].parent = 4;
          t.nodes[5].role = ATSPI_ROLE_PUSH_BUTTON;
          t.nodes[5].states = bit (ATSPI_STATE_FOCUSED);
      },
      // Said once as it shows for readers that take announcements; the others
      // say its name as the focus enters it.
      { Event (1, "Object", "ChildrenChanged", "remove", 0).withObject (2),
        Event (1, "Object", "ChildrenChanged", "remove", 1).withObject (3),
        Event (1, "Object", "ChildrenChanged", "add", 0).withObject (4),
        Event (4, "Object", "Announcement", "", 1).withText ("Downloading. Downloading the installer to your computer..."),
        Event (5, "Object", "StateChanged", "focused", 1), Event (5, "Focus", "Focus") } },

    { "a page without a name is not announced",
      [] (AccessibleTree& t)
      {
          // Nodes 2 and 3 keep their places, so the one addition is at index 2 and nothing is
          // reported for them.
          t.nodes[1].children = { 2, 3, 4 };
          t.nodes[4].id = 4;
          t.nodes[4].parent = 1;
          t.nodes[4].role = ATSPI_ROLE_PANEL;
      },
      { Event (1, "Object", "ChildrenChanged", "add", 2).withObject (4) } },
};

// Test names may hold only letters, digits and underscores and must be unique, so two descriptions
// that differ only in punctuation would clash. "a label's text changes" becomes
// a_label_s_text_changes.
INSTANTIATE_TEST_SUITE_P (Tree, AccessibleChanges, testing::ValuesIn (changeCases),
                          [] (const testing::TestParamInfo<ChangeCase>& param)
                          {
                              std::string name;

                              // The cast is needed because isalnum is undefined for negative
                              // values, which a plain char may have.
                              for (const auto* c = param.param.what; *c != '\0'; ++c)
                                  name += std::isalnum (static_cast<unsigned char> (*c)) != 0 ? *c : '_';

                              return name;
                          });

// The bar is second of the window's children { 2, 3 }, hence 1, and the window is the
// application's first, hence 0. The application has no parent and 42 is no node; both give -1.
TEST (AccessibleTree, KnowsEachNodesPlaceAmongItsSiblings)
{
    const auto tree = pageTree();
    EXPECT_EQ (tree.indexInParent (3), 1);
    EXPECT_EQ (tree.indexInParent (1), 0);
    EXPECT_EQ (tree.indexInParent (AccessibleTree::applicationId), -1);
    EXPECT_EQ (tree.indexInParent (42), -1);
    EXPECT_EQ (tree.find (42), nullptr);
}
} // namespace
