#pragma once

#include "accessibility/AtspiObjects.h"

#include <string>

// org.a11y.atspi.Text: a control's text, read by character, word or line, and its caret.
namespace atspi_text
{
// The reply to a method call (owned by the caller), or nullptr for a method
// not served.
GVariant* call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters);
// A property's value, or nullptr for one the interface does not have.
GVariant* property (const AccessibleNode& node, const std::string& name);
} // namespace atspi_text
