#include "files/input_file.h"

#include <algorithm>
#include <fstream>

#include "files/error.h"

namespace host {

namespace {

constexpr std::size_t chunk = 64 * 1024;  // bytes read at a time

// expected: the size the input will likely have (a regular file's), reserved at once so that the
// text does not grow by doubling to twice what it holds.
std::string read_limited(std::istream& in, const std::string& name, const std::string& what, std::size_t expected = 0) {
    std::string text;
    text.reserve(std::min(expected, max_input_bytes) + 1);
    char buffer[chunk];
    while (in) {
        in.read(buffer, chunk);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_input_bytes)
            throw HostError(name + ": the " + what + " is larger than " + std::to_string(max_input_bytes >> 20) +
                            " MiB, the most that is read");
    }
    if (in.bad()) throw HostError(name + ": reading the " + what + " failed");
    return text;
}

}  // namespace

std::string read_text_file(const std::filesystem::path& path, const std::string& what) {
    // A folder opens as an empty file: say what it is instead of reading nothing.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw HostError(path.string() + ": a folder, not a " + what);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path.string() + ": cannot read the " + what);
    const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    return read_limited(in, path.string(), what, ec ? 0 : static_cast<std::size_t>(size));
}

std::string read_text_stream(std::istream& in, const std::string& name, const std::string& what) {
    return read_limited(in, name, what);
}

std::string_view without_bom(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return text.substr(0, bom.size()) == bom ? text.substr(bom.size()) : text;
}

}  // namespace host
