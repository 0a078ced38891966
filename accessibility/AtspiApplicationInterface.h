#pragma once

#include "accessibility/AtspiObjects.h"

#include <string>

// org.a11y.atspi.Application, on the tree's root.
namespace atspi_application
{
// The reply to a method call (owned by the caller), or nullptr for a method
// not served.
GVariant* call (const std::string& method);

// A property's value, or nullptr for one the interface does not have.
GVariant* property (const AtspiObjects& objects, const std::string& name);

// Sets a property a client may write (the registry writes the Id); false for
// the others.
bool set (AtspiObjects& objects, const std::string& name, GVariant* value);
} // namespace atspi_application
