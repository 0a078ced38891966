#pragma once

#include "accessibility/AtspiObjects.h"

#include <string>

// org.a11y.atspi.Value: a number within a range, read and set.
namespace atspi_value
{
// A property's value, or nullptr for one the interface does not have.
GVariant* property (const AccessibleNode& node, const std::string& name);

// Sets a property a client may write; false for the others.
bool set (const AtspiObjects& objects, int node, const std::string& name, GVariant* value);
} // namespace atspi_value
