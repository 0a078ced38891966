/*
 * Switches an InstallerModel between languages and checks what JUCE's translation lookups then
 * return. The mappings that setLanguage changes belong to the whole process, and TRANS and
 * juce::translate read them, so the effect is checked there as well as on the model. English has
 * no mappings at all: the keys are the English texts and come back unchanged.
 */
#include "model/InstallerModel.h"
#include "support/JucePrinters.h"
#include "support/ModelEnvironment.h"
#include "support/TestTasks.h"

#include <gtest/gtest.h>

namespace
{
class LanguageSwitch : public ::testing::Test
{
protected:
    // Returns a reference to the model's own entry, not a copy, so that a test can compare its
    // address with getCurrentLanguage().
    const LanguageEntry& language (int itemId) const
    {
        for (const auto& entry : model->getLanguages())
            if (entry.itemId == itemId)
                return entry;

        // An unknown id ends the test with an exception, which GoogleTest reports as a failure.
        throw std::out_of_range ("no such language");
    }

    // Translates a page text as the pages do: the whole key first, then the placeholders.
    juce::String pageText (const char* key) const
    {
        // The product name is a key too, and Japanese changes it to capitals. It goes in after the
        // page text's lookup, because a text already holding the name would match no key.
        const auto product = TRANS (juce::String (model->getProductName()));
        return TRANS (key).replace ("{ProductName}", product).replace ("{AnyProductName}", product);
    }

    static juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Declared before ownModel, which takes its endpoints from it, and therefore destroyed after
    // it.
    testing_support::ModelEnvironment environment;
    InstallerModel ownModel { loadWizardIcons(), testing_support::testTasks(), environment.endpoints };
    InstallerModel* model = &ownModel;
};
} // namespace

TEST_F (LanguageSwitch, StartsInEnglishInTheCLocale)
{
    ASSERT_NE (model, nullptr);
    ASSERT_NE (model->getCurrentLanguage(), nullptr);
    EXPECT_EQ (model->getCurrentLanguage()->itemId, 1);
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ (pageText ("Welcome to {ProductName}"), "Welcome to Kestrune");
}

TEST_F (LanguageSwitch, JapaneseTranslatesTextsAndTheProductName)
{
    model->setLanguage (language (2));

    EXPECT_EQ (model->getCurrentLanguage(), &language (2));
    EXPECT_EQ (TRANS ("Next"), utf8 ("次へ"));
    EXPECT_EQ (juce::translate ("Back"), utf8 ("戻る"));
    EXPECT_EQ (pageText ("Welcome to {ProductName}"), utf8 ("ようこそ KESTRUNE へ"));
    EXPECT_EQ (pageText ("Downloading {AnyProductName} installer to your computer..."),
               utf8 ("KESTRUNEのインストーラーをダウンロードしています..."));
    EXPECT_EQ (TRANS ("The download was cancelled."), utf8 ("ダウンロードはキャンセルされました。"));
}

TEST_F (LanguageSwitch, SimplifiedChineseKeepsTheProductName)
{
    model->setLanguage (language (3));

    EXPECT_EQ (TRANS ("Next"), utf8 ("下一步"));
    EXPECT_EQ (pageText ("Welcome to {ProductName}"), utf8 ("欢迎使用 Kestrune"));
    // pageText leaves {Path} alone, so it is still there to be filled in after translation.
    EXPECT_EQ (pageText ("{ProductName} installer has been downloaded to: {Path}").replace ("{Path}", "/tmp/x.run"),
               utf8 ("Kestrune 已经被下载到: /tmp/x.run"));
    EXPECT_EQ (TRANS ("The download was cancelled."), utf8 ("下载已取消。"));
}

TEST_F (LanguageSwitch, UnknownKeysShowTheirText)
{
    model->setLanguage (language (2));

    // Each of the first four differs from the existing key "Next" only by a blank or by case,
    // which is enough to miss it.
    for (const auto* key : { "Next ", "next", "NEXT", " Next", "Something else" })
        EXPECT_EQ (TRANS (key), key);
}

TEST_F (LanguageSwitch, MakingTheCurrentLanguageCurrentKeepsTheMappings)
{
    model->setLanguage (language (2));
    const auto* mappings = juce::LocalisedStrings::getCurrentMappings();
    // Without this check, two null pointers would compare equal below and prove nothing.
    ASSERT_NE (mappings, nullptr);

    model->setLanguage (language (2));

    // Only the address is compared. The old object is not read, since installing new mappings
    // would have deleted it.
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), mappings);
}

TEST_F (LanguageSwitch, EnglishClearsTheMappings)
{
    // Chinese goes first so that there are mappings for English to clear.
    model->setLanguage (language (3));
    model->setLanguage (language (1));

    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ (TRANS ("Next"), "Next");
    EXPECT_EQ (pageText ("Welcome to {ProductName}"), "Welcome to Kestrune");
}

// The mappings are made from the entry's table at each switch, which leaves the table whole.
TEST_F (LanguageSwitch, ALanguageChosenAgainTranslatesAsTheFirstTime)
{
    model->setLanguage (language (2));
    // The step through English matters: choosing Japanese twice in a row would keep the mappings
    // instead of making them again.
    model->setLanguage (language (1));
    model->setLanguage (language (2));

    EXPECT_EQ (TRANS ("Next"), utf8 ("次へ"));
    EXPECT_EQ (pageText ("Welcome to {ProductName}"), utf8 ("ようこそ KESTRUNE へ"));
}
