/*
 * Serves the view's page and files over HTTP with civetweb under a random token path, and in live
 * mode accepts one web socket, the pilot. The constructor resolves the web and record roots,
 * starts civetweb, and registers handle for every path; when pilot_message is set it also
 * registers the pilot_* callbacks for /token/ws. State is shared between civetweb's threads and
 * the caller: pilot and pilot_greeted are guarded by pilot_mutex, and every write to the pilot
 * socket is made while holding it. Server::send delivers nothing until Server::greet has reached
 * the socket.
 */
#include "view/server.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include <civetweb.h>
#include <nlohmann/json.hpp>

namespace view {

struct Server::State {
    ServerOptions options;
    std::filesystem::path web_root, record_root;  // canonical; record_root empty when live
    mg_context* ctx = nullptr;
    int port = 0;
    std::mutex pilot_mutex;
    mg_connection* pilot = nullptr;  // the live flight's socket, while one is open
    bool pilot_greeted = false;      // whether it has had its greeting, the first message it hears
    // The server is live when a pilot_message callback is set; otherwise it replays the record
    // folder.
    bool live() const { return static_cast<bool>(options.pilot_message); }
};

namespace {

// Requests larger than this are refused: the server only ever answers small GETs.
constexpr long long max_request_body = 0;

// "abc" and "abd" run through all three characters before the result is known; strings of
// different lengths return at once.
bool same_text(const std::string& a, const std::string& b) {
    // Compared in full whatever the first difference, so the time taken tells nothing of the token.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int refuse(mg_connection* conn, int status, const std::string& why) {
    mg_send_http_error(conn, status, "%s\n", why.c_str());
    // The status is returned so that handlers can pass it back as the request's result.
    return status;
}

// Whether the request comes from the page itself: the Host it names is this server (a page of
// another site that resolves its own name to this machine is not), and an Origin, when the
// browser sends one, is the page's own.
bool own_request(const mg_connection* conn, const Server::State& s) {
    const std::string port = std::to_string(s.port);
    std::vector<std::string> hosts{s.options.listen + ":" + port};
    const bool loopback = s.options.listen.starts_with("127.");
    if (loopback) hosts.push_back("localhost:" + port);
    const char* host = mg_get_header(conn, "Host");
    // The Host list is enforced only on loopback addresses; on other addresses the Origin is
    // compared with the request's own Host.
    if (loopback && (host == nullptr || std::find(hosts.begin(), hosts.end(), host) == hosts.end())) return false;
    if (const char* origin = mg_get_header(conn, "Origin"); origin != nullptr) {
        const std::string o = origin;
        if (!o.starts_with("http://")) return false;
        if (loopback) return std::find(hosts.begin(), hosts.end(), o.substr(7)) != hosts.end();
        return host != nullptr && o.substr(7) == host;
    }
    // A request without an Origin header, such as plain navigation, is accepted once the Host
    // check has passed.
    return true;
}

// The file a relative name stands for inside root, or empty when it leaves root or is no file.
std::filesystem::path inside(const std::filesystem::path& root, const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return {};
    const std::filesystem::path rel(name);
    // Any "." or ".." component is refused before the path is resolved.
    for (const auto& part : rel)
        if (part == ".." || part == ".") return {};
    std::error_code ec;
    // weakly_canonical resolves symbolic links, so a link pointing out of root fails the prefix
    // check below.
    const auto file = std::filesystem::weakly_canonical(root / rel, ec);
    if (ec) return {};
    // The prefix check compares whole path components, so /srv/webx is not taken to be inside
    // /srv/web.
    const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (end != root.end() || !std::filesystem::is_regular_file(file, ec)) return {};
    return file;
}

int handle(mg_connection* conn, void* data) {
    const auto& s = *static_cast<const Server::State*>(data);
    const mg_request_info* ri = mg_get_request_info(conn);
    const std::string method = ri->request_method != nullptr ? ri->request_method : "";
    if (method != "GET" && method != "HEAD") return refuse(conn, 405, "only GET and HEAD are served");
    // max_request_body is 0, so any request that declares a body length above zero is refused.
    if (ri->content_length > max_request_body) return refuse(conn, 413, "a request body is not taken");
    const std::string uri = ri->local_uri_raw != nullptr ? ri->local_uri_raw : "";
    const std::string prefix = "/" + s.options.token;
    // The path must be exactly /token or begin with /token/; /tokenX is refused. The token is
    // checked before the origin.
    if (uri.size() < prefix.size() || !same_text(uri.substr(0, prefix.size()), prefix) ||
        (uri.size() > prefix.size() && uri[prefix.size()] != '/'))
        return refuse(conn, 403, "this address needs the token the server printed when it started");
    if (!own_request(conn, s)) return refuse(conn, 403, "requests from other sites are refused");
    if (uri.size() == prefix.size()) {
        // The page's relative names need the folder's slash.
        mg_send_http_redirect(conn, (prefix + "/").c_str(), 302);
        return 302;
    }
    // This is the part after "/token/", empty for the folder itself.
    const std::string name = uri.substr(prefix.size() + 1);
    if (name == "api/record" || name == "api/session") {
        if (name == "api/record" && s.record_root.empty()) return refuse(conn, 404, "a live flight has no record here");
        const std::string body =
            name == "api/record" ? record_index(s.record_root) : std::string(s.live() ? R"({"mode":"live"})" : R"({"mode":"replay"})");
        mg_printf(conn,
                  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
                  "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n\r\n",
                  body.size());
        // HEAD gets the headers without the body.
        if (method == "GET") mg_write(conn, body.data(), body.size());
        return 200;
    }
    std::filesystem::path file;
    // Names under record/ come from the record root and give 404 in live mode.
    if (name.starts_with("record/"))
        file = s.record_root.empty() ? std::filesystem::path() : inside(s.record_root, name.substr(7));
    else
        file = inside(s.web_root, name.empty() || name.ends_with("/") ? name + "index.html" : name);
    if (file.empty()) return refuse(conn, 404, "no such file: " + name);
    mg_send_file(conn, file.c_str());
    return 200;
}

void send_text(mg_connection* conn, const std::string& text) {
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
}

std::string error_message(const std::string& what) {
    return nlohmann::json{{"type", "error"}, {"message", what}}.dump();
}

// The socket's handshake: the page's own origin, and no second pilot.
int pilot_connect(const mg_connection* conn, void* data) {
    // A non-zero return refuses the handshake; 0 accepts it. A second socket is refused while a
    // pilot is open.
    auto& s = *static_cast<Server::State*>(data);
    if (!own_request(conn, s)) return 1;
    const std::lock_guard lock(s.pilot_mutex);
    return s.pilot != nullptr ? 1 : 0;
}

void pilot_ready(mg_connection* conn, void* data) {
    auto& s = *static_cast<Server::State*>(data);
    {
        const std::lock_guard lock(s.pilot_mutex);
        // The connection that lost the race is not recorded, so pilot_data closes it on its first
        // message.
        if (s.pilot != nullptr) return;  // a second handshake that raced the first
        s.pilot = conn;
        // A new pilot gets nothing from send until greet has run for it.
        s.pilot_greeted = false;
    }
    // The callback runs outside the lock.
    if (s.options.pilot_connected) s.options.pilot_connected();
}

int pilot_data(mg_connection* conn, int bits, char* data, std::size_t size, void* cbdata) {
    auto& s = *static_cast<Server::State*>(cbdata);
    // The opcode is the low four bits of the frame's first byte.
    const int opcode = bits & 0xF;
    // Returning 0 closes the connection, and returning 1 keeps it open.
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
    if (opcode == MG_WEBSOCKET_OPCODE_PING || opcode == MG_WEBSOCKET_OPCODE_PONG) return 1;
    {
        const std::lock_guard lock(s.pilot_mutex);
        if (conn != s.pilot) return 0;  // not the pilot's socket
    }
    if (size > max_message) {
        // The lock is held while writing because the flight thread writes to the same socket.
        const std::lock_guard lock(s.pilot_mutex);
        send_text(conn, error_message("a message of " + std::to_string(size) + " bytes is more than the " +
                                      std::to_string(max_message) + " a message may have; the connection is closed"));
        return 0;
    }
    if (opcode != MG_WEBSOCKET_OPCODE_TEXT) {
        const std::lock_guard lock(s.pilot_mutex);
        send_text(conn, error_message("only text messages (JSON) are taken"));
        return 1;
    }
    // This call runs without the lock; in fly_live it only queues the text in the inbox.
    s.options.pilot_message(std::string(data, size));
    return 1;
}

void pilot_close(const mg_connection* conn, void* data) {
    auto& s = *static_cast<Server::State*>(data);
    const std::lock_guard lock(s.pilot_mutex);
    // The pilot is cleared only when this is its own socket, so closing a refused second socket
    // leaves the live one in place.
    if (conn == s.pilot) s.pilot = nullptr;
}

}  // namespace

// Builds the token from four 32-bit words of std::random_device, eight hex digits each, low nibble
// first: 32 characters, 128 bits.
std::string random_token() {
    std::random_device device;
    std::string token;
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = device();
        for (int j = 0; j < 8; ++j, word >>= 4) token += digits[word & 0xF];
    }
    return token;
}

std::string record_index(const std::filesystem::path& record_dir) {
    nlohmann::ordered_json j;
    j["name"] = record_dir.filename().string();
    std::vector<std::string> views, logs, summary;
    nlohmann::ordered_json plots = nlohmann::ordered_json::object(), hud = nlohmann::ordered_json::object();
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& e : std::filesystem::directory_iterator(record_dir, ec)) entries.push_back(e);
    std::sort(entries.begin(), entries.end());
    auto pictures = [&](const std::filesystem::path& dir) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& p : std::filesystem::directory_iterator(dir, ignored))
            if (p.path().extension() == ".png") names.push_back(dir.filename().string() + "/" + p.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        if (e.is_directory(ec) && name.ends_with("-plots"))
            plots[name.substr(0, name.size() - 6)] = pictures(e.path());
        else if (e.is_directory(ec) && name.ends_with("-hud"))
            hud[name.substr(0, name.size() - 4)] = pictures(e.path());
        else if (name.ends_with("-view.json"))
            views.push_back(name);
        else if (name.ends_with(".log"))
            logs.push_back(name);
        else if (name == "summary.txt")
            summary.push_back(name);
    }
    j["views"] = views;
    // summary is null when the folder has no summary.txt.
    j["summary"] = summary.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(summary.front());
    j["logs"] = logs;
    j["plots"] = plots;
    j["hud"] = hud;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Server::Server(ServerOptions options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    // An empty token is replaced with a random one.
    if (options.token.empty()) options.token = random_token();
    s.options = std::move(options);
    std::error_code ec;
    s.web_root = std::filesystem::canonical(s.options.web_dir, ec);
    // The web folder must contain index.html.
    if (ec || !std::filesystem::is_regular_file(s.web_root / "index.html", ec))
        throw std::runtime_error(s.options.web_dir.string() + ": the view's page is not there (build the project first)");
    if (!s.live()) {
        s.record_root = std::filesystem::canonical(s.options.record_dir, ec);
        if (ec || !std::filesystem::is_directory(s.record_root, ec))
            throw std::runtime_error(s.options.record_dir.string() + ": no such record folder");
    }

    // Being static, this initialises the library once per process, however many Servers are built.
    static const int started = mg_init_library(0);
    (void)started;
    const std::string ports = s.options.listen + ":" + std::to_string(s.options.port);
    // Four worker threads, no directory listings, and a 10-second request timeout.
    const char* config[] = {"listening_ports", ports.c_str(), "num_threads", "4", "enable_directory_listing", "no",
                            "request_timeout_ms", "10000", nullptr};
    mg_callbacks callbacks{};
    s.ctx = mg_start(&callbacks, &s, config);
    if (s.ctx == nullptr) throw std::runtime_error("cannot listen on " + ports + " (is the port taken?)");
    // With port 0 the system picks a port; bound[0] then gives the real one, which url and
    // own_request use.
    mg_server_port bound[4];
    if (mg_get_server_ports(s.ctx, 4, bound) < 1) {
        mg_stop(s.ctx);
        throw std::runtime_error("cannot listen on " + ports);
    }
    s.port = bound[0].port;
    // The handlers are registered only after s.port holds the bound port that own_request compares
    // against.
    mg_set_request_handler(s.ctx, "/", handle, &s);
    if (s.live())
        mg_set_websocket_handler(s.ctx, ("/" + s.options.token + "/ws").c_str(), pilot_connect, pilot_ready, pilot_data,
                                 pilot_close, &s);
}

bool Server::greet(const std::string& text) {
    State& s = *state_;
    const std::lock_guard lock(s.pilot_mutex);
    if (s.pilot == nullptr) return false;
    send_text(s.pilot, text);
    s.pilot_greeted = true;
    return true;
}

bool Server::send(const std::string& text) {
    State& s = *state_;
    const std::lock_guard lock(s.pilot_mutex);
    // A message sent before greet is dropped and false is returned.
    if (s.pilot == nullptr || !s.pilot_greeted) return false;
    send_text(s.pilot, text);
    return true;
}

Server::~Server() {
    // mg_stop ends civetweb's threads before State, which their callbacks use, is freed.
    if (state_ && state_->ctx != nullptr) mg_stop(state_->ctx);
}

int Server::port() const { return state_->port; }
const std::string& Server::token() const { return state_->options.token; }
std::string Server::url() const {
    // The trailing slash points at the page's folder, so handle serves index.html without a
    // redirect.
    return "http://" + state_->options.listen + ":" + std::to_string(state_->port) + "/" + state_->options.token + "/";
}

}  // namespace view
