#include "mesh/ReplacingFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace
{

/// Attempts at a free name for the new file before giving up.
constexpr int NAME_ATTEMPTS = 100;

/// The error number of the call that just failed; EIO when it left none.
int LastError()
{
    return errno != 0 ? errno : EIO;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Six letters and digits, different on every call.
std::string UniqueSuffix()
{
    static std::atomic<std::uint64_t> calls{0};
    std::uint64_t x = (std::uint64_t(getpid()) << 40) ^
                      std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // The splitmix64 finaliser, so that consecutive calls give unrelated names.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char SYMBOLS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, ' ');
    for (char& c : suffix)
    {
        c = SYMBOLS[x % 62];
        x /= 62;
    }
    return suffix;
}

/// Makes a file of a name nobody uses, ".NAME.XXXXXX" beside target, open for writing; 0 or the
/// error number. permissions pass through the umask and the folder's default ACL, as for any
/// new file.
int MakeNewFile(const std::string& target, mode_t permissions, std::string& made, int& fd)
{
    const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt)
    {
        made = stem + UniqueSuffix();
        fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, permissions);
        if (fd >= 0)
        {
            return 0;
        }
        if (errno != EEXIST)
        {
            break;
        }
    }
    made.clear();
    return LastError();
}

/// Whether the file can be opened for writing, tried without truncating it.
bool IsWritable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    ::close(fd);
    return true;
}

bool IsLink(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool Resolve(const std::string& path, std::string& resolved)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
    {
        return false;
    }
    resolved = real;
    ::free(real);
    return true;
}

/// Gives the new file the owner, group and permission bits of the file it replaces; false when
/// the system refuses any of them. The owner goes first, since a change of owner clears the
/// set-user-ID and set-group-ID bits.
bool TakeOver(int fd, const struct stat& old)
{
    struct stat own;
    if (::fstat(fd, &own) != 0)
    {
        return false;
    }
    if ((own.st_uid != old.st_uid || own.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
    {
        return false;
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

/// Writes the bytes of source into the file at path, opened as fopen with "w" opens it.
int CopyInto(const std::string& source, const std::string& path)
{
    errno = 0;
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr)
    {
        return LastError();
    }
    errno = 0;
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
    {
        const int failure = LastError();
        std::fclose(in);
        return failure;
    }
    int failure = 0;
    char block[1 << 16];
    for (;;)
    {
        errno = 0;
        const std::size_t count = std::fread(block, 1, sizeof block, in);
        if (count == 0)
        {
            failure = std::ferror(in) ? LastError() : 0;
            break;
        }
        errno = 0;
        if (std::fwrite(block, 1, count, out) != count)
        {
            failure = LastError();
            break;
        }
    }
    errno = 0;
    if (std::fclose(out) != 0 && failure == 0)
    {
        failure = LastError();
    }
    std::fclose(in);
    return failure;
}

}  // namespace

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
    {
        std::fclose(file);
    }
    if (!newPath.empty())
    {
        ::unlink(newPath.c_str());
    }
}

bool ReplacingFile::Open(const std::string& target, int& failure)
{
    path = target;
    struct stat status;
    bool replacing = false;
    bool viaNewFile = false;
    if (::stat(target.c_str(), &status) == 0)
    {
        // A file that the caller may not write is left to the plain open, which fails as before;
        // other hard links keep seeing what is written only if the file is written in place.
        replacing = S_ISREG(status.st_mode) && status.st_nlink == 1 && IsWritable(target) &&
                    Resolve(target, finalPath);
        viaNewFile = replacing;
    }
    else if (errno == ENOENT && !NameOf(target).empty() && !IsLink(target))
    {
        finalPath = target;
        viaNewFile = true;
    }

    if (viaNewFile)
    {
        // A replacement starts private and takes the old file's owner and bits at once; a file
        // without a predecessor gets the bits the plain open would give it.
        int fd = -1;
        const int made = MakeNewFile(finalPath, replacing ? 0600 : 0666, newPath, fd);
        if (made == 0)
        {
            if (!replacing || TakeOver(fd, status))
            {
                errno = 0;
                file = ::fdopen(fd, "w");
                if (file != nullptr)
                {
                    return true;
                }
                failure = LastError();
                ::close(fd);
                ::unlink(newPath.c_str());
                newPath.clear();
                return false;
            }
            // The new file would differ in owner or mode: write the old one in place instead.
            ::close(fd);
            ::unlink(newPath.c_str());
            newPath.clear();
        }
        else if (replacing && (made == ENOSPC || made == EDQUOT))
        {
            // Writing in place would truncate the file on a disk without room for it.
            failure = made;
            return false;
        }
    }

    errno = 0;
    file = std::fopen(target.c_str(), "w");
    if (file == nullptr)
    {
        failure = LastError();
        return false;
    }
    return true;
}

int ReplacingFile::Close(int writeFailure)
{
    int failure = writeFailure;
    if (file == nullptr)
    {
        return failure != 0 ? failure : EBADF;
    }
    if (newPath.empty())
    {
        errno = 0;
        if (std::fclose(file) != 0 && failure == 0)
        {
            failure = LastError();
        }
        file = nullptr;
        return failure;
    }

    const int fd = fileno(file);
    errno = 0;
    if (failure == 0 && std::fflush(file) != 0)
    {
        failure = LastError();
    }
    // Synced before the rename, so that the name never stands for a file whose bytes a crash
    // could still lose. A file system that cannot sync says so with EINVAL or ENOTSUP.
    if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
    {
        failure = LastError();
    }
    errno = 0;
    if (std::fclose(file) != 0 && failure == 0)
    {
        failure = LastError();
    }
    file = nullptr;

    if (failure == 0 && ::rename(newPath.c_str(), finalPath.c_str()) != 0)
    {
        failure = LastError();
        // A file mounted in the target's place, or a file system that refuses to replace it:
        // the complete new file is written into the target.
        if (failure == EBUSY || failure == EXDEV || failure == EPERM || failure == EACCES)
        {
            failure = CopyInto(newPath, path);
        }
        ::unlink(newPath.c_str());
    }
    else if (failure != 0)
    {
        ::unlink(newPath.c_str());
    }
    newPath.clear();
    return failure;
}
