#pragma once

#include "accessibility/AtspiObjects.h"

#include <string>

// org.a11y.atspi.Component: where a node lies on the screen.
namespace atspi_component
{
// The reply to a method call (owned by the caller), or nullptr for a method
// not served.
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters);
} // namespace atspi_component
