// Text files the host and the runner read (scenarios, class files, flight scripts,
// mission lists): read whole, up to a limit, so that a device that never ends
// (/dev/zero) or a huge file is refused with a message instead of filling the memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace host {

// The largest text file read (bytes): far more than any hand-written or saved file.
inline constexpr std::size_t max_input_bytes = std::size_t{64} << 20;

// Reads the whole file; what names it in messages ("scenario"). Throws HostError for a
// folder, a file that cannot be read, one larger than max_input_bytes, or a failed read.
std::string read_text_file(const std::filesystem::path& path, const std::string& what);

// Reads a stream (standard input) to its end in the same way; name stands for it in messages.
std::string read_text_stream(std::istream& in, const std::string& name, const std::string& what);

// text without the UTF-8 byte-order mark that some editors put at a file's start.
std::string_view without_bom(std::string_view text);

}  // namespace host
