/*
 * Builds the D-Bus introspection XML from a table of interfaces, their properties and their
 * methods. xml walks the table from interfaces() and writeArguments expands the short type lists
 * into arg elements. AtspiDispatch parses the result and uses it to register objects and look up
 * interfaces by name. The table is thus the contract for the handlers: a name or type changed here
 * has to be changed in the code that answers it too.
 */
#include "accessibility/AtspiInterfaces.h"

#include <sstream>
#include <vector>

namespace
{
// One property with its D-Bus type. GIO itself refuses a write to a property declared read-only,
// so writable decides whether a client's write gets as far as AtspiDispatch::setProperty.
struct Property
{
    const char* name;
    const char* type;
    // The default lets read-only entries in the table leave the flag out.
    bool writable = false;
};

// A method's arguments in and out, as D-Bus types separated by spaces.
struct Method
{
    const char* name;
    const char* in;
    const char* out;
};

// One interface as it is announced on the bus. Either list may be empty, as the properties of
// Component and the methods of Value are.
struct Interface
{
    const char* name;
    std::vector<Property> properties;
    std::vector<Method> methods;
};

// The table is built on the first call and then shared, so the returned reference stays valid
// until the program ends.
const std::vector<Interface>& interfaces()
{
    // GIO rejects a call whose arguments do not match the types given here, which is why the
    // handlers can unpack their parameters without checking them first. Replies have to match as
    // well: DoAction is declared to return b, so its handler builds a tuple (b). A new method also
    // needs a branch in its interface's call function, or clients get the NotSupported error.
    static const std::vector<Interface> all {
        { "org.a11y.atspi.Accessible",
          { { "Name", "s" }, { "Description", "s" }, { "Parent", "(so)" }, { "ChildCount", "i" }, { "Locale", "s" },
            { "AccessibleId", "s" }, { "HelpText", "s" } },
          { { "GetChildAtIndex", "i", "(so)" },
            { "GetChildren", "", "a(so)" },
            { "GetIndexInParent", "", "i" },
            { "GetRelationSet", "", "a(ua(so))" },
            { "GetRole", "", "u" },
            { "GetRoleName", "", "s" },
            { "GetLocalizedRoleName", "", "s" },
            { "GetState", "", "au" },
            { "GetAttributes", "", "a{ss}" },
            { "GetApplication", "", "(so)" },
            { "GetInterfaces", "", "as" } } },
        { "org.a11y.atspi.Application",
          { { "ToolkitName", "s" }, { "Version", "s" }, { "AtspiVersion", "s" }, { "Id", "i", true } },
          { { "GetLocale", "u", "s" },
            { "GetApplicationBusAddress", "", "s" } } },
        { "org.a11y.atspi.Component",
          {},
          { { "Contains", "i i u", "b" },
            { "GetAccessibleAtPoint", "i i u", "(so)" },
            { "GetExtents", "u", "(iiii)" },
            { "GetPosition", "u", "i i" },
            { "GetSize", "", "i i" },
            { "GetLayer", "", "u" },
            { "GetMDIZOrder", "", "n" },
            { "GrabFocus", "", "b" },
            { "GetAlpha", "", "d" },
            { "SetExtents", "i i i i u", "b" },
            { "SetPosition", "i i u", "b" },
            { "SetSize", "i i", "b" },
            { "ScrollTo", "u", "b" },
            { "ScrollToPoint", "u i i", "b" } } },
        { "org.a11y.atspi.Action",
          { { "NActions", "i" } },
          { { "GetDescription", "i", "s" },
            { "GetName", "i", "s" },
            { "GetLocalizedName", "i", "s" },
            { "GetKeyBinding", "i", "s" },
            { "GetActions", "", "a(sss)" },
            { "DoAction", "i", "b" } } },
        { "org.a11y.atspi.Text",
          { { "CharacterCount", "i" }, { "CaretOffset", "i" } },
          { { "GetStringAtOffset", "i u", "s i i" },
            { "GetText", "i i", "s" },
            { "SetCaretOffset", "i", "b" },
            { "GetTextBeforeOffset", "i u", "s i i" },
            { "GetTextAtOffset", "i u", "s i i" },
            { "GetTextAfterOffset", "i u", "s i i" },
            { "GetCharacterAtOffset", "i", "i" },
            { "GetAttributeValue", "i s", "s" },
            { "GetAttributes", "i", "a{ss} i i" },
            { "GetDefaultAttributes", "", "a{ss}" },
            { "GetCharacterExtents", "i u", "i i i i" },
            { "GetOffsetAtPoint", "i i u", "i" },
            { "GetNSelections", "", "i" },
            { "GetSelection", "i", "i i" },
            { "AddSelection", "i i", "b" },
            { "RemoveSelection", "i", "b" },
            { "SetSelection", "i i i", "b" },
            { "GetRangeExtents", "i i u", "i i i i" },
            { "GetAttributeRun", "i b", "a{ss} i i" },
            { "GetDefaultAttributeSet", "", "a{ss}" } } },
        { "org.a11y.atspi.EditableText",
          {},
          { { "SetTextContents", "s", "b" },
            { "InsertText", "i s i", "b" },
            { "CopyText", "i i", "" },
            { "CutText", "i i", "b" },
            { "DeleteText", "i i", "b" },
            { "PasteText", "i", "b" } } },
        { "org.a11y.atspi.Value",
          { { "MinimumValue", "d" }, { "MaximumValue", "d" }, { "MinimumIncrement", "d" }, { "CurrentValue", "d", true },
            { "Text", "s" } },
          {} },
        { "org.a11y.atspi.Cache",
          {},
          { { "GetItems", "", "a((so)(so)(so)iiassusau)" } } },
    };

    return all;
}

// Writes one arg element for each type in the list, in the list's order, which fixes the positions
// of the arguments. For example "a{ss} i i" gives three arguments, while "(so)" has no space and
// stays a single struct.
void writeArguments (std::ostream& xml, const char* types, const char* direction)
{
    std::istringstream list (types);

    // Extraction splits at white space and fails at once on an empty list, so a method without
    // arguments gets no elements.
    for (std::string type; list >> type;)
        xml << "<arg direction=\"" << direction << "\" type=\"" << type << "\"/>";
}
} // namespace

// Names and types are written without escaping, so table entries must not contain characters that
// are special in XML, such as quotes, ampersands or angle brackets. Text that GIO cannot parse
// would leave AtspiDispatch without interface data, and its registerOn would then return false.
std::string atspi_interfaces::xml()
{
    std::ostringstream xml;
    xml << "<node>\n";

    for (const auto& interface : interfaces())
    {
        xml << "<interface name=\"" << interface.name << "\">\n";

        // The access attribute comes from the flag: Id becomes readwrite, ToolkitName read.
        for (const auto& property : interface.properties)
            xml << "<property name=\"" << property.name << "\" type=\"" << property.type
                << "\" access=\"" << (property.writable ? "readwrite" : "read") << "\"/>\n";

        for (const auto& method : interface.methods)
        {
            xml << "<method name=\"" << method.name << "\">";
            // Direction is stated on every argument, so inputs and outputs can share one method
            // element; an empty out list, as for CopyText, means a reply with no values.
            writeArguments (xml, method.in, "in");
            writeArguments (xml, method.out, "out");
            xml << "</method>\n";
        }

        xml << "</interface>\n";
    }

    xml << "</node>\n";
    return xml.str();
}
