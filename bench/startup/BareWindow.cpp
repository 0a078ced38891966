// The peer of the start-up benchmark: a plain JUCE window of the program's
// size that shows one label where the program shows its Welcome title, with
// JUCE's own default font and nothing else.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class Content : public juce::Component
{
public:
    Content()
    {
        label.setText ("Welcome to Kestrune", juce::dontSendNotification);
        label.setFont (juce::Font (32.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (0xff4e4e4e));
        addAndMakeVisible (label);
        setSize (640, 480);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xfff5f5f5)); }
    void resized() override { label.setBounds (24, 92, 592, 48); }

private:
    juce::Label label;
};

class Window : public juce::DocumentWindow
{
public:
    Window() : juce::DocumentWindow ("bare-window", juce::Colour (0xfff5f5f5), allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new Content(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "bare-window"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    void initialise (const juce::String&) override { window = std::make_unique<Window>(); }
    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)
