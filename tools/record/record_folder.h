// A flight record's folder, held by one flight from before it is planned until its summary
// is written, so that two flights never write into one folder.
//
// The hold is the file INCOMPLETE in the folder, made exclusively (of two flights that try,
// one makes it). It stays while the flight is flown, is removed once the summary is written,
// and is left with a note of what happened when the flight fails or is stopped part way: a
// record folder that holds INCOMPLETE is not a whole flight.
#pragma once

#include <filesystem>
#include <string>

namespace runner {

// The note's file in a record folder.
inline constexpr const char* incomplete_file = "INCOMPLETE";

class RecordFolder {
public:
    // Takes the first of "tavri-flight", "tavri-flight-2", ... in parent that it can make.
    static RecordFolder next_free(const std::filesystem::path& parent);
    // Takes dir: made when it does not exist, taken when it is an empty folder. A folder
    // that holds a record (a summary, or INCOMPLETE: a flight stopped part way or flying
    // now) is refused unless `replace`, which replaces it whole; a folder that holds other
    // files is refused. Throws InputError saying why.
    static RecordFolder take(const std::filesystem::path& dir, bool replace);

    // A folder neither finished nor kept is given back: removed when this made it, emptied
    // when it was an empty folder before.
    ~RecordFolder();
    RecordFolder(RecordFolder&& other) noexcept;
    RecordFolder& operator=(RecordFolder&&) = delete;
    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The record is whole: INCOMPLETE goes.
    void finish();
    // The flight began and did not end: the folder stays, INCOMPLETE saying why.
    void keep_incomplete(const std::string& why);

private:
    RecordFolder(std::filesystem::path path, std::filesystem::path made);
    std::filesystem::path path_;
    std::filesystem::path made_;  // the outermost folder this made, else empty
    bool settled_ = false;
};

}  // namespace runner
