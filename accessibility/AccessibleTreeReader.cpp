#include "accessibility/AccessibleTreeReader.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr std::uint64_t bit (int state)
{
    return std::uint64_t { 1 } << state;
}

// The handler's states that have an AT-SPI state of the same meaning.
using StateQuery = bool (juce::AccessibleState::*)() const noexcept;

constexpr std::pair<StateQuery, int> handlerStates[] {
    { &juce::AccessibleState::isFocusable, ATSPI_STATE_FOCUSABLE },
    { &juce::AccessibleState::isCheckable, ATSPI_STATE_CHECKABLE },
    { &juce::AccessibleState::isChecked, ATSPI_STATE_CHECKED },
    { &juce::AccessibleState::isExpandable, ATSPI_STATE_EXPANDABLE },
    { &juce::AccessibleState::isExpanded, ATSPI_STATE_EXPANDED },
    { &juce::AccessibleState::isCollapsed, ATSPI_STATE_COLLAPSED },
    { &juce::AccessibleState::isSelectable, ATSPI_STATE_SELECTABLE },
    { &juce::AccessibleState::isSelected, ATSPI_STATE_SELECTED },
    { &juce::AccessibleState::isMultiSelectable, ATSPI_STATE_MULTISELECTABLE },
};

std::uint64_t statesOf (const juce::AccessibilityHandler& handler)
{
    const auto& component = handler.getComponent();
    const auto state = handler.getCurrentState();
    std::uint64_t states = 0;

    if (component.isEnabled())
        states |= bit (ATSPI_STATE_ENABLED) | bit (ATSPI_STATE_SENSITIVE);

    if (component.isVisible())
        states |= bit (ATSPI_STATE_VISIBLE);

    if (component.isShowing())
        states |= bit (ATSPI_STATE_SHOWING);

    // The keyboard focus itself: JUCE's own focus record is only kept by the
    // native layers, which Linux lacks.
    if (component.hasKeyboardFocus (false))
        states |= bit (ATSPI_STATE_FOCUSED);

    for (const auto& [isSet, atspiState] : handlerStates)
        if ((state.*isSet)())
            states |= bit (atspiState);

    if (auto* window = dynamic_cast<const juce::TopLevelWindow*> (&component); window != nullptr && window->isActiveWindow())
        states |= bit (ATSPI_STATE_ACTIVE);

    return states;
}

juce::String nameOf (const juce::AccessibilityHandler& handler)
{
    const auto& component = handler.getComponent();

    // A combo box's handler names it after its choice; a title set on it says
    // what is chosen (the choice itself is its text).
    if (handler.getRole() == juce::AccessibilityRole::comboBox && component.getTitle().isNotEmpty())
        return component.getTitle();

    // Labels end their text with a line break that only serves the layout.
    auto title = handler.getTitle().trim();

    if (title.isEmpty() && handler.getRole() == juce::AccessibilityRole::window)
        return component.getName();

    return title;
}
// The components inside a focus container in the order Tab visits them (as
// JUCE's focus traverser orders them), disabled ones included: a screen
// reader still names a button that cannot be pressed yet, as dimmed.
void collectInReadingOrder (juce::Component& container, std::vector<juce::Component*>& found)
{
    std::vector<juce::Component*> here;

    for (auto* c : container.getChildren())
        if (c->isVisible() && c->isAccessible())
            here.push_back (c);

    const auto order = [] (const juce::Component* c)
    {
        const auto explicitOrder = c->getExplicitFocusOrder();
        return std::make_tuple (explicitOrder > 0 ? explicitOrder : std::numeric_limits<int>::max(),
                                c->isAlwaysOnTop() ? 0 : 1, c->getY(), c->getX());
    };

    std::stable_sort (here.begin(), here.end(), [&] (auto* a, auto* b) { return order (a) < order (b); });

    for (auto* c : here)
    {
        found.push_back (c);

        if (! c->isFocusContainer())
            collectInReadingOrder (*c, found);
    }
}

// Containers without a name (a page, a row of controls) and labels without
// text have nothing to say; their controls are read in their place.
bool isWorthReading (const juce::AccessibilityHandler& handler)
{
    const auto role = handler.getRole();

    if (role == juce::AccessibilityRole::label || role == juce::AccessibilityRole::staticText)
        return handler.getTitle().trim().isNotEmpty();

    return role != juce::AccessibilityRole::unspecified || handler.getComponent().isFocusContainer()
           || handler.getTitle().isNotEmpty() || handler.getDescription().isNotEmpty();
}
} // namespace

AccessibleTreeReader::AccessibleTreeReader (juce::String applicationName)
    : name (std::move (applicationName))
{
}

int AccessibleTreeReader::idFor (juce::AccessibilityHandler& handler)
{
    auto& component = handler.getComponent();
    auto& entry = ids[&handler];

    if (entry.id == 0 || entry.component.getComponent() != &component)
        entry = { nextId++, &component, &handler };

    return entry.id;
}

AccessibleTree AccessibleTreeReader::read()
{
    AccessibleTree tree;
    seen.clear();

    auto& application = tree.nodes[AccessibleTree::applicationId];
    application.id = AccessibleTree::applicationId;
    application.role = ATSPI_ROLE_APPLICATION;
    application.name = name;

    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        if (window == nullptr || ! window->isVisible())
            continue;

        if (auto* handler = window->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
        {
            tree.nodes[AccessibleTree::applicationId].children.push_back (idFor (*handler));
            add (*handler, AccessibleTree::applicationId, window->getScreenPosition(), tree);
        }
    }

    // Forget the handlers no window holds any more.
    for (auto it = ids.begin(); it != ids.end();)
        it = seen.count (it->second.id) != 0 ? std::next (it) : ids.erase (it);

    known = std::move (seen);
    seen.clear();
    return tree;
}

void AccessibleTreeReader::add (juce::AccessibilityHandler& handler, int parent, juce::Point<int> windowOrigin, AccessibleTree& tree)
{
    const auto id = idFor (handler);
    auto& component = handler.getComponent();
    seen[id] = { id, &component, &handler };

    AccessibleNode node;
    node.id = id;
    node.parent = parent;
    node.role = atspiRoleFor (handler.getRole());
    node.name = nameOf (handler);
    node.description = handler.getDescription();
    node.help = handler.getHelp();
    node.states = statesOf (handler);
    node.screenBounds = component.getScreenBounds();
    node.windowBounds = node.screenBounds - windowOrigin;

    using Action = juce::AccessibilityActionType;

    for (const auto action : { Action::press, Action::toggle, Action::showMenu })
        if (handler.getActions().contains (action))
            node.actions.push_back (action);

    if (auto* text = handler.getTextInterface())
    {
        node.hasText = true;
        node.editable = ! text->isReadOnly();
        node.text = text->isDisplayingProtectedText() ? juce::String::repeatedString ("*", text->getTotalNumCharacters())
                                                      : text->getText ({ 0, text->getTotalNumCharacters() });
        node.caret = text->getTextInsertionOffset();
        node.selection = text->getSelection();

        if (node.editable)
            node.states |= bit (ATSPI_STATE_EDITABLE) | bit (ATSPI_STATE_SINGLE_LINE);
    }

    if (auto* value = handler.getValueInterface())
    {
        if (const auto range = value->getRange(); range.isValid())
        {
            node.hasValue = true;
            node.value = value->getCurrentValue();
            node.minimum = range.getMinimumValue();
            node.maximum = range.getMaximumValue();
            node.increment = range.getInterval();
            node.valueText = value->getCurrentValueAsString();

            // A progress bar's value is read as the percentage it shows.
            if (handler.getRole() == juce::AccessibilityRole::progressBar && node.maximum > node.minimum && node.value >= node.minimum)
                node.valueText = juce::String (juce::roundToInt (100.0 * (node.value - node.minimum) / (node.maximum - node.minimum))) + " %";
        }
        else if (! node.hasText)
        {
            // A value that is a text (a label's, a combo box's choice) is read
            // as the object's text.
            node.hasText = true;
            node.text = value->getCurrentValueAsString();
        }
    }

    if (component.isFocusContainer() || component.getParentComponent() == nullptr)
    {
        std::vector<juce::Component*> inside;
        collectInReadingOrder (component, inside);

        for (auto* c : inside)
        {
            auto* child = c->getAccessibilityHandler();

            if (child == nullptr || child->isIgnored() || ! isWorthReading (*child))
                continue;

            node.children.push_back (idFor (*child));
            add (*child, id, windowOrigin, tree);
        }
    }

    tree.nodes[id] = std::move (node);
}

juce::AccessibilityHandler* AccessibleTreeReader::handlerFor (int id) const
{
    const auto found = known.find (id);

    if (found == known.end() || found->second.component == nullptr)
        return nullptr;

    auto* handler = found->second.component->getAccessibilityHandler();
    return handler == found->second.handler ? handler : nullptr;
}
