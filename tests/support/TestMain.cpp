#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// A plain program gets JUCE's X error handlers only when it looks like an
// application; without them a real window on a bare X server kills the process.
static juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
