#pragma once

#include "accessibility/AccessibleTree.h"
#include "accessibility/AtspiRequest.h"

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

// The objects the program serves on the accessibility bus: the latest tree,
// the names it is reached by and the way back to the owner for requests.
// Touched by the bus thread alone.
class AtspiObjects
{
public:
    static constexpr const char* objectPrefix = "/org/a11y/atspi/accessible";
    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
    static constexpr const char* nullPath = "/org/a11y/atspi/null";

    static std::string pathFor (int id);

    // The node a path names; -1 when it names none of ours.
    static int idForPath (const char* path);

    // A reference ("(so)") to a node, or the null object for one not in the tree.
    GVariant* reference (int id) const;
    GVariant* parentReference (const AccessibleNode& node) const;

    // The D-Bus interfaces a node offers.
    std::vector<const char*> interfacesOf (const AccessibleNode& node) const;

    // A node's box in screen or window coordinates, as the client asks.
    static juce::Rectangle<int> boundsIn (const AccessibleNode& node, guint32 coordinates);

    // Passes a request on to the owner; false when it was refused.
    bool request (AtspiRequest r) const;

    AccessibleTree tree;
    std::string uniqueName, desktopName, desktopPath = nullPath;
    gint32 idOnRegistry = 0;
    std::function<bool (AtspiRequest)> onRequest;
};
