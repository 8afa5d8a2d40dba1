// SPDX-License-Identifier: MIT
// Which file an output goes to, and what an existing file goes through: the
// policy of io::OutputFile, on every system it is built for (the cases that
// need POSIX links, permissions, users or mounts skip elsewhere).
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/xattr.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "io/output_file.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;

// Writes `content` through an OutputFile; false when opening or committing fails.
bool write_through(const std::string& path, std::string_view content) {
    io::OutputFile file;
    if (!file.open(path.c_str())) return false;
    for (std::size_t at = 0; at < content.size(); at += 1000) file.sink().print(content.substr(at, 1000));
    return file.commit();
}

// Every name in the folder tree, for checking that nothing was left behind.
std::vector<std::string> tree(const fs::path& top) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(top))
        names.push_back(e.path().lexically_relative(top).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

bool holds_a_temporary(const fs::path& top) {
    for (const auto& name : tree(top))
        if (name.find(".facetor-") != std::string::npos) return true;
    return false;
}

TEST(OutputFile, ReplacesAnExistingFileWhole) {
    TempDir dir;
    for (const std::string& old : {std::string(10000, 'x'), std::string("short")}) {
        write_file(dir / "o.smf", old);
        ASSERT_TRUE(write_through(dir / "o.smf", "new content"));
        EXPECT_EQ(read_file(dir / "o.smf"), "new content");
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.smf"});
}

TEST(OutputFile, TargetsThatCannotBeWrittenFailAndTouchNothing) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> setup;  // returns the path to write
        bool posix_only;
    };
    const Case cases[] = {
        {"a missing folder", [](const TempDir& d) { return d / "missing/out.smf"; }, false},
        {"a folder",
         [](const TempDir& d) {
             fs::create_directory(d.path() / "sub");
             return d / "sub";
         },
         false},
        {"a full device", [](const TempDir&) { return std::string("/dev/full"); }, true},
        {"a loop of links",
         [](const TempDir& d) {
             fs::create_symlink("b.smf", d.path() / "a.smf");
             fs::create_symlink("a.smf", d.path() / "b.smf");
             return d / "a.smf";
         },
         true},
        {"a link into a missing folder",
         [](const TempDir& d) {
             fs::create_symlink("missing/new.smf", d.path() / "link.smf");
             return d / "link.smf";
         },
         true},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        if (c.posix_only) continue;
#endif
        TempDir dir;
        const std::string path = c.setup(dir);
        const auto before = tree(dir.path());
        EXPECT_FALSE(write_through(path, "content")) << c.what;
        EXPECT_EQ(tree(dir.path()), before) << c.what;
    }
}

TEST(OutputFile, NonRegularTargetsAreWrittenInPlace) {
#ifdef _WIN32
    EXPECT_TRUE(write_through("NUL", "content"));
#else
    EXPECT_TRUE(write_through("/dev/null", "content"));
#endif
}

TEST(OutputFile, LinksAreFollowedToTheNameTheyLeadToAndStay) {
    SKIP_ON_WINDOWS("symbolic links need privileges there");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
        std::string final_name;
    };
    const Case cases[] = {
        {"to an existing file", {{"link.smf", "real/target.smf"}}, "real/target.smf"},
        {"to a name not there yet", {{"link.smf", "real/new.smf"}}, "real/new.smf"},
        {"through a second link", {{"link.smf", "hop.smf"}, {"hop.smf", "real/new.smf"}}, "real/new.smf"},
        {"relative to the link's own folder", {{"sub/link.smf", "../real/new.smf"}}, "real/new.smf"},
        {"absolute", {{"link.smf", "@/real/new.smf"}}, "real/new.smf"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "real");
        fs::create_directory(dir.path() / "sub");
        write_file(dir / "real/target.smf", "old");
        for (const auto& [name, content] : c.links) {
            const std::string held = content.starts_with('@') ? dir.path().string() + content.substr(1) : content;
            fs::create_symlink(held, dir.path() / name);
        }
        ASSERT_TRUE(write_through(dir / c.links.front().first, "new content")) << c.what;
        EXPECT_EQ(read_file(dir / c.final_name), "new content") << c.what;
        for (const auto& [name, content] : c.links) EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << c.what;
        EXPECT_FALSE(holds_a_temporary(dir.path())) << c.what;
    }
}

TEST(OutputFile, NewFileGetsFopenPermissionsAndExistingFileKeepsItsOwn) {
    SKIP_ON_WINDOWS("no POSIX permission bits");
    TempDir dir;
    const auto old_mask = ::umask(027);
    ASSERT_TRUE(write_through(dir / "new.smf", "x"));
    write_file(dir / "old.smf", "old");
    ::chmod((dir / "old.smf").c_str(), 0604);
    ASSERT_TRUE(write_through(dir / "old.smf", "x"));
    ::umask(old_mask);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.smf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "old.smf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(OutputFile, FileWithSeveralNamesGetsTheContentUnderEveryName) {
    TempDir dir;
    write_file(dir / "a.smf", "old");
    std::error_code ec;
    fs::create_hard_link(dir.path() / "a.smf", dir.path() / "b.smf", ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    ASSERT_TRUE(write_through(dir / "a.smf", "new content"));
    EXPECT_EQ(read_file(dir / "a.smf"), "new content");
    EXPECT_EQ(read_file(dir / "b.smf"), "new content");
#ifndef _WIN32
    // Still one file with two names (wine reports one link for every file).
    EXPECT_EQ(fs::hard_link_count(dir.path() / "a.smf"), 2u);
#endif
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.smf", "b.smf"}));
}

#ifndef _WIN32

// Runs `body` in a child process and returns its wait status; `prepare`
// runs first in the child (limits, users, mounts) and may end it with 100
// to say the setting could not be made.
int in_child(const std::function<void()>& prepare, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        prepare();
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void become(uid_t user) {
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(100);
}

// A write that the file size limit stops in the middle: either a failed
// write (SIGXFSZ ignored) or the signal that ends the process.  Neither may
// change an existing file or create one behind a link.
TEST(OutputFile, WriteStoppedMidwayChangesNothing) {
    struct Case {
        const char* what;
        bool ignore_sigxfsz;
        bool through_dangling_link;
        bool several_names;
    };
    const Case cases[] = {
        {"failed write, existing file", true, false, false},      {"SIGXFSZ, existing file", false, false, false},
        {"failed write, link to a new name", true, true, false},  {"SIGXFSZ, link to a new name", false, true, false},
        {"failed write, file with two names", true, false, true},
    };
    const std::string big(3 << 20, 'v');
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "real");
        std::string path = dir / "keep.smf";
        if (c.through_dangling_link) {
            fs::create_symlink("real/new.smf", dir.path() / "link.smf");
            path = dir / "link.smf";
        } else {
            write_file(path, "precious");
            if (c.several_names) fs::create_hard_link(path, dir.path() / "real/other.smf");
        }
        const auto before = tree(dir.path());
        const int status = in_child(
            [&] {
                if (c.ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
                const rlimit rl{1 << 20, 1 << 20};
                ::setrlimit(RLIMIT_FSIZE, &rl);
            },
            [&] { return write_through(path, big); });
        if (c.ignore_sigxfsz) {
            ASSERT_TRUE(WIFEXITED(status)) << c.what;
            EXPECT_EQ(WEXITSTATUS(status), 1) << c.what << ": the write should have been reported as failed";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ) << c.what;
        }
        EXPECT_EQ(tree(dir.path()), before) << c.what;
        if (!c.through_dangling_link) {
            EXPECT_EQ(read_file(path), "precious") << c.what;
        }
        if (c.several_names) {
            EXPECT_EQ(read_file(dir / "real/other.smf"), "precious") << c.what;
        }
    }
}

// Writes `content` after announcing `expected` bytes.
bool write_expecting(const std::string& path, std::uint64_t expected, std::string_view content) {
    io::OutputFile file;
    if (!file.open(path.c_str())) return false;
    file.expect(expected);
    for (std::size_t at = 0; at < content.size(); at += 1000) file.sink().print(content.substr(at, 1000));
    return file.commit();
}

// The size announced ahead is only a hint: whatever it is, and whether or
// not the space could be set aside, the file holds exactly the bytes
// written.  A hint beyond the file size limit must not raise SIGXFSZ, and
// one beyond a full file system must not fail a file that fits.
TEST(OutputFile, AnnouncedSizeNeverChangesWhatIsWritten) {
    const std::string content(300000, 'c');
    struct Case {
        const char* what;
        std::uint64_t expected;
        rlim_t size_limit;  // 0: none
    } cases[] = {
        {"more than written", 10 << 20, 0},
        {"less than written", 1000, 0},
        {"nothing", 0, 0},
        {"beyond the file size limit", 64 << 20, 1 << 20},
        {"beyond any disk", std::uint64_t{1} << 62, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "o.smf";
        write_file(path, "old");
        const int status = in_child(
            [&] {
                if (c.size_limit == 0) return;
                const rlimit rl{c.size_limit, c.size_limit};
                ::setrlimit(RLIMIT_FSIZE, &rl);
            },
            [&] { return write_expecting(path, c.expected, content); });
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        EXPECT_EQ(read_file(path), content) << c.what;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.smf"}) << c.what;
    }
}

// On a small file system that the announced size would fill, in a private
// mount namespace: the file that fits is written whole, and one that does
// not fit fails and leaves the old file as it was.
TEST(OutputFile, AnnouncedSizeOnAFullFileSystem) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small file system";
    TempDir dir;
    const std::string mount_point = dir / "small";
    fs::create_directory(mount_point);
    const std::string path = mount_point + "/o.smf";
    const int status = in_child(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("facetor-test", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
                ::_exit(100);
        },
        [&] {
            const std::string fits(300000, 'f'), too_big(3 << 20, 'b');
            return write_expecting(path, 64 << 20, fits) && read_file(path) == fits &&
                   !write_expecting(path, 64 << 20, too_big) && read_file(path) == fits &&
                   tree(mount_point) == std::vector<std::string>{"o.smf"};
        });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no private mount namespace or tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What the documentation says of extended attributes: a replaced file does
// not keep them, a file copied into (several names) does.
TEST(OutputFile, ExtendedAttributesStayOnlyOnFilesCopiedInto) {
    TempDir dir;
    write_file(dir / "single.smf", "old");
    write_file(dir / "linked.smf", "old");
    fs::create_hard_link(dir.path() / "linked.smf", dir.path() / "other.smf");
    for (const char* name : {"single.smf", "linked.smf"})
        if (::setxattr((dir / name).c_str(), "user.facetor", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user extended attributes on " << dir.path();
    ASSERT_TRUE(write_through(dir / "single.smf", "new content"));
    ASSERT_TRUE(write_through(dir / "linked.smf", "new content"));
    char value[8];
    EXPECT_LT(::getxattr((dir / "single.smf").c_str(), "user.facetor", value, sizeof value), 0) << "replaced";
    EXPECT_EQ(::getxattr((dir / "linked.smf").c_str(), "user.facetor", value, sizeof value), 1) << "copied into";
}

// No write permission means the output cannot be opened, as a plain open
// would find; root keeps root's rights.
TEST(OutputFile, WriteProtectedFileIsRefusedUnlessThisUserMayWriteIt) {
    struct Case {
        mode_t mode;
        bool writable_by_others;
    };
    const Case cases[] = {{0444, false}, {0644, false}, {0666, true}};
    const uid_t other_user = running_as_root() ? 65534 : ::geteuid();
    for (const auto& c : cases) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string path = dir / "x.smf";
        write_file(path, "theirs");
        ::chmod(path.c_str(), c.mode);
        if (!running_as_root()) {
            // An ordinary user can only test its own files, whose owner bits decide.
            EXPECT_EQ(write_through(path, "new content"), (c.mode & 0200) != 0) << std::oct << c.mode;
            continue;
        }
        const int status = in_child([&] { become(other_user); }, [&] { return write_through(path, "new content"); });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), c.writable_by_others ? 0 : 1) << std::oct << c.mode;
        EXPECT_EQ(read_file(path), c.writable_by_others ? "new content" : "theirs") << std::oct << c.mode;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.smf"});
    }
    if (running_as_root()) {
        TempDir dir;
        write_file(dir / "x.smf", "mine");
        ::chmod((dir / "x.smf").c_str(), 0444);
        EXPECT_TRUE(write_through(dir / "x.smf", "new content")) << "root may write any file";
        EXPECT_EQ(read_file(dir / "x.smf"), "new content");
    }
}

// Targets that a plain open writes but a rename cannot replace: the content
// is copied into them once the temporary file is complete.
TEST(OutputFile, TargetsTheSystemWillNotRenameOntoAreWrittenInPlace) {
    if (!running_as_root()) GTEST_SKIP() << "needs root: mounts and files of other users";
    {
        // Another user's writable file in a sticky folder, like /tmp.
        TempDir dir;
        ::chmod(dir.path().c_str(), 01777);
        const std::string path = dir / "shared.smf";
        write_file(path, "old");
        ::chmod(path.c_str(), 0666);
        ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
        const int status = in_child([] { become(65534); }, [&] { return write_through(path, "new content"); });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(path), "new content");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4242u) << "still the other user's file";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"shared.smf"});
    }
    {
        // A file mounted over the target, as containers mount single files;
        // the mount lives in a private mount namespace of the child.
        TempDir dir;
        write_file(dir / "source.smf", "old");
        write_file(dir / "mounted.smf", "under the mount");
        const std::string target = dir / "mounted.smf";
        const int status = in_child(
            [&] {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount((dir / "source.smf").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    ::_exit(100);
            },
            [&] { return write_through(target, "new content") && read_file(target) == "new content"; });
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(dir / "source.smf"), "new content") << "the mounted file got the content";
        EXPECT_EQ(read_file(dir / "mounted.smf"), "under the mount");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mounted.smf", "source.smf"}));
    }
}

#else

TEST(OutputFile, ReadOnlyFileIsRefused) {
    TempDir dir;
    write_file(dir / "x.smf", "theirs");
    fs::permissions(dir.path() / "x.smf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(write_through(dir / "x.smf", "new content"));
    EXPECT_EQ(read_file(dir / "x.smf"), "theirs");
    fs::permissions(dir.path() / "x.smf", fs::perms::owner_all);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.smf"});
}

#endif

}  // namespace
