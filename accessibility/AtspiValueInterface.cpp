/*
 * Reads a node's number, limits and text from the served tree, and turns a write into a setValue
 * request. A write leaves the node untouched, so CurrentValue keeps its old number until a new
 * tree is served.
 */
#include "accessibility/AtspiValueInterface.h"

namespace atspi_value
{
GVariant* property (const AccessibleNode& node, const std::string& name)
{
    if (name == "MinimumValue")     return g_variant_new_double (node.minimum);
    if (name == "MaximumValue")     return g_variant_new_double (node.maximum);
    if (name == "MinimumIncrement") return g_variant_new_double (node.increment);
    if (name == "CurrentValue")     return g_variant_new_double (node.value);
    if (name == "Text")             return g_variant_new_string (node.valueText.toRawUTF8());
    return nullptr;
}

bool set (const AtspiObjects& objects, int node, const std::string& name, GVariant* value)
{
    if (name != "CurrentValue")
        return false;

    auto r = AtspiRequest::of (AtspiRequest::Kind::setValue, node);
    // The variant must hold a double, as g_variant_get_double accepts no other type.
    r.value = g_variant_get_double (value);
    return objects.request (std::move (r));
}
} // namespace atspi_value
