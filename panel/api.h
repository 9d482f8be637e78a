#pragma once

// The panel's JSON API, apart from the transport: each request is checked in full on the
// thread that receives it, then becomes one task for the UI thread, or is refused with a
// message and posts nothing. A refused request therefore changes nothing on the screen.
//
//   GET  /api/state, /api/trace?from=N, /api/catalog
//   POST /api/press, /api/header, /api/alarminfo, /api/curve, /api/variable,
//        /api/variable/unset, /api/alarm, /api/fault, /api/fault/heal, /api/fault/clear,
//        /api/panel, /api/container, /api/tick, /api/message/ok
//
// README.md lists the fields of each.

#include "panel/ui_thread.h"

#include <chrono>
#include <map>
#include <string>

namespace panel {

struct ApiRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    std::map<std::string, std::string> query;
};

struct ApiReply {
    int status { 200 };
    // JSON text.
    std::string body;
};

class Api {
public:
    // How long a request waits for its task before it answers 202 (queued).
    static constexpr std::chrono::milliseconds kWaitForTask { 1500 };

    explicit Api(UiThread& ui);

    ApiReply handle(const ApiRequest& request);

private:
    ApiReply post(const ApiRequest& request);
    ApiReply get(const ApiRequest& request);
    ApiReply queue(UiThread::Task task);
    ApiReply answerMessageBox(const ApiRequest& request);

    UiThread& m_ui;
};

// The body of an error answer: {"error": message}.
std::string errorBody(const std::string& message);

}
