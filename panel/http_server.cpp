#include "panel/http_server.h"

#include "sim/project_folder.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace panel {

namespace {

constexpr const char* kJson = "application/json";
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kServerThreads = 24;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* webType(const std::string& extension)
{
    if (extension == ".html")
        return "text/html; charset=utf-8";
    if (extension == ".js" || extension == ".mjs")
        return "text/javascript; charset=utf-8";
    if (extension == ".css")
        return "text/css; charset=utf-8";
    if (extension == ".svg")
        return "image/svg+xml";
    if (extension == ".png")
        return "image/png";
    if (extension == ".ico")
        return "image/x-icon";
    return nullptr;
}

const char* pictureType(const std::string& extension)
{
    if (extension == ".bmp")
        return "image/bmp";
    if (extension == ".gif")
        return "image/gif";
    if (extension == ".png")
        return "image/png";
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".ico")
        return "image/x-icon";
    return nullptr;
}

bool insideFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    if (error)
        return false;
    auto root = std::filesystem::canonical(folder, error);
    if (error)
        return false;
    auto relative = real.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

void sendError(httplib::Response& response, int status, const std::string& message)
{
    response.status = status;
    response.set_content(errorBody(message), kJson);
}

std::string event(const char* name, const std::string& data)
{
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

std::string traceEvent(const UiThread::TraceSlice& slice)
{
    return event("trace",
        nlohmann::json { { "from", slice.from }, { "lines", slice.lines } }.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}

struct HttpServer::Impl {
    Impl(UiThread& ui, Api& api, ServerOptions options)
        : ui(ui)
        , api(api)
        , options(std::move(options))
        , guard(this->options.token)
        , folder(this->options.projectDir)
    {
        server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        // An idle connection of the page holds a server thread this long at the end.
        server.set_keep_alive_timeout(2);
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            return admit(request, response);
        });
        server.Get("/api/events",
            [this](const httplib::Request&, httplib::Response& response) { events(response); });
        auto toApi = [this](const httplib::Request& request, httplib::Response& response) {
            callApi(request, response);
        };
        server.Get(R"(/api/.*)", toApi);
        server.Post(R"(/api/.*)", toApi);
        server.Put(R"(/api/.*)", toApi);
        server.Delete(R"(/api/.*)", toApi);
        server.Patch(R"(/api/.*)", toApi);
        server.Get(R"(/project/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            picture(request.matches[1], response);
        });
        server.Get(R"(/([^/]*))", [this](const httplib::Request& request, httplib::Response& response) {
            page(request.matches[1], response);
        });
    }

    httplib::Server::HandlerResponse admit(const httplib::Request& request, httplib::Response& response)
    {
        AccessRequest access { request.get_header_value("Host"), request.get_header_value("Authorization"),
            request.get_header_value("Cookie"), request.get_param_value("token") };
        if (auto denial = guard.check(access)) {
            sendError(response, denial->status, denial->message);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (guard.setsCookie(access))
            response.set_header("Set-Cookie", guard.cookieHeader());
        response.set_header("X-Content-Type-Options", "nosniff");
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void callApi(const httplib::Request& request, httplib::Response& response)
    {
        ApiRequest call { request.method, request.path, request.get_header_value("Content-Type"),
            request.body, {} };
        for (auto const& [name, value] : request.params)
            call.query.emplace(name, value);
        auto reply = api.handle(call);
        response.status = reply.status;
        response.set_header("Cache-Control", "no-store");
        response.set_content(reply.body, kJson);
    }

    void events(httplib::Response& response)
    {
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider("text/event-stream",
            [this, version = uint64_t { 0 }, traceEnd = uint64_t { 0 }, connected = false](
                std::size_t, httplib::DataSink& sink) mutable {
                if (!connected) {
                    connected = true;
                    auto end = ui.traceEnd();
                    traceEnd = end > kTraceOnConnect ? end - kTraceOnConnect : 0;
                } else {
                    ui.waitForChange(version, traceEnd, kKeepAlive);
                }
                if (ui.stopping()) {
                    sink.done();
                    return true;
                }
                std::string batch;
                auto snapshot = ui.snapshot();
                if (snapshot.version != version) {
                    version = snapshot.version;
                    batch += event("state", *snapshot.state);
                }
                auto slice = ui.trace(traceEnd);
                if (!slice.lines.empty() || slice.from != traceEnd) {
                    batch += traceEvent(slice);
                    traceEnd = slice.from + slice.lines.size();
                }
                if (batch.empty())
                    batch = ": still here\n\n";
                return sink.write(batch.data(), batch.size());
            });
    }

    void picture(const std::string& name, httplib::Response& response)
    {
        auto type = pictureType(lowerCase(std::filesystem::path(name).extension().string()));
        if (!type)
            return sendError(response, 404, "only pictures are served from the project folder");
        std::string path;
        try {
            path = folder.resolve(name);
        } catch (const std::exception&) {
            return sendError(response, 404, "no such picture in the project folder: " + name);
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error) || !insideFolder(path, options.projectDir))
            return sendError(response, 404, "no such picture in the project folder: " + name);
        auto contents = readFile(path);
        if (!contents)
            return sendError(response, 404, "cannot read the picture " + name);
        response.set_header("Cache-Control", "no-cache");
        response.set_content(*contents, type);
    }

    void page(std::string name, httplib::Response& response)
    {
        if (name.empty())
            name = "index.html";
        static const std::regex plainName(R"([A-Za-z0-9_][A-Za-z0-9_.-]*)");
        auto type = webType(lowerCase(std::filesystem::path(name).extension().string()));
        auto contents
            = std::regex_match(name, plainName) && type ? readFile(options.webDir / name) : std::nullopt;
        if (!contents)
            return sendError(response, 404, "no such file: /" + name);
        response.set_header("Cache-Control", "no-cache");
        response.set_content(*contents, type);
    }

    UiThread& ui;
    Api& api;
    ServerOptions options;
    AccessGuard guard;
    sim::ProjectFolder folder;
    httplib::Server server;
};

HttpServer::HttpServer(UiThread& ui, Api& api, ServerOptions options)
    : m_impl(std::make_unique<Impl>(ui, api, std::move(options)))
{
}

HttpServer::~HttpServer() = default;

std::optional<int> HttpServer::bind(const std::string& host, int port)
{
    if (port == 0) {
        int taken = m_impl->server.bind_to_any_port(host);
        return taken > 0 ? std::optional<int>(taken) : std::nullopt;
    }
    return m_impl->server.bind_to_port(host, port) ? std::optional<int>(port) : std::nullopt;
}

bool HttpServer::run()
{
    return m_impl->server.listen_after_bind();
}

void HttpServer::stop()
{
    m_impl->server.stop();
}

}
