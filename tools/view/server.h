// The browser view's server: the page, the 3-D library and a flight record over HTTP, on
// the loopback address unless told otherwise.
//
// Every request carries the server's token as the first part of its path
// ("/TOKEN/index.html"), so that the page, and every file the page's library loads relative
// to it, carries it without asking; a request without it, from a page of another origin, or
// for a name outside the served folders is refused. Paths under the token:
//
//   /TOKEN/                the page (index.html of the web folder)
//   /TOKEN/<file>          the web folder's files (the page, the 3-D library under cesium/)
//   /TOKEN/record/<file>   the record folder's files (view data, summary, plots, HUD pictures)
//   /TOKEN/api/record      the record's index as JSON: its name, view files, summary, logs,
//                          plots and HUD pictures
//   /TOKEN/api/session     {"mode": "replay"} or {"mode": "live"}
//   /TOKEN/ws              a live flight's WebSocket (live only): one pilot at a time, text
//                          messages of at most max_message bytes
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace view {

struct ServerOptions {
    std::string listen = "127.0.0.1";  // an IPv4 address
    int port = 0;                       // 0: a free port
    std::filesystem::path web_dir;      // the page and the library
    std::filesystem::path record_dir;   // the flight record served (none for a live flight)
    std::string token;                  // empty: a new random one
    // A live flight: what the pilot's socket is handed (called on the server's threads).
    std::function<void()> pilot_connected;
    std::function<void(const std::string&)> pilot_message;
};

// The largest message the pilot's socket takes; a larger one closes it.
inline constexpr std::size_t max_message = 4096;

// A token of 128 random bits as 32 hexadecimal digits.
std::string random_token();

// The record's index (see above) as JSON text.
std::string record_index(const std::filesystem::path& record_dir);

class Server {
public:
    // Starts serving; throws std::runtime_error when the address cannot be listened on or a
    // folder is missing.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    const std::string& token() const;
    // The page's address, with the token.
    std::string url() const;
    // Sends the greeting to the pilot's socket; from then on send() reaches it too. False when
    // no pilot is there.
    bool greet(const std::string& text);
    // Sends a text message to the pilot's socket once it has been greeted; false when no greeted
    // pilot is there. A socket that has just opened hears its greeting first, whatever the
    // flight's thread was sending at that moment.
    bool send(const std::string& text);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace view
