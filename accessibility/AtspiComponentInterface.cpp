/*
 * Turns a node's bounds into replies about position, size and hit testing, and passes focus
 * requests on. Extents, position and hit tests go through AtspiObjects::boundsIn, so a client's
 * point is compared with a rectangle in the coordinate type it asked for. Calls that would move,
 * resize or scroll are answered with false.
 */
#include "accessibility/AtspiComponentInterface.h"

#include <atspi/atspi-constants.h>

namespace atspi_component
{
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters)
{
    if (method == "GetExtents")
    {
        guint32 coordinates = 0;
        g_variant_get (parameters, "(u)", &coordinates);
        const auto b = AtspiObjects::boundsIn (node, coordinates);
        // The rectangle is one struct inside the reply tuple, hence the double parentheses;
        // GetPosition sends two separate integers instead.
        return g_variant_new ("((iiii))", b.getX(), b.getY(), b.getWidth(), b.getHeight());
    }

    if (method == "GetPosition")
    {
        guint32 coordinates = 0;
        g_variant_get (parameters, "(u)", &coordinates);
        const auto b = AtspiObjects::boundsIn (node, coordinates);
        return g_variant_new ("(ii)", b.getX(), b.getY());
    }

    if (method == "GetSize")
        return g_variant_new ("(ii)", node.screenBounds.getWidth(), node.screenBounds.getHeight());

    if (method == "Contains" || method == "GetAccessibleAtPoint")
    {
        gint32 x = 0, y = 0;
        guint32 coordinates = 0;
        g_variant_get (parameters, "(iiu)", &x, &y, &coordinates);

        if (method == "Contains")
            return g_variant_new ("(b)", AtspiObjects::boundsIn (node, coordinates).contains (x, y));

        // The deepest child under the point, children being listed in
        // reading order.
        auto found = -1;

        // Only direct children are tested and a later match replaces an earlier one: if children 4
        // and 7 both contain the point, 7 is returned. With no match, -1 goes to reference.
        for (const auto child : node.children)
            if (const auto* c = objects.tree.find (child); c != nullptr && AtspiObjects::boundsIn (*c, coordinates).contains (x, y))
                found = child;

        return g_variant_new ("(@(so))", objects.reference (found));
    }

    if (method == "GetLayer")
        return g_variant_new ("(u)", node.parent == AccessibleTree::applicationId ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET);

    if (method == "GetMDIZOrder")
        return g_variant_new ("(n)", static_cast<gint16> (0));

    if (method == "GetAlpha")
        return g_variant_new ("(d)", 1.0);

    if (method == "GrabFocus")
    {
        // A node without the focusable state gets false at once, and no request is made for it.
        const auto focusable = node.hasState (ATSPI_STATE_FOCUSABLE);
        return g_variant_new ("(b)", focusable && objects.request (AtspiRequest::of (AtspiRequest::Kind::grabFocus, node.id)));
    }

    // The program places and sizes its own window.
    if (method == "SetExtents" || method == "SetPosition" || method == "SetSize" || method == "ScrollTo" || method == "ScrollToPoint")
        return g_variant_new ("(b)", FALSE);

    return nullptr;
}
} // namespace atspi_component
