#pragma once

#include "accessibility/AtspiObjects.h"

#include <string>

// org.a11y.atspi.EditableText: changing a control's text.
namespace atspi_editable_text
{
// Answers a method call: at once, or for an edit once the owner has applied
// it to the control's text as it then is, with whether it was made.
void call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters,
           GDBusMethodInvocation* invocation);
} // namespace atspi_editable_text
