#include "wizard/PageText.h"

#include "model/InstallerModel.h"

#include <exception>

juce::String translateWithProduct (const juce::String& key)
{
    const auto product = juce::translate (juce::String (InstallerModel::getInstance()->productName));

    return juce::translate (key)
        .replace ("{ProductName}", product)
        .replace ("{AnyProductName}", product);
}

juce::String errorMessageOf (const std::exception_ptr& error)
{
    if (error == nullptr)
        return {};

    try
    {
        std::rethrow_exception (error);
    }
    catch (const std::exception& e)
    {
        return juce::String::fromUTF8 (e.what());
    }
    catch (...)
    {
        return {};
    }
}
