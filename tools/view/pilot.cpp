/*
 * Flies a scenario in wall-clock time while a browser page watches it and steers it over a web
 * socket. fly_live owns the flight, an Inbox, the Server and a Session. The server's threads only
 * push into the Inbox, adding page messages or a flag for a newly connected page; the loop on the
 * calling thread drains the Inbox between frames, so only that thread touches the flight. Each
 * pass greets a new page, applies the queued messages, flies the frames that are due, sends a
 * state message once its period has passed, and then sleeps until the sooner of the two deadlines.
 * The flight's events collect in a vector that each state message takes and clears.
 */
#include "view/pilot.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "files/error.h"
#include "files/text.h"
#include "physics/ephemeris.h"
#include "record/view_record.h"
#include "runner/script.h"
#include "runner/state_dump.h"
#include "view/server.h"

namespace view {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The most frames flown to catch up with the clock between two looks at the page's messages;
// a flight further behind than max_behind gives up the lost time rather than race after it.
constexpr int max_catch_up = 20;
constexpr double max_behind = 0.5;  // s of wall time
// The most events one state message carries; more are counted, not sent.
constexpr std::size_t max_events_sent = 200;

// Vectors go to the page as [x, y, z] arrays.
json vec(const host::Vec3& v) { return json::array({v.x(), v.y(), v.z()}); }

// Messages from the page, taken on the server's threads and applied between frames.
class Inbox {
public:
    void push(std::string m) {
        const std::lock_guard lock(mutex_);
        // A page that sends faster than the flight reads loses the oldest, never the server's memory.
        if (messages_.size() >= 1000) messages_.pop_front();
        messages_.push_back(std::move(m));
    }
    std::deque<std::string> take() {
        const std::lock_guard lock(mutex_);
        // The whole queue is swapped out under the lock, so the flight thread applies the messages
        // without holding the lock while server threads keep pushing.
        return std::exchange(messages_, {});
    }
    void greet() {
        const std::lock_guard lock(mutex_);
        greet_ = true;
    }
    // This returns true once for each greet, so several connections made before the loop checks
    // lead to a single hello.
    bool take_greeting() {
        const std::lock_guard lock(mutex_);
        return std::exchange(greet_, false);
    }

private:
    std::mutex mutex_;
    std::deque<std::string> messages_;
    bool greet_ = false;
};

}  // namespace

// Only the newest 200 events are sent. For example, with 250 waiting, events 50 to 249 go out and
// events_dropped is 50; the vector is cleared in either case.
std::string state_message(runner::LiveFlight& flight, bool paused, bool behind, std::vector<std::string>& events) {
    host::World& w = flight.world();
    json vessels = json::array();
    for (const host::Vessel* v : w.vessels()) {
        const runner::TrackState s = runner::icrf_state(w, *v);
        vessels.push_back({{"name", v->name}, {"class", v->class_name}, {"pos", vec(s.pos)}, {"vel", vec(s.vel)},
                           {"avel", vec(v->avel)}});
    }
    json j{{"type", "state"},
           {"t", host::clean_time(w.time())},
           {"warp", w.time_acceleration()},
           {"paused", paused},
           {"behind", behind},
           {"focus", w.focus() != nullptr ? json(w.focus()->name) : json(nullptr)},
           {"script_left", flight.script_commands_left()},
           {"vessels", std::move(vessels)}};
    // The Moon block appears only when the world has a body named Moon; its turn is sent as a
    // quaternion in x, y, z, w order.
    if (const host::Body* moon = w.body("Moon")) {
        const runner::TrackState s = runner::icrf_state(w, *moon);
        const Eigen::Quaterniond q = runner::icrf_turn(w, *moon);
        j["moon"] = {{"pos", vec(s.pos)}, {"vel", vec(s.vel)}, {"turn", {q.x(), q.y(), q.z(), q.w()}}};
    }
    // The hud entry is added only when draw_hud returns a picture for the 1024×768 size asked.
    if (const auto picture = w.draw_hud(1024, 768)) {
        json rows = json::array();
        for (const auto& r : picture->rows) rows.push_back(r.text);
        j["hud"] = {{"vessel", picture->vessel}, {"rows", std::move(rows)}};
    }
    const std::size_t n = std::min(events.size(), max_events_sent);
    j["events"] = std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(n), events.end());
    j["events_dropped"] = events.size() - n;
    events.clear();
    // The replace handler puts a replacement character in place of invalid UTF-8 in names instead
    // of throwing.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// Holds the page-facing state of the flight: the pause and behind flags that every state message
// reports, and the handlers for incoming messages.
class Session {
public:
    Session(runner::LiveFlight& flight, Server& server, const PilotOptions& options, std::vector<std::string>& events)
        : flight_(flight), server_(server), options_(options), events_(events) {}

    void hello() {
        const host::World& w = flight_.world();
        // A missing Earth or Moon is sent with radius 0.
        const host::Body* earth = w.body("Earth");
        const host::Body* moon = w.body("Moon");
        json j{{"type", "hello"},
               {"epoch", host::ephemeris::utc_iso(w.start_mjd())},
               {"epoch_mjd", w.start_mjd()},
               {"scenario", options_.flight.scenario.string()},
               {"dt", options_.flight.dt},
               {"earth", {{"radius", earth != nullptr ? earth->radius : 0.0}}},
               {"moon", {{"radius", moon != nullptr ? moon->radius : 0.0}}}};
        // greet marks the socket as greeted; Server::send drops state messages until then, so
        // hello is the first message the page gets.
        server_.greet(j.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // Applies one message from the page; a bad one is answered with an error and changes nothing.
    void apply(const std::string& text) {
        try {
            const json m = json::parse(text);
            if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
                return refuse("a message is a JSON object with a \"type\"");
            const std::string type = m["type"];
            host::World& w = flight_.world();
            if (type == "key") {
                key(m);
            } else if (type == "pause") {
                // A pause message with no "paused" field toggles the current state.
                paused_ = m.value("paused", !paused_);
                w.emit(paused_ ? "paused" : "resumed", json::object());
            } else if (type == "save") {
                save();
            } else if (type == "focus") {
                const std::string name = m.value("vessel", std::string());
                host::Vessel* v = w.find(name);
                if (v == nullptr) return refuse("focus: there is no vessel \"" + name + "\"");
                w.set_focus(v);
            } else if (type == "takeover") {
                // The count is read before take_over, which drops those commands.
                const std::size_t dropped = flight_.script_commands_left();
                flight_.take_over();
                w.emit("takeover", {{"dropped_commands", dropped}});
            } else {
                refuse("unknown message type \"" + type + "\" (key, pause, save, focus, takeover)");
            }
        } catch (const json::exception& e) {
            refuse(std::string("a message that is not JSON of the expected form: ") + e.what());
        }
    }

    bool paused() const { return paused_; }

    void send_state() { server_.send(state_message(flight_, paused_, behind_, events_)); }

    void set_behind(bool behind) { behind_ = behind; }

private:
    void refuse(const std::string& why) {
        server_.send(json{{"type", "error"}, {"message", why}}.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // Modifiers become prefixes in the fixed order shift, ctrl, alt:
    // {"key":"NUM8","shift":true,"alt":true} becomes "shift+alt+NUM8" for parse_key_chord.
    void key(const json& m) {
        const std::string name = m.value("key", std::string());
        std::string chord;
        if (m.value("shift", false)) chord += "shift+";
        if (m.value("ctrl", false)) chord += "ctrl+";
        if (m.value("alt", false)) chord += "alt+";
        chord += name;
        std::string reason;
        const auto keys = runner::parse_key_chord(chord, &reason);
        if (!keys) return refuse("key: " + reason);
        host::World& w = flight_.world();
        // "down" defaults to true; a release passes only the key, without modifiers.
        if (m.value("down", true))
            w.key_down(keys->key, keys->modifiers, keys->label);
        else
            w.release_key(keys->key);
    }

    void save() {
        std::filesystem::path file;
        std::error_code ec;
        // The first pilot-N.scn that does not exist is used, counting from 1: if pilot-1 and
        // pilot-2 exist, the save goes to pilot-3.
        for (int n = 1;; ++n) {
            file = options_.save_dir / ("pilot-" + std::to_string(n) + ".scn");
            if (!std::filesystem::exists(file, ec)) break;
        }
        host::World& w = flight_.world();
        try {
            w.save_scenario(file);
        } catch (const host::HostError& e) {
            return refuse(std::string("save: ") + e.what());
        }
        // The event reaches the log and the next state message, and the separate saved message
        // tells the page the file name at once.
        w.emit("saved", {{"file", file.string()}});
        server_.send(json{{"type", "saved"}, {"file", file.string()}}.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    runner::LiveFlight& flight_;
    Server& server_;
    const PilotOptions& options_;
    std::vector<std::string>& events_;
    bool paused_ = false;
    bool behind_ = false;
};

}  // namespace

void fly_live(const host::HostPaths& paths, const PilotOptions& options, const std::function<void(const std::string&)>& log,
              const std::function<void(const std::string& url)>& ready, const std::function<bool()>& stop) {
    // The flight's event callback fills this vector on this thread, and each state message drains
    // it.
    std::vector<std::string> events;  // since the last state sent
    runner::LiveFlight flight(paths, options.flight, [&](const host::Event& e) {
        const std::string line = runner::event_text(e);
        if (log) log(line);
        events.push_back(line);
    });
    Inbox inbox;
    ServerOptions server_options;
    server_options.listen = options.listen;
    server_options.port = options.port;
    server_options.web_dir = options.web_dir;
    // These callbacks run on server threads, so they touch only the inbox.
    server_options.pilot_connected = [&] { inbox.greet(); };
    server_options.pilot_message = [&](const std::string& m) { inbox.push(m); };
    Server server(server_options);
    Session session(flight, server, options, events);
    // ready gets the address only after the server has been constructed and is listening.
    if (ready) ready(server.url());

    // Seconds become clock ticks: a dt of 0.02 gives 20 ms per frame, and state_every gives 50 ms
    // between state messages.
    const auto frame_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.flight.dt));
    const auto state_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(state_every));
    const auto behind_limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(max_behind));
    // The first frame and the first state message are due at once.
    auto next_frame = Clock::now();
    auto next_state = next_frame;
    while (!stop()) {
        if (inbox.take_greeting()) session.hello();
        for (const auto& m : inbox.take()) session.apply(m);
        auto now = Clock::now();
        if (session.paused()) {
            // While paused, next_frame follows the clock, so resuming does not fly the paused time
            // as catch-up.
            next_frame = now;
        } else {
            // With dt 10 ms and next_frame 35 ms in the past, the frames due at −35, −25, −15 and
            // −5 ms are flown, leaving next_frame 5 ms ahead; one pass flies at most 20 frames.
            for (int n = 0; n < max_catch_up && next_frame <= now; ++n) {
                flight.frame();
                next_frame += frame_period;
            }
            // If a flight is still more than 0.5 s behind after these frames, the lost time is
            // dropped, and the page is told through the behind flag.
            const bool behind = now - next_frame > behind_limit;
            if (behind) next_frame = now;
            session.set_behind(behind);
        }
        // The clock is read again because flying the frames took time.
        now = Clock::now();
        if (now >= next_state) {
            session.send_state();
            // The next deadline counts from now rather than from the previous deadline, so a slow
            // pass delays state messages instead of bunching them.
            next_state = now + state_period;
        }
        std::this_thread::sleep_until(std::min(next_frame, next_state));
    }
    // finish runs only after stop() has returned true.
    flight.finish();
}

}  // namespace view
