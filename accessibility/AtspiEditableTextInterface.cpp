#include "accessibility/AtspiEditableTextInterface.h"

#include <cstring>
#include <memory>
#include <utility>

namespace
{
// An edit's reply, sent once: with the owner's answer, or false when the
// request is dropped unanswered. GIO lets an invocation be returned from any
// thread, so the owner answers from its own.
class PendingReply
{
public:
    explicit PendingReply (GDBusMethodInvocation* invocationToAnswer) : invocation (invocationToAnswer) {}

    ~PendingReply() { answer (false); }

    PendingReply (const PendingReply&) = delete;
    PendingReply& operator= (const PendingReply&) = delete;

    void answer (bool done)
    {
        if (auto* i = std::exchange (invocation, nullptr))
            g_dbus_method_invocation_return_value (i, g_variant_new ("(b)", done));
    }

private:
    GDBusMethodInvocation* invocation;
};

// InsertText's length counts bytes of the UTF-8 text, a negative one all of
// it; a character cut by the length is left out.
juce::String leadingBytes (const gchar* text, gint32 length)
{
    const auto size = static_cast<int> (std::strlen (text));
    const auto wanted = length < 0 || length > size ? size : length;
    auto end = 0;

    while (end < size)
    {
        const auto lead = static_cast<unsigned char> (text[end]);
        const auto bytes = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;

        if (end + bytes > wanted)
            break;

        end += bytes;
    }

    return juce::String::fromUTF8 (text, end);
}
} // namespace

namespace atspi_editable_text
{
void call (const AtspiObjects& objects, const AccessibleNode& node, const std::string& method, GVariant* parameters,
           GDBusMethodInvocation* invocation)
{
    auto r = AtspiRequest::of (AtspiRequest::Kind::editText, node.id);

    if (method == "SetTextContents")
    {
        const gchar* text = nullptr;
        g_variant_get (parameters, "(&s)", &text);
        r.edit.text = juce::String::fromUTF8 (text);
    }
    else if (method == "InsertText")
    {
        const gchar* text = nullptr;
        gint32 length = 0;
        g_variant_get (parameters, "(i&si)", &r.edit.start, &text, &length);
        r.edit.kind = AtspiTextEdit::Kind::insert;
        r.edit.text = leadingBytes (text, length);
    }
    else if (method == "DeleteText")
    {
        g_variant_get (parameters, "(ii)", &r.edit.start, &r.edit.end);
        r.edit.kind = AtspiTextEdit::Kind::remove;
    }
    else
    {
        // Copying, cutting and pasting go through the clipboard, which is
        // the control's own business (its keys).
        g_dbus_method_invocation_return_value (invocation, method == "CopyText" ? g_variant_new ("()") : g_variant_new ("(b)", FALSE));
        return;
    }

    auto reply = std::make_shared<PendingReply> (invocation);
    r.answer = [reply] (bool done) { reply->answer (done); };
    objects.request (std::move (r));
}
} // namespace atspi_editable_text
