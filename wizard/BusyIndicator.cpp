/*
 * Turns a borrowed icon an eighth of a circle on each timer tick, so a full turn takes about 0.8
 * seconds, and hides the component when it stops.
 */
#include "wizard/BusyIndicator.h"

#include <cmath>

namespace
{
constexpr int frameIntervalMs = 100;
// The spinner has eight spokes: stepping by one spoke reads as turning.
constexpr float stepRadians = juce::MathConstants<float>::twoPi / 8.0f;
} // namespace

BusyIndicator::BusyIndicator (const juce::Drawable* iconToUse) : icon (iconToUse)
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

BusyIndicator::~BusyIndicator() = default;

void BusyIndicator::setSpinning (bool shouldSpin)
{
    // The running timer is the only on/off state, so a repeated call neither restarts the tick nor
    // touches visibility.
    if (shouldSpin == isTimerRunning())
        return;

    if (shouldSpin)
        startTimer (frameIntervalMs);
    else
        stopTimer();

    setVisible (shouldSpin);
}

void BusyIndicator::paint (juce::Graphics& g)
{
    if (icon == nullptr)
        return;

    const auto bounds = getLocalBounds().toFloat();
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit (icon->getDrawableBounds(), bounds);
    // The turn is applied after the fit, about the component's centre, so the icon spins in place.
    icon->draw (g, 1.0f, fit.rotated (angle, bounds.getCentreX(), bounds.getCentreY()));
}

void BusyIndicator::timerCallback()
{
    angle = std::fmod (angle + stepRadians, juce::MathConstants<float>::twoPi);
    repaint();
}
