/*
 * Answers method calls and property reads about one node as GVariants, using the node and the tree
 * it came from. Methods return their results wrapped in a tuple, as a D-Bus reply needs, while
 * properties return the bare value. A name that neither knows gives nullptr, which leaves the
 * refusal to the caller.
 */
#include "accessibility/AtspiAccessibleInterface.h"

namespace
{
// The 64 state bits travel as two 32-bit words, the lower first: state 3 sets bit 3 of the first
// word, state 35 sets bit 3 of the second.
GVariant* states (const AccessibleNode& node)
{
    GVariantBuilder builder;
    g_variant_builder_init (&builder, G_VARIANT_TYPE ("au"));
    g_variant_builder_add (&builder, "u", static_cast<guint32> (node.states & 0xffffffffu));
    g_variant_builder_add (&builder, "u", static_cast<guint32> (node.states >> 32));
    return g_variant_builder_end (&builder);
}
} // namespace

namespace atspi_accessible
{
// Only GetChildAtIndex reads the parameters, and it needs them to be a tuple of one 32-bit
// integer.
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters)
{
    if (method == "GetChildAtIndex")
    {
        gint32 index = 0;
        g_variant_get (parameters, "(i)", &index);
        const auto valid = index >= 0 && static_cast<std::size_t> (index) < node.children.size();
        // With three children, 0 to 2 are valid; any other index is answered with the reference
        // for id -1, not with an error.
        return g_variant_new ("(@(so))", objects.reference (valid ? node.children[static_cast<std::size_t> (index)] : -1));
    }

    if (method == "GetChildren")
    {
        GVariantBuilder builder;
        g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(so)"));

        for (const auto child : node.children)
            g_variant_builder_add_value (&builder, objects.reference (child));

        // Passing the builder here ends it and takes its contents, so it needs no separate end or
        // clear.
        return g_variant_new ("(a(so))", &builder);
    }

    if (method == "GetIndexInParent")
        return g_variant_new ("(i)", objects.tree.indexInParent (node.id));

    // The element type is spelled out because an empty array has no element to take it from.
    if (method == "GetRelationSet")
        return g_variant_new ("(@a(ua(so)))", g_variant_new_array (G_VARIANT_TYPE ("(ua(so))"), nullptr, 0));

    if (method == "GetRole")
        return g_variant_new ("(u)", node.role);

    // Both methods give the same untranslated name.
    if (method == "GetRoleName" || method == "GetLocalizedRoleName")
        return g_variant_new ("(s)", atspiRoleName (node.role));

    if (method == "GetState")
        return g_variant_new ("(@au)", states (node));

    if (method == "GetAttributes")
    {
        GVariantBuilder builder;
        g_variant_builder_init (&builder, G_VARIANT_TYPE ("a{ss}"));
        g_variant_builder_add (&builder, "{ss}", "toolkit", "JUCE");
        return g_variant_new ("(a{ss})", &builder);
    }

    if (method == "GetApplication")
        return g_variant_new ("(@(so))", objects.reference (AccessibleTree::applicationId));

    if (method == "GetInterfaces")
    {
        GVariantBuilder builder;
        g_variant_builder_init (&builder, G_VARIANT_TYPE ("as"));

        for (const auto* interfaceName : objects.interfacesOf (node))
            g_variant_builder_add (&builder, "s", interfaceName);

        return g_variant_new ("(as)", &builder);
    }

    return nullptr;
}

// GLib copies each string, so the text need only outlive the call that makes the variant; that
// also holds for the temporary behind Locale.
GVariant* property (const AtspiObjects& objects, const AccessibleNode& node, const std::string& name)
{
    if (name == "Name")         return g_variant_new_string (node.name.toRawUTF8());
    if (name == "Description")  return g_variant_new_string (node.description.toRawUTF8());
    if (name == "HelpText")     return g_variant_new_string (node.help.toRawUTF8());
    if (name == "Parent")       return objects.parentReference (node);
    if (name == "ChildCount")   return g_variant_new_int32 (static_cast<gint32> (node.children.size()));
    if (name == "Locale")       return g_variant_new_string (juce::SystemStats::getUserLanguage().toRawUTF8());
    if (name == "AccessibleId") return g_variant_new_string ("");
    return nullptr;
}
} // namespace atspi_accessible
