#pragma once

#include <cstdio>
#include <string>

/// An output file for a path that leaves the file already there as it was until the new one is
/// complete. The bytes go to a new hidden file beside the target (in the folder of the file a
/// symbolic link points to, so the link stays), which takes the target's place, with the
/// target's permission bits and owner, only when every write, the flush, the sync and the close
/// succeeded. On failure the new file is removed.
///
/// Where a new file cannot stand in for the target, the target itself is opened, truncated and
/// written, as a plain fopen with "w" does: a device, pipe or other file that is not a regular
/// file; a dangling link; a file the caller may not write (the open then fails as that one
/// does); a file with other hard links; an owner, group or permission bits that the new file
/// cannot be given; a folder where no new file can be made, unless it lacks the room for it (then
/// the target is kept and the open fails). Where the new file is complete but cannot be renamed
/// over the target (a file mounted in its place), its bytes are copied into the target.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    /// An output still open is abandoned: the new file is removed, the target stays.
    ~ReplacingFile();

    /// Opens the output for path. False when nothing can be written there; failure then holds
    /// the error number.
    bool Open(const std::string& path, int& failure);
    /// The stream to write to, from a successful Open until Close.
    std::FILE* File() const { return file; }
    /// Ends the output. writeFailure is the error number of a write that already failed, or 0;
    /// with one, the new file is removed and writeFailure returned. Otherwise the stream is
    /// flushed, synced and closed and the new file put in the target's place. 0 when the target
    /// now holds every byte written, else the error number.
    int Close(int writeFailure);

private:
    std::FILE* file = nullptr;
    /// The user's path, written through when the new file has to be copied.
    std::string path;
    /// The new file, empty when the target itself is written.
    std::string newPath;
    /// The name the new file takes: the target with every link resolved.
    std::string finalPath;
};
