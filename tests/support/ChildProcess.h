#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace testfiles
{

/// The user and group a test drops to where it runs as the superuser ("nobody" on Debian).
constexpr uid_t UNPRIVILEGED_ID = 65534;

/// Runs work in a forked child and hands the text it returns to the parent. The child ends with
/// _exit, so no exit handler, static destructor or leak check runs there, and a GoogleTest
/// assertion in the child would not reach the parent: work answers in text that the parent
/// checks.
class ChildProcess
{
public:
    explicit ChildProcess(const std::function<std::string()>& work)
    {
        int ends[2];
        if (pipe(ends) != 0)
        {
            ADD_FAILURE() << "pipe: " << errno;
            return;
        }
        pid = fork();
        if (pid == 0)
        {
            ::close(ends[0]);
            const std::string text = work();
            std::size_t done = 0;
            while (done < text.size())
            {
                const ssize_t written = ::write(ends[1], text.data() + done, text.size() - done);
                if (written <= 0)
                {
                    _exit(2);
                }
                done += std::size_t(written);
            }
            _exit(0);
        }
        ::close(ends[1]);
        if (pid < 0)
        {
            ADD_FAILURE() << "fork: " << errno;
            ::close(ends[0]);
            return;
        }
        readEnd = ends[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Wait(); }

    /// Waits for the child to end and returns what it answered; a child that did not end with
    /// status 0 fails the test.
    std::string Wait()
    {
        if (readEnd >= 0)
        {
            char block[4096];
            ssize_t count;
            while ((count = ::read(readEnd, block, sizeof block)) > 0 ||
                   (count < 0 && errno == EINTR))
            {
                if (count > 0)
                {
                    answer.append(block, std::size_t(count));
                }
            }
            ::close(readEnd);
            readEnd = -1;
        }
        if (pid > 0)
        {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the child ended with status " << status;
            pid = -1;
        }
        return answer;
    }

private:
    pid_t pid = -1;
    int readEnd = -1;
    std::string answer;
};

inline std::string RunInChild(const std::function<std::string()>& work)
{
    return ChildProcess(work).Wait();
}

/// In a child: gives up the superuser's rights for good, so that permissions apply. Does
/// nothing for any other user. False when the rights cannot be given up.
inline bool DropPrivileges()
{
    if (geteuid() != 0)
    {
        return true;
    }
    return setgroups(0, nullptr) == 0 && setgid(UNPRIVILEGED_ID) == 0 &&
           setuid(UNPRIVILEGED_ID) == 0 && geteuid() != 0;
}

}  // namespace testfiles
