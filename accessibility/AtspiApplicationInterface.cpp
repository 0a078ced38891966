/*
 * Describes the application as a whole, so no node is passed in. The Id is the one value kept
 * here: set stores it in AtspiObjects::idOnRegistry and property reads it back.
 */
#include "accessibility/AtspiApplicationInterface.h"

namespace atspi_application
{
GVariant* call (const std::string& method)
{
    if (method == "GetLocale")
        return g_variant_new ("(s)", juce::SystemStats::getUserLanguage().toRawUTF8());

    if (method == "GetApplicationBusAddress")
        return g_variant_new ("(s)", "");

    return nullptr;
}

GVariant* property (const AtspiObjects& objects, const std::string& name)
{
    if (name == "ToolkitName")  return g_variant_new_string ("JUCE");
    if (name == "Version")      return g_variant_new_string (juce::SystemStats::getJUCEVersion().toRawUTF8());
    if (name == "AtspiVersion") return g_variant_new_string ("2.1");
    if (name == "Id")           return g_variant_new_int32 (objects.idOnRegistry);
    return nullptr;
}

bool set (AtspiObjects& objects, const std::string& name, GVariant* value)
{
    if (name != "Id")
        return false;

    // g_variant_get_int32 needs a value of type i, which is how the Id is declared in the
    // introspection data.
    objects.idOnRegistry = g_variant_get_int32 (value);
    return true;
}
} // namespace atspi_application
