// What an OBJHANDLE names: a vessel (vessel.h) or a celestial body.
#pragma once

#include <string>
#include <utility>

#include "orbiter_api.h"
#include "physics/bodies.h"

namespace host {

// Common base of everything an OBJHANDLE can name.
struct Object {
    enum class Kind { vessel, body };
    explicit Object(Kind k, std::string n) : kind(k), name(std::move(n)) {}
    virtual ~Object() = default;
    Kind kind;
    std::string name;
};

// A celestial body of the world: the physics' body under the name the API knows it by.
struct Body final : Object, CelestialBody {
    explicit Body(const CelestialBody& b) : Object(Kind::body, body_name(b.id)), CelestialBody(b) {}
};

// Handles and the records they stand for.
inline OBJHANDLE handle_of(Object* o) { return reinterpret_cast<OBJHANDLE>(o); }

}  // namespace host
