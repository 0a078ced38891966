/*
 * Maps node ids to object paths and back, and builds the references and interface lists that
 * describe a node to clients. idForPath reads back what pathFor writes, so the two must change
 * together. References are looked up in the tree held at the time of the call, so an id that was
 * valid before a new tree arrived can give the null object afterwards.
 */
#include "accessibility/AtspiObjects.h"

#include <atspi/atspi-constants.h>

#include <cstdlib>

std::string AtspiObjects::pathFor (int id)
{
    return id == AccessibleTree::applicationId ? std::string (rootPath) : std::string (objectPrefix) + "/" + std::to_string (id);
}

int AtspiObjects::idForPath (const char* path)
{
    const std::string text (path != nullptr ? path : "");
    const std::string prefix = std::string (objectPrefix) + "/";

    if (text == rootPath)
        return AccessibleTree::applicationId;

    if (text.rfind (prefix, 0) != 0 || text.size() == prefix.size())
        return -1;

    const auto tail = text.substr (prefix.size());

    // Nine digits at most, so atoi cannot overflow an int: a tail of "42" gives 42, while "42x",
    // "-1" or ten digits give -1.
    if (tail.find_first_not_of ("0123456789") != std::string::npos || tail.size() > 9)
        return -1;

    return std::atoi (tail.c_str());
}

GVariant* AtspiObjects::reference (int id) const
{
    if (id < 0 || tree.find (id) == nullptr)
        return g_variant_new ("(so)", "", nullPath);

    return g_variant_new ("(so)", uniqueName.c_str(), pathFor (id).c_str());
}

GVariant* AtspiObjects::parentReference (const AccessibleNode& node) const
{
    // The application's parent is not in this tree: it is the desktop object, whose bus name and
    // path are kept beside the tree.
    if (node.id == AccessibleTree::applicationId)
        return g_variant_new ("(so)", desktopName.c_str(), desktopPath.c_str());

    return reference (node.parent);
}

std::vector<const char*> AtspiObjects::interfacesOf (const AccessibleNode& node) const
{
    std::vector<const char*> names { "org.a11y.atspi.Accessible" };

    if (node.id == AccessibleTree::applicationId)
    {
        names.push_back ("org.a11y.atspi.Application");
        return names;
    }

    names.push_back ("org.a11y.atspi.Component");

    if (! node.actions.empty())
        names.push_back ("org.a11y.atspi.Action");

    if (node.hasText)
        names.push_back ("org.a11y.atspi.Text");

    if (node.editable)
        names.push_back ("org.a11y.atspi.EditableText");

    if (node.hasValue)
        names.push_back ("org.a11y.atspi.Value");

    return names;
}

bool AtspiObjects::request (AtspiRequest r) const
{
    // With no handler set, the request counts as refused.
    return onRequest && onRequest (std::move (r));
}

juce::Rectangle<int> AtspiObjects::boundsIn (const AccessibleNode& node, guint32 coordinates)
{
    return coordinates == ATSPI_COORD_TYPE_SCREEN ? node.screenBounds : node.windowBounds;
}
