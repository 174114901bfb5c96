// The host interface that vessel modules compile against.
//
// A vessel module is a shared library that the host loads for one vessel
// class. It exports ovcInit, ovcExit, ModuleDate and GetModuleVersion; the
// host creates one object of the module's VESSEL3-derived class per vessel
// and calls its callbacks in this order:
//
//   1. ovcInit (construction),
//   2. clbkSetClassCaps, once, before any other callback,
//   3. clbkLoadStateEx, once, only for a vessel read from a scenario file,
//   4. clbkPostCreation, once,
//   5. clbkPreStep every simulation step; clbkSaveState, the key callbacks
//      (focus vessel only) and clbkDrawHUD (focus vessel only) on demand,
//   6. ovcExit when the vessel is deleted.
//
// All callbacks run on the host's single simulation thread, one at a time.
// The host owns every object a vessel defines (meshes, tanks, thrusters,
// groups, flames, streams, attachments, lights, animations) and every vessel
// it creates; handles are opaque and are never released by a module.
//
// Units: metres, kilograms, seconds, newtons, pascals, radians; exhaust
// velocities in m/s. Vessel frame: +z forward, +y up, left-handed as the
// host's global frame.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using UINT = unsigned int;
using HINSTANCE = void*;  // handle of a loaded module library

// A vector of three doubles (m, m/s or rad/s depending on use).
struct VECTOR3 {
    double x;
    double y;
    double z;
};

// Builds a VECTOR3 from its three components.
inline VECTOR3 _V(double x, double y, double z) { return VECTOR3{x, y, z}; }

// A colour of four floats in the range 0..1.
struct COLOUR4 {
    float r;
    float g;
    float b;
    float a;
};

// Opaque host handles. A value of nullptr means "none".
using OBJHANDLE = struct HostObject_*;                 // a vessel or a celestial body
using PROPELLANT_HANDLE = struct HostPropellant_*;     // a propellant tank
using THRUSTER_HANDLE = struct HostThruster_*;         // a thruster
using THGROUP_HANDLE = struct HostThrusterGroup_*;     // a thruster group
using ATTACHMENTHANDLE = struct HostAttachment_*;      // an attachment point
using SURFHANDLE = struct HostTexture_*;               // a registered texture
using PSTREAM_HANDLE = struct HostParticleStream_*;    // a particle stream
using ANIMATIONCOMPONENT_HANDLE = struct HostAnimComp_*;  // one animation component
using FILEHANDLE = struct HostFile_*;                  // a scenario or class file being read or written

// Thruster group types; the host's numbering.
enum THGROUP_TYPE : int {
    THGROUP_MAIN = 0,
    THGROUP_RETRO = 1,
    THGROUP_HOVER = 2,
    THGROUP_ATT_PITCHUP = 3,
    THGROUP_ATT_PITCHDOWN = 4,
    THGROUP_ATT_YAWLEFT = 5,
    THGROUP_ATT_YAWRIGHT = 6,
    THGROUP_ATT_BANKLEFT = 7,
    THGROUP_ATT_BANKRIGHT = 8,
    THGROUP_ATT_RIGHT = 9,
    THGROUP_ATT_LEFT = 10,
    THGROUP_ATT_UP = 11,
    THGROUP_ATT_DOWN = 12,
    THGROUP_ATT_FORWARD = 13,
    THGROUP_ATT_BACK = 14,
    THGROUP_USER = 0x40,
};

// Mesh visibility modes for VESSEL::SetMeshVisibilityMode.
constexpr WORD MESHVIS_NEVER = 0x00;     // never shown
constexpr WORD MESHVIS_EXTERNAL = 0x01;  // shown in external views
constexpr WORD MESHVIS_COCKPIT = 0x02;   // shown in the cockpit view
constexpr WORD MESHVIS_ALWAYS = MESHVIS_EXTERNAL | MESHVIS_COCKPIT;  // both

// ---------------------------------------------------------------------------
// State records

// A vessel's state as VESSEL::GetStatus fills it and oapiCreateVessel takes it.
struct VESSELSTATUS {
    VECTOR3 rpos;      // position relative to rbody, global orientation (m)
    VECTOR3 rvel;      // velocity relative to rbody, global orientation (m/s)
    VECTOR3 vrot;      // angular velocity about the vessel's own axes (rad/s)
    VECTOR3 arot;      // orientation as Euler angles (rad), see VESSEL::GetStatus
    double fuel;       // fuel level, fraction of capacity, applied to every tank
    double eng_main;   // main thruster group level, 0..1
    double eng_hovr;   // hover thruster group level, 0..1
    OBJHANDLE rbody;   // reference body
    OBJHANDLE base;    // surface base (unused by this host, nullptr)
    int port;          // docking port (unused)
    int status;        // 0 free flight, 1 landed
    VECTOR3 vdata[10]; // reserved; vdata[0] holds longitude, latitude, heading (rad) when landed
    double fdata[10];  // reserved
    DWORD flag[10];    // reserved
};

struct FUELSPEC;      // propellant list entry of VESSELSTATUS2 (not used by this host)
struct THRUSTSPEC;    // thruster list entry of VESSELSTATUS2 (not used by this host)
struct DOCKINFOSPEC;  // docking list entry of VESSELSTATUS2 (not used by this host)

// The version-2 state record taken by VESSEL::DefSetStateEx. Fields are read by
// name; the layout is the platform's own.
struct VESSELSTATUS2 {
    DWORD version;        // record version: 2
    DWORD flag;           // option flags (none defined here)
    OBJHANDLE rbody;      // reference body
    OBJHANDLE base;       // surface base (unused)
    int port;             // docking port (unused)
    int status;           // 0 free flight, 1 landed
    VECTOR3 rpos;         // position relative to rbody (m), free flight
    VECTOR3 rvel;         // velocity relative to rbody (m/s), free flight
    VECTOR3 vrot;         // angular velocity, vessel frame (rad/s), free flight
    VECTOR3 arot;         // orientation Euler angles (rad), free flight
    double surf_lng;      // longitude (rad), landed
    double surf_lat;      // latitude (rad), landed
    double surf_hdg;      // heading (rad, clockwise from north), landed
    DWORD nfuel;          // entries in fuel
    FUELSPEC* fuel;       // propellant levels (unused)
    DWORD nthruster;      // entries in thruster
    THRUSTSPEC* thruster; // thruster levels (unused)
    DWORD ndockinfo;      // entries in dockinfo
    DOCKINFOSPEC* dockinfo;  // docking state (unused)
    DWORD xpdr;           // transponder channel (unused)
};

// Parameters of a particle stream; the host copies them during AddExhaustStream.
struct PARTICLESTREAMSPEC {
    DWORD flags;          // stream flags
    double srcsize;       // particle size at creation (m)
    double srcrate;       // particles generated per second
    double v0;            // emission velocity (m/s)
    double srcspread;     // emission velocity spread
    double lifetime;      // particle lifetime (s)
    double growthrate;    // particle growth rate (m/s)
    double atmslowdown;   // slow-down factor in atmosphere
    enum LTYPE { EMISSIVE = 0, DIFFUSE = 1 } ltype;  // lighting
    enum LEVELMAP { LVL_FLAT = 0, LVL_LIN = 1, LVL_SQRT = 2, LVL_PLIN = 3, LVL_PSQRT = 4 } levelmap;  // level to opacity
    double lmin;          // level range minimum
    double lmax;          // level range maximum
    enum ATMSMAP { ATM_FLAT = 0, ATM_PLIN = 1, ATM_PLOG = 2 } atmsmap;  // density to opacity
    double amin;          // density range minimum
    double amax;          // density range maximum
    SURFHANDLE tex;       // particle texture, or nullptr for the default
};

// ---------------------------------------------------------------------------
// Animation transforms. The module builds them and keeps them alive as long as
// any vessel uses them; the host keeps pointers to them.

class MGROUP_TRANSFORM {
public:
    enum TYPE { NULLTRANSFORM = 0, ROTATE = 1, TRANSLATE = 2, SCALE = 3 };
    // Builds a transform of the mesh groups grp[0..ngrp) of mesh number mesh.
    MGROUP_TRANSFORM(UINT mesh_, UINT* grp_, UINT ngrp_) : mesh(mesh_), grp(grp_), ngrp(ngrp_) {}
    virtual ~MGROUP_TRANSFORM() = default;
    // The kind of transform, in the host's numbering.
    virtual TYPE Type() const { return NULLTRANSFORM; }
    UINT mesh;  // mesh index
    UINT* grp;  // mesh group numbers
    UINT ngrp;  // number of entries in grp
};

// Rotation of mesh groups by angle (rad) about axis through ref.
class MGROUP_ROTATE : public MGROUP_TRANSFORM {
public:
    MGROUP_ROTATE(UINT mesh_, UINT* grp_, UINT ngrp_, const VECTOR3& ref_, const VECTOR3& axis_, float angle_)
        : MGROUP_TRANSFORM(mesh_, grp_, ngrp_), ref(ref_), axis(axis_), angle(angle_) {}
    TYPE Type() const override { return ROTATE; }
    VECTOR3 ref;   // point on the axis (m)
    VECTOR3 axis;  // rotation axis
    float angle;   // full rotation angle (rad)
};

// Translation of mesh groups by shift (m).
class MGROUP_TRANSLATE : public MGROUP_TRANSFORM {
public:
    MGROUP_TRANSLATE(UINT mesh_, UINT* grp_, UINT ngrp_, const VECTOR3& shift_)
        : MGROUP_TRANSFORM(mesh_, grp_, ngrp_), shift(shift_) {}
    TYPE Type() const override { return TRANSLATE; }
    VECTOR3 shift;  // full translation (m)
};

// Scaling of mesh groups by scale about ref.
class MGROUP_SCALE : public MGROUP_TRANSFORM {
public:
    MGROUP_SCALE(UINT mesh_, UINT* grp_, UINT ngrp_, const VECTOR3& ref_, const VECTOR3& scale_)
        : MGROUP_TRANSFORM(mesh_, grp_, ngrp_), ref(ref_), scale(scale_) {}
    TYPE Type() const override { return SCALE; }
    VECTOR3 ref;    // scaling centre (m)
    VECTOR3 scale;  // full scale factors along x, y, z
};

// ---------------------------------------------------------------------------
// HUD drawing

// Size of the HUD being drawn, passed to VESSEL3::clbkDrawHUD.
struct HUDPAINTSPEC {
    int W;            // HUD width (pixels)
    int H;            // HUD height (pixels)
    int CX;           // centre x (pixels)
    int CY;           // centre y (pixels)
    double Scale;     // pixels per degree of view
    int Markersize;   // marker size (pixels)
};

namespace oapi {

// A drawing surface. The host's font, size and alignment apply.
class Sketchpad {
public:
    virtual ~Sketchpad() = default;
    // Sets the text colour (0x00BBGGRR) for later Text calls; returns the previous one.
    virtual DWORD SetTextColor(DWORD col) = 0;
    // Draws the first len characters of str with its reference point at (x, y); true on success.
    virtual bool Text(int x, int y, const char* str, int len) = 0;
};

}  // namespace oapi

// A light source owned by the host; modules switch it with Activate.
class LightEmitter {
public:
    virtual ~LightEmitter() = default;
    // Switches the light on (true) or off (false).
    void Activate(bool on);
    // True while the light is on.
    bool IsActive() const;

protected:
    LightEmitter() = default;
    bool active_ = false;
};

// ---------------------------------------------------------------------------
// Key codes (keyboard scan codes) and the key state

constexpr DWORD OAPI_KEY_1 = 0x02, OAPI_KEY_2 = 0x03, OAPI_KEY_3 = 0x04, OAPI_KEY_4 = 0x05, OAPI_KEY_5 = 0x06;
constexpr DWORD OAPI_KEY_6 = 0x07, OAPI_KEY_7 = 0x08, OAPI_KEY_8 = 0x09, OAPI_KEY_9 = 0x0A, OAPI_KEY_0 = 0x0B;
constexpr DWORD OAPI_KEY_Q = 0x10, OAPI_KEY_W = 0x11, OAPI_KEY_E = 0x12, OAPI_KEY_R = 0x13, OAPI_KEY_T = 0x14;
constexpr DWORD OAPI_KEY_Y = 0x15, OAPI_KEY_U = 0x16, OAPI_KEY_I = 0x17, OAPI_KEY_O = 0x18, OAPI_KEY_P = 0x19;
constexpr DWORD OAPI_KEY_A = 0x1E, OAPI_KEY_S = 0x1F, OAPI_KEY_D = 0x20, OAPI_KEY_F = 0x21, OAPI_KEY_G = 0x22;
constexpr DWORD OAPI_KEY_H = 0x23, OAPI_KEY_J = 0x24, OAPI_KEY_K = 0x25, OAPI_KEY_L = 0x26;
constexpr DWORD OAPI_KEY_Z = 0x2C, OAPI_KEY_X = 0x2D, OAPI_KEY_C = 0x2E, OAPI_KEY_V = 0x2F, OAPI_KEY_B = 0x30;
constexpr DWORD OAPI_KEY_N = 0x31, OAPI_KEY_M = 0x32;
constexpr DWORD OAPI_KEY_LSHIFT = 0x2A, OAPI_KEY_RSHIFT = 0x36;      // Shift keys
constexpr DWORD OAPI_KEY_LCONTROL = 0x1D, OAPI_KEY_RCONTROL = 0x9D;  // Ctrl keys
constexpr DWORD OAPI_KEY_LALT = 0x38, OAPI_KEY_RALT = 0xB8;          // Alt keys
constexpr DWORD OAPI_KEY_NUMPAD7 = 0x47, OAPI_KEY_NUMPAD8 = 0x48, OAPI_KEY_NUMPAD9 = 0x49;  // keypad
constexpr DWORD OAPI_KEY_NUMPAD4 = 0x4B, OAPI_KEY_NUMPAD5 = 0x4C, OAPI_KEY_NUMPAD6 = 0x4D;
constexpr DWORD OAPI_KEY_NUMPAD1 = 0x4F, OAPI_KEY_NUMPAD2 = 0x50, OAPI_KEY_NUMPAD3 = 0x51;
constexpr DWORD OAPI_KEY_NUMPAD0 = 0x52;
constexpr DWORD OAPI_KEY_ADD = 0x4E, OAPI_KEY_SUBTRACT = 0x4A, OAPI_KEY_MULTIPLY = 0x37;  // keypad + - *
constexpr DWORD OAPI_KEY_DIVIDE = 0xB5, OAPI_KEY_DECIMAL = 0x53, OAPI_KEY_NUMPADENTER = 0x9C;  // keypad / . Enter
constexpr DWORD OAPI_KEY_LBRACKET = 0x1A, OAPI_KEY_RBRACKET = 0x1B;   // [ ]
constexpr DWORD OAPI_KEY_SEMICOLON = 0x27, OAPI_KEY_APOSTROPHE = 0x28;  // ; '
constexpr DWORD OAPI_KEY_COMMA = 0x33, OAPI_KEY_PERIOD = 0x34;          // , .

// True when key is held in the 256-byte key state (bit 7 of its byte).
inline bool KEYDOWN(const char* kstate, DWORD key) { return (static_cast<unsigned char>(kstate[key]) & 0x80) != 0; }

// ---------------------------------------------------------------------------
// Vessel classes

// The host's interface to one vessel. Every operation acts on that vessel.
class VESSEL {
public:
    // Binds the interface to the host's vessel hVessel; fmodel is the flight-model number.
    VESSEL(OBJHANDLE hVessel, int fmodel = 1);
    virtual ~VESSEL();
    VESSEL(const VESSEL&) = delete;
    VESSEL& operator=(const VESSEL&) = delete;

    // The host's handle of this vessel.
    OBJHANDLE GetHandle() const;
    // The vessel's name in the simulation.
    const char* GetName() const;
    // The vessel's class name.
    const char* GetClassName() const;
    // The flight-model number the vessel was created with.
    int GetFlightModel() const;

    // --- configuration, normally in clbkSetClassCaps
    // Sets the vessel's mean radius (m).
    void SetSize(double size) const;
    // Sets the mass without propellant (kg).
    void SetEmptyMass(double mass) const;
    // Principal moments of inertia per unit mass (m^2).
    void SetPMI(const VECTOR3& pmi) const;
    // Cross sections normal to the x, y and z axes (m^2).
    void SetCrossSections(const VECTOR3& cs) const;
    // Drag coefficients for flow along +z, -z, x and y.
    void SetCW(double cw_z_pos, double cw_z_neg, double cw_x, double cw_y) const;
    // Rotational drag coefficients about x, y, z.
    void SetRotDrag(const VECTOR3& rd) const;
    // The three touchdown points (vessel frame, m); their plane is the ground when landed.
    void SetTouchdownPoints(const VECTOR3& pt1, const VECTOR3& pt2, const VECTOR3& pt3) const;
    // Cockpit camera position (vessel frame, m).
    void SetCameraOffset(const VECTOR3& co) const;
    // Adds a mesh by name, optionally shifted by ofs; returns its index (0, 1, ... in order of adding).
    UINT AddMesh(const char* meshname, const VECTOR3* ofs = nullptr) const;
    // Removes mesh idx; other meshes keep their indices. False if there is no such mesh.
    bool DelMesh(UINT idx, bool retain_anim = false) const;
    // Sets the visibility mode (MESHVIS_*) of mesh idx. False if there is no such mesh.
    bool SetMeshVisibilityMode(UINT idx, WORD mode) const;

    // --- propellant
    // Creates a tank of capacity maxmass (kg) holding mass (kg; negative means full).
    PROPELLANT_HANDLE CreatePropellantResource(double maxmass, double mass = -1.0, double efficiency = 1.0) const;
    // Current propellant mass of the tank (kg); exactly 0 when exhausted.
    double GetPropellantMass(PROPELLANT_HANDLE ph) const;
    // Sets the propellant mass of the tank (kg), clamped to 0..capacity.
    void SetPropellantMass(PROPELLANT_HANDLE ph, double mass) const;
    // Capacity of the tank (kg).
    double GetPropellantMaxMass(PROPELLANT_HANDLE ph) const;
    // The tank with creation index idx, or nullptr.
    PROPELLANT_HANDLE GetPropellantHandleByIndex(DWORD idx) const;
    // Number of tanks.
    DWORD GetPropellantCount() const;
    // Current empty mass (kg).
    double GetEmptyMass() const;
    // Current total mass: empty mass plus all propellant (kg).
    double GetMass() const;

    // --- thrusters
    // Creates a thruster at pos pushing along dir with maxth0 (N) from tank hp, exhaust
    // velocity isp0 (m/s; isp_ref at pressure p_ref, Pa, when isp_ref > 0).
    THRUSTER_HANDLE CreateThruster(const VECTOR3& pos, const VECTOR3& dir, double maxth0,
                                   PROPELLANT_HANDLE hp = nullptr, double isp0 = 0.0,
                                   double isp_ref = 0.0, double p_ref = 101.4e3) const;
    // Groups the nth thrusters of th under type; the host copies the list during the call.
    THGROUP_HANDLE CreateThrusterGroup(THRUSTER_HANDLE* th, int nth, THGROUP_TYPE type) const;
    // Level of a thruster, 0..1.
    double GetThrusterLevel(THRUSTER_HANDLE th) const;
    // Sets the level of a thruster, clamped to 0..1.
    void SetThrusterLevel(THRUSTER_HANDLE th, double level) const;
    // Mean level of the thrusters of the group of that type, 0..1 (0 without such a group).
    double GetThrusterGroupLevel(THGROUP_TYPE type) const;
    // Sets every thruster of the group of that type to level.
    void SetThrusterGroupLevel(THGROUP_TYPE type, double level) const;
    // Number of thrusters.
    DWORD GetThrusterCount() const;
    // Adds an exhaust flame to thruster th, scaled lscale by wscale, with texture tex; returns its number.
    UINT AddExhaust(THRUSTER_HANDLE th, double lscale, double wscale, SURFHANDLE tex = nullptr) const;
    // Adds a particle stream to th at the thruster's position; the record is copied.
    PSTREAM_HANDLE AddExhaustStream(THRUSTER_HANDLE th, PARTICLESTREAMSPEC* pss = nullptr) const;
    // Adds a particle stream to th emitted at pos (vessel frame); the record is copied.
    PSTREAM_HANDLE AddExhaustStream(THRUSTER_HANDLE th, const VECTOR3& pos, PARTICLESTREAMSPEC* pss = nullptr) const;

    // --- attachments
    // Creates an attachment point: toparent true for the child side, false for a parent's point.
    ATTACHMENTHANDLE CreateAttachment(bool toparent, const VECTOR3& pos, const VECTOR3& dir,
                                      const VECTOR3& rot, const char* id, bool loose = false) const;
    // The i-th attachment point of one side (toparent true: child side), or nullptr.
    ATTACHMENTHANDLE GetAttachmentHandle(bool toparent, DWORD i) const;
    // The vessel attached at a parent-side point, or nullptr.
    OBJHANDLE GetAttachmentStatus(ATTACHMENTHANDLE attachment) const;
    // Attaches child (by its child-side point) to this vessel's point; false on mismatch.
    bool AttachChild(OBJHANDLE child, ATTACHMENTHANDLE attachment, ATTACHMENTHANDLE child_attachment) const;
    // Releases the child at a parent-side point, pushed away along the point's direction at vel (m/s).
    bool DetachChild(ATTACHMENTHANDLE attachment, double vel = 0.0) const;

    // --- lights
    // Adds a spot light; angles in rad; the host owns the returned emitter.
    LightEmitter* AddSpotLight(const VECTOR3& pos, const VECTOR3& dir, double range,
                               double att0, double att1, double att2, double umbra, double penumbra,
                               const COLOUR4& diffuse, const COLOUR4& specular, const COLOUR4& ambient) const;

    // --- animations
    // Creates an animation at initial_state; returns its number.
    UINT CreateAnimation(double initial_state) const;
    // Adds a component driven over state0..state1 with trans (kept by pointer); returns its handle.
    ANIMATIONCOMPONENT_HANDLE AddAnimationComponent(UINT anim, double state0, double state1,
                                                    MGROUP_TRANSFORM* trans,
                                                    ANIMATIONCOMPONENT_HANDLE parent = nullptr) const;
    // Puts animation anim at state; false if there is no such animation.
    bool SetAnimation(UINT anim, double state) const;

    // --- motion and state
    // Angular velocity about the vessel's own axes (rad/s).
    void GetAngularVel(VECTOR3& avel) const;
    // Replaces the angular velocity about the vessel's own axes (rad/s).
    void SetAngularVel(const VECTOR3& avel) const;
    // Height of the vessel's origin above the reference body's mean surface (m).
    double GetAltitude() const;
    // The body whose surface GetAltitude measures against.
    OBJHANDLE GetSurfaceRef() const;
    // The vessel's state now.
    void GetStatus(VESSELSTATUS& status) const;
    // Replaces the vessel's state from a version-2 record (status 1: at rest on rbody's surface).
    void DefSetStateEx(const void* status) const;
    // A point of the vessel's frame as a position relative to the reference body, global orientation.
    void Local2Rel(const VECTOR3& local, VECTOR3& rel) const;
    // A point of the vessel's frame as a global position.
    void Local2Global(const VECTOR3& local, VECTOR3& global) const;
    // A global position in the vessel's frame.
    void Global2Local(const VECTOR3& global, VECTOR3& local) const;
    // A direction of the vessel's frame turned into the global orientation (no translation).
    void GlobalRot(const VECTOR3& local, VECTOR3& global) const;

    // --- scenario
    // The host's parser for its own vessel lines (STATUS, RPOS, ...); status is the pointer
    // clbkLoadStateEx received. Unknown lines are kept and written back on saving.
    void ParseScenarioLineEx(char* line, void* status) const;

protected:
    OBJHANDLE hVessel_;
    int fmodel_;
};

// Adds the callbacks a module overrides. Base implementations do the host's default.
class VESSEL2 : public VESSEL {
public:
    VESSEL2(OBJHANDLE hVessel, int fmodel = 1);
    // Called once after construction to define the vessel; cfg is its class file.
    virtual void clbkSetClassCaps(FILEHANDLE cfg);
    // Called when a scenario is saved; the base writes the host's own lines.
    virtual void clbkSaveState(FILEHANDLE scn);
    // Called for a vessel read from a scenario; the base passes every line to ParseScenarioLineEx.
    virtual void clbkLoadStateEx(FILEHANDLE scn, void* status);
    // Called once after creation (and after loading), before the first step.
    virtual void clbkPostCreation();
    // Called once per step before the dynamics: simulation time (s), step length (s), MJD.
    virtual void clbkPreStep(double simt, double simdt, double mjd);
    // Called once per step after the dynamics, with the same arguments.
    virtual void clbkPostStep(double simt, double simdt, double mjd);
    // Called every frame while a key is held, focus vessel only; nonzero stops the host's own use.
    virtual int clbkConsumeDirectKey(char* kstate);
    // Called for each key press (down true) or release, focus vessel only; nonzero means consumed.
    virtual int clbkConsumeBufferedKey(DWORD key, bool down, char* kstate);
};

// Adds the HUD callback.
class VESSEL3 : public VESSEL2 {
public:
    VESSEL3(OBJHANDLE hVessel, int fmodel = 1);
    // Called whenever the HUD of the focus vessel is drawn; the base draws the host's own HUD elements.
    virtual bool clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp);
};

// ---------------------------------------------------------------------------
// Host functions

// Called by a module when the operating system attaches it; hDLL is the module's handle.
void InitLib(HINSTANCE hDLL);
// A date text such as "Aug 30 2010" as the integer YYMMDD (100830); 0 if not a date.
int Date2Int(const char* date);

// Creates a vessel of class classname from status; served by the class's module, or passive.
// Returns nullptr when the class cannot be created.
OBJHANDLE oapiCreateVessel(const char* name, const char* classname, const VESSELSTATUS& status);
// Asks for the deletion of a vessel after the current frame's callbacks; the focus moves to
// hAlt (or another vessel) if it was on it. Asking twice is harmless.
bool oapiDeleteVessel(OBJHANDLE hVessel, OBJHANDLE hAlt = nullptr);
// Gives the input focus to a vessel; returns the previous focus. nullptr leaves it unchanged.
OBJHANDLE oapiSetFocusObject(OBJHANDLE hVessel);
// The vessel with the input focus.
OBJHANDLE oapiGetFocusObject();
// The interface of a vessel, or nullptr.
VESSEL* oapiGetVesselInterface(OBJHANDLE hVessel);
// The vessel of that name, or nullptr.
OBJHANDLE oapiGetVesselByName(const char* name);

// Simulation time since the start of the run (s).
double oapiGetSimTime();
// Length of the current simulation step (s).
double oapiGetSimStep();
// Current modified Julian date.
double oapiGetSimMJD();

// The celestial body of that name ("Sun", "Earth", "Moon"), or nullptr.
OBJHANDLE oapiGetGbodyByName(const char* name);
// Global position of a vessel or body (m).
void oapiGetGlobalPos(OBJHANDLE hObj, VECTOR3* pos);
// Global velocity of a vessel or body (m/s).
void oapiGetGlobalVel(OBJHANDLE hObj, VECTOR3* vel);
// Longitude, latitude (rad) and distance from the centre (m) of a vessel over its surface body.
bool oapiGetEquPos(OBJHANDLE hVessel, double* longitude, double* latitude, double* radius);
// Heading of a vessel over its surface body (rad, clockwise from north).
bool oapiGetHeading(OBJHANDLE hVessel, double* heading);

// Registers an exhaust texture by name; returns its handle.
SURFHANDLE oapiRegisterExhaustTexture(const char* name);
// Registers a particle texture by name; returns its handle.
SURFHANDLE oapiRegisterParticleTexture(const char* name);

// Points line at the next line of the vessel's scenario block; false after its last line.
bool oapiReadScenario_nextline(FILEHANDLE scn, char*& line);
// Writes the line "item string" into the vessel's scenario block.
void oapiWriteScenario_string(FILEHANDLE scn, const char* item, const char* string);
