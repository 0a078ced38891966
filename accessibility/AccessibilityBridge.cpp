#include "accessibility/AccessibilityBridge.h"

#include "async/MessageThreadPost.h"
#include "platform/GLibLibrary.h"

#include <utility>

AccessibilityBridge::AccessibilityBridge (juce::String applicationName, std::string sessionBusAddress)
    : reader (std::move (applicationName)),
      self (std::make_shared<AccessibilityBridge*> (this))
{
    std::weak_ptr<AccessibilityBridge*> weakSelf = self;

    // The server's thread hands everything over to the message thread; a
    // report arriving after the bridge is gone finds no one and is dropped.
    // Requests are not posted one by one: one post takes every request then
    // waiting, which the server bounds, and the tree is read once after them.
    AtspiServer::Callbacks callbacks;
    callbacks.treeWanted = [weakSelf]
    {
        postToMessageThread ([weakSelf]
        {
            if (const auto bridge = weakSelf.lock())
                (*bridge)->publish();
        });
    };
    callbacks.settled = [weakSelf] (bool nowConnected)
    {
        postToMessageThread ([weakSelf, nowConnected]
        {
            if (const auto bridge = weakSelf.lock())
                (*bridge)->settle (nowConnected);
        });
    };
    callbacks.requestsWaiting = [weakSelf]
    {
        postToMessageThread ([weakSelf]
        {
            if (const auto bridge = weakSelf.lock())
                (*bridge)->performWaiting();
        });
    };

    // Without GLib there is no bus to serve on, and the bridge stays unconnected.
    if (glibLibrary().open())
        server = std::make_unique<AtspiServer> (std::move (callbacks), std::move (sessionBusAddress));
}

AccessibilityBridge::~AccessibilityBridge()
{
    stopTimer();

    if (connected)
        juce::Desktop::getInstance().removeFocusChangeListener (this);

    self.reset();
    server.reset();
}

void AccessibilityBridge::settle (bool nowConnected)
{
    if (! nowConnected || connected)
        return;

    connected = true;
    juce::Desktop::getInstance().addFocusChangeListener (this);
    refresh();
    startTimer (readIntervalMs);
}

void AccessibilityBridge::refresh()
{
    if (connected)
        publish();
}

void AccessibilityBridge::publish()
{
    server->publish (reader.read());
}

void AccessibilityBridge::globalFocusChanged (juce::Component*)
{
    refresh();
}

void AccessibilityBridge::timerCallback()
{
    refresh();
}

void AccessibilityBridge::performWaiting()
{
    for (auto& request : server->takeRequests())
        perform (request);

    refresh();
}

void AccessibilityBridge::perform (AtspiServer::Request& request)
{
    auto* handler = reader.handlerFor (request.node);

    if (handler == nullptr)
        return;

    using Kind = AtspiServer::Request::Kind;

    switch (request.kind)
    {
        case Kind::action:
            handler->getActions().invoke (request.action);
            break;

        case Kind::grabFocus:
            handler->grabFocus();
            break;

        case Kind::setValue:
            if (auto* value = handler->getValueInterface(); value != nullptr && ! value->isReadOnly())
                value->setValue (request.value);
            break;

        case Kind::editText:
            if (auto* text = handler->getTextInterface(); text != nullptr && ! text->isReadOnly())
            {
                // Applied to the text as it is now, after any edit before it;
                // the answer says whether the control took it as asked.
                if (const auto edited = request.edit.applyTo (text->getAllText()); edited.has_value() && request.answer)
                {
                    text->setText (*edited);
                    request.answer (text->getAllText() == *edited);
                }
            }
            break;

        case Kind::setSelection:
            if (auto* text = handler->getTextInterface())
                text->setSelection (request.range);
            break;
    }
}
