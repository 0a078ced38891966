#pragma once

#include "accessibility/AtspiObjects.h"

#include <gio/gio.h>

// Routes the bus's calls on the program's objects to the interface that
// answers them, always from the latest tree: the objects' subtree (listing,
// introspection, methods and properties) and the empty cache clients ask
// for first. Bus thread only.
class AtspiDispatch
{
public:
    explicit AtspiDispatch (AtspiObjects& objectsToServe);
    ~AtspiDispatch();

    AtspiDispatch (const AtspiDispatch&) = delete;
    AtspiDispatch& operator= (const AtspiDispatch&) = delete;

    // Registers the objects on a connection; false when that failed.
    bool registerOn (GDBusConnection* connection);
    void unregister();

private:
    static gchar** enumerate (GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static GDBusInterfaceInfo** introspect (GDBusConnection*, const gchar*, const gchar* path, const gchar* node, gpointer self);
    static const GDBusInterfaceVTable* dispatch (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                                 gpointer* userData, gpointer self);
    static void methodCall (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* getProperty (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                                  const gchar* property, GError** error, gpointer self);
    static gboolean setProperty (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                                 const gchar* property, GVariant* value, GError** error, gpointer self);
    static void cacheCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer);

    AtspiObjects& objects;
    GDBusNodeInfo* interfaces;
    GDBusConnection* bus = nullptr;
    guint subtree = 0, cache = 0;
};
