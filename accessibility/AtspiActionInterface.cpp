/*
 * Answers questions about a node's actions and starts them, addressing each action by its position
 * in node.actions. DoAction performs nothing itself: it passes a request with the node's id and
 * the action to AtspiObjects::request and replies with the result. The lookup of the index is
 * shared by the calls below GetActions, which must stay first because it takes no arguments.
 */
#include "accessibility/AtspiActionInterface.h"

namespace
{
const char* actionName (juce::AccessibilityActionType action)
{
    switch (action)
    {
        case juce::AccessibilityActionType::press:    return "click";
        case juce::AccessibilityActionType::toggle:   return "toggle";
        case juce::AccessibilityActionType::showMenu: return "show menu";
        case juce::AccessibilityActionType::focus:    return "focus";
    }

    return "";
}
} // namespace

namespace atspi_action
{
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters)
{
    if (method == "GetActions")
    {
        GVariantBuilder builder;
        g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(sss)"));

        for (const auto action : node.actions)
            g_variant_builder_add (&builder, "(sss)", actionName (action), "", "");

        return g_variant_new ("(a(sss))", &builder);
    }

    // Reading child 0 needs a non-empty argument tuple, which the remaining declared methods have,
    // each starting with the index.
    gint32 index = 0;
    g_variant_get_child (parameters, 0, "i", &index);
    const auto valid = index >= 0 && static_cast<std::size_t> (index) < node.actions.size();
    // With two actions, indexes 0 and 1 are valid; for 2 or -1 press is a mere placeholder, since
    // every use below tests valid first and DoAction then replies false without a request.
    const auto action = valid ? node.actions[static_cast<std::size_t> (index)] : juce::AccessibilityActionType::press;

    if (method == "DoAction")
    {
        auto r = AtspiRequest::of (AtspiRequest::Kind::action, node.id);
        r.action = action;
        return g_variant_new ("(b)", valid && objects.request (std::move (r)));
    }

    if (method == "GetName" || method == "GetLocalizedName")
        return g_variant_new ("(s)", valid ? actionName (action) : "");

    if (method == "GetDescription" || method == "GetKeyBinding")
        return g_variant_new ("(s)", "");

    return nullptr;
}

GVariant* property (const AccessibleNode& node, const std::string& name)
{
    if (name == "NActions")
        return g_variant_new_int32 (static_cast<gint32> (node.actions.size()));

    return nullptr;
}
} // namespace atspi_action
