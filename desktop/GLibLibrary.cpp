// GLib, GObject and GIO are opened at their first call, not with the program:
// loading them (with libmount, libselinux, libffi, PCRE and their set-up) cost
// the first frame more than anything else it waited for, and nothing before
// that frame needs them. The GLib functions the program calls are defined here
// and pass each call on to the opened library; a GLib function called anywhere
// else in the program needs its forwarder here, or the program does not link.

#include <gio/gio.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>

namespace
{
// The static's initialiser runs once even when several threads arrive together, so there is one
// handle. It is not closed, because the function pointers taken from it are kept until the program
// ends. RTLD_NOW resolves the library's symbols while it opens, so an unresolved one shows here
// and not in the middle of a later call; RTLD_LOCAL keeps GIO's symbols out of the lookups of
// libraries loaded afterwards. A failed open leaves null and is not tried again.
void* library()
{
    // GIO's dependencies (GObject, GLib) come with it and are searched with it.
    static void* const handle = dlopen ("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The package depends on GLib, as it would if the program were linked with it;
// without it the program cannot go on, as it could not have started.
template <typename Function>
Function* glibFunction (const char* name)
{
    // A library that did not open and a name that the installed GLib does not have both end as
    // null here, so one check covers the two.
    void* address = library() != nullptr ? dlsym (library(), name) : nullptr;

    // This happens at the first call of the function concerned, not at program start: a missing
    // name stays unnoticed until some path calls its forwarder.
    if (address == nullptr)
        std::abort();

    // Nothing checks that Function fits the name. The forwarding macro derives both from one
    // token; the variadic functions below spell them out twice, and a mismatched pair would
    // compile and then call through a wrong signature.
    return reinterpret_cast<Function*> (address);
}

// Passes one call on to the same function in GLib:
// KESTRUNE_FORWARD (name) (arguments...);
#define KESTRUNE_FORWARD(name)                                            \
    static auto* const forward = glibFunction<decltype (::name)> (#name); \
    return forward
} // namespace

// Hidden, so that a program also linked with GLib (the tests) keeps GLib's own
// calls between its libraries inside GLib.
#define KESTRUNE_HIDDEN __attribute__ ((visibility ("hidden")))

// C linkage gives these definitions the names that GLib's headers declare, so the program's calls
// link to them. Each forwarder has a static pointer of its own, looked up at its first call, with
// threads that arrive together waiting for that one lookup; later calls go straight through the
// pointer. The lookup asks the opened library's handle and not the whole program, so it finds
// GLib's function and not the forwarder, which would call itself without end.
extern "C"
{
// Cancelling does not end the operation by itself: that still finishes through its own callback or
// return value, which is why openBusConnection goes on iterating after it.
KESTRUNE_HIDDEN void g_cancellable_cancel (GCancellable* cancellable) { KESTRUNE_FORWARD (g_cancellable_cancel) (cancellable); }
KESTRUNE_HIDDEN GCancellable* g_cancellable_new () { KESTRUNE_FORWARD (g_cancellable_new) (); }
// Unlike g_error_free it accepts an error that was not set, and it puts the caller's pointer back
// to null.
KESTRUNE_HIDDEN void g_clear_error (GError** err) { KESTRUNE_FORWARD (g_clear_error) (err); }
KESTRUNE_HIDDEN gchar* g_dbus_address_escape_value (const gchar* string) { KESTRUNE_FORWARD (g_dbus_address_escape_value) (string); }
// Returns without waiting for the reply. A floating parameters tuple is taken over, so
// DesktopNotifier does not release the one it builds.
KESTRUNE_HIDDEN void g_dbus_connection_call (GDBusConnection* connection, const gchar* bus_name, const gchar* object_path, const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) { KESTRUNE_FORWARD (g_dbus_connection_call) (connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags, timeout_msec, cancellable, callback, user_data); }
// Blocks the calling thread until a reply, an error, the time-out or a cancel. All but the first
// give null; a reply belongs to the caller, who must unref it.
KESTRUNE_HIDDEN GVariant* g_dbus_connection_call_sync (GDBusConnection* connection, const gchar* bus_name, const gchar* object_path, const gchar* interface_name, const gchar* method_name, GVariant* parameters, const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec, GCancellable* cancellable, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_call_sync) (connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags, timeout_msec, cancellable, error); }
KESTRUNE_HIDDEN gboolean g_dbus_connection_close_sync (GDBusConnection* connection, GCancellable* cancellable, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_close_sync) (connection, cancellable, error); }
KESTRUNE_HIDDEN gboolean g_dbus_connection_emit_signal (GDBusConnection* connection, const gchar* destination_bus_name, const gchar* object_path, const gchar* interface_name, const gchar* signal_name, GVariant* parameters, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_emit_signal) (connection, destination_bus_name, object_path, interface_name, signal_name, parameters, error); }
// Calls and signals are only queued when their functions return; this waits until they are
// written, which matters when the connection or the program is about to end.
KESTRUNE_HIDDEN gboolean g_dbus_connection_flush_sync (GDBusConnection* connection, GCancellable* cancellable, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_flush_sync) (connection, cancellable, error); }
// The string belongs to the connection and must not be freed.
KESTRUNE_HIDDEN const gchar* g_dbus_connection_get_unique_name (GDBusConnection* connection) { KESTRUNE_FORWARD (g_dbus_connection_get_unique_name) (connection); }
// Only starts the connect. The callback has to collect the outcome with the finish function below,
// which gives either a new reference or null and an error.
KESTRUNE_HIDDEN void g_dbus_connection_new_for_address (const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) { KESTRUNE_FORWARD (g_dbus_connection_new_for_address) (address, flags, observer, cancellable, callback, user_data); }
KESTRUNE_HIDDEN GDBusConnection* g_dbus_connection_new_for_address_finish (GAsyncResult* res, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_new_for_address_finish) (res, error); }
KESTRUNE_HIDDEN GDBusConnection* g_dbus_connection_new_for_address_sync (const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer, GCancellable* cancellable, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_new_for_address_sync) (address, flags, observer, cancellable, error); }
// 0 means failure; any other value is the id that g_dbus_connection_unregister_object takes back.
KESTRUNE_HIDDEN guint g_dbus_connection_register_object (GDBusConnection* connection, const gchar* object_path, GDBusInterfaceInfo* interface_info, const GDBusInterfaceVTable* vtable, gpointer user_data, GDestroyNotify user_data_free_func, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_register_object) (connection, object_path, interface_info, vtable, user_data, user_data_free_func, error); }
KESTRUNE_HIDDEN guint g_dbus_connection_register_subtree (GDBusConnection* connection, const gchar* object_path, const GDBusSubtreeVTable* vtable, GDBusSubtreeFlags flags, gpointer user_data, GDestroyNotify user_data_free_func, GError** error) { KESTRUNE_FORWARD (g_dbus_connection_register_subtree) (connection, object_path, vtable, flags, user_data, user_data_free_func, error); }
KESTRUNE_HIDDEN gboolean g_dbus_connection_unregister_object (GDBusConnection* connection, guint registration_id) { KESTRUNE_FORWARD (g_dbus_connection_unregister_object) (connection, registration_id); }
// Takes ids from the subtree registration only; those from the object registration go to the
// function above.
KESTRUNE_HIDDEN gboolean g_dbus_connection_unregister_subtree (GDBusConnection* connection, guint registration_id) { KESTRUNE_FORWARD (g_dbus_connection_unregister_subtree) (connection, registration_id); }
// The G_DBUS_ERROR macro expands to a call of this, so a search for the function's name may miss
// its users.
KESTRUNE_HIDDEN GQuark g_dbus_error_quark () { KESTRUNE_FORWARD (g_dbus_error_quark) (); }
KESTRUNE_HIDDEN GDBusInterfaceInfo* g_dbus_interface_info_ref (GDBusInterfaceInfo* info) { KESTRUNE_FORWARD (g_dbus_interface_info_ref) (info); }
// Both ways of answering an invocation, this and the one below, use up the caller's reference to
// it, so a handler answers once and then leaves it alone.
KESTRUNE_HIDDEN void g_dbus_method_invocation_return_dbus_error (GDBusMethodInvocation* invocation, const gchar* error_name, const gchar* error_message) { KESTRUNE_FORWARD (g_dbus_method_invocation_return_dbus_error) (invocation, error_name, error_message); }
KESTRUNE_HIDDEN void g_dbus_method_invocation_return_value (GDBusMethodInvocation* invocation, GVariant* parameters) { KESTRUNE_FORWARD (g_dbus_method_invocation_return_value) (invocation, parameters); }
// The interface belongs to the node info and goes with it, unless the caller takes a reference
// with g_dbus_interface_info_ref. An unknown name gives null.
KESTRUNE_HIDDEN GDBusInterfaceInfo* g_dbus_node_info_lookup_interface (GDBusNodeInfo* info, const gchar* name) { KESTRUNE_FORWARD (g_dbus_node_info_lookup_interface) (info, name); }
KESTRUNE_HIDDEN GDBusNodeInfo* g_dbus_node_info_new_for_xml (const gchar* xml_data, GError** error) { KESTRUNE_FORWARD (g_dbus_node_info_new_for_xml) (xml_data, error); }
KESTRUNE_HIDDEN void g_dbus_node_info_unref (GDBusNodeInfo* info) { KESTRUNE_FORWARD (g_dbus_node_info_unref) (info); }
// Must not be given null, hence the test in onConnectDone.
KESTRUNE_HIDDEN void g_error_free (GError* error) { KESTRUNE_FORWARD (g_error_free) (error); }
KESTRUNE_HIDDEN void g_free (gpointer mem) { KESTRUNE_FORWARD (g_free) (mem); }
// May run the function right here, before returning, when the calling thread can own the context;
// otherwise it is queued for the thread that runs the context.
KESTRUNE_HIDDEN void g_main_context_invoke (GMainContext* context, GSourceFunc function, gpointer data) { KESTRUNE_FORWARD (g_main_context_invoke) (context, function, data); }
KESTRUNE_HIDDEN gboolean g_main_context_iteration (GMainContext* context, gboolean may_block) { KESTRUNE_FORWARD (g_main_context_iteration) (context, may_block); }
KESTRUNE_HIDDEN GMainContext* g_main_context_new () { KESTRUNE_FORWARD (g_main_context_new) (); }
// Pops mirror the pushes: on the same thread, the context pushed last comes off first.
KESTRUNE_HIDDEN void g_main_context_pop_thread_default (GMainContext* context) { KESTRUNE_FORWARD (g_main_context_pop_thread_default) (context); }
KESTRUNE_HIDDEN void g_main_context_push_thread_default (GMainContext* context) { KESTRUNE_FORWARD (g_main_context_push_thread_default) (context); }
KESTRUNE_HIDDEN void g_main_context_unref (GMainContext* context) { KESTRUNE_FORWARD (g_main_context_unref) (context); }
KESTRUNE_HIDDEN void g_main_context_wakeup (GMainContext* context) { KESTRUNE_FORWARD (g_main_context_wakeup) (context); }
KESTRUNE_HIDDEN GMainLoop* g_main_loop_new (GMainContext* context, gboolean is_running) { KESTRUNE_FORWARD (g_main_loop_new) (context, is_running); }
KESTRUNE_HIDDEN void g_main_loop_quit (GMainLoop* loop) { KESTRUNE_FORWARD (g_main_loop_quit) (loop); }
KESTRUNE_HIDDEN void g_main_loop_run (GMainLoop* loop) { KESTRUNE_FORWARD (g_main_loop_run) (loop); }
KESTRUNE_HIDDEN void g_main_loop_unref (GMainLoop* loop) { KESTRUNE_FORWARD (g_main_loop_unref) (loop); }
// The g_new0 macro comes here. It zeroes the memory and guards the product against overflow: 3
// blocks of 8 bytes give 24 zero bytes.
KESTRUNE_HIDDEN gpointer g_malloc0_n (gsize n_blocks, gsize n_block_bytes) { KESTRUNE_FORWARD (g_malloc0_n) (n_blocks, n_block_bytes); }
// GIO owns this shared object, so callers do not unref it; the same holds for the default proxy
// resolver below.
KESTRUNE_HIDDEN GNetworkMonitor* g_network_monitor_get_default () { KESTRUNE_FORWARD (g_network_monitor_get_default) (); }
KESTRUNE_HIDDEN gboolean g_network_monitor_get_network_available (GNetworkMonitor* monitor) { KESTRUNE_FORWARD (g_network_monitor_get_network_available) (monitor); }
KESTRUNE_HIDDEN gboolean g_network_monitor_get_network_metered (GNetworkMonitor* monitor) { KESTRUNE_FORWARD (g_network_monitor_get_network_metered) (monitor); }
// As the deleter of a BusConnection this runs on whichever thread drops the last copy.
KESTRUNE_HIDDEN void g_object_unref (gpointer object) { KESTRUNE_FORWARD (g_object_unref) (object); }
KESTRUNE_HIDDEN GProxyResolver* g_proxy_resolver_get_default () { KESTRUNE_FORWARD (g_proxy_resolver_get_default) (); }
KESTRUNE_HIDDEN GType g_proxy_resolver_get_type () { KESTRUNE_FORWARD (g_proxy_resolver_get_type) (); }
KESTRUNE_HIDDEN void g_proxy_resolver_lookup_async (GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) { KESTRUNE_FORWARD (g_proxy_resolver_lookup_async) (resolver, uri, cancellable, callback, user_data); }
// The result is a null-terminated array that the caller releases with g_strfreev.
KESTRUNE_HIDDEN gchar** g_proxy_resolver_lookup_finish (GProxyResolver* resolver, GAsyncResult* result, GError** error) { KESTRUNE_FORWARD (g_proxy_resolver_lookup_finish) (resolver, result, error); }
KESTRUNE_HIDDEN guint g_source_attach (GSource* source, GMainContext* context) { KESTRUNE_FORWARD (g_source_attach) (source, context); }
// Takes the source out of its context but leaves the creator's reference, so openBusConnection
// still needs g_source_unref after it.
KESTRUNE_HIDDEN void g_source_destroy (GSource* source) { KESTRUNE_FORWARD (g_source_destroy) (source); }
KESTRUNE_HIDDEN void g_source_set_callback (GSource* source, GSourceFunc func, gpointer data, GDestroyNotify notify) { KESTRUNE_FORWARD (g_source_set_callback) (source, func, data, notify); }
KESTRUNE_HIDDEN void g_source_unref (GSource* source) { KESTRUNE_FORWARD (g_source_unref) (source); }
KESTRUNE_HIDDEN gchar* g_strdup (const gchar* str) { KESTRUNE_FORWARD (g_strdup) (str); }
KESTRUNE_HIDDEN void g_strfreev (gchar** str_array) { KESTRUNE_FORWARD (g_strfreev) (str_array); }
// The interval is unsigned milliseconds: -1 would turn into 4294967295, about 49 days, which the
// clamp in openBusConnection prevents.
KESTRUNE_HIDDEN GSource* g_timeout_source_new (guint interval) { KESTRUNE_FORWARD (g_timeout_source_new) (interval); }
// GObject's checked cast macros, such as G_PROXY_RESOLVER, expand to this, so it is needed
// although callers do not write its name.
KESTRUNE_HIDDEN GTypeInstance* g_type_check_instance_cast (GTypeInstance* instance, GType iface_type) { KESTRUNE_FORWARD (g_type_check_instance_cast) (instance, iface_type); }
KESTRUNE_HIDDEN void g_variant_builder_add_value (GVariantBuilder* builder, GVariant* value) { KESTRUNE_FORWARD (g_variant_builder_add_value) (builder, value); }
KESTRUNE_HIDDEN GVariant* g_variant_builder_end (GVariantBuilder* builder) { KESTRUNE_FORWARD (g_variant_builder_end) (builder); }
KESTRUNE_HIDDEN void g_variant_builder_init (GVariantBuilder* builder, const GVariantType* type) { KESTRUNE_FORWARD (g_variant_builder_init) (builder, type); }
KESTRUNE_HIDDEN gdouble g_variant_get_double (GVariant* value) { KESTRUNE_FORWARD (g_variant_get_double) (value); }
KESTRUNE_HIDDEN gint32 g_variant_get_int32 (GVariant* value) { KESTRUNE_FORWARD (g_variant_get_int32) (value); }
KESTRUNE_HIDDEN gsize g_variant_n_children (GVariant* value) { KESTRUNE_FORWARD (g_variant_n_children) (value); }
// With no children the element type cannot be read off them, so an empty array needs child_type.
KESTRUNE_HIDDEN GVariant* g_variant_new_array (const GVariantType* child_type, GVariant* const* children, gsize n_children) { KESTRUNE_FORWARD (g_variant_new_array) (child_type, children, n_children); }
KESTRUNE_HIDDEN GVariant* g_variant_new_boolean (gboolean value) { KESTRUNE_FORWARD (g_variant_new_boolean) (value); }
KESTRUNE_HIDDEN GVariant* g_variant_new_double (gdouble value) { KESTRUNE_FORWARD (g_variant_new_double) (value); }
KESTRUNE_HIDDEN GVariant* g_variant_new_int32 (gint32 value) { KESTRUNE_FORWARD (g_variant_new_int32) (value); }
KESTRUNE_HIDDEN GVariant* g_variant_new_string (const gchar* string) { KESTRUNE_FORWARD (g_variant_new_string) (string); }
// G_VARIANT_TYPE expands to this; DesktopNotifier's "as" and "a{sv}" come through here.
KESTRUNE_HIDDEN const GVariantType* g_variant_type_checked_ (const gchar* typeString) { KESTRUNE_FORWARD (g_variant_type_checked_) (typeString); }
KESTRUNE_HIDDEN void g_variant_unref (GVariant* value) { KESTRUNE_FORWARD (g_variant_unref) (value); }

// The variadic ones pass their arguments on as a va_list, as GLib's own do.
KESTRUNE_HIDDEN gpointer g_initable_new (GType objectType, GCancellable* cancellable, GError** error, const gchar* firstProperty, ...)
{
    // The valist twin takes the same arguments in another order: cancellable and error follow the
    // properties instead of preceding them.
    static auto* const forward = glibFunction<decltype (::g_initable_new_valist)> ("g_initable_new_valist");
    va_list properties;
    // The list begins after firstProperty, so its first item is that property's value. A null name
    // has to close the list, since nothing else tells GLib where it stops.
    va_start (properties, firstProperty);
    auto* object = forward (objectType, firstProperty, properties, cancellable, error);
    va_end (properties);
    return object;
}

KESTRUNE_HIDDEN void g_set_error (GError** error, GQuark domain, gint code, const gchar* format, ...)
{
    static auto* const newError = glibFunction<decltype (::g_error_new_valist)> ("g_error_new_valist");
    static auto* const propagate = glibFunction<decltype (::g_propagate_error)> ("g_propagate_error");

    // A caller that passes null does not want the error, so none is made. Both lookups have
    // already run by then, so a missing name aborts even in this case.
    if (error == nullptr)
        return;

    va_list arguments;
    va_start (arguments, format);
    auto* made = newError (domain, code, format, arguments);
    va_end (arguments);
    // Hands made over to the caller's pointer, so it is not freed here. That pointer must still
    // hold null: an earlier error has to be cleared first.
    propagate (error, made);
}

KESTRUNE_HIDDEN GVariant* g_variant_new (const gchar* format, ...)
{
    static auto* const forward = glibFunction<decltype (::g_variant_new_va)> ("g_variant_new_va");
    va_list arguments;
    va_start (arguments, format);
    // The null asks for no end pointer, so the format must be one complete type to its last
    // character, as "(^ass)" is. The result is floating: the first call or container that takes it
    // becomes its owner, and a caller that wants to keep it must sink the reference.
    auto* value = forward (format, nullptr, &arguments);
    va_end (arguments);
    return value;
}

KESTRUNE_HIDDEN void g_variant_builder_add (GVariantBuilder* builder, const gchar* format, ...)
{
    static auto* const newValue = glibFunction<decltype (::g_variant_new_va)> ("g_variant_new_va");
    va_list arguments;
    va_start (arguments, format);
    // Builds the whole element first: "{sv}" with a key and a variant makes one dictionary entry,
    // so DesktopNotifier's two calls give hints of two entries.
    auto* value = newValue (format, nullptr, &arguments);
    va_end (arguments);
    // value is still floating, so the builder takes it over and there is nothing to unref. The
    // call goes through the forwarder above.
    g_variant_builder_add_value (builder, value);
}

KESTRUNE_HIDDEN void g_variant_get (GVariant* value, const gchar* format, ...)
{
    static auto* const forward = glibFunction<decltype (::g_variant_get_va)> ("g_variant_get_va");
    va_list arguments;
    va_start (arguments, format);
    // Here the list holds addresses to write to, not values as in g_variant_new: "i" takes a
    // pointer to a gint32. The format must match the type of value.
    forward (value, format, nullptr, &arguments);
    va_end (arguments);
}

KESTRUNE_HIDDEN void g_variant_get_child (GVariant* value, gsize index, const gchar* format, ...)
{
    static auto* const childValue = glibFunction<decltype (::g_variant_get_child_value)> ("g_variant_get_child_value");
    static auto* const get = glibFunction<decltype (::g_variant_get_va)> ("g_variant_get_va");
    // index has to be below g_variant_n_children: with 3 children, 0 to 2 are valid.
    auto* child = childValue (value, index);
    va_list arguments;
    va_start (arguments, format);
    get (child, format, nullptr, &arguments);
    va_end (arguments);
    // childValue returned a reference of its own, which ends here, after the contents have been
    // read; the caller's reference to value is untouched.
    g_variant_unref (child);
}
}
