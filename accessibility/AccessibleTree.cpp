/*
 * Looks up nodes in a snapshot of the program's accessible objects and turns the difference
 * between two snapshots into an ordered list of events. The comparison walks the later snapshot: a
 * node present in both is compared field by field, while a new one is announced, treated as
 * gaining its focus, or left to its parent's child event. The translations at the end supply the
 * role numbers nodes carry and the words sent for roles and states. The comparison depends on
 * both, since it picks cases by role number and recognises a focus gain by the state's word.
 * Nothing here keeps state between calls.
 */
#include "accessibility/AccessibleTree.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <array>
#include <utility>

// The pointer leads into the tree's own map, so it is valid only while the tree lives and the node
// is not erased.
const AccessibleNode* AccessibleTree::find (int id) const
{
    const auto found = nodes.find (id);
    return found != nodes.end() ? &found->second : nullptr;
}

// Answers -1 when the id is unknown, when its parent is not in the tree (the application's parent
// is -1, which finds nothing), or when the parent does not list it. With parent children 4, 7, 9,
// id 7 gives 1.
int AccessibleTree::indexInParent (int id) const
{
    const auto* node = find (id);
    const auto* parent = node != nullptr ? find (node->parent) : nullptr;

    if (parent == nullptr)
        return -1;

    const auto position = std::find (parent->children.begin(), parent->children.end(), id);
    return position != parent->children.end() ? static_cast<int> (position - parent->children.begin()) : -1;
}

// Every field counts, including the data fields the event's kind of data does not use; those
// normally hold their defaults on both sides. Numbers are compared exactly, without a tolerance.
bool AccessibleEvent::operator== (const AccessibleEvent& other) const
{
    return source == other.source && kind == other.kind && member == other.member && detail == other.detail
           && detail1 == other.detail1 && detail2 == other.detail2 && data == other.data
           && dataText == other.dataText && dataNumber == other.dataNumber && dataObject == other.dataObject;
}

// The data argument starts as none; one of the with functions below adds it.
AccessibleEvent::AccessibleEvent (int sourceId, std::string eventKind, std::string eventMember, std::string eventDetail,
                                  int firstDetail, int secondDetail)
    : source (sourceId),
      kind (std::move (eventKind)),
      member (std::move (eventMember)),
      detail (std::move (eventDetail)),
      detail1 (firstDetail),
      detail2 (secondDetail)
{
}

// Works on a copy, so the event it is called on stays as it was and the call can be chained onto a
// temporary. In a chain of several such calls the last one decides the kind of data.
AccessibleEvent AccessibleEvent::withText (const juce::String& text) const
{
    auto event = *this;
    event.data = Data::text;
    event.dataText = text;
    return event;
}

AccessibleEvent AccessibleEvent::withNumber (double number) const
{
    auto event = *this;
    event.data = Data::number;
    event.dataNumber = number;
    return event;
}

AccessibleEvent AccessibleEvent::withObject (int object) const
{
    auto event = *this;
    event.data = Data::object;
    event.dataObject = object;
    return event;
}

namespace
{
AccessibleEvent objectEvent (int source, std::string member, std::string detail, int detail1 = 0, int detail2 = 0)
{
    return { source, "Object", std::move (member), std::move (detail), detail1, detail2 };
}

// ATSPI_LIVE_POLITE: an announcement waits for what is being said; the
// constant is newer than the headers of some systems.
constexpr int politeAnnouncement = 1;

// The states a screen reader speaks or follows; the others (bounds-like ones
// such as showing on every page switch) would only add noise.
constexpr std::array<int, 12> announcedStates {
    ATSPI_STATE_FOCUSED, ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_CHECKED,
    ATSPI_STATE_EXPANDED, ATSPI_STATE_COLLAPSED, ATSPI_STATE_SELECTED, ATSPI_STATE_ACTIVE,
    ATSPI_STATE_EDITABLE, ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE, ATSPI_STATE_BUSY
};

// Appends the events for one node found in both states. The order of the blocks is the order of
// sending, apart from focus gains, which describeChanges moves to the end.
void describeNodeChanges (const AccessibleNode& before, const AccessibleNode& after, std::vector<AccessibleEvent>& events)
{
    const auto id = after.id;

    // Children first: a screen reader asks about a new page before it
    // follows the focus into it.
    for (std::size_t i = 0; i < before.children.size(); ++i)
        if (std::find (after.children.begin(), after.children.end(), before.children[i]) == after.children.end())
            events.push_back (objectEvent (id, "ChildrenChanged", "remove", static_cast<int> (i)).withObject (before.children[i]));

    // Removals carry the position in the old list, additions the position in the new one. From
    // children 3, 5 to 5, 7 this gives remove at 0 with object 3, then add at 1 with object 7.
    // Child 5 moved from 1 to 0 but is in both lists, so a mere change of order sends nothing.
    for (std::size_t i = 0; i < after.children.size(); ++i)
        if (std::find (before.children.begin(), before.children.end(), after.children[i]) == before.children.end())
            events.push_back (objectEvent (id, "ChildrenChanged", "add", static_cast<int> (i)).withObject (after.children[i]));

    if (before.name != after.name)
        events.push_back (objectEvent (id, "PropertyChange", "accessible-name").withText (after.name));

    if (before.description != after.description)
        events.push_back (objectEvent (id, "PropertyChange", "accessible-description").withText (after.description));

    // A node that newly has a value reports it even if the number equals the old default of 0.
    // Losing the value, or a change of range alone, sends nothing.
    if (after.hasValue && (! before.hasValue || before.value != after.value))
    {
        events.push_back (objectEvent (id, "PropertyChange", "accessible-value").withNumber (after.value));
    }

    // The text is not compared piece by piece: the whole old text is deleted and the whole new one
    // inserted. From "abc" to "abcd" that is delete at 0 with length 3, then insert at 0 with
    // length 4. An empty side sends no event, so typing into an empty field is an insert only.
    if (after.hasText && before.text != after.text)
    {
        if (before.text.isNotEmpty())
            events.push_back (objectEvent (id, "TextChanged", "delete", 0, before.text.length()).withText (before.text));

        if (after.text.isNotEmpty())
            events.push_back (objectEvent (id, "TextChanged", "insert", 0, after.text.length()).withText (after.text));
    }

    // Sent after the text events, so the new offset refers to text the listener has already been
    // told about.
    if (after.hasText && before.caret != after.caret)
        events.push_back (objectEvent (id, "TextCaretMoved", {}, after.caret));

    for (const auto state : announcedStates)
    {
        const auto was = before.hasState (state), is = after.hasState (state);

        if (was == is)
            continue;

        // The first number is 1 for a state gained and 0 for one lost; describeChanges reads it to
        // tell a focus gain from a loss.
        events.push_back (objectEvent (id, "StateChanged", atspiStateName (state), is ? 1 : 0));

        // A gain is told a second time as an event of the Focus interface; a loss has only the
        // state change.
        if (state == ATSPI_STATE_FOCUSED && is)
            events.push_back ({ id, "Focus", "Focus" });

        // Only these three window-like roles get the extra Window event, and they get it both
        // ways.
        if (state == ATSPI_STATE_ACTIVE && (after.role == ATSPI_ROLE_FRAME || after.role == ATSPI_ROLE_DIALOG
                                            || after.role == ATSPI_ROLE_WINDOW))
            events.push_back ({ id, "Window", is ? "Activate" : "Deactivate" });
    }
}
} // namespace

// Nodes are visited in order of id, as the map keeps them. A node that is only in the earlier tree
// has no event of its own: its parent, if still there, reports the removal. Against an empty
// earlier tree the application node itself yields nothing, as it is neither a panel nor focused or
// active.
std::vector<AccessibleEvent> describeChanges (const AccessibleTree& before, const AccessibleTree& after)
{
    std::vector<AccessibleEvent> events;

    for (const auto& [id, node] : after.nodes)
    {
        if (const auto* old = before.find (id))
        {
            describeNodeChanges (*old, node, events);
        }
        else if (node.role == ATSPI_ROLE_PANEL && node.name.isNotEmpty())
        {
            // A page that shows is said for readers that take announcements
            // (Orca 45 and later); the others say it as the focus enters it.
            const auto said = node.description.isEmpty() ? node.name : node.name + ". " + node.description;
            events.push_back (objectEvent (id, "Announcement", {}, politeAnnouncement).withText (said));
        }
        else if (node.hasState (ATSPI_STATE_FOCUSED) || node.hasState (ATSPI_STATE_ACTIVE))
        {
            // A new control that arrives with the focus (the first control of
            // a new page), or a window that opens active, is announced like
            // one that gains it: a screen reader follows the active window.
            AccessibleNode arriving = node;
            // With just these two bits cleared, the copy differs from the node in nothing else, so
            // only the gains come out. The mask must be 64 bits wide: a 32-bit one would, once
            // inverted and widened, also clear the upper 32 states.
            arriving.states &= ~((std::uint64_t { 1 } << ATSPI_STATE_FOCUSED) | (std::uint64_t { 1 } << ATSPI_STATE_ACTIVE));
            describeNodeChanges (arriving, node, events);
        }
    }

    // A focus gain goes last, once the tree it lies in has been announced.
    std::stable_partition (events.begin(), events.end(), [] (const AccessibleEvent& e)
    {
        // True keeps an event in front. If focus moves from node 9 to node 4, the walk meets 4's
        // gain first; here 9's loss stays in front and 4's gain follows it. The partition must be
        // stable so that all other events, and the two events of one gain, keep their order.
        return ! (e.kind == "Focus" || (e.member == "StateChanged" && e.detail == "focused" && e.detail1 == 1));
    });

    return events;
}

// The choice also steers describeChanges: what becomes a panel is announced when it appears with a
// name, and what becomes a frame, dialog or window sends Activate and Deactivate.
std::uint32_t atspiRoleFor (juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;

    switch (role)
    {
        case R::button:       return ATSPI_ROLE_PUSH_BUTTON;
        case R::toggleButton: return ATSPI_ROLE_CHECK_BOX;
        case R::radioButton:  return ATSPI_ROLE_RADIO_BUTTON;
        case R::comboBox:     return ATSPI_ROLE_COMBO_BOX;
        case R::image:        return ATSPI_ROLE_IMAGE;
        case R::slider:       return ATSPI_ROLE_SLIDER;
        case R::label:        return ATSPI_ROLE_LABEL;
        case R::staticText:   return ATSPI_ROLE_STATIC;
        case R::editableText: return ATSPI_ROLE_ENTRY;
        case R::menuItem:     return ATSPI_ROLE_MENU_ITEM;
        case R::menuBar:      return ATSPI_ROLE_MENU_BAR;
        case R::popupMenu:    return ATSPI_ROLE_POPUP_MENU;
        case R::table:        return ATSPI_ROLE_TABLE;
        case R::tableHeader:  return ATSPI_ROLE_TABLE_COLUMN_HEADER;
        case R::column:       return ATSPI_ROLE_TABLE_COLUMN_HEADER;
        case R::row:          return ATSPI_ROLE_TABLE_ROW;
        case R::cell:         return ATSPI_ROLE_TABLE_CELL;
        case R::hyperlink:    return ATSPI_ROLE_LINK;
        case R::list:         return ATSPI_ROLE_LIST;
        case R::listItem:     return ATSPI_ROLE_LIST_ITEM;
        case R::tree:         return ATSPI_ROLE_TREE;
        case R::treeItem:     return ATSPI_ROLE_TREE_ITEM;
        case R::progressBar:  return ATSPI_ROLE_PROGRESS_BAR;
        case R::group:        return ATSPI_ROLE_PANEL;
        case R::dialogWindow: return ATSPI_ROLE_DIALOG;
        case R::window:       return ATSPI_ROLE_FRAME;
        case R::scrollBar:    return ATSPI_ROLE_SCROLL_BAR;
        case R::tooltip:      return ATSPI_ROLE_TOOL_TIP;
        case R::splashScreen: return ATSPI_ROLE_WINDOW;
        case R::ignored:
        case R::unspecified:  break;
    }

    // Handlers without a specific role share the panel role with groups, so a named one is
    // announced in the same way.
    return ATSPI_ROLE_PANEL;
}

// Names the application role and each role atspiRoleFor can return, panel by way of the fallback.
// A role added there but not here would be called a panel.
const char* atspiRoleName (std::uint32_t role)
{
    switch (role)
    {
        case ATSPI_ROLE_APPLICATION:         return "application";
        case ATSPI_ROLE_PUSH_BUTTON:         return "push button";
        case ATSPI_ROLE_CHECK_BOX:           return "check box";
        case ATSPI_ROLE_RADIO_BUTTON:        return "radio button";
        case ATSPI_ROLE_COMBO_BOX:           return "combo box";
        case ATSPI_ROLE_IMAGE:               return "image";
        case ATSPI_ROLE_SLIDER:              return "slider";
        case ATSPI_ROLE_LABEL:               return "label";
        case ATSPI_ROLE_STATIC:              return "static";
        case ATSPI_ROLE_ENTRY:               return "entry";
        case ATSPI_ROLE_MENU_ITEM:           return "menu item";
        case ATSPI_ROLE_MENU_BAR:            return "menu bar";
        case ATSPI_ROLE_POPUP_MENU:          return "popup menu";
        case ATSPI_ROLE_TABLE:               return "table";
        case ATSPI_ROLE_TABLE_COLUMN_HEADER: return "table column header";
        case ATSPI_ROLE_TABLE_ROW:           return "table row";
        case ATSPI_ROLE_TABLE_CELL:          return "table cell";
        case ATSPI_ROLE_LINK:                return "link";
        case ATSPI_ROLE_LIST:                return "list";
        case ATSPI_ROLE_LIST_ITEM:           return "list item";
        case ATSPI_ROLE_TREE:                return "tree";
        case ATSPI_ROLE_TREE_ITEM:           return "tree item";
        case ATSPI_ROLE_PROGRESS_BAR:        return "progress bar";
        case ATSPI_ROLE_DIALOG:              return "dialog";
        case ATSPI_ROLE_FRAME:               return "frame";
        case ATSPI_ROLE_WINDOW:              return "window";
        case ATSPI_ROLE_SCROLL_BAR:          return "scroll bar";
        case ATSPI_ROLE_TOOL_TIP:            return "tool tip";
        default:                             break;
    }

    return "panel";
}

// Covers exactly the states in announcedStates; one added there needs its word here, or its event
// goes out with an empty detail. The word "focused" is also compared in describeChanges and must
// match it.
const char* atspiStateName (int state)
{
    switch (state)
    {
        case ATSPI_STATE_ACTIVE:         return "active";
        case ATSPI_STATE_BUSY:           return "busy";
        case ATSPI_STATE_CHECKED:        return "checked";
        case ATSPI_STATE_COLLAPSED:      return "collapsed";
        case ATSPI_STATE_EDITABLE:       return "editable";
        case ATSPI_STATE_ENABLED:        return "enabled";
        case ATSPI_STATE_EXPANDED:       return "expanded";
        case ATSPI_STATE_FOCUSED:        return "focused";
        case ATSPI_STATE_SELECTED:       return "selected";
        case ATSPI_STATE_SENSITIVE:      return "sensitive";
        case ATSPI_STATE_SHOWING:        return "showing";
        case ATSPI_STATE_VISIBLE:        return "visible";
        default:                         break;
    }

    return "";
}
