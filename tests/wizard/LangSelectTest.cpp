/*
 * Checks the language selector from its geometry up to its pixels. The layout function is tested
 * alone on a table of sizes, while the other tests build a selector from a model's language list,
 * current entry and globe icon. Data goes one way: the selector shows what it was handed and
 * reports a pick through onLanguageChanged, and the model keeps its current language. Each fixture
 * test has its own model, so a language set in one does not reach the next.
 */
#include "wizard/LangSelect.h"
#include "model/InstallerModel.h"
#include "support/JucePrinters.h"
#include "support/ModelEnvironment.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

TEST (LangSelectLayout, PlacesIconCaptionAndBox)
{
    using RectI = juce::Rectangle<int>;
    using RectF = juce::Rectangle<float>;

    // The caption takes the width right of x = 14 up to 126: width 100 gives 86, width 400 still
    // gives 126. Parts that do not fit shrink to zero instead of going negative: at height 24 the
    // box, normally at 26, lands on 24 with height 0.
    const struct
    {
        int width, height;
        RectF icon;
        RectI caption, box;
    } cases[] = {
        { 140, 51, { 0, 10, 12, 2 }, { 14, -1, 126, 22 }, { 0, 26, 140, 25 } },
        { 400, 51, { 0, 10, 12, 2 }, { 14, -1, 126, 22 }, { 0, 26, 140, 25 } },
        { 100, 51, { 0, 10, 12, 2 }, { 14, -1, 86, 22 }, { 0, 26, 100, 25 } },
        { 13, 51, { 0, 10, 12, 2 }, { 13, -1, 0, 22 }, { 0, 26, 13, 25 } },
        { 5, 51, { 0, 10, 5, 2 }, { 5, -1, 0, 22 }, { 0, 26, 5, 25 } },
        { 140, 24, { 0, 10, 12, 2 }, { 14, -1, 126, 22 }, { 0, 24, 140, 0 } },
        { 140, 15, { 0, 10, 12, 0 }, { 14, -1, 126, 15 }, { 0, 15, 140, 0 } },
        { 0, 0, { 0, 10, 0, 0 }, { 0, -1, 0, 0 }, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        const auto layout = layoutLangSelect (c.width, c.height);
        EXPECT_EQ (layout.icon, c.icon) << c.width << " x " << c.height;
        EXPECT_EQ (layout.caption, c.caption) << c.width << " x " << c.height;
        EXPECT_EQ (layout.languageBox, c.box) << c.width << " x " << c.height;
    }
}

namespace
{
class LangSelectWithModel : public ::testing::Test
{
protected:
    // Must stay above ownModel, whose initialiser reads environment.endpoints; members are built
    // in this order and destroyed in reverse.
    testing_support::ModelEnvironment environment;
    InstallerModel ownModel { loadWizardIcons(), testing_support::testTasks(), environment.endpoints };
    InstallerModel* model = &ownModel;
};
} // namespace

TEST_F (LangSelectWithModel, OffersTheLanguagesAndSelectsTheCurrentOne)
{
    model->setLanguage (model->getLanguages()[2]);
    LangSelect select (model->getLanguages(), model->getCurrentLanguage(), model->getIcons().globe.get());

    ASSERT_EQ (select.languageBox.getNumItems(), 3);
    EXPECT_EQ (select.languageBox.getItemText (0), "English");
    EXPECT_EQ (select.languageBox.getItemText (1), juce::String::fromUTF8 ("日本語"));
    EXPECT_EQ (select.languageBox.getItemText (2), juce::String::fromUTF8 ("简体中文"));
    EXPECT_EQ (select.languageBox.getItemId (1), 2);
    // Ids are the list index plus one, because a ComboBox keeps id 0 for "nothing selected": entry
    // 2 has id 3.
    EXPECT_EQ (select.languageBox.getSelectedId(), 3);
    EXPECT_EQ (select.captionLabel.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (select.iconBounds, juce::Rectangle<float>());
}

TEST_F (LangSelectWithModel, PickingALanguageReportsItsEntry)
{
    LangSelect select (model->getLanguages(), model->getCurrentLanguage(), model->getIcons().globe.get());
    std::vector<const LanguageEntry*> reported;
    select.onLanguageChanged = [&] (const LanguageEntry& entry) { reported.push_back (&entry); };

    // Id 1 is already selected, so picking it first would be no change and report nothing. The
    // synchronous notification runs the callback inside the call, without a message loop.
    select.languageBox.setSelectedId (2, juce::sendNotificationSync);
    select.languageBox.setSelectedId (1, juce::sendNotificationSync);

    // The selector reports the entries of the list it was given; the owner makes them current.
    ASSERT_EQ (reported.size(), 2u);
    EXPECT_EQ (reported[0], &model->getLanguages()[1]);
    EXPECT_EQ (reported[1], &model->getLanguages()[0]);
    EXPECT_EQ (model->getCurrentLanguage(), &model->getLanguages()[0]);
}

// The globe fills the 12-pixel strip across and overflows the 2-pixel-high
// bounds, centred on the caption row 11 pixels below the top.
TEST_F (LangSelectWithModel, DrawsTheGlobeCentredOnTheCaptionRow)
{
    LangSelect select (model->getLanguages(), model->getCurrentLanguage(), model->getIcons().globe.get());
    select.setSize (140, 51);

    // Only the globe is drawn by the selector itself; its children are left out.
    select.captionLabel.setVisible (false);
    select.languageBox.setVisible (false);

    juce::Image image (juce::Image::ARGB, 140, 51, true);
    {
        juce::Graphics g (image);
        select.paintEntireComponent (g, false);
    }

    // Starts empty and is replaced by the first painted pixel, so the origin does not count as
    // drawn.
    juce::Rectangle<int> drawn;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

    // 12 wide, 12 * 512 / 496 = 12.4 high, centred on y = 11.
    EXPECT_EQ (drawn.getX(), 0);
    EXPECT_EQ (drawn.getRight(), 12);
    // The edges fall at 11 - 6.2 = 4.8 and 11 + 6.2 = 17.2, so a faintly covered edge row may or
    // may not count.
    EXPECT_GE (drawn.getY(), 4);
    EXPECT_LE (drawn.getY(), 5);
    EXPECT_GE (drawn.getBottom(), 17);
    EXPECT_LE (drawn.getBottom(), 18);
}
