#include "accessibility/AtspiServer.h"

#include "accessibility/AtspiInterfaces.h"
#include "platform/SessionBusAddress.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr const char* objectPrefix = "/org/a11y/atspi/accessible";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* nullPath = "/org/a11y/atspi/null";
constexpr int callTimeoutMs = 5000;

std::string pathFor (int id)
{
    return id == AccessibleTree::applicationId ? std::string (rootPath) : std::string (objectPrefix) + "/" + std::to_string (id);
}

// The node a path names; -1 when it names none of ours.
int idForPath (const char* path)
{
    const std::string text (path != nullptr ? path : "");
    const std::string prefix = std::string (objectPrefix) + "/";

    if (text == rootPath)
        return AccessibleTree::applicationId;

    if (text.rfind (prefix, 0) != 0 || text.size() == prefix.size())
        return -1;

    const auto tail = text.substr (prefix.size());

    if (tail.find_first_not_of ("0123456789") != std::string::npos || tail.size() > 9)
        return -1;

    return std::atoi (tail.c_str());
}

const char* actionName (juce::AccessibilityActionType action)
{
    switch (action)
    {
        case juce::AccessibilityActionType::press:    return "click";
        case juce::AccessibilityActionType::toggle:   return "toggle";
        case juce::AccessibilityActionType::showMenu: return "show menu";
        case juce::AccessibilityActionType::focus:    return "focus";
    }

    return "";
}

struct TextSpan
{
    juce::String text;
    int start = 0, end = 0;
};

// The piece of text around offset that a boundary or granularity asks for:
// a character, a word (a run without white space), or the whole text, which
// is one line in every control of this program.
TextSpan spanAt (const juce::String& text, int offset, bool wantsCharacter, bool wantsWord)
{
    const auto length = text.length();
    offset = juce::jlimit (0, length, offset);

    if (wantsCharacter)
    {
        if (offset >= length)
            return { {}, offset, offset };

        return { text.substring (offset, offset + 1), offset, offset + 1 };
    }

    if (wantsWord)
    {
        auto start = offset, end = offset;

        while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
            --start;

        while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
            ++end;

        while (end < length && juce::CharacterFunctions::isWhitespace (text[end]))
            ++end;

        return { text.substring (start, end), start, end };
    }

    return { text, 0, length };
}

GVariant* emptyStringMap()
{
    return g_variant_new_array (G_VARIANT_TYPE ("{ss}"), nullptr, 0);
}

GVariant* states (const AccessibleNode& node)
{
    GVariantBuilder builder;
    g_variant_builder_init (&builder, G_VARIANT_TYPE ("au"));
    g_variant_builder_add (&builder, "u", static_cast<guint32> (node.states & 0xffffffffu));
    g_variant_builder_add (&builder, "u", static_cast<guint32> (node.states >> 32));
    return g_variant_builder_end (&builder);
}

juce::Rectangle<int> boundsIn (const AccessibleNode& node, guint32 coordinates)
{
    return coordinates == ATSPI_COORD_TYPE_SCREEN ? node.screenBounds : node.windowBounds;
}
} // namespace

struct AtspiServer::Impl
{
    Impl (Callbacks callbacksToUse, std::string sessionBusAddress)
        : callbacks (std::move (callbacksToUse)),
          sessionAddress (std::move (sessionBusAddress)),
          context (g_main_context_new()),
          loop (g_main_loop_new (context, FALSE)),
          cancellable (g_cancellable_new()),
          interfaces (g_dbus_node_info_new_for_xml (atspi_interfaces::xml().c_str(), nullptr)),
          thread ([this] { run(); })
    {
    }

    ~Impl()
    {
        g_cancellable_cancel (cancellable);
        g_main_context_invoke (context, [] (gpointer l) -> gboolean { g_main_loop_quit (static_cast<GMainLoop*> (l)); return G_SOURCE_REMOVE; }, loop);
        thread.join();
        g_dbus_node_info_unref (interfaces);
        g_object_unref (cancellable);
        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    void publish (AccessibleTree tree)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto alreadyScheduled = pending.has_value();
            pending = std::move (tree);

            if (alreadyScheduled)
                return;
        }

        g_main_context_invoke (context, [] (gpointer self) -> gboolean { static_cast<Impl*> (self)->takePending(); return G_SOURCE_REMOVE; }, this);
    }

    // ---- the bus thread ----

    void run()
    {
        g_main_context_push_thread_default (context);
        const auto connected = connect();

        if (callbacks.settled)
            callbacks.settled (connected);

        if (connected)
            g_main_loop_run (loop);

        if (bus != nullptr)
        {
            if (subtree != 0)
                g_dbus_connection_unregister_subtree (bus, subtree);

            if (cache != 0)
                g_dbus_connection_unregister_object (bus, cache);

            g_dbus_connection_close_sync (bus, nullptr, nullptr);
            g_object_unref (bus);
        }

        g_main_context_pop_thread_default (context);
    }

    static GDBusConnection* open (const std::string& address, GCancellable* cancel)
    {
        const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GError* error = nullptr;
        auto* connection = g_dbus_connection_new_for_address_sync (address.c_str(), flags, nullptr, cancel, &error);

        // No bus is an ordinary situation for a desktop without assistive
        // technology, not a fault.
        if (error != nullptr)
            g_error_free (error);

        return connection;
    }

    std::string accessibilityBusAddress()
    {
        if (const auto* direct = std::getenv ("AT_SPI_BUS_ADDRESS"); direct != nullptr && *direct != '\0')
            return direct;

        const auto session = sessionAddress.empty() ? sessionBusAddress() : sessionAddress;

        if (session.empty())
            return {};

        auto* connection = open (session, cancellable);

        if (connection == nullptr)
            return {};

        std::string address;
        auto* reply = g_dbus_connection_call_sync (connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                   nullptr, G_VARIANT_TYPE ("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                   callTimeoutMs, cancellable, nullptr);

        if (reply != nullptr)
        {
            const gchar* text = nullptr;
            g_variant_get (reply, "(&s)", &text);
            address = text;
            g_variant_unref (reply);
        }

        g_dbus_connection_close_sync (connection, nullptr, nullptr);
        g_object_unref (connection);
        return address;
    }

    bool connect()
    {
        if (interfaces == nullptr)
            return false;

        const auto address = accessibilityBusAddress();

        if (address.empty() || (bus = open (address, cancellable)) == nullptr)
            return false;

        uniqueName = g_dbus_connection_get_unique_name (bus);

        static const GDBusSubtreeVTable subtreeVTable = { &enumerate, &introspect, &dispatch, {} };
        subtree = g_dbus_connection_register_subtree (bus, objectPrefix, &subtreeVTable,
                                                      G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                      this, nullptr, nullptr);

        // Clients ask for a cache of the whole tree first; an empty one makes
        // them ask each object, which always answers from the latest tree.
        static const GDBusInterfaceVTable cacheVTable = { &cacheCall, nullptr, nullptr, {} };
        cache = g_dbus_connection_register_object (bus, "/org/a11y/atspi/cache",
                                                   g_dbus_node_info_lookup_interface (interfaces, "org.a11y.atspi.Cache"),
                                                   &cacheVTable, this, nullptr, nullptr);

        if (subtree == 0 || cache == 0)
            return false;

        auto* reply = g_dbus_connection_call_sync (bus, "org.a11y.atspi.Registry", rootPath, "org.a11y.atspi.Socket", "Embed",
                                                   g_variant_new ("((so))", uniqueName.c_str(), rootPath),
                                                   G_VARIANT_TYPE ("((so))"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                   cancellable, nullptr);

        if (reply == nullptr)
            return false;

        const gchar* name = nullptr;
        const gchar* path = nullptr;
        g_variant_get (reply, "((&s&o))", &name, &path);
        desktopName = name;
        desktopPath = path;
        g_variant_unref (reply);
        return true;
    }

    void takePending()
    {
        AccessibleTree tree;

        {
            std::lock_guard<std::mutex> lock (mutex);

            if (! pending.has_value())
                return;

            tree = std::move (*pending);
            pending.reset();
        }

        const auto events = describeChanges (current, tree);
        current = std::move (tree);

        if (bus != nullptr)
            for (const auto& event : events)
                emit (event);
    }

    GVariant* reference (int id) const
    {
        if (id < 0 || current.find (id) == nullptr)
            return g_variant_new ("(so)", "", nullPath);

        return g_variant_new ("(so)", uniqueName.c_str(), pathFor (id).c_str());
    }

    GVariant* parentReference (const AccessibleNode& node) const
    {
        if (node.id == AccessibleTree::applicationId)
            return g_variant_new ("(so)", desktopName.c_str(), desktopPath.c_str());

        return reference (node.parent);
    }

    void emit (const AccessibleEvent& event)
    {
        GVariant* data = nullptr;

        switch (event.data)
        {
            case AccessibleEvent::Data::none:   data = g_variant_new_int32 (0); break;
            case AccessibleEvent::Data::text:   data = g_variant_new_string (event.dataText.toRawUTF8()); break;
            case AccessibleEvent::Data::number: data = g_variant_new_double (event.dataNumber); break;
            case AccessibleEvent::Data::object: data = reference (event.dataObject); break;
        }

        const auto interfaceName = "org.a11y.atspi.Event." + event.kind;
        g_dbus_connection_emit_signal (bus, nullptr, pathFor (event.source).c_str(), interfaceName.c_str(), event.member.c_str(),
                                       g_variant_new ("(siiv@a{sv})", event.detail.c_str(), event.detail1, event.detail2, data,
                                                      g_variant_new_array (G_VARIANT_TYPE ("{sv}"), nullptr, 0)),
                                       nullptr);
    }

    std::vector<const char*> interfacesOf (const AccessibleNode& node) const
    {
        std::vector<const char*> names { "org.a11y.atspi.Accessible" };

        if (node.id == AccessibleTree::applicationId)
        {
            names.push_back ("org.a11y.atspi.Application");
            return names;
        }

        names.push_back ("org.a11y.atspi.Component");

        if (! node.actions.empty())
            names.push_back ("org.a11y.atspi.Action");

        if (node.hasText)
            names.push_back ("org.a11y.atspi.Text");

        if (node.editable)
            names.push_back ("org.a11y.atspi.EditableText");

        if (node.hasValue)
            names.push_back ("org.a11y.atspi.Value");

        return names;
    }

    static gchar** enumerate (GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        const auto& tree = static_cast<Impl*> (self)->current;
        auto* names = g_new0 (gchar*, tree.nodes.size() + 1);
        std::size_t i = 0;

        for (const auto& entry : tree.nodes)
            names[i++] = g_strdup (entry.first == AccessibleTree::applicationId ? "root" : std::to_string (entry.first).c_str());

        return names;
    }

    static GDBusInterfaceInfo** introspect (GDBusConnection*, const gchar*, const gchar* path, const gchar* node, gpointer self)
    {
        const auto* impl = static_cast<Impl*> (self);

        if (node == nullptr)
            return nullptr;

        const auto* found = impl->current.find (idForPath (path));

        if (found == nullptr)
            return nullptr;

        const auto names = impl->interfacesOf (*found);
        auto* infos = g_new0 (GDBusInterfaceInfo*, names.size() + 1);

        for (std::size_t i = 0; i < names.size(); ++i)
            infos[i] = g_dbus_interface_info_ref (g_dbus_node_info_lookup_interface (impl->interfaces, names[i]));

        return infos;
    }

    static const GDBusInterfaceVTable* dispatch (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                                 gpointer* userData, gpointer self)
    {
        static const GDBusInterfaceVTable vtable = { &methodCall, &getProperty, &setProperty, {} };
        *userData = self;
        return &vtable;
    }

    static void methodCall (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* impl = static_cast<Impl*> (self);
        const auto* node = impl->current.find (idForPath (path));

        if (node == nullptr)
        {
            g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.UnknownObject", "The object is gone");
            return;
        }

        const std::string name (interfaceName);
        GVariant* reply = nullptr;

        if (name == "org.a11y.atspi.Accessible")
            reply = impl->accessibleCall (*node, method, parameters);
        else if (name == "org.a11y.atspi.Application")
            reply = impl->applicationCall (method);
        else if (name == "org.a11y.atspi.Component")
            reply = impl->componentCall (*node, method, parameters);
        else if (name == "org.a11y.atspi.Action")
            reply = impl->actionCall (*node, method, parameters);
        else if (name == "org.a11y.atspi.Text")
            reply = impl->textCall (*node, method, parameters);
        else if (name == "org.a11y.atspi.EditableText")
            reply = impl->editableTextCall (*node, method, parameters);

        if (reply == nullptr)
            g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.NotSupported", method);
        else
            g_dbus_method_invocation_return_value (invocation, reply);
    }

    static void cacheCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer)
    {
        g_dbus_method_invocation_return_value (invocation, g_variant_new ("(@a((so)(so)(so)iiassusau))",
                                                                          g_variant_new_array (G_VARIANT_TYPE ("((so)(so)(so)iiassusau)"), nullptr, 0)));
    }

    GVariant* accessibleCall (const AccessibleNode& node, const std::string& method, GVariant* parameters)
    {
        if (method == "GetChildAtIndex")
        {
            gint32 index = 0;
            g_variant_get (parameters, "(i)", &index);
            const auto valid = index >= 0 && static_cast<std::size_t> (index) < node.children.size();
            return g_variant_new ("(@(so))", reference (valid ? node.children[static_cast<std::size_t> (index)] : -1));
        }

        if (method == "GetChildren")
        {
            GVariantBuilder builder;
            g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(so)"));

            for (const auto child : node.children)
                g_variant_builder_add_value (&builder, reference (child));

            return g_variant_new ("(a(so))", &builder);
        }

        if (method == "GetIndexInParent")
            return g_variant_new ("(i)", current.indexInParent (node.id));

        if (method == "GetRelationSet")
            return g_variant_new ("(@a(ua(so)))", g_variant_new_array (G_VARIANT_TYPE ("(ua(so))"), nullptr, 0));

        if (method == "GetRole")
            return g_variant_new ("(u)", node.role);

        if (method == "GetRoleName" || method == "GetLocalizedRoleName")
            return g_variant_new ("(s)", atspiRoleName (node.role));

        if (method == "GetState")
            return g_variant_new ("(@au)", states (node));

        if (method == "GetAttributes")
        {
            GVariantBuilder builder;
            g_variant_builder_init (&builder, G_VARIANT_TYPE ("a{ss}"));
            g_variant_builder_add (&builder, "{ss}", "toolkit", "JUCE");
            return g_variant_new ("(a{ss})", &builder);
        }

        if (method == "GetApplication")
            return g_variant_new ("(@(so))", reference (AccessibleTree::applicationId));

        if (method == "GetInterfaces")
        {
            GVariantBuilder builder;
            g_variant_builder_init (&builder, G_VARIANT_TYPE ("as"));

            for (const auto* interfaceName : interfacesOf (node))
                g_variant_builder_add (&builder, "s", interfaceName);

            return g_variant_new ("(as)", &builder);
        }

        return nullptr;
    }

    GVariant* applicationCall (const std::string& method)
    {
        if (method == "GetLocale")
            return g_variant_new ("(s)", juce::SystemStats::getUserLanguage().toRawUTF8());

        if (method == "GetApplicationBusAddress")
            return g_variant_new ("(s)", "");

        return nullptr;
    }

    GVariant* componentCall (const AccessibleNode& node, const std::string& method, GVariant* parameters)
    {
        if (method == "GetExtents")
        {
            guint32 coordinates = 0;
            g_variant_get (parameters, "(u)", &coordinates);
            const auto b = boundsIn (node, coordinates);
            return g_variant_new ("((iiii))", b.getX(), b.getY(), b.getWidth(), b.getHeight());
        }

        if (method == "GetPosition")
        {
            guint32 coordinates = 0;
            g_variant_get (parameters, "(u)", &coordinates);
            const auto b = boundsIn (node, coordinates);
            return g_variant_new ("(ii)", b.getX(), b.getY());
        }

        if (method == "GetSize")
            return g_variant_new ("(ii)", node.screenBounds.getWidth(), node.screenBounds.getHeight());

        if (method == "Contains" || method == "GetAccessibleAtPoint")
        {
            gint32 x = 0, y = 0;
            guint32 coordinates = 0;
            g_variant_get (parameters, "(iiu)", &x, &y, &coordinates);

            if (method == "Contains")
                return g_variant_new ("(b)", boundsIn (node, coordinates).contains (x, y));

            // The deepest child under the point, children being listed in
            // reading order.
            auto found = -1;

            for (const auto child : node.children)
                if (const auto* c = current.find (child); c != nullptr && boundsIn (*c, coordinates).contains (x, y))
                    found = child;

            return g_variant_new ("(@(so))", reference (found));
        }

        if (method == "GetLayer")
            return g_variant_new ("(u)", node.parent == AccessibleTree::applicationId ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET);

        if (method == "GetMDIZOrder")
            return g_variant_new ("(n)", static_cast<gint16> (0));

        if (method == "GetAlpha")
            return g_variant_new ("(d)", 1.0);

        if (method == "GrabFocus")
        {
            request (requestFor (Request::Kind::grabFocus, node.id));
            return g_variant_new ("(b)", node.hasState (ATSPI_STATE_FOCUSABLE));
        }

        // The program places and sizes its own window.
        if (method == "SetExtents" || method == "SetPosition" || method == "SetSize" || method == "ScrollTo" || method == "ScrollToPoint")
            return g_variant_new ("(b)", FALSE);

        return nullptr;
    }

    GVariant* actionCall (const AccessibleNode& node, const std::string& method, GVariant* parameters)
    {
        if (method == "GetActions")
        {
            GVariantBuilder builder;
            g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(sss)"));

            for (const auto action : node.actions)
                g_variant_builder_add (&builder, "(sss)", actionName (action), "", "");

            return g_variant_new ("(a(sss))", &builder);
        }

        gint32 index = 0;
        g_variant_get_child (parameters, 0, "i", &index);
        const auto valid = index >= 0 && static_cast<std::size_t> (index) < node.actions.size();
        const auto action = valid ? node.actions[static_cast<std::size_t> (index)] : juce::AccessibilityActionType::press;

        if (method == "DoAction")
        {
            if (valid)
            {
                auto r = requestFor (Request::Kind::action, node.id);
                r.action = action;
                request (std::move (r));
            }

            return g_variant_new ("(b)", valid);
        }

        if (method == "GetName" || method == "GetLocalizedName")
            return g_variant_new ("(s)", valid ? actionName (action) : "");

        if (method == "GetDescription" || method == "GetKeyBinding")
            return g_variant_new ("(s)", "");

        return nullptr;
    }

    GVariant* textCall (const AccessibleNode& node, const std::string& method, GVariant* parameters)
    {
        const auto& text = node.text;

        if (method == "GetText")
        {
            gint32 start = 0, end = 0;
            g_variant_get (parameters, "(ii)", &start, &end);

            if (end < 0 || end > text.length())
                end = text.length();

            return g_variant_new ("(s)", text.substring (juce::jmax (0, start), end).toRawUTF8());
        }

        if (method == "GetTextAtOffset" || method == "GetTextBeforeOffset" || method == "GetTextAfterOffset"
            || method == "GetStringAtOffset")
        {
            gint32 offset = 0;
            guint32 kind = 0;
            g_variant_get (parameters, "(iu)", &offset, &kind);

            const auto granularity = method == "GetStringAtOffset";
            const auto character = granularity ? kind == ATSPI_TEXT_GRANULARITY_CHAR : kind == ATSPI_TEXT_BOUNDARY_CHAR;
            const auto word = granularity ? kind == ATSPI_TEXT_GRANULARITY_WORD
                                          : (kind == ATSPI_TEXT_BOUNDARY_WORD_START || kind == ATSPI_TEXT_BOUNDARY_WORD_END);
            auto span = spanAt (text, offset, character, word);

            if (method == "GetTextBeforeOffset")
                span = span.start > 0 ? spanAt (text, span.start - 1, character, word) : TextSpan { {}, 0, 0 };
            else if (method == "GetTextAfterOffset")
                span = span.end < text.length() && span.end > span.start ? spanAt (text, span.end, character, word)
                                                                          : TextSpan { {}, text.length(), text.length() };

            return g_variant_new ("(sii)", span.text.toRawUTF8(), span.start, span.end);
        }

        if (method == "GetCharacterAtOffset")
        {
            gint32 offset = 0;
            g_variant_get (parameters, "(i)", &offset);
            return g_variant_new ("(i)", offset >= 0 && offset < text.length() ? static_cast<gint32> (text[offset]) : 0);
        }

        if (method == "GetAttributeValue")
            return g_variant_new ("(s)", "");

        if (method == "GetAttributes" || method == "GetAttributeRun")
            return g_variant_new ("(@a{ss}ii)", emptyStringMap(), 0, text.length());

        if (method == "GetDefaultAttributes" || method == "GetDefaultAttributeSet")
            return g_variant_new ("(@a{ss})", emptyStringMap());

        if (method == "GetCharacterExtents" || method == "GetRangeExtents")
        {
            // Per-glyph places are not read; the control's box stands for them.
            guint32 coordinates = 0;
            g_variant_get_child (parameters, g_variant_n_children (parameters) - 1, "u", &coordinates);
            const auto b = boundsIn (node, coordinates);
            return g_variant_new ("(iiii)", b.getX(), b.getY(), b.getWidth(), b.getHeight());
        }

        if (method == "GetOffsetAtPoint")
            return g_variant_new ("(i)", -1);

        if (method == "GetNSelections")
            return g_variant_new ("(i)", node.selection.isEmpty() ? 0 : 1);

        if (method == "GetSelection")
            return g_variant_new ("(ii)", node.selection.getStart(), node.selection.getEnd());

        if (method == "SetCaretOffset" || method == "AddSelection" || method == "SetSelection" || method == "RemoveSelection")
        {
            auto r = requestFor (Request::Kind::setSelection, node.id);

            if (method == "SetCaretOffset")
            {
                gint32 offset = 0;
                g_variant_get (parameters, "(i)", &offset);
                r.range = { offset, offset };
            }
            else if (method == "RemoveSelection")
            {
                r.range = { node.caret, node.caret };
            }
            else
            {
                gint32 start = 0, end = 0;
                g_variant_get_child (parameters, g_variant_n_children (parameters) - 2, "i", &start);
                g_variant_get_child (parameters, g_variant_n_children (parameters) - 1, "i", &end);
                r.range = { start, end };
            }

            request (std::move (r));
            return g_variant_new ("(b)", TRUE);
        }

        return nullptr;
    }

    GVariant* editableTextCall (const AccessibleNode& node, const std::string& method, GVariant* parameters)
    {
        auto r = requestFor (Request::Kind::setText, node.id);

        if (method == "SetTextContents")
        {
            const gchar* text = nullptr;
            g_variant_get (parameters, "(&s)", &text);
            r.text = juce::String::fromUTF8 (text);
        }
        else if (method == "InsertText")
        {
            gint32 position = 0, length = 0;
            const gchar* text = nullptr;
            g_variant_get (parameters, "(i&si)", &position, &text, &length);
            const auto inserted = juce::String::fromUTF8 (text).substring (0, length);
            position = juce::jlimit (0, node.text.length(), position);
            r.text = node.text.substring (0, position) + inserted + node.text.substring (position);
        }
        else if (method == "DeleteText")
        {
            gint32 start = 0, end = 0;
            g_variant_get (parameters, "(ii)", &start, &end);
            r.text = node.text.substring (0, start) + node.text.substring (end);
        }
        else
        {
            // Copying, cutting and pasting go through the clipboard, which is
            // the control's own business (its keys).
            return method == "CopyText" ? g_variant_new ("()") : g_variant_new ("(b)", FALSE);
        }

        request (std::move (r));
        return g_variant_new ("(b)", TRUE);
    }

    static GVariant* getProperty (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                                  const gchar* property, GError** error, gpointer self)
    {
        auto* impl = static_cast<Impl*> (self);
        const auto* node = impl->current.find (idForPath (path));
        const std::string name (property);
        GVariant* value = nullptr;

        if (node != nullptr)
            value = impl->propertyOf (*node, interfaceName, name);

        if (value == nullptr)
            g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);

        return value;
    }

    GVariant* propertyOf (const AccessibleNode& node, const std::string& interfaceName, const std::string& name)
    {
        if (interfaceName == "org.a11y.atspi.Accessible")
        {
            if (name == "Name")         return g_variant_new_string (node.name.toRawUTF8());
            if (name == "Description")  return g_variant_new_string (node.description.toRawUTF8());
            if (name == "HelpText")     return g_variant_new_string (node.help.toRawUTF8());
            if (name == "Parent")       return parentReference (node);
            if (name == "ChildCount")   return g_variant_new_int32 (static_cast<gint32> (node.children.size()));
            if (name == "Locale")       return g_variant_new_string (juce::SystemStats::getUserLanguage().toRawUTF8());
            if (name == "AccessibleId") return g_variant_new_string ("");
        }
        else if (interfaceName == "org.a11y.atspi.Application")
        {
            if (name == "ToolkitName")  return g_variant_new_string ("JUCE");
            if (name == "Version")      return g_variant_new_string (juce::SystemStats::getJUCEVersion().toRawUTF8());
            if (name == "AtspiVersion") return g_variant_new_string ("2.1");
            if (name == "Id")           return g_variant_new_int32 (applicationIdOnRegistry);
        }
        else if (interfaceName == "org.a11y.atspi.Action")
        {
            if (name == "NActions")     return g_variant_new_int32 (static_cast<gint32> (node.actions.size()));
        }
        else if (interfaceName == "org.a11y.atspi.Text")
        {
            if (name == "CharacterCount") return g_variant_new_int32 (node.text.length());
            if (name == "CaretOffset")    return g_variant_new_int32 (node.caret);
        }
        else if (interfaceName == "org.a11y.atspi.Value")
        {
            if (name == "MinimumValue")     return g_variant_new_double (node.minimum);
            if (name == "MaximumValue")     return g_variant_new_double (node.maximum);
            if (name == "MinimumIncrement") return g_variant_new_double (node.increment);
            if (name == "CurrentValue")     return g_variant_new_double (node.value);
            if (name == "Text")             return g_variant_new_string (node.valueText.toRawUTF8());
        }

        return nullptr;
    }

    static gboolean setProperty (GDBusConnection*, const gchar*, const gchar* path, const gchar* interfaceName,
                                 const gchar* property, GVariant* value, GError** error, gpointer self)
    {
        auto* impl = static_cast<Impl*> (self);
        const std::string interface (interfaceName), name (property);

        if (interface == "org.a11y.atspi.Application" && name == "Id")
        {
            impl->applicationIdOnRegistry = g_variant_get_int32 (value);
            return TRUE;
        }

        if (interface == "org.a11y.atspi.Value" && name == "CurrentValue")
        {
            auto r = requestFor (Request::Kind::setValue, idForPath (path));
            r.value = g_variant_get_double (value);
            impl->request (std::move (r));
            return TRUE;
        }

        g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
        return FALSE;
    }

    static Request requestFor (Request::Kind kind, int node)
    {
        Request r;
        r.kind = kind;
        r.node = node;
        return r;
    }

    void request (Request r)
    {
        if (callbacks.requested)
            callbacks.requested (std::move (r));
    }

    Callbacks callbacks;
    std::string sessionAddress;
    GMainContext* context;
    GMainLoop* loop;
    GCancellable* cancellable;
    GDBusNodeInfo* interfaces;

    // Touched by the bus thread alone once it runs.
    GDBusConnection* bus = nullptr;
    guint subtree = 0, cache = 0;
    std::string uniqueName, desktopName, desktopPath = nullPath;
    AccessibleTree current;
    gint32 applicationIdOnRegistry = 0;

    std::mutex mutex;
    std::optional<AccessibleTree> pending;

    std::thread thread; // last: it starts once everything above is in place
};

AtspiServer::AtspiServer (Callbacks callbacks, std::string sessionBusAddress)
    : impl (std::make_unique<Impl> (std::move (callbacks), std::move (sessionBusAddress)))
{
}

AtspiServer::~AtspiServer() = default;

void AtspiServer::publish (AccessibleTree tree)
{
    impl->publish (std::move (tree));
}
