#include "wizard/PageText.h"

#include <exception>

juce::String translateWithProduct (const juce::String& key, const std::string& productName)
{
    const auto product = juce::translate (juce::String::fromUTF8 (productName.c_str()));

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

juce::String errorDetailsLine (const std::exception_ptr& error)
{
    return TRANS ("Error details: {ErrorMessage}").replace ("{ErrorMessage}", errorMessageOf (error));
}
