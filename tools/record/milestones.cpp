/*
 * Builds the timeline of a flight's moments (marks) in three ways: live from the host's events and
 * frames through Milestones, from telemetry rows, and from an event log's text. Milestones::event
 * handles discrete events such as focus, creation, detachment, staging, reference changes and
 * landings. Milestones::frame, called each frame, follows each vessel's state to spot ignitions,
 * burn-outs, spin changes and approaches, and decides which HUD picture, if any, the frame takes.
 * The two readers that work after the fact share MarkList, which merges marks of one kind at one
 * time and sorts them at the end.
 */
#include "record/milestones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "files/error.h"
#include "files/input_file.h"

#include "record/mission_summary.h"
#include "runner/script.h"

namespace runner {

namespace {

// Whether one of the vessel's main-group thrusters pushes: a level and propellant to burn.
bool main_burning(const host::Vessel& v) {
    // A vessel without a main group never counts as burning. Any one thruster with a positive
    // level, some thrust and a non-empty tank is enough.
    const host::ThrusterGroup* g = v.group(THGROUP_MAIN);
    if (g == nullptr) return false;
    return std::any_of(g->thrusters.begin(), g->thrusters.end(), [](const host::Thruster* th) {
        return th->level() > 0.0 && th->max_thrust > 0.0 && th->tank != nullptr && th->tank->mass > 0.0;
    });
}

// Returns the field's text, or empty text when the data lacks it.
std::string text(const host::Event& e, const char* field) { return e.data.value(field, std::string()); }

}  // namespace

void Milestones::add(double t, Mark::Kind kind, const std::string& vessel, const std::string& what) {
    // Two vessels released together (the yo-yos) make one mark.
    if (!marks_.empty() && marks_.back().t == t && marks_.back().kind == kind && !vessel.empty() &&
        marks_.back().label.ends_with(" " + what)) {
        // The merge drops " what" from the old label and appends the new vessel: "Yoyo1 free" plus
        // Yoyo2 gives "Yoyo1, Yoyo2 free". Only the last mark can merge, and a mark without a
        // vessel never does.
        Mark& m = marks_.back();
        m.label = m.label.substr(0, m.label.size() - what.size() - 1) + ", " + vessel + " " + what;
        return;
    }
    // A moment told after the fact (a launcher's largest dynamic pressure, known at its cutoff)
    // goes in at its time.
    auto at = marks_.end();
    while (at != marks_.begin() && (at - 1)->t > t) --at;
    // The scan stops after marks of the same time, so equal times keep the order they were added
    // in and marks_ stays sorted. An empty vessel leaves the label as what alone.
    marks_.insert(at, Mark{t, kind, vessel, vessel.empty() ? what : vessel + " " + what});
}

// Vessels are looked up by name. The pointer holds only until vessels_ next changes.
Milestones::Watched* Milestones::watched(const std::string& name) {
    for (auto& w : vessels_)
        if (w.name == name) return &w;
    return nullptr;
}

void Milestones::event(const host::Event& e) {
    if (e.kind == "focus") {
        focus_ = text(e, "name");
        // A new focus ends any wait for an approach. A vessel released earlier gets a "separated"
        // picture after_release seconds after it takes the focus.
        approaching_ = false;
        if (std::find(released_.begin(), released_.end(), focus_) != released_.end())
            pictures_.push_back(Picture{e.t + after_release, focus_, "separated"});
    } else if (e.kind == "created" && e.t > 0.0) {
        // Vessels created at time zero belong to the starting scene and are not releases. Later
        // ones are recorded as released and marked free.
        released_.push_back(text(e, "name"));
        add(e.t, Mark::Kind::separation, text(e, "name"), "free");
    } else if (e.kind == "deleted") {
        const std::string name = text(e, "name");
        // A deleted vessel's watch state is removed, so a later vessel of the same name starts
        // afresh.
        std::erase_if(vessels_, [&](const Watched& w) { return w.name == name; });
    } else if (e.kind == "detached") {
        // Let go by a vessel standing on the ground: the lift-off.
        const Watched* parent = watched(text(e, "parent"));
        // landed is as frame last saw it. A parent that is not watched yet counts as airborne, so
        // its child is marked free.
        if (parent != nullptr && parent->landed)
            add(e.t, Mark::Kind::lift_off, "", "lift-off");
        else
            add(e.t, Mark::Kind::separation, text(e, "child"), "free");
    } else if (e.kind == "max_q") {
        add(e.t, Mark::Kind::max_q, text(e, "name"), "max q");
    } else if (e.kind == "staged") {
        add(e.t, Mark::Kind::staging, text(e, "name"), "staging");
    } else if (e.kind == "reference" && text(e, "name") == focus_) {
        // Only the focus vessel's reference change is marked, and that mark arms the approach
        // picture in frame.
        add(e.t, Mark::Kind::reference, focus_, "in " + body_name(text(e, "to")) + "'s sphere of influence");
        approaching_ = true;
    } else if (e.kind == "landed" && text(e, "name") == focus_ && e.t > 0.0) {
        // A landing at time zero is the starting state, not an arrival.
        add(e.t, Mark::Kind::arrival, focus_, e.data.value("impact", false) ? "impact" : "landing");
        approaching_ = false;
    }
}

std::optional<std::string> Milestones::frame(const host::World& world) {
    const double t = world.time();
    std::optional<std::string> picture;
    // The first call always asks for a "start" picture.
    if (!started_) {
        started_ = true;
        picture = "start";
    }
    for (const host::Vessel* v : world.vessels()) {
        Watched* w = nullptr;
        // Watch state is matched here by vessel pointer, while watched() and deleted events go by
        // name. A vessel seen for the first time is added under its current name.
        for (auto& x : vessels_)
            if (x.vessel == v) w = &x;
        if (w == nullptr) {
            w = &vessels_.emplace_back();
            w->vessel = v;
            w->name = v->name;
        }
        w->landed = v->landed;
        if (const bool burning = main_burning(*v); burning != w->burning) {
            w->burning = burning;
            // A relight within staging_pause of this vessel's last burn-out is taken as the next
            // stage. The burn-out mark at that time is removed and no ignition is added, so the
            // two burns read as one.
            if (burning && w->burnt_out_at && t - *w->burnt_out_at <= staging_pause) {
                // The next stage of the same vessel taking over: staging, not a new burn.
                std::erase_if(marks_, [&](const Mark& m) {
                    return m.kind == Mark::Kind::burn_out && m.vessel == v->name && m.t == *w->burnt_out_at;
                });
            } else {
                add(t, burning ? Mark::Kind::ignition : Mark::Kind::burn_out, v->name, burning ? "lit" : "burn-out");
            }
            // burnt_out_at keeps the latest burn-out time even after a relight has erased its
            // mark.
            if (!burning) w->burnt_out_at = t;
            // Only the focus vessel's ignitions queue a picture, into_burn seconds into the burn.
            if (burning && v->name == focus_) pictures_.push_back(Picture{t + into_burn, v->name, "burning"});
        }
        // Spin is the rate about the vessel's z axis, compared against spun_up_rate; a change
        // either way is marked.
        if (const bool spun_up = std::abs(v->avel.z()) > spun_up_rate; spun_up != w->spun_up) {
            w->spun_up = spun_up;
            add(t, spun_up ? Mark::Kind::spin_up : Mark::Kind::despin, v->name, spun_up ? "spun up" : "despun");
        }
        if (approaching_ && v->name == focus_ && !v->landed && v->ref != nullptr &&
            v->rpos.norm() - v->ref->radius < approach_altitude) {
            // Altitude is the distance from the reference body's centre less its radius. Clearing
            // approaching_ makes the approach picture happen once per reference mark.
            approaching_ = false;
            picture = "approach";
        }
    }
    // A picture is due once its time has come, if its vessel still has the focus.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        // A queued picture is due at or before t, with 1e-9 s of slack for rounding. Once this
        // frame has a picture, every other picture waits, even a due one.
        if (it->at > t + 1e-9 || picture) {  // one picture a frame; the next waits a frame
            ++it;
            continue;
        }
        // A due picture whose vessel has lost the focus is dropped without being taken.
        if (it->vessel == focus_) picture = it->moment;
        it = pictures_.erase(it);
    }
    return picture;
}

namespace {

// Marks in the order of time; those of one kind at one time are one mark ("Yoyo1, Yoyo2 free").
class MarkList {
public:
    void add(double t, Mark::Kind kind, const std::string& vessel, const std::string& what) {
        // Unlike Milestones::add, this merges with any earlier mark of the same time, kind and
        // label ending, including marks without a vessel.
        for (auto& m : marks_)
            if (m.t == t && m.kind == kind && m.label.ends_with(" " + what)) {
                m.label = m.label.substr(0, m.label.size() - what.size() - 1) + ", " + vessel + " " + what;
                return;
            }
        marks_.push_back(Mark{t, kind, vessel, vessel.empty() ? what : vessel + " " + what});
    }
    // This can be called only on an rvalue, because it moves the marks out. The stable sort keeps
    // equal times in the order they were added.
    std::vector<Mark> sorted() && {
        std::stable_sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) { return a.t < b.t; });
        return std::move(marks_);
    }

private:
    std::vector<Mark> marks_;
};

std::string reference_change(const std::string& to) { return "in " + body_name(to) + "'s sphere of influence"; }

}  // namespace

std::vector<Mark> telemetry_marks(const std::vector<TelemetryRow>& rows, bool references) {
    MarkList marks;
    // This holds the previous row of each vessel. A vessel's first row only sets the baseline and
    // makes no mark. The pointers point into rows, which outlives the loop.
    std::map<std::string, const TelemetryRow*> before;
    for (const auto& r : rows) {
        const TelemetryRow*& last = before[r.vessel];
        if (last != nullptr) {
            // A reference change is marked only when references is true and the new reference has
            // a name.
            if (references && r.ref != last->ref && !r.ref.empty())
                marks.add(r.t, Mark::Kind::reference, r.vessel, reference_change(r.ref));
            const bool was = std::abs(last->spin_rate) > Milestones::spun_up_rate;
            const bool is = std::abs(r.spin_rate) > Milestones::spun_up_rate;
            if (was != is) marks.add(r.t, is ? Mark::Kind::spin_up : Mark::Kind::despin, r.vessel, is ? "spun up" : "despun");
        }
        last = &r;
    }
    return std::move(marks).sorted();
}

std::vector<Mark> log_marks(const std::filesystem::path& log) {
    std::string text;
    try {
        text = host::read_text_file(log, "event log");
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
    MarkList marks;
    std::vector<std::string> landed, lit;  // vessels standing on the ground, and burning
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    bool lifted = false;
    while (std::getline(in, line)) {
        ++line_no;
        // Windows line ends are accepted, and blank lines are skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        std::istringstream words(line);
        double t = 0.0;
        std::string kind, a, b, c;
        // Each line must start with a finite time and a kind; anything else stops the reading and
        // reports the line number. The next three words are read whether or not the kind uses
        // them.
        if (!(words >> t) || !(words >> kind) || !std::isfinite(t))
            throw InputError(log.string(), line_no, "not an event: a line of the event log is \"TIME KIND ...\"");
        words >> a >> b >> c;
        auto strip = [](std::string s, char end) {
            if (!s.empty() && s.back() == end) s.pop_back();
            return s;
        };
        // The value comes from the first word that begins with key=; if there is none, the result
        // is empty text.
        auto field = [&](const std::string& key) {  // key=value among the words
            std::istringstream all(line);
            std::string w;
            while (all >> w)
                if (w.starts_with(key + "=")) return w.substr(key.size() + 1);
            return std::string();
        };
        // landed holds the vessels last reported as standing on the ground. A state other than
        // landed or free leaves it unchanged.
        if (kind == "state" && (b == "landed" || b == "free")) {
            std::erase(landed, a);
            if (b == "landed") landed.push_back(a);
        } else if (kind == "detached") {  // CHILD from PARENT
            // Here a is the child and c the parent. Only the first detachment from a vessel on the
            // ground is the lift-off; every later one marks the child free.
            const bool lift_off = !lifted && std::find(landed.begin(), landed.end(), c) != landed.end();
            lifted = lifted || lift_off;
            if (lift_off) marks.add(t, Mark::Kind::lift_off, "", "lift-off");
            else marks.add(t, Mark::Kind::separation, a, "free");
        } else if (kind == "created" && t > 0.0) {
            marks.add(t, Mark::Kind::separation, a, "free");
        } else if (kind == "staged") {
            marks.add(t, Mark::Kind::staging, field("name"), "staging");
        } else if (kind == "cutoff") {
            // A cutoff ends the burn and always marks a burn-out, whether or not a throttle line
            // lit it.
            std::erase(lit, field("name"));
            marks.add(t, Mark::Kind::burn_out, field("name"), "burn-out");
        } else if (kind == "throttle" && b == "main") {  // VESSEL main LEVEL
            // A level that is not a number reads as zero, meaning off. Only changes between off
            // and on make marks, so repeated throttle lines at one level add nothing.
            const bool on = std::strtod(c.c_str(), nullptr) > 0.0;
            const bool was = std::find(lit.begin(), lit.end(), a) != lit.end();
            if (on && !was) {
                lit.push_back(a);
                marks.add(t, Mark::Kind::ignition, a, "lit");
            } else if (!on && was) {
                std::erase(lit, a);
                marks.add(t, Mark::Kind::burn_out, a, "burn-out");
            }
        } else if (kind == "depleted") {  // VESSEL, tank N empty: a burn to depletion ends
            const std::string vessel = strip(a, ',');
            // Depletion ends only a burn that is going on. The trailing comma is stripped from the
            // vessel's name first.
            if (std::find(lit.begin(), lit.end(), vessel) != lit.end()) {
                std::erase(lit, vessel);
                marks.add(t, Mark::Kind::burn_out, vessel, "burn-out");
            }
        } else if (kind == "reference") {  // VESSEL: FROM -> TO
            std::string to;
            // a is "VESSEL:", b is the old body and c is the arrow, so the next word is the new
            // body.
            words >> to;
            marks.add(t, Mark::Kind::reference, strip(a, ':'), reference_change(to));
        } else if (kind == "landed" && t > 0.0) {  // VESSEL on BODY, impact at ...
            // The mark is an impact when ", impact" appears anywhere in the line, and a landing
            // otherwise.
            marks.add(t, Mark::Kind::arrival, a, line.find(", impact") != std::string::npos ? "impact" : "landing");
        }
    }
    return std::move(marks).sorted();
}

}  // namespace runner
