// The Notify request of the notification benchmarks.
#pragma once

#include <string>

// One Notify as a camera posts it (about 1 KB): motion on, or off.
inline std::string nvc_bench_notify_request(int port, bool on)
{
    // Built before the HTTP header because Content-Length needs its final size. Only the port and
    // the State value vary; the UtcTime is a constant, so two calls with the same arguments give
    // identical bytes. The length is not fixed, though: "false" is one byte longer than "true",
    // and a port of 10000 takes one byte more than 9999.
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\">"
        "<SOAP-ENV:Header><wsa5:Action>http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify"
        "</wsa5:Action><wsa5:To>http://127.0.0.1:" +
        std::to_string(port) +
        "/onvif_notify_server/</wsa5:To></SOAP-ENV:Header><SOAP-ENV:Body><wsnt:Notify><wsnt:NotificationMessage>"
        "<wsnt:SubscriptionReference><wsa5:Address>http://127.0.0.1/onvif/subscription</wsa5:Address>"
        "</wsnt:SubscriptionReference><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/"
        "ConcreteSet\">tns1:VideoSource/tns1:MotionAlarm</wsnt:Topic><wsnt:ProducerReference><wsa5:Address>"
        "http://127.0.0.1/onvif/events_service</wsa5:Address></wsnt:ProducerReference><wsnt:Message>"
        "<tt:Message UtcTime=\"2024-01-01T00:00:00Z\" PropertyOperation=\"Changed\"><tt:Source>"
        "<tt:SimpleItem Name=\"Source\" Value=\"vsrc_1\"/></tt:Source><tt:Data><tt:SimpleItem Name=\"State\" "
        "Value=\"" +
        std::string(on ? "true" : "false") +
        "\"/></tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage></wsnt:Notify>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // body.size() counts bytes after the blank line only, so any edit to the XML is picked up
    // without touching a number here. The action parameter repeats the text of wsa5:Action, and
    // path and port repeat wsa5:To; change each pair together. Connection: close announces one
    // request per connection, so a caller connects anew for each Notify.
    return "POST /onvif_notify_server/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/soap+xml; charset=utf-8; action=\"http://docs.oasis-open.org/wsn/bw-2/"
           "NotificationConsumer/Notify\"\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
