#include "class_file.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "error.h"
#include "text.h"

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

// The parts a passive class file may describe, so that a stand-in vessel (a
// launch vehicle's lower stages) can hang on a parent's attachment point and fly:
//   Tank = MAX_MASS                         a tank (kg), created full
//   MainThruster = X Y Z DX DY DZ F V       a thruster at (X Y Z) pushing along (DX DY DZ)
//                                           with F (N) and exhaust velocity V (m/s), fed by
//                                           the last Tank above it; all of them form the
//                                           main thruster group
//   ChildAttachment = X Y Z DX DY DZ RX RY RZ ID
//                                           the point by which the vessel hangs on a parent
//   TouchdownPoints = X1 Y1 Z1 X2 Y2 Z2 X3 Y3 Z3
// A module's class defines its parts itself; these keys are read for passive classes only.
}  // namespace

void define_passive_parts(Vessel& v, const ClassFile& cfg) {
    std::vector<Thruster*> main_thrusters;
    for (const auto& e : cfg.entries) {
        auto bad = [&](const std::string& what) { throw HostError(cfg.path.string(), e.line, what); };
        double n[10] = {};
        std::string id;
        if (iequals(e.key, "Tank")) {
            if (!parse_numbers(e.value, n, 1) || n[0] <= 0) bad("Tank must be a positive capacity in kg");
            v.tanks.push_back(Tank{&v, n[0], n[0], 1.0});
        } else if (iequals(e.key, "MainThruster")) {
            if (!parse_numbers(e.value, n, 8) || Vec3(n[3], n[4], n[5]).norm() == 0.0 || n[6] < 0 || n[7] <= 0)
                bad("MainThruster must be a position, a direction, a thrust (N) and an exhaust velocity (m/s)");
            if (v.tanks.empty()) bad("MainThruster needs a Tank line above it");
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
        }
    }
    if (!main_thrusters.empty()) v.groups.push_back(ThrusterGroup{&v, THGROUP_MAIN, main_thrusters});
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
            if (!parse_double(e.value, d) || d <= 0) bad("EmptyMass must be a positive number");
            v.empty_mass = d;
        } else if (iequals(e.key, "Inertia") || iequals(e.key, "PMI")) {
            if (!parse_vec(e.value, vec)) bad("Inertia must be three numbers");
            v.pmi = vec;
        } else if (iequals(e.key, "CrossSections")) {
            if (!parse_vec(e.value, vec)) bad("CrossSections must be three numbers");
            v.cross_sections = vec;
        } else if (iequals(e.key, "MeshName")) {
            v.meshes.push_back(Mesh{e.value, std::nullopt, MESHVIS_EXTERNAL, false});
        }
    }
}

}  // namespace host
