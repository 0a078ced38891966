#pragma once

#include "accessibility/AtspiObjects.h"

#include <string>

// org.a11y.atspi.Accessible: the tree, each node's role, name and states.
namespace atspi_accessible
{
// The reply to a method call (owned by the caller), or nullptr for a method
// not served.
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters);
// A property's value, or nullptr for one the interface does not have.
GVariant* property (const AtspiObjects& objects, const AccessibleNode& node, const std::string& name);
} // namespace atspi_accessible
