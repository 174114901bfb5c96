// Vessel classes and the module libraries that serve them.
//
// A class name such as "tavri/dravon" names the class file
// <config dir>/tavri/dravon.cfg, lines "Key = value". A "Module = NAME" line
// makes the host load NAME.so from the module dir (once per process) and
// serve the class from its ovcInit/ovcExit; a class file without it gives a
// passive vessel made from the file's values.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbiter_api.h"

namespace host {

// One "Key = value" entry of a class file, with its line number for messages.
struct ClassEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct ClassFile {
    std::filesystem::path path;
    std::vector<ClassEntry> entries;
    const ClassEntry* find(const std::string& key) const;  // case-insensitive key
};

// Reads a class file; throws HostError naming file and line on a malformed line.
ClassFile read_class_file(const std::filesystem::path& path);
// The same for a class file's text, path standing for it in messages.
ClassFile parse_class_file(std::string_view text, const std::filesystem::path& path);

// A loaded module library and its four entry points.
class Module {
public:
    using InitFn = VESSEL* (*)(OBJHANDLE, int);
    using ExitFn = void (*)(VESSEL*);
    using DateFn = const char* (*)();
    using VersionFn = int (*)();

    Module(std::string name, std::filesystem::path path, void* handle, InitFn init, ExitFn exit, DateFn date,
           VersionFn version);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }
    void* handle() const { return handle_; }
    VESSEL* create(OBJHANDLE vessel, int flight_model) const { return init_(vessel, flight_model); }
    void destroy(VESSEL* v) const { exit_(v); }
    const char* date() const { return date_(); }
    int version() const { return version_(); }

private:
    std::string name_;
    std::filesystem::path path_;
    void* handle_;
    InitFn init_;
    ExitFn exit_;
    DateFn date_;
    VersionFn version_;
};

// The modules of this process. A module is loaded at most once and stays until unload_all.
class ModuleRegistry {
public:
    static ModuleRegistry& instance();

    // The module NAME.so from dir, loaded on first use; throws HostError when it cannot be
    // loaded or lacks one of the four entry points.
    Module& load(const std::filesystem::path& dir, const std::string& name);
    // The loaded module of that name, or nullptr.
    Module* find(const std::string& name) const;
    // Unloads every module (the detach notification runs); later loads attach again.
    void unload_all();
    // Library handles passed to InitLib so far, in order (attach notifications seen).
    const std::vector<HINSTANCE>& attached() const { return attached_; }
    void note_attach(HINSTANCE h) { attached_.push_back(h); }

private:
    ModuleRegistry() = default;
    ~ModuleRegistry();
    std::map<std::string, std::unique_ptr<Module>> modules_;
    std::vector<std::string> load_order_;
    std::vector<HINSTANCE> attached_;
};

// Resolves a class name to its class file; throws HostError for names that
// would leave the config dir (absolute, "..", empty parts) or a missing file.
std::filesystem::path class_file_path(const std::filesystem::path& config_dir, const std::string& class_name);

}  // namespace host
