#include "world/class_file.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "files/error.h"
#include "files/text.h"
#include "world/launch_program.h"

namespace host {

namespace {

// Reads "x y z" from a class file value.
bool parse_vec(const std::string& s, Vec3& out) {
    double x = 0, y = 0, z = 0;
    char rest = 0;
    if (std::sscanf(s.c_str(), "%lf %lf %lf %c", &x, &y, &z, &rest) != 3) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    out = Vec3(x, y, z);
    return true;
}

// Reads n finite numbers from a class file value, optionally followed by one
// word (at most 8 characters, as an attachment identifier); false on anything else.
bool parse_numbers(const std::string& s, double* out, int n, std::string* word = nullptr) {
    std::istringstream in(s);
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    if (word != nullptr && (!(in >> *word) || word->size() > 8)) return false;
    std::string rest;
    return !(in >> rest);
}

constexpr double deg = M_PI / 180.0;
constexpr double default_turn_rate = 2.0 * deg;  // rad/s, about what a launcher's gimbals turn it at

}  // namespace

// The parts a passive class file may describe, so that a stand-in vessel (a launch
// vehicle's lower stages) can hang on a parent's attachment point and fly:
//   Tank = MAX_MASS                         a tank (kg), created full
//   MainThruster = X Y Z DX DY DZ F V       a thruster at (X Y Z) pushing along (DX DY DZ)
//                                           with F (N) and exhaust velocity V (m/s), fed by
//                                           the last Tank above it; all of them form the
//                                           main thruster group
//   ChildAttachment = X Y Z DX DY DZ RX RY RZ ID
//                                           the point by which the vessel hangs on a parent
//   TouchdownPoints = X1 Y1 Z1 X2 Y2 Z2 X3 Y3 Z3
// and the guidance that makes it a launcher which climbs on its own:
//   Stage = F V PROPELLANT DRY              a stage: thrust (N) along +z, exhaust velocity
//                                           (m/s), propellant (kg) and the mass dropped with
//                                           it when it is empty (kg); stages burn in the
//                                           order given, the one burning is the main group
//   GuidanceBy = time | altitude            what the program's rows are keyed by: seconds
//                                           since ignition (the default) or metres of altitude
//   Guidance = AT PITCH HEADING             a row: pitch of +z above the horizon and its
//                                           heading from north (degrees) to hold at AT
//   GravityTurn = FROM TO                   between these times since ignition (s), once its
//                                           path through the air has come down to the
//                                           program's pitch at FROM, the vehicle points along
//                                           that path: a gravity turn with no angle of attack
//   TurnRate = DEG_PER_S                    the fastest the vehicle turns (default 2)
//   Cutoff = SPEED                          the engines stop at this speed about the
//                                           reference body (m/s)
//   Payload = NAME CLASS X Y Z VX VY VZ MASS
//                                           a vessel carried as MASS (kg) and created after
//                                           cutoff at (X Y Z) with (VX VY VZ) more speed, both
//                                           in the vehicle's frame (m, m/s)
//   ReleaseDelay = SECONDS                  from cutoff to the payload's release (default 0)
// EmptyMass is what remains when the stages and the payload have gone.
// A module's class defines its parts itself; these keys are read for passive classes only.
void define_passive_parts(Vessel& v, const ClassFile& cfg) {
    std::vector<Thruster*> main_thrusters;
    auto program = std::make_shared<LaunchProgram>();
    program->turn_rate = default_turn_rate;
    bool guided = false;
    const ClassEntry* first_main = nullptr;
    const ClassEntry* first_stage = nullptr;
    for (const auto& e : cfg.entries) {
        auto bad = [&](const std::string& what) { throw HostError(cfg.path.string(), e.line, what); };
        double n[10] = {};
        std::string id;
        if (iequals(e.key, "Tank")) {
            if (!parse_numbers(e.value, n, 1) || n[0] <= 0 || n[0] > max_mass) bad("Tank must be a positive capacity of at most 1e30 kg");
            v.tanks.push_back(Tank{&v, n[0], n[0], 1.0});
        } else if (iequals(e.key, "MainThruster")) {
            if (!parse_numbers(e.value, n, 8) || Vec3(n[3], n[4], n[5]).norm() == 0.0 || n[6] < 0 || n[7] <= 0)
                bad("MainThruster must be a position, a direction, a thrust (N) and an exhaust velocity (m/s)");
            if (v.tanks.empty()) bad("MainThruster needs a Tank line above it");
            if (first_main == nullptr) first_main = &e;
            Thruster t;
            t.owner = &v;
            t.pos = Vec3(n[0], n[1], n[2]);
            t.dir = Vec3(n[3], n[4], n[5]).normalized();
            t.max_thrust = n[6];
            t.tank = &v.tanks.back();
            t.isp = n[7];
            v.thrusters.push_back(t);
            main_thrusters.push_back(&v.thrusters.back());
        } else if (iequals(e.key, "ChildAttachment")) {
            if (!parse_numbers(e.value, n, 9, &id) || Vec3(n[3], n[4], n[5]).norm() == 0.0 ||
                Vec3(n[6], n[7], n[8]).norm() == 0.0)
                bad("ChildAttachment must be a position, a direction, a rotation reference and an identifier");
            Attachment a;
            a.owner = &v;
            a.to_parent = true;
            a.pos = Vec3(n[0], n[1], n[2]);
            a.dir = Vec3(n[3], n[4], n[5]);
            a.rot = Vec3(n[6], n[7], n[8]);
            a.id = id;
            v.attachments.push_back(a);
        } else if (iequals(e.key, "TouchdownPoints")) {
            if (!parse_numbers(e.value, n, 9)) bad("TouchdownPoints must be three points of three numbers");
            for (std::size_t i = 0; i < 3; ++i) v.touchdown[i] = Vec3(n[3 * i], n[3 * i + 1], n[3 * i + 2]);
        } else if (iequals(e.key, "Stage")) {
            if (!parse_numbers(e.value, n, 4) || !(n[0] > 0) || !(n[1] > 0) || !(n[2] > 0) || n[3] < 0)
                bad("Stage must be a thrust (N), an exhaust velocity (m/s), a propellant mass (kg) and a dry mass (kg), "
                    "all above 0 but the dry mass");
            if (first_stage == nullptr) first_stage = &e;
            v.tanks.push_back(Tank{&v, n[2], n[2], 1.0});
            Thruster t;
            t.owner = &v;
            t.max_thrust = n[0];
            t.isp = n[1];
            t.tank = &v.tanks.back();
            v.thrusters.push_back(t);
            program->stages.push_back(LaunchProgram::Stage{v.thrusters.size() - 1, v.tanks.size() - 1, n[3]});
            v.empty_mass += n[3];
            guided = true;
        } else if (iequals(e.key, "GuidanceBy")) {
            if (iequals(e.value, "time"))
                program->by = LaunchProgram::By::time;
            else if (iequals(e.value, "altitude"))
                program->by = LaunchProgram::By::altitude;
            else
                bad("GuidanceBy must be time or altitude");
        } else if (iequals(e.key, "Guidance")) {
            if (!parse_numbers(e.value, n, 3) || n[1] < -90 || n[1] > 90)
                bad("Guidance must be a time (s) or altitude (m), a pitch from -90 to 90 and a heading (degrees)");
            if (!program->points.empty() && !(n[0] > program->points.back().at))
                bad("Guidance rows must come in increasing order of time or altitude");
            program->points.push_back(LaunchProgram::Point{n[0], n[1] * deg, n[2] * deg});
            guided = true;
        } else if (iequals(e.key, "GravityTurn")) {
            if (!parse_numbers(e.value, n, 2) || n[0] < 0 || n[1] < n[0])
                bad("GravityTurn must be two times since ignition, the second not before the first (s)");
            program->turn_from = n[0];
            program->turn_to = n[1];
        } else if (iequals(e.key, "TurnRate")) {
            if (!parse_numbers(e.value, n, 1) || !(n[0] > 0)) bad("TurnRate must be a rate above 0 (degrees per second)");
            program->turn_rate = n[0] * deg;
        } else if (iequals(e.key, "Cutoff")) {
            if (!parse_numbers(e.value, n, 1) || !(n[0] > 0)) bad("Cutoff must be a speed above 0 (m/s)");
            program->cutoff_speed = n[0];
            guided = true;
        } else if (iequals(e.key, "ReleaseDelay")) {
            if (!parse_numbers(e.value, n, 1) || n[0] < 0) bad("ReleaseDelay must be a time of 0 s or more");
            program->release_delay = n[0];
        } else if (iequals(e.key, "Payload")) {
            std::istringstream in(e.value);
            LaunchProgram::Payload p;
            if (!(in >> p.name >> p.class_name)) bad("Payload must be a name, a class, a point, a velocity and a mass");
            std::string rest;
            std::getline(in, rest);
            if (!parse_numbers(rest, n, 7) || !(n[6] > 0))
                bad("Payload must be a name, a class, a point (m), a velocity (m/s) and a mass above 0 (kg)");
            p.pos = Vec3(n[0], n[1], n[2]);
            p.vel = Vec3(n[3], n[4], n[5]);
            p.mass = n[6];
            v.empty_mass += p.mass;
            program->payload = p;
            guided = true;
        }
    }
    if (first_stage != nullptr && first_main != nullptr)
        throw HostError(cfg.path.string(), std::max(first_stage->line, first_main->line),
                        "a class gives its engines either as MainThruster lines or as Stage lines, not both");
    if (first_stage != nullptr) main_thrusters.push_back(&v.thrusters[program->stages.front().thruster]);
    if (!main_thrusters.empty()) v.groups.push_back(ThrusterGroup{&v, THGROUP_MAIN, main_thrusters});
    if (guided) v.pilot.program = std::move(program);
}

bool is_class_key(std::string_view key) {
    static constexpr std::string_view keys[] = {
        "ClassName", "Module",      "Size",       "EmptyMass", "Mass",     "Inertia",    "PMI",
        "CrossSections", "MeshName", "Tank",      "MainThruster", "ChildAttachment", "TouchdownPoints",
        "Stage",     "GuidanceBy",  "Guidance",   "TurnRate",  "Cutoff",   "Payload",    "ReleaseDelay",
        "GravityTurn", "DragCoefficients"};
    for (std::string_view k : keys)
        if (iequals(k, key)) return true;
    return false;
}

void apply_class_values(Vessel& v, const ClassFile& cfg) {
    for (const auto& e : cfg.entries) {
        Vec3 vec;
        double d = 0.0;
        auto bad = [&](const char* what) { throw HostError(cfg.path.string(), e.line, std::string(what)); };
        if (iequals(e.key, "Size")) {
            if (!parse_double(e.value, d) || d <= 0) bad("Size must be a positive number");
            v.size = d;
        } else if (iequals(e.key, "EmptyMass") || iequals(e.key, "Mass")) {
            if (!parse_double(e.value, d) || d <= 0 || d > max_mass) bad("EmptyMass must be a positive number of at most 1e30 kg");
            v.empty_mass = d;
        } else if (iequals(e.key, "Inertia") || iequals(e.key, "PMI")) {
            if (!parse_vec(e.value, vec) || !(vec.minCoeff() > 0)) bad("Inertia must be three numbers above 0");
            v.pmi = vec;
        } else if (iequals(e.key, "CrossSections")) {
            if (!parse_vec(e.value, vec)) bad("CrossSections must be three numbers");
            v.cross_sections = vec;
        } else if (iequals(e.key, "DragCoefficients")) {
            // The drag coefficients for flow along +z, -z, x and y, as a module gives them.
            double n[4] = {};
            if (!parse_numbers(e.value, n, 4) || n[0] < 0 || n[1] < 0 || n[2] < 0 || n[3] < 0)
                bad("DragCoefficients must be four numbers of 0 or more: for flow along +z, -z, x and y");
            v.cw = {n[0], n[1], n[2], n[3]};
        } else if (iequals(e.key, "MeshName")) {
            v.meshes.push_back(Mesh{e.value, std::nullopt, MESHVIS_EXTERNAL, false});
        }
    }
}

}  // namespace host
