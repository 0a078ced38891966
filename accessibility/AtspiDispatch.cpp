/*
 * Connects GIO's object callbacks to the functions that implement each accessibility interface.
 * registerOn installs a subtree for the nodes and a separate cache object; GIO then calls
 * enumerate and introspect to learn what exists, and dispatch to get the handlers. Each handler
 * finds the node again from the object path, so no node pointer is kept between calls. The static
 * callbacks reach the instance through the self pointer, so the dispatcher must outlive its
 * registration.
 */
#include "accessibility/AtspiDispatch.h"

#include "accessibility/AtspiAccessibleInterface.h"
#include "accessibility/AtspiActionInterface.h"
#include "accessibility/AtspiApplicationInterface.h"
#include "accessibility/AtspiComponentInterface.h"
#include "accessibility/AtspiEditableTextInterface.h"
#include "accessibility/AtspiInterfaces.h"
#include "accessibility/AtspiTextInterface.h"
#include "accessibility/AtspiValueInterface.h"

#include <string>

// The XML is parsed once here. If parsing fails the pointer is null, which registerOn reports as
// false.
AtspiDispatch::AtspiDispatch (AtspiObjects& objectsToServe)
    : objects (objectsToServe),
      interfaces (g_dbus_node_info_new_for_xml (atspi_interfaces::xml().c_str(), nullptr))
{
}

AtspiDispatch::~AtspiDispatch()
{
    // Must come before the interface data is released, because the registered callbacks use both
    // this object and that data.
    unregister();

    if (interfaces != nullptr)
        g_dbus_node_info_unref (interfaces);
}

bool AtspiDispatch::registerOn (GDBusConnection* connection)
{
    if (interfaces == nullptr)
        return false;

    // The connection is kept without taking a reference, so unregister must run before the caller
    // lets it go. GIO delivers the callbacks in the main context that is the thread's default at
    // registration, so this has to be called on the thread that is to serve them.
    bus = connection;

    // The flag lets a call for a node that enumerate does not list still reach the handlers, so
    // methodCall can answer it with its own error.
    static const GDBusSubtreeVTable subtreeVTable = { &enumerate, &introspect, &dispatch, {} };
    subtree = g_dbus_connection_register_subtree (bus, AtspiObjects::objectPrefix, &subtreeVTable,
                                                  G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                  this, nullptr, nullptr);

    // Clients ask for a cache of the whole tree first; an empty one makes
    // them ask each object, which always answers from the latest tree.
    static const GDBusInterfaceVTable cacheVTable = { &cacheCall, nullptr, nullptr, {} };
    cache = g_dbus_connection_register_object (bus, "/org/a11y/atspi/cache",
                                               g_dbus_node_info_lookup_interface (interfaces, "org.a11y.atspi.Cache"),
                                               &cacheVTable, this, nullptr, nullptr);

    // If just one registration succeeded the result is false but that one stays in place until
    // unregister, which checks the two ids separately.
    return subtree != 0 && cache != 0;
}

void AtspiDispatch::unregister()
{
    // A null bus means nothing is registered, so a second call does nothing, as when the
    // destructor follows an explicit unregister.
    if (bus == nullptr)
        return;

    if (subtree != 0)
        g_dbus_connection_unregister_subtree (bus, subtree);

    if (cache != 0)
        g_dbus_connection_unregister_object (bus, cache);

    subtree = cache = 0;
    bus = nullptr;
}

gchar** AtspiDispatch::enumerate (GDBusConnection*, const gchar*, const gchar*, gpointer self)
{
    const auto& tree = static_cast<AtspiDispatch*> (self)->objects.tree;
    // GIO frees the array and its strings, so both come from GLib's allocator. The extra zeroed
    // slot is the terminating null: three nodes need four slots.
    auto* names = g_new0 (gchar*, tree.nodes.size() + 1);
    std::size_t i = 0;

    // The application's node is listed as root and others by number, so id 12 becomes "12".
    // g_strdup copies the text before the temporary string is destroyed.
    for (const auto& entry : tree.nodes)
        names[i++] = g_strdup (entry.first == AccessibleTree::applicationId ? "root" : std::to_string (entry.first).c_str());

    return names;
}

GDBusInterfaceInfo** AtspiDispatch::introspect (GDBusConnection*, const gchar*, const gchar* path, const gchar* node, gpointer self)
{
    const auto* dispatcher = static_cast<AtspiDispatch*> (self);

    // GIO passes a null node for the subtree's own path, which has no object behind it.
    if (node == nullptr)
        return nullptr;

    const auto* found = dispatcher->objects.tree.find (AtspiObjects::idForPath (path));

    if (found == nullptr)
        return nullptr;

    const auto names = dispatcher->objects.interfacesOf (*found);
    auto* infos = g_new0 (GDBusInterfaceInfo*, names.size() + 1);

    // GIO releases each entry along with the array, so each needs a reference of its own. Every
    // name from interfacesOf must be declared in the XML, because the lookup gives null for an
    // unknown one and null cannot be referenced.
    for (std::size_t i = 0; i < names.size(); ++i)
        infos[i] = g_dbus_interface_info_ref (g_dbus_node_info_lookup_interface (dispatcher->interfaces, names[i]));

    return infos;
}

const GDBusInterfaceVTable* AtspiDispatch::dispatch (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                                     gpointer* userData, gpointer self)
{
    // The table is static because GIO goes on using the returned pointer after this function has
    // ended. The user data set below becomes the self argument of the three handlers.
    static const GDBusInterfaceVTable vtable = { &methodCall, &getProperty, &setProperty, {} };
    *userData = self;
    return &vtable;
}

void AtspiDispatch::methodCall (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName, const gchar* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    const auto& objects = static_cast<AtspiDispatch*> (self)->objects;
    const auto* node = objects.tree.find (AtspiObjects::idForPath (path));

    // A client may hold a path to a node that has since left the tree, so this is an expected
    // case.
    if (node == nullptr)
    {
        g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.UnknownObject", "The object is gone");
        return;
    }

    const std::string name (interfaceName);
    GVariant* reply = nullptr;

    // An invocation must be answered exactly once. The EditableText branch therefore returns
    // directly: it hands the invocation over, possibly to be answered later, and must not reach
    // the common reply below.
    if (name == "org.a11y.atspi.Accessible")
        reply = atspi_accessible::call (objects, *node, method, parameters);
    else if (name == "org.a11y.atspi.Application")
        reply = atspi_application::call (method);
    else if (name == "org.a11y.atspi.Component")
        reply = atspi_component::call (objects, *node, method, parameters);
    else if (name == "org.a11y.atspi.Action")
        reply = atspi_action::call (objects, *node, method, parameters);
    else if (name == "org.a11y.atspi.Text")
        reply = atspi_text::call (objects, *node, method, parameters);
    else if (name == "org.a11y.atspi.EditableText")
        return atspi_editable_text::call (objects, *node, method, parameters, invocation);

    if (reply == nullptr)
        g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.NotSupported", method);
    else
        g_dbus_method_invocation_return_value (invocation, reply);
}

GVariant* AtspiDispatch::getProperty (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                                      const gchar* property, GError** error, gpointer self)
{
    const auto& objects = static_cast<AtspiDispatch*> (self)->objects;
    const auto* node = objects.tree.find (AtspiObjects::idForPath (path));
    const std::string interface (interfaceName), name (property);
    GVariant* value = nullptr;

    // A missing node leaves the value null and so ends in the same error as an unknown property.
    // GIO requires the error to be set whenever null is returned.
    if (node != nullptr)
    {
        if (interface == "org.a11y.atspi.Accessible")
            value = atspi_accessible::property (objects, *node, name);
        else if (interface == "org.a11y.atspi.Application")
            value = atspi_application::property (objects, name);
        else if (interface == "org.a11y.atspi.Action")
            value = atspi_action::property (*node, name);
        else if (interface == "org.a11y.atspi.Text")
            value = atspi_text::property (*node, name);
        else if (interface == "org.a11y.atspi.Value")
            value = atspi_value::property (*node, name);
    }

    if (value == nullptr)
        g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);

    return value;
}

gboolean AtspiDispatch::setProperty (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                                     const gchar* property, GVariant* value, GError** error, gpointer self)
{
    // Not const, unlike in the other handlers, because setting the Id changes the shared objects.
    auto& objects = static_cast<AtspiDispatch*> (self)->objects;
    const std::string interface (interfaceName), name (property);

    if (interface == "org.a11y.atspi.Application" && atspi_application::set (objects, name, value))
        return TRUE;

    // The node is not looked up here; just its id is passed on. A false from either setter falls
    // through to the error.
    if (interface == "org.a11y.atspi.Value" && atspi_value::set (objects, AtspiObjects::idForPath (path), name, value))
        return TRUE;

    g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
    return FALSE;
}

void AtspiDispatch::cacheCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer)
{
    // An empty array has no element to take its type from, so the type is spelled out and must
    // match the one declared for GetItems.
    g_dbus_method_invocation_return_value (invocation, g_variant_new ("(@a((so)(so)(so)iiassusau))",
                                                                      g_variant_new_array (G_VARIANT_TYPE ("((so)(so)(so)iiassusau)"), nullptr, 0)));
}
