/*
 * Reads a real window's controls through AccessibleTreeReader and checks the resulting tree:
 * roles, names, texts, states, bounds and order. The fixture opens the window and pumps the
 * message loop until it shows, since states and positions are read from live components. Further
 * tests read twice, to see that a control keeps its id while it exists and that a deleted
 * control's id leads nowhere.
 */
#include "accessibility/AccessibleTreeReader.h"

#include "support/MessageLoop.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// A window with one control of each kind the pages use.
struct ControlsWindow : public juce::DocumentWindow
{
    ControlsWindow() : DocumentWindow ("Controls", juce::Colours::black, 0)
    {
        // Sized before it is handed to the window below, which fits itself to the content's size.
        content.setSize (400, 300);
        button = std::make_unique<juce::TextButton> ("Next");
        // The trailing line break is there on purpose: the label's name is expected without it.
        label.setText ("Welcome\n", juce::dontSendNotification);
        editor.setTitle ("Folder");
        editor.setText ("/home/user");
        choice.setTitle ("Language");
        choice.addItem ("English", 1);
        choice.setSelectedId (1, juce::dontSendNotification);

        int y = 0;

        // The order here is also the order from top to bottom, and the first test expects the
        // frame's children in it.
        for (juce::Component* c : { static_cast<juce::Component*> (&label), static_cast<juce::Component*> (&editor),
                                    static_cast<juce::Component*> (&choice), static_cast<juce::Component*> (&bar),
                                    static_cast<juce::Component*> (button.get()) })
        {
            content.addAndMakeVisible (c);
            // y grows before it is used, so the five controls sit at 40, 80, 120, 160 and 200, and
            // the last ends at 230, within the height of 300.
            c->setBounds (10, y += 40, 200, 30);
        }

        setContentNonOwned (&content, true);
        setUsingNativeTitleBar (true);
        setTopLeftPosition (50, 60);
        setVisible (true);
    }

    // The content is a member and not owned by the window, so it is detached while it still
    // exists.
    ~ControlsWindow() override { clearContentComponent(); }

    juce::Component content;
    juce::Label label;
    juce::TextEditor editor;
    juce::ComboBox choice;
    // The bar keeps a reference to this number, so it is declared first and outlives the bar.
    double progress = 0.25;
    juce::ProgressBar bar { progress };
    // Held by pointer so that a test can destroy the button and put another in its place.
    std::unique_ptr<juce::TextButton> button;
};

// Gives the first node of the role, or null; enough here, as the window has one control of each
// role looked up. The pointer leads into the tree, which must outlive it.
const AccessibleNode* findRole (const AccessibleTree& tree, std::uint32_t role)
{
    for (const auto& [id, node] : tree.nodes)
        if (node.role == role)
            return &node;

    return nullptr;
}

class AccessibleTreeReaderTest : public testing::Test
{
protected:
    AccessibleTreeReaderTest()
    {
        testing_support::pumpUntil ([this] { return window.isShowing(); });
    }

    // Declared before the reader, so the window exists when the reader is made and is destroyed
    // after it.
    ControlsWindow window;
    AccessibleTreeReader reader { "test-application" };
};

TEST_F (AccessibleTreeReaderTest, ReadsEachControlWithItsRoleNameAndInterfaces)
{
    const auto tree = reader.read();

    const auto* app = tree.find (AccessibleTree::applicationId);
    ASSERT_NE (app, nullptr);
    EXPECT_EQ (app->role, static_cast<std::uint32_t> (ATSPI_ROLE_APPLICATION));
    EXPECT_EQ (app->name, "test-application");

    const auto* frame = findRole (tree, ATSPI_ROLE_FRAME);
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->name, "Controls");
    EXPECT_EQ (app->children, std::vector<int> { frame->id });
    // Window bounds are measured from the frame's own corner, so the frame itself starts at zero.
    EXPECT_EQ (frame->windowBounds.getPosition(), juce::Point<int>());

    const auto* label = findRole (tree, ATSPI_ROLE_LABEL);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->name, "Welcome") << "the layout's line break is not read";
    EXPECT_TRUE (label->hasText);
    EXPECT_FALSE (label->editable);

    const auto* entry = findRole (tree, ATSPI_ROLE_ENTRY);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->name, "Folder");
    EXPECT_EQ (entry->text, "/home/user");
    EXPECT_TRUE (entry->editable);
    EXPECT_TRUE (entry->hasState (ATSPI_STATE_EDITABLE));

    const auto* combo = findRole (tree, ATSPI_ROLE_COMBO_BOX);
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->name, "Language") << "named by its title, not by its choice";
    EXPECT_EQ (combo->text, "English");
    EXPECT_FALSE (combo->actions.empty());

    const auto* bar = findRole (tree, ATSPI_ROLE_PROGRESS_BAR);
    ASSERT_NE (bar, nullptr);
    EXPECT_TRUE (bar->hasValue);
    EXPECT_DOUBLE_EQ (bar->value, 0.25);
    EXPECT_DOUBLE_EQ (bar->maximum, 1.0);
    EXPECT_EQ (bar->valueText, "25 %");

    const auto* button = findRole (tree, ATSPI_ROLE_PUSH_BUTTON);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->name, "Next");
    EXPECT_EQ (button->actions, std::vector<juce::AccessibilityActionType> { juce::AccessibilityActionType::press });
    EXPECT_TRUE (button->hasState (ATSPI_STATE_ENABLED));
    EXPECT_TRUE (button->hasState (ATSPI_STATE_SHOWING));
    EXPECT_TRUE (button->hasState (ATSPI_STATE_FOCUSABLE));
    EXPECT_EQ (button->parent, frame->id);
    // Compared as a difference, so the result does not depend on where on the screen the window
    // ends up.
    EXPECT_EQ (button->screenBounds.getPosition() - frame->screenBounds.getPosition(), button->windowBounds.getPosition());

    // Reading order is the order Tab takes.
    EXPECT_EQ (frame->children, (std::vector<int> { label->id, entry->id, combo->id, bar->id, button->id }));
}

TEST_F (AccessibleTreeReaderTest, FollowsTheControlsStateAndKeepsTheirIds)
{
    const auto first = reader.read();
    const auto buttonId = findRole (first, ATSPI_ROLE_PUSH_BUTTON)->id;

    window.button->setEnabled (false);
    // The loop is not pumped between this change and the second read, so the read itself has to
    // pick up the new value.
    window.progress = 0.5;
    const auto second = reader.read();

    ASSERT_NE (second.find (buttonId), nullptr);
    EXPECT_FALSE (second.find (buttonId)->hasState (ATSPI_STATE_ENABLED));
    EXPECT_DOUBLE_EQ (findRole (second, ATSPI_ROLE_PROGRESS_BAR)->value, 0.5);
    EXPECT_EQ (findRole (second, ATSPI_ROLE_PROGRESS_BAR)->id, findRole (first, ATSPI_ROLE_PROGRESS_BAR)->id);
}

TEST_F (AccessibleTreeReaderTest, ARemovedControlIsNoLongerFoundAndItsSuccessorIsANewNode)
{
    // The temporary tree lives until the end of this statement, long enough to copy the id out of
    // it.
    const auto buttonId = findRole (reader.read(), ATSPI_ROLE_PUSH_BUTTON)->id;
    ASSERT_NE (reader.handlerFor (buttonId), nullptr);

    // The new button is made before the assignment destroys the old one, so the two never share an
    // address and cannot be confused by it.
    window.button = std::make_unique<juce::TextButton> ("Cancel");
    window.content.addAndMakeVisible (*window.button);
    window.button->setBounds (10, 240, 200, 30);
    // Asked before the tree is read again: the lookup must notice the deletion by itself, not rely
    // on a fresh read.
    EXPECT_EQ (reader.handlerFor (buttonId), nullptr) << "a request for the old button must find nothing";

    const auto tree = reader.read();
    const auto* button = findRole (tree, ATSPI_ROLE_PUSH_BUTTON);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->name, "Cancel");
    EXPECT_EQ (tree.find (buttonId), nullptr);
    EXPECT_EQ (reader.handlerFor (button->id), window.button->getAccessibilityHandler());
}
} // namespace
