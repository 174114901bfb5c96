/*
 * Reads class files into key/value entries, resolves class names to files under the config folder,
 * and loads module libraries with dlopen, binding their four entry points. The registry is one per
 * process and owns each Module by name. A Module's destructor closes its library, so erasing it
 * from the map unloads it. load answers from the map before any check or file access.
 */
#include "world/modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include "files/error.h"
#include "files/input_file.h"
#include "files/text.h"

namespace host {

// A linear scan, so with a key repeated the first entry wins.
const ClassEntry* ClassFile::find(const std::string& key) const {
    for (const auto& e : entries)
        if (iequals(e.key, key)) return &e;
    return nullptr;
}

ClassFile read_class_file(const std::filesystem::path& path) {
    const std::string text = read_text_file(path, "class file");
    return parse_class_file(text, path);
}

ClassFile parse_class_file(std::string_view text, const std::filesystem::path& path) {
    ClassFile cf;
    cf.path = path;
    // A file saved by an editor that marks UTF-8 begins with a byte-order mark.
    text = without_bom(text);
    // Checked after the byte-order mark is removed, over the whole text, before any line is read.
    if (text.find('\0') != std::string_view::npos) throw HostError(path.string() + ": not a text file");
    int number = 0;
    // A last line without a newline is still read; number counts blank and comment lines too, so
    // messages give the file's own line numbers.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto eol = text.find('\n', pos);
        const std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        ++number;
        // Text from ';' on is dropped before trimming, so comment-only lines come out empty and
        // are skipped.
        std::string line = trim(strip_comment(raw, ';'));
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            throw HostError(path.string(), number, "expected \"Key = value\", found \"" + excerpt(line) + "\"");
        // The split is at the first '=', so "Key = a=b" gives key "Key" and value "a=b"; an empty
        // value is accepted.
        ClassEntry e{trim(line.substr(0, eq)), trim(line.substr(eq + 1)), number};
        if (e.key.empty()) throw HostError(path.string(), number, "missing key before '='");
        cf.entries.push_back(std::move(e));
    }
    return cf;
}

std::filesystem::path class_file_path(const std::filesystem::path& config_dir, const std::string& class_name) {
    const std::filesystem::path rel(class_name);
    bool bad = class_name.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory();
    for (const auto& part : rel) {
        const auto s = part.string();
        // A trailing separator yields an empty last part, so "a/" is refused as well as "a/../b".
        if (s.empty() || s == ".." || s == ".") bad = true;
    }
    if (class_name.find('\\') != std::string::npos) bad = true;
    if (bad) throw HostError("vessel class \"" + excerpt(class_name) +
                              "\": a class name must be a relative path inside the config folder");
    auto path = config_dir / rel;
    // Appended to the file name rather than replacing an extension: "a.b" becomes "a.b.cfg".
    path += ".cfg";
    std::error_code ec;  // a name too long for the file system is no class file either
    // The error_code overload does not throw; any failure reads as false.
    if (!std::filesystem::is_regular_file(path, ec))
        throw HostError("vessel class \"" + excerpt(class_name) + "\": no class file " + excerpt(path.string()));
    return path;
}

Module::Module(std::string name, std::filesystem::path path, void* handle, InitFn init_fn, ExitFn exit_fn,
               DateFn date_fn, VersionFn version_fn)
    : name_(std::move(name)), path_(std::move(path)), handle_(handle), init_(init_fn), exit_(exit_fn),
      date_(date_fn), version_(version_fn) {}

Module::~Module() {
    if (handle_ != nullptr) dlclose(handle_);
}

ModuleRegistry& ModuleRegistry::instance() {
    static ModuleRegistry registry;
    return registry;
}

ModuleRegistry::~ModuleRegistry() { unload_all(); }

Module* ModuleRegistry::find(const std::string& name) const {
    auto it = modules_.find(name);
    return it == modules_.end() ? nullptr : it->second.get();
}

Module& ModuleRegistry::load(const std::filesystem::path& dir, const std::string& name) {
    // A module already loaded is returned whatever dir is given this time.
    if (Module* m = find(name)) return *m;
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw HostError("module \"" + excerpt(name) + "\": a module name must be a plain file name");
    const auto path = dir / (name + ".so");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw HostError("module \"" + excerpt(name) + "\": no library " + excerpt(path.string()));
    // RTLD_NOW resolves every symbol now, so unresolved ones fail here rather than mid-flight;
    // RTLD_LOCAL keeps one module's symbols from binding another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw HostError("module \"" + name + "\": cannot load " + path.string() + ": " + dlerror());
    auto sym = [&](const char* n) { return dlsym(handle, n); };
    auto init = reinterpret_cast<Module::InitFn>(sym("ovcInit"));
    auto exit = reinterpret_cast<Module::ExitFn>(sym("ovcExit"));
    auto date = reinterpret_cast<Module::DateFn>(sym("ModuleDate"));
    auto version = reinterpret_cast<Module::VersionFn>(sym("GetModuleVersion"));
    // The handle is closed before throwing, so a refused library stays unloaded.
    if (init == nullptr || exit == nullptr || date == nullptr || version == nullptr) {
        dlclose(handle);
        throw HostError("module \"" + name + "\": " + path.string() +
                        " is not a vessel module (it must export ovcInit, ovcExit, ModuleDate and GetModuleVersion)");
    }
    auto module = std::make_unique<Module>(name, path, handle, init, exit, date, version);
    Module& ref = *module;
    // The name was not found above, so this insert always takes place.
    modules_.emplace(name, std::move(module));
    load_order_.push_back(name);
    return ref;
}

void ModuleRegistry::unload_all() {
    // Unload in reverse order of loading, as a process exit would.
    for (auto it = load_order_.rbegin(); it != load_order_.rend(); ++it) modules_.erase(*it);
    load_order_.clear();
}

}  // namespace host
